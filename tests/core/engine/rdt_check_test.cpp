// The reliability-test check against the simulated controller (a drive back
// from its test, passing, failing, or with a damaged result), and the two
// report files against a small result worked out by hand.
#include "engine/rdt_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/core/engine/engine_support.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// Writes column padding as a count, so an expected report line shows its gaps as numbers that can
// be checked against the columns.
std::string Spaces(size_t n) {
    return std::string(n, ' ');
}

// Low byte first. Neither helper grows the buffer, so the caller must leave room for two bytes
// from `at`.
void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Built from two 16-bit halves, low half first: 123456 is 0x0001E240 and lands as 40 E2 01 00.
// Needs four bytes from `at`.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    PutLe16(b, at, static_cast<uint16_t>(v));
    PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// The lines of a report file: its text up to the zero padding, split at the
// CR CR LF that ends every line. False when a line ends otherwise.
bool ReportLines(const std::string& file, std::vector<std::string>* lines) {
    // With no zero in the file, find gives npos and substr takes the whole of it, so an unpadded
    // file is still split.
    const std::string text = file.substr(0, file.find('\0'));
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\r\n", at);
        // Text left over after the last line end is a failure too. The lines found up to there
        // stay in the vector.
        if (end == std::string::npos) return false;
        const std::string line = text.substr(at, end - at);
        // Catches a line end of another form inside a line. "abc" followed by CR CR CR LF matches
        // one character late, leaving "abc" plus a CR, which is refused here.
        if (line.find_first_of("\r\n") != std::string::npos) return false;
        lines->push_back(line);
        at = end + 3;
    }
    return true;
}

