// The QC of a finished VX7081 drive: drives built by the run's own steps
// (Write CID, Write ID Table, Download ISP, a reset) pass it in every
// identity mode, and one fault at a time fails the item it belongs to with
// that item's code.
#include "legacy_engine/legacy_qc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "legacy_engine/legacy_capacity.h"
#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_id_table.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_results.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using Bytes = std::vector<uint8_t>;

void SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    SetText(field, N, text);
}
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

constexpr char kSerial[] = "SN7081QC0000000012AB";

// The configuration of the line: the drive's flash and the settings the
// drive was set up with, the 2.5-inch drive settings the pretest sent among
// them.
std::string ConfigText(int flashId2 = 0x94, int drive1 = 33) {
    return "[TEST]\r\nFLASHID0=152\r\nFLASHID1=222\r\nFLASHID2=" + std::to_string(flashId2) +
           "\r\nFLASHID3=147\r\nFLASHID4=118\r\nFLASHID5=81\r\nInterleaveWay=4\r\n"
           "SPAREBLOCKRATIO=3\r\n[CID]\r\n2_5Inch_DRVSetting_1=" +
           std::to_string(drive1) + "\r\n2_5Inch_DRVSetting_2=52\r\n";
}
std::string CidText() {
    return "[CID]\r\nAES=1\r\nQUICKERASE=1\r\nEnableNCQ=1\r\n";
}

class QcTest : public legacytest::Vx7081JobTest {
  protected:
    void SetUp() override {
        Vx7081JobTest::SetUp();
        platform::sysinfo::SetClockForTesting(Noon(2026, 12, 12));  // a Saturday
        SerialColumnIndex = 3;
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        Vx7081JobTest::TearDown();
    }

    // A drive built by the run: the CID and identity patched into the
    // image, the image downloaded into both copies, the drive restarted
    // into it, with the settings page the pretest left; the job then set
    // up for its QC.
    void Produce(const std::function<void(VRXTest7081&)>& set = nullptr,
                 const std::string& keys = "") {
        Install("FwState=1\n" + keys);
        if (HasFatalFailure()) return;
        // The installation's log folders, empty.
        std::filesystem::remove_all(dir_ / "Log file");
        std::filesystem::create_directories(dir_ / "Log file/EQA");
        std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
        dir_.write("Config/Line7081.ini", ConfigText());
        dir_.write("CID/Line7081.ini", CidText());
        const Bytes image = sim::MakeVx7081IspImage({});
        job_.IspImage = legacytest::ImageOf(image);
        job_.IspImageSize = static_cast<uint32_t>(image.size());
        SetText(job_.SerialNumber, kSerial);
        SetText(job_.ModelName, "VX SSD 256GB");
        SetText(job_.FirmwareVersion, "V2.01");
        SetText(job_.VendorText, "VENDOR TEXT");
        job_.PretestParams.FormFactor = 1;
        if (set) set(job_);
        ASSERT_EQ(WriteCID7081(&job_), 1);
        ASSERT_EQ(WriteIDTable7081(&job_), 1) << job_.PhaseCode;
        ASSERT_EQ(DL_ISP7081(&job_), 1) << job_.PhaseCode;
        ASSERT_EQ(DoResetCPU7081(&job_), 1);
        ASSERT_EQ(vx().state(), sim::Vx7081State::kIsp);

        std::array<uint8_t, 512> settings{};
        settings[11] = 0x04;  // interleave 4
        settings[13] = 0x30;  // spare ratio 3
        settings[84] = 33;    // the 2.5-inch drive settings, as the pretest sent them
        settings[85] = 52;
        vx().SetSettingsPage(settings);

        // What this line's QC checks.
        job_.ListCtrl = &row_;
        job_.QcCheck2 = 1;
        job_.QcOption2 = 1;
        job_.QcValues[0] = 4;
        job_.QcValues[1] = 1;
        job_.QcValues[2] = 1;
        job_.QcValues[3] = 1;
        job_.QcValues[4] = 1;
        job_.QcValues[5] = 20;
        job_.PretestParams.QcSpareRatio = 3;
    }

