// The QC procedure on simulated drives: a drive produced from the kit's
// firmware set (its identity, system pages and CID block are what that set
// and the pretest left), checked against the kit configuration's values.
#include "engine/qc_procedure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/test_page_settings.h"
#include "devio/vendor_wrappers.h"
#include "engine/identity_steps.h"
#include "platform/ini.h"
#include "settings/config_file.h"
#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "tests/core/engine/engine_support.h"
#include "tests/core/engine/qc_fixture.h"

namespace enginetest {
namespace {

// The fixture's expected values and the drive must agree on every item here, so any setting
// changed after Produce has to reach the test object through Refill before the procedure runs.
TEST_F(QcTest, AProducedDrivePassesEveryItemAndIsOnlyRead) {
    SettingFlagsGuard flags;
    Produce();
    qc_.checkIDTable = 1;
    const std::vector<uint8_t> identify = Identify();
    // The expected ID table is the drive's own IDENTIFY sector, so the comparison can pass. The
    // copy needs at least 512 bytes in the vector.
    std::memcpy(qc_.idTable, identify.data(), 512);
    qc_.idTableRead = 1;
    Refill();
    AllFeatureFlags();
    const std::vector<uint8_t> before = SystemPage();
    // Logging is turned on just before the run. The commands that produced the drive carried data
    // out and would fail the read-only loop below.
    vx().SetReceivedLog(true);
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);
    EXPECT_EQ(test_->errorCode, 0u);
    EXPECT_STREQ(test_->statusText, "QC Procedure");
    // Reads only: every command asked for data in, none carried data out.
    ASSERT_FALSE(vx().received().empty());
    for (const auto& r : vx().received()) {
        EXPECT_EQ(r.sector[0], 0xF0) << int(r.sector[1]);
        EXPECT_TRUE(r.data.empty()) << int(r.sector[1]);
    }
    const std::vector<uint8_t> codes = Opcodes();
    // 0x3F reads the ID table, 0x04 the parameter block, 0x12 a system page and 0x20 the flash ID.
    // Without this check, a procedure that returned early after one harmless read would still
    // satisfy the loop above.
    for (uint8_t code : {0x3F, 0x04, 0x12, 0x20}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << int(code);
    }
    EXPECT_EQ(SystemPage(), before);
}

// Each row gets a drive that passes with its settings, then one change to
// the drive's CID block (a byte XOR a mask) that must be reported.
struct CidCase {
    const char* name;
    // Runs before the check that must pass, so it has to change the settings and the block
    // together until they agree again. The cid pointer points 384 bytes into system page 0, so cid
    // - 384 is the start of that page.
    std::function<void(CIDCheckRecord&, uint8_t* cid, VRXTest&)> prepare;
    int byte;  // of the CID block; negative: of system page 0
    // Applied by XOR, so the same field covers both directions: it sets a bit that should be clear
    // and clears one that should be set.
    uint8_t mask;
    uint32_t error;
    // The item number inside the error class, printed in hexadecimal by the text: error 53 with
    // detail 10 reads (35-0A). It stays 0 for errors whose text has no second part.
    int32_t detail;
    const char* text;
};

// For rows where the kit's configuration and the produced block already agree on the item.
void None(CIDCheckRecord&, uint8_t*, VRXTest&) {}
// Stage values go into the block unchanged, and bit 7 of byte 111 has to follow
// EnThermalThrottling or that flag would fail instead of the stage under test. It writes the
// global SettingFlags, so callers hold a SettingFlagsGuard.
void Thermal(CIDCheckRecord& s, uint8_t* c, VRXTest&) {
    SettingFlags.ShowThermalStage = 1;
    s.EnThermalThrottling = 1;
    s.ThermalThrottlingStage1 = 85;
    s.ThermalThrottlingStage2 = 100;
    s.ThermalThrottlingStage3 = 12;
    c[13] = 85;
    c[14] = 100;
    c[39] = 12;
    c[111] |= 0x80;
}
// Leaves the block alone: with TCG on and AES off, the produced block's clear Pyrite, Opalite and
// eDrive bits still pass, and setting one of them is the error.
void Tcg(CIDCheckRecord& s, uint8_t*, VRXTest&) {
    s.TCG = 1;
    s.AES = 0;
}
// The block does not hold the thresholds as configured. Move threshold 1 is stored as 255 and
// retire threshold 5 as 5 - 1 = 4, while the PE count is stored low byte first: 1500 is 0x05DC, so
// byte 93 gets 0xDC and byte 94 gets 0x05.
void Early(CIDCheckRecord& s, uint8_t* c, VRXTest&) {
    s.ENEARLYMOVERETIRE = 1;
    s.EarlyMoveTH = 1;
    s.EarlyRetireTH = 5;
    s.EarlyRetirePE = 1500;
    c[0] |= 0x10;
    c[42] = 255;
    c[43] = 4;
    c[93] = 1500 & 0xFF;
    c[94] = 1500 >> 8;
}
// The six values all differ, so a check that mixed up two generations, or pre-emphasis with
// amplitude, would fail the row before any bit is flipped. Pre-emphasis takes bytes 80 to 82,
// amplitude 83 to 85.
void Signal(CIDCheckRecord& s, uint8_t* c, VRXTest&) {
    SettingFlags.ShowSataSignalAdjustment = 1;
    const int32_t values[6] = {21, 22, 23, 84, 85, 96};
    int32_t* fields[6] = {&s.SataTxPreEmphasisGen1, &s.SataTxPreEmphasisGen2,
                          &s.SataTxPreEmphasisGen3, &s.SataTxAmplitudeGen1,
                          &s.SataTxAmplitudeGen2,   &s.SataTxAmplitudeGen3};
    for (int i = 0; i < 6; ++i) {
        *fields[i] = values[i];
        c[80 + i] = static_cast<uint8_t>(values[i]);
    }
    s.SataRxEqualizer = 3;
    c[95] = 3;
}

// Reading a row: "return UNC" flips 0x04 in byte 1, which is page byte 385, and expects error 53
// (0x35) with detail 10 (0x0A), hence "/(35-0A)". A row's prepare must leave a drive that passes,
// or the test stops at that row.
const CidCase kCidCases[] = {
    {"NCQ", None, 0, 0x02, 53, 2, "/(35-02) CID Mismatch<NCQ>"},
    {"program fail handle", None, 0, 0x04, 53, 3, "/(35-03) CID Mismatch<Program Fail Handle>"},
    {"early move flag", None, 0, 0x10, 53, 4,
     "/(35-04) CID Mismatch<Enable Early Move and Retire>"},
    {"return UNC", None, 1, 0x04, 53, 10, "/(35-0A) CID Mismatch<Return UNC>"},
    {"standby", None, 1, 0x08, 53, 11, "/(35-0B) CID Mismatch<Standby Mode>"},
    {"DIPM", None, 1, 0x10, 53, 12, "/(35-0C) CID Mismatch<DIPM>"},
    {"HIPM", None, 1, 0x20, 53, 13, "/(35-0D) CID Mismatch<HIPM>"},
    {"partial to slumber", None, 1, 0x40, 53, 14, "/(35-0E) CID Mismatch<Partial to Slumber>"},
    {"output UART", None, 2, 0x01, 53, 17, "/(35-11) CID Mismatch<Output UART>"},
    {"max SATA speed 2 needs bits 2-3 clear", None, 2, 0x04, 53, 18,
     "/(35-12) CID Mismatch<Max SATA Speed>"},
    {"max SATA speed 0 needs 1 in bits 2-3",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // Speed 0 wants the value 1 in bits 2-3, so the block is brought to 01 first. The mask
         // 0x0C then turns 01 into 10, which shows that the whole two-bit field is compared and
         // not just a nonzero value.
         s.MaxSATAspeed = 0;
         c[2] |= 0x04;
     },
     2, 0x0C, 53, 18, "/(35-12) CID Mismatch<Max SATA Speed>"},
    {"ignore erase fail, shown",
     [](CIDCheckRecord&, uint8_t*, VRXTest&) { SettingFlags.ShowIgnoreEraseFailStatus = 1; }, 2,
     0x80, 53, 24, "/(35-18) CID Mismatch<Ignore Erase Fail Status>"},
    {"ATA write cache", None, 7, 0x10, 53, 57, "/(35-39) CID Mismatch<ATA Write Cache>"},
    {"thermal stage 1", Thermal, 13, 0x01, 53, 84,
     "/(35-54) CID Mismatch<Thermal Throttling Stage1>"},
    {"thermal stage 2", Thermal, 14, 0x01, 53, 85,
     "/(35-55) CID Mismatch<Thermal Throttling Stage2>"},
    {"thermal stage 3", Thermal, 39, 0x01, 53, 220,
     "/(35-DC) CID Mismatch<Thermal Throttling Stage3>"},
    {"NAND PE cycle",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // The cycle item is compared once its option is shown. 3000 is 0x0BB8, stored low byte
         // first, and the flip in byte 17 turns 0x0B into 0x0A, so the drive reads 2744. A check
         // of the low byte alone would miss it.
         SettingFlags.ShowNandPECycle = 1;
         s.NandPECycle = 3000;
         c[16] = 3000 & 0xFF;
         c[17] = 3000 >> 8;
     },
     17, 0x01, 53, 87, "/(35-57) CID Mismatch<Nand PE Cycle>"},
    {"pyrite", Tcg, 35, 0x40, 53, 98, "/(35-62) CID Mismatch<Pyrite>"},
    {"opalite", Tcg, 35, 0x80, 53, 99, "/(35-63) CID Mismatch<Opalite>"},
    {"AES", None, 36, 0x08, 53, 103, "/(35-67) CID Mismatch<AES>"},
    {"Opal with AES",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // AES without TCG expects the AES bit 0x08 set and the Opal bit 0x10 clear. The AES bit
         // has to be right here, or its own item would be reported with detail 103 instead of 104.
         s.AES = 1;
         s.TCG = 0;
         c[36] = static_cast<uint8_t>((c[36] | 0x08) & ~0x10);
     },
     36, 0x10, 53, 104, "/(35-68) CID Mismatch<Opal>"},
    {"a per-drive PSID needs AES set",
     [](CIDCheckRecord&, uint8_t* c, VRXTest& t) {
         // launchFlags[3] asks for a PSID per drive. The settings record stays as it was, yet both
         // the AES and the Opal bit must now be set; this row clears the first and the next row
         // the second.
         t.launchFlags[3] = 1;
         c[36] |= 0x18;
     },
     36, 0x08, 53, 103, "/(35-67) CID Mismatch<AES>"},
    {"a per-drive PSID needs Opal set",
     [](CIDCheckRecord&, uint8_t* c, VRXTest& t) {
         t.launchFlags[3] = 1;
         c[36] |= 0x18;
     },
     36, 0x10, 53, 104, "/(35-68) CID Mismatch<Opal>"},
    {"eDrive", Tcg, 36, 0x20, 53, 105, "/(35-69) CID Mismatch<eDrive>"},
    {"PSID of the configuration",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // The PSID is 32 characters from page byte 53, ahead of the CID block, so the row's byte
         // is negative. Page byte 60 is character 7 of the text, where the flip turns '7' into
         // '6'.
         s.TCG = 1;
         s.AES = 0;
         std::memcpy(s.PSID, "0123456789ABCDEF0123456789ABCDEF", 32);
         std::memcpy(c - 384 + 53, s.PSID, 32);
     },
     -60, 0x01, 64, 0, "/(40) PSID Mismatch"},
    {"MSID of the configuration",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // Pyrite is enough to have the MSID compared, and its bit 0x40 in byte 35 must be set for
         // the Pyrite item to pass. The text fills page bytes 101 to 116, so flipping byte 116
         // tests the very last character.
         s.Pyrite = 1;
         c[35] |= 0x40;
         std::memcpy(s.MSID, "FEDCBA9876543210", 16);
         std::memcpy(c - 384 + 101, s.MSID, 16);
     },
     -116, 0x01, 65, 0, "/(41) MSID Mismatch"},
    {"darararez security", None, 36, 0x40, 53, 106,
     "/(35-6A) CID Mismatch<Enable Darararez Security>"},
    {"SMART", None, 36, 0x80, 53, 107, "/(35-6B) CID Mismatch<Enable SMART>"},
    {"HW write protect", None, 38, 0x80, 53, 115, "/(35-73) CID Mismatch<HW Write Protect>"},
    {"output drive strength",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // The strength is compared when its option is shown. Flipping bit 2 makes the stored 3 a
         // 7.
         SettingFlags.ShowOutputDriveStrength = 1;
         s.ODS_VALUE = 3;
         c[40] = 3;
     },
     40, 0x04, 53, 116, "/(35-74) CID Mismatch<Output Drive Strength>"},
    {"early move threshold 1 is 255", Early, 42, 0x01, 53, 117,
     "/(35-75) CID Mismatch<Early Move Threshold>"},
    {"early retire threshold k is k - 1", Early, 43, 0x01, 53, 118,
     "/(35-76) CID Mismatch<Early Retire Threshold>"},
    {"early retire PE", Early, 94, 0x01, 53, 178, "/(35-B2) CID Mismatch<Early Retire PE>"},
    {"fix device temperature", None, 74, 0x01, 53, 138,
     "/(35-8A) CID Mismatch<Fix Device Temperature>"},
    {"peak temperature", None, 74, 0x10, 53, 142, "/(35-8E) CID Mismatch<Set Peak Temperature>"},
    {"disable SMART C7", None, 74, 0x20, 53, 143, "/(35-8F) CID Mismatch<Disable Smart C7>"},
    {"SMART C7 zero", None, 74, 0x40, 53, 144, "/(35-90) CID Mismatch<Smart C7 Be 0>"},
    {"flash speed 0", None, 74, 0x80, 53, 145, "/(35-91) CID Mismatch<Flash Interface Speed>"},
    {"flash speed 2",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // Speeds 0 and 2 share bit 7 of byte 74, clear for 0 and set for 2. Speeds 3 and 8 are
         // marked in other bytes and are reported under other item numbers, which the following
         // rows cover.
         s.FlashDDRSpeed = 2;
         c[74] |= 0x80;
     },
     74, 0x80, 53, 145, "/(35-91) CID Mismatch<Flash Interface Speed>"},
    {"flash speed 3",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // Speed 3 is marked by bit 3 of byte 109, reported as item 209 (0xD1).
         s.FlashDDRSpeed = 3;
         c[109] |= 0x08;
     },
     109, 0x08, 53, 209, "/(35-D1) CID Mismatch<Flash Interface Setting>"},
    {"flash speed 8",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // Speed 8 is marked by bit 7 of byte 96, reported as item 221 (0xDD).
         s.FlashDDRSpeed = 8;
         c[96] |= 0x80;
     },
     96, 0x80, 53, 221, "/(35-DD) CID Mismatch<Flash Interface Setting>"},
    {"SCT", None, 76, 0x08, 53, 150, "/(35-96) CID Mismatch<SCT>"},
    {"PHY event", None, 76, 0x10, 53, 151, "/(35-97) CID Mismatch<PHY Event>"},
    {"a configured WWN needs the WWN bit", None, 76, 0x40, 53, 153,
     "/(35-99) CID Mismatch<WWN/WWN16>"},
    {"the WWN bit needs a WWN",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest& t) {
         // With neither kind of WWN configured and launchFlags[0] at 0, the drive must not claim
         // one. The bit is cleared for the passing check, and the flip sets it again.
         s.WWN = s.WWN16 = 0;
         t.launchFlags[0] = 0;
         c[76] = static_cast<uint8_t>(c[76] & ~0x40);
     },
     76, 0x40, 53, 153, "/(35-99) CID Mismatch<WWN/WWN16>"},
    {"support DEVSLP", None, 77, 0x01, 53, 155, "/(35-9B) CID Mismatch<Support DEVSLP>"},
    {"disable SMART temperature", None, 77, 0x02, 53, 156,
     "/(35-9C) CID Mismatch<Disable Smart Temperature>"},
    {"toggle DASP", None, 77, 0x04, 53, 157, "/(35-9D) CID Mismatch<Toggle DASP>"},
    {"disable SSC", None, 77, 0x08, 53, 158, "/(35-9E) CID Mismatch<Disable SSC>"},
    {"flush DRAM", None, 77, 0x40, 53, 161, "/(35-A1) CID Mismatch<Flush Dram as SPOR>"},
    {"DEVSLP without slumber", None, 77, 0x80, 53, 162,
     "/(35-A2) CID Mismatch<DEVSLP without Slumber>"},
    {"read retry iteration", None, 78, 0x01, 53, 163,
     "/(35-A3) CID Mismatch<Read Retry Iteration>"},
    {"SMART vendor ID", None, 79, 0x01, 53, 164, "/(35-A4) CID Mismatch<Smart Vendor ID>"},
    {"TX pre-emphasis GEN1", Signal, 80, 0x01, 53, 165,
     "/(35-A5) CID Mismatch<SATA TX Pre-emphasis GEN1>"},
    {"TX pre-emphasis GEN3", Signal, 82, 0x01, 53, 167,
     "/(35-A7) CID Mismatch<SATA TX Pre-emphasis GEN3>"},
    {"TX amplitude GEN1", Signal, 83, 0x01, 53, 168,
     "/(35-A8) CID Mismatch<SATA TX Amplitude GEN1>"},
    {"TX amplitude GEN3", Signal, 85, 0x01, 53, 170,
     "/(35-AA) CID Mismatch<SATA TX Amplitude GEN3>"},
    {"RX equalizer", Signal, 95, 0x01, 53, 179, "/(35-B3) CID Mismatch<SATA PHY RX EQ>"},
    {"TMP102", [](CIDCheckRecord&, uint8_t*, VRXTest&) { SettingFlags.ShowTMP102 = 1; }, 96, 0x04,
     53, 182, "/(35-B6) CID Mismatch<TMP102 Addr90>"},
    {"ODT and differential clock", None, 99, 0x04, 53, 192,
     "/(35-C0) CID Mismatch<Enable ODT and Diff. Clock>"},
    {"force IM set feature", None, 99, 0x10, 53, 193,
     "/(35-C1) CID Mismatch<Force IM Set Feature>"},
    {"LED low active", None, 99, 0x40, 53, 197, "/(35-C5) CID Mismatch<Enable LED Low Active>"},
    {"L06B direct write without its option is always set",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // DisableL06BDirectWrite is 0, but because its option is not shown the expected bit is 1
         // all the same. Clearing the bit to match the setting is therefore the error.
         SettingFlags.IntelL06B = 1;
         SettingFlags.ShowL06BDirectWrite = 0;
         s.DisableL06BDirectWrite = 0;
         c[99] |= 0x80;
     },
     99, 0x80, 53, 196, "/(35-C4) CID Mismatch<Disable L06B Direct Write>"},
    {"temperature -5 is 0x85: sign",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // The byte holds a sign bit and a magnitude, not two's complement: -5 is 0x80 | 5 = 0x85,
         // where two's complement would give 0xFB. Flipping 0x80 leaves +5 and is reported as the
         // sign item.
         s.AdjustTemperatureValue = -5;
         c[106] = 0x85;
     },
     106, 0x80, 53, 204, "/(35-CC) CID Mismatch<Adjust Temperature +/->"},
    {"temperature -5 is 0x85: value",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // Flipping the lowest bit makes 0x84, which is -4: the sign still agrees, so the value
         // item is reported instead.
         s.AdjustTemperatureValue = -5;
         c[106] = 0x85;
     },
     106, 0x01, 53, 205, "/(35-CD) CID Mismatch<Adjust Temperature Value>"},
    {"SSC range", None, 108, 0x01, 53, 208, "/(35-D0) CID Mismatch<SSC Range>"},
    {"extend erase interval", None, 110, 0x01, 53, 210,
     "/(35-D2) CID Mismatch<Extend Erase Interval>"},
    {"SMART 5 zero", None, 111, 0x01, 53, 211,
     "/(35-D3) CID Mismatch<Smart 0x5 Disable Mark Bad Count>"},
    {"SMART C4 zero", None, 111, 0x02, 53, 212,
     "/(35-D4) CID Mismatch<Smart 0xC4 Reallocation Event Count>"},
    {"SMART C3 zero", None, 111, 0x04, 53, 213,
     "/(35-D5) CID Mismatch<Smart 0xC3 Hardware ECC Recovered>"},
    {"thermal throttling flag",
     [](CIDCheckRecord& s, uint8_t* c, VRXTest&) {
         // The policy option alone brings the flag under comparison, without the stage values.
         // Throttling off needs bit 7 clear, and the flip sets it.
         SettingFlags.ShowThermalThrottlingPolicy = 1;
         s.EnThermalThrottling = 0;
         c[111] = static_cast<uint8_t>(c[111] & ~0x80);
     },
     111, 0x80, 53, 218, "/(35-DA) CID Mismatch<Enable Thermal Throttling>"},
};

