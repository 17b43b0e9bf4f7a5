// Bad-block files and the dialog that builds them: entries as text, the
// files it writes byte for byte (through its own buttons and file
// questions), random blocks that stay inside their banks, and the inputs and
// damaged source files it refuses without touching the target.
#include "pages/bad_block_file.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QProgressBar>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "pages/bad_block_file_dlg.h"
#include "platform/fs.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using namespace badblock;

std::string ReadAll(const std::string& path) {
    std::string text;
    platform::fs::ReadFile(path, text);
    return text;
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(BadBlockEntry, ReadsEitherCaseAndRefusesWhatIsNoEntry) {
    struct Case {
        const char* text;
        bool agand;
        bool ok;
        int bank, block;
        uint8_t marks[4];
    } cases[] = {
        {"201F", false, true, 2, 0x01F, {}},
        {"a3ff", false, true, 10, 0x3FF, {}},
        {"F000", false, true, 15, 0, {}},
        {"01230F000f00", true, true, 0, 0x123, {0x0F, 0, 0x0F, 0}},
        {"2400", false, false, 0, 0, {}},  // block 1024 is beyond a bank
        {"2G1F", false, false, 0, 0, {}},  // not hex
        {"201", false, false, 0, 0, {}},   // too short
        {"201F", true, false, 0, 0, {}},   // a Non-AGAND entry read as AGAND
        {"01230F000F0X", true, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Entry e;
        ASSERT_EQ(ParseEntry(c.text, c.agand, &e), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(e.bank, c.bank) << c.text;
        EXPECT_EQ(e.block, c.block) << c.text;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(e.marks[p], c.marks[p]) << c.text << " page " << p;
    }
    EXPECT_EQ(FormatEntry(2, 0x1F, 1, false, 0), "201F");
    // Only the pages below the page count carry marks.
    EXPECT_EQ(FormatEntry(11, 0x3A0, 0x0B, true, 2), "B3A00F0F0000");
    EXPECT_EQ(FormatEntry(0, 5, 0x0C, true, 4), "000500000F0F");
}

TEST(BadBlockPlacement, NewBlocksKeepToTheirBankShareAndEndOnAFullBank) {
    BankTable table;
    Request r;
    r.agand = false;
    r.banks = 3;
    r.total = 7;  // shares of 3: banks 0 and 1 take 3, bank 2 the last one
    uint32_t next = 0;
    ASSERT_EQ(AddRandomBlocks(table, r, 0, false, [&] { return next++ * 37; }), "");
    int perBank[3] = {};
    for (int bank = 0; bank < 3; ++bank) {
        for (int block = 0; block < kBlocksPerBank; ++block)
            perBank[bank] += table.Mask(bank, block) != 0;
    }
    EXPECT_EQ(perBank[0], 3);
    EXPECT_EQ(perBank[1], 3);
    EXPECT_EQ(perBank[2], 1);

    // A generator stuck on one number still fills a whole bank and ends.
    BankTable full;
    r.banks = 1;
    r.total = kBlocksPerBank;
    ASSERT_EQ(AddRandomBlocks(full, r, 0, false, [] { return 0u; }), "");
    EXPECT_EQ(full.FreeBlocks(0, false), 0);
    // New files keep a block's byte twin free: half a bank is all they can take.
    BankTable fresh;
    EXPECT_EQ(
        AddRandomBlocks(fresh, r, 0, true, [] { return 0u; }),
        "Bank 0 has room for 512 more bad blocks, not 1024: lower Total BB or raise Total MU.");
    EXPECT_EQ(fresh.FreeBlocks(0, true), 512) << "a refusal places nothing";
}

class BadBlockDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dlg_.OnInitDialog();
        dlg_.random = [this] {
            if (draws_.empty()) return 0u;
            const uint32_t value = draws_.front();
            draws_.pop_front();
            return value;
        };
    }
    void Type(int id, const char* text) { dlg_.control<QLineEdit>(id)->setText(text); }
    void Press(int id) {
        auto* button = dlg_.control<QAbstractButton>(id);
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    void NonAgand(const char* banks, const char* total) {
        Press(CBadBlockFileDlg::IDC_NON_AGAND);
        Type(CBadBlockFileDlg::IDC_NON_AGAND_TOTAL_MU, banks);
        Type(CBadBlockFileDlg::IDC_NON_AGAND_TOTAL_BB, total);
    }
    void Agand(const char* banks, const char* pages, const char* total) {
        Press(CBadBlockFileDlg::IDC_AGAND);
        Type(CBadBlockFileDlg::IDC_AGAND_TOTAL_MU, banks);
        Type(CBadBlockFileDlg::IDC_PAGE_NO, pages);
        Type(CBadBlockFileDlg::IDC_AGAND_TOTAL_BB, total);
    }
    // Add BadBlock from source into target.
    void Add(const std::string& source, const std::string& target) {
        prompter_.queuePath(source);
        prompter_.queuePath(target);
        Press(CBadBlockFileDlg::IDC_ADD_BAD_BLOCK);
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    CBadBlockFileDlg dlg_;
    std::deque<uint32_t> draws_;
};

// Entries out of order and in either case, as another tool writes them.
constexpr const char* kNonAgandSource =
    "[BADBLOCK]\r\nBANKNUMBER=2\r\nFlashMakerID=2C\r\nTOTALBADBLOCK=3\r\n"
    "BAD0=13ff\r\nBad1=101F\r\nbad2=0005\r\n";

TEST_F(BadBlockDlgTest, AddCopiesASourceInBankAndBlockOrder) {
    EXPECT_TRUE(dlg_.control(CBadBlockFileDlg::IDC_PAGE_NO)->isEnabled());
    const std::string source = dir_ / "source.bad";
    WriteAll(source, kNonAgandSource);
    const std::string sorted =
        "[BADBLOCK]\r\nBANKNUMBER=2\r\nFlashMakerID=2C\r\nTOTALBADBLOCK=3\r\n"
        "Bad0=0005\r\nBad1=101F\r\nBad2=13FF\r\n";
    for (const char* total : {"3", "0"}) {
        NonAgand("2", total);
        EXPECT_FALSE(dlg_.control(CBadBlockFileDlg::IDC_PAGE_NO)->isEnabled());
        const std::string target = dir_ / (std::string("copy") + total + ".bad");
        Add(source, target);
        EXPECT_EQ(ReadAll(target), sorted) << "Total BB " << total;
    }
    EXPECT_TRUE(prompter_.shown().empty());
    EXPECT_EQ(dlg_.control<QProgressBar>(CBadBlockFileDlg::IDC_PROGRESS)->value(), 0);
}

TEST_F(BadBlockDlgTest, AddPutsNewAgandBlocksInTheNextBanksWithTheirPageMarks) {
    const std::string source = dir_ / "agand.bad";
    WriteAll(source, "[BADBLOCK]\r\nBANKNUMBER=0\r\nTOTALBADBLOCK=1\r\nBAD0=00100F0F0000\r\n");
    Agand("2", "2", "3");
    draws_ = {16, 0x3FF};  // the first falls on the source's block and is drawn again
    draws_.push_front(0x010);
    Add(source, dir_ / "more.bad");
    EXPECT_EQ(ReadAll(dir_ / "more.bad"),
              "[BADBLOCK]\r\nBANKNUMBER=0\r\nFlashMakerID=\r\nTOTALBADBLOCK=3\r\n"
              "Bad0=00100F0F0000\r\nBad1=03FF0F000000\r\nBad2=1000000F0000\r\n");
    EXPECT_EQ(dlg_.LastEntries(), 3);
}

TEST_F(BadBlockDlgTest, CreateWritesANewFileWithoutByteTwins) {
    NonAgand("1", "2");
    draws_ = {4, 4, 5};  // 4 is taken, 5 shares its byte: a new file skips both
    for (int i = 0; i < 5000; ++i) draws_.push_back(5);
    prompter_.queuePath(dir_ / "new.bad");
    Press(CBadBlockFileDlg::IDC_CREATE_NEW_BAD_BLOCK);
    EXPECT_EQ(ReadAll(dir_ / "new.bad"),
              "[BADBLOCK]\r\nBANKNUMBER=1\r\nFlashMakerID=\r\nTOTALBADBLOCK=2\r\n"
              "Bad0=0004\r\nBad1=0006\r\n");
}

TEST_F(BadBlockDlgTest, CancelledQuestionsWriteNothing) {
    NonAgand("1", "2");
    prompter_.queuePath(std::nullopt);
    Press(CBadBlockFileDlg::IDC_CREATE_NEW_BAD_BLOCK);
    prompter_.queuePath(dir_ / "source.bad");
    prompter_.queuePath(std::nullopt);
    Press(CBadBlockFileDlg::IDC_ADD_BAD_BLOCK);
    EXPECT_TRUE(prompter_.shown().empty());
    EXPECT_EQ(dlg_.LastWritten(), "");
}

// Inputs a person typed and source files the dialog refuses: one message,
// and the target as it was.
struct Refusal {
    const char* name;
    bool agand;
    const char* banks;
    const char* pages;
    const char* total;
    const char* source;  // nullptr: Create New
    const char* message;
};

class BadBlockRefusalTest : public BadBlockDlgTest,
                            public ::testing::WithParamInterface<Refusal> {};

TEST_P(BadBlockRefusalTest, SaysWhyAndLeavesTheTargetAlone) {
    const Refusal& c = GetParam();
    const std::string target = dir_ / "target.bad";
    WriteAll(target, "keep me\r\n");
    if (c.agand) {
        Agand(c.banks, c.pages, c.total);
    } else {
        NonAgand(c.banks, c.total);
    }
    if (c.source) {
        WriteAll(dir_ / "source.bad", c.source);
        Add(dir_ / "source.bad", target);
    } else {
        prompter_.queuePath(target);
        Press(CBadBlockFileDlg::IDC_CREATE_NEW_BAD_BLOCK);
    }
    ASSERT_EQ(prompter_.shown().size(), 1u);
    std::string text = prompter_.shown()[0].text;
    const std::string folder = dir_.path() + "/";
    for (size_t at; (at = text.find(folder)) != std::string::npos;) text.erase(at, folder.size());
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(prompter_.shown()[0].caption, "ERROR");
    EXPECT_EQ(ReadAll(target), "keep me\r\n");
}

constexpr const char* kOneEntry = "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBAD0=0005\r\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadBlockRefusalTest,
    ::testing::Values(
        Refusal{"NoBanks", false, "0", "", "5", nullptr, "Total MU must be a number from 1 to 16."},
        Refusal{"TooManyBanks", true, "17", "2", "5", nullptr,
                "Total MU must be a number from 1 to 16."},
        Refusal{"BanksNotANumber", false, "4x", "", "5", nullptr,
                "Total MU must be a number from 1 to 16."},
        Refusal{"NoPages", true, "1", "0", "5", nullptr, "Page No must be a number from 1 to 4."},
        Refusal{"TooManyPages", true, "1", "5", "5", nullptr,
                "Page No must be a number from 1 to 4."},
        Refusal{"MoreThanTheBanksHold", false, "2", "", "2049", nullptr,
                "Total BB must be a number from 0 to 2048 (2 banks of 1024 blocks)."},
        Refusal{"NewFileTooFull", false, "1", "", "600", nullptr,
                "Bank 0 has room for 512 more bad blocks, not 600: lower Total BB or raise Total "
                "MU."},
        // Fewer than the source holds would leave an empty target.
        Refusal{"BelowTheSource", false, "2", "", "2", kNonAgandSource,
                "Total BB (2) is below the 3 bad blocks of source.bad: nothing was written."}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DamagedSources, BadBlockRefusalTest,
    ::testing::Values(
        Refusal{"NegativeCount", false, "1", "", "5", "[BADBLOCK]\r\nTOTALBADBLOCK=-1\r\n",
                "source.bad: TOTALBADBLOCK \"-1\" is not a count of bad blocks (0 to 16384)."},
        Refusal{"HugeCount", false, "1", "", "5", "[BADBLOCK]\r\nTOTALBADBLOCK=99999\r\n",
                "source.bad: TOTALBADBLOCK \"99999\" is not a count of bad blocks (0 to 16384)."},
        Refusal{"MissingEntry", false, "1", "", "5",
                "[BADBLOCK]\r\nTOTALBADBLOCK=2\r\nBAD0=0005\r\n",
                "source.bad: entry BAD1 is missing."},
        Refusal{"NotHex", false, "1", "", "5", "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBAD0=00Z5\r\n",
                "source.bad: entry BAD0 \"00Z5\" is not an entry of the Non-AGAND layout."},
        Refusal{"WrongLayout", true, "1", "2", "5", kOneEntry,
                "source.bad: entry BAD0 \"0005\" is not an entry of the AGAND layout."},
        Refusal{"BankBeyondTotalMu", false, "1", "", "5",
                "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBAD0=3005\r\n",
                "source.bad: entry BAD0 is in bank 3, beyond the 1 banks of Total MU."}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST_F(BadBlockDlgTest, AMissingSourceIsSaid) {
    NonAgand("1", "5");
    Add(dir_ / "nothing.bad", dir_ / "target.bad");
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text,
              "Cannot read the bad-block file " + dir_ / "nothing.bad" + ".");
    EXPECT_FALSE(platform::fs::Exists(dir_ / "target.bad"));
}

}  // namespace