// Fixture for both ways in: tests that call the report writer with buffers filled by hand, and
// tests that run the check against the simulated drive. A test changes profile_, faults_ or
// serial_ first, then calls PrepareRun, and sets flags on test_->image only after that, because
// PrepareRun is what gives it the port object.
class RdtCheckTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::error_code ec;
        // Files() lists whatever the folder holds, so reports of an earlier test must go first.
        // The error code overload keeps a missing folder from throwing.
        fs::remove_all(RdtFolder(), ec);
        // A drive back from its reliability test, still running that firmware.
        profile_.initialState = sim::VxFwState::kIspRdt;
        profile_.rdtForm = true;
    }
    // The drive and a port object as the worker's prologue leaves it.
    void PrepareRun() {
        // Prepare has to come first: the tests that drop test_ rely on it to make the object that
        // the next line resets.
        Prepare();
        test_->ResetPortRun();
    }
    static std::string RdtFolder() { return kit().folder + "/RDT File"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code overload a missing folder gives an empty range, so "no files" and
        // "no folder" look the same to the tests. Directory order is unspecified, hence the sort
        // below; '.' sorts before '_', which puts the .txt ahead of the _RDT.bin.
        for (const auto& entry : fs::directory_iterator(RdtFolder(), ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Report(const std::string& name) {
        std::vector<std::string> lines;
        // An EXPECT, since gtest's fatal assertions cannot be used in a function that returns a
        // value. After a failure the caller still gets the lines split so far, so it should check
        // the size before indexing.
        EXPECT_TRUE(ReportLines(ReadFile("RDT File/" + name), &lines)) << name;
        return lines;
    }
};

// --- the report files, against a result worked out by hand ---

TEST_F(RdtCheckTest, ReportFilesMatchTheResultLineByLine) {
    // The space matters: the report files take their name from the part before it, AB12.
    serial_ = "AB12 CD";
    PrepareRun();

    // One byte per limit, each at its own offset in the page. The values all differ, so a limit
    // printed on the wrong line shows up in the comparison.
    std::vector<uint8_t> thresholds(kRdtThresholdPageSize, 0);
    thresholds[451] = 70;
    thresholds[491] = 40;
    thresholds[445] = 20;
    thresholds[447] = 10;
    thresholds[446] = 5;
    thresholds[459] = 30;
    // 255 turns the temperature limit off and is printed as "Don't Care"; the empty-result test
    // below shows that 254 is still printed as a number.
    thresholds[441] = 255;

    std::vector<uint8_t> result(4096, 0);  // 8 sectors
    // The run time is held in tenths of a second and the report drops the fraction: 123456 / 10
    // gives 12345.
    PutLe32(result, 0, 123456);            // 12345.6 s
    PutLe16(result, 4, 2);                 // ECC fails
    PutLe16(result, 6, 1);                 // program fails
    PutLe16(result, 8, 1);                 // erase fails
    // The total of the three counts above, 2 + 1 + 1, which is also the number of records filled
    // in below.
    PutLe16(result, 10, 4);
    // The tag of a result. Check_RDT turns down a result without it, while the report writer does
    // not ask for it: the tests below hand it untagged buffers and still expect 1.
    result[12] = 'R';
    result[13] = 'D';
    result[14] = 'T';
    result[31] = 61;
    // The fields of one fail record that the report shows. The loop below puts them at their
    // offsets, so the order here is free.
    struct Record {
        uint16_t block, page;
        uint8_t source, bits, ce, channel, plane;
    };
    // The records carry no kind of their own that the headings follow: the counts divide the list
    // in order. With 2, 1 and 1, the first two are ECC fails, the third a program fail and the
    // fourth an erase fail, even though the fourth has a source the report does not know.
    const Record records[] = {
        {5, 100, 0, 45, 1, 2, 1},    // below the TLC start: SLC
        {300, 7, 240, 80, 0, 0, 0},  // a cache-read ECC fail
        {301, 12, 1, 0, 9, 3, 1},    // CE 9: listed, not counted in the table
        {16, 999, 7, 0, 7, 3, 0},    // at the TLC start: TLC; erase fails show no page
    };
    for (size_t k = 0; k < 4; ++k) {
        // Records are 32 bytes apart after a 64-byte header, so these four start at 64, 96, 128
        // and 160.
        const size_t at = 64 + 32 * k;
        PutLe16(result, at + 2, records[k].block);
        PutLe16(result, at + 4, records[k].page);
        result[at + 6] = records[k].source;
        result[at + 7] = records[k].bits;
        result[at + 8] = records[k].ce;
        result[at + 9] = records[k].channel;
        result[at + 16] = records[k].plane;
    }
    // Four bytes of erase count per block. 70000 does not fit in 16 bits, so block 2 shows that
    // the whole value is read.
    std::vector<uint8_t> info(kRdtInfoSize, 0);
    PutLe32(info, 0, 12);
    PutLe32(info, 8, 70000);
    PutLe32(info, 12, 99);  // block 3: beyond the block count

    // The last four arguments are the block count 3, two flags and the TLC start block 16. With
    // both flags 1 the report opens with the PASS line; with both 0, as in the next test, it opens
    // with "RDT Info is not exist !".
    ASSERT_EQ(WriteRDTReport7092(test_.get(), result.data(), 4096, info.data(), kRdtInfoSize,
                                 thresholds.data(), 3, 1, 1, 16),
              1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"AB12.txt", "AB12_RDT.bin"}));

    const std::string dashes59(59, '-');
    // Compared character by character. The table adds up to 3 for 4 records, as CE 9 has no
    // column. Region follows the block: 5 is below 16 and so SLC, while 16 itself is TLC. Padding
    // shrinks as the text before it grows, keeping the block number at column 37: 22 + 15, 26 + 11
    // and 24 + 13.
    const std::vector<std::string> expected = {
        "RDT result ==> PASS!",
        "",
        "<< RDT Threshold Setting >>",
        dashes59,
        "TLC ECC Error Bit Threshold : 70",
        "SLC ECC Error Bit Threshold : 40",
        "ECC Fail Count Threshold    : 20",
        "Program Fail Count Threshold: 10",
        "Erase Fail Count Threshold  : 5",
        "Total Fail Count Threshold  : 30",
        "Temperature Threshold       : Don't Care",
        "",
        "<< RDT Result >>",
        dashes59,
        "Total Run Time is 12345 seconds.",
        "ECC Fail Counts are 2.",
        "Program Fail Counts are 1.",
        "Erase Fail Counts are 1.",
        "Total Fail Counts are 4.",
        "Hgihest Temperature is 61.",
        "TLC Start Block is 16",
        "",
        "<< Total Bad Count of each CH/CE >>",
        dashes59,
        "       CE0    CE1    CE2    CE3    CE4    CE5    CE6    CE7",
        "CH0    001    000    000    000    000    000    000    000",
        "CH1    000    000    000    000    000    000    000    000",
        "CH2    000    001    000    000    000    000    000    000",
        "CH3    000    000    000    000    000    000    000    001",
        "",
        "<< Bad Block information >>",
        std::string(123, '-'),
        "                                   Block       Page      Fail Source        ECC Fail Bits"
        "    Channel       CE       Plane",
        "(SLC Region)ECC Fail 1" + Spaces(15) + "5" + Spaces(9) + "100" + Spaces(7) +
            "ECC Fail             45" + Spaces(17) + "2" + Spaces(10) + "1" + Spaces(10) + "1",
        "(TLC Region)ECC Fail 2" + Spaces(15) + "300" + Spaces(7) + "7" + Spaces(9) +
            "ECC Fail(Cache Read)   80" + Spaces(17) + "0" + Spaces(10) + "0" + Spaces(10) + "0",
        "(TLC Region)Program Fail 1" + Spaces(11) + "301" + Spaces(7) + "12" + Spaces(8) +
            "Program Fail         0" + Spaces(18) + "3" + Spaces(10) + "9" + Spaces(10) + "1",
        "(TLC Region)Erase Fail 1" + Spaces(13) + "16" + Spaces(8) + "NA" + Spaces(8) +
            "Unknown Fail Source: 7   0" + Spaces(18) + "3" + Spaces(10) + "7" + Spaces(10) + "0",
        "",
        "=============================Erase Counts Info====================================",
        "Block       Erase Count",
        "00000           12",
        "00001           0",
        "00002           70000",
    };
    const std::string file = ReadFile("RDT File/AB12.txt");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReportLines(file, &lines));
    // Must stop the test on a mismatch, because the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;

    // The text mode file: 65,536 bytes of text and zero padding, each line
    // feed preceded by its carriage return.
    const size_t feeds = std::count(file.begin(), file.end(), '\n');
    // Text mode adds one byte per line feed, so the size on disk depends on the number of lines:
    // the 43 lines here make 65536 + 43 = 65579 bytes.
    EXPECT_EQ(file.size(), kRdtReportTextBytes + feeds);
    const size_t textEnd = file.find('\0');
    EXPECT_TRUE(std::all_of(file.begin() + static_cast<std::ptrdiff_t>(textEnd), file.end(),
                            [](char c) { return c == '\0'; }));

    // The raw copy: the result read, then zeros up to 32,768 bytes.
    const std::string bin = ReadFile("RDT File/AB12_RDT.bin");
    // Fatal on purpose: substr(4096) below throws if the file is shorter than that.
    ASSERT_EQ(bin.size(), kRdtResultFileBytes);
    EXPECT_EQ(bin.substr(0, 4096), std::string(result.begin(), result.end()));
    EXPECT_EQ(bin.substr(4096), std::string(kRdtResultFileBytes - 4096, '\0'));
}