// Every row is checked twice on the same drive, before and after the flip, so the reported item
// can be blamed on the flipped bits alone.
TEST_F(QcTest, EachCidItemIsComparedWithItsSetting) {
    Produce();
    const std::vector<uint8_t> produced = SystemPage();
    const CIDCheckRecord expected = cid_;
    for (const CidCase& c : kCidCases) {
        SCOPED_TRACE(c.name);
        // Scoped to the loop body so that options one row turns on do not leak into the next.
        SettingFlagsGuard flags;
        // Optional items start switched off. A row that needs one turns it on in its prepare, so
        // items it does not mention cannot get in the way.
        SettingFlags.ShowThermalStage = SettingFlags.EnableBasicThermalThrottle = 0;
        SettingFlags.ShowThermalThrottlingPolicy = SettingFlags.ShowSataSignalAdjustment = 0;
        SettingFlags.ShowNandPECycle = SettingFlags.ShowOutputDriveStrength = 0;
        std::vector<uint8_t> page = produced;
        cid_ = expected;
        std::memset(test_->launchFlags, 0, sizeof test_->launchFlags);
        // The pointer goes into the vector's storage, so the page must not be resized while
        // prepare uses it.
        c.prepare(cid_, page.data() + 384, *test_);
        WriteSystemPage(page);
        // Needed because prepare edits cid_ and not the copy the check reads. After the flip below
        // only the drive has changed, so no second Refill is needed.
        Refill();
        // An assertion and not an expectation: if the prepared drive already failed, the result
        // after the flip would prove nothing. It leaves the whole test, so the later rows do not
        // run.
        ASSERT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
        // Byte 2 becomes page byte 386 and byte -60 becomes page byte 60. Page byte 0 cannot be
        // named this way, since 0 means the first byte of the CID block.
        page[c.byte >= 0 ? 384 + c.byte : -c.byte] ^= c.mask;
        WriteSystemPage(page);
        EXPECT_EQ(QCCheckItems(test_.get()), 0);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(test_->commandStatusValue, c.detail);
        EXPECT_EQ(ErrorCodeText(*test_), c.text);
    }
}

