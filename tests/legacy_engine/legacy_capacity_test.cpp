// The capacity and AES checks against the simulated VX7081, and the small
// step helpers around them.
#include "legacy_engine/legacy_capacity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "devio/byte_helpers.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// Each test in this file that installs a drive starts from these keys. A case appends its own keys
// behind them, so the string must end in a newline or the first added key would run into the last
// line here.
constexpr const char* kProduced = "FwState=2\nIspInstalled=1\n";

using CapacityTest = Vx7081JobTest;

// The check returns 1 or 0 and names the failing step in SubCode and DetailCode: 1/176 for the
// flash ID, 2/184 for IDENTIFY, 3/3 when the drive's count and the controller's disagree, 4/2 when
// the count is not the configured one.
TEST_F(CapacityTest, VerifyDiskSize) {
    struct Case {
        const char* name;
        uint64_t sectors;
        const char* keys;
        // A nonzero given makes setting the expected sector count and leaves the tables out of it.
        // Otherwise idema picks the table and index the entry. The first two fixed-count cases
        // differ by one sector, 250069680 against 250069679, so the match has to be exact.
        uint32_t given, setting, idema, index;
        int expect;
        uint32_t sub, detail;
    } cases[] = {
        {"neither switch, index 0: the controller's count", kDriveSectors, "", 0, 0, 0, 0, 1, 0, 0},
        {"IDEMA 128 GB", kDriveSectors, "", 0, 0, 1, 7, 1, 0, 0},
        {"IDEMA index 1 is 61,500,000", 61500000, "", 0, 0, 1, 1, 1, 0, 0},
        {"IDEMA index 1 is not the 32 GB value", 62533296, "", 0, 0, 1, 1, 0, 4, 2},
        {"IDEMA index past the table", kDriveSectors, "", 0, 0, 1, 16, 0, 4, 2},
        {"binary 128 GiB", 247463936, "", 0, 0, 0, 9, 1, 0, 0},
        {"binary index 13: the controller's count", kDriveSectors, "", 0, 0, 0, 13, 1, 0, 0},
        {"binary index past the table", kDriveSectors, "", 0, 0, 0, 14, 0, 4, 2},
        {"binary entry of another size", kDriveSectors, "", 0, 0, 0, 8, 0, 4, 2},
        {"the fixed count wins over the tables", kDriveSectors, "", 1, 250069680, 1, 0, 1, 0, 0},
        {"another fixed count", kDriveSectors, "", 1, 250069679, 0, 0, 0, 4, 2},
        {"the ISP reports another capacity", kDriveSectors, "IspCapacity=250000000\n", 0, 0, 0, 0,
         0, 3, 3},
        // Words 100-103 read 0 here: only words 60-61 give the count.
        {"a drive without 48-bit addressing", kDriveSectors, "Lba48=0\n", 0, 0, 1, 7, 1, 0, 0},
        // Past 2^28 sectors words 60-61 stop at 0x0FFFFFFF: a 48-bit drive is
        // measured by words 100-103, and one without 48-bit addressing
        // cannot report its size.
        {"a 48-bit drive past 2^28 sectors", 500118192, "", 0, 0, 1, 10, 1, 0, 0},
        {"the same drive without 48-bit addressing", 500118192, "Lba48=0\n", 0, 0, 1, 10, 0, 3, 3},
        // The controller's 32-bit field saturates; the drive's 64-bit count
        // must not be cut to match it.
        {"a count beyond 32 bits", 0x1FFFFFFFFull, "", 0, 0, 0, 0, 0, 3, 3},
        {"the flash ID does not read", kDriveSectors, "FailOpcode=0x20\n", 0, 0, 0, 0, 0, 1, 176},
        {"IDENTIFY does not read", kDriveSectors, "FailOpcode=0x3F\n", 0, 0, 0, 0, 0, 2, 184},
    };
    // In the case beyond 32 bits, 0x1FFFFFFFF cut to 32 bits is 0xFFFFFFFF, the very value a
    // saturated controller field holds. A narrowed comparison would pass there, which is why that
    // row expects 3/3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(std::string(kProduced) + c.keys, c.sectors);
        job_.PretestParams.CapacityGiven = c.given;
        job_.PretestParams.CapacitySetting = c.setting;
        job_.PretestParams.CapacityIdema = c.idema;
        job_.PretestParams.CapacityIndex = c.index;
        EXPECT_EQ(VerifyDiskSize7081(&job_), c.expect);
        // The step's code is 96 after a pass as well, so callers must judge by the return value
        // and not by a nonzero ErrorCode.
        EXPECT_EQ(job_.ErrorCode, 96u);
        EXPECT_EQ(job_.SubCode, c.sub);
        EXPECT_EQ(job_.DetailCode, c.detail);
    }
}