    std::string EqaLog() {
        return dir_.read(dir_ / ("Log file/EQA/" + std::string(job_.SerialNumber) + "_EQA.log"));
    }
    bool Shown(const std::string& text) const {
        for (const auto& s : row_.statuses) {
            if (s.text == text) return true;
        }
        return false;
    }

    legacytest::RowRecorder row_;
};

// ---- every identity mode passes the QC of the drive it built ----

TEST_F(QcTest, EveryIdentityModePassesItsOwnQc) {
    struct Case {
        const char* name;
        std::function<void(VRXTest7081&)> set;
    } cases[] = {
        {"no WWN", nullptr},
        {"E", [](VRXTest7081& j) { j.IdItemE = 1; }},
        {"B",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ567890");
         }},
        {"C", [](VRXTest7081& j) { j.IdItemC = 1; }},
        {"D",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 16;
             j.WwnSnDigits = 6;
         }},
        {"A",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500A1B2C3D4");
         }},
        {"F",
         [](VRXTest7081& j) {
             j.IdItemF = 1;
             const uint8_t wwn[8] = {0x50, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
             std::memcpy(j.IdentityText8, wwn, 8);
         }},
        {"G",
         [](VRXTest7081& j) {
             j.IdItemG = 1;
             SetText16(j, "WWN-TEXT-0001");
         }},
        {"F and G",
         [](VRXTest7081& j) {
             j.IdItemF = j.IdItemG = 1;
             j.IdentityText8[0] = 0x50;
             SetText16(j, "WWN-TEXT-0002");
         }},
        {"word 0 option 2", [](VRXTest7081& j) { j.IdTableOption = 2; }},
        {"firmware from the running version",
         [](VRXTest7081& j) {
             SetText(j.FirmwareVersion, "");
             SetText(j.FwDate, "20261201");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Produce(c.set);
        ASSERT_FALSE(HasFatalFailure());
        row_.statuses.clear();
        legacytest::g_sleeps.clear();
        EXPECT_EQ(DoQCProcedure7081(&job_), 1);
        // The pauses before the ID table, the ISP read-back and the CID check.
        std::vector<uint32_t> pauses;
        for (uint32_t ms : legacytest::g_sleeps) {
            if (ms == 500 || ms == 200 || ms == 1000) pauses.push_back(ms);
        }
        EXPECT_EQ(pauses, (std::vector<uint32_t>{500, 200, 1000}));
        EXPECT_EQ(job_.ErrorCode, 208u);
        EXPECT_EQ(job_.DetailCode, 0u);
        EXPECT_EQ(job_.QcResult, 0u);
        EXPECT_TRUE(Shown("QC Check ID table"));
        EXPECT_TRUE(Shown("QC Check ISP"));
        EXPECT_TRUE(Shown("QC Check CID"));
        const std::string log = EqaLog();
        EXPECT_NE(log.find("EQA Serial Number Pass!"), std::string::npos);
        EXPECT_NE(log.find("EQA Firmware Pass!"), std::string::npos);
        // QC only reads: the drive still boots the image it was given.
        EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    }
}

// A line without a configured identity of its own compares the drive with a
// golden sample's IDENTIFY data: all but the serial number (and a WWN the
// serial makes) must agree.
TEST_F(QcTest, TemplateModeComparesWithTheGoldenSample) {
    for (bool ownWwn : {false, true}) {
        SCOPED_TRACE(ownWwn);
        Produce([&](VRXTest7081& j) { j.IdItemE = ownWwn ? 1 : 0; });
        ASSERT_FALSE(HasFatalFailure());
        uint8_t golden[512];
        ASSERT_EQ(ReadIdentify7081(&job_, golden), 1);
        // The sample has a serial number (and so a WWN) of its own.
        golden[20] ^= 0x01;
        golden[39] ^= 0x02;
        if (ownWwn) golden[223] ^= 0x10;
        golden[510] ^= 0xFF;  // its checksum follows its serial
        std::memcpy(job_.IdTableTemplate, golden, 512);
        job_.QcOption3 = 1;
        SetText(job_.SerialNumber, "NOT THE DRIVE'S");  // not compared here
        row_.cells.clear();
        EXPECT_EQ(DoQCProcedure7081(&job_), 1);
        ASSERT_FALSE(row_.cells.empty());
        EXPECT_EQ(row_.cells.back().cell, PortCell::kSerial);
        EXPECT_EQ(row_.cells.back().text, kSerial);

        // Any other byte of the sample that differs fails the drive.
        for (int at : {0, 19, 40, 60, 216, 300, 509}) {
            SCOPED_TRACE(at);
            if (ownWwn && at == 216) continue;
            job_.IdTableTemplate[at] ^= 0x04;
            EXPECT_EQ(DoQCProcedure7081(&job_), 0);
            EXPECT_EQ(job_.ErrorCode, 220u);
            EXPECT_EQ(job_.DetailCode, 220u);
            job_.IdTableTemplate[at] ^= 0x04;
        }
    }
}

// ---- one fault, one item ----

struct Fault {
    const char* name;
    std::function<void(VRXTest7081&)> before;  // the build's settings
    std::string keys;                          // the drive's rig keys
    // What differs after the build: on the job, the files or the drive.
    std::function<void(QcTest&, VRXTest7081&)> after;
    uint32_t errorCode;
    uint32_t detailCode;
    uint32_t qcResult;
    uint32_t subCode = 0;
};

class QcFaultTest : public QcTest {
  public:
    testsupport::TempDir& dir() { return dir_; }
    sim::Vx7081Controller& model() { return vx(); }
};

TEST_F(QcFaultTest, EachFaultFailsItsItemWithItsCode) {
    using T = QcFaultTest;
    auto job = [](std::function<void(VRXTest7081&)> f) {
        return [f](QcTest&, VRXTest7081& j) { f(j); };
    };
    const Fault faults[] = {
        // The ID table, without the EQA compare that would catch it first.
        {"model, second of a pair", nullptr, "",
         job([](VRXTest7081& j) {
             j.QcCheck2 = 0;
             j.ModelName[0] = 'W';
         }),
         208, 2, 4},
        {"model, first of a pair", nullptr, "",
         job([](VRXTest7081& j) {
             j.QcCheck2 = 0;
             j.ModelName[1] = 'W';
         }),
         208, 2, 3},
        {"vendor text", nullptr, "", job([](VRXTest7081& j) { j.VendorText[2] = 'X'; }), 208,
         2, 6},
        {"vendor text's zeros", nullptr, "", job([](VRXTest7081& j) { j.VendorText[11] = 'Z'; }),
         208, 2, 5},
        {"firmware", nullptr, "", job([](VRXTest7081& j) { j.FirmwareVersion[3] = '2'; }), 208,
         2, 7},
        {"running version", [](VRXTest7081& j) { SetText(j.FirmwareVersion, ""); }, "",
         [](QcTest&, VRXTest7081& j) { j.FwDate[0] = '9'; }, 208, 2, 10},
        {"word 0, option 0", nullptr, "", job([](VRXTest7081& j) { j.IdTableOption = 0; }), 208,
         0, 0},  // passes: the image was built with option 0
        {"word 0, option 1", nullptr, "", job([](VRXTest7081& j) { j.IdTableOption = 1; }), 208,
         2, 12},
        {"word 0, other", nullptr, "", job([](VRXTest7081& j) { j.IdTableOption = 7; }), 208, 2,
         13},
        // The WWN rules: the drive's WWN against another job's.
        {"WWN E", [](VRXTest7081& j) { j.IdItemE = 1; }, "",
         job([](VRXTest7081& j) { j.SerialNumber[19] = 'C'; }), 208, 2, 139},
        {"WWN B",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABC12X4DEFGHIJ567890");
         },
         "",
         job([](VRXTest7081& j) {
             j.QcCheck2 = 0;
             j.SerialNumber[15] = '8';
         }),
         208, 2, 88},
        {"WWN C", [](VRXTest7081& j) { j.IdItemC = 1; }, "",
         job([](VRXTest7081& j) {
             j.QcCheck2 = 0;
             j.SerialNumber[17] = '3';
         }),
         208, 2, 88},
        {"WWN D",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 16;
             j.WwnSnDigits = 6;
         },
         "", job([](VRXTest7081& j) { j.WwnSnEnd = 17; }), 208, 2, 119},
        {"WWN A, first of a pair",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500A1B2C3D4");
         },
         "", job([](VRXTest7081& j) { j.IdentityText16[3] = '1'; }), 208, 2, 14},
        {"WWN A, second of a pair",
         [](VRXTest7081& j) {
             j.IdItemA = 1;
             SetText16(j, "5000C500A1B2C3D4");
         },
         "", job([](VRXTest7081& j) { j.IdentityText16[1] = '1'; }), 208, 2, 15},
        {"WWN F",
         [](VRXTest7081& j) {
             j.IdItemF = 1;
             j.IdentityText8[0] = 0x50;
         },
         "", job([](VRXTest7081& j) { j.IdentityText8[0] = 0x51; }), 208, 2, 15},
        {"WWN G",
         [](VRXTest7081& j) {
             j.IdItemG = 1;
             SetText16(j, "WWN-TEXT-0001");
         },
         "", job([](VRXTest7081& j) { j.IdentityText16[4] = 'X'; }), 208, 2, 15},
        // The settings page.
        {"form factor", nullptr, "",
         [](QcTest& t, VRXTest7081&) {
             static_cast<T&>(t).dir().write("Config/Line7081.ini", ConfigText(0x94, 34));
         },
         215, 215, 0},
        {"form factor of another board", nullptr, "",
         job([](VRXTest7081& j) { j.PretestParams.FormFactor = 2; }), 215, 215, 0},
        {"interleave", nullptr, "", job([](VRXTest7081& j) { j.QcValues[0] = 2; }), 216, 216, 0},
        {"spare ratio", nullptr, "", job([](VRXTest7081& j) { j.PretestParams.QcSpareRatio = 2; }),
         217, 217, 0},
        {"serial length", nullptr, "", job([](VRXTest7081& j) { j.QcValues[5] = 19; }), 218, 218,
         0},
        {"short serial's length",
         [](VRXTest7081& j) { SetText(j.SerialNumber, "SN7081QC00000012  "); }, "",
         job([](VRXTest7081& j) {
             j.QcValues[5] = 16;
             j.QcCheck2 = 0;
         }),
         208, 0, 0},  // passes: trailing blanks do not count
        // The drive itself.
        {"temperature sensor", nullptr, "TemperatureSensor=0\n", nullptr, 227, 227, 0},
        {"flash ID", nullptr, "",
         [](QcTest& t, VRXTest7081&) {
             static_cast<T&>(t).dir().write("Config/Line7081.ini", ConfigText(0x95));
         },
         208, 3, 0, 3},
        {"firmware state", nullptr, "",
         [](QcTest& t, VRXTest7081& j) {
             // Both ISP copies erased: the reset boots ROM code.
             ASSERT_EQ(EraseChannelCE7081(&j), 1);
             ASSERT_EQ(DoResetCPU7081(&j), 1);
             ASSERT_EQ(static_cast<T&>(t).model().state(), sim::Vx7081State::kRomCode);
         },
         208, 4, 0, 4},
        {"capacity", nullptr, "",
         job([](VRXTest7081& j) {
             j.PretestParams.CapacityGiven = 1;
             j.PretestParams.CapacitySetting = 1000000;
         }),
         96, 96, 0, 4},
        {"spare blocks below the limit", nullptr, "",
         job([](VRXTest7081& j) {
             j.RdtOnly = 1;
             j.QcLimit = 49;  // the drive has 48
         }),
         229, 229, 0},
        {"spare blocks at the limit", nullptr, "",
         job([](VRXTest7081& j) {
             j.RdtOnly = 1;
             j.QcLimit = 48;
         }),
         208, 0, 0},
        {"spare limit without RdtOnly", nullptr, "", job([](VRXTest7081& j) { j.QcLimit = 49; }),
         208, 0, 0},
        // The training margins of the system block: a threshold of 0 (0x11)
        // is met by any margin, one of -15 (0x0F, 241 as a byte) by none.
        {"training margin met", nullptr, "", job([](VRXTest7081& j) { j.QcOption4 = 0x11; }),
         208, 0, 0},
        {"training margin", nullptr, "", job([](VRXTest7081& j) { j.QcOption4 = 0x0F; }), 221,
         221, 0},
        // The EQA marks.
        {"EQA serial number", nullptr, "", job([](VRXTest7081& j) { j.SerialNumber[9] = '9'; }),
         224, 2, 0},
        {"EQA model", nullptr, "", job([](VRXTest7081& j) { j.ModelName[4] = 'X'; }), 225, 225,
         0},
        {"EQA firmware image", nullptr, "",
         job([](VRXTest7081& j) { j.IspImage[1024 + 4096] ^= 0x01; }), 226, 2, 0},
        {"EQA marks off with the ID table kept", nullptr, "",
         job([](VRXTest7081& j) {
             j.KeepIdTable = 1;
             j.SerialNumber[9] = '9';
         }),
         208, 0, 0},
        // The CID block.
        {"CID setting", nullptr, "",
         [](QcTest& t, VRXTest7081&) {
             static_cast<T&>(t).dir().write("CID/Line7081.ini", CidText() + "TCG=1\r\n");
         },
         211, 211, 117},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        Produce(f.before, f.keys);
        ASSERT_FALSE(HasFatalFailure());
        if (f.after) f.after(*this, job_);
        ASSERT_FALSE(HasFatalFailure());
        const int passed = DoQCProcedure7081(&job_);
        const bool shouldPass = f.errorCode == 208 && f.detailCode == 0;
        EXPECT_EQ(passed, shouldPass ? 1 : 0);
        EXPECT_EQ(job_.ErrorCode, f.errorCode);
        EXPECT_EQ(job_.DetailCode, f.detailCode);
        EXPECT_EQ(job_.QcResult, f.qcResult);
        EXPECT_EQ(job_.SubCode, f.subCode);
    }
}

