// The SSD Information dialog on a drive fresh from a production run, for
// scripts/screenshot-ssd-info: the Test page on a kit's program folder scans
// the rig MASTREL_SIM names, runs it, then the dialog opens for port 1 with
// its CardMode and CID Setting reports filled.
//   ssd_information_example <program folder> [--quit-after ms]
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "platform/fs.h"
#include "settings/quorix_binding.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"
#include "tools/ssd_information_dlg.h"
#include "ui/prompter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder> [--quit-after ms]\n", argv[0]);
        return 2;
    }
    int quitAfter = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    platform::fs::SetProgramFolderForTesting(argv[1]);
    ::setenv("MASTREL_HOME", argv[1], 1);
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "ssd_information_example: MASTREL_SIM: %s\n", error.c_str());
        return 1;
    }
    // Nobody answers the run's boxes; the photograph shows the dialog.
    ui::SetNobodyAtScreen(true);
    if (PrepareQuorixForBuild() != 1) return 1;

    CTestPageDlg page;
    page.resize(1400, 800);
    page.OnInitDialog();
    OnButtonScanusb(page);
    OnBUTTONStart(page);

    CSSDInformationDlg dialog;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (g_MPRunning != 0 || page.timerActive(tp::kTimerEndOfRun)) return;
        poll.stop();
        dialog.SetPort(1);
        dialog.OnInitDialog();
        dialog.control<QAbstractButton>(CSSDInformationDlg::IDC_CARD_MODE)->click();
        dialog.control<QAbstractButton>(CSSDInformationDlg::IDC_CID_SETTING)->click();
        dialog.resize(1180, 860);
        dialog.show();
        if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    });
    poll.start();
    return app.exec();
}
