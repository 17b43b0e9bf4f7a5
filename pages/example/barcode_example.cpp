// The bar-code entry dialog in two of its modes, filled as an operator would
// leave it: the identity mode with PSID and MSID (three ports, one WWN still
// to come) and the status mode after Compare against simulated drives.
//   barcode_example [--quit-after ms]
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "pages/barcode_dlg.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"
#include "state/setting_flags.h"

namespace {

// The last serial ends in 777 on purpose of the comparison: the status dialog is given one ending
// in 103 for port 3, so the two differ.
constexpr const char* kRig =
    "[Drive0]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=SSD00000000000000101\n"
    "[Drive1]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=SSD00000000000000102\n"
    "[Drive2]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=SSD00000000000000777\n";

// Enters one value by replacing the field's text and calling OnOK directly, so no key events are
// needed.
void Type(CBarCodeDlg& dialog, const std::string& text) {
    dialog.EntryField()->setText(QString::fromStdString(text));
    dialog.OnOK();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(kRig, &error);
    if (rig) platform::storage::SetBackend(rig->MakeBackend());
    for (int port : {1, 2, 3, 5}) {
        PortCardFlags[port] = 1;
        PortFoundFlags[port] = 1;
    }
    // Has to agree with the four ports flagged in the loop above.
    g_PortFoundCount = 4;

    g_BarcodeRunning = 1;
    SettingFlags.ShowBarcodePSIDMSID = 1;
    CBarCodeDlg identity;
    identity.OnInitDialog();
    // Each port takes four values: serial, WWN, PSID and MSID. Nine values complete two ports and
    // give the third only its serial.
    for (const char* value : {"SN-A0001", "5001B44800000101", "PSID0101PSID0101PSID0101PSID0101",
                              "MSID0101", "SN-A0002", "5001B44800000102",
                              "PSID0102PSID0102PSID0102PSID0102", "MSID0102", "SN-A0003"})
        Type(identity, value);
    identity.setWindowTitle("Bar code - identity");
    identity.move(10, 10);
    identity.show();

    g_BarcodeRunning = 0;
    SettingFlags.ShowBarcodePSIDMSID = 0;
    SettingFlags.ENABLEPNYMODE = 1;
    PortDriveTable[1] = kNoDriveId;  // port 1 lost its drive: its open fails
    PortDriveTable[2] = 1;
    PortDriveTable[3] = 2;
    CBarCodeDlg status;
    status.OnInitDialog();
    for (int port = 1; port <= 3; ++port) {
        char sn[21];
        // "SSD" and 17 digits make 20 characters, which with the terminator fill the buffer
        // exactly. Port 2 gives a serial ending in 102, like the one of Drive1.
        std::snprintf(sn, sizeof sn, "SSD%017d", 100 + port);
        // Selects the port's entry before typing; index 1 is used for port 1, so index 0 is
        // skipped.
        status.InputItem()->setCurrentIndex(port);
        Type(status, sn);
    }
    status.OnButtonCompare();
    status.setWindowTitle("Bar code - status");
    status.move(10, 560);
    status.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    const int code = app.exec();
    // Taken out after the event loop has ended, while the local rig still exists.
    platform::storage::SetBackend(nullptr);
    return code;
}
