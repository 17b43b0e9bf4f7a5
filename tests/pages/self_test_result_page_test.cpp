// The Self Test Result page on a simulated drive back from its reliability
// test: what the page shows of each kind of result against the engine's
// check of the same drive, its combo, sort and retry view, and the files its
// Save File button writes.
#include "pages/self_test_result_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/page_tab_ctrl.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "engine/rdt_check.h"
#include "pages/eight_port_rdt_page.h"
#include "pages/flash_diagnosis.h"
#include "pages/rdt_records.h"
#include "platform/storage.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/core/engine/engine_support.h"
#include "tests/pages/vx7081_page_rig.h"
#include "ui/prompter.h"

namespace {

namespace fs = std::filesystem;
using namespace selftest;
using enginetest::EngineTest;

// Drives the buttons of the result page over one simulated drive and judges it by three things:
// the text in its widgets, the boxes the prompter recorded and the files under "RDT File". A test
// shapes profile_ and serial_ first, then calls MakePage, which calls Prepare and fills the port
// tables before it builds the page; only then does it press buttons. The port tables and
// SettingFlags are globals shared with the page, so tests write them directly. The last tests use
// a VX7081 rig and call the page's mark-bad read without any button.
class SelfTestPageTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::error_code ec;
        // Files an earlier test saved under the same default serial would satisfy or spoil the
        // exists checks, so the folder goes before each test. The error_code form keeps a failed
        // removal from throwing out of SetUp.
        fs::remove_all(kit().folder + "/RDT File", ec);
        profile_.initialState = sim::VxFwState::kIspRdt;
        profile_.rdtForm = true;
    }
    void TearDown() override {
        // The page holds a callback that captures this fixture, so it is destroyed before the base
        // class takes its part down.
        page_.reset();
        // The flags are global and outlive the test. The sorting test sets B27RDT, which would
        // otherwise change the list that later tests read.
        SettingFlags.B27RDT = 0;
        SettingFlags.IntelL06B = 0;
        EngineTest::TearDown();
    }
    // The drive on port 1 as a scan leaves it, and the page on it.
    void MakePage() {
        Prepare();
        PortCardFlags[1] = 1;
        // The entry is a disk number here, while a letter such as 'E' stands for a drive letter;
        // the combo test uses both.
        PortDriveTable[1] = 0;  // "\\.\PhysicalDrive0"
        page_ = std::make_unique<CSelfTestResultPage>();
        // The page names its files from this text up to the first space: "FAIL01 7" gives
        // FAIL01.txt and "SECOND 2" gives SECOND.txt. The names therefore do not come from the
        // serial set in a drive's DriveConfig.
        page_->serialOfPort = [this](int port) {
            return port == 1 ? serial_ : port == 2 ? std::string("SECOND 2") : std::string();
        };
        // The combo is filled from the port tables, so both tables must be set before this point.
        // A test that changes them later has to call FillPortCombo again.
        page_->OnInitDialog();
        page_->FillPortCombo();
    }
    // Sends a real mouse click, so a disabled button does not react; tests that must get past a
    // disabled widget call the handler itself. The ASSERT leaves only this helper, and the calling
    // test goes on after it.
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::string Cell(int row, int column) const {
        const QTableWidgetItem* item = page_->list()->item(row, column);
        return item ? item->text().toStdString() : std::string("<none>");
    }
    // Reads from the top row down as displayed, so comparing the result also checks the order
    // after a sort.
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> cells;
        for (int r = 0; r < page_->list()->rowCount(); ++r) cells.push_back(Cell(r, column));
        return cells;
    }
    // The texts pile up over the whole test, since nothing here empties the prompter. A check
    // after a second press must list the boxes of the first press too.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.text);
        return texts;
    }
    std::string RdtFile(const std::string& name) const { return ReadFile("RDT File/" + name); }

    ui::ScriptedPrompter prompter_;
    std::unique_ptr<CSelfTestResultPage> page_;
};

// --- the page and the engine on one drive ---

