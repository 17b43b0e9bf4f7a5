// The ID-table steps: the identity and WWN that Write ID Table puts into
// the ISP image, the WWN failure log, and Keep and Check ID Table against
// the simulated VX7081.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_id_table.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_results.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kImageBytes = kIdTableAt7081 + kIdTableBytes7081 + 1024;
constexpr uint32_t kWwnAt = kIdTableAt7081 + kIdTableWwnAt;

void SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    SetText(field, N, text);
}
// The 16-character WWN text, no terminator.
void SetText16(VRXTest7081& job, const std::string& text) {
    std::memset(job.IdentityText16, 0, 16);
    std::memcpy(job.IdentityText16, text.data(), std::min<size_t>(text.size(), 16));
}

// Noon on the given day, local time.
std::time_t Noon(int year, int month, int day) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return std::mktime(&when);
}

class IdTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        dir_.write("Log file/.keep", "");
        // Sunday 13 December 2026: week 50 of a year ending in 6.
        platform::sysinfo::SetClockForTesting(Noon(2026, 12, 13));
        Image(0xEE);
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        platform::fs::SetProgramFolderForTesting("");
        StatusColumnIndex = 0;
        SerialColumnIndex = 0;
    }
    void Image(uint8_t fill) {
        job_.IspImage = LegacyImage(new uint8_t[kImageBytes]);
        std::memset(job_.IspImage.get(), fill, kImageBytes);
        job_.IspImageSize = kImageBytes;
    }
    Bytes At(uint32_t offset, uint32_t n) const {
        return Bytes(job_.IspImage.get() + offset, job_.IspImage.get() + offset + n);
    }
    std::string Text(uint32_t offset, uint32_t n) const {
        return std::string(reinterpret_cast<const char*>(job_.IspImage.get() + offset), n);
    }
    std::string WwnLog() const {
        return testsupport::TempDir::read(dir_ / "Log file/WWNFail_SN.txt");
    }
    bool WwnLogExists() const { return platform::fs::Exists(dir_ / "Log file/WWNFail_SN.txt"); }

    testsupport::TempDir dir_;
    VRXTest7081 job_;
};

