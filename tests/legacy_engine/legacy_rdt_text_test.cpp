// The RDT result text byte for byte on a small drive, the original-bad marks
// by plane count, what a damaged block cannot make the writer do, and the
// day's file that every port appends its report to.
#include "legacy_engine/legacy_rdt_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "tests/support/temp_dir.h"

namespace {

struct Record {
    uint16_t block, page;
    uint8_t source, ecc, ce, channel, plane;
    uint16_t erase;
};

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
void PutRecord(uint8_t* at, const Record& r) {
    Put16(at + 2, r.block);
    Put16(at + 4, r.page);
    at[6] = r.source;
    at[7] = r.ecc;
    at[8] = r.ce;
    at[9] = r.channel;
    Put16(at + 14, r.erase);
    at[16] = r.plane;
}

// An RDT result block as the controller lays it out.
std::vector<uint8_t> RdtBlock(uint32_t runTime, uint16_t ecc, uint16_t program, uint16_t erase,
                              uint8_t maxTemp, const Record& maxEcc,
                              const std::vector<Record>& records, uint32_t bytes = 4096) {
    std::vector<uint8_t> block(bytes, 0);
    Put32(block.data(), runTime);
    Put16(block.data() + 4, ecc);
    Put16(block.data() + 6, program);
    Put16(block.data() + 8, erase);
    std::memcpy(block.data() + 12, "RDT", 3);
    block[31] = maxTemp;
    PutRecord(block.data() + 32, maxEcc);
    for (size_t i = 0; i < records.size(); ++i) PutRecord(block.data() + 64 + 32 * i, records[i]);
    return block;
}

std::vector<uint8_t> EraseTable(std::initializer_list<uint32_t> counts) {
    std::vector<uint8_t> table(32768, 0);
    uint32_t b = 0;
    for (uint32_t c : counts) Put32(table.data() + 4 * b++, c);
    return table;
}

// Original-bad image: 32 bytes a block, 4 a CE, channel 2k under the low
// mask of byte k and 2k + 1 under the high mask.
void MarkBad(std::vector<uint8_t>& image, uint32_t block, uint32_t ce, uint32_t channel,
             uint8_t bits) {
    image[32 * block + 4 * ce + channel / 2] |= bits;
}

// 2 CEs x 2 channels x 4 blocks, two planes: an ECC fail, a program fail and
// an erase fail whose source byte names none of the three.
struct SmallDrive {
    std::vector<uint8_t> rdt = RdtBlock(
        7200, 1, 1, 1, 58, {3, 7, 0, 45, 1, 1, 1, 0},
        {{3, 7, 0, 45, 1, 1, 1, 77}, {0, 12, 1, 0, 0, 0, 0, 98}, {2, 0, 7, 0, 0, 1, 1, 301}});
    std::vector<uint8_t> erase = EraseTable({100, 200, 300, 0});
    std::vector<uint8_t> oriBad = std::vector<uint8_t>(262144, 0);
    SmallDrive() {
        MarkBad(oriBad, 1, 1, 0, 0x01);  // block 1, CE 1, CH 0: plane 0
        MarkBad(oriBad, 2, 0, 1, 0x20);  // block 2, CE 0, CH 1: plane 1 (high field)
    }
    std::string Text(uint32_t tag, uint32_t passed) const {
        return BuildRDTReport7081(rdt.data(), static_cast<uint32_t>(rdt.size()), erase.data(),
                                  oriBad.data(), 2, 2, 2, 4, tag, passed);
    }
};

const char kSmallDriveBody[] =
    "Total Run Time is 7200 seconds.\r\n"
    "ECC fail Counts are 1.\r\n"
    "Program fail Counts are 1.\r\n"
    "Erase fail Counts are 1.\r\n"
    "Hgihest Temperature is 58.\r\n"
    "\r\n"
    "Maximum Correctable ECC is as below:\r\n"
    "Block:3  Page:7  ECC error Count:45  CE:1  Channel:1  Plane:1\r\n"
    "------------------------------------------------------------------------------------------\r\n"
    "                    Block     Page      Fail source        ECC fail counts    CE    Channel  "
    "  Plane\r\n"
    "ECC Fail 1          3         7         ECC Fail           45                 1     1     1 "
    "     \r\n"
    "Program Fail 2      0         12        Program Fail       0                  0     0     0 "
    "     \r\n"
    "Erase Fail 3        2         0         0xFF Pattern       0                  0     1     1 "
    "     \r\n"
    "\r\n"
    "=============================Erase Counts Info====================================\r\n"
    "Block     CE0/CH0   CE0/CH1   CE1/CH0   CE1/CH1   \r\n"
    "0         98        100       100       100       \r\n"
    "1         200       200       0         200       \r\n"
    "2         300       301       300       300       \r\n"
    "3         0         0         0         77        \r\n";

TEST(RdtText, SmallDriveByteForByte) {
    const SmallDrive drive;
    EXPECT_EQ(drive.Text(1, 0), std::string("RDT result ==> Fail!\r\n") + kSmallDriveBody);
    EXPECT_EQ(drive.Text(1, 1), std::string("RDT result ==> PASS!\r\n") + kSmallDriveBody);
    // Without the tag the counters are still reported.
    EXPECT_EQ(drive.Text(0, 1), std::string("RDT Info is not exist !\r\n") + kSmallDriveBody);
}

// The older report: no plane column, and the original-bad image in its
// older form (16 bytes a block, 2 a CE, two bits a channel).
TEST(RdtText, OlderReportByteForByte) {
    SmallDrive drive;
    std::fill(drive.oriBad.begin(), drive.oriBad.end(), 0);
    drive.oriBad[16 * 1 + 2 * 1] = 0x02;  // block 1, CE 1, CH 0
    drive.oriBad[16 * 2 + 2 * 0] = 0x04;  // block 2, CE 0, CH 1
    const std::string text = BuildRDTReportAlt7081(drive.rdt.data(), 4096, drive.erase.data(),
                                                   drive.oriBad.data(), 2, 2, 4, 1, 1);
    const std::string expected =
        "RDT result ==> PASS!\r\n"
        "Total Run Time is 7200 seconds.\r\n"
        "ECC fail Counts are 1.\r\n"
        "Program fail Counts are 1.\r\n"
        "Erase fail Counts are 1.\r\n"
        "Hgihest Temperature is 58.\r\n"
        "\r\n"
        "Maximum Correctable ECC is as below:\r\n"
        "Block:3  Page:7  ECC error Count:45  CE:1  Channel:1\r\n"
        "------------------------------------------------------------------------------------------"
        "\r\n"
        "                    Block     Page      Fail source        ECC fail counts    CE    "
        "Channel\r\n"
        "ECC Fail 1          3         7         ECC Fail           45                 1     1     "
        " \r\n"
        "Program Fail 2      0         12        Program Fail       0                  0     0     "
        " \r\n"
        "Erase Fail 3        2         0         0xFF Pattern       0                  0     1     "
        " \r\n"
        "\r\n"
        "=============================Erase Counts Info====================================\r\n"
        "Block     CE0/CH0   CE0/CH1   CE1/CH0   CE1/CH1   \r\n"
        "0         98        100       100       100       \r\n"
        "1         200       200       0         200       \r\n"
        "2         300       301       300       300       \r\n"
        "3         0         0         0         77        \r\n";
    EXPECT_EQ(text, expected);

    // Channels 4 to 7 are in the CE's second byte.
    std::vector<uint8_t> oriBad(262144, 0);
    oriBad[0] = 0x0C;  // CH1
    oriBad[1] = 0x80;  // CH7
    const std::vector<uint8_t> erase = EraseTable({500});
    const std::vector<uint8_t> clean = RdtBlock(60, 0, 0, 0, 40, {}, {});
    const std::string wide =
        BuildRDTReportAlt7081(clean.data(), 4096, erase.data(), oriBad.data(), 1, 8, 1, 1, 1);
    const std::string row =
        "0         500       0         500       500       500       500       500       0         "
        "\r\n";
    EXPECT_EQ(wide.substr(wide.size() - row.size()), row);
}

TEST(RdtText, NoRecordsEndsWithTheEraseTable) {
    SmallDrive drive;
    drive.rdt = RdtBlock(60, 0, 0, 0, 40, {}, {});
    const std::string text = drive.Text(1, 1);
    const std::string tail =
        "                    Block     Page      Fail source        ECC fail counts    CE    "
        "Channel  "
        "  Plane\r\n"
        "\r\n"
        "=============================Erase Counts Info====================================\r\n"
        "Block     CE0/CH0   CE0/CH1   CE1/CH0   CE1/CH1   \r\n"
        "0         100       100       100       100       \r\n"
        "1         200       200       0         200       \r\n"
        "2         300       0         300       300       \r\n"
        "3         0         0         0         0         \r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// Which plane bits of a channel's field mark it bad depends on the planes.
TEST(RdtText, OriginalBadMarksFollowThePlaneCount) {
    struct Case {
        uint32_t planes;
        uint8_t byte;  // CE 0's first byte of block 0: CH0 low field, CH1 high field
        bool ch0Bad, ch1Bad;
    };
    const Case cases[] = {
        {1, 0x01, true, false},  {1, 0x02, false, false}, {1, 0x10, false, true},
        {1, 0x20, false, false}, {2, 0x02, true, false},  {2, 0x20, false, true},
        {4, 0x08, true, false},  {4, 0x80, false, true},  {3, 0x04, false, false},
        {3, 0x01, true, false},  {3, 0x40, false, false}, {2, 0x33, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.planes << " planes, byte 0x" << std::hex << int{c.byte});
        std::vector<uint8_t> rdt = RdtBlock(60, 0, 0, 0, 40, {}, {});
        std::vector<uint8_t> erase = EraseTable({500});
        std::vector<uint8_t> oriBad(262144, 0);
        oriBad[0] = c.byte;
        const std::string text = BuildRDTReport7081(rdt.data(), 4096, erase.data(), oriBad.data(),
                                                    1, 2, c.planes, 1, 1, 1);
        const std::string row = std::string("0         ") +
                                (c.ch0Bad ? "0         " : "500       ") +
                                (c.ch1Bad ? "0         " : "500       ") + "\r\n";
        EXPECT_EQ(text.substr(text.size() - row.size()), row);
    }
}

// A fail record on a block whose erase count is not 0 (the usual case) still
// gives its report, with the record's own count in its cell.
TEST(RdtText, RecordOnAWornBlockKeepsTheReport) {
    const std::vector<uint8_t> rdt = RdtBlock(60, 1, 0, 0, 40, {}, {{0, 3, 0, 9, 0, 0, 0, 1234}});
    const std::vector<uint8_t> erase = EraseTable({1200});
    const std::vector<uint8_t> oriBad(262144, 0);
    const std::string text =
        BuildRDTReport7081(rdt.data(), 4096, erase.data(), oriBad.data(), 1, 1, 1, 1, 1, 1);
    EXPECT_NE(text.find("\r\n0         1234      \r\n"), std::string::npos) << text;
}

// Nothing a damaged block says takes the writer outside its buffers: counts
// past the block, records outside the table, more blocks than the erase
// table holds.
TEST(RdtText, DamagedBlockStaysInBounds) {
    // Three records fit a 160-byte block; 60000 are announced.
    std::vector<uint8_t> rdt = RdtBlock(
        60, 60000, 0, 0, 40, {},
        {{1, 0, 0, 1, 0, 0, 0, 11}, {9000, 0, 0, 1, 0, 0, 0, 22}, {0, 0, 0, 1, 5, 7, 0, 33}}, 160);
    const std::vector<uint8_t> erase = EraseTable({7, 8});
    const std::vector<uint8_t> oriBad(262144, 0);
    const std::string text =
        BuildRDTReport7081(rdt.data(), 160, erase.data(), oriBad.data(), 1, 1, 1, 2, 1, 1);
    EXPECT_NE(text.find("ECC Fail 3 "), std::string::npos);
    EXPECT_EQ(text.find("ECC Fail 4 "), std::string::npos);
    // Only the record inside the 1 x 1 x 2 table reached a cell.
    const std::string table =
        "Block     CE0/CH0   \r\n0         7         \r\n1         11        \r\n";
    EXPECT_EQ(text.substr(text.size() - table.size()), table);

    // 16384 blocks a CE, 8 CEs x 8 channels: past the erase table's 8192
    // blocks and past the original-bad image the cells read 0.
    std::vector<uint8_t> bigErase(32768, 0);
    Put32(bigErase.data() + 4 * 8191, 42);
    std::vector<uint8_t> fullBad(262144, 0xFF);
    const std::vector<uint8_t> clean = RdtBlock(60, 0, 0, 0, 40, {}, {});
    const std::string big = BuildRDTReport7081(clean.data(), 4096, bigErase.data(), fullBad.data(),
                                               8, 8, 2, 16384, 1, 1);
    EXPECT_NE(big.find("\r\n8191      0         0"), std::string::npos);
    EXPECT_NE(big.find("\r\n16383     0         0"), std::string::npos);
    std::vector<uint8_t> noBad(262144, 0);
    const std::string unmarked =
        BuildRDTReport7081(clean.data(), 4096, bigErase.data(), noBad.data(), 8, 8, 2, 16384, 1, 1);
    EXPECT_NE(unmarked.find("\r\n8191      42        42"), std::string::npos);
    EXPECT_NE(unmarked.find("\r\n8192      0         0"), std::string::npos);
    // A row is 8 x 8 x 10 + 12 bytes.
    const size_t last = unmarked.rfind("\r\n16383 ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(unmarked.size() - (last + 2), 652u);
}

std::time_t Noon(int year, int month, int day) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

class RdtDailyFile : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        platform::sysinfo::SetClockForTesting(Noon(2026, 12, 14));
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        platform::fs::SetProgramFolderForTesting("");
    }
    std::string DayFile() {
        std::string bytes;
        platform::fs::ReadFile(dir_.path() + "/Log file/RDT/RDTResult_20261214.txt", bytes);
        return bytes;
    }
    int Write(const SmallDrive& drive, uint32_t passed) {
        return WriteRDTReport7081(&job_, drive.rdt.data(), static_cast<uint32_t>(drive.rdt.size()),
                                  drive.erase.data(), drive.oriBad.data(), 2, 2, 2, 4, 1, passed);
    }
    testsupport::TempDir dir_;
    VRXTest7081 job_;
};

// The folder is made; a second drive's report follows the first's; the
// next day has a file of its own.
TEST_F(RdtDailyFile, EveryReportOfTheDayIsKept) {
    const SmallDrive drive;
    ASSERT_EQ(Write(drive, 0), 1);
    ASSERT_EQ(Write(drive, 1), 1);
    EXPECT_EQ(DayFile(), drive.Text(1, 0) + drive.Text(1, 1));
    platform::sysinfo::SetClockForTesting(Noon(2026, 12, 15));
    ASSERT_EQ(Write(drive, 1), 1);
    std::string next;
    platform::fs::ReadFile(dir_.path() + "/Log file/RDT/RDTResult_20261215.txt", next);
    EXPECT_EQ(next, drive.Text(1, 1));
    EXPECT_EQ(DayFile(), drive.Text(1, 0) + drive.Text(1, 1));
}

TEST_F(RdtDailyFile, UnwritableFolderAnswersZero) {
    // A file where the RDT folder should be.
    dir_.write("Log file/RDT", "not a folder");
    EXPECT_EQ(Write(SmallDrive{}, 1), 0);
}

// The older report has a file of its own per serial number, made anew.
TEST_F(RdtDailyFile, OlderReportIsNamedBySerial) {
    const SmallDrive drive;
    std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "AB/12");
    auto write = [&](uint32_t passed) {
        return WriteRDTReportAlt7081(&job_, drive.rdt.data(), 4096, drive.erase.data(),
                                     drive.oriBad.data(), 2, 2, 4, 1, passed);
    };
    ASSERT_EQ(write(0), 1);
    ASSERT_EQ(write(1), 1);
    std::string bytes;
    ASSERT_TRUE(platform::fs::ReadFile(dir_.path() + "/Log file/RDT/AB_12_rdt.txt", bytes));
    EXPECT_EQ(bytes, BuildRDTReportAlt7081(drive.rdt.data(), 4096, drive.erase.data(),
                                           drive.oriBad.data(), 2, 2, 4, 1, 1));
}