TEST_F(QcTest, EqaLogNamesTheMarkThatFailed) {
    Produce();
    ASSERT_FALSE(HasFatalFailure());
    job_.IspImage[1024 + 4096] ^= 0x01;
    EXPECT_EQ(DoQCProcedure7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 226u);
    const std::string log = EqaLog();
    EXPECT_NE(log.find("EQA Serial Number Pass!"), std::string::npos);
    EXPECT_NE(log.find("EQA Model name Pass!"), std::string::npos);
    EXPECT_NE(log.find("EQA Firmware Fail!"), std::string::npos);
}

TEST_F(QcTest, FailedFlashIdCompareIsLogged) {
    Produce();
    ASSERT_FALSE(HasFatalFailure());
    dir_.write("Config/Line7081.ini", ConfigText(0x95));
    EXPECT_EQ(DoQCProcedure7081(&job_), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Log file/CompareFailFlashID.txt"));
    // With the comparison skipped the same drive passes.
    job_.PretestParams.FlashIdSkip = 1;
    EXPECT_EQ(DoQCProcedure7081(&job_), 1);
}

// The flash-ID compare of later runs expects what this QC's configuration
// names; the QC itself compares with its own reading of the file, whatever
// another port left process-wide.
TEST_F(QcTest, ExpectedFlashIdComesFromTheConfigurationInUse) {
    Produce();
    ASSERT_FALSE(HasFatalFailure());
    g_LegacyExpectedFlashId[2] = 0x11;
    EXPECT_EQ(DoQCProcedure7081(&job_), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_LegacyExpectedFlashId[i], legacytest::kDriveId[i]);
}

TEST_F(QcTest, ItemSelectionRunsOnlyTheSelectedIdTableChecks) {
    Produce([](VRXTest7081& j) { j.IdItemE = 1; });
    ASSERT_FALSE(HasFatalFailure());
    job_.QcCheck2 = 0;
    job_.PretestParams.QcItemSelect = 1;
    job_.QcItemSwitches[kQcVendorOdd] = 1;
    // Neither the model nor the WWN rule runs with item selection.
    job_.ModelName[0] = 'W';
    job_.SerialNumber[19] = 'C';
    row_.statuses.clear();
    EXPECT_EQ(DoQCProcedure7081(&job_), 1) << job_.QcResult;
    EXPECT_TRUE(Shown("QC Check ID table"));
    job_.VendorText[0] = 'X';
    EXPECT_EQ(DoQCProcedure7081(&job_), 0);
    EXPECT_EQ(job_.QcResult, kQcVendorEven);
    // Nothing selected of the ID table: no status for it.
    job_.QcItemSwitches[kQcVendorOdd] = 0;
    row_.statuses.clear();
    EXPECT_EQ(DoQCProcedure7081(&job_), 1);
    EXPECT_FALSE(Shown("QC Check ID table"));
}

// A WWN rule of week C: the week of the write is the one the run's image
// holds, so the drive passes after the week turns; a QC without that image
// goes by the clock.
TEST_F(QcTest, WeekCodeAcrossAWeekChange) {
    Produce([](VRXTest7081& j) {
        j.IdItemC = 1;
        j.QcCheck2 = 0;
    });
    ASSERT_FALSE(HasFatalFailure());
    job_.QcCheck2 = 0;
    EXPECT_EQ(DoQCProcedure7081(&job_), 1);
    platform::sysinfo::SetClockForTesting(Noon(2026, 12, 13));  // Sunday: week 50
    EXPECT_EQ(DoQCProcedure7081(&job_), 1);

    VRXTest7081 alone = job_;  // the QC-only road: no image of this run
    alone.IspImage = legacytest::ImageOf(sim::MakeVx7081IspImage({}));
    alone.IspImageSize = job_.IspImageSize;
    alone.QcCheck2 = alone.QcOption = 0;
    EXPECT_EQ(DoQCProcedure7081(&alone), 0);
    EXPECT_EQ(alone.QcResult, kQcWwnSerial);
    platform::sysinfo::SetClockForTesting(Noon(2026, 12, 7));  // Monday of the week written
    EXPECT_EQ(DoQCProcedure7081(&alone), 1);
    // The year's digit counts too: the same week a year on.
    platform::sysinfo::SetClockForTesting(Noon(2027, 12, 11));
    EXPECT_EQ(WwnWeekOf7081(platform::sysinfo::LocalTime()).week, 49);
    EXPECT_EQ(DoQCProcedure7081(&alone), 0);
}

TEST_F(QcTest, SmartTemperatureEntry) {
    struct Case {
        const char* keys;
        int expected;
    } cases[] = {
        {"", 1},
        {"Temperature=0\n", 1},
        {"TemperatureSensor=0\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Install(std::string("FwState=2\nIspInstalled=1\n") + c.keys);
        EXPECT_EQ(ReadSmartAttributes7081(&job_), c.expected);
        const auto blocks = Blocks(0x3E);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0], Block({{0, 0xF0}, {1, 0x3E}, {3, 0xD0}, {11, 1}}));
    }
    // The loaders keep no SMART data: the read fails, and so does the check.
    Install("FwState=1\n");
    EXPECT_EQ(ReadSmartAttributes7081(&job_), 0);
}

