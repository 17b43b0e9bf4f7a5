// The debug dialog's tests and compares on a simulated controller whose
// flash and sectors hold known data and known faults: the buttons pressed as
// an engineer presses them, the drive and the files they leave checked byte
// for byte.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "controls/hex_edit.h"
#include "platform/ini.h"
#include "settings/copy_compare_dlg.h"
#include "sim/drive/vx_controller.h"
#include "tests/core/devio/scan_support.h"
#include "tests/support/raw_reads.h"
#include "tools/view_cid_dlg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Dlg = CViewCidDlg;

// An ISP drive of 64 MiB with a flipping page (block 0x10 page 2, byte 0),
// an unreadable page (0x10 page 4), a page that drops its program (0x11
// page 1) and an unreadable sector.
constexpr const char* kRig =
    "[Drive0]\r\nSectors=131072\r\nController=VX7093\r\nFwState=2\r\nIspInstalled=1\r\n"
    "TimeoutMicrosPerSecond=0\r\n"
    "FlashFlipPages=0x10:2\r\nFlashUnreadablePages=0x10:4\r\nFlashDropPrograms=0x11:1\r\n"
    "Unreadable=5000\r\n";

// Gives each test a scanned simulated drive and an initialised dialog on it. The tests reach the
// dialog through its controls, as a user would, and check the outcome around it: in the simulated
// flash, in the sector store, or in files under the fixture's folder.
class ViewCidTestsTest : public scantest::ScanFixture {
  protected:
    // The order matters: the rig must be loaded before the scan, and the scan must have flagged
    // port 1 before the dialog is built on it. A failed ASSERT here makes gtest skip the test
    // body, so no test runs with a null dialog. The pause of the copy-and-compare is set to zero
    // so that the tests do not wait.
    void SetUp() override {
        ScanFixture::SetUp();
        Load(kRig);
        Scan();
        ASSERT_EQ(PortCardFlags[1], 1);
        dlg_ = std::make_unique<Dlg>();
        dlg_->OnInitDialog();
        dlg_->FirstPaint();
        dlg_->copyComparePauseMs = 0;
    }
    // The dialog goes first, while the simulated drives it works on still exist; the base class
    // then takes its own part down.
    void TearDown() override {
        dlg_.reset();
        ScanFixture::TearDown();
    }

    // The cast is unchecked, so drive 0 of the rig must stay one whose controller is a
    // VxController.
    sim::VxController& Vx() {
        return static_cast<sim::VxController&>(rig_->drive(0)->controller());
    }
    // QAbstractButton::click runs the connected handler before it returns and does nothing on a
    // disabled button. So answers and paths must be queued before the press, and results can be
    // checked on the next line.
    void Press(int id) { dlg_->control<QAbstractButton>(id)->click(); }
    void Set(int id, const QString& text) { dlg_->control<QLineEdit>(id)->setText(text); }
    std::string Label(int id) { return dlg_->control<QLabel>(id)->text().toStdString(); }
    // The list covers all the boxes shown so far in the test, oldest first; pressing another
    // button does not reset it. Tests with several presses therefore look at back() or at a fixed
    // index.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.text);
        return texts;
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    // A file that cannot be opened also gives an empty string, so a test that expects an empty
    // file must check separately that it exists.
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ArgValue(const char* section, const char* key) const {
        char text[256] = {};
        testsupport::GetPrivateProfileString(section, key, "<none>", text, sizeof text,
                                             (dir_.path() + "/VUV_IR/Arg.set").c_str());
        return text;
    }
    // Replaces the whole settings file, so keys from an earlier call do not survive. The temporary
    // stream is closed at the end of its statement, and the text is on disk before the next button
    // is pressed.
    void ArgSet(const std::string& text) {
        std::filesystem::create_directories(dir_.path() + "/VUV_IR");
        std::ofstream(dir_.path() + "/VUV_IR/Arg.set", std::ios::binary) << text;
    }
    // Reads plane 0 straight from the simulated array, not through the dialog, so it shows what
    // the cells hold whatever the dialog reports. The result is the raw page, longer than its data
    // part, and a failed read fails the test.
    Bytes FlashPage(uint32_t block, uint32_t page) {
        Bytes raw(Vx().flash().geometry().rawPageBytes());
        EXPECT_TRUE(Vx().flash().Read({0, 0, 0, block, page}, raw.data()));
        return raw;
    }
    // Takes the sectors from the drive's store without a read through the dialog, so a write step
    // can be checked independently of a read step.
    Bytes Sectors(uint32_t lba, uint32_t count) {
        Bytes out(count * 512);
        rig_->drive(0)->ReadStore(lba, count, out.data());
        return out;
    }