TEST_F(RdtCheckTest, ReportOfAnEmptyResultHasOnlyItsHeadings) {
    PrepareRun();
    std::vector<uint8_t> thresholds(kRdtThresholdPageSize, 0);
    // The highest value that still counts as a limit, one below the 255 that means "Don't Care".
    thresholds[441] = 254;
    std::vector<uint8_t> result(4096, 0);
    // 9 tenths divided by 10 is 0, so the report says 0 seconds rather than rounding up.
    PutLe32(result, 0, 9);  // below one second
    // No information buffer and a block count of 0: the erase-count heading is still written, with
    // no rows under it.
    ASSERT_EQ(WriteRDTReport7092(test_.get(), result.data(), 4096, nullptr, 0, thresholds.data(), 0,
                                 0, 0, 0),
              1);
    const std::vector<std::string> lines = Report("SIM0000000000000.txt");
    // 36 lines are the fixed part of a report. The hand-worked result above has 43: the same 36,
    // plus 4 records and 3 erase counts.
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0], "RDT Info is not exist !");
    EXPECT_EQ(lines[10], "Temperature Threshold       : 254");
    EXPECT_EQ(lines[14], "Total Run Time is 0 seconds.");
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(lines[25 + ch], "CH" + std::to_string(ch) +
                                      "    000    000    000    000    000    000    000    000");
    }
    // The bad-block heading, then straight to the erase counts.
    EXPECT_EQ(lines[32].substr(0, 40), Spaces(35) + "Block");
    EXPECT_EQ(lines[33], "");
    EXPECT_EQ(lines.back(), "Block       Erase Count");
}

