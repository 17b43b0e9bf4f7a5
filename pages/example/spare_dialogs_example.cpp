// The four stand-alone dialogs side by side with sample values, for
// scripts/screenshot-spare-dialogs (no control of the program opens them).
//   spare_dialogs_example [--quit-after ms]
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pages/spare_dialogs.h"
#include "state/spare_dialog_state.h"

// Shows four dialogs at once at fixed places, all served by the one event loop at the end. Sample
// values are put in place before OnInitDialog runs; the first dialog gets its text directly in the
// edit control and no such call here. The dialogs are locals of main, so they last until the loop
// returns.
int main(int argc, char** argv) {
    QApplication app(argc, argv);

    CAddNewConfigDlg addConfig;
    addConfig.control<QLineEdit>(CAddNewConfigDlg::IDC_EDIT_LIST_NO)->setText("L-0042");
    addConfig.move(10, 10);
    addConfig.show();

    CSectorCountDlg sectorCount;
    sectorCount.SectorCount = 2048;
    sectorCount.OnInitDialog();
    sectorCount.move(10, 160);
    sectorCount.show();

    RDTResultThresholds = {40, 60, 8, 16, 24, 48};
    CRDTResultSetDlg rdt;
    rdt.OnInitDialog();
    rdt.move(10, 310);
    rdt.show();

    // The dialog is handed pointers into these two arrays, so they must outlive it; static storage
    // ensures that.
    static uint8_t flags[CQCCIDSettingDlg::kItemCount] = {};
    static int32_t values[6] = {1, 0, 1, 1, 16, 0};
    CQCCIDSettingDlg qc;
    for (int i = 0; i < CQCCIDSettingDlg::kItemCount; ++i) {
        // Clears items 3, 7, 11 and so on, and sets the rest.
        flags[i] = (i % 4 != 3) ? 1 : 0;
        qc.ItemFlag[i] = &flags[i];
    }
    qc.CheckFormFactor = &values[0];
    qc.CheckMaxExtIntlv = &values[1];
    qc.CheckSpareRatio = &values[2];
    qc.CheckSnLength = &values[3];
    qc.SnLength = &values[4];
    qc.CheckIspFile = &values[5];
    qc.OnInitDialog();
    qc.move(360, 10);
    qc.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