// ---- the WWN rules on their own ----

TEST(QcWwnRuleTest, RulesFailWhatTheSerialCannotGive) {
    const WwnWeek7081 week{49, 2026};
    uint8_t identify[512] = {};
    struct Case {
        const char* name;
        std::function<void(VRXTest7081&)> set;
        uint32_t code;
    } cases[] = {
        // Nine characters from the end of an eight-character serial.
        {"E, short serial",
         [](VRXTest7081& j) {
             j.IdItemE = 1;
             SetText(j.SerialNumber, "12345678");
         },
         kQcWwnTail},
        {"D, digits before the serial's start",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 3;
             j.WwnSnDigits = 6;
         },
         kQcWwnDigits},
        {"D, past the serial's end",
         [](VRXTest7081& j) {
             j.IdItemD = 1;
             j.WwnSnEnd = 24;
             j.WwnSnDigits = 6;
         },
         kQcWwnDigits},
        {"B, no digits",
         [](VRXTest7081& j) {
             j.IdItemB = 1;
             SetText(j.SerialNumber, "ABCXYZ4DEFGHIJ567890");
         },
         kQcWwnSerial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRXTest7081 job;
        SetText(job.SerialNumber, kSerial);
        c.set(job);
        EXPECT_EQ(QcWwnResult7081(&job, identify, week), c.code);
    }

    // Mode B's non-digits fail even when the drive holds what the digit
    // arithmetic would make of them.
    VRXTest7081 job;
    job.IdItemB = 1;
    SetText(job.SerialNumber, "ABCX2X4DEFGHIJ567890");
    const uint8_t wrapped[8] = {0x8D, 0x5F, static_cast<uint8_t>(0xC0 + ('X' - '0')),
                                0xB4, 0x56, static_cast<uint8_t>(('2' - '0') * 16 + ('4' - '0')),
                                0x90, 0x78};
    std::memcpy(identify + 216, wrapped, 8);
    EXPECT_EQ(QcWwnResult7081(&job, identify, week), kQcWwnSerial);
    job.SerialNumber[3] = '1';
    identify[218] = 0xC1;
    EXPECT_EQ(QcWwnResult7081(&job, identify, week), 0u);
}

