// The QC's CID check: the CID block read back from a drive and the settings
// page of its information block against the configuration, one code a
// check, every difference reported.
#include "legacy_engine/legacy_qc_cid.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_qc_isp.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;
using Cid = std::array<uint8_t, 256>;
using Page = std::array<uint8_t, 512>;

// A CID block and settings page that agree with settings of all zeros: the
// SATA speed 0 (bits 2-3 = 1), the write cache on (byte 7 bit 4), early move
// off (bytes 42 and 43 0xFF), the ECC threshold 0 (byte 67 = 1).
Cid BaseCid() {
    // Bytes not set here stay 0, and tests rely on that: a case that changes one setting finds its
    // byte still at 0 and gets exactly the code it names.
    Cid cid{};
    cid[2] = 0x04;
    cid[7] = 0x10;
    cid[42] = cid[43] = 0xFF;
    cid[67] = 1;
    return cid;
}

// One complete input for the check. A test starts from agreement and changes only what it is
// about, so each expected code can be traced to the lines of its own change.
struct Fixture {
    QcCidSettings7081 s;
    Cid cid = BaseCid();
    Page page{};
};

using Change = std::function<void(Fixture&)>;

// An empty list of codes means that full agreement is expected. Otherwise the list holds the exact
// codes in the order the checks run, which is not always numeric order.
struct Case {
    std::string name;
    Change change;
    std::vector<uint32_t> codes;
};

// Every case gets a fresh fixture, so no change leaks into the next one. The whole code list is
// compared, so an extra code fails the case just as a missing one does. The quick-erase flag must
// also match, so a QUICKERASE difference cannot be tested through this helper.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // All cases share the same two expectations below, so without the trace a failure would
        // not show which case it came from.
        SCOPED_TRACE(c.name);
        Fixture f;
        c.change(f);
        const QcCidVerdict7081 v = CheckCidTable7081(f.s, f.cid.data(), f.page.data());
        EXPECT_EQ(v.codes, c.codes);
        EXPECT_TRUE(v.quickEraseMatched);
    }
}

TEST(QcCidTable, ZeroSettingsAgreeWithTheBaseBlock) {
    Fixture f;
    const QcCidVerdict7081 v = CheckCidTable7081(f.s, f.cid.data(), f.page.data());
    EXPECT_TRUE(v.Passed());
    EXPECT_TRUE(v.codes.empty());
}

