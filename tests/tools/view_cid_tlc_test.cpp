// "Cmp TLC" and the TLC "Write Block" pressed on the debug dialog of a
// simulated TLC drive whose flash holds a known file and known faults: what
// each button sends, what it leaves in the flash array, and what it says.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <fstream>
#include <string>
#include <vector>

#include "sim/drive/vx_tlc.h"
#include "tests/tools/dump_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Dlg = CViewCidDlg;

constexpr uint32_t kPageBytes = 16384;      // one plane's page, two planes
constexpr uint32_t kSpan = 2 * kPageBytes;  // one page over both planes: 64 sectors
constexpr const char* kTlcBlock = "14";     // block 0x14; TLC blocks start at 0x10
constexpr uint32_t kTlcBlockNumber = 0x14;

// Layout 3: steps 0..7 (pages 0-2) pass over word lines 0 1 2 1 3 4 3 2.
const uint32_t kWordLineOfStep[8] = {0, 1, 2, 1, 3, 4, 3, 2};
const uint32_t kPagesOfWordLine[5] = {1, 2, 2, 3, 3};

Bytes FileData(size_t size) {
    Bytes d(size);
    for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(i * 13 + i / 509 + 1);
    return d;
}

// Where step i's data lie in the file: word line w of U pages at w x U pages.
size_t FileOffsetOfStep(uint32_t i) {
    const uint32_t w = kWordLineOfStep[i];
    return size_t{w} * kPagesOfWordLine[w] * kSpan;
}

class ViewCidTlcTest : public dumptest::DumpFixture {
  protected:
    static sim::VxProfile Tlc() { return IspProfile(); }
    void StartTlc(sim::VxProfile profile = Tlc()) {
        Start(profile);
        dlg_->control<QCheckBox>(Dlg::IDC_TLC)->setChecked(true);
        Vx().SetReceivedLog(true);
        NewBoxes();
    }
    void Range(const char* block, const char* start, const char* end) {
        Set(Dlg::IDC_BLOCK, block);
        Set(Dlg::IDC_START_PAGE, start);
        Set(Dlg::IDC_END_PAGE, end);
    }
    std::string File(const Bytes& data, const std::string& name = "tlc.bin") {
        const std::string path = Folder() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        return path;
    }
    void Write(const std::string& path) {
        prompter_.queuePath(path);
        Press(Dlg::IDC_WRITE_BLOCK);
    }
    void Compare(const std::string& path) {
        prompter_.queuePath(path);
        Press(Dlg::IDC_CMP_TLC);
    }
    std::string Status() {
        return dlg_->control<QLabel>(Dlg::IDC_TEST_STATUS)->text().toStdString();
    }
    // One physical page of one plane (data only) of block 0x14.
    Bytes Physical(uint32_t page, int plane, uint32_t block = kTlcBlockNumber) {
        Bytes raw(Vx().flash().geometry().rawPageBytes());
        EXPECT_TRUE(Vx().flash().Read({0, 0, plane, block, page}, raw.data()));
        raw.resize(kPageBytes);
        return raw;
    }
    // The boxes since the last call.
    std::vector<std::string> NewBoxes() {
        std::vector<std::string> all = Boxes();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    size_t seen_ = 1;
};

// The whole road: the write sends each step its word line's file data and
// leaves them in the word line's pages; the compare reads every step back
// and finds nothing.
TEST_F(ViewCidTlcTest, AWrittenTlcRangeLiesInItsWordLinesAndComparesClean) {
    StartTlc();
    EXPECT_TRUE(dlg_->control(Dlg::IDC_CMP_TLC)->isEnabled());
    const Bytes data = FileData(15 * kSpan);  // up to word line 4: 4 x 3 pages + 3
    const std::string path = File(data);
    Range(kTlcBlock, "0", "2");
    Write(path);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Write Block Success!"});
    EXPECT_EQ(Status(), "Write Block: 8 of 8 pages written");

    const auto writes = Of(0x0B);
    ASSERT_EQ(writes.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint32_t units = kPagesOfWordLine[kWordLineOfStep[i]];
        EXPECT_EQ(writes[i]->sector[2] << 8 | writes[i]->sector[3], 0x14);
        EXPECT_EQ(writes[i]->sector[4], i);
        EXPECT_EQ(writes[i]->sector[7], 0);
        EXPECT_EQ(writes[i]->sector[11], units * 64);
        const size_t at = FileOffsetOfStep(i);
        EXPECT_EQ(writes[i]->data, Bytes(data.begin() + at, data.begin() + at + units * kSpan));
    }
    // Word line w's pages, plane after plane, hold the file at w x U pages.
    const sim::VxTlcLayout layout(3, Vx().flash().geometry().pagesPerBlock);
    for (uint32_t w = 0; w < 5; ++w) {
        for (uint32_t u = 0; u < kPagesOfWordLine[w]; ++u) {
            for (int plane : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "word line " << w << " page " << u);
                const size_t at =
                    (size_t{w} * kPagesOfWordLine[w] + u) * kSpan + plane * kPageBytes;
                EXPECT_EQ(Physical(layout.FirstPageOf(w) + u, plane),
                          Bytes(data.begin() + at, data.begin() + at + kPageBytes));
            }
        }
    }