TEST_F(CapacityTest, VerifyDiskSizeShowsItsStatusAndTheSerial) {
    Install(kProduced);
    RowRecorder row;
    job_.ListCtrl = &row;
    job_.PortIndex = 4;
    std::strcpy(job_.SerialNumber, "SN0042");
    // A leftover value, so that the 0 expected further down proves that the check clears SubCode
    // itself.
    job_.SubCode = 9;
    ASSERT_EQ(VerifyDiskSize7081(&job_), 1);
    ASSERT_EQ(row.statuses.size(), 1u);
    // PortIndex counts from 0 and the row from 1: index 4 is reported as port 5.
    EXPECT_EQ(row.statuses[0].port, 5);
    EXPECT_EQ(row.statuses[0].text, "Verify Disk Size");
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].port, 5);
    EXPECT_EQ(row.cells[0].cell, PortCell::kSerial);
    EXPECT_EQ(row.cells[0].text, "SN0042");
    EXPECT_EQ(job_.SubCode, 0u);
    EXPECT_EQ(std::string(job_.StatusText), "Verify Disk Size");
}

TEST_F(CapacityTest, AesCheck) {
    struct Case {
        const char* name;
        const char* cid;  // nullptr: no CID file
        const char* keys;
        int expect;
        // Stays 0 while AES is off or has no file. Once the CID file turns AES on it becomes 145,
        // even when the check passes.
        uint32_t error;
        // Number of 0xCC blocks found in the controller's log. A query refused through FailOpcode
        // does not show up there, hence 0 in the last case.
        size_t queries;
    } cases[] = {
        {"no CID file", nullptr, "", 1, 0, 0},
        {"AES off", "[CID]\r\nAES=0\r\n", "", 1, 0, 0},
        {"AES on, the controller ready", "[CID]\r\nAES=1\r\n", "", 1, 145, 1},
        {"AES on, the pin low", "[CID]\r\nAES=1\r\n", "AesPinHigh=0\n", 0, 145, 1},
        {"AES on, the query refused", "[CID]\r\nAES=1\r\n", "FailOpcode=0xCC\n", 0, 145, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(std::string(kProduced) + c.keys);
        // Deletes what an earlier case wrote, so that a null cid means no file wherever the case
        // stands in the table.
        std::remove((dir_ / "CID/Prod.ini").c_str());
        if (c.cid != nullptr) dir_.write("CID/Prod.ini", c.cid);
        // The check finds its CID file through this name: "Prod" leads to CID/Prod.ini.
        std::strcpy(job_.ConfigName, "Prod");
        EXPECT_EQ(CheckAES7081(&job_), c.expect);
        EXPECT_EQ(job_.ErrorCode, c.error);
        std::vector<Bytes> queries = Blocks(0xCC);
        ASSERT_EQ(queries.size(), c.queries);
        if (c.queries != 0) {
            EXPECT_EQ(queries[0], Block({{0, 0xF0}, {1, 0xCC}, {2, 0xC1}, {11, 1}}));
        }
    }
}

TEST_F(CapacityTest, EraseChannelCeErasesBothIspCopiesTheCompareFound) {
    Install(kProduced);
    // The compare has to come first: it leaves the block addresses of both ISP copies in the job,
    // and the erase works from those.
    ASSERT_EQ(CompareFlashId7081(&job_, 0), 1);
    ASSERT_TRUE(vx().HasIspCopy());
    // Install already leaves the log on; setting it again starts it afresh, so the compare's own
    // blocks do not appear in the expected list.
    vx().SetReceivedLog(true);
    EXPECT_EQ(EraseChannelCE7081(&job_), 1);
    // One 0x0C block goes out for each copy, with the low address byte in byte 3: block 2 first,
    // then block 3.
    EXPECT_EQ(Blocks(), (std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x0C}, {3, 2}, {11, 1}}),
                                            Block({{0, 0xF0}, {1, 0x0C}, {3, 3}, {11, 1}})}));
    EXPECT_FALSE(vx().HasIspCopy());
}

TEST_F(CapacityTest, EraseChannelCeWithoutAddressesSendsNothingAndAFailureCounts) {
    Install(kProduced);
    // With no addresses in the job there is nothing to erase, and that counts as success.
    EXPECT_EQ(EraseChannelCE7081(&job_), 1);
    EXPECT_TRUE(Blocks().empty());

    Install(std::string(kProduced) + "FailOpcode=0x0C\n");
    // Addresses set by hand instead of by a compare. Without them the erase would return 1 before
    // it ever reached the failing opcode.
    job_.IspBlockLow1 = 2;
    job_.IspBlockLow2 = 3;
    EXPECT_EQ(EraseChannelCE7081(&job_), 0);
}