// Records, CE and channel numbers, and the block count come from the drive:
// none of them may reach beyond the buffers and the table they index.
TEST_F(RdtCheckTest, ReportStaysWithinWhatTheDriveGave) {
    PrepareRun();
    // (128 - 64) / 32 = 2 records, while the two counts below claim 60000 each. The writer has to
    // stop at the buffer's end, not at the counts.
    std::vector<uint8_t> result(128, 0);  // room for two records
    PutLe32(result, 0, 100);
    PutLe16(result, 4, 60000);
    PutLe16(result, 6, 60000);
    // The first record points far outside the table of 4 channels by 8 CEs; the second points at
    // its very last cell, which must still be counted.
    result[64 + 8] = 200;  // CE
    result[64 + 9] = 255;  // channel
    result[96 + 8] = 7;
    result[96 + 9] = 3;
    // 64 / 4 = 16 counts, against the 65535 blocks the call claims. The call also passes no
    // threshold page, which the writer has to accept.
    std::vector<uint8_t> info(64, 0);  // 16 erase counts
    ASSERT_EQ(WriteRDTReport7092(test_.get(), result.data(), 128, info.data(), 64, nullptr, 65535,
                                 1, 0, 0),
              1);
    const std::vector<std::string> lines = Report("SIM0000000000000.txt");
    const auto first = std::find(lines.begin(), lines.end(), "Block       Erase Count");
    ASSERT_NE(first, lines.end());
    // Takes the heading off the distance to the end, leaving the erase-count rows.
    EXPECT_EQ(lines.end() - first - 1, 16);
    // rfind with position 0 tests only the start of the line. Both records have block 0 and the
    // TLC start is 0, so both belong to the TLC region.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("(TLC Region)", 0) == 0; }),
              2);
    // A single 001 in the last cell: the record with CE 200 and channel 255 is listed but left no
    // mark in this row.
    EXPECT_EQ(lines[28], "CH3    000    000    000    000    000    000    000    001");
}

