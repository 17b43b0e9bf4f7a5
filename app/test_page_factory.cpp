#include "app/test_page_factory.h"

#include <new>

#include "app/shell_globals.h"
#include "app/test_page_dlg.h"

ui::Dialog* CreateTestPage(QWidget* parent) {
    auto* page = new (std::nothrow) CTestPageDlg(parent);
    if (page == nullptr) return nullptr;
    page->setPage(true);
    // Without a configuration the page stays up, so that one can be chosen.
    page->OnInitDialog();
    return page;
}

void RefreshTestPage(ui::Dialog* page) {
    // Selecting and reloading the current configuration on a tab switch comes
    // with the page's configuration controls.
    (void)page;
}

void ShowTestPageBypassVolumes() {
    if (g_pTestPage != nullptr) g_pTestPage->LoadBypassVolumeList();
}
