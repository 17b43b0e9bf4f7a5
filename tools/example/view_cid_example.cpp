// The engineers' debug dialog on one simulated drive, as the Test page's
// Debug button opens it, with a flash page read into its hex view, for the
// screenshot script.
//   view_cid_example [--extended] [--lba-test] [--tlc] [--quit-after ms]
// --lba-test runs a 1 GB read step of the LBA test, its progress moving;
// --tlc writes pages 0-2 of TLC block 0x14 from a file, then compares them.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "devio/drive_scan.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool extended = false;
    bool lbaTest = false;
    bool tlc = false;
    int quitAfter = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--extended") == 0) extended = true;
        if (std::strcmp(argv[i], "--lba-test") == 0) lbaTest = extended = true;
        if (std::strcmp(argv[i], "--tlc") == 0) tlc = extended = true;
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }

    // A program folder of its own, so that the dialog's Arg.set is this one.
    char folder[] = "/tmp/view-cid-example-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 1;
    std::filesystem::create_directories(std::filesystem::path(folder) / "VUV_IR");
    platform::fs::SetProgramFolderForTesting(folder);
    const std::string arg = std::string(folder) + "/VUV_IR/Arg.set";
    platform::WritePrivateProfileString("UISETTING", "EXTENDWINDOW", extended ? "1" : "0",
                                        arg.c_str());
    platform::WritePrivateProfileString("UISETTING", "BUFFER1K2K", "1", arg.c_str());
    platform::WritePrivateProfileString("ARGFlashRW", "ARG0", "0010", arg.c_str());
    platform::WritePrivateProfileString("ARGFlashRW", "ARG1", "3", arg.c_str());
    const char* command[] = {"F0", "2A", "20", "10", "0", "0", "0", "0",
                             "0",  "0",  "0",  "1",  "0", "0", "0", "0"};
    for (int i = 0; i < 16; ++i) {
        platform::WritePrivateProfileString("ARG", ("ARG" + std::to_string(i)).c_str(), command[i],
                                            arg.c_str());
    }
    platform::WritePrivateProfileString("LBAREADWRITE", "LBAADDRESS", "2048", arg.c_str());
    platform::WritePrivateProfileString("LBAREADWRITE", "LBACOUNT", "8", arg.c_str());

    // One drive whose ISP runs, with a page written at block 0x10, page 3.
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    profile.parameterFlag = true;
    auto controller = std::make_unique<sim::VxController>(profile);
    std::vector<uint8_t> page(16384);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    controller->flash().Program({0, 0, 0, 0x10, 3}, page.data(),
                                static_cast<uint32_t>(page.size()));
    sim::DriveConfig config;
    config.timeoutMicrosPerSecond = 0;
    config.sectors = 2097152;
    // The step's transfers take a drive's time, so that its progress shows.
    if (lbaTest) config.faults.latencyMicros = 1500;
    auto rig = std::make_shared<sim::Rig>();
    rig->Add(0, std::make_shared<sim::Drive>(config, std::move(controller)));
    platform::storage::SetBackend(rig->MakeBackend());
    platform::usb::SetBackend(rig->MakeUsbBackend());
    ClearPortScanTables();
    RescanDrives();
    uint8_t reply[1024] = {};
    ScanSingleUsbDevice(0, 'C', 1, reply);

    ui::SetNobodyAtScreen(true);
    CViewCidDlg dlg;
    dlg.OnInitDialog();
    dlg.move(10, 10);
    dlg.show();
    // The file questions are answered with the files written here.
    std::unique_ptr<ui::ScriptedPrompter> script;
    if (lbaTest) {
        const std::string stepFile = std::string(folder) + "/steps.Log";
        FILE* f = std::fopen(stepFile.c_str(), "wb");
        if (f == nullptr) return 1;
        std::fputs("Read 0 2097152\r\nWrite 4096 64\r\nRead 4096 64\r\n", f);
        std::fclose(f);
        script = std::make_unique<ui::ScriptedPrompter>();
        script->queuePath(stepFile);
    }
    if (tlc) {
        // Word lines 0 to 4 of a TLC block, at their places in the file.
        const std::string dataFile = std::string(folder) + "/tlc.bin";
        FILE* f = std::fopen(dataFile.c_str(), "wb");
        if (f == nullptr) return 1;
        for (int i = 0; i < 15 * 32768; ++i) std::fputc((i * 13 + i / 509) & 0xFF, f);
        std::fclose(f);
        script = std::make_unique<ui::ScriptedPrompter>();
        script->queuePath(dataFile);
        script->queuePath(dataFile);
        dlg.control<QCheckBox>(CViewCidDlg::IDC_TLC)->setChecked(true);
        dlg.control<QLineEdit>(CViewCidDlg::IDC_START_PAGE)->setText("0");
        dlg.control<QLineEdit>(CViewCidDlg::IDC_END_PAGE)->setText("2");
    }
    QTimer::singleShot(300, &dlg, [&dlg, lbaTest, tlc] {
        dlg.control<QAbstractButton>(CViewCidDlg::IDC_READ_FLASH)->click();
        if (tlc) {
            dlg.control<QLineEdit>(CViewCidDlg::IDC_BLOCK)->setText("0014");
            dlg.control<QAbstractButton>(CViewCidDlg::IDC_WRITE_BLOCK)->click();
            dlg.control<QAbstractButton>(CViewCidDlg::IDC_CMP_TLC)->click();
        }
        if (!lbaTest) return;
        dlg.control<QAbstractButton>(CViewCidDlg::IDC_LOAD_STEPS)->click();
        dlg.control<QAbstractButton>(CViewCidDlg::IDC_NEXT_STEP)->click();
    });
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    const int result = app.exec();
    std::filesystem::remove_all(folder);
    return result;
}
