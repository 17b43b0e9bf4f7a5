// The bar-code entry dialog: its modes, the checks on each Enter press, the
// cell editor, Finish with its log files and Compare against the drives.
#include "pages/barcode_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/support/held_command.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using barcode::Mode;

// Installed as the vendor sleep for each test of the fixture, so code that waits through that hook
// goes on at once and a retry costs no real time.
void NoWait(uint32_t) {}

// Drives one real dialog through its widgets. The dialog takes its input from globals (the port
// tables, SettingFlags, g_BarcodeRunning), so a test sets those first, then calls Open(), then
// types. Messages land in prompter_ and log files in dir_, where the tests read them back.
class BarCodeDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetPorts();
        SetVendorSleep(NoWait);
    }
    void TearDown() override {
        // The dialog goes first, while the storage backend, the sleep hook and the port tables it
        // was working with are still in place.
        dialog_.reset();
        platform::storage::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        ResetPorts();
        // A fresh record clears the options a test switched on; they choose the mode, so a
        // leftover one would give the next test another dialog.
        SettingFlags = SettingFlagsRecord{};
    }
    // Puts the port globals back to "nothing found". The tables are indexed by the port number
    // itself, counted from 1, hence the inclusive bound; entry 0 is cleared along with the rest.
    static void ResetPorts() {
        for (int port = 0; port <= kMaxPorts; ++port) {
            PortCardFlags[port] = 0;
            PortFoundFlags[port] = 0;
            PortDriveTable[port] = kNoDriveId;
        }
        g_PortFoundCount = 0;
    }
    // The ports the last scan found ready.
    static void Ready(std::initializer_list<int> ports) {
        // This marks ports and clears none, while the count below is overwritten. After Ready({1,
        // 2}), a call of Ready({1}) would leave port 2 marked with a count of 1, so a test that
        // calls it in a loop passes the same ports each time.
        for (int port : ports) {
            PortCardFlags[port] = 1;
            PortFoundFlags[port] = 1;
        }
        g_PortFoundCount = static_cast<uint32_t>(ports.size());
    }

    // Mode, columns and rows are settled in here, so the options and ready ports must be set
    // before the call. A second call replaces the dialog, and a reference returned by an earlier
    // one is then dangling.
    CBarCodeDlg& Open() {
        dialog_ = std::make_unique<CBarCodeDlg>();
        dialog_->OnInitDialog();
        // Set after OnInitDialog, so that Finish finds the temporary folder here whatever the
        // initialisation put in the field.
        dialog_->control<QLineEdit>(barcode::IDC_LOG_FOLDER)
            ->setText(QString::fromStdString(dir_.path()));
        // Qt reports a child widget as visible only when its window is shown too, and several
        // tests ask isVisible() of the buttons and the cell editor.
        dialog_->show();
        return *dialog_;
    }
    // Types text into the entry field (or the cell editor in use) and presses Enter.
    void Enter(const std::string& text) {
        // An open cell editor takes precedence, so the same helper serves both ways of entry; a
        // test that means the editor checks CellEditActive beforehand.
        QLineEdit* field = dialog_->CellEditActive ? dialog_->CellEditor() : dialog_->EntryField();
        // setText replaces the whole content, so a text the dialog kept after a refusal does not
        // run into the next one. It also cuts the text at the field's maxLength.
        field->setText(QString::fromStdString(text));
        // The key event is delivered before keyClick returns, so the checks, the storing and any
        // message are done when the caller looks at the result.
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Item 0 is the running pass; item n is the n-th listed row, not port n. With ports 2 and 5
    // ready, Choose(2) means port 5. In status mode the rows are ports 1 to 8, so there the two
    // numbers agree.
    void Choose(int comboItem) { dialog_->InputItem()->setCurrentIndex(comboItem); }
    void Finish() { dialog_->control<QPushButton>(barcode::IDC_FINISH)->click(); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& shown : prompter_.shown()) texts.push_back(shown.text);
        return texts;
    }
    // Gives the newest message of the whole test, not of the last key press. A step that must stay
    // silent is therefore checked through Texts() or the size of shown(). With no message yet the
    // result is an empty string.
    std::string LastText() const {
        const auto shown = prompter_.shown();
        return shown.empty() ? std::string() : shown.back().text;
    }
    // Read in binary mode so the carriage returns in the log are compared as written. A missing
    // file yields a text naming it, which makes the failed comparison explain itself.
    std::string FileBytes(const std::string& name) const {
        std::ifstream in(std::filesystem::path(dir_.path()) / name, std::ios::binary);
        if (!in) return "(missing " + name + ")";
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::vector<std::string> LogFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order; sorting makes the list comparable with fixed
        // expectations and with the keys of a std::map.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The dialog's slots belong to ports, not rows, and count from 0: port 5 is SerialNumbers[4]
    // even when it is the second row of the list.
    std::string Serial(int port) const { return dialog_->SerialNumbers[port - 1]; }

    // Members are destroyed in reverse order, so the folder and the prompter declared before the
    // dialog outlive it.
    testsupport::TempDir dir_;
    // Answers message boxes without a user: it records each one and takes queued answers for
    // questions. A test must queue the answer before the press that raises the question.
    ui::ScriptedPrompter prompter_;
    std::unique_ptr<CBarCodeDlg> dialog_;
};

// --- The checks -----------------------------------------------------------------------