TEST_F(IdTableTest, WwnModes) {
    struct Case {
        const char* name;
        void (*set)(VRXTest7081&);
        Bytes wwn;
    } cases[] = {
        {"A: the last nine of the serial",
         [](VRXTest7081& j) {
             j.IdItemE = 1;
             SetText(j.SerialNumber, "XY123456789");
         },
         {0x02, 0x50, 0x11, 0x36, 0x45, 0x23, 0x89, 0x67}},
        {"A: lower-case hex digits count",
         [](VRXTest7081& j) {
             j.IdItemE = 1;
             SetText(j.SerialNumber, "zz12345abcd");
         },
         {0x02, 0x50, 0x11, 0x36, 0x45, 0x23, 0xCD, 0xAB}},
        {"A: another character is 0, nine is enough",
         [](VRXTest7081& j) {
             j.IdItemE = 1;
             SetText(j.SerialNumber, "G12345678");
         },
         {0x02, 0x50, 0x10, 0x36, 0x34, 0x12, 0x78, 0x56}},
        {"B: the digit positions",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ567890");
         },
         {0x8D, 0x5F, 0xC1, 0xB4, 0x56, 0x24, 0x90, 0x78}},
        {"C: week 50 of 2026 and the serial's last four",
         [](VRXTest7081& j) {
             j.IdItemC = 1;
             SetText(j.SerialNumber,
                     "SN00000000000000"
                     "12AB");
         },
         {0x8D, 0x5F, 0xC5, 0xB4, 0x29, 0x06, 0xAB, 0x12}},
        {"C: lower case is no hex digit here",
         [](VRXTest7081& j) {
             j.IdItemC = 1;
             SetText(j.SerialNumber,
                     "SN00000000000000"
                     "12ab");
         },
         {0x8D, 0x5F, 0xC5, 0xB4, 0x29, 0x06, 0x00, 0x12}},
        {"D: four digits ending at 10",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 10;
             j.WwnSnDigits = 4;
             SetText(j.SerialNumber, "ABCDEF1234XYZ");
         },
         {0x88, 0x58, 0x40, 0x91, 0x00, 0x00, 0x34, 0x12}},
        {"D: no digits",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 10;
             j.WwnSnDigits = 0;
             SetText(j.SerialNumber, "ABCDEF1234XYZ");
         },
         {0x88, 0x58, 0x40, 0x91, 0x00, 0x00, 0x00, 0x00}},
        {"D: nine digits",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 9;
             j.WwnSnDigits = 9;
             SetText(j.SerialNumber, "123456789");
         },
         {0x88, 0x58, 0x41, 0x91, 0x45, 0x23, 0x89, 0x67}},
        {"E: the WWN text in word order",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500a1B2C3D4");
         },
         {0x00, 0x50, 0x00, 0xC5, 0xB2, 0xA1, 0xD4, 0xC3}},
        {"F: the binary WWN in word order",
         [](VRXTest7081& j) {
             j.IdItemF = 1;
             const uint8_t wwn[8] = {0x50, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
             std::memcpy(j.IdentityText8, wwn, 8);
         },
         {0x01, 0x50, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06}},
        {"G: the extended text, a NUL as a blank",
         [](VRXTest7081& j) {
             j.IdItemG = 1;
             SetText16(j, "ABCDEFGHIJKLMN");
         },
         {'B', 'A', 'D', 'C', 'F', 'E', 'H', 'G', 'J', 'I', 'L', 'K', 'N', 'M', ' ', ' '}},
        {"E before A before everything",
         [](VRXTest7081& j) {
             for (auto item : {&VRXTest7081::IdItemA, &VRXTest7081::IdItemB, &VRXTest7081::IdItemC,
                               &VRXTest7081::IdItemD, &VRXTest7081::IdItemE, &VRXTest7081::IdItemF,
                               &VRXTest7081::IdItemG}) {
                 j.*item = 1;
             }
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ567890");
         },
         {0x02, 0x50, 0x10, 0x36, 0x56, 0x00, 0x90, 0x78}},
        {"B before C, D, A",
         [](VRXTest7081& j) {
             j.IdItemB = j.IdItemC = j.IdItemD = j.IdItemA = 1;
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ567890");
         },
         {0x8D, 0x5F, 0xC1, 0xB4, 0x56, 0x24, 0x90, 0x78}},
        {"D before A and G",
         [](VRXTest7081& j) {
             j.IdItemD = j.IdItemA = j.IdItemG = 1;
             j.WwnSnEnd = 9;
             j.WwnSnDigits = 9;
             SetText(j.SerialNumber, "123456789");
             SetText16(j, "FFFFFFFFFFFFFFFF");
         },
         {0x88, 0x58, 0x41, 0x91, 0x45, 0x23, 0x89, 0x67}},
        {"A before F",
         [](VRXTest7081& j) {
             j.IdItemA = j.IdItemF = 1;
             SetText16(j, "0123456789ABCDEF");
             j.IdentityText8[0] = 1;
         },
         {0x23, 0x01, 0x67, 0x45, 0xAB, 0x89, 0xEF, 0xCD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_ = VRXTest7081{};
        Image(0xEE);
        c.set(job_);
        ASSERT_EQ(WriteIDTable7081(&job_), 1);
        EXPECT_EQ(job_.ErrorCode, 112u);
        EXPECT_EQ(At(kWwnAt, static_cast<uint32_t>(c.wwn.size())), c.wwn);
        if (c.wwn.size() == 8) {
            EXPECT_EQ(At(kWwnAt + 8, 8), Bytes(8, 0xEE));
        }
    }
    // No switch: the WWN stays as the image holds it.
    job_ = VRXTest7081{};
    Image(0xEE);
    SetText(job_.SerialNumber, "ABC12X4DEFGHIJ567890");
    ASSERT_EQ(WriteIDTable7081(&job_), 1);
    EXPECT_EQ(At(kWwnAt, 16), Bytes(16, 0xEE));
    EXPECT_FALSE(WwnLogExists());
}

// Settings that make no WWN fail the step and leave the image as it was;
// the serial numbers they came from go to the log.
TEST_F(IdTableTest, NoWwnFromTheseSettings) {
    struct Case {
        const char* name;
        void (*set)(VRXTest7081&);
        bool logged;
    } cases[] = {
        {"B: a letter at position 6",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABC123X4EFGHIJ567890");
         },
         true},
        {"B: a serial too short for position 19",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ56789");
         },
         true},
        {"A: eight characters",
         [](VRXTest7081& j) {
             j.IdItemE = 1;
             SetText(j.SerialNumber, "12345678");
         },
         true},
        {"D: more digits than the end position",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 3;
             j.WwnSnDigits = 4;
             SetText(j.SerialNumber, "12345678");
         },
         true},
        {"D: more than nine digits",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 12;
             j.WwnSnDigits = 10;
             SetText(j.SerialNumber, "123456789012");
         },
         true},
        {"D: an end past the serial field",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 22;
             j.WwnSnDigits = 2;
             SetText(j.SerialNumber, "12345678");
         },
         true},
        {"E: an empty text", [](VRXTest7081& j) { j.IdItemA = 1; }, false},
        {"E: a text of zeros",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "0000000000000000");
         },
         false},
        {"E: a text that is no hex",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500A1B2C3DX");
         },
         false},
        {"E: a short text",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500");
         },
         false},
        {"F: eight zero bytes", [](VRXTest7081& j) { j.IdItemF = 1; }, false},
        {"G: an empty text", [](VRXTest7081& j) { j.IdItemG = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_ = VRXTest7081{};
        Image(0xEE);
        std::remove((dir_ / "Log file/WWNFail_SN.txt").c_str());
        c.set(job_);
        SetText(job_.ModelName, "MODEL");
        EXPECT_EQ(WriteIDTable7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 125u);
        EXPECT_EQ(job_.PhaseCode, kIdTableWwnFail);
        for (uint32_t i = 0; i < kImageBytes; ++i) ASSERT_EQ(job_.IspImage[i], 0xEE) << i;
        if (c.logged) {
            EXPECT_EQ(WwnLog(), std::string(job_.SerialNumber));
        } else {
            EXPECT_FALSE(WwnLogExists());
        }
    }
}