    Compare(path);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{});
    EXPECT_EQ(Status(), "Cmp TLC: 8 of 8 pages compared, 0 differ");
    const auto reads = Of(0x0A);
    ASSERT_EQ(reads.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(reads[i]->sector[4], i);
        EXPECT_EQ(reads[i]->sector[11], kPagesOfWordLine[kWordLineOfStep[i]] * 64);
    }
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dlg_->control(Dlg::IDC_CMP_TLC)->isEnabled());

    // The cells take a step once per erase: the same write again fails at its first step.
    Write(path);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Write Page 0x0 fail"});
    EXPECT_EQ(Status(), "Write Block: 0 of 8 pages written; Write Page 0x0 fail");
}

// Each fault of the flash is said once per page that meets it, with the
// message of its kind; a page that cannot be read ends the compare there.
TEST_F(ViewCidTlcTest, FaultyPagesAreEachSaidOnceByTheirKind) {
    const struct {
        const char* name;
        const char* block;
        sim::FlashFaults faults;
        std::vector<std::string> boxes;
        const char* status;
    } cases[] = {
        // Page 2 is word line 1's second page, named by steps 1 and 3.
        {"flipped bits in a TLC block",
         kTlcBlock,
         {{{0x14, 2, 2}}, 300, 0x08, {}, {}, {}, {}, {}},
         {"A5.Compare Page 0x1 fail", "A5.Compare Page 0x3 fail"},
         "Cmp TLC: 8 of 8 pages compared, 2 differ"},
        // Pages 3-4 are word line 2 (steps 2 and 7): its program never happened.
        {"dropped programs in a TLC block",
         kTlcBlock,
         {{}, 0, 1, {}, {{0x14, 3, 4}}, {}, {}, {}},
         {"A8.Compare Page 0x2 fail", "A8.Compare Page 0x7 fail"},
         "Cmp TLC: 8 of 8 pages compared, 2 differ"},
        // Page 6 is word line 3, first met at step 4.
        {"an unreadable TLC page",
         kTlcBlock,
         {{}, 0, 1, {{0x14, 6, 6}}, {}, {}, {}, {}},
         {"Read Page 0x4 fail"},
         "Cmp TLC: 4 of 8 pages compared, 0 differ; Read Page 0x4 fail"},
        // An SLC block: one page over both planes per step, pages 0-2.
        {"flipped bits in an SLC block",
         "5",
         {{{5, 1, 1}}, 100, 0x80, {}, {}, {}, {}, {}},
         {"A1.Compare Page 0x1 fail"},
         "Cmp TLC: 3 of 3 pages compared, 1 differ"},
        {"a dropped SLC program",
         "5",
         {{}, 0, 1, {}, {{5, 2, 2}}, {}, {}, {}},
         {"A3.Compare Page 0x2 fail"},
         "Cmp TLC: 3 of 3 pages compared, 1 differ"},
        {"an unreadable SLC page",
         "5",
         {{}, 0, 1, {{5, 0, 0}}, {}, {}, {}, {}},
         {"Read Page 0x0 fail"},
         "Cmp TLC: 0 of 3 pages compared, 0 differ; Read Page 0x0 fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile = Tlc();
        profile.flashFaults = c.faults;
        StartTlc(profile);
        const std::string path = File(FileData(15 * kSpan));
        Range(c.block, "0", "2");
        Write(path);
        ASSERT_EQ(NewBoxes(), std::vector<std::string>{"Write Block Success!"});
        for (size_t i = 0; i < c.boxes.size(); ++i) prompter_.queueAnswer(ui::IDOK);
        Compare(path);
        EXPECT_EQ(NewBoxes(), c.boxes);
        EXPECT_EQ(Status(), c.status);
    }
}

// The fill value replaces the file: an erased block matches 0xFF, and
// differs from anything else as erased; Cancel to a difference stops there.
TEST_F(ViewCidTlcTest, TheFillValueReplacesTheFileAndCancelStopsAtADifference) {
    StartTlc();
    Range(kTlcBlock, "0", "2");
    Set(Dlg::IDC_FILL, "FF");
    Press(Dlg::IDC_CMP_TLC);
    EXPECT_TRUE(prompter_.asked().empty()) << "no file is asked for";
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{});
    EXPECT_EQ(Status(), "Cmp TLC: 8 of 8 pages compared, 0 differ");

    Set(Dlg::IDC_FILL, "5A");
    prompter_.queueAnswer(ui::IDOK);
    prompter_.queueAnswer(ui::IDCANCEL);
    Press(Dlg::IDC_CMP_TLC);
    EXPECT_EQ(NewBoxes(),
              (std::vector<std::string>{"A8.Compare Page 0x0 fail", "A8.Compare Page 0x1 fail"}));
    EXPECT_EQ(Status(), "Cmp TLC: 2 of 8 pages compared, 2 differ; stopped");
    EXPECT_EQ(Of(0x0A).size(), 8u + 2u);

    // Written from the file, the pages differ from the fill value as data.
    const std::string path = File(FileData(15 * kSpan));
    Write(path);
    ASSERT_EQ(NewBoxes(), std::vector<std::string>{"Write Block Success!"});
    prompter_.queueAnswer(ui::IDCANCEL);
    Press(Dlg::IDC_CMP_TLC);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"A7.Compare Page 0x0 fail"});
    Range("5", "3", "3");
    Set(Dlg::IDC_FILL, "");
    Write(path);
    ASSERT_EQ(NewBoxes(), std::vector<std::string>{"Write Block Success!"});
    Set(Dlg::IDC_FILL, "5A");
    prompter_.queueAnswer(ui::IDOK);
    Press(Dlg::IDC_CMP_TLC);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"A2.Compare Page 0x3 fail"});

    // An SLC block's range ends at its last page in SLC use.
    Set(Dlg::IDC_FILL, "ff");
    const uint32_t slcPages = sim::VxTlcLayout(3, 576).wordLines();
    Set(Dlg::IDC_START_PAGE, QString::number(slcPages - 2, 16));
    Set(Dlg::IDC_END_PAGE, "FFFF");
    Press(Dlg::IDC_CMP_TLC);
    EXPECT_EQ(Status(), "Cmp TLC: 2 of 2 pages compared, 0 differ");
    EXPECT_EQ(Of(0x0A).back()->sector[4], slcPages - 1);
    EXPECT_EQ(Of(0x0A).back()->sector[11], 64);
}