    std::unique_ptr<Dlg> dlg_;
};

// Block numbers are hexadecimal, so this covers blocks 0x10 and 0x11, pages 0 to 5: 12 pages a
// pass. Each character of CCSCHEDULE names one pattern row; "0D1" runs rows 0 and 1, and "D" has
// no row here.
constexpr const char* kCopyCompareArg =
    "[CopyCmpSetting]\r\nSTARTBLOCK=10\r\nENDBLOCK=11\r\nSTARTPAGE=0\r\nENDPAGE=5\r\n"
    "TESTLOOP=1\r\nCCSCHEDULE=0D1\r\n[CopyCmpPattern]\r\n0=0-255\r\n1=5A\r\n";

// Every page fault is asked about once, the pattern reaches the flash, and
// a character without a pattern is skipped.
TEST_F(ViewCidTestsTest, CopyAndCompareAsksOncePerFaultyPageAndLeavesThePattern) {
    ArgSet(kCopyCompareArg);
    Set(Dlg::IDC_RETRY, "3");
    // Three faulty pages in each of two passes make six questions, and Yes to each lets the run
    // reach its end.
    for (int i = 0; i < 6; ++i) prompter_.queueAnswer(ui::IDYES);
    Press(Dlg::IDC_COPY_CMP);

    const auto boxes = Boxes();
    const std::string tail = " , Press Yes to Continue, No for Terminate!!";
    const std::vector<std::string> expected = {
        // pattern "0": byte 0 is 0x00 and reads 0x01; the dropped page reads 0xFF
        "Block[ 10] Page[ 2] FailByte[  0]" + tail,
        "Block[ 10] Page[ 4] Read Fail" + tail,
        "Block[ 11] Page[ 1] FailByte[  0]" + tail,
        // pattern "1" (0x5A) after the skipped "D"
        "Block[ 10] Page[ 2] FailByte[  0]" + tail,
        "Block[ 10] Page[ 4] Read Fail" + tail,
        "Block[ 11] Page[ 1] FailByte[  0]" + tail,
    };
    EXPECT_EQ(boxes, expected);
    const flashcmp::CopyCompareResult& r = dlg_->LastCopyCompare();
    EXPECT_EQ(r.passes, 2u);
    EXPECT_EQ(r.skippedPatterns, 1u);
    // Two passes of 12 pages make 24, less the unreadable page once a pass: 24 - 2 = 22. A page
    // that cannot be read counts as a read fail and not as compared.
    EXPECT_EQ(r.pagesCompared, 22u);
    // The flipping page and the dropped page differ in both passes, 2 x 2 = 4. The dropped program
    // is not a write fail: it only shows when the page is compared.
    EXPECT_EQ(r.pagesDiffering, 4u);
    EXPECT_EQ(r.readFails, 2u);
    EXPECT_EQ(r.writeFails + r.eraseFails, 0u);
    EXPECT_FALSE(r.stopped || r.cancelled);
    EXPECT_EQ(Label(Dlg::IDC_TEST_STATUS),
              "Copy && Cmp: 22 pages compared, 4 differ; 0 erase, 0 write, 2 read fails; 1 "
              "patterns skipped");

    // The last pattern in every good page: 512 bytes of it, 512 zeros, the rest erased.
    Bytes expectedPage(Vx().flash().geometry().rawPageBytes(), 0xFF);
    std::fill_n(expectedPage.begin(), 512, 0x5A);
    std::fill_n(expectedPage.begin() + 512, 512, 0x00);
    // These are the first and the last page of the range, neither of them with a fault in the rig.
    EXPECT_EQ(FlashPage(0x10, 0), expectedPage);
    EXPECT_EQ(FlashPage(0x11, 5), expectedPage);
    // The block was erased and the program never reached the cells, so the page still reads as
    // erased.
    EXPECT_EQ(FlashPage(0x11, 1)[0], 0xFF);
    // The "Retry" field rides in byte 6 of every page command.
    for (const auto& rec : Vx().received()) {
        if (rec.sector[1] == 0x0A || rec.sector[1] == 0x0B) {
            EXPECT_EQ(rec.sector[6], 3);
        }
    }
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dlg_->control(Dlg::IDC_COPY_CMP)->isEnabled());
}