TEST(QcCidTable, EachSettingAgainstItsByteOrBit) {
    RunCases({
        {"ADJUSTTEMPERATURE -5 expects 0x85",
         [](Fixture& f) {
             // The byte holds a sign bit and a magnitude, not two's complement: -5 is 0x80 | 5 =
             // 0x85, where two's complement would give 0xFB.
             f.s.cid["ADJUSTTEMPERATURE"] = -5;
             f.cid[75] = 0x85;
         },
         {}},
        {"ADJUSTTEMPERATURE -5 against 0x05",
         [](Fixture& f) {
             f.s.cid["ADJUSTTEMPERATURE"] = -5;
             // The magnitude agrees and only the sign bit differs. The code follows the sign of
             // the setting: 41 for a negative one here, 42 for a positive one below.
             f.cid[75] = 0x05;
         },
         {41}},
        {"ADJUSTTEMPERATURE 5 expects 0x05",
         [](Fixture& f) {
             f.s.cid["ADJUSTTEMPERATURE"] = 5;
             f.cid[75] = 0x05;
         },
         {}},
        {"ADJUSTTEMPERATURE 5 against 0x85",
         [](Fixture& f) {
             f.s.cid["ADJUSTTEMPERATURE"] = 5;
             f.cid[75] = 0x85;
         },
         {42}},
        // The CID write leaves the image's own SMART vendor id when the file
        // names none: only a named id is checked.
        {"SMARTVENDORID 0 takes the image's id", [](Fixture& f) { f.cid[79] = 0x5A; }, {}},
        {"SMARTVENDORID 7 against another",
         [](Fixture& f) {
             f.s.cid["SMARTVENDORID"] = 7;
             f.cid[79] = 0x5A;
         },
         {75}},
        {"MAXSATASPEED 2 expects bits 2-3 clear",
         [](Fixture& f) {
             // The base block has bit 2 set for speed 0, so byte 2 must be cleared for speed 2 to
             // agree. A difference is reported by the configured speed: 25 for 0, 26 for 1, 27 for
             // 2.
             f.s.cid["MAXSATASPEED"] = 2;
             f.cid[2] = 0x00;
         },
         {}},
        {"MAXSATASPEED 2 against bit 2", [](Fixture& f) { f.s.cid["MAXSATASPEED"] = 2; }, {27}},
        {"MAXSATASPEED 1 expects bit 3",
         [](Fixture& f) {
             f.s.cid["MAXSATASPEED"] = 1;
             f.cid[2] = 0x08;
         },
         {}},
        {"MAXSATASPEED 1 against bit 2", [](Fixture& f) { f.s.cid["MAXSATASPEED"] = 1; }, {26}},
        {"MAXSATASPEED 0 against no bit", [](Fixture& f) { f.cid[2] = 0x00; }, {25}},
        {"early move off: 0xFF thresholds, bit 4 clear", [](Fixture&) {}, {}},
        {"early move off with a threshold", [](Fixture& f) { f.cid[42] = 10; }, {38}},
        {"early move off with bit 4 and a retire threshold",
         [](Fixture& f) {
             // Byte 42 keeps its 0xFF from the base block, so 38 stays out. Bit 4 of byte 0 gives
             // 37, and a retire threshold of 0 instead of 0xFF gives 39.
             f.cid[0] = 0x10;
             f.cid[43] = 0;
         },
         {37, 39}},
        {"early move on",
         [](Fixture& f) {
             // With early move on, the thresholds are stored as they are and EarlyRetirePE goes
             // low byte first: 0x1234 is 0x34 in byte 93 and 0x12 in byte 94.
             f.s.cid["EnableEarlyMoveAndretire"] = 1;
             f.s.cid["EarlyMoveThreshold"] = 10;
             f.s.cid["EarlyRetireThreshold"] = 20;
             f.s.cid["EarlyRetirePE"] = 0x1234;
             f.cid[0] = 0x10;
             f.cid[42] = 10;
             f.cid[43] = 20;
             f.cid[93] = 0x34;
             f.cid[94] = 0x12;
         },
         {}},
        {"early move on: bit 4 clear, thresholds 0xFF, PE high byte wrong",
         [](Fixture& f) {
             // The threshold settings are left at 0 while the base block holds 0xFF, which gives
             // 35 and 36. The low PE byte matches and adds nothing; the high byte, 0x13 against
             // 0x12, gives 79.
             f.s.cid["EnableEarlyMoveAndretire"] = 1;
             f.s.cid["EarlyRetirePE"] = 0x1234;
             f.cid[93] = 0x34;
             f.cid[94] = 0x13;
         },
         {34, 35, 36, 79}},
        {"RDTTEMPERATUREFAILTH + 19 at byte 57",
         [](Fixture& f) {
             // 6 + 19 = 25. In the next case 7 + 19 = 26 no longer matches the 25 in the block.
             f.s.cid["RDTTEMPERATUREFAILTH"] = 6;
             f.cid[57] = 25;
         },
         {}},
        {"byte 57 differs",
         [](Fixture& f) {
             f.s.cid["RDTTEMPERATUREFAILTH"] = 7;
             f.cid[57] = 25;
         },
         {93}},
        {"byte 57 of 0xFF is not checked",
         [](Fixture& f) {
             f.s.cid["RDTTEMPERATUREFAILTH"] = 7;
             f.cid[57] = 0xFF;
         },
         {}},
        {"RDTECCTH + 1 at byte 67", [](Fixture& f) { f.s.cid["RDTECCTH"] = 1; }, {68}},
        {"the write cache switched off clears byte 7 bit 4",
         [](Fixture& f) { f.s.cid["DISABLEATAWRITECACHE"] = 1; },
         {109}},
        {"the identity items set byte 76 bit 6", [](Fixture& f) { f.s.wwnBit = true; }, {72}},
        {"a bit set that the settings leave off", [](Fixture& f) { f.cid[77] = 0x80; }, {104}},
        {"RDT-only drives keep byte 96 bit 5 clear",
         [](Fixture& f) {
             f.s.rdtOnly = true;
             f.cid[96] = 0x20;
         },
         {140}},
        {"byte 96 bit 5 is not checked otherwise", [](Fixture& f) { f.cid[96] = 0x20; }, {}},
        {"the delays only with the PNY options",
         [](Fixture& f) { f.s.cid["DELAYTOREAD"] = 3; },
         {}},
        {"the delays with the PNY options",
         [](Fixture& f) {
             // The read delay matches byte 13. The write delay of 4 was given no value in the
             // block, so it alone is reported.
             f.s.pnyDelays = true;
             f.s.cid["DELAYTOREAD"] = 3;
             f.s.cid["DELAYTOWRITE"] = 4;
             f.cid[13] = 3;
         },
         {125}},
        {"APROOPTION only with APROFEATURE",
         [](Fixture& f) {
             f.s.cid["APROFEATURE"] = 1;
             f.s.cid["APROOPTION"] = 9;
             f.cid[96] = 0x02;
         },
         {146}},
        {"the erase-count group only with DarararezTSBTek",
         [](Fixture& f) {
             // Bit 0 of byte 76 agrees with the group's own switch. 0x0102 needs one byte of 0x01
             // and one of 0x02, but both hold 0x02, so one half differs and gives 55. The spare
             // block setting of 7 finds no value and gives 57.
             f.s.cid["DarararezTSBTek"] = 1;
             f.s.cid["ERASECOUNTTH"] = 0x0102;
             f.s.cid["SPAREBLOCKNUMBERTH"] = 7;
             f.cid[76] = 0x01;
             f.cid[86] = 0x02;
             f.cid[87] = 0x02;
         },
         {55, 57}},
    });
}