TEST_F(CapacityTest, SystemPagesReadBackWhatTheMemoryHolds) {
    Install(kProduced);
    Bytes pattern = Pattern(1024, 0x31);
    // Bytes 2 to 5 hold the address with the high byte first, 20 00 10 00 for 0x20001000, and
    // bytes 6 and 7 the length, 04 00 for 1024. The read below has to name the same address to get
    // the pattern back.
    uint8_t command[512] = {0xF1, 0x2B, 0x20, 0x00, 0x10, 0x00, 0x04, 0x00};
    command[11] = 2;
    ASSERT_EQ(SCSICommandWrite(&job_, command, pattern.data(), 1024), 1);
    vx().SetReceivedLog(true);

    // The filler differs from zero, so a read that returns 1 without filling the buffer cannot go
    // unnoticed.
    Bytes pages(1024, 0xEE);
    ASSERT_EQ(ReadSystemPages7081(&job_, 0x20001000, pages.data(), 2), 1);
    EXPECT_EQ(pages, pattern);
    EXPECT_EQ(job_.ErrorCode, 55u);
    EXPECT_EQ(Blocks(),
              std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x2A}, {2, 0x20}, {4, 0x10}, {11, 2}})});
    // A count the block cannot carry is never sent.
    EXPECT_EQ(ReadSystemPages7081(&job_, 0, pages.data(), 0), 0);
    // The count travels in byte 11 alone, where 256 would turn into 0.
    EXPECT_EQ(ReadSystemPages7081(&job_, 0, pages.data(), 256), 0);
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(CapacityTest, RawIspBlockReadTakesTheInformationBlock) {
    Install(kProduced);
    uint32_t table[128];
    Bytes first(512, 0);
    ASSERT_EQ(ReadISPBlockRaw7081(&job_, table, first.data()), 1);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 10), "VX7081PARA");
    EXPECT_EQ(Le16(first.data() + 54), 95);
    EXPECT_EQ(Blocks(),
              std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x0A}, {4, 1}, {8, 0x11}, {11, 16}})});
    // The read also fills the job's serial number; a terminator at index 20 leaves room for 20
    // characters.
    EXPECT_EQ(job_.SerialNumber[20], '\0');
}

TEST_F(CapacityTest, FixtureCommand) {
    struct Case {
        const char* name;
        const char* keys;
        int expect;
    } cases[] = {
        {"a fixture takes it", "", 1},
        {"a plain board does not", "Tester=None\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(std::string(kProduced) + c.keys);
        // The sleep list is global, so waits left from before would break the exact comparison
        // below.
        g_sleeps.clear();
        EXPECT_EQ(SendFixtureCommand7081(&job_), c.expect);
        // The 500 wait is taken whether or not the command is accepted.
        EXPECT_EQ(g_sleeps, std::vector<uint32_t>{500});
        std::vector<sim::CommandRecord> log = drive().CommandLog();
        ASSERT_FALSE(log.empty());
        // Only the newest record counts, so commands logged earlier do not disturb the check.
        EXPECT_EQ(Bytes(log.back().cdb, log.back().cdb + 16),
                  Block({{0, 0xF1}, {1, 0x81}, {2, 0x01}, {3, 0x03}, {4, 0x01}}));
    }
}

// A V version is compared as it stands. For S and T the first character is dropped and the third
// widens to two: S1A23 becomes 1, 10, 23, which is 11023, and T2923 becomes 2, 09, 23, which is
// 20923.
TEST(CompareFwVersionTest, VersionAgainstTheRunningFirmware) {
    struct Case {
        const char* version;
        const char* running;  // identity bytes 8 to 12
        int expect;
    } cases[] = {
        {"V1.06", "V1.06", 1},
        {"V1.06", "V1.07", 0},
        {"S1A23", "11023", 1},  // 'A' is 10
        {"S1C23", "11223", 1},  // 'C' is 12
        {"T2923", "20923", 1},  // a digit gets a leading 0
        {"T2923", "2923x", 0},
        {"SQZ12",
         "Q\0\0"
         "12",
         1},  // any other character: two zero bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        VRXTest7081 job;
        std::memcpy(job.FirmwareVersion, c.version, 5);
        // Copied by index because one case holds zero bytes, where a string copy would stop. Its
        // literal is split in two because \0 followed by 12 would be read as a single octal
        // escape.
        for (int i = 0; i < 5; ++i) FwIdentityByte(&job, 8 + i) = c.running[i];
        EXPECT_EQ(CompareFWVersion7081(&job), c.expect);
        EXPECT_EQ(job.ErrorCode, 13u);
    }
}

// Parsing stops at the first character that is not a hex digit, so 12G gives 0x12. A result of 0
// therefore does not tell a real zero from bad or null text.
TEST(ConvertNumberTextTest, HexTextOrZero) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"1A", 0x1A},  {"ff", 0xFF}, {"0x10", 0x10}, {" 7", 7},
                 {"12G", 0x12}, {"XYZ", 0},   {"", 0},        {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
        EXPECT_EQ(ConvertNumberText7081(c.text), c.value);
    }
}

