// The QC Setting page on the program folder that MASTREL_HOME names (a kit),
// unlocked for editing, with the SATA signal and thermal options shown. For
// scripts/screenshot-qc-setting.
//   qc_setting_example [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/config_list.h"
#include "pages/qc_setting_page.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/parameter_page.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"

// Loads the settings file first, because the flags copied for the page and the INITIAL_LISTNO
// lookup both follow it. The listed number then selects the configuration, and the page is built,
// initialised and switched to editing before it is shown. The event loop runs until the
// application quits; without configuration files the program ends with 1 and shows no page.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string folder = platform::fs::ProgramFolder();
    const std::string setting = folder + "\\VUV_IR\\Setting.set";
    LoadTestPageSetting(setting.c_str());
    SettingFlagsRecord flags = SettingFlags;
    flags.BeQCTool = 1;
    flags.ShowSataSignalAdjustment = 1;
    flags.ShowThermalStage = 1;
    flags.ShowSSCRange = 1;
    flags.ShowOutputDriveStrength = 1;
    if (!ListConfigIniFiles()) return 1;
    const std::string listNo = keys::ReadText(keys::Set::INITIAL_LISTNO, setting);
    // With no match g_ConfigIndex keeps its earlier value; with duplicates the last match wins.
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (listNo == g_ConfigList[i]) g_ConfigIndex = i;
    }

    CQCSettingPage page(nullptr, flags);
    page.setWindowTitle("QC Setting");
    // Set before OnButtonEditConfig, so a password request is answered with 1.
    page.Links().askPassword = [] { return 1; };
    page.OnInitDialog();
    page.OnButtonEditConfig();
    page.move(10, 10);
    page.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