struct VerdictCase {
    const char* name;
    std::function<void(sim::VxProfile&)> setup;
    // Kept apart from the page's outcome because the two can differ: in the case that hangs at the
    // ISP block read the engine passes and the page's own read fails.
    bool enginePasses;
    const char* resultLine;  // nullptr: the read fails with a box
    const char* box;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's bytes.
void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

// The page fixture already derives from the GoogleTest base class, so the parameter comes in
// through WithParamInterface; TestWithParam would bring in that base a second time.
class SelfTestVerdictTest : public SelfTestPageTest,
                            public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(SelfTestVerdictTest, PageAgreesWithTheEngine) {
    const VerdictCase& c = GetParam();
    // The setup must run before MakePage, so that the drive is prepared from the changed profile.
    c.setup(profile_);
    MakePage();
    test_->ResetPortRun();
    // The engine has to check the drive before the page reads it. The hang case counts the reads
    // of one opcode and fails the second, so swapping the two would hang the engine instead of the
    // page.
    const int engine = Check_RDT(test_.get());
    EXPECT_EQ(engine == 1, c.enginePasses);

    Press(IDC_SHOW_RDT_RESULT);
    // A failed read must leave one box and nothing else: no rows and an empty result line, so that
    // no verdict stands beside the error.
    if (c.resultLine == nullptr) {
        EXPECT_EQ(Boxes(), (std::vector<std::string>{c.box}));
        EXPECT_EQ(page_->list()->rowCount(), 0);
        EXPECT_EQ(page_->FieldText(IDC_RESULT), "");
        return;
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(page_->FieldText(IDC_RESULT), c.resultLine);
    // A drive the engine passes is one the page shows as passed, and only that.
    EXPECT_EQ(!page_->resultNotPass(), c.enginePasses);
}

// Each case breaks one limit and keeps the others, so the line shown can be tied to its cause. The
// default limits for program and erase fails are 10 each and 30 in total, as the field test shows,
// so 11 program fails are one over their own limit and well under the total.
const VerdictCase kVerdictCases[] = {
    {"passed", [](sim::VxProfile&) {}, true, "RDT PASS !", nullptr},
    {"ECC fails over threshold",
     [](sim::VxProfile& p) {
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 21, 0, 0);
     },
     false, "RDT Fail:  Block Fail Count over Threshold", nullptr},
    {"program fails over threshold",
     [](sim::VxProfile& p) {
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 0, 11, 0);
     },
     false, "RDT Fail:  Block Fail Count over Threshold", nullptr},
    {"erase fails over threshold",
     [](sim::VxProfile& p) {
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 0, 0, 11);
     },
     false, "RDT Fail:  Block Fail Count over Threshold", nullptr},
    {"too many bad blocks",
     [](sim::VxProfile& p) {
         // Two program fails and one erase fail make 3 bad blocks against a limit of 1. Both
         // counts stay under 10 and their sum under 30, so only the bad block limit can give this
         // warning.
         p.badBlockLimit = 1;
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 0, 2, 1);
     },
     false, "RDT Warning:  Bad Block Count too Much", nullptr},
    {"too hot",
     [](sim::VxProfile& p) {
         p.rdt.highestTemperature = 90;
         p.rdt.temperatureThreshold = 85;
     },
     false, "RDT Fail:  Temperature over Threshold", nullptr},
    {"hot, temperature not checked",
     [](sim::VxProfile& p) {
         // This drive is hotter than the failing one before it, 120 against 90, and still passes,
         // because a threshold of 255 turns the check off.
         p.rdt.highestTemperature = 120;
         p.rdt.temperatureThreshold = 255;
     },
     true, "RDT PASS !", nullptr},
    {"too many fails in total",
     [](sim::VxProfile& p) {
         // 3 + 2 + 1 = 6 fails, one more than the total of 5 allowed, while each kind stays within
         // its own threshold.
         p.rdt.totalFailCountThreshold = 5;
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 3, 2, 1);
     },
     false, "RDT Warning:  Total RDT Fail Count over Threshold", nullptr},
    {"no test ran", [](sim::VxProfile& p) { p.rdt.ran = false; }, false, "RDT Info is not exist !",
     nullptr},
    {"result without its tag",
     [](sim::VxProfile& p) { p.rdt.fault = sim::VxRdtFault::kNoSignature; }, false,
     "RDT Info is not exist !", nullptr},
    {"result unreadable",
     [](sim::VxProfile& p) { p.rdt.fault = sim::VxRdtFault::kResultUnreadable; }, false, nullptr,
     "Read RDT Info Fail !!"},
    // The engine's read of the ISP block is the first; the page's the second.
    {"drive hangs at the ISP block read",
     [](sim::VxProfile& p) {
         p.hangOpcode = 0x12;
         p.hangOnCount = 2;
     },
     true, nullptr, "Read CID information from ISP block Fail !!"},
    {"drive in ROM code",
     [](sim::VxProfile& p) {
         // Undoes the RDT state that SetUp gives every profile; both fields have to change
         // together for a drive that runs its ROM code.
         p.initialState = sim::VxFwState::kRomCode;
         p.rdtForm = false;
     },
     false, nullptr, "It's not ISP mode !!"},
};

INSTANTIATE_TEST_SUITE_P(Results, SelfTestVerdictTest, ::testing::ValuesIn(kVerdictCases));

// Counts beyond the page: the engine refuses the result, and the page does
// not show the passing verdict the drive wrote; it lists only the records
// the page holds.
TEST_F(SelfTestPageTest, CountsBeyondThePageListOnlyWhatItHolds) {
    profile_.rdt.fault = sim::VxRdtFault::kCountsBeyondPage;
    MakePage();
    test_->ResetPortRun();
    EXPECT_EQ(Check_RDT(test_.get()), 0);
    Press(IDC_SHOW_RDT_RESULT);
    const uint32_t pageBytes = vx().RdtResultSectors() * 512;
    // The records start after a 64-byte head and take 32 bytes each. A page of 32768 bytes holds
    // (32768 - 64) / 32 = 1022 of them, and the division drops a partial record at the end.
    const uint32_t fit = (pageBytes - 64) / 32;
    EXPECT_EQ(static_cast<uint32_t>(page_->list()->rowCount()), fit);
    // The drive's own verdict byte says pass, so the fail line below can only come from the page's
    // check of the counts.
    EXPECT_EQ(vx().rdtResult()[15], 0);
    EXPECT_EQ(page_->FieldText(IDC_RESULT), "RDT Fail:  Fail Counts over Page Size");
    EXPECT_TRUE(page_->resultNotPass());
    // The count field shows the number the drive claims, not the number of rows listed, so it is
    // larger than what fits.
    EXPECT_GT(std::stoul(page_->FieldText(IDC_ECC_FAIL_COUNT)), fit);
}