TEST_F(IdTableTest, WwnFailureLogRecords) {
    VRXTest7081 job;
    LogWwnSerialFail(&job, "SN0001");
    EXPECT_EQ(WwnLog(), "SN0001");
    LogWwnSerialFail(&job, "SN0002XYZ");
    LogWwnSerialFail(&job, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(WwnLog(), "SN0001\r\nSN0002XYZ\r\nABCDEFGHIJKLMNOPQRST");

    // A log that cannot be written is counted, not lost in silence.
    platform::fs::SetProgramFolderForTesting(dir_ / "nowhere");
    const uint32_t failures = g_LegacyLogWriteFailures.load();
    LogWwnSerialFail(&job, "SN0003");
    EXPECT_EQ(g_LegacyLogWriteFailures.load(), failures + 1);
}

TEST_F(IdTableTest, IdentityFieldsOfTableAndHeader) {
    SetText(job_.SerialNumber, "SN12345");
    SetText(job_.ModelName, "VX SSD 128GB");
    std::memset(job_.VendorText, 0, sizeof job_.VendorText);
    std::memcpy(job_.VendorText, "VEND\0R", 6);  // a NUL inside is kept in the table
    SetText(job_.FirmwareVersion, "V1.0~{z");
    job_.IdTableExtra = 1;
    SetText(job_.IdentityText9b,
            "AB\x7F"
            "CDEFG");
    job_.IdTableOption = 1;
    ASSERT_EQ(WriteIDTable7081(&job_), 1);

    const uint32_t t = kIdTableAt7081;
    EXPECT_EQ(At(t, 2), (Bytes{0x4A, 0x04}));
    EXPECT_EQ(Text(t + 20, 20), "NS2143 5" + std::string(12, ' '));
    EXPECT_EQ(Text(t + 54, 40), "XVS DS1 82BG" + std::string(28, ' '));
    std::string vendor(62, '\0');
    vendor.replace(0, 6, std::string("EVDNR\0", 6));
    EXPECT_EQ(Text(t + 258, 62), vendor);
    // The firmware keeps every character in the table, pairs swapped.
    EXPECT_EQ(Text(t + 46, 8), "1V0.{~ z");
    // Bytes the step does not name keep the image's.
    EXPECT_EQ(At(t + 2, 18), Bytes(18, 0xEE));
    EXPECT_EQ(At(t + 94, 122), Bytes(122, 0xEE));
    EXPECT_EQ(At(t + 216, 42), Bytes(42, 0xEE));
    EXPECT_EQ(At(t + 320, 192), Bytes(192, 0xEE));

    EXPECT_EQ(Text(268, 20), "NS2143 5" + std::string(12, ' '));
    EXPECT_EQ(Text(296, 40), "XVS DS1 82BG" + std::string(28, ' '));
    EXPECT_EQ(Text(192, 62), "EVDN" + std::string(58, '\0'));
    // In the header the firmware is plain text; above 'z' is a blank.
    EXPECT_EQ(Text(344, 8), "V1.0  z ");
    EXPECT_EQ(Text(512, 8), "AB CDEFG");
    EXPECT_EQ(At(352, 2), (Bytes{0x4A, 0x04}));
    EXPECT_EQ(At(176, 16), Bytes(16, 0xEE));
    EXPECT_EQ(At(254, 14), Bytes(14, 0xEE));
    EXPECT_EQ(At(288, 8), Bytes(8, 0xEE));
    EXPECT_EQ(At(336, 8), Bytes(8, 0xEE));
    EXPECT_EQ(At(354, 30), Bytes(30, 0xEE));
    EXPECT_EQ(At(520, 8), Bytes(8, 0xEE));
}

TEST_F(IdTableTest, FirmwareFallsBackToTheRunningVersion) {
    SetText(job_.FirmwareVersion, "");
    SetText(job_.FwDate, "S0910A");
    job_.IdTableExtra = 1;
    SetText(job_.IdentityText9b, "");
    ASSERT_EQ(WriteIDTable7081(&job_), 1);
    EXPECT_EQ(Text(kIdTableAt7081 + 46, 8), "0S19A0  ");
    // The header's firmware and extra text stay as the image had them.
    EXPECT_EQ(At(344, 8), Bytes(8, 0xEE));
    EXPECT_EQ(At(512, 8), Bytes(8, 0xEE));
    EXPECT_EQ(At(kIdTableAt7081, 2), (Bytes{0x40, 0x00}));

    // The extra text needs its switch.
    Image(0xEE);
    job_.IdTableExtra = 0;
    SetText(job_.IdentityText9b, "ABCDEFGH");
    ASSERT_EQ(WriteIDTable7081(&job_), 1);
    EXPECT_EQ(At(512, 8), Bytes(8, 0xEE));
}

TEST_F(IdTableTest, ConfigurationWordByOption) {
    EXPECT_EQ(IdTableConfigWord7081(0), 0x0040);
    EXPECT_EQ(IdTableConfigWord7081(1), 0x044A);
    EXPECT_EQ(IdTableConfigWord7081(2), 0x848A);
    EXPECT_EQ(IdTableConfigWord7081(0xFFFFFFFF), 0x848A);
}

TEST_F(IdTableTest, RefusesAnImageWithoutRoomForTheTable) {
    for (uint32_t size : {0u, 1024u, kIdTableAt7081 + kIdTableBytes7081 - 1}) {
        SCOPED_TRACE(size);
        job_.IspImage = size == 0 ? nullptr : LegacyImage(new uint8_t[size]);
        job_.IspImageSize = size;
        EXPECT_EQ(WriteIDTable7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 112u);
        EXPECT_EQ(job_.PhaseCode, kIdTableNoImage);
    }
}

TEST_F(IdTableTest, WeekOfTheYear) {
    struct Case {
        int y, m, d, week;
    } cases[] = {
        {2026, 1, 1, 0},     // a Thursday before the first Sunday
        {2026, 1, 4, 1},     // the first Sunday
        {2026, 12, 13, 50},  // a Sunday
        {2026, 12, 12, 49},  // the Saturday before
        {2023, 12, 31, 53},
    };
    for (const Case& c : cases) {
        const std::time_t when = Noon(c.y, c.m, c.d);
        std::tm local{};
        localtime_r(&when, &local);
        const WwnWeek7081 week = WwnWeekOf7081(local);
        EXPECT_EQ(week.week, c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(week.year, c.y);
    }
}

TEST_F(IdTableTest, StatusAndSerialInTheRow) {
    legacytest::RowRecorder row;
    job_.ListCtrl = &row;
    job_.PortIndex = 2;
    StatusColumnIndex = 1;
    SerialColumnIndex = 3;
    SetText(job_.SerialNumber, "SN777");
    ASSERT_EQ(WriteIDTable7081(&job_), 1);
    ASSERT_EQ(row.statuses.size(), 1u);
    EXPECT_EQ(row.statuses[0].text, "Write ID Table");
    EXPECT_EQ(row.statuses[0].color, 6);
    EXPECT_EQ(row.statuses[0].port, 3);
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].cell, PortCell::kSerial);
    EXPECT_EQ(row.cells[0].text, "SN777");
}