TEST(QcWwnRuleTest, FirstSwitchChoosesTheRule) {
    // E wins over the others, B over C and D, A only without them; F and G
    // are both checked when no other is set.
    VRXTest7081 job;
    SetText(job.SerialNumber, kSerial);
    job.IdItemA = job.IdItemD = job.IdItemE = 1;
    uint8_t identify[512] = {};
    uint8_t wwn[16];
    ASSERT_TRUE(BuildWwn7081(&job, WwnMode7081::kSerialTail, {}, true, wwn));
    std::memcpy(identify + 216, wwn, 8);
    EXPECT_EQ(QcWwnResult7081(&job, identify, {}), 0u);
    job.IdItemE = 0;
    EXPECT_EQ(QcWwnResult7081(&job, identify, {}), kQcWwnDigits);

    // With F and G both set the drive holds F's WWN, as Write ID Table
    // makes it; G alone checks its text.
    VRXTest7081 fg;
    fg.IdItemF = fg.IdItemG = 1;
    fg.IdentityText8[1] = 0x50;
    SetText16(fg, "AB");
    std::memset(identify + 216, 0, 16);
    identify[216] = 0x50;
    EXPECT_EQ(QcWwnResult7081(&fg, identify, {}), 0u);
    fg.IdItemF = 0;
    EXPECT_EQ(QcWwnResult7081(&fg, identify, {}), kQcWwnOdd);  // 'B' expected at 216
    identify[216] = 'B';
    identify[217] = 'A';
    EXPECT_EQ(QcWwnResult7081(&fg, identify, {}), 0u);
}

// Every code the QC leaves has a failure text: none reads as a pass.
TEST(QcResultTextTest, EveryQcFailureReadsAsAFailure) {
    for (uint32_t code : {3u,   4u,   82u,  96u,  119u, 208u, 209u, 210u, 211u, 215u,
                          216u, 217u, 218u, 220u, 221u, 224u, 225u, 226u, 227u, 229u}) {
        SCOPED_TRACE(code);
        VRXTest7081 job;
        job.QcResult = 117;
        const std::string text = PortResultText7081(&job, code, 0);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Pass"), std::string::npos) << text;
    }
}

}  // namespace
