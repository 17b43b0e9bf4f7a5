/*
 * Turns dialogs into tabs and finds them again by index or title; a missing page gives -1 or
 * nullptr.
 */
#include "ui/page_host.h"

#include "ui/dialog.h"

namespace ui {

PageHost::PageHost(QWidget* parent) : QTabWidget(parent) {}

int PageHost::addPage(Dialog* page, const QString& title) {
    if (!page) return -1;
    page->setPage(true);
    // A dialog is a window of its own by default; plain widget flags let it sit inside the tab.
    page->setWindowFlags(Qt::Widget);
    return addTab(page, title);
}

Dialog* PageHost::page(int index) const {
    return dynamic_cast<Dialog*>(widget(index));
}

int PageHost::findPage(const QString& title) const {
    for (int i = 0; i < count(); ++i) {
        if (tabText(i) == title) return i;
    }
    return -1;
}

}  // namespace ui