// ---- against the simulated drive ----

Bytes At(const VRXTest7081& job, uint32_t offset, uint32_t n) {
    return Bytes(job.IspImage.get() + offset, job.IspImage.get() + offset + n);
}

class IdTableDriveTest : public legacytest::Vx7081JobTest {
  protected:
    void SetUp() override {
        Vx7081JobTest::SetUp();
        platform::sysinfo::SetClockForTesting(Noon(2026, 12, 13));
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        Vx7081JobTest::TearDown();
    }
    // A produced drive running its ISP, with this identity.
    void Produced(const std::string& keys = "") {
        Install("FwState=2\nIspInstalled=1\nSerial=SN0000000001\nModel=VX SSD 128GB\n" + keys);
    }
};

TEST_F(IdTableDriveTest, CheckComparesTheDrivesIdentity) {
    struct Case {
        const char* name;
        void (*set)(VRXTest7081&);
        int result;
        uint32_t phase, detail;
    } cases[] = {
        {"the same identity",
         [](VRXTest7081& j) {
             SetText(j.ModelName, "VX SSD 128GB");
             SetText(j.SerialNumber, "SN0000000001");
         },
         1, 0, 0},
        {"empty texts are not compared", [](VRXTest7081&) {}, 1, 0, 0},
        {"a model that is a prefix of the drive's",
         [](VRXTest7081& j) { SetText(j.ModelName, "VX SSD"); }, 1, 0, 0},
        {"another model",
         [](VRXTest7081& j) {
             SetText(j.ModelName, "VX SSD 256GB");
             SetText(j.SerialNumber, "SN0000000001");
         },
         0, 48, 2},
        {"another serial",
         [](VRXTest7081& j) {
             SetText(j.ModelName, "VX SSD 128GB");
             SetText(j.SerialNumber, "SN0000000002");
         },
         0, 49, 4},
        {"a serial with a pair the other way round",
         [](VRXTest7081& j) { SetText(j.SerialNumber, "NS0000000001"); }, 0, 49, 4},
        {"a vendor text the drive lacks", [](VRXTest7081& j) { SetText(j.VendorText, "V"); }, 0, 51,
         5},
        {"a WWN the drive lacks",
         [](VRXTest7081& j) {
             j.IdItemF = 1;
             j.IdentityText8[3] = 1;
         },
         0, 50, 3},
        // The check rebuilds what the write would have made, without the
        // write's refusals: an all-zero binary WWN matches a drive of zeros.
        {"the binary WWN of zeros", [](VRXTest7081& j) { j.IdItemF = 1; }, 1, 0, 0},
        {"a serial too short for mode A",
         [](VRXTest7081& j) {
             j.IdItemE = 1;
             SetText(j.SerialNumber, "SN000");
         },
         0, 50, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Produced();
        c.set(job_);
        EXPECT_EQ(CheckIDTable7081(&job_), c.result);
        EXPECT_EQ(job_.ErrorCode, 113u);
        EXPECT_EQ(job_.PhaseCode, c.phase);
        EXPECT_EQ(job_.DetailCode, c.detail);
        // One ID-table read, nothing else.
        EXPECT_EQ(Blocks(), std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x3F}, {11, 1}})});
    }
}