// --- what a passing drive's page shows ---

TEST_F(SelfTestPageTest, ShowsFieldsThresholdsGridAndSettings) {
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 3, 1, 1);
    // A threshold of 0 is shown as "Don't Care" and not as 0 counts. The 9 set for compare fails
    // differs from the 10 of program and erase, so fields swapped on the page would show.
    profile_.rdt.eccFailCountThreshold = 0;
    profile_.rdt.temperatureThreshold = 60;
    profile_.rdt.compareFailThreshold = 9;
    MakePage();
    Press(IDC_SHOW_RDT_RESULT);
    ASSERT_TRUE(Boxes().empty()) << Boxes()[0];

    EXPECT_EQ(page_->FieldText(IDC_TOTAL_RUN_TIME), "14400 Secs");
    EXPECT_EQ(page_->FieldText(IDC_ECC_FAIL_COUNT), "3");
    EXPECT_EQ(page_->FieldText(IDC_PROGRAM_FAIL_COUNT), "1");
    EXPECT_EQ(page_->FieldText(IDC_ERASE_FAIL_COUNT), "1");
    EXPECT_EQ(page_->FieldText(IDC_TOTAL_FAIL_COUNT), "5");
    EXPECT_EQ(page_->FieldText(IDC_HIGHEST_TEMPERATURE), "58'C");
    EXPECT_EQ(page_->FieldText(IDC_TLC_ECC_BITS_TH), "TLC ECC Bit TH : 72 bits");
    EXPECT_EQ(page_->FieldText(IDC_SLC_ECC_BITS_TH), "SLC ECC Bit TH : 40 bits");
    EXPECT_EQ(page_->FieldText(IDC_ECC_FAIL_TH), "ECC Fail TH : Don't Care");
    EXPECT_EQ(page_->FieldText(IDC_PROGRAM_FAIL_TH), "Prog. Fail TH : 10 counts");
    EXPECT_EQ(page_->FieldText(IDC_ERASE_FAIL_TH), "Erase Fail TH : 10 counts");
    EXPECT_EQ(page_->FieldText(IDC_COMPARE_FAIL_TH), "Comp. Fail TH : 9 counts");
    EXPECT_EQ(page_->FieldText(IDC_TEMPERATURE_TH), "Temperature TH : 60'C");
    EXPECT_EQ(page_->FieldText(IDC_TOTAL_FAIL_TH), "Total Fail TH : 30 counts");
    EXPECT_EQ(page_->FieldText(IDC_START_BLOCK_CAPTION), "TLC Start Block :");
    EXPECT_EQ(page_->FieldText(IDC_START_BLOCK), "0x010 / 16");

    EXPECT_EQ(Column(0), (std::vector<std::string>{"ECC Fail 1", "ECC Fail 2", "ECC Fail 3",
                                                   "Program Fail 1", "Erase Fail 1"}));
    // The erase fail shows no page.
    EXPECT_EQ(Cell(4, 3), "NA");
    // Each record counted once at its channel and CE.
    int total = 0;
    // Two checks work together here: the cell of each fail's channel and CE must not be zero, and
    // all 32 cells must add up to 3 + 1 + 1 = 5. The first catches a fail put in the wrong cell,
    // the second one counted twice.
    for (const auto& f : profile_.rdt.fails) {
        EXPECT_NE(page_->FieldText(GridId(f.channel, f.ce)), "0");
    }
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) total += std::stoi(page_->FieldText(GridId(ch, ce)));
    }
    EXPECT_EQ(total, 5);
    const std::string settings = page_->FieldText(IDC_SETTINGS);
    // The two loop lines are 19 characters each with their line feed, hence 38.
    EXPECT_EQ(settings.substr(0, 38), "SLC Loop Count : 2\nTLC Loop Count : 5\n");
    EXPECT_NE(settings.find("Run Mode1(By Block Cycling)\nRun Mode2(All Block Cycling)\n"),
              std::string::npos);
    EXPECT_NE(settings.find("MT1 System Clock :300MHz"), std::string::npos);
    // Retry is enabled in the drive's settings: its controls show.
    EXPECT_FALSE(page_->control(IDC_SHOW_RETRY)->isHidden());
}

