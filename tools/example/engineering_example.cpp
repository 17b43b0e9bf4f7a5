// The flash-ID and training-window dialogs and the LTS Info and Phy Modify
// pages on simulated drives, each after its button was pressed, for the
// screenshot script: port 1 a produced drive back from a passed long-time
// self test with one CE missing on channel 3, port 2 a produced drive.
//   engineering_example [--quit-after ms]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "devio/drive_scan.h"
#include "pages/lts_info_page.h"
#include "pages/phy_modify_page.h"
#include "pages/port_combo.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "tools/display_all_flash_id_dlg.h"
#include "tools/training_window_dlg.h"
#include "ui/prompter.h"

namespace {

void AddDrive(sim::Rig& rig, int port, sim::VxProfile profile) {
    sim::DriveConfig config;
    config.sectors = 1000215216;
    config.serial = "SIM00000000000" + std::to_string(port);
    rig.Add(port - 1,
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile)));
    PortDriveTable[port] = static_cast<uint8_t>(port - 1);
    PortFoundFlags[port] = 1;
    PortCardFlags[port] = 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The pages' success boxes are not what the pictures are about.
    ui::ScriptedPrompter boxes;

    auto rig = std::make_shared<sim::Rig>();
    sim::VxProfile produced;
    produced.initialState = sim::VxFwState::kIsp;
    produced.ispInstalled = true;
    produced.flashId = {0x89, 0xD3, 0xAC, 0x32, 0xC6, 0x04, 0x00, 0x00};
    sim::VxProfile tested = produced;
    tested.geometry.ces = 4;
    tested.absentDies = {3 * 4 + 3};
    tested.lts = {true, true, 144017};
    AddDrive(*rig, 1, tested);
    AddDrive(*rig, 2, produced);
    platform::storage::SetBackend(rig->MakeBackend());

    CDisplayAllFlashIDDlg flashIds;
    uint8_t reply[kFlashIdReplySize] = {};
    ReadFlashIDOfPort(1, reply);
    flashIds.SetData(reply);
    flashIds.OnInitDialog();
    flashIds.move(10, 10);
    flashIds.show();

    CTrainingWindowDlg training;
    training.OnInitDialog();
    training.control<QPushButton>(CTrainingWindowDlg::IDC_READ_TRAINING_WINDOW)->click();
    training.move(10, 330);
    training.show();

    CLTSInfoPage lts;
    lts.setWindowTitle("LTS Info");
    lts.OnInitDialog();
    lts.resize(520, 200);
    lts.move(520, 330);
    lts.show();
    lts.control<QPushButton>(CLTSInfoPage::IDC_SHOW_LTS_INFO_RESULT)->click();

    CPhyModifyPage phy;
    phy.setWindowTitle("Phy Modify");
    phy.OnInitDialog();
    phy.OnDropdownDisk();
    phy.AddressEdit()->setText("0104");
    phy.control<QPushButton>(CPhyModifyPage::IDC_READ)->click();
    phy.resize(520, 180);
    phy.move(520, 570);
    phy.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    const int result = app.exec();
    platform::storage::SetBackend(nullptr);
    return result;
}
