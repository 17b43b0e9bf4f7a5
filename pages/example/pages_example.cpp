// The error-code reference and two ports' detail windows as the Test page
// opens them, over simulated drives: port 3 failed its pretest on AdjTrain
// (its analysis reads the drive's memory), port 4 passed (its bad-block
// totals come from the drive's flash); with the engineers' debug dialog, for
// the screenshot script.
//   pages_example [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "pages/device_detail_dlg.h"
#include "pages/error_code_dlg.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "tools/view_cid_dlg.h"

namespace {

// Drive 2 runs its MP package and has run a pretest that a die failed;
// drive 3 is a produced drive.
constexpr const char* kRig =
    "[Drive2]\nController=VX7093\nFwState=1\nPretestResult=0x11\nPretestFailDie=6\n"
    "[Drive3]\nController=VX7093\nFwState=2\nIspInstalled=1\n";

void RunPretest(int drive) {
    namespace ps = platform::storage;
    DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(drive));
    if (handle == ps::kInvalidDriveHandle) return;
    CmdStatus status{};
    RunPretestCmd(&status, handle, kTransportScsi);
    ps::CloseDrive(handle);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(kRig, &error);
    if (rig) {
        platform::storage::SetBackend(rig->MakeBackend());
        PortDriveTable[3] = 2;
        PortDriveTable[4] = 3;
        RunPretest(2);
    }

    CErrorCodeDlg reference;
    reference.setWindowTitle("Dialog - Mastrel error codes");
    reference.ShowPretestSubErrorCodes();
    reference.move(10, 10);
    reference.show();

    CDeviceDetailDlg detail;
    detail.row = 2;
    detail.statusText = "Chk PreTest Fail(31/04)";
    detail.stepCode = 0x31;
    detail.errorCode = 0x04;
    detail.OnInitDialog();
    detail.resize(620, 520);
    detail.move(930, 10);
    detail.show();

    CDeviceDetailDlg passed;
    passed.row = 3;
    passed.statusText = "Pass";
    passed.stepCode = 0xFF;
    passed.errorCode = 0;
    const uint8_t flash[6] = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    std::memcpy(passed.selectedFlashId, flash, sizeof flash);
    passed.OnInitDialog();
    passed.resize(620, 420);
    passed.move(930, 560);
    passed.show();

    // The engineers' debug dialog that the Test page's Debug button opens,
    // with no port open yet.
    CViewCidDlg debug;
    debug.move(10, 560);
    debug.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    const int code = app.exec();
    platform::storage::SetBackend(nullptr);
    return code;
}