// The counterpart of the table above: here the drive's bytes are changed away from what was
// produced and the check must still pass, because the settings take the item out.
TEST_F(QcTest, ConditionsThatLeaveAnItemUnchecked) {
    Produce();
    const std::vector<uint8_t> produced = SystemPage();
    // Each row: settings that leave an item out, and a drive that differs
    // in that item only.
    struct Case {
        const char* name;
        // Gets the start of system page 0, not of the CID block, so block bytes are written as 384
        // + n.
        std::function<void(CIDCheckRecord&, uint8_t* page)> change;
    };
    const Case cases[] = {
        {"max SATA speed 3 has no rule",
         [](CIDCheckRecord& s, uint8_t* p) {
             // Flipping both bits of the speed field changes it whatever it held before, so
             // passing means that the field was not looked at.
             s.MaxSATAspeed = 3;
             p[384 + 2] ^= 0x0C;
         }},
        {"a flash speed off the list",
         [](CIDCheckRecord& s, uint8_t* p) {
             s.FlashDDRSpeed = 9;
             p[384 + 74] ^= 0x80;
         }},
        {"thermal stages without their options",
         [](CIDCheckRecord&, uint8_t* p) {
             // All three options have to be off, since the rows above show that the stage option
             // or the policy option can each bring part of this under comparison.
             SettingFlags.ShowThermalStage = SettingFlags.EnableBasicThermalThrottle = 0;
             SettingFlags.ShowThermalThrottlingPolicy = 0;
             p[384 + 13] ^= 0xFF;
             p[384 + 111] ^= 0x80;
         }},
        {"output strength 255",
         [](CIDCheckRecord& s, uint8_t* p) {
             // The option itself is shown, set in the loop below, so it is the value 255 that
             // leaves the item out.
             s.ODS_VALUE = 255;
             p[384 + 40] ^= 0x07;
         }},
        {"thresholds without early move",
         [](CIDCheckRecord& s, uint8_t* p) {
             // The enable flag is still compared, so its bit in byte 0 must be cleared along with
             // the setting. Then the threshold and PE bytes can hold anything.
             s.ENEARLYMOVERETIRE = 0;
             p[384] = static_cast<uint8_t>(p[384] & ~0x10);
             p[384 + 42] ^= 0x55;
             p[384 + 94] ^= 0x55;
         }},
        {"PSID without TCG, Pyrite or Opalite",
         [](CIDCheckRecord& s, uint8_t* p) {
             // Page byte 60 lies inside the PSID text, which fills bytes 53 to 84.
             s.TCG = s.Pyrite = s.Opalite = 0;
             p[60] ^= 0xFF;
         }},
    };
    const CIDCheckRecord expected = cid_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingFlagsGuard flags;
        // Turned on for every row so that the strength row cannot pass merely because its option
        // is hidden. The other rows pass with it too.
        SettingFlags.ShowOutputDriveStrength = 1;
        std::vector<uint8_t> page = produced;
        cid_ = expected;
        c.change(cid_, page.data());
        WriteSystemPage(page);
        Refill();
        EXPECT_EQ(QCCheckItems(test_.get()), 1) << ErrorCodeText(*test_);
    }
}