TEST_F(RdtCheckTest, SerialNumberNamesTheFilesWithinTheFolder) {
    struct Case {
        const char* serial;
        const char* file;
    };
    const Case cases[] = {
        {"AB12 CD", "AB12"},
        {"..\\..\\EVIL", ".._.._EVIL"},
        {"A/B:C*D?", "A_B_C_D_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // From the second case on, a drive is still open under the previous serial. The object is
        // dropped before its handle is closed, and the handle is marked invalid so that it is not
        // closed again.
        if (handle_ != ps::kInvalidDriveHandle) {
            test_.reset();
            ps::CloseDrive(handle_);
            handle_ = ps::kInvalidDriveHandle;
        }
        std::error_code ec;
        // Files() would otherwise list the previous case's reports as well.
        fs::remove_all(RdtFolder(), ec);
        serial_ = c.serial;
        PrepareRun();
        std::vector<uint8_t> result(4096, 0);
        ASSERT_EQ(
            WriteRDTReport7092(test_.get(), result.data(), 4096, nullptr, 0, nullptr, 0, 1, 1, 0),
            1);
        EXPECT_EQ(Files(), (std::vector<std::string>{std::string(c.file) + ".txt",
                                                     std::string(c.file) + "_RDT.bin"}));
    }
}

TEST_F(RdtCheckTest, AFolderThatCannotBeMadeIsReportedNotPassedOver) {
    // A plain file holding the folder's name keeps the folder from being made, so the writer must
    // return 0 here.
    PrepareRun();
    // A file where the folder should be.
    ASSERT_TRUE(platform::fs::WriteFileAtomic(RdtFolder(), "in the way"));
    std::vector<uint8_t> result(4096, 0);
    EXPECT_EQ(WriteRDTReport7092(test_.get(), result.data(), 4096, nullptr, 0, nullptr, 0, 1, 1, 0),
              0);
    std::error_code ec;
    // With the obstacle gone, the same call with the same arguments succeeds, which pins the
    // failure above on the folder alone.
    fs::remove(RdtFolder(), ec);
    // The folder is made with its parents when missing.
    EXPECT_EQ(WriteRDTReport7092(test_.get(), result.data(), 4096, nullptr, 0, nullptr, 0, 1, 1, 0),
              1);
    EXPECT_EQ(Files().size(), 2u);
}

// --- the check against the model ---

struct CheckCase {
    // Doubles as the test's name once other characters are replaced by underscores, so two names
    // must still differ after that.
    const char* name;
    // Applied before PrepareRun, while the profile and faults can still shape the drive.
    std::function<void(sim::VxProfile&, sim::DriveFaults&)> setup;
    // The return value of Check_RDT: 1 for a drive that passes, 0 otherwise.
    int result;
    uint32_t error;
    // Expected commandStatusValue: 2 in the time-out cases, 4 where the result or information is
    // unreadable, and 0 where the data arrived but was turned down or judged.
    int32_t value;
    // Whether reports are written. They follow a verdict, pass or fail; a check that ends before
    // one leaves no files.
    bool files;
};

// gtest finds this through the argument's namespace, so it has to stay in the same one as
// CheckCase.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class RdtCheckModelTest : public RdtCheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RdtCheckModelTest, DecidesByTheDrivesResult) {
    const CheckCase& c = GetParam();
    // Has to run before PrepareRun, which sets up the drive from these two.
    c.setup(profile_, faults_);
    PrepareRun();
    EXPECT_EQ(Check_RDT(test_.get()), c.result);
    EXPECT_EQ(test_->errorCode, c.error);
    EXPECT_EQ(test_->commandStatusValue, c.value);
    if (c.files) {
        EXPECT_EQ(Files(),
                  (std::vector<std::string>{"SIM0000000000000.txt", "SIM0000000000000_RDT.bin"}));
        const std::vector<std::string> lines = Report("SIM0000000000000.txt");
        ASSERT_FALSE(lines.empty());
        // A failing verdict has its report too; only the first line tells the two apart here.
        EXPECT_EQ(lines[0], c.result ? "RDT result ==> PASS!" : "RDT result ==> Fail!");
    } else {
        EXPECT_TRUE(Files().empty());
    }
}