// What is refused before any page command, and what it says.
TEST_F(ViewCidTlcTest, ARangeOrDriveTheToolCannotWalkIsRefusedBeforeAnyPage) {
    sim::VxProfile slc = Tlc();
    slc.flashType = 1;
    sim::VxProfile notIsp = Tlc();
    notIsp.parameterFlag = false;
    sim::VxProfile bigPages = Tlc();
    bigPages.geometry.pageBytes = 32768;  // 128 sectors a page over both planes
    sim::VxProfile hugePages = bigPages;
    hugePages.geometry.planes = 4;
    const struct {
        const char* name;
        sim::VxProfile profile;
        const char* block;
        const char* start;
        const char* end;
        std::string box;
        bool tableRead;
    } cases[] = {
        {"a drive without TLC blocks", slc, kTlcBlock, "0", "2", "Read TLC Table fail!", true},
        {"a drive not in ISP", notIsp, kTlcBlock, "0", "2", "It is not ISP mode!", false},
        {"no start page", Tlc(), kTlcBlock, "", "2", "Please input Start Page address!", false},
        {"no end page", Tlc(), kTlcBlock, "0", " ", "Please input End Page address!", false},
        {"start after end", Tlc(), kTlcBlock, "3", "2", "Please Check Start and End Page address!",
         false},
        {"a page that is no hex", Tlc(), kTlcBlock, "0", "2G",
         "Please Check Start and End Page address!", false},
        {"an index past the table", Tlc(), kTlcBlock, "0", "580",
         "Start or End Page address exceeds page number per block!", true},
        {"an SLC start past its pages", Tlc(), "5", "C1", "C2",
         "Start or End Page address exceeds page number per block!", true},
        {"a word line past one command", bigPages, kTlcBlock, "0", "2",
         "A word line of 256 sectors exceeds the 255 sectors of one command", true},
        {"a page past one command", hugePages, "5", "0", "0", "It exceeds 256 sectorperpage", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartTlc(c.profile);
        Range(c.block, c.start, c.end);
        for (int button : {Dlg::IDC_CMP_TLC, Dlg::IDC_WRITE_BLOCK}) {
            Press(button);
            EXPECT_EQ(NewBoxes(), std::vector<std::string>{c.box});
            EXPECT_EQ(!Of(0x22).empty(), c.tableRead);
            EXPECT_TRUE(Of(0x0A).empty() && Of(0x0B).empty());
            EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(prompter_.asked().size(), 0u) << "the file is asked for after the checks";
    }
}

// The file: data that end too soon end the walk where they do, a file that
// cannot be read is said, and a cancelled question ends the tool silently.
TEST_F(ViewCidTlcTest, TheFileMustHoldEveryWordLineTheRangeTakes) {
    StartTlc();
    Range(kTlcBlock, "0", "2");
    // Word line 3 (step 4) lies at pages 9-11: the file ends in it.
    Write(File(FileData(10 * kSpan)));
    EXPECT_EQ(NewBoxes(),
              std::vector<std::string>{"Read WordLine overflow witnin File data buffer!"});
    EXPECT_EQ(Of(0x0B).size(), 4u);
    Compare(Folder() + "/missing.bin");
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Open " + Folder() + "/missing.bin fail"});
    prompter_.queuePath(std::nullopt);
    Press(Dlg::IDC_CMP_TLC);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{});
    EXPECT_TRUE(Of(0x0A).empty());
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

// Cancel pressed while a write runs stops it before its next command.
TEST_F(ViewCidTlcTest, CancelStopsAWriteBetweenTwoWordLines) {
    StartTlc();
    Range(kTlcBlock, "0", "2");
    dlg_->onWorkProgress = [this](int percent) {
        if (percent >= 25) Press(Dlg::IDC_CANCEL_WORK);
    };
    Write(File(FileData(15 * kSpan)));
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{});
    EXPECT_EQ(Status(), "Write Block: 2 of 8 pages written; cancelled");
    EXPECT_EQ(Of(0x0B).size(), 2u);
    EXPECT_FALSE(dlg_->Busy());
    EXPECT_TRUE(dlg_->control(Dlg::IDC_WRITE_BLOCK)->isEnabled());
}

// Without "TLC" checked "Cmp TLC" is off and "Write Block" writes the
// view's data page by page.
TEST_F(ViewCidTlcTest, TheCheckBoxChoosesTheBlockWrite) {
    StartTlc();
    dlg_->control<QCheckBox>(Dlg::IDC_TLC)->setChecked(false);
    EXPECT_FALSE(dlg_->control(Dlg::IDC_CMP_TLC)->isEnabled());
    Range("5", "0", "1");
    Press(Dlg::IDC_WRITE_BLOCK);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Write Block OK"});
    EXPECT_TRUE(prompter_.asked().empty());
    EXPECT_TRUE(Of(0x22).empty());
    EXPECT_EQ(Of(0x0B).size(), 2u);
}

}  // namespace