TEST_F(SelfTestPageTest, ComboListsPresentPortsWithTheirLetters) {
    MakePage();
    // Port 3 is present with a drive letter, while port 5 has a drive entry but no card flag and
    // must be left out. Port 1 holds a disk number, so its entry shows no letter.
    PortCardFlags[3] = 1;
    PortDriveTable[3] = 'E';
    PortCardFlags[5] = 0;
    PortDriveTable[5] = 2;
    page_->FillPortCombo();
    QComboBox* combo = page_->portCombo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0).toStdString(), "Port 1");
    EXPECT_EQ(combo->itemText(1).toStdString(), "Port 3 ( E: )");
    // The item's data carries the port number. The position cannot stand for it, because the
    // second entry is port 3 here.
    EXPECT_EQ(combo->itemData(1).toInt(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);

    // No present port: nothing listed and nothing read.
    PortCardFlags[1] = 0;
    PortCardFlags[3] = 0;
    page_->FillPortCombo();
    page_->OnSelchangePort();
    EXPECT_EQ(page_->portCombo()->count(), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(vx().received().empty());
}

// The page host fills the tab: a click on it lists the present ports and
// reads the first.
TEST_F(SelfTestPageTest, ItsTabReadsTheFirstPresentPort) {
    MakePage();
    CPageTabCtrl host;
    host.CreatePages();
    // The Test page starts with no port known: the drive is found as a scan finds it.
    PortCardFlags[1] = 1;
    PortDriveTable[1] = 0;
    int tab = -1;
    // The tab's position is looked up by page kind, so the test holds when the tabs are reordered.
    for (int slot = 0; slot < host.PageCount(); ++slot) {
        if (host.KindOfSlot(slot) == kPageSelfTestResult) tab = slot;
    }
    ASSERT_GE(tab, 0);
    auto* page = dynamic_cast<CSelfTestResultPage*>(host.PageOfKind(kPageSelfTestResult));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(dynamic_cast<C8PortRDTResultPage*>(host.PageOfKind(kPage8PortRdtResult)), nullptr);
    // The host's own page starts with an empty combo, so the port and the rows seen after the
    // click come from the tab change. The page that MakePage built is a different object.
    EXPECT_EQ(page->portCombo()->count(), 0);
    host.show();
    QTest::mouseClick(host.tabBar(), Qt::LeftButton, {}, host.tabBar()->tabRect(tab).center());
    EXPECT_EQ(host.CurrentSlot(), tab);
    ASSERT_EQ(page->portCombo()->count(), 1);
    EXPECT_EQ(page->FieldText(IDC_RESULT), "RDT PASS !");
    EXPECT_EQ(page->list()->rowCount(), static_cast<int>(profile_.rdt.fails.size()));
}

// --- sorting by a column ---

TEST_F(SelfTestPageTest, HeaderClickSortsEachRunOnItsOwn) {
    // This test reads columns 11 and 12, which exist only with this flag: without it the result
    // view has 11 columns, numbered 0 to 10.
    SettingFlags.B27RDT = 1;
    using F = sim::VxRdtFail;
    // kind, channel, ce, plane, block, page, source, bits, lun, mode, slc, tlc
    profile_.rdt.fails = {
        F{0, 1, 0, 0, 300, 9, 0, 80, 0, 1, 255, 2}, F{0, 0, 1, 1, 120, 3, 0, 60, 1, 5, 1, 255},
        F{0, 2, 0, 0, 200, 5, 3, 70, 0, 2, 255, 4}, F{1, 3, 1, 0, 50, 7, 1, 0, 0, 4, 2, 255},
        F{1, 0, 0, 1, 40, 1, 1, 0, 0, 8, 255, 255}, F{2, 1, 1, 1, 90, 0, 2, 0, 0, 3, 255, 1},
        F{2, 2, 1, 0, 20, 0, 2, 0, 0, 1, 255, 1},
    };
    MakePage();
    Press(IDC_SHOW_RDT_RESULT);
    ASSERT_EQ(page_->list()->rowCount(), 7);
    EXPECT_EQ(Cell(1, 11), "N/A");  // mode 5 is none of 1-4
    // On the first read a loop count of 255 shows as N/A. After a sort the rebuilt row shows the
    // raw 255 instead, which is checked below.
    EXPECT_EQ(Cell(0, 12), "N/A");

    QHeaderView* header = page_->list()->horizontalHeader();
    // The middle of column 2 in the viewport's coordinates. The click goes to the viewport because
    // that is the widget of a header view that receives mouse events.
    const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(Column(2),
              (std::vector<std::string>{"0x078 / 120", "0x0C8 / 200", "0x12C / 300", "0x028 / 40",
                                        "0x032 / 50", "0x014 / 20", "0x05A / 90"}));
    // Numbered as first read; rebuilt rows show the mode bits and the raw loops.
    EXPECT_EQ(Cell(0, 0), "ECC Fail 2");
    // Row 0 is now the fail at block 120, which was read second, so its label keeps the number 2
    // although it moved to the top.
    EXPECT_EQ(Cell(0, 8), "N/A");
    EXPECT_EQ(Cell(0, 11), "13");  // mode 5: bits 0 and 2
    EXPECT_EQ(Cell(0, 12), "1");
    EXPECT_EQ(Cell(1, 12), "255");

    // By page: the erase fails keep their order.
    page_->OnColumnClickList(3);
    EXPECT_EQ(Column(3), (std::vector<std::string>{"0x003 / 3", "0x005 / 5", "0x009 / 9",
                                                   "0x001 / 1", "0x007 / 7", "NA", "NA"}));
    // The erase fails were read as 90, 20 and the sort by block made them 20, 90. Row 5 still
    // showing 20 proves that the sort by page starts from the rows as they stand, not from the
    // first read.
    EXPECT_EQ(Cell(5, 2), "0x014 / 20");
    // "Item" does not sort.
    page_->OnColumnClickList(0);
    EXPECT_EQ(Cell(0, 3), "0x003 / 3");
}

// --- retry information ---

TEST_F(SelfTestPageTest, RetryViewListsEachDieAndWritesItsTables) {
    // With one CE and one plane the four channels make four dies, which keeps the expected rows
    // few enough to name one by one.
    profile_.geometry.ces = 1;
    profile_.geometry.planes = 1;
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 1, 1, 0);
    serial_ = "RT01 X";
    MakePage();
    Press(IDC_SHOW_RETRY);
    ASSERT_TRUE(Boxes().empty());
    // Four channels of one CE and plane: a heading each, and a row per graded block.
    EXPECT_EQ(page_->list()->columnCount(), 6);
    // The rows run CH0 heading, its block, CH1 heading, its block, CH2 heading, CH3 heading. The
    // first fail is therefore in row 1 and the second in row 3.
    EXPECT_EQ(page_->list()->rowCount(), 4 + 2);
    const auto& f0 = profile_.rdt.fails[0];
    const auto& f1 = profile_.rdt.fails[1];
    EXPECT_EQ(Cell(0, 0), "CH0/CE0/Plane0 = 1(0x0001)");
    EXPECT_EQ(
        Cell(1, 1), "0x" + [&] {
            char t[16];
            std::snprintf(t, sizeof t, "%03X / %d", f0.block, f0.block);
            return std::string(t);
        }());
    EXPECT_EQ(Cell(1, 5), "1");
    EXPECT_EQ(Cell(2, 0), "CH1/CE0/Plane0 = 2(0x0002)");
    EXPECT_EQ(Cell(3, 5), "2");
    // The file name below is fixed to CH1, so the second fail must really lie on that channel.
    EXPECT_EQ(f1.channel, 1);
    const std::string bin = RdtFile("RDTRetry/RT01_RDTRetryCH1CE0Plane0.bin");
    ASSERT_EQ(bin.size(), rdt::kRetryTableBytes);
    // The table begins with the count shown in the die's heading. After a 16-byte head comes one
    // byte for each block, so the grade of block 20 would be at byte 36.
    EXPECT_EQ(static_cast<uint8_t>(bin[0]), 2);
    EXPECT_EQ(static_cast<uint8_t>(bin[16 + f1.block]), 2);
    // A die without a graded block still gets its file, at full size.
    EXPECT_EQ(RdtFile("RDTRetry/RT01_RDTRetryCH3CE0Plane0.bin").size(), rdt::kRetryTableBytes);
}