// The cases fall into three groups: verdicts on a sound result, results that cannot be used, and
// reads that fail. Each failing read must give the error of its own step, so the hang opcodes walk
// through the check: 0x20 flash ID, 0x12 threshold page, 0x04 parameter, 0xBC result.
const CheckCase kCheckCases[] = {
    {"healthy drive", [](sim::VxProfile&, sim::DriveFaults&) {}, 1, 0, 0, true},
    {"ECC fails over their threshold",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         // The last three arguments are the numbers of ECC, program and erase fails, so this is 21
         // ECC fails and no others.
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 21, 0, 0);
     },
     0, kErrRdtResultFail, 0, true},
    {"program fails over their threshold",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 0, 11, 0);
     },
     0, kErrRdtResultFail, 0, true},
    {"too hot",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         p.rdt.highestTemperature = 90;
         p.rdt.temperatureThreshold = 85;
     },
     0, kErrRdtResultFail, 0, true},
    {"hot but the temperature is not checked",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         p.rdt.highestTemperature = 120;
         p.rdt.temperatureThreshold = 255;
     },
     1, 0, 0, true},
    {"too many fails in total",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         // 3 + 2 + 1 = 6 fails against a total of 5. The total has to be judged by itself, as no
         // single kind reaches that number.
         p.rdt.totalFailCountThreshold = 5;
         p.rdt.fails = sim::MakeRdtFails(p.geometry, p.rdt.firstTestedBlock, 3, 2, 1);
     },
     0, kErrRdtResultFail, 0, true},
    {"no test ran", [](sim::VxProfile& p, sim::DriveFaults&) { p.rdt.ran = false; }, 0,
     kErrNoRdtInfo, 0, false},
    {"result without its tag",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.rdt.fault = sim::VxRdtFault::kNoSignature; }, 0,
     kErrNoRdtInfo, 0, false},
    {"counts beyond the page under a passing verdict",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.rdt.fault = sim::VxRdtFault::kCountsBeyondPage; },
     0, kErrNoRdtInfo, 0, false},
    {"result unreadable",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.rdt.fault = sim::VxRdtFault::kResultUnreadable; },
     0, kErrReadRdtResult, 4, false},
    {"information unreadable",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.rdt.fault = sim::VxRdtFault::kInfoUnreadable; },
     0, kErrReadRdtInfo, 4, false},
    {"time-out at the result read",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.hangOpcode = 0xBC; }, 0, kErrReadRdtResult, 2,
     false},
    {"time-out at the flash-ID read",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.hangOpcode = 0x20; }, 0, kErrReadFlashId, 2,
     false},
    {"time-out at the threshold page",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.hangOpcode = 0x12; }, 0, kErrReadSystemBlock, 2,
     false},
    {"time-out at the parameter read",
     [](sim::VxProfile& p, sim::DriveFaults&) { p.hangOpcode = 0x04; }, 0, kErrReadParam, 2, false},
    {"drive runs the ordinary ISP",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         // Both settings undo what SetUp chose: the drive neither starts in the test firmware nor
         // carries it.
         p.initialState = sim::VxFwState::kIsp;
         p.rdtForm = false;
     },
     0, kErrNoRdtInfo, 0, false},
    // A threshold page that reads erased or unfilled is no page of limits.
    {"threshold page reads erased",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         p.flashFaults.readErased = {{p.systemBlock, 0, 0}};
     },
     0, kErrReadSystemBlock, 0, false},
    {"threshold page reads all zero",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         p.flashFaults.readZero = {{p.systemBlock, 0, 0}};
     },
     0, kErrReadSystemBlock, 0, false},
    {"result page of 256 sectors is more than one read",
     [](sim::VxProfile& p, sim::DriveFaults&) {
         // 32768 bytes times 4 planes is 131072 bytes, or 256 sectors of 512. The error comes with
         // status value 0, not the 2 of a time-out or the 4 of an unreadable result.
         p.geometry.pageBytes = 32768;
         p.geometry.planes = 4;
         p.geometry.blocksPerPlane = 64;
     },
     0, kErrReadRdtResult, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RdtCheckModelTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& param) {
                             // gtest accepts only letters, digits and underscores in a test name:
                             // "healthy drive" becomes "healthy_drive". The cast is needed because
                             // isalnum is undefined for negative char values.
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST_F(RdtCheckTest, ReportShowsWhatTheDrivesTestFound) {
    profile_.rdt.fails =
        sim::MakeRdtFails(profile_.geometry, profile_.rdt.firstTestedBlock, 2, 1, 1);
    // 864005 tenths are 86400.5 seconds, shown as 86400.
    profile_.rdt.runTimeTenths = 864005;
    PrepareRun();
    ASSERT_EQ(Check_RDT(test_.get()), 1);
    const std::vector<std::string> lines = Report("SIM0000000000000.txt");
    ASSERT_GT(lines.size(), 44u);
    EXPECT_EQ(lines[8], "Erase Fail Count Threshold  : 10");
    EXPECT_EQ(lines[10], "Temperature Threshold       : 85");
    EXPECT_EQ(lines[14], "Total Run Time is 86400 seconds.");
    EXPECT_EQ(lines[15], "ECC Fail Counts are 2.");
    EXPECT_EQ(lines[18], "Total Fail Counts are 4.");
    EXPECT_EQ(lines[19], "Hgihest Temperature is 58.");
    EXPECT_EQ(lines[20], "TLC Start Block is 16");
    EXPECT_EQ(lines[33].rfind("(SLC Region)ECC Fail 1", 0), 0u) << lines[33];
    EXPECT_EQ(lines[35].rfind("(TLC Region)Program Fail 1", 0), 0u) << lines[35];
    EXPECT_EQ(lines[36].rfind("(TLC Region)Erase Fail 1", 0), 0u) << lines[36];
    // One erase-count row per block; a tested block carries its cycles.
    const auto rows = std::find(lines.begin(), lines.end(), "Block       Erase Count");
    ASSERT_NE(rows, lines.end());
    EXPECT_EQ(lines.end() - rows - 1,
              static_cast<std::ptrdiff_t>(profile_.geometry.blocksPerPlane));
    // One step past the heading, then 100 rows on: rows start at block 0, so this is block 100.
    EXPECT_EQ(*(rows + 1 + 100), "00100           3");
    // Nothing but reads reached the drive, and its result copy is the page it holds.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x20, 0x12, 0x04, 0xBC, 0xBD, 0x3F}));
    const std::string bin = ReadFile("RDT File/SIM0000000000000_RDT.bin");
    EXPECT_EQ(bin, std::string(vx().rdtResult().begin(), vx().rdtResult().end()));
}

TEST_F(RdtCheckTest, NoSizeFlagEndsTheCheckBeforeAnyFurtherRead) {
    // 12288 / 512 = 24 sectors. The check learns this after the flash-ID read, so 0x20 is the one
    // opcode expected.
    profile_.geometry.pageBytes = 12288;  // 24 sectors: no size flag
    PrepareRun();
    EXPECT_EQ(Check_RDT(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrNoRdtInfo) << "a failure always carries its code";
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x20}));
}