TEST_F(ViewCidTestsTest, NoEndsTheWholeCopyAndCompare) {
    ArgSet(kCopyCompareArg);
    // The log is switched on before the press because the count of page writes below is taken from
    // it.
    Vx().SetReceivedLog(true);
    prompter_.queueAnswer(ui::IDNO);
    Press(Dlg::IDC_COPY_CMP);
    EXPECT_EQ(Boxes().size(), 1u);
    const flashcmp::CopyCompareResult& r = dlg_->LastCopyCompare();
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.pagesCompared, 3u);  // pages 0 to 2 of block 0x10
    EXPECT_EQ(r.passes, 1u);
    size_t writes = 0;
    // Byte 1 of the command sector is the opcode and 0x0B is a page write; the comparison adds 0
    // or 1. Six writes beside three compares show that a block is written whole, pages 0 to 5,
    // before its first page is read back.
    for (const auto& rec : Vx().received()) writes += rec.sector[1] == 0x0B;
    EXPECT_EQ(writes, 6u) << "block 0x11 is never written";
    EXPECT_NE(Label(Dlg::IDC_TEST_STATUS).find("terminated"), std::string::npos);
}

// A block whose erase fails (a plane of block 37 is bad from the factory)
// is said, and its pages on the good plane are still written and compared.
TEST_F(ViewCidTestsTest, AFailedEraseIsReported) {
    ArgSet(
        "[CopyCmpSetting]\r\nSTARTBLOCK=25\r\nENDBLOCK=25\r\nSTARTPAGE=0\r\nENDPAGE=1\r\n"
        "CCSCHEDULE=1\r\n[CopyCmpPattern]\r\n0=0-255\r\n1=C3\r\n");
    prompter_.queueAnswer(ui::IDYES);
    Press(Dlg::IDC_COPY_CMP);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Block[ 25] Erase Fail , Press Yes to Continue, "
                                                "No for Terminate!!"});
    EXPECT_EQ(dlg_->LastCopyCompare().eraseFails, 1u);
    // Yes to the erase question carries on with the same block, so both of its pages are still
    // compared. The "25" of the settings is hexadecimal, which is block 37.
    EXPECT_EQ(dlg_->LastCopyCompare().pagesCompared, 2u);
    EXPECT_EQ(FlashPage(0x25, 1)[0], 0xC3);
}

// Cancel pressed while the compare runs stops it before its next command;
// the port is closed and the buttons come back.
TEST_F(ViewCidTestsTest, CancelStopsACopyAndCompareMidway) {
    ArgSet(
        "[CopyCmpSetting]\r\nSTARTBLOCK=40\r\nENDBLOCK=4F\r\nSTARTPAGE=0\r\nENDPAGE=3F\r\n"
        "TESTLOOP=5\r\nCCSCHEDULE=1\r\n[CopyCmpPattern]\r\n0=0-255\r\n1=11\r\n");
    int calls = 0;
    // Both start as the opposite of what is expected, so the test fails if the tenth progress call
    // never comes.
    bool busyDuring = false, copyEnabledDuring = true;
    // Runs inside the Press below, once for each page written, and presses Cancel from within the
    // work on the tenth call. It refers to locals of this test, so it must not be called after the
    // body ends.
    dlg_->onWorkProgress = [&](int) {
        if (++calls != 10) return;
        busyDuring = dlg_->Busy();
        copyEnabledDuring = dlg_->control(Dlg::IDC_COPY_CMP)->isEnabled();
        Press(Dlg::IDC_CANCEL_WORK);
    };
    Press(Dlg::IDC_COPY_CMP);
    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(copyEnabledDuring);
    // No progress is reported after the cancelling call, so no further page was handled.
    EXPECT_EQ(calls, 10);
    const flashcmp::CopyCompareResult& r = dlg_->LastCopyCompare();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.pagesCompared, 0u);  // ten page writes of block 0x40, no reads yet
    EXPECT_EQ(FlashPage(0x40, 9)[0], 0x11);
    // Page 10 is the first one not written. It reads 0xFF because the block was erased before its
    // pages were written.
    EXPECT_EQ(FlashPage(0x40, 10)[0], 0xFF);
    EXPECT_NE(Label(Dlg::IDC_TEST_STATUS).find("cancelled"), std::string::npos);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(dlg_->Busy());
    EXPECT_TRUE(dlg_->control(Dlg::IDC_COPY_CMP)->isEnabled());
    EXPECT_FALSE(dlg_->control(Dlg::IDC_CANCEL_WORK)->isEnabled());
}