std::string Written(const std::function<void(FILE*)>& write) {
    FILE* file = std::tmpfile();
    write(file);
    // A stream that was written must be repositioned before it is read, and this also puts it back
    // at the start.
    std::rewind(file);
    std::string text;
    // ch is an int so that EOF stays distinct from a 0xFF byte.
    for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
    std::fclose(file);
    return text;
}

TEST(BadCountCsvTest, HeaderNamesEveryChannelCeAndPlane) {
    const std::string start = "Model Name    ,Serial number       ,Error Code ,Original Bad Num1,";
    // With no CE there are no per-die columns, and the ECC maximum column is dropped along with
    // them.
    EXPECT_EQ(Written([](FILE* f) { WriteBadCountCsvHeader7081(f, 1, 0, 2); }), start + "\n");
    std::string expect = start;
    // The empty entry marks where the single ECC maximum column stands, between the original
    // counts and the other four kinds.
    for (const char* kind :
         {"Original Bad", "", "ECC Bad TH1", "ECC Bad TH2", "ProgramFail Bad", "EraseFail Bad"}) {
        if (*kind == '\0') {
            expect += "Maximum Correctable ECC,";
            continue;
        }
        for (const char* die : {"CH0 CE0 P0", "CH0 CE0 P1", "CH1 CE0 P0", "CH1 CE0 P1"}) {
            expect += std::string(kind) + " " + die + ",";
        }
    }
    EXPECT_EQ(Written([](FILE* f) { WriteBadCountCsvHeader7081(f, 2, 1, 2); }), expect + "\n");
}

// The original table has a fixed layout, CE * 32 + CH * 4 + plane, while the others are packed to
// the counts passed in. The row is written by channel, then CE, then plane, so 22 at index 36 (CE
// 1, CH 1, plane 0) lands in the seventh column.
TEST(BadCountCsvTest, RowReadsEachTableInItsOwnOrder) {
    VRXTest7081 job;
    // Only the low byte reaches the row: 0x19C is written as 0x9C.
    job.ErrorDetail = 0x19C;
    uint32_t original[256] = {};
    original[0 * 32 + 0 * 4 + 1] = 11;           // CE 0, CH 0, plane 1
    original[1 * 32 + 1 * 4 + 0] = 22;           // CE 1, CH 1, plane 0
    uint32_t th1[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // (CH * 2 + CE) * 2 + plane
    // The three tables not set below are written as zeros, 3 x 8 = 24 cells, so the columns still
    // line up with the header.
    BadCountTables tables;
    tables.originalBad = original;
    tables.maxCorrectableEcc = 40;
    tables.eccBadTh1 = th1;
    const std::string row = Written(
        [&](FILE* f) { WriteBadCountCsvRow7081(&job, f, 2, 2, 2, "MODEL", "SN1", 7, tables); });
    EXPECT_EQ(row,
              "MODEL,SN1,0x9C,7,"
              "0,11,0,0,0,0,22,0,"  // CH 0: CE 0, CE 1; CH 1: CE 0, CE 1
              "40,"
              "1,2,3,4,5,6,7,8,"
              "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\n");
    EXPECT_EQ(
        Written([&](FILE* f) { WriteBadCountCsvRow7081(&job, f, 0, 2, 2, "M", "S", -1, tables); }),
        "M,S,0x9C,-1,\n");
}

TEST(BadCountCsvTest, CountsBeyondTheTablesAreCut) {
    VRXTest7081 job;
    // Exactly 8 CE x 32 entries. A CE number of 8 would already start at index 256, past the end,
    // so uncut counts of 200 would read outside the array.
    uint32_t original[256];
    for (uint32_t i = 0; i < 256; ++i) original[i] = i;
    BadCountTables tables;
    tables.originalBad = original;
    const std::string row = Written(
        [&](FILE* f) { WriteBadCountCsvRow7081(&job, f, 200, 200, 200, "M", "S", 0, tables); });
    // 8 x 8 x 4 cells of the original table, the ECC maximum, four empty tables.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 4 + 256 + 1 + 4 * 256);
}

}  // namespace