TEST_F(QcTest, BothEarlyThresholdsWrongReportsTheFirst) {
    Produce();
    std::vector<uint8_t> page = SystemPage();
    // Makes settings and block agree first. The two overwrites below then leave exactly the
    // thresholds wrong, 7 instead of 255 and 9 instead of 4, and item 117 must win over 118.
    Early(cid_, page.data() + 384, *test_);
    page[384 + 42] = 7;
    page[384 + 43] = 9;
    WriteSystemPage(page);
    Refill();
    EXPECT_EQ(QCCheckItems(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 53u);
    EXPECT_EQ(test_->commandStatusValue, 117);
}

// One item of the expected values (or of the drive) wrong per row; every
// check is on, so the row also shows that the items before it pass.
struct OrderCase {
    const char* name;
    // Receives the fixture as well, for changes that go through it, such as the serial, and the
    // test object, for values that live only in its image.
    std::function<void(QcTest&, QCCheckRecord&, CIDCheckRecord&, VRXTest&)> change;
    // 0 marks a row that must pass; any other value is the error of the first item that fails.
    uint32_t error;
    int32_t value;
    const char* text;
};

// Public forwarders for the lambdas in kOrderCases, which get a QcTest& and cast it down to this
// class. That cast is valid only because the test that runs the table is itself a QcOrderTest.
class QcOrderTest : public QcTest {
  public:
    void Serial(const char* serial) { SetSerial(serial); }
    std::vector<uint8_t> DriveIdentify() { return Identify(); }
};

const OrderCase kOrderCases[] = {
    {"healthy", [](QcTest&, QCCheckRecord&, CIDCheckRecord&, VRXTest&) {}, 0, 0, ""},
    {"ID table differs",
     [](QcTest& t, QCCheckRecord& q, CIDCheckRecord&, VRXTest& v) {
         // Written straight into the image, which is why the test saves this word around its
         // second Refill.
         v.image.runSettings[kRunSettingsCheckIdTableWord] = 1;
         const auto id = static_cast<QcOrderTest&>(t).DriveIdentify();
         std::memcpy(q.idTable, id.data(), 512);
         // One bit in an otherwise identical table, so a comparison that stopped before byte 300
         // would miss it.
         q.idTable[300] ^= 1;
         q.idTableRead = 1;
     },
     48, 0, "/(30) IDTable Mismatch with File"},
    {"ID table never read",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest& v) {
         // A table that was never read counts as a mismatch and not as nothing to compare.
         v.image.runSettings[kRunSettingsCheckIdTableWord] = 1;
         q.idTableRead = 0;
     },
     48, 0, "/(30) IDTable Mismatch with File"},
    {"model with one more character",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) {
         // The model gets longer and the vendor text is wrong too, so the row also shows that the
         // model item is reported before the vendor item.
         std::strcat(q.modelString, "X");
         std::strcpy(q.vendorSpecific, "WRONG");
     },
     49, 0, "/(31) Model Name Mismatch"},
    {"model with one less character",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) {
         q.modelString[std::strlen(q.modelString) - 1] = 0;
     },
     49, 0, "/(31) Model Name Mismatch"},
    {"vendor text",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.vendorSpecific[0] = 'W'; }, 50, 0,
     "/(32) Vendor Specific Mismatch"},
    {"serial",
     [](QcTest& t, QCCheckRecord&, CIDCheckRecord&, VRXTest&) {
         static_cast<QcOrderTest&>(t).Serial("VX2612000002");
     },
     51, 0, "/(33) SN Mismatch"},
    {"a drive space where the serial has letters passes",
     [](QcTest& t, QCCheckRecord&, CIDCheckRecord&, VRXTest&) {
         // Twelve characters of serial and eight letters make up the full 20. The letters stand
         // where the drive has spaces, and such positions do not count as a difference.
         static_cast<QcOrderTest&>(t).Serial("VX2612000001ABCDEFGH");
     },
     0, 0, ""},
    {"firmware version",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) {
         std::strcpy(q.firmwareVersion, "V1.2.0B");
     },
     52, 0, "/(34) FW Version Mismatch"},
    {"ISP version",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.ispVersion[0] ^= 1; }, 68, 0,
     "/(44) ISP Version Mismatch"},
    {"WWN: the first differing drive byte is the value",
     [](QcTest&, QCCheckRecord&, CIDCheckRecord& c, VRXTest&) {
         // The expected last byte is 02 and the drive's is 01. The value carries the drive's byte,
         // not its position and not the expected one.
         std::strcpy(c.WWNStr, "5000000000000002");
     },
     54, 0x01, "/(36-01) WWN Value Mismatch"},
    {"WWN text that is no hexadecimal",
     [](QcTest&, QCCheckRecord&, CIDCheckRecord& c, VRXTest&) {
         // Text that cannot be turned into bytes fails with value 0, so a configuration error
         // shows up as a mismatch and does not skip the item.
         std::strcpy(c.WWNStr, "50000000000000G1");
     },
     54, 0, "/(36-00) WWN Value Mismatch"},
    {"WWN text too short",
     [](QcTest&, QCCheckRecord&, CIDCheckRecord& c, VRXTest&) {
         // 15 digits where 8 bytes need 16.
         std::strcpy(c.WWNStr, "500000000000001");
     },
     54, 0, "/(36-00) WWN Value Mismatch"},
    {"WWN16 compares all 16 bytes",
     [](QcTest&, QCCheckRecord&, CIDCheckRecord& c, VRXTest&) {
         // The expected text differs only in its last byte, past the first 8, so comparing the
         // length of a plain WWN would let it pass. The value is the drive's byte there, 0x00.
         c.WWN = 0;
         c.WWN16 = 1;
         std::strcpy(c.WWN16StrBackup, "50000000000000010000000000000009");
     },
     54, 0x00, "/(36-00) WWN Value Mismatch"},
    {"CID", [](QcTest&, QCCheckRecord&, CIDCheckRecord& c, VRXTest&) { c.ENNCQ = !c.ENNCQ; }, 53, 2,
     "/(35-02) CID Mismatch<NCQ>"},
    {"CID before form factor",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord& c, VRXTest&) {
         // Both items are wrong and the CID item is reported, 150 being 0x96.
         c.SCT = !c.SCT;
         q.formFactor = 2;
     },
     53, 150, "/(35-96) CID Mismatch<SCT>"},
    {"DRAM size",
     [](QcTest&, QCCheckRecord&, CIDCheckRecord&, VRXTest& v) {
         v.image.dramSettings[kDramSize] ^= 1;
     },
     55, 0, "/(37) Dram Size Mismatch"},
    {"DoRDT skips the CID and DRAM items",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord& c, VRXTest& v) {
         // Both later changes would fail on their own, as the rows above show, so passing proves
         // that doRDT takes both items out.
         q.doRDT = 1;
         c.ENNCQ = !c.ENNCQ;
         v.image.dramSettings[kDramSize] ^= 1;
     },
     0, 0, ""},
    {"disk size", [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.diskSize = 8; }, 66,
     0, "/(42) Disk Size Mismatch"},
    {"form factor", [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.formFactor = 2; },
     67, 0, "/(43) Form Factor Mismatch"},
    {"pretest option",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.pretestOption = 1; }, 69, 0,
     "/(45) Pretest Option Mismatch"},
    {"pretest option off the list",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.pretestOption = 4; }, 0, 0, ""},
    {"disk type", [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.diskType = 1; }, 72,
     0, "/(48) Disk Type Mismatch"},
    {"disk type 3 is not checked",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.diskType = 3; }, 0, 0, ""},
    {"serial length", [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) { q.snLen = 13; },
     73, 0, "/(49) SN Length Mismatch"},
    {"disk type and serial length both wrong",
     [](QcTest&, QCCheckRecord& q, CIDCheckRecord&, VRXTest&) {
         // Two wrong items again: the disk type is reported, not the serial length.
         q.diskType = 2;
         q.snLen = 11;
     },
     72, 0, "/(48) Disk Type Mismatch"},
};