TEST(BarcodeChecksTest, FormatChecks) {
    struct Case {
        const char* text;
        // Expected results, in the order the checks are called in the loop below.
        int nonBlank, workOrder, statusSerial, hex;
    };
    // A work order is exactly five digits. The serial that passes for status mode has three
    // letters and 17 digits; its neighbours fail by one wrong character, one too few (19) or one
    // too many (21). The hex check sets no length: it takes an empty text and 22 digits alike, but
    // not a space, so " a " fails it while "12a45" passes.
    const Case cases[] = {
        {"", 0, 0, 0, 1},
        {"   ", 0, 0, 0, 0},
        {" a ", 1, 0, 0, 0},
        {"12345", 1, 1, 0, 1},
        {"1234", 1, 0, 0, 1},
        {"12a45", 1, 0, 0, 1},
        {"123456", 1, 0, 0, 1},
        {"ABC12345678901234567", 1, 0, 1, 1},
        {"ABC1234567890123456X", 1, 0, 0, 0},
        {"ABC1234567890123456", 1, 0, 0, 1},
        {"ABC123456789012345678", 1, 0, 0, 1},
        {"0123456789abcdefABCDEF", 1, 0, 0, 1},
        {"50014EE0G", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(barcode::HasNonBlank(c.text), c.nonBlank);
        EXPECT_EQ(barcode::CheckWorkOrderNumber(c.text), c.workOrder);
        EXPECT_EQ(barcode::CheckStatusModeSerial(c.text), c.statusSerial);
        EXPECT_EQ(barcode::IsHexText(c.text), c.hex);
    }
}

TEST(BarcodeChecksTest, SerialDateCode) {
    struct Case {
        const char* text;
        const char* mask;
        // How many characters are checked, which may be fewer than the mask has.
        int length;
        int pass;
    };
    // Letter pairs in the mask are two-digit fields with a range, # is any digit, and other
    // characters must match as they stand. "2412310959" reads as year 24, month 12, day 31, hour
    // 09, minute 59. Each refused date differs from it in a single field, so one range check alone
    // decides the row.
    const Case cases[] = {
        {"2412310959", "YYMMDDHHNN", 10, 1}, {"1412310959", "YYMMDDHHNN", 10, 0},  // year below 15
        {"2413310959", "YYMMDDHHNN", 10, 0},                                       // month 13
        {"2412320959", "yymmddhhnn", 10, 0},  // day 32, lower-case mask
        {"2412312459", "YYMMDDHHNN", 10, 0},  // hour 24
        {"2412310960", "YYMMDDHHNN", 10, 0},  // minute 60
        {"A0X2412001", "A0XYYMM###", 10, 1},  // fixed head, then date and digits
        {"A0Y2412001", "A0XYYMM###", 10, 0},  // head differs
        {"24120A", "YYMM##", 6, 0},           // a letter where digits belong
        {"2412", "YYMM####", 4, 1},           // checked only up to the length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.mask);
        EXPECT_EQ(barcode::CheckSerialDateCode(c.text, c.mask, c.length), c.pass);
    }
}

TEST(BarcodeChecksTest, PpidIsKeptSwappedAndReadBackAsTyped) {
    // The slot is a fixed 24-byte field without a terminating zero, which is why the string below
    // is built with an explicit length.
    uint8_t slot[24];
    barcode::PackPpid("CN0ABCDEFGHIJ", slot);
    // The text is padded with spaces to 24 and the two characters of each pair change places: "CN"
    // becomes "NC", "0A" becomes "A0". Thirteen characters leave J paired with the first padding
    // space, so the space comes out in front of it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot), 24), "NCA0CBEDGFIH J          ");
    // Unpacking swaps the pairs back but keeps the padding: 13 characters and 11 spaces.
    EXPECT_EQ(barcode::PpidText(slot), "CN0ABCDEFGHIJ           ");
    barcode::PackPpid("123456789012345678901234567", slot);  // longer than the field
    // Of the 27 characters the first 24 are kept and the rest dropped; nothing of the earlier,
    // shorter value remains in the slot.
    EXPECT_EQ(barcode::PpidText(slot), "123456789012345678901234");
}

TEST(BarcodeChecksTest, FileNameValues) {
    // The entered value becomes part of a log file's name. Dots and spaces inside it are accepted,
    // and so is an empty text.
    for (const char* good : {"SN0001", "50014EE0ABCD1234", "", "a.b", "CN 0AB"})
        EXPECT_TRUE(barcode::UsableInFileName(good)) << good;
    // Refused are the two directory names as a whole, both kinds of path separator, the drive
    // colon, wildcards, quotes, redirection signs and control characters such as a tab.
    for (const char* bad :
         {"..", ".", "a/b", "..\\x", "C:x", "a*b", "a?b", "a\"b", "a<b", "a|b", "a\tb"})
        EXPECT_FALSE(barcode::UsableInFileName(bad)) << bad;
    // Line ends are removed wherever they stand, also between "SN" and "1", not just at the end.
    EXPECT_EQ(barcode::WithoutLineEnds("\r\nSN\r1\n"), "SN1");
}

// --- Modes and their lists ------------------------------------------------------------

TEST_F(BarCodeDlgTest, ModeDecidesColumnsRowsComboAndLabel) {
    struct Case {
        const char* name;
        int identity, pnyMode, pnyZudedi, ppid, psidMsid;
        Mode mode;
        std::vector<std::string> headings;
        std::vector<std::string> rows;
        // One item for the running pass plus one per row that can be updated; 1 means that the
        // mode offers no row updates.
        int comboItems;
        const char* prompt;
        const char* label;
    };
    // The cases also settle which option wins. ENABLEPNYZUDEDI beats ENABLEPNYMODE when both are
    // set, and identity entry beats both, yet with ENABLEPNYZUDEDI it still takes the shorter row
    // list and the single combo item, as the last case shows.
    const Case cases[] = {
        {"serial",
         0,
         0,
         0,
         0,
         0,
         Mode::kSerial,
         {"Port Number", "Serial Number"},
         {"Port 2", "Port 5", "Port 12"},
         4,
         "Input [Serial number]",
         "SN :"},
        {"work order",
         0,
         1,
         1,
         0,
         0,
         Mode::kWorkOrder,
         {"Port Number", "Work Order Number"},
         {"Port 2", "Port 5"},
         1,
         "Input [Work Order #]",
         "W.O.# :"},
        {"status",
         0,
         1,
         0,
         0,
         0,
         Mode::kStatus,
         {"Port Number", "Serial Number", "Status"},
         {"Port 1", "Port 2", "Port 3", "Port 4", "Port 5", "Port 6", "Port 7", "Port 8"},
         9,
         "Input [Serial number]",
         "SN :"},
        {"identity",
         1,
         1,
         0,
         0,
         0,
         Mode::kIdentity,
         {"Port Number", "Serial Number", "World Wide Name"},
         {"Port 2", "Port 5", "Port 12"},
         4,
         "Input [Serial Number] / [World Wide Name]",
         "SN / WWN :"},
        {"identity ppid",
         1,
         0,
         0,
         1,
         0,
         Mode::kIdentity,
         {"Port Number", "Serial Number", "World Wide Name", "PPID"},
         {"Port 2", "Port 5", "Port 12"},
         4,
         "Input [Serial Number] / [WWN] / [PPID]",
         "SN / WWN / PPID:"},
        {"identity psid",
         1,
         0,
         0,
         0,
         1,
         Mode::kIdentity,
         {"Port Number", "Serial Number", "World Wide Name", "PSID", "MSID"},
         {"Port 2", "Port 5", "Port 12"},
         4,
         "Input [Serial Number] / [WWN] / [PSID] / [MSID]",
         "SN / WWN / PSID / MSID:"},
        {"identity, work-order rows",
         1,
         0,
         1,
         0,
         0,
         Mode::kIdentity,
         {"Port Number", "Serial Number", "World Wide Name"},
         {"Port 2", "Port 5"},
         1,
         "Input [Serial Number] / [World Wide Name]",
         "SN / WWN :"},
    };
    // Port 12 tells the row rules apart: serial and identity lists include it, the work-order list
    // stops at port 8, and the status list shows ports 1 to 8 whether ready or not.
    Ready({2, 5, 12});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All five options are set in each round, so no case inherits one from the case before.
        g_BarcodeRunning = c.identity;
        SettingFlags.ENABLEPNYMODE = c.pnyMode;
        SettingFlags.ENABLEPNYZUDEDI = c.pnyZudedi;
        SettingFlags.ShowPPID = c.ppid;
        SettingFlags.ShowBarcodePSIDMSID = c.psidMsid;
        CBarCodeDlg& d = Open();
        EXPECT_EQ(d.mode(), c.mode);
        std::vector<std::string> headings;
        for (int i = 0; i < d.List()->columnCount(); ++i)
            headings.push_back(d.List()->horizontalHeaderItem(i)->text().toStdString());
        EXPECT_EQ(headings, c.headings);
        std::vector<std::string> rows;
        for (int r = 0; r < d.List()->rowCount(); ++r) rows.push_back(d.CellText(r, 0));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(d.RowCount, static_cast<int>(c.rows.size()));
        EXPECT_EQ(d.InputItem()->count(), c.comboItems);
        EXPECT_EQ(d.InputItem()->itemText(0).toStdString(), c.prompt);
        if (c.comboItems > 1) {
            // substr(5) cuts "Port " off the row's text, leaving the number: "Port 2" gives
            // "Update Port 2".
            EXPECT_EQ(d.InputItem()->itemText(1).toStdString(),
                      "Update Port " + c.rows[0].substr(5));
        }
        EXPECT_EQ(d.control<QLabel>(barcode::IDC_ITEM_LABEL)->text().toStdString(), c.label);
        EXPECT_EQ(d.control<QPushButton>(barcode::IDC_COMPARE)->isVisible(),
                  c.mode == Mode::kStatus);
    }
}