// "Pattern" shows the stored schedule in the pattern dialog and keeps what
// its OK returns, which is the schedule the next copy-and-compare runs;
// Cancel keeps the stored one.
TEST_F(ViewCidTestsTest, PatternKeepsTheScheduleTheDialogReturns) {
    ArgSet(
        "[CopyCmpSetting]\r\nSTARTBLOCK=12\r\nENDBLOCK=12\r\nSTARTPAGE=0\r\nENDPAGE=1\r\n"
        "TESTLOOP=1\r\nCCSCHEDULE=20\r\n[CopyCmpPattern]\r\n0=0-255\r\n1=5A\r\n2=A5\r\n"
        "9=Customize1\r\nCustomize1=/patterns/a.bin\r\n");
    std::vector<int> shown;
    // The press on "Pattern" does not return until the modal dialog closes, so the clicks are
    // scheduled beforehand; the timer fires in the dialog's own event loop, when it is the active
    // modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CCopyCompareDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->RowPatterns();
        // Choosing pattern 1 and pressing Add appends it to the rows already there, which turns
        // the stored "20" into "201".
        dialog->control<QAbstractButton>(CCopyCompareDlg::IDC_PATTERN_FIRST + 1)->click();
        dialog->control<QAbstractButton>(CCopyCompareDlg::IDC_ADD)->click();
        dialog->control<QAbstractButton>(ui::IDOK)->click();
    });
    Press(Dlg::IDC_PATTERN);
    EXPECT_EQ(shown, (std::vector<int>{2, 0}));
    EXPECT_EQ(ArgValue("CopyCmpSetting", "CCSCHEDULE"), "201");
    // Saving the schedule must leave the other settings alone, here the path of a custom pattern
    // that the schedule does not use.
    EXPECT_EQ(ArgValue("CopyCmpPattern", "Customize1"), "/patterns/a.bin");

    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CCopyCompareDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The rows are emptied before Cancel, so a dialog that stored its changes at once would
        // lose "201" and be noticed.
        dialog->control<QAbstractButton>(CCopyCompareDlg::IDC_CLEAR_ALL)->click();
        dialog->control<QAbstractButton>(ui::IDCANCEL)->click();
    });
    Press(Dlg::IDC_PATTERN);
    EXPECT_EQ(ArgValue("CopyCmpSetting", "CCSCHEDULE"), "201");

    // Three passes over two pages; the last one leaves pattern 1 on them.
    Press(Dlg::IDC_COPY_CMP);
    // Schedule "201" is three passes over pages 0 and 1 of block 0x12, so 3 x 2 = 6.
    EXPECT_EQ(dlg_->LastCopyCompare().pagesCompared, 6u);
    EXPECT_EQ(dlg_->LastCopyCompare().pagesDiffering, 0u);
    for (uint32_t page : {0u, 1u}) {
        const Bytes raw = FlashPage(0x12, page);
        EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 512), Bytes(512, 0x5A)) << page;
    }
}

