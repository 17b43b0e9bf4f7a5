// The Self Test Result and 8P RDT Result pages on the rig that MASTREL_SIM
// names (drives back from their reliability test), filled as an operator
// fills them: the 8-port page scans and shows every port's detail, the Self
// Test Result page reads the first port. For the screenshot script.
//   rdt_pages_example [--quit-after ms]
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor_wrappers.h"
#include "pages/eight_port_rdt_page.h"
#include "pages/self_test_result_page.h"
#include "sim/drive/rig.h"

namespace {

// The serial a port's drive reports, as the Test page's scan keeps it.
std::string SerialOf(int port) {
    DriveHandle handle = INVALID_HANDLE_VALUE;
    PortClaim claim;
    if (!claim.Take(port, DriveHolder("the example")) ||
        !OpenDriveHandle(claim.pass(), port, &handle, 0)) {
        return {};
    }
    CmdStatus status{};
    uint8_t identify[512] = {};
    uint8_t serial[20] = {};
    if (ReadIdentify(&status, handle, identify, PortTransportModes[port])) {
        CopyIdentifySerial(identify, serial);
    }
    CloseDriveHandle(port, handle, 0);
    return std::string(reinterpret_cast<char*>(serial), 20);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "rdt_pages_example: set MASTREL_SIM to a rig file (%s)\n",
                     error.c_str());
        return 1;
    }

    C8PortRDTResultPage eight;
    eight.setWindowTitle("8P RDT Result");
    eight.OnInitDialog();
    // As wide as the page below it: the script photographs the whole screen.
    eight.resize(1380, 560);
    eight.move(10, 10);
    eight.show();
    eight.OnScanDrive();
    eight.OnAllPortDetail();

    CSelfTestResultPage selfTest;
    selfTest.setWindowTitle("Self Test Result");
    selfTest.serialOfPort = SerialOf;
    selfTest.OnInitDialog();
    selfTest.resize(1380, 550);
    selfTest.move(10, 580);
    selfTest.show();
    selfTest.FillPortCombo();
    // The second port's drive found fails to show.
    if (selfTest.portCombo()->count() > 1) selfTest.portCombo()->setCurrentIndex(1);
    selfTest.OnSelchangePort();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