TEST_F(QcOrderTest, TheFirstWrongItemDecides) {
    Produce();
    const QCCheckRecord qc = qc_;
    const CIDCheckRecord cid = cid_;
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        qc_ = qc;
        cid_ = cid;
        SetSerial(kDriveSerial);
        // The DRAM rows change these values in the image itself, so they are put back from the
        // record before each row; otherwise the next row would fail on the DRAM size.
        std::memcpy(test_->image.dramSettings, record_.dramSettings, sizeof record_.dramSettings);
        Refill();
        c.change(*this, qc_, cid_, *test_);
        // The second Refill carries the row's changes to qc_ and cid_ into the image, but would
        // also replace this word, which some rows set directly. It is saved before and restored
        // after.
        const uint32_t idTableWord = test_->image.runSettings[kRunSettingsCheckIdTableWord];
        Refill();
        test_->image.runSettings[kRunSettingsCheckIdTableWord] = idTableWord;
        // Comes after Refill, because the feature flags lie in the same run settings.
        AllFeatureFlags();
        EXPECT_EQ(DoQCProcedure(test_.get()), c.error == 0 ? 1 : 0);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(test_->commandStatusValue, c.value);
        EXPECT_EQ(ErrorCodeText(*test_), c.text);
    }
}

TEST_F(QcTest, RightJustifiedBarcodeSerialsSkipTheLengthCheck) {
    SettingFlagsGuard flags;
    Produce();
    qc_.snLen = 20;
    Refill();
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 73u);
    // Read when the check runs, so the same test object passes now without another Refill.
    SettingFlags.BarcodeSNRightJustify = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);
}