// The start block 0x12 lies after the end block 0x11. One box says so, and the empty command log
// shows that the drive was sent nothing.
TEST_F(ViewCidTestsTest, ABadRangeIsRefusedBeforeThePortOpens) {
    ArgSet("[CopyCmpSetting]\r\nSTARTBLOCK=12\r\nENDBLOCK=11\r\nCCSCHEDULE=1\r\n");
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_COPY_CMP);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Vx().received().empty());
}

// ---- the sequential LBA test ----

TEST_F(ViewCidTestsTest, StepsRunInFileOrderAndEndInEof) {
    Press(Dlg::IDC_NEXT_STEP);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please Load the File First"});

    // LF-only lines and a last line without an end.
    WriteFile("steps.Log", "Write 1000 600\nnoise\nRead 1000 600\nRead 4999 2");
    prompter_.queuePath(Path("steps.Log"));
    Press(Dlg::IDC_LOAD_STEPS);
    // The "noise" line is passed over without an error, and the unterminated last line still
    // counts.
    ASSERT_EQ(dlg_->Steps().size(), 3u);
    auto* group = dlg_->control<QGroupBox>(Dlg::IDC_LBA_GROUP);
    EXPECT_EQ(dlg_->control<QLineEdit>(Dlg::IDC_LBA)->text(), "1000");
    EXPECT_EQ(dlg_->control<QLineEdit>(Dlg::IDC_COUNT)->text(), "600");
    // The fields hold the step that the next press runs, while the group title already announces
    // the one after it.
    EXPECT_EQ(group->title(), "Read  LBA:0001000 Len:00600 ");

    // The write fills every sector with the fill value, across its pieces.
    Set(Dlg::IDC_FILL, "A55A");
    int progressCalls = 0, lastPercent = -1;
    dlg_->onWorkProgress = [&](int percent) {
        ++progressCalls;
        lastPercent = percent;
    };
    Press(Dlg::IDC_NEXT_STEP);
    Bytes pattern(600 * 512);
    // The fill value is laid down high byte first: "A55A" puts 0xA5 at even offsets and 0x5A at
    // odd ones.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = i % 2 ? 0x5A : 0xA5;
    EXPECT_EQ(Sectors(1000, 600), pattern);
    // The sectors on either side, 999 and 1600, must still be zero: the step covers 1000 to 1599
    // and nothing beyond.
    EXPECT_EQ(Sectors(999, 1), Bytes(512, 0));
    EXPECT_EQ(Sectors(1600, 1), Bytes(512, 0));
    EXPECT_EQ(dlg_->HexViewData(), pattern);
    EXPECT_GE(progressCalls, 3);
    EXPECT_EQ(lastPercent, 100);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(Label(Dlg::IDC_RESULT_TEXT).rfind("Write : ", 0), 0u);
    EXPECT_EQ(group->title(), "Read  LBA:0004999 Len:00002 ");

    // The read shows what the drive holds.
    Bytes other(600 * 512, 0x3C);
    // The sectors are changed behind the dialog's back. Otherwise the read could pass by showing
    // the buffer left over from the write step.
    rig_->drive(0)->WriteStore(1000, 600, other.data());
    Press(Dlg::IDC_NEXT_STEP);
    EXPECT_EQ(dlg_->HexViewData(), other);
    EXPECT_EQ(Label(Dlg::IDC_RESULT_TEXT).rfind("Read : ", 0), 0u);
    // The last step is now in the fields and none follows it, so the title falls back to its
    // default text.
    EXPECT_EQ(group->title(), "LBA Sequential Read / Write");
    EXPECT_EQ(dlg_->control<QLineEdit>(Dlg::IDC_LBA)->text(), "4999");

    // An unreadable sector fails the read and says where.
    Press(Dlg::IDC_NEXT_STEP);
    // The step covers sectors 4999 and 5000 and the rig's unreadable one is 5000; the message
    // gives the LBA where the read began.
    EXPECT_EQ(Boxes().back(), "L Read fail at LBA 4999");
    // A failed step is used up: the next press goes on to the end of the list and does not try it
    // again.
    Press(Dlg::IDC_NEXT_STEP);
    EXPECT_EQ(Boxes().back(), "EOF");
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

TEST_F(ViewCidTestsTest, WriteStepsWithoutAFillValueWriteRandomData) {
    // Both steps write the same four sectors, so the second can be told from the first only if
    // fresh data are made for each step.
    WriteFile("w.Log", "Write 100 4\r\nWrite 100 4\r\n");
    prompter_.queuePath(Path("w.Log"));
    Press(Dlg::IDC_LOAD_STEPS);
    Press(Dlg::IDC_NEXT_STEP);
    const Bytes first = Sectors(100, 4);
    EXPECT_EQ(dlg_->HexViewData(), first);
    EXPECT_NE(first, Bytes(4 * 512, 0));
    Press(Dlg::IDC_NEXT_STEP);
    EXPECT_NE(Sectors(100, 4), first);
}

TEST_F(ViewCidTestsTest, CancelStopsALongStepWhereItIs) {
    // The range starts beyond the unreadable sector 5000 and ends at 125999, inside the drive's
    // 131072 sectors, so only Cancel can end it early.
    WriteFile("long.Log", "Read 6000 120000\r\nRead 0 1\r\n");
    prompter_.queuePath(Path("long.Log"));
    Press(Dlg::IDC_LOAD_STEPS);
    dlg_->onWorkProgress = [&](int percent) {
        if (percent >= 5) Press(Dlg::IDC_CANCEL_WORK);
    };
    Press(Dlg::IDC_NEXT_STEP);
    EXPECT_EQ(dlg_->CurrentStep(), 1u) << "a cancelled step runs again";
    const std::string status = Label(Dlg::IDC_TEST_STATUS);
    EXPECT_EQ(status.rfind("Step 1 cancelled after ", 0), 0u) << status;
    // "120000 sectors" is 14 characters long, so this says the status ends with it. The number of
    // sectors done before it is not checked.
    EXPECT_EQ(status.find("120000 sectors"), status.size() - 14) << status;
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

TEST_F(ViewCidTestsTest, AStepFileThatCannotBeOpenedIsSaid) {
    prompter_.queuePath(Path("missing.Log"));
    Press(Dlg::IDC_LOAD_STEPS);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"File Can't Open, Please Try Again!"});
    WriteFile("empty.Log", "nothing to do\r\n");
    prompter_.queuePath(Path("empty.Log"));
    Press(Dlg::IDC_LOAD_STEPS);
    // A file without a single usable line still counts as loaded: the answer is "EOF", not the
    // request to load a file first.
    Press(Dlg::IDC_NEXT_STEP);
    EXPECT_EQ(Boxes().back(), "EOF");
}