TEST_F(IdTableDriveTest, CheckNamesBothSerialsWhenTheyDiffer) {
    Produced();
    SetText(job_.SerialNumber, "SN0000000002");
    ASSERT_EQ(CheckIDTable7081(&job_), 0);
    EXPECT_TRUE(Said("*** ***SN string length is 12 !!*** *** *** ***"));
    // As the drive stores it: each pair swapped.
    EXPECT_TRUE(
        Said("*** ***Incard SN is NS0000000010" + std::string(8, ' ') + " !!*** *** *** ***"));
    EXPECT_TRUE(Said("*** ***MP SN is SN0000000002 !!*** *** *** ***"));
}

TEST_F(IdTableDriveTest, CheckFailsWhenTheTableDoesNotRead) {
    Produced("FailOpcode=0x3F\n");
    SetText(job_.SerialNumber, "SN0000000001");
    EXPECT_EQ(CheckIDTable7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 113u);
    EXPECT_EQ(job_.PhaseCode, 184u);
    EXPECT_EQ(job_.DetailCode, 184u);
}

// What the drive's first ISP copy holds in its header unit (five sectors),
// read as Keep ID Table reads it.
Bytes DriveHeader(VRXTest7081& job) {
    uint8_t block[16] = {0xF0, 0x0A, job.IspBlockHigh1, job.IspBlockLow1};
    block[8] = 1;
    block[11] = 5;
    Bytes header(5 * 512);
    EXPECT_EQ(SCSICommandRead(&job, block, header.data(), 5 * 512), 1);
    return header;
}

// The ISP copy's block address, as the flash-ID compare of a run leaves it.
void TakeIspBlocks(VRXTest7081& job) {
    uint8_t reply[1024];
    ASSERT_EQ(ReadFlashID7081(&job, reply, 0), 1);
    job.IspBlockHigh1 = reply[564];
    job.IspBlockLow1 = reply[565];
}

