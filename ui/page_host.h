// The top-level window's page host: a tab widget whose pages are modeless
// child dialogs, created once and kept for the life of the window.
#pragma once

#include <QString>
#include <QTabWidget>

namespace ui {

class Dialog;

class PageHost : public QTabWidget {
  public:
    explicit PageHost(QWidget* parent = nullptr);

    // Takes ownership of page, shows it as the tab titled title; returns the tab index.
    int addPage(Dialog* page, const QString& title);
    // The page at index, or nullptr.
    Dialog* page(int index) const;
    // Index of the page titled title, or -1.
    int findPage(const QString& title) const;
};

}  // namespace ui
