// Runs fn on the modal dialog of type T that the code under test is about to
// open, then closes it, so that a test can press a button that opens a
// modal dialog and look at what it shows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

#include "ui/dialog.h"

namespace testsupport {

template <class T>
void WhenModal(std::function<void(T&)> fn, bool* seen) {
    *seen = false;
    QTimer::singleShot(0, [fn, seen] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        *seen = true;
        fn(*dialog);
        dialog->reject();
    });
}

}  // namespace testsupport