TEST_F(SelfTestPageTest, FirmwareWithoutRetryIsToldAndTheResultShownAgain) {
    profile_.rdt.retrySupported = false;
    MakePage();
    Press(IDC_SHOW_RETRY);
    const auto shown = prompter_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "The device RDT FW doesn't support RDT retry function!\r\nPlease contact with "
              "AE/FAE to update RDT FW and do RDT again!");
    EXPECT_EQ(shown[0].caption, "Fail");
    EXPECT_EQ(shown[0].type & ui::MB_ICONERROR, ui::MB_ICONERROR);
    // The RDT view is back with the drive's result.
    EXPECT_EQ(page_->list()->columnCount(), 11);
    EXPECT_EQ(page_->FieldText(IDC_RESULT), "RDT PASS !");

    // Saving the retry information after a failed read writes nothing.
    Press(IDC_SAVE_RDT_RETRY);
    // The radio stays on the retry choice although its read failed, so Save File below works on
    // the retry information and finds none to write.
    EXPECT_FALSE(page_->control<QRadioButton>(IDC_SAVE_RDT_RESULT)->isChecked());
    Press(IDC_SAVE_FILE);
    EXPECT_FALSE(fs::exists(kit().folder + "/RDT File/SIM0000000000000_RDTRetryInformation.txt"));
    // One box came from the first press, so choosing the retry information and pressing Save File
    // add just one more between them.
    EXPECT_EQ(prompter_.shown().size(), 2u);
}

TEST_F(SelfTestPageTest, SaveRetryWritesTheListedRows) {
    profile_.geometry.ces = 1;
    profile_.geometry.planes = 1;
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 1, 0, 0);
    MakePage();
    // Choosing this radio reads the retry information by itself; Show Retry is not pressed before
    // the save.
    Press(IDC_SAVE_RDT_RETRY);
    Press(IDC_SAVE_FILE);
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Save RDT Retry Information File completely!!\n"}));
    const std::string text = RdtFile("SIM0000000000000_RDTRetryInformation.txt");
    // The whole file is compared, so every space counts. Columns are parted by ten spaces, and a
    // heading row leaves its cells empty but keeps the separators.
    const std::string tens(10, ' ');
    char block[24];
    const auto& f = profile_.rdt.fails[0];
    std::snprintf(block, sizeof block, "0x%03X / %d", f.block, f.block);
    std::string expected =
        "Total Retry Count                    Block           CH          CE         Plane      "
        "Retry Grade\r\n" +
        std::string(102, '-') + "\r\n";
    expected +=
        "CH0/CE0/Plane0 = 1(0x0001)" + std::string(34, ' ') + tens + tens + tens + tens + "\r\n";
    expected +=
        std::string(34, ' ') + block + tens + "0" + tens + "0" + tens + "0" + tens + "1\r\n";
    // The one fail is on channel 0, so the other three dies give a heading with a zero count and
    // no block row.
    for (int ch = 1; ch < 4; ++ch) {
        expected += "CH" + std::to_string(ch) + "/CE0/Plane0 = 0(0x0000)" + std::string(34, ' ') +
                    tens + tens + tens + tens + "\r\n";
    }
    EXPECT_EQ(text, expected);
}

