#include "app/test_page_factory.h"

#include <new>

#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "tools/training_window_dlg.h"

ui::Dialog* CreateTestPage(QWidget* parent) {
    auto* page = new (std::nothrow) CTestPageDlg(parent);
    if (page == nullptr) return nullptr;
    page->setPage(true);
    page->openTrainingWindow = [page] {
        CTrainingWindowDlg dialog(page);
        dialog.DoModal();
    };
    // Without a configuration the page stays up, so that one can be chosen.
    page->OnInitDialog();
    return page;
}

void RefreshTestPage(ui::Dialog* page) {
    auto* test = dynamic_cast<CTestPageDlg*>(page);
    if (test == nullptr) return;
    // The list too: a configuration saved under a new name since is shown.
    test->FillConfigCombo();
    test->ReloadCurrentConfig();
}

void RefreshTestPageConfigList() {
    RefreshTestPage(g_pTestPage);
}

void ShowTestPageConfigSummary(const std::string& name) {
    if (g_pTestPage != nullptr) g_pTestPage->LoadConfigFile(name);
}

void ShowTestPageBypassVolumes() {
    if (g_pTestPage != nullptr) g_pTestPage->LoadBypassVolumeList();
}