// ---- bad-block files ----

TEST_F(ViewCidTestsTest, SaveInfoFileWritesTheBadFile) {
    // The bad-block bits of CE 0 start at sector 5 and those of CE 1 at sector 6, one bit a block
    // from the lowest up. Byte 1 with bit 1 set is block 1 x 8 + 1 = 9, written as 0009; block 0
    // of CE 1 becomes 1000. Byte 48 is given back as FlashMakerID.
    std::string dump(7 * 512, '\0');
    dump[0] = 2;
    dump[48] = '\x98';
    dump[5 * 512 + 1] = '\x02';  // CE 0 block 9
    dump[6 * 512] = '\x01';      // CE 1 block 0
    WriteFile("BadBlockLog.Bin", dump);
    prompter_.queuePath(Path("BadBlockLog.Bin"));
    // The second path is the output; "out" has no extension and the file is written as "out.Bad".
    prompter_.queuePath(Path("out"));
    Press(Dlg::IDC_SAVE_INFO);
    EXPECT_EQ(ReadFile(Path("out.Bad")),
              "[BADBLOCK]\r\nTOTALBADBLOCK=2\r\nBad0=0009\r\nBad1=1000\r\nFlashMakerID=98\r\n");
    // A name ending in .bad in any case is kept; a folder that does not exist is said.
    prompter_.queuePath(Path("BadBlockLog.Bin"));
    prompter_.queuePath(Path("kept.BAD"));
    Press(Dlg::IDC_SAVE_INFO);
    EXPECT_TRUE(std::filesystem::exists(Path("kept.BAD")));
    prompter_.queuePath(Path("BadBlockLog.Bin"));
    prompter_.queuePath(Path("no/such/dir/x.bad"));
    Press(Dlg::IDC_SAVE_INFO);
    EXPECT_EQ(Boxes().back(), "Can't create " + Path("no/such/dir/x.bad"));
}