// --- Single-item entry ----------------------------------------------------------------

TEST_F(BarCodeDlgTest, SerialModeFillsReadyPortsInOrderAndStopsAtTheLast) {
    Ready({2, 5});
    CBarCodeDlg& d = Open();
    // The pass moves over ready ports alone: the first number goes to port 2, the second skips
    // ports 3 and 4 and lands on port 5.
    Enter("SNA");
    Enter("SNB");
    EXPECT_EQ(Serial(2), "SNA");
    EXPECT_EQ(Serial(5), "SNB");
    EXPECT_EQ(d.CellText(0, 1), "SNA");
    EXPECT_EQ(d.CellText(1, 1), "SNB");
    EXPECT_TRUE(Texts().empty());
    Enter("SNC");
    EXPECT_EQ(LastText(), "The input serial number over port number");
    // Joining the slots checks them at once: the surplus number went neither to a port that is not
    // ready nor past the last one.
    EXPECT_EQ(Serial(1) + Serial(3) + Serial(4) + Serial(6), "");

    // Re-entry through the combo: a value some port has is a repeat, its own included.
    Choose(2);  // "Update Port 5"
    Enter("SNB");
    EXPECT_EQ(LastText(), "The input serial number is repeat");
    Enter("SNA");
    EXPECT_EQ(LastText(), "The input serial number is repeat");
    // The combo stays on port 5 after the two refusals, so this press is still for that port.
    Enter("SNX");
    EXPECT_EQ(Serial(5), "SNX");
    EXPECT_EQ(d.CellText(1, 1), "SNX");
    EXPECT_EQ(Serial(2), "SNA");
}

TEST_F(BarCodeDlgTest, SerialModeRefusesRepeatsAndBlankTexts) {
    Ready({1, 2, 3});
    CBarCodeDlg& d = Open();
    Enter("   ");
    EXPECT_EQ(LastText(), "Please check inputting SN!");
    EXPECT_EQ(d.EntryField()->text(), "   ") << "a format refusal keeps the text";
    Enter("SN1\r\n");
    EXPECT_EQ(Serial(1), "SN1") << "the scanner's line end is not part of the number";
    Enter("SN1");
    EXPECT_EQ(LastText(), "The input serial number is repeat");
    // A repeat empties the field, unlike a format refusal, which leaves the text there to be
    // corrected.
    EXPECT_EQ(d.EntryField()->text(), "");
    // The refused repeat was meant for port 2; its slot stays empty.
    EXPECT_EQ(Serial(2), "");
    // A value re-entered on port 3 first, then given to port 1 by a new pass:
    // refused, and port 1 keeps its number.
    Choose(3);
    Enter("SN3");
    // Back at item 0 the pass starts over at the first row instead of going on where it had
    // stopped.
    Choose(0);
    Enter("SN3");
    EXPECT_EQ(LastText(), "The input serial number is repeat");
    EXPECT_EQ(Serial(1), "SN1");
    EXPECT_EQ(d.CellText(0, 1), "SN1");
    // The pass has not moved on, so the next press is again for port 1.
    EXPECT_EQ(d.SlotIndex, 0);
}

