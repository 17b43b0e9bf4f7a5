// A dialog written the way the page code describes it: controls known by
// their ids, handlers for clicks, selection changes and timers by id, modal
// (exec) or modeless (a page of the page host) use. Real Qt widgets underneath.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>

class QLayout;
class QTimer;

namespace ui {

class Dialog : public QDialog {
  public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    // Registers w (a child of this dialog) under id; a second control with the
    // same id replaces the first in the table.
    void addControl(int id, QWidget* w);
    // An OK and a Cancel button added to layout, registered as IDOK and
    // IDCANCEL and closing the dialog as those ids do.
    void addOkCancelButtons(QLayout* layout);
    // The control registered under id, or nullptr.
    QWidget* control(int id) const;
    template <class T>
    T* control(int id) const {
        return dynamic_cast<T*>(control(id));
    }
    // The id of a control of any dialog, or -1.
    static int controlId(const QWidget* w);

    // Handlers run on the user-interface thread. Each returns false when no
    // control of a fitting kind has that id.
    bool onClicked(int id, std::function<void()> fn);
    // Combo boxes, list widgets, tab widgets and item views.
    bool onSelChange(int id, std::function<void()> fn);
    // The person worked the control: a click, a choice from a list, typing, a
    // slider moved by hand; never a change the program makes. For what must
    // tell the person's choice from what a dialog showed.
    bool onUserChange(int id, std::function<void()> fn);
    // Like SetTimer: a timer with the same id is replaced.
    void onTimer(int id, int ms, std::function<void()> fn);
    // Like KillTimer: false when no such timer runs.
    bool killTimer(int id);
    bool timerActive(int id) const;
    // The period of a running timer in milliseconds; -1 when none runs.
    int timerInterval(int id) const;

    // Notifications that controls send their dialog (code as the control defines it).
    void onNotify(int id, int code, std::function<void()> fn);
    // Delivers a notification from the control w to the nearest dialog above it.
    static bool notifyParent(QWidget* w, int code);

    // OK and Cancel: return false to keep the dialog open.
    virtual bool OnOK() { return true; }
    virtual bool OnCancel() { return true; }
    void EndDialog(int result) { done(result); }

    // Set by the page host: a page is a modeless child that Enter and Escape do not close.
    void setPage(bool page) { page_ = page; }
    bool isPage() const { return page_; }

    void accept() override;
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    std::map<int, QWidget*> controls_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<std::pair<int, int>, std::function<void()>> notifyHandlers_;
    bool page_ = false;
};

}  // namespace ui