// --- the report set ---

TEST_F(SelfTestPageTest, SaveFileWritesTheReportSetOfTheDrive) {
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 21, 1, 1);
    serial_ = "FAIL01 7";
    MakePage();
    Press(IDC_SAVE_FILE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Save RDT file completely!!\n"}));

    const std::string text = RdtFile("FAIL01.txt");
    // The result line of 20 characters and two line ends make 24. The 21 ECC fails are what makes
    // this report say Fail.
    EXPECT_EQ(text.substr(0, 24), "RDT Result ==> Fail!\r\n\r\n");
    EXPECT_NE(text.find("ECC fail Counts = 21\r\n"), std::string::npos);
    // The fails are numbered through all kinds, so the single erase fail after 21 ECC fails and
    // one program fail is number 23.
    EXPECT_NE(text.find("(TLC Region)Erase Fail-23"), std::string::npos);
    // Erase counts of every block the drive has.
    const size_t listing = text.find("Block           Erase Count\r\n");
    ASSERT_NE(listing, std::string::npos);
    // Counts the line ends from the listing's heading to the end of the text and takes off the
    // heading's own. This holds only while the erase counts are the last part of the report.
    EXPECT_EQ(std::count(text.begin() + static_cast<std::ptrdiff_t>(listing), text.end(), '\n') - 1,
              static_cast<long>(profile_.geometry.blocksPerPlane));
    // Equal counts of both characters show that no line ends in a bare line feed.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(text.begin(), text.end(), '\r'));

    // The raw page as the drive holds it, then zeros; the erase table whole.
    const std::vector<uint8_t>& result = vx().rdtResult();
    const std::string bin = RdtFile("FAIL01_RDT.bin");
    ASSERT_EQ(bin.size(), rdt::kResultBinBytes);
    EXPECT_EQ(bin.substr(0, result.size()), std::string(result.begin(), result.end()));
    EXPECT_EQ(bin.find_first_not_of('\0', result.size()), std::string::npos);
    const std::string counts = RdtFile("FAIL01_RDT_EraseCount.bin");
    ASSERT_EQ(counts.size(), rdt::kEraseCountBytes);
    // Each block has four bytes in this table, so the count of block 16 starts at byte 64. A
    // tested block has been erased, so its count cannot be zero.
    EXPECT_NE(counts.substr(4 * profile_.rdt.firstTestedBlock, 4), std::string(4, '\0'));
}

// Each drive's page is read whole into a buffer of its own size: a second
// drive with a larger page than the first is saved as the drive holds it.
TEST_F(SelfTestPageTest, EachPortIsSavedWithItsOwnPageSize) {
    // Makes the first drive's result page the smaller one, 16384 bytes against 32768. A buffer
    // sized once from the first port would cut the second drive's page short.
    profile_.geometry.pageBytes = 8192;
    MakePage();
    sim::VxProfile large;
    large.initialState = sim::VxFwState::kIspRdt;
    large.rdtForm = true;
    large.rdt.fails = sim::MakeRdtFails(large.geometry, large.rdt.firstTestedBlock, 400, 2, 1);
    sim::DriveConfig config;
    config.sectors = sectors_;
    config.serial = "SECOND";
    auto second = std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(large));
    rig_->Add(1, second);
    PortCardFlags[2] = 1;
    // Port 2 points at disk 1, the place where the second drive was added to the rig.
    PortDriveTable[2] = 1;
    page_->FillPortCombo();
    ASSERT_EQ(page_->portCombo()->count(), 2);

    Press(IDC_SAVE_FILE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Save RDT file completely!!\n"}));
    const auto& secondResult = dynamic_cast<sim::VxController&>(second->controller()).rdtResult();
    ASSERT_EQ(secondResult.size(), 32768u);
    // The larger page is compared as the whole file, while the first drive's smaller page is
    // compared only as the start of its file, since zeros follow it.
    EXPECT_EQ(RdtFile("SECOND_RDT.bin"), std::string(secondResult.begin(), secondResult.end()));
    EXPECT_NE(RdtFile("SECOND.txt").find("Region)Erase Fail-403"), std::string::npos);
    const std::string first = RdtFile("SIM0000000000000_RDT.bin");
    EXPECT_EQ(first.substr(0, vx().rdtResult().size()),
              std::string(vx().rdtResult().begin(), vx().rdtResult().end()));
    EXPECT_EQ(vx().rdtResult().size(), 16384u);
}

TEST_F(SelfTestPageTest, ADriveWithoutResultIsSaidAndLeavesNoFiles) {
    // A missing result only skips its port: the save runs on and the closing box still appears. A
    // failed read, tested further down, ends the save without that box.
    profile_.rdt.fault = sim::VxRdtFault::kNoSignature;
    MakePage();
    Press(IDC_SAVE_FILE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Port-1: No RDT Info so it will not save file!! ",
                                                 "Save RDT file completely!!\n"}));
    EXPECT_FALSE(fs::exists(kit().folder + "/RDT File/SIM0000000000000.txt"));
}

