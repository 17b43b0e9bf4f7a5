/*
 * Gives a Qt dialog numbered controls: widgets are entered in a table under an id, and handlers
 * are then attached by that id. addControl therefore has to come first; the attaching methods
 * return false for an unknown id or a kind of widget they don't serve. Timers have their own
 * table, and notifyParent carries a widget's notice up to the nearest enclosing Dialog. Closing
 * passes through OnOK or OnCancel, which can refuse it, while a dialog with page_ set ignores
 * reject as well as Enter and Escape.
 */
#include "ui/dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "ui/prompter.h"

namespace ui {

namespace {
// The id is also stored on the widget itself, so the static controlId can read it without knowing
// the dialog.
constexpr const char* kIdProperty = "ui_control_id";
}

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

Dialog::~Dialog() {
    // The children outlive this part of the object: they must not report
    // their end into a table that is already gone.
    for (auto& [id, w] : controls_) QObject::disconnect(w, &QObject::destroyed, this, nullptr);
}

void Dialog::addOkCancelButtons(QLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    addControl(IDOK, buttons->button(QDialogButtonBox::Ok));
    addControl(IDCANCEL, buttons->button(QDialogButtonBox::Cancel));
    // Both signals lead to the virtual accept and reject, so a click is subject to OnOK or
    // OnCancel.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void Dialog::addControl(int id, QWidget* w) {
    if (!w) return;
    w->setProperty(kIdProperty, id);
    controls_[id] = w;
    // A control destroyed before the dialog leaves no dangling entry behind.
    connect(w, &QObject::destroyed, this, [this, id, w] {
        auto it = controls_.find(id);
        // The id may have been given to another widget since; the end of the old one must not
        // remove the new entry.
        if (it != controls_.end() && it->second == w) controls_.erase(it);
    });
}

QWidget* Dialog::control(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

int Dialog::controlId(const QWidget* w) {
    // -1 stands for no widget as well as for one that was never registered.
    if (!w) return -1;
    QVariant v = w->property(kIdProperty);
    return v.isValid() ? v.toInt() : -1;
}

bool Dialog::onClicked(int id, std::function<void()> fn) {
    auto* button = control<QAbstractButton>(id);
    if (!button) return false;
    // Handlers add up: a second call for the same id runs both functions on a click.
    connect(button, &QAbstractButton::clicked, this, [fn = std::move(fn)] { fn(); });
    return true;
}

bool Dialog::onSelChange(int id, std::function<void()> fn) {
    QWidget* w = control(id);
    if (auto* combo = dynamic_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::currentIndexChanged, this, [fn = std::move(fn)] { fn(); });
        return true;
    }
    if (auto* tabs = dynamic_cast<QTabWidget*>(w)) {
        connect(tabs, &QTabWidget::currentChanged, this, [fn = std::move(fn)] { fn(); });
        return true;
    }
    // Must stand before the QAbstractItemView test, which a QListWidget would pass too.
    if (auto* list = dynamic_cast<QListWidget*>(w)) {
        connect(list, &QListWidget::currentRowChanged, this, [fn = std::move(fn)] { fn(); });
        return true;
    }
    // The view needs its model first: without one it has no selection model, and a model set later
    // brings a new one that is not connected here.
    if (auto* view = dynamic_cast<QAbstractItemView*>(w); view && view->selectionModel()) {
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [fn = std::move(fn)] { fn(); });
        return true;
    }
    return false;
}

// Uses signals that stay silent when code sets a value, for instance by setText or
// setCurrentIndex, whereas onSelChange reports those changes too.
bool Dialog::onUserChange(int id, std::function<void()> fn) {
    QWidget* w = control(id);
    if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
        connect(button, &QAbstractButton::clicked, this, [fn = std::move(fn)] { fn(); });
        return true;
    }
    if (auto* combo = dynamic_cast<QComboBox*>(w)) {
        // Copied, not moved, because an editable combo needs the function a second time for typed
        // text.
        connect(combo, &QComboBox::activated, this, [fn] { fn(); });
        if (QLineEdit* edit = combo->lineEdit()) {
            connect(edit, &QLineEdit::textEdited, this, [fn] { fn(); });
        }
        return true;
    }
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textEdited, this, [fn = std::move(fn)] { fn(); });
        return true;
    }
    if (auto* slider = dynamic_cast<QAbstractSlider*>(w)) {
        // Qt sends this before value() is updated, so a handler that wants the new position must
        // read sliderPosition().
        connect(slider, &QAbstractSlider::actionTriggered, this, [fn = std::move(fn)] { fn(); });
        return true;
    }
    return false;
}

void Dialog::onTimer(int id, int ms, std::function<void()> fn) {
    auto timer = std::make_unique<QTimer>();
    connect(timer.get(), &QTimer::timeout, this, [fn = std::move(fn)] { fn(); });
    // A negative time becomes 0, which fires on each pass of the event loop.
    timer->start(ms < 0 ? 0 : ms);
    timers_[id] = std::move(timer);
}

bool Dialog::killTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    // A handler may kill its own timer: let the event loop delete it afterwards.
    it->second->stop();
    // The table must give up ownership first, or the erase below would delete the timer at once.
    it->second.release()->deleteLater();
    timers_.erase(it);
    return true;
}

bool Dialog::timerActive(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

int Dialog::timerInterval(int id) const {
    auto it = timers_.find(id);
    // -1 means missing or stopped, since 0 is a valid interval.
    return it != timers_.end() && it->second->isActive() ? it->second->interval() : -1;
}

void Dialog::onNotify(int id, int code, std::function<void()> fn) {
    // One handler for each pair of id and code; a later one replaces the earlier.
    notifyHandlers_[{id, code}] = std::move(fn);
}

bool Dialog::notifyParent(QWidget* w, int code) {
    int id = controlId(w);
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* dialog = dynamic_cast<Dialog*>(p)) {
            auto it = dialog->notifyHandlers_.find({id, code});
            // The search ends at the nearest Dialog even when it has no handler; the notice is not
            // passed further up.
            if (it == dialog->notifyHandlers_.end()) return false;
            it->second();
            return true;
        }
    }
    return false;
}

void Dialog::accept() {
    // A false from OnOK keeps the dialog open, as with CViewCidDlg, whose OK button runs a read
    // and leaves the window up.
    if (OnOK()) QDialog::accept();
}

void Dialog::reject() {
    if (page_) return;  // a page lives as long as its host
    if (OnCancel()) QDialog::reject();
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    if (page_ &&
        (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Accepting the event keeps it from travelling on to the host, where it could close the
        // dialog or press its default button.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace ui