// A serial goes into the drive as text: a scan that carries a control byte
// (or any byte that is not a printable character) is refused in every mode
// that takes a serial, and the port's slot stays empty until a clean scan.
TEST_F(BarCodeDlgTest, AScannedSerialThatIsNotTextIsRefused) {
    const std::string notText("VX2612\x01\x02", 8);
    // Positions count from 1: VX2612 fills 1 to 6, so the first bad byte is at 7. The whole text
    // is quoted with its bytes escaped, but just the first offender is named.
    const std::string said =
        "\"VX2612\\x01\\x02\" holds byte 0x01 at position 7, which is not a printable character";
    struct Case {
        const char* name;
        void (*options)();
        std::string text;   // what the scanner sent
        std::string clean;  // a scan of the same port that is taken
        std::string message;
    };
    // In the status case the literal is split after \x7F because a hex escape would swallow the
    // digits that follow. Its 20 bytes (two letters, 0x7F, 17 digits) have the right length, so it
    // is the character that gets it refused.
    const Case cases[] = {
        {"serial mode", [] {}, notText, "VX2612000001",
         "Please check inputting SN!\r\nThe scanned SN " + said + "."},
        {"status mode", [] { SettingFlags.ENABLEPNYMODE = 1; },
         std::string("AB\x7F"
                     "12345678901234567",
                     20),
         "ABC12345678901234567",
         "Please check inputting SN!\r\nThe scanned SN \"AB\\x7F12345678901234567\" holds byte "
         "0x7F at position 3, which is not a printable character."},
        {"identity mode", [] { g_BarcodeRunning = 1; }, notText, "VX2612000001",
         " Please check inputting SN, the scanned SN " + said + ".\r\n Please input again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from cleared options, since a case switches on no more than the one it
        // needs.
        SettingFlags = SettingFlagsRecord{};
        g_BarcodeRunning = 0;
        c.options();
        Ready({1, 2});
        CBarCodeDlg& d = Open();
        Enter(c.text);
        EXPECT_EQ(LastText(), c.message);
        EXPECT_EQ(Serial(1), "");
        EXPECT_EQ(d.CellText(0, 1), "");
        // In identity mode EnterCount decides which cell the next text goes to; if a refused press
        // still counted, the clean scan would land in the WWN cell.
        if (g_BarcodeRunning) {
            EXPECT_EQ(d.EnterCount, 0) << "the refused press is taken back";
        }
        // Ends the scan gap by hand. In status mode an Enter that arrives while the gap runs is
        // dropped without a message, and the clean scan would be lost.
        d.OnTimer(barcode::kScanGapTimer);
        Enter(c.clean);
        EXPECT_EQ(Serial(1), c.clean);
        dialog_.reset();
    }
    // This global is not part of SettingFlags, so resetting that record does not cover it.
    g_BarcodeRunning = 0;
}

TEST_F(BarCodeDlgTest, DuplicateCheckCoversRowsPastTheEighth) {
    Ready({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    CBarCodeDlg& d = Open();
    // All ten ports are ready, so item 10 is port 10. Its number is stored ahead of the pass,
    // which has not started yet.
    Choose(10);  // port 10
    Enter("DUP");
    Choose(0);
    // S1 to S8 fill the first eight ports and the ninth press offers port 10's number. The clash
    // is with a row after the one being filled and beyond the eighth, so a check that looked back,
    // or at eight rows, would miss it.
    for (int i = 1; i <= 9; ++i) Enter(i == 9 ? "DUP" : "S" + std::to_string(i));
    EXPECT_EQ(LastText(), "The input serial number is repeat");
    EXPECT_EQ(Serial(9), "");
    EXPECT_EQ(d.CellText(8, 1), "");
    EXPECT_EQ(Serial(10), "DUP");
}

TEST_F(BarCodeDlgTest, WorkOrderModeTakesFiveDigitsForPortsOneToEight) {
    SettingFlags.ENABLEPNYZUDEDI = 1;
    Ready({3, 9});
    CBarCodeDlg& d = Open();
    // The field itself stops at five characters, so what is left for the check to refuse is a text
    // that is too short or not all digits.
    EXPECT_EQ(d.EntryField()->maxLength(), 5);
    for (const char* bad : {"1234", "12a45"}) {
        Enter(bad);
        EXPECT_EQ(LastText(), "Please check inputting Work Order Number!") << bad;
        // Index 2 is port 3, the first listed row; a refused text leaves its slot empty and the
        // pass where it was.
        EXPECT_EQ(d.WorkOrderNumbers[2][0], '\0');
    }
    Enter("12345");
    EXPECT_STREQ(d.WorkOrderNumbers[2], "12345");
    EXPECT_EQ(d.CellText(0, 1), "12345");
    Enter("54321");  // port 9 is not listed in this mode
    EXPECT_EQ(LastText(), "Work Order number Assign Fail");
    EXPECT_STREQ(d.WorkOrderNumbers[8], "");
}

TEST_F(BarCodeDlgTest, StatusModeChecksFormatAndDropsAScanReadTwice) {
    SettingFlags.ENABLEPNYMODE = 1;
    Ready({1, 2, 3});
    CBarCodeDlg& d = Open();
    Enter("ABC12345678901234567");
    EXPECT_EQ(Serial(1), "ABC12345678901234567");
    // An accepted scan starts the gap timer; until it fires, further Enter presses are ignored.
    EXPECT_TRUE(d.timerActive(barcode::kScanGapTimer));
    Enter("ABC12345678901234568");  // the same scanner burst
    EXPECT_EQ(Serial(2), "");
    EXPECT_TRUE(Texts().empty()) << "dropped without a message";
    d.OnTimer(barcode::kScanGapTimer);  // 800 ms of quiet
    // The first has the right length but ends in a letter, the second is one digit short.
    for (const char* bad : {"ABC1234567890123456X", "ABC1234567890123456"}) {
        Enter(bad);
        EXPECT_EQ(LastText(), "Please check inputting SN!") << bad;
        d.OnTimer(barcode::kScanGapTimer);
    }
    // This is the text dropped above. It is taken now, for port 2, because the dropped press
    // neither stored it nor moved the pass on.
    Enter("ABC12345678901234568");
    EXPECT_EQ(Serial(2), "ABC12345678901234568");
}

TEST_F(BarCodeDlgTest, StatusModeStaysWithinItsEightRows) {
    SettingFlags.ENABLEPNYMODE = 1;
    Ready({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    CBarCodeDlg& d = Open();
    // Ten numbers for eight rows: number 7 goes to port 8, and numbers 8 and 9 find no row
    // although ports 9 and 10 are ready.
    for (int i = 0; i < 10; ++i) {
        // Three letters, 17 digits and the terminating zero make 21 bytes.
        char sn[21];
        std::snprintf(sn, sizeof sn, "ABC%017d", i);
        Enter(sn);
        d.OnTimer(barcode::kScanGapTimer);
    }
    EXPECT_EQ(Serial(8), "ABC00000000000000007");
    EXPECT_EQ(Serial(9), "") << "no port past the list's rows takes a value";
    EXPECT_EQ(Serial(10), "");
}

// --- Identity entry -------------------------------------------------------------------

TEST_F(BarCodeDlgTest, IdentityEntryAlternatesSnAndWwnAndRefusesBadWwns) {
    g_BarcodeRunning = 1;
    Ready({2, 5});
    CBarCodeDlg& d = Open();
    Enter("SN-A");
    // The field's limit follows the item due next: 16 for a WWN, then 20 again for the next row's
    // SN.
    EXPECT_EQ(d.EntryField()->maxLength(), 16);
    // Sixteen characters fit the field, so the closing G alone makes this WWN invalid.
    Enter("50014EE0ABCDEF0G");
    EXPECT_EQ(LastText(),
              " The input WWN is invalid, please check and retry.\r\n Input characters must be "
              "0~9, A~F, a~f");
    Enter("50014ee0abcdef01");  // the same cell again
    EXPECT_STREQ(d.Wwns[1], "50014ee0abcdef01");
    EXPECT_EQ(d.CellText(0, 2), "50014ee0abcdef01");
    EXPECT_EQ(d.EntryField()->maxLength(), 20);
    Enter("   ");
    EXPECT_EQ(LastText(),
              " Please check inputting SN, don't input all space key or nothing.\r\n Please "
              "input again.");
    // The blank text was refused for port 5's SN, so this press fills that same cell.
    Enter("SN-B");
    Enter("50014EE0ABCDEF02");
    EXPECT_EQ(Serial(5), "SN-B");
    EXPECT_STREQ(d.Wwns[4], "50014EE0ABCDEF02");
    Enter("SN-C");
    EXPECT_EQ(LastText(), "Data Assign overflow!!");
    // Two rows of two items make four accepted presses. The fifth has no cell and must not leave
    // the count at 5.
    EXPECT_EQ(d.EnterCount, 4) << "the refused press is taken back";
}

TEST_F(BarCodeDlgTest, IdentityRepeatsAreRefusedForEveryItemAndTheSameValueIsAsked) {
    g_BarcodeRunning = 1;
    // With this option a row takes four presses, in the order SN, WWN, PSID, MSID.
    SettingFlags.ShowBarcodePSIDMSID = 1;
    SettingFlags.ENABLEDEFAULTWWN = 1;  // the WWN and the MSID may repeat then
    Ready({1, 2});
    CBarCodeDlg& d = Open();
    const std::string psid(32, 'P');
    // Fills port 1's row; the loop further down offers the same four values to port 2.
    for (const std::string& v :
         {std::string("SN1"), std::string("AAAA"), psid, std::string("MSID1")})
        Enter(v);
    struct Case {
        const char* item;
        std::string value;
        // A null pointer marks a value that is accepted without a message.
        const char* message;
    };
    const Case cases[] = {
        {"SN", "SN1", "The input SN is repeat, please check and retry."},
        {"WWN", "AAAA", nullptr},
        {"PSID", psid, " The input PSID is repeat, please check and retry."},
        {"MSID", "MSID1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // The count of messages is compared because LastText() would still show an older one when
        // nothing new appears.
        const size_t before = prompter_.shown().size();
        Enter(c.value);
        if (c.message) {
            ASSERT_EQ(prompter_.shown().size(), before + 1);
            EXPECT_EQ(LastText(), c.message);
            // The refused cell is still open, so "SN2" or "PSID2" fills it and the next case meets
            // the item it names.
            Enter(std::string(c.item) + "2");  // the same cell again
        } else {
            EXPECT_EQ(prompter_.shown().size(), before);
        }
    }
    EXPECT_EQ(Serial(2), "SN2");
    EXPECT_STREQ(d.Wwns[1], "AAAA");
    EXPECT_STREQ(d.Psids[1], "PSID2");
    EXPECT_STREQ(d.Msids[1], "MSID1");

    // Re-entering a port's own value asks; No keeps the cell open, Yes stores.
    Choose(1);
    // Identity mode asks when a port is given its own value again, where serial mode refuses it as
    // a repeat.
    prompter_.queueAnswer(ui::IDNO);
    Enter("SN1");
    EXPECT_EQ(LastText(), " The input SN is the same old value.\r\n Do yow want to use it?");
    EXPECT_EQ(prompter_.shown().back().caption, "Question");
    // Choosing the row put the count at its first item. No leaves it at 0, so the same cell is
    // filled next; Yes lets it go on to 1.
    EXPECT_EQ(d.EnterCount, 0);
    prompter_.queueAnswer(ui::IDYES);
    Enter("SN1");
    EXPECT_EQ(d.EnterCount, 1);
    EXPECT_EQ(Serial(1), "SN1");
}

// Every identity item reaches the drive as text: a PSID, MSID or PPID with a
// control byte, a delete or a byte past 0x7E is refused like a serial, and
// the cell stays open for the scan that is.
TEST_F(BarCodeDlgTest, IdentityTextsThatAreNotPrintableAreRefused) {
    struct Case {
        const char* form;
        bool ppid;
        std::vector<std::string> before;  // the row's items before the refused one
        const char* item;
        std::string refused;
        std::string taken;
        std::string said;
    };
    // Positions count bytes from 1: 31 letters P put the bad byte at 32. The PPID case ends in one
    // accented character that is two bytes in UTF-8, and the message shows both but names the
    // first, at position 5.
    const Case cases[] = {
        {"PSID",
         false,
         {"SN1", "AAAA"},
         "PSID",
         std::string(31, 'P') + "\x01",
         std::string(32, 'P'),
         "\"" + std::string(31, 'P') + "\\x01\" holds byte 0x01 at position 32"},
        {"MSID",
         false,
         {"SN1", "AAAA", std::string(32, 'P')},
         "MSID",
         "MSID\x7F",
         "MSID1",
         "\"MSID\\x7F\" holds byte 0x7F at position 5"},
        {"PPID",
         true,
         {"SN1", "AAAA"},
         "PPID",
         "PPID\xC3\xA9",
         "PPID1",
         "\"PPID\\xC3\\xA9\" holds byte 0xC3 at position 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        SettingFlags = SettingFlagsRecord{};
        g_BarcodeRunning = 1;
        // The two options are mutually exclusive here, so the item under test comes straight after
        // the ones listed in its case.
        SettingFlags.ShowBarcodePSIDMSID = c.ppid ? 0 : 1;
        SettingFlags.ShowPPID = c.ppid ? 1 : 0;
        Ready({1});
        CBarCodeDlg& d = Open();
        for (const std::string& v : c.before) Enter(v);
        // The number of presses so far differs between the forms (two before a PSID or PPID, three
        // before an MSID), so the checks below are relative to it.
        const int count = d.EnterCount;
        Enter(c.refused);
        EXPECT_EQ(LastText(), std::string(" Please check inputting ") + c.item + ", the scanned " +
                                  c.item + " " + c.said +
                                  ", which is not a printable character.\r\n Please input again.");
        EXPECT_EQ(d.EnterCount, count) << "the refused press is taken back";
        Enter(c.taken);
        EXPECT_EQ(d.EnterCount, count + 1);
        dialog_.reset();
    }
    g_BarcodeRunning = 0;
}

// Default WWNs let the WWN repeat in every form, and nothing else outside
// the PSID/MSID form: a serial number or PPID scanned twice is refused on
// any row, the third (an odd Enter count for its SN) as the second.
TEST_F(BarCodeDlgTest, DefaultWwnsLetOnlyTheWwnRepeatInTheOtherForms) {
    g_BarcodeRunning = 1;
    SettingFlags.ENABLEDEFAULTWWN = 1;
    for (bool ppid : {false, true}) {
        SCOPED_TRACE(ppid ? "PPID" : "SN and WWN");
        SettingFlags.ShowPPID = ppid ? 1 : 0;
        Ready({1, 2, 3});
        CBarCodeDlg& d = Open();
        for (int row = 0; row < 3; ++row) {
            const std::string n = std::to_string(row + 1);
            // From the second row on, the first row's SN is offered before a new one; the refused
            // press keeps the SN cell open for the next text.
            if (row > 0) {
                Enter("SN1");
                EXPECT_EQ(LastText(), "The input SN is repeat, please check and retry.");
            }
            Enter("SN" + n);
            const size_t before = prompter_.shown().size();
            Enter("5000ABCD");
            EXPECT_EQ(prompter_.shown().size(), before) << "row " << row;
            // Without the PPID column the row is complete after its WWN, and the next press is the
            // following row's SN.
            if (!ppid) continue;
            if (row > 0) {
                Enter("PP1");
                EXPECT_EQ(LastText(), "The input PPID is repeat, please check and retry.");
            }
            Enter("PP" + n);
        }
        for (int port = 1; port <= 3; ++port) {
            EXPECT_EQ(Serial(port), "SN" + std::to_string(port));
            EXPECT_STREQ(d.Wwns[port - 1], "5000ABCD");
        }
        // Looks at the last column of the last row: column 3 holds the PPID, or column 2 the WWN
        // when there is no PPID.
        EXPECT_EQ(d.CellText(2, ppid ? 3 : 2), ppid ? "PP3" : "5000ABCD");
    }
}

TEST_F(BarCodeDlgTest, PpidIsStoredSwappedAndRightJustifiedSerials) {
    g_BarcodeRunning = 1;
    SettingFlags.ShowPPID = 1;
    SettingFlags.BarcodeSNRightJustify = 1;
    Ready({4});
    CBarCodeDlg& d = Open();
    Enter("ABC");
    // Right justifying pads on the left to the full 20 characters: 17 spaces and "ABC". The list
    // goes on showing the number as typed.
    EXPECT_EQ(std::string(d.SerialNumbers[3]), std::string(17, ' ') + "ABC");
    EXPECT_EQ(d.CellText(0, 1), "ABC");
    Enter("0011223344556677");
    // The field takes 23 characters although the slot has 24 bytes, so a typed PPID leaves at
    // least one byte of padding.
    EXPECT_EQ(d.EntryField()->maxLength(), 23);
    Enter("CN0ABCDEFGHIJKLMNOPQRST");
    // The 23 characters get one space, and the last pair "T " is stored as " T".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.Ppids[3]), 24), "NCA0CBEDGFIHKJMLONQPSR T");
    EXPECT_EQ(d.CellText(0, 3), "CN0ABCDEFGHIJKLMNOPQRST");
    // The repeat check sees the typed forms, not the stored ones.
    Choose(1);
    prompter_.queueAnswer(ui::IDNO);
    Enter("ABC");
    EXPECT_EQ(LastText(), " The input SN is the same old value.\r\n Do yow want to use it?");
}

TEST_F(BarCodeDlgTest, CellEditorTakesOneCellAndBoundsEachColumn) {
    g_BarcodeRunning = 1;
    SettingFlags.ShowBarcodePSIDMSID = 1;
    Ready({1, 3});
    CBarCodeDlg& d = Open();
    // Indexed by column: SN 20, WWN 16, PSID 32, MSID 16. The port number column has no editor, so
    // its entry is not used.
    const int limits[] = {0, 20, 16, 32, 16};
    for (int column = 1; column <= 4; ++column) {
        d.OnClickList(1, column);
        EXPECT_TRUE(d.CellEditor()->isVisible());
        EXPECT_EQ(d.CellEditor()->maxLength(), limits[column]) << column;
        // Row 1 of the list is port 3, the second listed port; opening the cell moves the combo to
        // that row's update item, 2.
        EXPECT_EQ(d.InputItem()->currentIndex(), 2);
    }
    // A click on the port number column closes an open editor instead of moving it.
    d.OnClickList(1, 0);
    EXPECT_FALSE(d.CellEditor()->isVisible());
    EXPECT_EQ(d.CellEditActive, 0);

    // A click on port 3's WWN cell, then the pass goes on with its PSID.
    const QRect cell = d.List()->visualRect(d.List()->model()->index(1, 2));
    // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
    // table around it.
    QTest::mouseClick(d.List()->viewport(), Qt::LeftButton, {}, cell.center());
    // Fatal on failure, because Enter() would otherwise type into the entry field and the checks
    // after it would be about something else.
    ASSERT_EQ(d.CellEditActive, 1);
    Enter("ABCDEF");
    EXPECT_STREQ(d.Wwns[2], "ABCDEF");
    EXPECT_EQ(d.CellText(1, 2), "ABCDEF");
    EXPECT_FALSE(d.CellEditor()->isVisible());
    // The combo goes back to the running pass, which now continues at the cell after the edited
    // one instead of at the first row.
    EXPECT_EQ(d.InputItem()->currentIndex(), 0);
    Enter(std::string(32, '3'));
    EXPECT_EQ(std::string(d.Psids[2]), std::string(32, '3'));
    Enter("MSID3");
    EXPECT_STREQ(d.Msids[2], "MSID3");
    // Port 3's own SN cell, in front of the edited WWN, is still empty as well.
    EXPECT_EQ(Serial(1) + Serial(3), "") << "no other cell was touched";
}

// --- Finish ---------------------------------------------------------------------------

TEST_F(BarCodeDlgTest, FinishSerialModeWritesEveryReadyPortAndHandsBack) {
    Ready({1, 3, 4});
    CBarCodeDlg& d = Open();
    Enter("SN-ONE");
    // Item 3 is the third listed port, port 4; port 3 is left out on purpose.
    Choose(3);
    Enter("SN-FOUR");
    Finish();
    EXPECT_EQ(d.result(), ui::IDOK);
    EXPECT_EQ(d.Entered, 1);
    EXPECT_EQ(LogFiles(), std::vector<std::string>{"SN_SN-ONE.Log"});
    // In serial mode a ready port without a number still gets its line, with nothing after the
    // colon. Port 2 is not ready and gets none. The file takes its name from the first number.
    EXPECT_EQ(FileBytes("SN_SN-ONE.Log"), "Port 1: SN-ONE\r\nPort 3: \r\nPort 4: SN-FOUR\r\n");
    EXPECT_EQ(d.SerialGiven[0], 1);
    // Index 2 is port 3, which was given no number; the entries for ports 1 and 4 are set.
    EXPECT_EQ(d.SerialGiven[2], 0);
    EXPECT_EQ(d.SerialGiven[3], 1);
}

TEST_F(BarCodeDlgTest, FinishWritesEachModesFilesByteForByte) {
    struct Case {
        const char* name;
        int identity, zudedi, ppid, psid;
        std::vector<std::string> entries;
        std::map<std::string, std::string> files;
    };
    // Each file is named after port 2's value, the first row. Identity mode writes WWNs and has no
    // file of serial numbers. A PPID line keeps the padding to 24, so "PPID-2" is followed by 18
    // spaces and the 23-character one by a single space, while the file name uses the unpadded
    // text. Four spaces separate PSID and MSID.
    const Case cases[] = {
        {"work order",
         0,
         1,
         0,
         0,
         {"00042", "00043"},
         {{"WON_00042.Log", "Port 2: 00042\r\nPort 6: 00043\r\n"}}},
        {"identity",
         1,
         0,
         0,
         0,
         {"S2", "0A0B", "S6", "0C0D"},
         {{"WWN_0A0B.Log", "Port 2: 0A0B\r\nPort 6: 0C0D\r\n"}}},
        {"identity ppid",
         1,
         0,
         1,
         0,
         {"S2", "0A0B", "PPID-2", "S6", "0C0D", "CN0123456789ABCDEFGHIJK"},
         {{"WWN_0A0B.Log", "Port 2: 0A0B\r\nPort 6: 0C0D\r\n"},
          {"PPID_PPID-2.Log",
           "Port 2: PPID-2" + std::string(18, ' ') + "\r\nPort 6: CN0123456789ABCDEFGHIJK \r\n"}}},
        {"identity psid",
         1,
         0,
         0,
         1,
         {"S2", "0A0B", "PSID-2", "MSID-2", "S6", "0C0D", "PSID-6", "MSID-6"},
         {{"WWN_0A0B.Log", "Port 2: 0A0B\r\nPort 6: 0C0D\r\n"},
          {"PSID_MSID_PSID-2.Log", "Port 2: PSID-2    MSID-2\r\nPort 6: PSID-6    MSID-6\r\n"}}},
    };
    Ready({2, 6});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the round before are removed, since LogFiles() lists the whole folder and must
        // match this case alone.
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            std::filesystem::remove(e.path());
        g_BarcodeRunning = c.identity;
        SettingFlags.ENABLEPNYZUDEDI = c.zudedi;
        SettingFlags.ShowPPID = c.ppid;
        SettingFlags.ShowBarcodePSIDMSID = c.psid;
        CBarCodeDlg& d = Open();
        for (const std::string& e : c.entries) Enter(e);
        Finish();
        EXPECT_EQ(d.result(), ui::IDOK) << ::testing::PrintToString(Texts());
        std::vector<std::string> names;
        // A std::map yields its names in sorted order, the order LogFiles() returns them in.
        for (const auto& [name, bytes] : c.files) {
            names.push_back(name);
            EXPECT_EQ(FileBytes(name), bytes) << name;
        }
        EXPECT_EQ(LogFiles(), names);
    }
}

TEST_F(BarCodeDlgTest, FinishRefusesAndStaysOpen) {
    Ready({1, 2});
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string folder;  // empty: the test's folder
        std::string message;
    };
    // "../escape" is printable and not blank, so Enter takes it; it is refused at Finish, where it
    // would have to name a file.
    const Case cases[] = {
        {"nothing entered", {}, "", "Please check whether inputted SN!"},
        {"a number that is a path",
         {"../escape"},
         "",
         "The SN can't name a log file: \"../escape\", please check it."},
        {"no such folder",
         {"SN1"},
         "/nonexistent/folder",
         "Can't create log file '/nonexistent/folder\\SN_SN1.Log', please check the log folder!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBarCodeDlg& d = Open();
        for (const std::string& e : c.entries) Enter(e);
        if (!c.folder.empty())
            d.control<QLineEdit>(barcode::IDC_LOG_FOLDER)
                ->setText(QString::fromStdString(c.folder));
        Finish();
        EXPECT_EQ(LastText(), c.message);
        EXPECT_TRUE(d.isVisible()) << "the dialog stays";
        EXPECT_EQ(d.Entered, 0);
        // A refusal leaves no file in the test's folder.
        EXPECT_TRUE(LogFiles().empty());
    }
    // With every port required, one empty row refuses.
    SettingFlags.CheckBarcodeSNAllInput = 1;
    CBarCodeDlg& d = Open();
    // Port 2 stays empty. Without the option an empty ready port is no obstacle, as the
    // serial-mode Finish test shows.
    Enter("SN1");
    Finish();
    EXPECT_EQ(LastText(), "Please check all port whether inputted SN!");
    EXPECT_EQ(d.Entered, 0);
}

TEST_F(BarCodeDlgTest, FinishStatusModeWarnsOfEmptyRowsAndAsksForARescan) {
    SettingFlags.ENABLEPNYMODE = 1;
    Ready({1, 2});
    CBarCodeDlg& d = Open();
    // Port 3 is not ready but has a row in this mode and takes a number. Choosing a row before
    // each entry also lets the two scans follow one another without ending the scan gap between
    // them.
    Choose(3);
    Enter("XYZ00000000000000003");
    Choose(1);
    Enter("XYZ00000000000000001");
    prompter_.queueAnswer(ui::IDCANCEL);  // "Return"
    Finish();
    EXPECT_EQ(prompter_.shown().back().caption, "Warning!!");
    EXPECT_EQ(LastText(), "One or More Ports Contain No Serial Number! ");
    EXPECT_EQ(prompter_.shown().back().buttons, (ui::ButtonTexts("Continue", "Return")))
        << "the operator chooses between going on and going back";
    // "Return" undoes nothing and writes nothing: both numbers stay in place, so the second Finish
    // below needs no new entry.
    EXPECT_EQ(d.Entered, 0);
    EXPECT_EQ(g_BarcodePendingScan, 0);
    EXPECT_TRUE(LogFiles().empty());
    prompter_.queueAnswer(ui::IDOK);  // "Continue"
    Finish();
    EXPECT_EQ(d.Entered, 1);
    // Set once the operator goes on: this is how the dialog asks for a new scan of the ports.
    EXPECT_EQ(g_BarcodePendingScan, 1);
    // Here the lines follow the numbers, not the ready flags: port 2 is ready but empty and has no
    // line, port 3 is not ready but has one. The name comes from the lowest port, although port 3
    // was entered first.
    EXPECT_EQ(FileBytes("SN_XYZ00000000000000001.Log"),
              "Port 1: XYZ00000000000000001\r\nPort 3: XYZ00000000000000003\r\n");
}

// --- Compare --------------------------------------------------------------------------

TEST_F(BarCodeDlgTest, CompareReportsEveryPort) {
    std::shared_ptr<sim::Rig> rig;
    // A fatal failure inside the helper would just return from it; the macro stops the test as
    // well, before it works without a rig.
    ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(
        "[Drive0]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=AAA00000000000000001\n"
        "[Drive1]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=AAA00000000000000099\n"
        "[Drive3]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=AAA00000000000000004\n",
        rig));
    SettingFlags.ENABLEPNYMODE = 1;
    Ready({1, 2, 3, 4});
    // Drive 0 exists and carries exactly port 1's number, so if the entry 0 were opened as a
    // drive, this row would report success.
    PortDriveTable[1] = 0;  // an entry of 0 counts as no drive
    PortDriveTable[2] = 1;
    PortDriveTable[3] = kNoDriveId;
    PortDriveTable[4] = 3;
    CBarCodeDlg& d = Open();
    // Port 2 is given number 2 while its drive says 99, so it must fail the comparison; port 4's
    // number matches drive 3.
    for (int port = 1; port <= 4; ++port) {
        char sn[21];
        std::snprintf(sn, sizeof sn, "AAA%017d", port);
        Choose(port);
        Enter(sn);
    }
    d.control<QPushButton>(barcode::IDC_COMPARE)->click();
    EXPECT_EQ(d.CellText(0, 2), "Open Drive Port1 Fail !!");
    EXPECT_EQ(d.CellText(1, 2), "Compare SN Fail!");
    EXPECT_EQ(d.CellText(2, 2), "Open Drive Port3 Fail !!");
    EXPECT_EQ(d.CellText(3, 2), "Compare SN success!") << "ports after a failure are compared";
    EXPECT_EQ(d.CellText(4, 2), "") << "a row without a number is left alone";
}

TEST_F(BarCodeDlgTest, CompareSaysWhenTheIdTableCannotBeRead) {
    std::shared_ptr<sim::Rig> rig;
    ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(
        "[Drive1]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=AAA00000000000000001\n"
        "[Drive2]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=AAA00000000000000002\n"
        "FailOpcode=0x3F\n",
        rig));
    SettingFlags.ENABLEPNYMODE = 1;
    Ready({1, 2});
    // Both drives carry the numbers entered below. Drive 2 is set up to fail a command, so its row
    // can show nothing but the failed read.
    PortDriveTable[1] = 1;
    PortDriveTable[2] = 2;
    CBarCodeDlg& d = Open();
    for (int port = 1; port <= 2; ++port) {
        char sn[21];
        std::snprintf(sn, sizeof sn, "AAA%017d", port);
        Choose(port);
        Enter(sn);
    }
    d.control<QPushButton>(barcode::IDC_COMPARE)->click();
    EXPECT_EQ(d.CellText(0, 2), "Compare SN success!");
    EXPECT_EQ(d.CellText(1, 2), "Read ID Table Fail!");
    // The failed read must give the drive back too; taking it here would not work while the dialog
    // still had it open.
    ASSERT_TRUE(rig->drive(2)->Acquire(true)) << "the drive is closed again";
    // Pairs with the Acquire above, so the drive ends the test unheld.
    rig->drive(2)->Release(true);
}

// Compare on a port whose drive's volume is away as it begins (a drive just
// reset): its open retries, and once the volume is back the drive is the
// dialog's before anything reaches it. A run asking for the drive while the
// dialog reads it is refused, and the dialog reads its own drive.
TEST_F(BarCodeDlgTest, CompareHoldsTheDriveThatComesBackWhileItRetries) {
    std::shared_ptr<sim::Rig> rig;
    ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig("", rig));
    std::string error;
    // The drive is built in a rig of its own and moved into the installed, empty one later; until
    // then the dialog cannot find it.
    auto parked = sim::Rig::FromText(
        "[Drive0]\nController=VX7093\nFwState=2\nIspInstalled=1\nSerial=AAA00000000000000001\n"
        "Letter=E\n",
        &error);
    ASSERT_TRUE(parked) << error;
    // Static so that the sleep hook can reach them without capturing anything.
    static std::shared_ptr<sim::Drive> back;
    static sim::Rig* into = nullptr;
    back = parked->drive(0);
    into = rig.get();
    // The volume comes back at the first wait between the open's tries.
    SetVendorSleep([](uint32_t) {
        // exchange empties back as it hands the drive over, so the first wait adds it and later
        // waits do nothing.
        if (back) into->Add(0, std::exchange(back, nullptr));
    });
    // Taken before the drive moves; parked keeps it alive for the whole test.
    sim::Drive& drive = *parked->drive(0);
    SettingFlags.ENABLEPNYMODE = 1;
    Ready({1});
    // The table entry is a drive letter this time, matching the Letter line of the parked drive.
    PortDriveTable[1] = 'E';
    CBarCodeDlg& d = Open();
    Choose(1);
    Enter("AAA00000000000000001");

    // Stops the first command that reaches the drive, which is the moment to ask who owns it: the
    // dialog has opened the drive and is about to read.
    testsupport::HeldCommand held(drive, testsupport::HeldCommand::Which::kFirstCommand);
    // Stays empty if the callback does not run, which tells "no command was sent" apart from "the
    // claim was refused".
    std::optional<bool> runTook;
    std::string heldBy;
    held.WhenHeld([&] {
        PortClaim run;
        // Claims the same port as a production run would. On refusal the name of the present
        // holder comes back in heldBy.
        runTook = run.Take(1, DriveHolder("the production run"), &heldBy);
        // Lets the held command go on, so the dialog can finish reading and the click below can
        // return.
        held.Release();
    });
    d.control<QPushButton>(barcode::IDC_COMPARE)->click();
    EXPECT_EQ(back, nullptr) << "the volume came back";
    // Fatal, because the next line reads the value and an empty optional has none.
    ASSERT_TRUE(runTook.has_value()) << "the dialog sent the drive nothing";
    EXPECT_FALSE(*runTook) << "the run was handed the dialog's drive";
    EXPECT_EQ(heldBy, "Bar Code");
    EXPECT_EQ(d.CellText(0, 2), "Compare SN success!");
    // The drive was added as number 0, so that is the one to ask about; a claim left behind would
    // keep a later run from taking it.
    EXPECT_FALSE(DriveHeld(0)) << "let go when the compare ended";
}

}  // namespace