TEST(QcCidTable, SettingsPageBytesAgainstTheConfiguration) {
    RunCases({
        {"interleave, spare ratio, DRAM and SLC capacity as configured",
         [](Fixture& f) {
             // Byte 11 packs two settings: 0x34 is the spare ratio 3 in the high nibble and the
             // interleave 4 in the low one. The SLC capacity is stored high byte first, the
             // opposite of EarlyRetirePE in the CID block.
             f.s.config = {{"InterleaveWay", 4}, {"SPAREBLOCKRATIO", 3},
                           {"DRAMSize", 2},      {"DRAMSetting", 1},
                           {"DRAMVENDOR", 3},    {"DRAMCLOCK", 1},
                           {"DUALDRAM", 1},      {"SPEEDUPPRETEST", 1},
                           {"DRAMTESTLOOP", 40}, {"SLCREGIONCAPACITY", 0x1234}};
             f.page[4] = 0x12;
             f.page[5] = 0x34;
             f.page[11] = 0x34;
             f.page[13] = 0x32;
             f.page[18] = 0x27;
             f.page[27] = 40;
         },
         {}},
        {"the SLC capacity the other way round",
         [](Fixture& f) {
             // Both bytes differ here, yet the capacity is one check and gives one code.
             f.s.config["SLCREGIONCAPACITY"] = 0x1234;
             f.page[4] = 0x34;
             f.page[5] = 0x12;
         },
         {90}},
        {"interleave and DRAM size differ",
         [](Fixture& f) {
             f.s.config["InterleaveWay"] = 4;
             f.page[11] = 0x03;
             f.page[18] = 0x10;
         },
         {62, 60}},
        {"the fail-handle bit comes from the CID settings",
         [](Fixture& f) {
             // Bit 2 of byte 0 is set so that the CID block agrees with the setting. The
             // difference left is in the settings page, which is all zeros.
             f.s.cid["PROGRAMFAILHANDLE"] = 1;
             f.cid[0] = 0x04;
         },
         {107}},
    });
}

TEST(QcCidTable, TwoDifferencesReportBothCodesInCheckOrder) {
    Fixture f;
    f.s.cid["RDTHOURS"] = 12;
    f.s.cid["ENABLEFIXTEMPERATURE"] = 1;
    f.s.config["InterleaveWay"] = 2;
    const QcCidVerdict7081 v = CheckCidTable7081(f.s, f.cid.data(), f.page.data());
    // The settings page first, then the CID block in its order.
    EXPECT_EQ(v.codes, (std::vector<uint32_t>{62, 29, 40}));
    EXPECT_FALSE(v.Passed());
}

// Quick erase is reported only through its own flag, so an empty code list alone does not mean a
// pass. Callers must ask Passed(), which also takes the flag into account.
TEST(QcCidTable, QuickEraseFailsWithoutACode) {
    Fixture f;
    f.s.cid["QUICKERASE"] = 1;
    QcCidVerdict7081 v = CheckCidTable7081(f.s, f.cid.data(), f.page.data());
    EXPECT_TRUE(v.codes.empty());
    EXPECT_FALSE(v.quickEraseMatched);
    EXPECT_FALSE(v.Passed());
    f.cid[38] = 0x40;
    v = CheckCidTable7081(f.s, f.cid.data(), f.page.data());
    EXPECT_TRUE(v.Passed());
}