TEST_F(IdTableDriveTest, KeepTakesTheIdentityTheDriveHolds) {
    Produced();
    TakeIspBlocks(job_);
    sim::Vx7081IspIdentity other;
    other.model = "ANOTHER MODEL";
    other.serial = "OTHER0001";
    other.revision = "X9.99";
    const Bytes fresh = sim::MakeVx7081IspImage(other);
    job_.IspImage = legacytest::ImageOf(fresh);
    job_.IspImageSize = static_cast<uint32_t>(fresh.size());
    legacytest::RowRecorder row;
    job_.ListCtrl = &row;
    StatusColumnIndex = 1;
    SerialColumnIndex = 2;
    vx().SetReceivedLog(true);

    ASSERT_EQ(KeepIDTable7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 122u);
    EXPECT_EQ(job_.PhaseCode, 0u);
    EXPECT_EQ(std::string(job_.SerialNumber), "SN0000000001        ");
    EXPECT_EQ(std::string(job_.ModelName), "VX SSD 128GB" + std::string(28, ' '));
    EXPECT_EQ(std::string(job_.FirmwareVersion), "V1.06   ");
    EXPECT_EQ(Blocks(),
              (std::vector<Bytes>{Block({{0, 0xF0}, {1, 0x0A}, {2, 0}, {3, 2}, {8, 1}, {11, 5}}),
                                  Block({{0, 0xF0}, {1, 0x3F}, {11, 1}})}));
    // The image now carries the drive's identity area and ID table; the
    // rest of it is the image's own.
    const Bytes header = DriveHeader(job_);
    EXPECT_EQ(At(job_, 176, 208), Bytes(header.begin() + 176, header.begin() + 384));
    EXPECT_EQ(At(job_, 0, 176), Bytes(fresh.begin(), fresh.begin() + 176));
    EXPECT_EQ(At(job_, 384, 0x20400 - 384), Bytes(fresh.begin() + 384, fresh.begin() + 0x20400));
    EXPECT_EQ(sim::Vx7081AtaText(job_.IspImage.get() + 0x20400 + 20, 20), "SN0000000001");
    EXPECT_EQ(sim::Vx7081AtaText(job_.IspImage.get() + 0x20400 + 54, 40), "VX SSD 128GB");
    // The status comes after the first read, with the serial it found.
    ASSERT_EQ(row.statuses.size(), 1u);
    EXPECT_EQ(row.statuses[0].text, "Keep ID Table");
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].text, "SN0000000001        ");

    // What it kept is what the drive answers.
    EXPECT_EQ(CheckIDTable7081(&job_), 1);
}

TEST_F(IdTableDriveTest, KeepFailsWhereItsReadsFail) {
    // Nothing of the header goes into the image before the table that must
    // agree with it was read.
    struct Case {
        const char* keys;
        uint32_t code;
    } cases[] = {
        {"FailOpcode=0x0A\n", 182},
        {"FailOpcode=0x3F\n", 184},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Produced(c.keys);
        TakeIspBlocks(job_);
        job_.IspImage = LegacyImage(new uint8_t[0x20400 + 512]);
        std::memset(job_.IspImage.get(), 0xEE, 0x20400 + 512);
        job_.IspImageSize = 0x20400 + 512;
        EXPECT_EQ(KeepIDTable7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 122u);
        EXPECT_EQ(job_.PhaseCode, c.code);
        EXPECT_EQ(job_.DetailCode, c.code);
        EXPECT_EQ(At(job_, 0x20400, 512), Bytes(512, 0xEE));
        EXPECT_EQ(At(job_, 176, 208), Bytes(208, 0xEE));
    }
    // No image to keep it in: nothing is read.
    Produced();
    job_.IspImage.reset();
    job_.IspImageSize = 0x20400 + 512;
    EXPECT_EQ(KeepIDTable7081(&job_), 0);
    EXPECT_EQ(job_.PhaseCode, kIdTableNoImage);
    EXPECT_TRUE(Blocks().empty());
}

