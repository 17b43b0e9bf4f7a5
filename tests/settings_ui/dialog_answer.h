// Answers a modal dialog once its loop runs: the test's hand finds the
// dialog on top, works its controls and closes it. A dialog of another kind
// (or none) fails the test and is closed, so the test never hangs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace pagetest {

template <class D>
void WhenShown(std::function<void(D&)> hand) {
    QTimer::singleShot(0, [hand] {
        QWidget* top = QApplication::activeModalWidget();
        auto* dlg = dynamic_cast<D*>(top);
        if (dlg == nullptr) {
            ADD_FAILURE() << "the expected dialog is not on top";
            if (auto* other = qobject_cast<QDialog*>(top)) other->done(QDialog::Rejected);
            return;
        }
        hand(*dlg);
        // A hand that left it open (a refused OK) closes it as Cancel would.
        if (dlg->isVisible()) dlg->done(QDialog::Rejected);
    });
}

}  // namespace pagetest