TEST(QcCidTable, ItemSelectionRunsOnlyTheSwitchedChecks) {
    // RDTHOURS (switch 29), OUTPUTUART (no switch: only without selection),
    // EnableSmart (only with selection), the byte 20 nibbles (only with
    // selection; 0 expects 15).
    auto differing = [](Fixture& f) {
        f.s.cid["RDTHOURS"] = 12;
        f.cid[2] |= 0x01;  // OUTPUTUART
        f.s.cid["EnableSmart"] = 1;
    };
    // The third case sets switch 108 as well, yet 108 is not reported: OUTPUTUART stands down
    // under selection whatever its switch says. The cases capture the lambda by reference, which
    // holds because they run before this call returns.
    RunCases({
        {"without selection", differing, {108, 29}},
        {"selection with no switch",
         [&](Fixture& f) {
             differing(f);
             f.s.itemSelect = true;
         },
         {}},
        {"selection with the RDTHOURS, EnableSmart and OUTPUTUART switches",
         [&](Fixture& f) {
             differing(f);
             f.s.itemSelect = true;
             f.s.switches[29] = f.s.switches[43] = f.s.switches[108] = 1;
         },
         {43, 29}},
        {"the byte 20 nibbles: 0 expects 15",
         [](Fixture& f) {
             // The high nibble 3 matches. The low nibble setting is left at 0 and so expects 15,
             // but 0x3E holds 14, which gives 69.
             f.s.itemSelect = true;
             f.s.switches[69] = f.s.switches[70] = 1;
             f.s.nibbleHigh = 3;
             f.page[20] = 0x3E;
         },
         {69}},
        {"byte 25: the flag and its six bits",
         [](Fixture& f) {
             // The one switch 47 turns on both parts. The flag agrees with bit 7, while the six
             // bits hold 0x14 against 0x15, so only 48 is reported.
             f.s.itemSelect = true;
             f.s.switches[47] = 1;
             f.s.qcFlag7 = true;
             f.s.byte25 = 0x15;
             f.page[25] = 0x80 | 0x14;
         },
         {48}},
        {"early move parts gated by their own switches",
         [](Fixture& f) {
             // Both thresholds differ from the 0xFF that early move off expects, but only the
             // retire part is switched on. The switch number, 36, is not the code reported, 39.
             f.s.itemSelect = true;
             f.s.switches[36] = 1;
             f.cid[42] = 1;
             f.cid[43] = 2;
         },
         {39}},
    });
}

// ---- on a job: the files, QcResult, and a drive the run built ----

class QcCidJobTest : public Vx7081JobTest {
  protected:
    // SettingFlags is global and outlives the fixture, so a test that turns the PNY mode on would
    // otherwise change the checks of later tests.
    void TearDown() override {
        SettingFlags.ENABLEPNYMODE = 0;
        Vx7081JobTest::TearDown();
    }
    // The [CID] header is added here, so callers pass only key lines for the first file. The
    // second argument must bring its own section header.
    void WriteSettings(const std::string& cid, const std::string& config = "[TEST]\r\n") {
        std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "QcLine");
        dir_.write("CID/QcLine.ini", "[CID]\r\n" + cid);
        dir_.write("Config/QcLine.ini", config);
    }
};

TEST_F(QcCidJobTest, TheLastDifferingCodeStaysInQcResult) {
    WriteSettings("RDTHOURS=12\r\nENABLEFIXTEMPERATURE=1\r\nMAXSATASPEED=2\r\nSMARTVENDORID=4\r\n",
                  "[TEST]\r\nInterleaveWay=2\r\nDRAMVENDOR=5\r\n");
    Cid cid = BaseCid();
    cid[2] = 0;
    cid[56] = 12;
    cid[74] = 0x01;
    cid[79] = 4;
    Page page{};
    page[11] = 2;
    // A nonzero start value shows that a passing check leaves QcResult alone instead of clearing
    // it.
    job_.QcResult = 7;
    EXPECT_EQ(CheckCIDForQC7081(&job_, cid.data(), page.data()), 1);
    EXPECT_EQ(job_.QcResult, 7u);  // untouched when all agree

    cid[74] = 0;
    cid[79] = 3;
    EXPECT_EQ(CheckCIDForQC7081(&job_, cid.data(), page.data()), 0);
    EXPECT_EQ(job_.QcResult, 75u);
    // QcResult has room for one code, so the table check is run again on the same input to show
    // that 40 was found before 75 replaced it.
    const QcCidVerdict7081 v =
        CheckCidTable7081(LoadQcCidSettings7081(&job_), cid.data(), page.data());
    EXPECT_EQ(v.codes, (std::vector<uint32_t>{40, 75}));
}

