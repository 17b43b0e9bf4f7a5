// The Test page's bar-code button opens the entry dialog, and what the
// operator scanned there is what the next run gives the drives.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "pages/barcode_dlg.h"
#include "pages/barcode_entry.h"
#include "sim/kit/mes_kit.h"
#include "tests/core/app/run_fixture.h"

namespace {

using runtest::RunTest;

// Drives the Test page's bar-code entry from the button click to the finished run on simulated
// drives. Both tests build the drives, run Init, set the global flags and the port count, queue a
// zero-delay callback that fills in and finishes the modal dialog, and only then click the button.
// Once the click returns, the global bar-code tables hold the entries, and OnBUTTONStart carries
// them to the launch records and the drives. The first test scans every value by hand; the second
// scans serials and lets a scripted MES client supply the WWNs.
TEST_F(RunTest, BarCodeButtonEntriesAreWhatTheRunGivesTheDrives) {
    AddDrive(1);
    // Port 2 stays empty, so the second set of entries belongs to port 3. An entry placed by row
    // number instead of by port would fail the checks after the run.
    AddDrive(3);
    Init();
    SetConfig("QC", "0");  // the labels are longer than the configuration's numbers
    SettingFlags.ENABLEBARCODEWWN = 1;
    SettingFlags.ShowPPID = 1;
    g_PortFoundCount = 2;

    const char* serials[2] = {"LBL0000000000000031", "LBL0000000000000033"};
    const char* wwns[2] = {"5000000000000B31", "5000000000000B33"};
    const char* ppids[2] = {"CN0AB12345678901234567X", "CN0AB12345678901234567Y"};
    bool sawDialog = false;
    // Queued before the click because the modal dialog keeps the click from returning. The
    // callback runs in the dialog's own event loop, while the locals it captures by reference are
    // still alive.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CBarCodeDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        sawDialog = dialog->mode() == barcode::Mode::kIdentity;
        for (int i = 0; i < 2; ++i) {
            // One entry field takes the three kinds of value in turn, so the order serial, WWN,
            // PPID matters: six OnOK calls, three for each port.
            for (const char* value : {serials[i], wwns[i], ppids[i]}) {
                dialog->EntryField()->setText(value);
                dialog->OnOK();
            }
        }
        dialog->control<QLineEdit>(barcode::IDC_LOG_FOLDER)
            ->setText(QString::fromStdString(dir_.path()));
        dialog->control<QPushButton>(barcode::IDC_FINISH)->click();
        // If Finish leaves the dialog open, rejecting it lets the click return. The check on the
        // entered tables then reports the failure instead of the test hanging.
        if (dialog->isVisible()) dialog->reject();
    });
    page_->control<QAbstractButton>(tp::IDC_BAR_CODE_SN_WWN)->click();
    ASSERT_TRUE(sawDialog);
    ASSERT_EQ(g_BarcodeTables.entered, 1) << ::testing::PrintToString(Boxes());

    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    for (int i = 0; i < 2; ++i) {
        const int port = i == 0 ? 1 : 3;
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(std::string(g_PortLaunch[port].serialNumber), serials[i]);
        EXPECT_EQ(DriveSerial(port), serials[i]);
        EXPECT_EQ(std::string(g_PortLaunch[port].wwn), wwns[i]);
        // The PPID reaches the drive in ATA byte-pair order, all 24 bytes.
        uint8_t packed[24];
        barcode::PackPpid(ppids[i], packed);
        // The scanned text has 23 characters and the packed form 24 bytes, so the string is built
        // with an explicit length and cannot stop early at a zero byte.
        EXPECT_EQ(std::string(g_PortLaunch[port].ppid, 24),
                  std::string(reinterpret_cast<char*>(packed), 24));
    }
    // The log of the WWNs, named after the first port's.
    std::string log;
    ASSERT_TRUE(platform::fs::ReadFile(dir_.path() + "/WWN_5000000000000B31.Log", log));
    EXPECT_EQ(log, "Port 1: 5000000000000B31\r\nPort 3: 5000000000000B33\r\n");
}

// MES gives the WWNs: of four drives, one gets an MES error and one's client
// hangs past the time-out; the run produces exactly the other two, with the
// WWNs MES gave.
TEST_F(RunTest, BarCodeRunWithMesRunsOnlyThePortsThatGotTheirWwns) {
    const char* serials[4] = {"MESSN00000000000001", "MESSN00000000000002", "MESSN00000000000003",
                              "MESSN00000000000004"};
    const char* wwns[4] = {"5000000000000E01", "", "", "5000000000000E04"};
    // One line for each serial: the serial, a keyword, then the WWN or the error text. The first
    // reads "MESSN00000000000001 OK 5000000000000E01".
    std::string table = std::string(serials[0]) + " OK " + wwns[0] + "\r\n" + serials[1] +
                        " ERROR WWN not assigned\r\n" + serials[2] + " HANG\r\n" + serials[3] +
                        " OK " + wwns[3] + "\r\n";
    std::string failure;
    ASSERT_EQ(simkit::WriteMesClient(dir_.path(), table, true, &failure), 1) << failure;
    for (int port = 1; port <= 4; ++port) AddDrive(port);
    Init();
    SetConfig("QC", "0");
    SettingFlags.ENABLEBARCODEWWN = 1;
    SettingFlags.ENABLEMES = 1;
    g_PortFoundCount = 4;

    std::vector<std::string> wwnCells;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CBarCodeDlg*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // A short wait for the hanging client; the others answer at once.
        dialog->MesTimeoutMs = 3000;
        // One entry completes a row here, because the WWN comes from MES and is not scanned.
        for (const char* serial : serials) {
            dialog->EntryField()->setText(serial);
            dialog->OnOK();
        }
        // Copied while the dialog still exists. The later size check also proves that the callback
        // found the dialog.
        for (int row = 0; row < 4; ++row) wwnCells.push_back(dialog->CellText(row, 2));
        dialog->control<QLineEdit>(barcode::IDC_LOG_FOLDER)
            ->setText(QString::fromStdString(dir_.path()));
        dialog->control<QPushButton>(barcode::IDC_FINISH)->click();
        if (dialog->isVisible()) dialog->reject();
    });
    page_->control<QAbstractButton>(tp::IDC_BAR_CODE_SN_WWN)->click();
    ASSERT_EQ(wwnCells.size(), 4u);
    EXPECT_EQ(wwnCells[0], wwns[0]);
    EXPECT_EQ(wwnCells[1], "WWN not assigned");
    EXPECT_NE(wwnCells[2], "") << "the hung client's failure is shown in its cell";
    EXPECT_EQ(wwnCells[3], wwns[3]);
    ASSERT_EQ(g_BarcodeTables.entered, 1) << ::testing::PrintToString(Boxes());
    // The two failed ports are already out of the selection before the run starts.
    EXPECT_EQ(PortCardFlags[2], 0);
    EXPECT_EQ(PortCardFlags[3], 0);

    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    for (int port : {1, 4}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(PortPassFail[port].load(), 1) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(std::string(g_PortLaunch[port].serialNumber), serials[port - 1]);
        EXPECT_EQ(std::string(g_PortLaunch[port].wwn), wwns[port - 1]);
    }
    for (int port : {2, 3}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(Vx(port).received().size(), 0u) << "a dropped port's drive is never touched";
        EXPECT_NE(PortPassFail[port].load(), 1);
    }
    // Counts the two ports that ran, not the four that were found.
    EXPECT_EQ(g_TotalCount.load(), 2u);
}

}  // namespace
