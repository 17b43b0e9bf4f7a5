// The option dialogs on the sample kit: the Parameter page's fixture, a
// modal dialog answered from inside its own loop, and key-by-key changes of
// a configuration file.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>

#include "tests/settings_ui/page_fixture.h"

namespace pagetest {

// Runs answer on the dialog of type D once it is shown modally (the next
// turn of the event loop); a missing dialog fails the test and closes
// whatever is shown instead.
template <class D>
void WhenShown(std::function<void(D&)> answer) {
    QTimer::singleShot(0, [answer] {
        QWidget* shown = QApplication::activeModalWidget();
        auto* dlg = dynamic_cast<D*>(shown);
        if (dlg == nullptr) {
            ADD_FAILURE() << "the expected dialog is not shown";
            if (shown != nullptr) shown->close();
            return;
        }
        answer(*dlg);
        if (dlg->isVisible()) dlg->reject();
    });
}

// The keys whose values differ between two readings of a file, with their
// new values ("<gone>" for a key that disappeared).
inline Keys Changed(const Keys& before, const Keys& after) {
    Keys out;
    for (const auto& [key, value] : after) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != value) out[key] = value;
    }
    for (const auto& [key, value] : before) {
        if (!after.count(key)) out[key] = "<gone>";
    }
    return out;
}

}  // namespace pagetest