TEST_F(QcTest, TheQcToolTurnsOnItsDefaultItems) {
    Produce();
    // No item asked for by the records, a serial that is not the drive's.
    qc_ = QCCheckRecord{};
    // The record was just cleared; length, pretest option and form factor get their right values
    // back because their items would otherwise fail. The ISP version is deliberately wrong, to
    // show later whether that item is on.
    qc_.snLen = 12;
    std::strcpy(qc_.ispVersion, "NOTTHIS!");
    qc_.pretestOption = options_.PRETEST_OPTION;
    qc_.formFactor = options_.FormFactor;
    LoadCIDCheckSetting(kit().configPath.c_str(), cid_);
    SetSerial("SOMEONEELSE");
    Refill();
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << "nothing is checked without the QC tool";
    test_->BeQCTool = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    // Model name first: the default items are on; the serial stays off.
    EXPECT_EQ(test_->errorCode, 49u);
    const uint32_t* flags = test_->image.runSettings + kRunSettingsQcFlagsWord;
    // The procedure wrote these flags into the image before it failed. The one 0, at index 2, is
    // the serial's.
    EXPECT_EQ(std::vector<uint32_t>(flags, flags + kQcFeatureFlagCount),
              (std::vector<uint32_t>{1, 1, 0, 1, 1, 1, 1, 1, 1, 1}));
    // Now the expected values match the drive except for the ISP version and the serial, so the
    // error tells which of the two is compared.
    LoadExpected(kit().configPath);
    std::strcpy(qc_.ispVersion, "NOTTHIS!");
    Refill();
    SetSerial("SOMEONEELSE");
    // Asked for by hand, yet error 68 comes back and not 51: the QC tool's defaults replace the
    // flag instead of adding to it.
    test_->image.runSettings[kRunSettingsQcFlagsWord + kQcCheckSn] = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 68u) << "the ISP version is a default item, the serial is not";
}

