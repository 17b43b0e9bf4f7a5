// The windowed start on a kit folder: the program's window run on the
// offscreen platform with a hook that looks at it and closes it, for the
// main-window suites.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/mass_production_app.h"
#include "app/mass_production_dlg.h"
#include "app/page_tab_ctrl.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "platform/ini.h"
#include "settings/ignore_volume_dlg.h"
#include "settings/parameter_page_dlg.h"
#include "tests/settings/kit_folder.h"
#include "ui/prompter.h"

namespace mainwindowtest {

// Closes a window that never closes by itself, so that the test ends and
// says so, a minute on.
inline void CloseIfItNeverCloses(CMassProductionDlg& dlg, bool& stoppedByWatchdog) {
    QTimer::singleShot(60000, &dlg, [&dlg, &stoppedByWatchdog] {
        stoppedByWatchdog = true;
        dlg.close();
    });
}

using settingstest::KitFolderTest;

inline const std::string kProduct = "VRX Mass Production Tool" + std::string(37, ' ');

// What the window showed once its message loop ran.
struct Seen {
    bool ran = false;
    std::string title;
    std::vector<std::string> tabs;
    bool quorixBound = false;
    bool signingBound = false;
    bool parameterPageIsReal = false;
    bool testPageIsReal = false;
    bool askedVolumes = false;
};

class MainWindowTest : public KitFolderTest {
  protected:
    void SetUp() override { KitFolderTest::SetUp(); }
    void TearDown() override {
        CMassProductionApp::SetAfterStartHook({});
        SetIgnoreVolumeDialogRunner(RunIgnoreVolumeDialogOnWindow);
        ui::SetNobodyAtScreen(false);
        KitFolderTest::TearDown();
    }

    void SetWord(const char* section, const char* key, const char* value) {
        ASSERT_EQ(platform::WritePrivateProfileString(section, key, value,
                                                      (dir_ / "VUV_IR/Setting.set").c_str()),
                  1);
    }

    // Runs the windowed road; the hook looks at the window, runs extra, and
    // closes it. Returns ExitInstance's code.
    uint32_t RunWindow(Seen& seen, std::function<void(CMassProductionDlg&)> extra = {}) {
        CMassProductionApp::SetAfterStartHook([&seen, extra](CMassProductionDlg& dlg) {
            seen.ran = true;
            seen.title = dlg.windowTitle().toStdString();
            CPageTabCtrl& host = dlg.PageHost();
            for (int i = 0; i < host.count(); ++i)
                seen.tabs.push_back(host.tabText(i).toStdString());
            seen.quorixBound = g_hQuorixDll != nullptr && _Quorix_RSA_ISP != nullptr;
            seen.signingBound = g_hSigningDll != nullptr;
            seen.testPageIsReal =
                g_pTestPage != nullptr &&
                host.PageOfKind(kPageTest) == static_cast<ui::Dialog*>(g_pTestPage);
            seen.parameterPageIsReal =
                dynamic_cast<CParameterPageDlg*>(host.PageOfKind(kPageParameter)) != nullptr;
            seen.askedVolumes = dlg.StartupCheckAsked();
            if (extra) extra(dlg);
            dlg.close();
        });
        CMassProductionApp app;
        EXPECT_EQ(app.InitInstance(std::string()), 0);
        return app.ExitInstance();
    }

    void UseQuorix(const char* library) {
        std::filesystem::copy_file(library, dir_ / "Quorix/libQuorix.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

}  // namespace mainwindowtest