TEST_F(QcCidJobTest, TheJobsSwitchesAndOptionsReachTheChecks) {
    WriteSettings("DELAYTOWRITE=9\r\n");
    SettingFlags.ENABLEPNYMODE = 1;
    job_.IdItemF = 1;  // the identity item that does not set the WWN bit
    job_.RdtOnly = 1;
    Cid cid = BaseCid();
    cid[96] = 0x20;
    Page page{};
    EXPECT_EQ(CheckCIDForQC7081(&job_, cid.data(), page.data()), 0);
    const QcCidVerdict7081 v =
        CheckCidTable7081(LoadQcCidSettings7081(&job_), cid.data(), page.data());
    EXPECT_EQ(v.codes, (std::vector<uint32_t>{125, 140}));
    // The WWN bit is now expected in byte 76, which is still 0. Its code 72 falls between the
    // other two because codes come in check order.
    job_.IdItemB = 1;
    EXPECT_EQ(CheckCidTable7081(LoadQcCidSettings7081(&job_), cid.data(), page.data()).codes,
              (std::vector<uint32_t>{125, 72, 140}));
    // With item selection the unswitched checks (125, 140) stand down and the
    // switched one runs only by its switch.
    job_.PretestParams.QcItemSelect = 1;
    EXPECT_EQ(CheckCIDForQC7081(&job_, cid.data(), page.data()), 1);
    job_.QcItemSwitches[72] = 1;
    EXPECT_EQ(CheckCIDForQC7081(&job_, cid.data(), page.data()), 0);
    EXPECT_EQ(job_.QcResult, 72u);
}

TEST_F(QcCidJobTest, ADriveBuiltWithWriteCidPassesAndAChangedSettingIsCaught) {
    // The run's road: Write CID patches the image, Download ISP writes it,
    // and QC reads the CID block back out of the copies.
    const std::string cidFile =
        "MAXSATASPEED=2\r\nADJUSTTEMPERATURE=-5\r\nRDTHOURS=48\r\nRDTTEMPERATUREFAILTH=60\r\n"
        "EnableEarlyMoveAndretire=1\r\nEarlyMoveThreshold=30\r\nEarlyRetireThreshold=40\r\n"
        "EarlyRetirePE=3000\r\nDarararezTSBTek=1\r\nERASECOUNTTH=2500\r\nSPAREBLOCKNUMBERTH=12\r\n"
        "QUICKERASE=1\r\nEnableNCQ=1\r\nDIPM=1\r\nSMARTVENDORID=7\r\nWWN=1\r\n";
    Install("FwState=1\n");
    WriteSettings(cidFile);
    sim::Vx7081IspIdentity identity;
    identity.serial = "QC0000000100";
    const Bytes image = sim::MakeVx7081IspImage(identity);
    job_.IspImage = ImageOf(image);
    job_.IspImageSize = static_cast<uint32_t>(image.size());
    // The order matters: the image must be patched before the download writes it, and the flash ID
    // reply is an input of the read-back. Each step is an ASSERT because the later ones mean
    // nothing after a failure.
    ASSERT_EQ(WriteCID7081(&job_), 1);
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    std::array<uint8_t, 1024> reply{};
    ASSERT_EQ(ReadFlashID7081(&job_, reply.data(), 0), 1);
    QcIspReadBack7081 back;
    job_.QcOption = 1;
    ASSERT_EQ(ReadBackISPForQC7081(&job_, reply.data(), &back), 1);
    EXPECT_EQ(back.cid[75], 0x85);
    EXPECT_EQ(back.cid[2] & 0x0C, 0);

    // The configuration file has no keys in its section, so a settings page of zeros agrees and
    // the result depends on the CID block alone.
    Page page{};
    EXPECT_EQ(CheckCIDForQC7081(&job_, back.cid, page.data()), 1);
    // The configuration changed after the drive was built (the first of a
    // key in a file is the one that counts).
    WriteSettings("MAXSATASPEED=1\r\nADJUSTTEMPERATURE=5\r\n" + cidFile);
    // The drive still holds speed 2 and -5. Speed 1 expects bit 3 of byte 2 and gives 26; +5
    // expects 0x05 but finds 0x85 and gives 42, the last code and so the one kept.
    EXPECT_EQ(CheckCIDForQC7081(&job_, back.cid, page.data()), 0);
    EXPECT_EQ(job_.QcResult, 42u);
    EXPECT_EQ(CheckCidTable7081(LoadQcCidSettings7081(&job_), back.cid, page.data()).codes,
              (std::vector<uint32_t>{26, 42}));
}

}  // namespace