// System page 2 carries the ECC bits of the MP package the drive ran (its
// parameter block), not whatever the drive would pick on its own.
TEST_F(QcTest, TheDramEccItemsCompareWhatTheMpPackageCarried) {
    // Has to be set before Produce, which puts it on the drive.
    dramEccProfile_ = 0x02;  // the configuration: enabled, not forced
    Produce();
    ASSERT_EQ(options_.EnableDramECC, 1);
    ASSERT_EQ(options_.ForceDramECC, 0);
    EXPECT_EQ(QCCheckDramSetting(test_.get()), 1) << ErrorCodeText(*test_);
    // Changes the expected side only; the drive still reports ECC enabled, so the mismatch appears
    // without producing another one.
    test_->image.dramSettings[kEnableDramEcc] = 0;
    EXPECT_EQ(QCCheckDramSetting(test_.get()), 0);
    EXPECT_EQ(ErrorCodeText(*test_), "/(46) Enable Dram ECC Mismatch");
}

// A configuration whose [QC] items are all off: its [CID] WWN still decides
// the WWN item, and the QC tool's CID items compare its [CID] values.
TEST_F(QcTest, TheWwnAndTheQcToolsCidItemsNeedNoCheckCid) {
    Produce();
    const std::string edited = kit().folder + "/Config/QcNoCheckCid.ini";
    // The edits go to a copy because other tests read the kit's configuration. Overwriting copes
    // with a copy left behind when a failed assertion skipped the removal at the end.
    std::filesystem::copy_file(kit().configPath, edited,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(platform::WritePrivateProfileString("QC", "CheckCID", "0", edited.c_str()), 1);
    // Reads the edited file into empty records, so nothing from the kit's configuration survives.
    // An assertion that fails in here leaves only the lambda, not the test.
    auto load = [&] {
        qc_ = QCCheckRecord{};
        cid_ = CIDCheckRecord{};
        ASSERT_EQ(LoadQCCheckSetting(edited.c_str(), qc_, cid_), 1);
        ASSERT_EQ(qc_.checkCID, 0);
        Refill();
    };
    load();
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);
    test_->BeQCTool = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);

    ASSERT_EQ(
        platform::WritePrivateProfileString("CID", "WWNStr", "5000000000000002", edited.c_str()),
        1);
    // Back to a plain run, so the WWN failure below cannot come from the QC tool's default items.
    test_->BeQCTool = 0;
    load();
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(ErrorCodeText(*test_), "/(36-01) WWN Value Mismatch");
    std::filesystem::remove(edited);
}

TEST_F(QcTest, StopRequestEndsBeforeTheCidItems) {
    Produce();
    // A trap: if the CID items ran despite the stop, the result would be error 53 instead of no
    // error at all.
    cid_.ENNCQ = !cid_.ENNCQ;
    Refill();
    AllFeatureFlags();
    test_->RequestStop();
    vx().SetReceivedLog(true);
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->stepCode, kStepStopped);
    EXPECT_EQ(test_->errorCode, 0u);
    const std::vector<uint8_t> codes = Opcodes();
    // 0x20 is the flash ID read that belongs to the CID check, so its absence shows that the stop
    // came before it.
    EXPECT_EQ(std::find(codes.begin(), codes.end(), 0x20), codes.end());
}

// Drives that were never produced: ISP runs, the identity is the plain one.
TEST_F(QcTest, ABlankDriveSerialNeverPassesTheLooseCompare) {
    // The profile and the serial describe the simulated drive and must be set before Prepare.
    profile_.initialState = sim::VxFwState::kIsp;
    profile_.ispInstalled = true;
    serial_ = "";
    Prepare();
    qc_.checkSN = 1;
    qc_.snLen = 0;
    FillQcSettings(test_->image, qc_, cid_);
    char* word = reinterpret_cast<char*>(test_->image.runSettings + kRunSettingsSerialWord);
    // The loose compare forgives a drive space where the expected serial has a character. On a
    // wholly blank drive that would forgive everything, so this case must fail.
    std::strcpy(word, "SIM0000000000000");
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 51u);
    // A blank expected serial is no claim the blank drive could fail.
    std::memset(word, ' ', 20);
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);
}

TEST_F(QcTest, AnUnprogrammedVendorTextFails) {
    // An image whose IDENTIFY vendor text (words 129-190) was left blank.
    uint32_t ispBin = 0;
    // Looks through up to seven 48-byte entries from offset 656 for the one whose first byte is 5,
    // and takes its image offset from bytes 4 to 7, low byte first. 0 stands for not found.
    for (int i = 0; i < 7 && ispBin == 0; ++i) {
        const uint8_t* entry = isp_.data() + 656 + 48 * i;
        if (entry[0] == 5) ispBin = entry[4] | entry[5] << 8 | entry[6] << 16 | entry[7] << 24;
    }
    ASSERT_NE(ispBin, 0u);
    const uint32_t header = isp_[ispBin] | isp_[ispBin + 1] << 8 | isp_[ispBin + 2] << 16;
    // IDENTIFY words are two bytes each: word 129 starts at byte 258, and words 129 to 190 are 62
    // words or 124 bytes. The blanking must come before Produce, since the drive is made from this
    // image.
    std::memset(isp_.data() + ispBin + header + 131072 + 258, ' ', 124);
    Produce();
    Refill();
    test_->image.runSettings[kRunSettingsQcFlagsWord + kQcCheckVendorSpecific] = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, 50u);
    // Blank against blank is no claim the drive could fail.
    qc_.vendorSpecific[0] = 0;
    Refill();
    // Set again because Refill rewrites the run settings, flags included. Without it the pass
    // below would only show that the item is off.
    test_->image.runSettings[kRunSettingsQcFlagsWord + kQcCheckVendorSpecific] = 1;
    EXPECT_EQ(DoQCProcedure(test_.get()), 1) << ErrorCodeText(*test_);
}