TEST_F(ViewCidTestsTest, Cmp2BadFilesWritesTheDifferencesByTheAnswers) {
    WriteFile("A.bad",
              "[BADBLOCK]\r\nTOTALBADBLOCK=3\r\nBad0=0001\r\nBad1=00010002\r\nBad2=0100\r\n");
    WriteFile("B.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=2\r\nBad0=0001\r\nBad1=00010102\r\n");
    // 00010002 and 00010102 count as the same block in address mode and as two different ones in
    // plane mode. The second question comes only after Yes to the first, hence the single answer
    // in the first case.
    const struct {
        std::vector<int> answers;
        std::string dif;
    } cases[] = {
        {{ui::IDNO}, "A.bad + 0100\r\n"},              // address mode
        {{ui::IDYES, ui::IDYES}, "A.bad + 0100\r\n"},  // address mode
        {{ui::IDYES, ui::IDNO},                        // plane mode
         "A.bad + 00010002\r\nB.bad + 00010102\r\nA.bad + 0100\r\n"},
    };
    for (const auto& c : cases) {
        // The paths are taken in this order: first file, second file, output. Each case writes the
        // same out.dif, so the exact match also shows that the old content is replaced.
        for (const char* name : {"A.bad", "B.bad", "out.dif"}) prompter_.queuePath(Path(name));
        for (int answer : c.answers) prompter_.queueAnswer(answer);
        Press(Dlg::IDC_CMP_2BAD);
        EXPECT_EQ(ReadFile(Path("out.dif")), c.dif);
    }
    EXPECT_EQ(Boxes()[0], "Ignore the Plane Bits?!");
    // Box 0 belongs to the first case, which asks once; boxes 1 and 2 are the two questions of the
    // second case.
    EXPECT_EQ(Boxes()[2], "Compare Address Only?");
    // Identical files: an empty .dif.
    for (const char* name : {"A.bad", "A.bad", "same.dif"}) prompter_.queuePath(Path(name));
    Press(Dlg::IDC_CMP_2BAD);
    EXPECT_TRUE(std::filesystem::exists(Path("same.dif")));
    EXPECT_EQ(ReadFile(Path("same.dif")), "");
}

TEST_F(ViewCidTestsTest, DmusCmpListsRepeatedValues) {
    // Three records of 16 bytes: the last two share a value and the all-zero first one matches
    // neither. The indexes in the output are byte offsets in hexadecimal, 16 as 0010 and 32 as
    // 0020.
    std::string dump(16 * 3, '\0');
    dump[16 + 3] = '\x01';
    dump[32 + 3] = '\x01';
    WriteFile("d.BIN", dump);
    prompter_.queuePath(Path("d.BIN"));
    prompter_.queuePath(Path("d.dif"));
    Press(Dlg::IDC_DMUS_CMP);
    EXPECT_EQ(ReadFile(Path("d.dif")),
              "Cmpee Idx[0010] value[01 00] Cmped Idx[0020] Value[01 00]\n");
}

TEST_F(ViewCidTestsTest, ShaTestShowsTheDigestOfZeroToThirtyOne) {
    Press(Dlg::IDC_SHA_TEST);
    const Bytes expected = {0x63, 0x0d, 0xcd, 0x29, 0x66, 0xc4, 0x33, 0x66, 0x91, 0x12, 0x54,
                            0x48, 0xbb, 0xb2, 0x5b, 0x4f, 0xf4, 0x12, 0xa4, 0x9c, 0x73, 0x2d,
                            0xb2, 0xc8, 0xab, 0xc1, 0xb8, 0x58, 0x1b, 0xd7, 0x10, 0xdd};
    // The view must hold the 32 digest bytes alone, without the input before or after them.
    EXPECT_EQ(dlg_->HexViewData(), expected);
}

}  // namespace
