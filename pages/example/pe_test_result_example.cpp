// The PE Test Result page on the rig that MASTREL_SIM names (its first
// drive on port 1, with PE test records from its RDT firmware), after an
// analysis with the block-based and plane-based logs and the max table, as
// an operator runs it. For scripts/screenshot-pe-test.
//   pe_test_result_example [--quit-after ms]
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "pages/pe_test_result_page.h"
#include "sim/drive/rig.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "pe_test_result_example: set MASTREL_SIM to a rig file (%s)\n",
                     error.c_str());
        return 1;
    }
    // What a scan leaves for the rig's first drive.
    PortDriveTable[1] = 0;
    PortFoundFlags[1] = 1;
    PortCardFlags[1] = 1;
    PortTransportModes[1] = kTransportScsi;

    CPETestResultPage page;
    page.OnInitDialog();
    page.move(10, 10);
    page.show();
    page.control<QComboBox>(CPETestResultPage::IDC_TOTAL_LOOPS)->setCurrentIndex(2);
    page.control<QComboBox>(CPETestResultPage::IDC_DISPLAY)->setCurrentIndex(0);
    for (int id : {CPETestResultPage::IDC_BLOCK_BASE, CPETestResultPage::IDC_PLANE_BASE,
                   CPETestResultPage::IDC_MAX_TABLE}) {
        page.control<QAbstractButton>(id)->click();
    }
    page.control<QLineEdit>(CPETestResultPage::IDC_TARGET_ECC)->setText("4");
    page.control<QAbstractButton>(CPETestResultPage::IDC_ANALYSIS)->click();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
