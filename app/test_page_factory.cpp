#include "app/test_page_factory.h"

#include <new>

#include "ui/dialog.h"

// Until the Test page is built, an empty page stands in its slot.
ui::Dialog* CreateTestPage(QWidget* parent) {
    auto* page = new (std::nothrow) ui::Dialog(parent);
    if (page == nullptr) return nullptr;
    page->setObjectName("CTestPageDlg");
    page->setWindowTitle("Test");
    return page;
}

void RefreshTestPage(ui::Dialog* page) {
    (void)page;
}

void ShowTestPageBypassVolumes() {}
