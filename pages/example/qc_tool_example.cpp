// The QC Tool page after a QC check of simulated finished drives, on the
// program folder that MASTREL_HOME names (a kit): three drives as the QC
// file orders them, one with another DRAM size, one that does not answer
// IDENTIFY. With --dialog, its QC Setting dialog on that file instead.
// For scripts/screenshot-qc-pages.
//   qc_tool_example [--dialog] [--quit-after ms]
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "devio/vendor.h"
#include "pages/qc_settings_file.h"
#include "pages/qc_tool_page.h"
#include "pages/qc_tool_setting_dlg.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace {

void NoWait(uint32_t) {}

std::shared_ptr<sim::Drive> FinishedDrive(int disk, uint8_t dramSetting, int failOpcode) {
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    profile.parameterFlag = true;
    profile.dramSetting = dramSetting;
    profile.failOpcode = failOpcode;
    sim::DriveConfig config;
    config.sectors = 1 << 24;
    config.model = "VX SSD 8GB";
    config.serial = "VX26120007" + std::to_string(10 + disk);
    config.firmware = "P1206B01";
    return std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool dialog = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dialog") == 0) dialog = true;
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    SetVendorSleep(NoWait);
    auto rig = std::make_shared<sim::Rig>();
    rig->Add(0, FinishedDrive(0, 0xA2, -1));
    rig->Add(1, FinishedDrive(1, 0xA2, -1));
    rig->Add(2, FinishedDrive(2, 0xA4, -1));
    rig->Add(3, FinishedDrive(3, 0xA2, -1));
    platform::storage::SetBackend(rig->MakeBackend());

    qcfile::QcSettings s;
    s.Dialect = qcfile::QcDialect::kTool;
    for (int i = 0; i < qcfile::kToolItemCount; ++i) s.Items.Item[i] = 1;
    qcfile::SetModelName(s.Config, "VX SSD 8GB");
    qcfile::SetSerialNumber(s.Config, "VX2612000###");
    qcfile::SetFwVersion(s.Config, "P1206B01");
    s.Config.BadBlockLimit = 300;
    s.Config.SataSpeed = 2;
    s.Config.Capacity = 5;  // 8 GB of the default list
    s.Config.DramSize = 2;
    s.FlashMode = 1;
    std::filesystem::create_directories(platform::fs::MapPath(qcfile::QcFolder()));
    std::string failure;
    if (!qcfile::SaveQcSettings(qcfile::QcSettingsPath("QCTool_8GB"), s, &failure)) {
        std::fprintf(stderr, "qc_tool_example: %s\n", failure.c_str());
        return 1;
    }

    CQCToolPage page;
    page.setWindowTitle("QC Tool");
    page.resize(1200, 420);
    page.OnInitDialog();
    page.FileCombo()->setCurrentIndex(page.FileCombo()->findText("QCTool_8GB"));
    page.control<QPushButton>(CQCToolPage::IDC_SCAN_DRIVE)->click();
    // The fourth drive stops answering IDENTIFY after the scan.
    rig->Add(3, FinishedDrive(3, 0xA2, 0x3F));
    page.control<QPushButton>(CQCToolPage::IDC_QC_START)->click();
    page.move(10, 10);

    std::unique_ptr<CQCToolSettingDlg> dlg;
    if (dialog) {
        dlg = std::make_unique<CQCToolSettingDlg>(page.ProgramFolder(), page.SelectedName());
        dlg->OnInitDialog();
        dlg->move(10, 10);
        dlg->show();
    } else {
        page.show();
    }
    const int result = app.exec();
    platform::storage::SetBackend(nullptr);
    return result;
}