TEST_F(SelfTestPageTest, AReportThatCannotBeMadeIsSaid) {
    MakePage();
    // A folder that bears the report's name makes opening the file fail. The raw page must not be
    // written either, so no half set of files is left behind.
    fs::create_directories(kit().folder + "/RDT File/SIM0000000000000.txt");  // in the way
    Press(IDC_SAVE_FILE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"It can't create RDT file!!\n"}));
    EXPECT_FALSE(fs::exists(kit().folder + "/RDT File/SIM0000000000000_RDT.bin"));
}

// A drive a production run holds is sent nothing: Show RDT Result says so
// in the result line, the retry view and Save File in a box, and the ports
// the run does not hold are saved all the same.
TEST_F(SelfTestPageTest, APortTheRunHoldsIsLeftAloneByEveryButton) {
    MakePage();
    sim::VxProfile free;
    free.initialState = sim::VxFwState::kIspRdt;
    free.rdtForm = true;
    sim::DriveConfig config;
    config.sectors = sectors_;
    // This serial does not appear in any file name: the page asks serialOfPort, which gives
    // "SECOND 2" for port 2, so the report is SECOND.txt.
    config.serial = "FREE";
    auto second = std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(free));
    rig_->Add(1, second);
    PortCardFlags[2] = 1;
    PortDriveTable[2] = 1;
    page_->FillPortCombo();
    ASSERT_EQ(page_->portCombo()->count(), 2);
    // The log is turned on after the page is built, so anything found in it at the end was sent by
    // one of the buttons.
    vx().SetReceivedLog(true);
    g_PortLaunch[1].state = 1;  // its thread runs

    Press(IDC_SHOW_RDT_RESULT);
    EXPECT_EQ(page_->FieldText(IDC_RESULT), RunHoldsPortText(1));
    EXPECT_TRUE(page_->resultNotPass());
    EXPECT_EQ(page_->list()->rowCount(), 0);
    EXPECT_TRUE(Boxes().empty());
    page_->OnShowRetryInformation();
    EXPECT_EQ(Boxes(), std::vector<std::string>{RunHoldsPortText(1)});
    Press(IDC_SAVE_FILE);
    // The first text is left from the retry view and the second comes from Save File. The closing
    // box does not appear when a port was held, even though the other port was saved.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{RunHoldsPortText(1), RunHoldsPortText(1)}));
    EXPECT_TRUE(vx().received().empty());
    EXPECT_FALSE(fs::exists(kit().folder + "/RDT File/" + serial_ + ".txt"));
    EXPECT_TRUE(fs::exists(kit().folder + "/RDT File/SECOND.txt"))
        << "the port the run does not hold is saved";
}

// Show RDT Result handles the window's events while it reads: Save File, the
// host's refresh of the combo and the retry view found then wait, so the
// chosen port stays chosen and no other drive is sent anything.
TEST_F(SelfTestPageTest, ShowingAResultHoldsThePageUntilItHasEnded) {
    MakePage();
    sim::VxProfile second = profile_;
    sim::DriveConfig config;
    config.sectors = sectors_;
    config.serial = "SECOND 2";
    rig_->Add(1, std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(second)));
    PortCardFlags[2] = 1;
    PortDriveTable[2] = 1;
    page_->FillPortCombo();
    page_->portCombo()->setCurrentIndex(1);
    ASSERT_EQ(page_->portCombo()->currentData().toInt(), 2);
    const uint64_t firstSent = drive_->commandCount();
    // All three start at the values that fail, so a timer that never fired cannot pass for a page
    // that held still.
    bool ran = false, saveEnabled = true, comboEnabled = true;
    // A timer of zero fires as soon as events are handled, which here happens inside the click
    // while the result is being read. It calls the handlers directly because the disabled widgets
    // would swallow clicks, so the handlers must refuse by themselves. A refill of the combo let
    // through would select its first entry again, port 1.
    QTimer::singleShot(0, page_.get(), [&] {
        ran = true;
        saveEnabled = page_->control(IDC_SAVE_FILE)->isEnabled();
        comboEnabled = page_->portCombo()->isEnabled();
        page_->OnSaveFile();
        page_->FillPortCombo();
        page_->OnSelchangePort();
        page_->OnShowRetryInformation();
    });
    Press(IDC_SHOW_RDT_RESULT);
    ASSERT_TRUE(ran);
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(comboEnabled);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front();
    EXPECT_EQ(page_->portCombo()->currentData().toInt(), 2);
    // Port 1's drive got no command during the read, which shows that the selection never fell
    // back to it, not even for a moment.
    EXPECT_EQ(drive_->commandCount(), firstSent) << "port 1 is not the chosen port";
    EXPECT_EQ(page_->FieldText(IDC_RESULT), "RDT PASS !");
    EXPECT_FALSE(fs::exists(kit().folder + "/RDT File")) << "nothing was saved";
    EXPECT_TRUE(page_->control(IDC_SAVE_FILE)->isEnabled());
    EXPECT_TRUE(page_->portCombo()->isEnabled());
}