TEST_F(QcTest, CommandFailuresCarryTheirErrorClass) {
    struct Case {
        const char* name;
        int opcode;
        // Which occurrence of the opcode hangs. Opcode 0x12 is sent for page 0, page 2 and then
        // the CID page, so 1, 2 and 3 pick out the three reads.
        uint32_t count;
        // The flash ID and CID page reads happen only with the CID check on, so those rows need it
        // to reach the hang.
        bool cid;
        uint32_t error;
        const char* text;
    };
    const Case cases[] = {
        {"identify", 0x3F, 1, false, 171, "/(AB-2) Read IDTable fail"},
        {"parameter block", 0x04, 1, false, 175, "/(AF-2) Read Param fail"},
        {"system page 0", 0x12, 1, false, 180, "/(B4-2) Read System Block Page fail"},
        {"system page 2", 0x12, 2, false, 180, "/(B4-2) Read System Block Page fail"},
        {"flash ID of the CID check", 0x20, 1, true, 170, "/(AA-2) Read FlashID fail"},
        {"CID page", 0x12, 3, true, 180, "/(B4-2) Read System Block Page fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty profile so that the previous row's hang is not carried over.
        profile_ = {};
        profile_.initialState = sim::VxFwState::kIsp;
        profile_.ispInstalled = true;
        profile_.hangOpcode = c.opcode;
        profile_.hangOnCount = c.count;
        Prepare();
        qc_ = QCCheckRecord{};
        qc_.checkCID = c.cid ? 1 : 0;
        FillQcSettings(test_->image, qc_, CIDCheckRecord{});
        EXPECT_EQ(DoQCProcedure(test_.get()), 0);
        EXPECT_EQ(test_->errorCode, c.error);
        // The same 2 that ends the first part of the text, as in (AB-2), where 0xAB is error 171.
        EXPECT_EQ(test_->commandStatusValue, 2);
        EXPECT_EQ(ErrorCodeText(*test_), c.text);
        // The test object goes before the drive handle is closed. The handle is then marked
        // invalid so that it is not closed a second time, and the next row's Prepare starts
        // afresh.
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

TEST_F(QcTest, FillQcSettingsPlacesTheWordsTheStepsRead) {
    QCCheckRecord qc;
    qc.checkIDTable = 1;
    qc.checkModelName = qc.checkSN = qc.checkDiskSize = 1;
    // A nonzero value other than 1: the flag word must come out as 1, while the copied record
    // keeps the 5, as the end of the test checks.
    qc.checkFormFactor = 5;
    qc.capacityType = 3;
    qc.diskSize = 7;
    // Eleven characters; the words must hold the first ten and a terminator.
    std::strcpy(qc.manualCap, "1234567890X");
    CIDCheckRecord cid;
    cid.SCT = 1;
    PortImageRecord record;
    // What SetDefaultQCFeatureFlags left from an earlier port must not stay.
    std::fill(record.runSettings, record.runSettings + kRunSettingsWords, 0xFFFFFFFFu);
    FillQcSettings(record, qc, cid);
    EXPECT_EQ(record.runSettings[kRunSettingsCheckIdTableWord], 1u);
    const uint32_t* flags = record.runSettings + kRunSettingsQcFlagsWord;
    EXPECT_EQ(std::vector<uint32_t>(flags, flags + kQcFeatureFlagCount),
              (std::vector<uint32_t>{1, 0, 1, 0, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(record.runSettings[kRunSettingsCapacityTypeWord], 3u);
    EXPECT_EQ(record.runSettings[kRunSettingsDiskSizeWord], 7u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.runSettings + kRunSettingsManualCapWord),
                 "1234567890");
    EXPECT_EQ(record.cidCheck.SCT, 1);
    VRXTest test;
    // Loading the record into a test object must bring along the QC and CID records, not just the
    // run settings words.
    test.LoadPortSettings(&record, 1);
    EXPECT_EQ(test.image.qcCheck.checkFormFactor, 5);
    EXPECT_EQ(test.image.cidCheck.SCT, 1);
}

TEST_F(QcTest, AFullRunWithQcPassesOnAHealthyDrive) {
    // The drive is not produced beforehand: the run itself does the pretest, the download and then
    // QC.
    PrepareFresh();
    test_->image.PRETEST = 1;
    test_->image.DOWNLOADISP = 1;
    test_->image.QC = 1;
    test_->BeQCTool = 1;
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(test_->report.stage[kStageQc], kStageFinished);
    EXPECT_EQ(ReadFile("Log file/VX7092_Port1.log").find("STEP 10") != std::string::npos, true);
}

TEST_F(QcTest, AQcOnlyRunFailsOnTheWrongItemWithItsStep) {
    Produce();
    test_->QCTestOnly = 1;
    AllFeatureFlags();
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(ResultText(), "QC Pass!  Firmware: V1.2.0A ");
    qc_.formFactor = 3;
    // A form factor the drive does not have. The port object is then replaced, so the mode and the
    // feature flags have to be set again.
    NewPortObject();
    test_->QCTestOnly = 1;
    AllFeatureFlags();
    vx().SetReceivedLog(true);
    Run();
    EXPECT_EQ(test_->stepCode, kStepQc);
    EXPECT_EQ(test_->errorCode, 67u);
    EXPECT_EQ(ResultText(), "QC Fail(80)/(43) Form Factor Mismatch");
    // A failed QC leaves its stage started and never finished, which is how the report tells it
    // from the passing run.
    EXPECT_EQ(test_->report.stage[kStageQc], kStageStarted);
    // A failing run must not write to the drive either: all logged commands are reads.
    for (const auto& r : vx().received()) EXPECT_EQ(r.sector[0], 0xF0) << int(r.sector[1]);
}

}  // namespace
}  // namespace enginetest