TEST_F(RdtCheckTest, SerialReadFailureKeepsTheVerdictsError) {
    // Above the model's limit of 85, so the verdict is already a fail when the serial read hangs.
    profile_.rdt.highestTemperature = 99;  // the test failed
    profile_.hangOpcode = 0x3F;
    PrepareRun();
    EXPECT_EQ(Check_RDT(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrRdtResultFail);
    // Without a serial the names have nothing before their endings, yet both reports are still
    // written.
    EXPECT_EQ(Files(), (std::vector<std::string>{".txt", "_RDT.bin"}));
}

TEST_F(RdtCheckTest, SerialReadFailureOfAPassingDriveIsItsError) {
    profile_.hangOpcode = 0x3F;
    PrepareRun();
    // The return value gives the verdict on the test alone. A caller must look at errorCode too:
    // here it is set although the check returns 1.
    EXPECT_EQ(Check_RDT(test_.get()), 1);
    EXPECT_EQ(test_->errorCode, kErrReadIdentify);
    EXPECT_EQ(test_->commandStatusValue, 2);
}

// --- the check inside a port run ---

TEST_F(RdtCheckTest, PassingDriveGoesOnThroughTheWholeRun) {
    profile_.rdtForm = false;  // the production ISP replaces the test firmware
    PrepareRun();
    // Flags are set on the object after PrepareRun, since that call resets the port's run.
    // CHECKRDT is what brings the check into the run.
    test_->image.CHECKRDT = 1;
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(Files().size(), 2u);
    // The drive started in its test firmware, so this state shows that the download after the
    // check took effect.
    EXPECT_EQ(vx().state(), sim::VxFwState::kIsp);
}

// A drive whose check cannot be made fails the run at Check RDT with the code
// of what it met, never with none: one without its RDT firmware (or no result
// page), and one whose threshold page reads erased or unfilled.
TEST_F(RdtCheckTest, ADriveWithoutAResultToCheckFailsTheRunWithItsCode) {
    struct Case {
        const char* name;
        std::function<void(sim::VxProfile&)> setup;
        // The whole result text, with step and error in hex: (11) is the Check RDT step, (22) the
        // missing information, and (B4-0) a system block read whose status value is 0.
        const char* result;
    };
    const Case cases[] = {
        {"the ordinary ISP",
         [](sim::VxProfile& p) {
             p.initialState = sim::VxFwState::kIsp;
             p.rdtForm = false;
             p.ispInstalled = true;
         },
         "Check RDT Fail(11)/(22) No RDT Info Fail"},
        {"no result page size", [](sim::VxProfile& p) { p.geometry.pageBytes = 12288; },
         "Check RDT Fail(11)/(22) No RDT Info Fail"},
        {"an erased threshold page",
         [](sim::VxProfile& p) {
             p.flashFaults.readErased = {{p.systemBlock, 0, 0}};
         },
         "Check RDT Fail(11)/(B4-0) Read System Block Page fail"},
        {"a threshold page of zeros",
         [](sim::VxProfile& p) {
             p.flashFaults.readZero = {{p.systemBlock, 0, 0}};
         },
         "Check RDT Fail(11)/(B4-0) Read System Block Page fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop reuses one fixture for several drives, so the last one is torn down by hand,
        // object first and handle second.
        test_.reset();
        if (handle_ != ps::kInvalidDriveHandle) {
            ps::CloseDrive(handle_);
            handle_ = ps::kInvalidDriveHandle;
        }
        // Setups change just a few fields, so the faults of one case would otherwise carry over
        // into the next.
        profile_ = sim::VxProfile{};
        faults_ = sim::DriveFaults{};
        // Needed again after the reset to defaults, and before the case's setup: it puts the drive
        // back in its test firmware and clears the report folder.
        SetUp();
        c.setup(profile_);
        PrepareRun();
        test_->image.CHECKRDT = 1;
        test_->image.PRETEST = 1;
        Run();
        EXPECT_EQ(test_->stepCode, kStepCheckRdt);
        // The point of the test: a failed step that left code 0 would give a result text with no
        // reason in it.
        EXPECT_NE(PortErrorCodes[0].load(), 0u);
        EXPECT_EQ(ResultText(), c.result);
        EXPECT_EQ(Packed(test_->report.result), kReportFail);
        EXPECT_TRUE(Files().empty());
    }
}

TEST_F(RdtCheckTest, FailingDriveStopsTheRunWithItsCodes) {
    profile_.rdt.highestTemperature = 99;
    PrepareRun();
    test_->image.CHECKRDT = 1;
    test_->image.PRETEST = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepCheckRdt);
    EXPECT_EQ(PortErrorCodes[0].load(), kErrRdtResultFail);
    EXPECT_EQ(ResultText(), "Check RDT Fail(11)/(23) RDT Result Fail");
    EXPECT_EQ(Packed(test_->report.result), kReportFail);
    const std::vector<uint8_t> codes = Opcodes();
    // A drive that failed the check is left in the state it came in: the run ends before the step
    // that sends 0x2C.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x2C), 0) << "no force to ROM code";
}

}  // namespace
}  // namespace enginetest