// What the drive's first ISP copy gives back is checked before anything of
// it is kept: reads answered with erased pages or noise (good status) hold
// no image header (no checksum a body could sum to, no serial number of
// text), so Keep ID Table fails with its own code and neither the image nor
// the job takes anything of them.
TEST_F(IdTableDriveTest, KeepRefusesAReadBackThatHoldsNoHeader) {
    for (const char* fault : {"Erased", "Random"}) {
        SCOPED_TRACE(fault);
        Produced(std::string("IspReadBack=") + fault + "\n");
        TakeIspBlocks(job_);
        job_.IspImage = LegacyImage(new uint8_t[0x20400 + 512]);
        std::memset(job_.IspImage.get(), 0xEE, 0x20400 + 512);
        job_.IspImageSize = 0x20400 + 512;
        SetText(job_.SerialNumber, "JOBSERIAL01");
        EXPECT_EQ(KeepIDTable7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 122u);
        EXPECT_EQ(job_.PhaseCode, kKeptReadBackNotValid7081);
        EXPECT_EQ(job_.DetailCode, kKeptReadBackNotValid7081);
        EXPECT_EQ(At(job_, 0, 0x20400 + 512), Bytes(0x20400 + 512, 0xEE));
        EXPECT_EQ(std::string(job_.SerialNumber), "JOBSERIAL01");
        EXPECT_EQ(PortResultText7081(&job_, job_.ErrorCode, job_.SubCode),
                  "Keep ID Table Fail(7A) / ISP header not valid");
    }
}

// The whole road: the CID and the identity patched into an image, the image
// downloaded, the drive restarted into it; then the drive answers with the
// identity the job asked for, and Check ID Table agrees, in the week of the
// write and after it.
class IdTableRoundTripTest : public IdTableDriveTest {
  protected:
    void Download(void (*set)(VRXTest7081&)) {
        Install("FwState=1\n");  // the loader runs, as before Download ISP in a run
        std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
        dir_.write("CID/Line7081.ini", "[CID]\r\nAES=1\r\nQUICKERASE=1\r\n");
        const Bytes image = sim::MakeVx7081IspImage({});
        job_.IspImage = legacytest::ImageOf(image);
        job_.IspImageSize = static_cast<uint32_t>(image.size());
        SetText(job_.SerialNumber, "SN7081RT0000000012AB");
        SetText(job_.ModelName, "VX SSD 256GB");
        SetText(job_.FirmwareVersion, "V2.01");
        SetText(job_.VendorText, "VENDOR TEXT");
        set(job_);
        ASSERT_EQ(WriteCID7081(&job_), 1);
        ASSERT_EQ(WriteIDTable7081(&job_), 1);
        ASSERT_EQ(DL_ISP7081(&job_), 1) << job_.PhaseCode;
        ASSERT_EQ(DoResetCPU7081(&job_), 1);
        ASSERT_EQ(vx().state(), sim::Vx7081State::kIsp);
    }
};

TEST_F(IdTableRoundTripTest, TheDriveAnswersWithTheWrittenIdentity) {
    Download([](VRXTest7081& j) { j.IdItemC = 1; });
    EXPECT_EQ(CheckIDTable7081(&job_), 1);
    EXPECT_EQ(job_.PhaseCode, 0u);

    // The header the drive keeps: the CID bits, the WWN bit of the week
    // mode, the firmware as plain text.
    const Bytes header = DriveHeader(job_);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 1024), At(job_, 0, 1024));
    EXPECT_TRUE(header[384 + 36] & 0x08);  // AES
    EXPECT_TRUE(header[384 + 38] & 0x40);  // QUICKERASE
    EXPECT_TRUE(header[384 + 76] & 0x40);  // identity items
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header[344]), 8), "V2.01   ");

    // A fresh job keeps it all, the WWN included.
    VRXTest7081 keep;
    keep.DriveHandle = handle_;
    keep.IspBlockHigh1 = job_.IspBlockHigh1;
    keep.IspBlockLow1 = job_.IspBlockLow1;
    const Bytes other = sim::MakeVx7081IspImage({});
    keep.IspImage = legacytest::ImageOf(other);
    keep.IspImageSize = static_cast<uint32_t>(other.size());
    ASSERT_EQ(KeepIDTable7081(&keep), 1);
    EXPECT_EQ(std::string(keep.SerialNumber), "SN7081RT0000000012AB");
    EXPECT_EQ(std::string(keep.ModelName), "VX SSD 256GB" + std::string(28, ' '));
    EXPECT_EQ(std::string(keep.FirmwareVersion), "V2.01   ");
    EXPECT_EQ(std::string(keep.VendorText), "VENDOR TEXT");
    const uint8_t wwn[8] = {0x5F, 0x8D, 0xB4, 0xC5, 0x06, 0x29, 0x12, 0xAB};
    EXPECT_EQ(Bytes(keep.IdentityText8, keep.IdentityText8 + 8), Bytes(wwn, wwn + 8));
    EXPECT_EQ(At(keep, 176, 208), At(job_, 176, 208));
    // The identity fields of the ID table are the written ones (the
    // firmware fills in the rest, such as the capacity, itself).
    for (auto [from, to] :
         {std::pair{0u, 2u}, {20u, 40u}, {46u, 94u}, {216u, 232u}, {258u, 320u}}) {
        EXPECT_EQ(At(keep, 0x20400 + from, to - from), At(job_, 0x20400 + from, to - from)) << from;
    }
}

