// The debug dialog's two child dialogs on one simulated drive, as its
// "Change Smart Data" and "Chunk ECC" buttons open them, for the screenshot
// script: the SMART change with an attribute and a value typed, the chunk
// ECC dump with a range typed.
//   debug_children_example smart|chunk [--quit-after ms]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "devio/drive_scan.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "tools/change_smart_dlg.h"
#include "tools/chunk_ecc_dlg.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"

// Sets up a temporary program folder and a simulated drive, then runs one child dialog until it
// ends. A first argument other than "chunk", or none, opens the SMART dialog.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool chunk = argc > 1 && std::strcmp(argv[1], "chunk") == 0;
    int quitAfter = 0;
    for (int i = 1; i < argc; ++i) {
        // Takes the next argument as its value; with nothing behind it the option is ignored and
        // no timer is set.
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    char folder[] = "/tmp/debug-children-example-XXXXXX";
    // mkdtemp writes the unique name over the X's, hence a writable array and not a string
    // constant.
    if (::mkdtemp(folder) == nullptr) return 1;
    std::filesystem::create_directories(std::filesystem::path(folder) / "VUV_IR");
    platform::fs::SetProgramFolderForTesting(folder);

    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    sim::DriveConfig config;
    config.timeoutMicrosPerSecond = 0;
    auto rig = std::make_shared<sim::Rig>();
    rig->Add(0, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile)));
    // Both backends go in before the scan, so that the calls below find the simulated drive.
    platform::storage::SetBackend(rig->MakeBackend());
    platform::usb::SetBackend(rig->MakeUsbBackend());
    ClearPortScanTables();
    RescanDrives();
    uint8_t reply[1024] = {};
    ScanSingleUsbDevice(0, 'C', 1, reply);

    ui::SetNobodyAtScreen(true);
    // Never shown. It is declared ahead of the children because they keep a pointer to it, so it
    // must outlive them.
    CViewCidDlg owner;
    owner.OnInitDialog();
    owner.FirstPaint();
    // Armed here but only fires once app.exec runs the event loop.
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    int result = 0;
    if (chunk) {
        CDumpChunkECCDlg dlg;
        dlg.owner = &owner;
        dlg.OnInitDialog();
        // Typed after OnInitDialog, so that the dialog's own set-up cannot overwrite the values.
        dlg.control<QLineEdit>(CDumpChunkECCDlg::IDC_START_BLOCK)->setText("25");
        dlg.control<QLineEdit>(CDumpChunkECCDlg::IDC_END_BLOCK)->setText("2A");
        dlg.control<QLineEdit>(CDumpChunkECCDlg::IDC_START_PAGE)->setText("0");
        dlg.control<QLineEdit>(CDumpChunkECCDlg::IDC_END_PAGE)->setText("3F");
        dlg.control<QComboBox>(CDumpChunkECCDlg::IDC_CE)->setCurrentIndex(1);
        dlg.move(20, 20);
        // show does not block; app.exec below keeps the dialog alive until the last window closes
        // or the timer quits.
        dlg.show();
        result = app.exec();
    } else {
        CChangeSmartDataDlg dlg;
        dlg.owner = &owner;
        dlg.OnInitDialog();
        dlg.control<QLineEdit>(CChangeSmartDataDlg::IDC_ID)->setText("C2");
        dlg.control<QLineEdit>(CChangeSmartDataDlg::IDC_VALUE)->setText("2A");
        dlg.move(20, 20);
        dlg.show();
        result = app.exec();
    }
    // The child dialog is already destroyed when its folder goes, as its block has ended; only the
    // owner is still there.
    std::filesystem::remove_all(folder);
    return result;
}