TEST_F(SelfTestPageTest, AFailedReadStopsTheSaveBeforeAnyFile) {
    profile_.rdt.fault = sim::VxRdtFault::kInfoUnreadable;
    MakePage();
    Press(IDC_SAVE_FILE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Port-1: Read Erase Counts Info Fail !! "}));
    std::error_code ec;
    // Passes when the folder is empty and also when it was never made: is_empty then returns false
    // and sets the error code.
    EXPECT_TRUE(fs::is_empty(kit().folder + "/RDT File", ec) || ec);
}

// --- run-time bad information of a VX7081 drive ---

class SelfTestMarkBadTest : public diagtest::Vx7081PageTest {
  protected:
    // The flash-ID reply and an ISP CID block naming the drive's table block.
    void ReadIds(DriveHandle handle) {
        // Asks for two sectors, which is the size of the 1024-byte reply buffer. The ASSERT leaves
        // only this helper, so callers check HasFatalFailure before they use the buffers.
        uint8_t cmd[16] = {0xF0, 0x20};
        cmd[11] = 2;
        ASSERT_EQ(VendorCmdRead7081(0, nullptr, nullptr, handle, reply_.data(),
                                    static_cast<uint32_t>(reply_.size()), cmd),
                  1);
        // Only bytes 560 and 561, the block's number with the high byte first, are carried over;
        // the rest stays zero. The test later finds the same number in bytes 2 and 3 of each
        // command.
        cid_.assign(2560, 0);
        cid_[560] = reply_[560];
        cid_[561] = reply_[561];
    }
    std::vector<uint8_t> reply_ = std::vector<uint8_t>(1024, 0);
    std::vector<uint8_t> cid_;
};

TEST_F(SelfTestMarkBadTest, ReadMarkBadInfoReadsTheRecordsPlaneByPlane) {
    Rig({{1,
          "Planes=2\nPageBytes=8192\n"
          "MarkBadRecords=900:12:0:9:0:2:1:350:40 901:3:3:44:1:2:255:900:30\n"}});
    DriveHandle handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ReadIds(handle);
    ASSERT_FALSE(HasFatalFailure());
    // Turned on after the flash-ID read, so the log holds nothing but the page's own reads.
    Vx(1).SetReceivedLog(true);
    CSelfTestResultPage page;
    const uint16_t recordPage = Vx(1).MarkBadRecordPage();
    // Sixteen sectors make the 8192-byte page set in the rig, and two planes need twice that in
    // the output.
    const size_t planeBytes = 16 * 512;
    // Filled with a mark that the records do not contain, so a byte the read left untouched is
    // found by the count below.
    std::vector<uint8_t> out(2 * planeBytes, 0xEE);
    EXPECT_EQ(page.ReadMarkBadInfo(handle, reply_.data(), cid_.data(), recordPage, out.data(),
                                   out.size()),
              1);
    const auto entries = flashdiag::DecodeMarkBad(out.data(), planeBytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].block, 900);
    // The 900 is the eighth value of the second record, its erase count; the first record has 900
    // as its block.
    EXPECT_EQ(entries[1].eraseCount, 900u);
    // Plane 1's part of the record page follows plane 0's, without the spare sector.
    EXPECT_EQ(out.size(), 2 * planeBytes);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 0);
    const auto& received = Vx(1).received();
    ASSERT_EQ(received.size(), 2u);
    // One command is sent for each plane. The plane goes into the top bits of byte 8, giving 0x15
    // for plane 0 and 0x55 for plane 1, and byte 11 asks for the 16 data sectors and one spare
    // sector.
    for (size_t plane = 0; plane < 2; ++plane) {
        const auto& cdb = received[plane].sector;
        EXPECT_EQ(cdb[0] << 8 | cdb[1], 0xF033);
        EXPECT_EQ(cdb[2] << 8 | cdb[3], reply_[560] << 8 | reply_[561]);
        EXPECT_EQ(cdb[8], 0x15 | plane << 6);
        EXPECT_EQ(cdb[9] << 8 | cdb[10], recordPage);
        EXPECT_EQ(cdb[11], 16 + 1);
    }
    EXPECT_TRUE(Boxes().empty());

    // An output too small for every plane is refused before anything is read.
    EXPECT_EQ(page.ReadMarkBadInfo(handle, reply_.data(), cid_.data(), recordPage, out.data(),
                                   planeBytes),
              0);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Can't allocate memory to read MarkBad information !!"});
    // The reference still follows the drive's log, so a size of 2 shows that the refused call sent
    // nothing.
    EXPECT_EQ(received.size(), 2u);
    platform::storage::CloseDrive(handle);
}

TEST_F(SelfTestMarkBadTest, AFailedReadIsSaid) {
    // 0x33 is the low byte of the mark-bad read's 0xF033. The flash-ID read uses 0x20 and still
    // works, so the failure falls on the read under test.
    Rig({{1, "FailOpcode=0x33\n"}});
    DriveHandle handle = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ReadIds(handle);
    ASSERT_FALSE(HasFatalFailure());
    CSelfTestResultPage page;
    // Made large, 131072 bytes, so that the call is not refused for its output size before it
    // reaches the failing read.
    std::vector<uint8_t> out(4 * 64 * 512);
    EXPECT_EQ(page.ReadMarkBadInfo(handle, reply_.data(), cid_.data(), Vx(1).MarkBadRecordPage(),
                                   out.data(), out.size()),
              0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Read RunTime Bad information fail !!"});
    platform::storage::CloseDrive(handle);
}

}  // namespace