TEST_F(IdTableRoundTripTest, AWeekCodeIsCheckedAgainstTheWeekItWasWrittenIn) {
    Download([](VRXTest7081& j) { j.IdItemC = 1; });
    // A week later: the image of the run still names the week of the write.
    platform::sysinfo::SetClockForTesting(Noon(2026, 12, 20));
    EXPECT_EQ(CheckIDTable7081(&job_), 1);
    // Without the run's image the drive's own week code is the reference.
    VRXTest7081 alone = job_;
    alone.IspImage.reset();
    alone.IspImageSize = 0;
    EXPECT_EQ(CheckIDTable7081(&alone), 1);
    // An image written in another week than the drive's does not match.
    platform::sysinfo::SetClockForTesting(Noon(2026, 12, 6));
    ASSERT_EQ(WriteIDTable7081(&job_), 1);
    EXPECT_EQ(CheckIDTable7081(&job_), 0);
    EXPECT_EQ(job_.PhaseCode, 50u);
    EXPECT_EQ(job_.DetailCode, 3u);
    // Nor does another serial tail in the same week.
    VRXTest7081 tail = alone;
    SetText(tail.SerialNumber, "SN7081RT0000000012AC");
    EXPECT_EQ(CheckIDTable7081(&tail), 0);
    EXPECT_EQ(tail.PhaseCode, 50u);
}

TEST_F(IdTableRoundTripTest, TheExtendedWwnSkipsWhatTheJobDoesNotName) {
    Download([](VRXTest7081& j) {
        j.IdItemG = 1;
        SetText16(j, "ABCDEFGHIJKLMN");
    });
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"ABCDEFGHIJKLMN", 1},
        {"ABCDEFGHIJKL", 1},  // the drive's M and N are not asked for
        // An odd length: the last character is held to its own byte (13,
        // the first of its swapped pair), the drive's N beside it is not
        // looked at.
        {"ABCDEFGHIJKLM", 1},
        {"ABCDEFGHIJKLX", 0},
        {"ABCDEFGHIJKLMX", 0},
        {"XBCDEFGHIJKLMN", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetText16(job_, c.text);
        EXPECT_EQ(CheckIDTable7081(&job_), c.result);
        EXPECT_EQ(job_.PhaseCode, c.result == 1 ? 0u : 50u);
    }

    // Written from an odd-length text, the character after its last is a
    // blank on the drive.
    Download([](VRXTest7081& j) {
        j.IdItemG = 1;
        SetText16(j, "ABCDEFGHIJKLM");
    });
    const Case odd[] = {{"ABCDEFGHIJKLM", 1}, {"ABCDEFGHIJKLMN", 0}, {"ABCDEFGHIJKLX", 0}};
    for (const Case& c : odd) {
        SCOPED_TRACE(std::string("written odd, checked ") + c.text);
        SetText16(job_, c.text);
        EXPECT_EQ(CheckIDTable7081(&job_), c.result);
        EXPECT_EQ(job_.PhaseCode, c.result == 1 ? 0u : 50u);
    }
}

TEST_F(IdTableRoundTripTest, EveryWwnModeChecksAgainstItsOwnWrite) {
    struct Case {
        const char* name;
        void (*set)(VRXTest7081&);
    } cases[] = {
        {"A", [](VRXTest7081& j) { j.IdItemE = 1; }},
        {"B",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ567890");
         }},
        {"D",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 16;
             j.WwnSnDigits = 6;
         }},
        {"E",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500A1B2C3D4");
         }},
        {"F",
         [](VRXTest7081& j) {
             j.IdItemF = 1;
             j.IdentityText8[0] = 0x50;
             j.IdentityText8[7] = 0x01;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Download(c.set);
        EXPECT_EQ(CheckIDTable7081(&job_), 1);
        // One changed bit of the settings is a different WWN.
        job_.WwnSnDigits ^= 1;
        job_.SerialNumber[15] ^= 1;
        job_.IdentityText16[15] ^= 1;
        job_.IdentityText8[7] ^= 1;
        EXPECT_EQ(CheckIDTable7081(&job_), 0);
        EXPECT_EQ(job_.PhaseCode, 50u);
    }
}

}  // namespace