// Two ports finishing at once: each report lands whole, none lost.
TEST_F(RdtDailyFile, TwoDrivesAtOnceKeepBothReportsWhole) {
    SmallDrive first;
    SmallDrive second;
    second.rdt =
        RdtBlock(99, 2, 0, 0, 61, {}, {{1, 1, 0, 5, 1, 0, 0, 201}, {3, 2, 0, 6, 0, 1, 1, 3}});
    second.erase = EraseTable({1, 2, 3, 4});
    constexpr int kEach = 25;
    auto run = [&](const SmallDrive& drive) {
        VRXTest7081 job;
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(WriteRDTReport7081(&job, drive.rdt.data(), 4096, drive.erase.data(),
                                         drive.oriBad.data(), 2, 2, 2, 4, 1, 1),
                      1);
        }
    };
    std::thread a(run, std::cref(first));
    std::thread b(run, std::cref(second));
    a.join();
    b.join();
    const std::string one = first.Text(1, 1);
    const std::string two = second.Text(1, 1);
    const std::string file = DayFile();
    ASSERT_EQ(file.size(), kEach * (one.size() + two.size()));
    // Walk the file report by report: each must be one of the two, whole.
    size_t at = 0;
    int ones = 0, twos = 0;
    while (at < file.size()) {
        if (file.compare(at, one.size(), one) == 0) {
            at += one.size();
            ++ones;
        } else if (file.compare(at, two.size(), two) == 0) {
            at += two.size();
            ++twos;
        } else {
            FAIL() << "a report was cut at byte " << at;
        }
    }
    EXPECT_EQ(ones, kEach);
    EXPECT_EQ(twos, kEach);
}

}  // namespace
