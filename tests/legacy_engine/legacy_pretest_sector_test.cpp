// The pretest command sector as a function of the settings, the job's
// pretest fields and what the flash-ID reply showed: every case changes a
// little of a base and names every byte that must differ from the base's
// sector, so a byte written where it should not be fails as well.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "legacy_engine/legacy_pretest.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Inputs {
    LegacyPretestSettings settings;
    VRXTest7081 job;
    LegacyPretestFacts facts;
};

// The first 32 bytes of a pretest image, from which the builder starts the sector. The nonzero
// bytes show whether it overwrites, merges or keeps what the image brought.
Bytes Header() {
    Bytes header(32, 0);
    header[0] = 0xF1;
    header[1] = 0x27;
    header[6] = 0x00;
    header[7] = 0x00;
    header[8] = 0x01;
    header[9] = 0x20;
    header[11] = 0xC0;  // the image's own flags
    // Nonzero so that a clearing shows: a capacity sets byte 14 to 0, and the rows without a
    // capacity must find 0x5A still there.
    header[14] = 0x5A;
    // ExtendBlock 0x0102 must give 0x42 here, the header's 0x40 with the new bits added, and not a
    // plain 0x02.
    header[17] = 0x40;
    return header;
}

// An input that builds with result 0: with the SDR and DDR settings all zero the builder would
// return 11. The four different values show which setting lands in which of bytes 84 to 87.
Inputs Base() {
    Inputs in;
    in.settings.SdrDrvSetting1 = 1;
    in.settings.SdrDrvSetting2 = 2;
    in.settings.DdrDrvSetting1 = 3;
    in.settings.DdrDrvSetting2 = 4;
    in.facts.makerScanStopped98 = true;
    return in;
}

// ApplyPretestCapacity7081 must run first: it turns the capacity index into CapacityGiven and
// CapacitySetting, the job fields the sector takes the capacity from. It writes to the job, so the
// inputs are not const.
Bytes Build(Inputs& in, uint32_t* result = nullptr) {
    ApplyPretestCapacity7081(&in.job);
    // Prefilled with 0xEE, so a byte the builder fails to write shows up where 0 is expected.
    Bytes sector(512, 0xEE);
    const Bytes header = Header();
    const uint32_t r =
        BuildPretestCommandSector7081(in.settings, in.job, in.facts, header.data(), sector.data());
    if (result) *result = r;
    return sector;
}

TEST(PretestSectorTest, BaseSector) {
    Inputs in = Base();
    uint32_t result = 1;
    const Bytes sector = Build(in, &result);
    EXPECT_EQ(result, 0u);
    const Bytes header = Header();
    // Byte 20 is 0xFF since both nibbles default to F; 84 to 87 are the SDR pair and then the DDR
    // pair of Base().
    std::map<int, uint8_t> expected = {
        {0, 0xF1},  {1, 0x27}, {8, 0x01}, {9, 0x20}, {11, 0xC0}, {12, 0x10}, {14, 0x5A}, {17, 0x40},
        {20, 0xFF}, {74, 1},   {75, 1},   {76, 4},   {84, 1},    {85, 2},    {86, 3},    {87, 4}};
    const char* tag = "VX7081PARA";
    for (int i = 0; i < 10; ++i) expected[48 + i] = static_cast<uint8_t>(tag[i]);
    for (int i = 0; i < 512; ++i) {
        // A byte not named must be 0, which also catches any 0xEE left over.
        const uint8_t want = expected.count(i) ? expected[i] : 0;
        EXPECT_EQ(sector[i], want) << "byte " << i;
    }
}

TEST(PretestSectorTest, EachSettingReachesItsBytesAndNoOthers) {
    using Change = std::function<void(Inputs&)>;
    struct Case {
        const char* name;
        Change change;
        std::map<int, uint8_t> differs;  // byte: value, every byte unlike the base's
        // 0 unless the drive settings for the form factor are missing: 11 for SDR/DDR, 12 for 2.5
        // inch, 13 for mSATA and 14 for NGFF.
        uint32_t result = 0;
    } cases[] = {
        // Drive settings by form factor; a group that sums to 0 is named.
        {"2.5 inch",
         [](Inputs& in) {
             // Form factors 1 to 3 have a single pair, which fills 84/85 and again 86/87; with
             // form factor 0 the two halves come from the SDR and DDR settings.
             in.job.PretestParams.FormFactor = 1;
             in.settings.Drv25InchSetting1 = 5;
             in.settings.Drv25InchSetting2 = 6;
         },
         {{84, 5}, {85, 6}, {86, 5}, {87, 6}}},
        {"mSATA",
         [](Inputs& in) {
             in.job.PretestParams.FormFactor = 2;
             in.settings.MsataDrvSetting1 = 7;
             in.settings.MsataDrvSetting2 = 8;
         },
         {{84, 7}, {85, 8}, {86, 7}, {87, 8}}},
        {"NGFF",
         [](Inputs& in) {
             in.job.PretestParams.FormFactor = 3;
             in.settings.NgffDrvSetting1 = 9;
             // A single zero is allowed: the group is judged by its sum, 9 + 0.
             in.settings.NgffDrvSetting2 = 0;
         },
         {{84, 9}, {85, 0}, {86, 9}, {87, 0}}},
        {"SDR/DDR all zero",
         [](Inputs& in) {
             in.settings.SdrDrvSetting1 = in.settings.SdrDrvSetting2 = 0;
             in.settings.DdrDrvSetting1 = in.settings.DdrDrvSetting2 = 0;
         },
         {{84, 0}, {85, 0}, {86, 0}, {87, 0}},
         11},
        {"2.5 inch keys missing",
         [](Inputs& in) { in.job.PretestParams.FormFactor = 1; },
         {{84, 0}, {85, 0}, {86, 0}, {87, 0}},
         12},
        {"mSATA keys missing",
         [](Inputs& in) { in.job.PretestParams.FormFactor = 2; },
         {{84, 0}, {85, 0}, {86, 0}, {87, 0}},
         13},
        {"NGFF keys missing",
         [](Inputs& in) { in.job.PretestParams.FormFactor = 3; },
         {{84, 0}, {85, 0}, {86, 0}, {87, 0}},
         14},
        {"drive table raises the settings",
         [](Inputs& in) {
             // With table entries above the InternalChipNum of 2, all four settings rise by 17: 1,
             // 2, 3, 4 become 18, 19, 20, 21. Byte 70 is 1, the code for 2 chips.
             in.settings.InternalChipNum = 2;
             in.facts.driveTable[1] = 3;
             in.facts.driveTable[2] = 9;
         },
         {{70, 1}, {84, 18}, {85, 19}, {86, 20}, {87, 21}}},
        {"drive table at the edge",
         [](Inputs& in) {
             in.settings.InternalChipNum = 2;
             // An entry equal to the chip count raises nothing, so byte 70 alone differs.
             in.facts.driveTable[0] = 2;
         },
         {{70, 1}}},
        // The flash PLL.
        {"PLL 0", [](Inputs& in) { in.settings.EnPllFrequencySetting = 1; }, {{89, 18}}},
        {"PLL 1",
         [](Inputs& in) {
             // With the switch on, PllFrequencySetting is an index: 0, 1, 2 and 3 give 18, 24, 31
             // and 38 in byte 89, and the DDR frequency is passed over.
             in.settings.EnPllFrequencySetting = 1;
             in.settings.PllFrequencySetting = 1;
         },
         {{89, 24}}},
        {"PLL 2",
         [](Inputs& in) {
             in.settings.EnPllFrequencySetting = 1;
             in.settings.PllFrequencySetting = 2;
         },
         {{89, 31}}},
        {"PLL 3",
         [](Inputs& in) {
             in.settings.EnPllFrequencySetting = 1;
             in.settings.PllFrequencySetting = 3;
             in.settings.DdrFlshPllFreq = 0x33;
         },
         {{89, 38}}},
        {"PLL off takes the DDR frequency",
         [](Inputs& in) {
             // Without the switch the index 3 is ignored, and the SDR and DDR frequencies go as
             // they are to bytes 88 and 89.
             in.settings.PllFrequencySetting = 3;
             in.settings.DdrFlshPllFreq = 0x33;
             in.settings.SdrFlshPllFreq = 0x22;
         },
         {{88, 0x22}, {89, 0x33}}},
        // The capacity tables.
        {"IDEMA 12",
         [](Inputs& in) {
             in.job.PretestParams.CapacityIdema = 1;
             // Entry 12 is 976773168 sectors, 0x3A386030, stored high byte first in bytes 21 to
             // 24. A capacity also sets bit 0 of byte 13 and clears byte 14.
             in.job.PretestParams.CapacityIndex = 12;
         },
         {{13, 0x01}, {14, 0}, {21, 0x3A}, {22, 0x38}, {23, 0x60}, {24, 0x30}}},
        {"IDEMA 16 is past the table",
         [](Inputs& in) {
             in.job.PretestParams.CapacityIdema = 1;
             // The table has 16 entries, 0 to 15; past them the lookup gives 0, the job's fields
             // stay, and the sector equals the base's.
             in.job.PretestParams.CapacityIndex = 16;
         },
         {}},
        {"binary 12",
         [](Inputs& in) { in.job.PretestParams.CapacityIndex = 12; },
         {{13, 0x01}, {14, 0}, {21, 0x76}}},
        {"binary 0", [](Inputs& in) { in.job.PretestParams.CapacityIndex = 0; }, {}},
        {"binary 13", [](Inputs& in) { in.job.PretestParams.CapacityIndex = 13; }, {}},
        {"binary 14 is past the table",
         [](Inputs& in) { in.job.PretestParams.CapacityIndex = 14; },
         {}},
        {"binary 0 keeps a given capacity",
         [](Inputs& in) {
             in.job.PretestParams.CapacityGiven = 1;
             // Binary entry 0 gives 0, which must not wipe a capacity the job already holds;
             // 0x01020304 goes out high byte first.
             in.job.PretestParams.CapacitySetting = 0x01020304;
         },
         {{13, 0x01}, {14, 0}, {21, 1}, {22, 2}, {23, 3}, {24, 4}}},
        // The spare byte and its override.
        {"low nibble", [](Inputs& in) { in.job.PretestParams.PretestNibbleLow = 3; }, {{20, 0xF3}}},
        {"high nibble",
         [](Inputs& in) { in.job.PretestParams.PretestNibbleHigh = 2; },
         {{20, 0x2F}}},
        {"high nibble kept to 8 bits",
         [](Inputs& in) {
             in.job.PretestParams.PretestNibbleLow = 7;
             // 0x1F shifted up by 4 is 0x1F0; with the low 7 that makes 0x1F7, of which a byte
             // keeps 0xF7.
             in.job.PretestParams.PretestNibbleHigh = 0x1F;
         },
         {{20, 0xF7}}},
        {"override",
         [](Inputs& in) {
             in.job.PretestParams.PretestNibbleLow = 3;
             // The override replaces both nibbles, so the 3 above is lost: 0xA and 5 make 0xA5.
             // Byte 30 takes bit 0 along with it.
             in.job.PretestParams.PretestByte20Override = 1;
             in.job.PretestParams.PretestByte20Low = 5;
             in.job.PretestParams.PretestByte20High = 0xA;
         },
         {{20, 0xA5}, {30, 0x01}}},
        {"switches of byte 30",
         [](Inputs& in) {
             // Switch 1 is bit 1 and switch 3 is bit 3: 0x02 + 0x08 = 0x0A.
             in.job.PretestParams.PretestSwitch1 = 1;
             in.job.PretestParams.PretestSwitch3 = 1;
         },
         {{30, 0x0A}}},
        // The bad-count limit goes only with RdtOnly and PretestOption1.
        {"limit",
         [](Inputs& in) {
             in.job.RdtOnly = 1;
             in.job.PretestOption1 = 1;
             in.job.PretestParams.BadCountLimit = 0x1234;
         },
         {{28, 0x12}, {29, 0x34}}},
        {"limit without PretestOption1",
         [](Inputs& in) {
             in.job.RdtOnly = 1;
             in.job.PretestParams.BadCountLimit = 0x1234;
         },
         {}},
        {"limit without RdtOnly",
         [](Inputs& in) {
             in.job.PretestOption1 = 1;
             in.job.PretestParams.BadCountLimit = 0x1234;
         },
         {}},
        // The coded flash geometry.
        {"geometry",
         [](Inputs& in) {
             // Block count, page count, page size and chip count are sent as codes (4096 as 4, 258
             // as 5, 16 as 3, 4 as 2); planes and bits per cell come out as the numbers they are.
             in.settings.BlockCntPerDie = 4096;
             in.settings.PagePerBlock = 258;
             in.settings.PageSize = 16;
             in.settings.PlaneNumber = 2;
             in.settings.InternalChipNum = 4;
             in.settings.BitsPerCell = 3;
         },
         {{64, 4}, {65, 5}, {66, 3}, {67, 2}, {70, 2}, {71, 3}}},
        {"geometry codes of other values",
         [](Inputs& in) {
             // None of these values has a code, and the bytes then stay 0 while the result stays 0
             // too.
             in.settings.PagePerBlock = 100;
             in.settings.PageSize = 5;
             in.settings.InternalChipNum = 3;
         },
         {}},
        {"516 pages, 4 KiB",
         [](Inputs& in) {
             in.settings.PagePerBlock = 516;
             in.settings.PageSize = 4;
         },
         {{65, 7}, {66, 1}}},
        // Byte 12 by the flash mode and the switches.
        {"flash mode 1", [](Inputs& in) { in.job.PretestFlashMode = 1; }, {{12, 0x00}}},
        {"flash mode 2", [](Inputs& in) { in.job.PretestFlashMode = 2; }, {{12, 0x04}}},
        {"flash mode 3", [](Inputs& in) { in.job.PretestFlashMode = 3; }, {{12, 0x08}}},
        {"flash mode 4 leaves the header's",
         [](Inputs& in) { in.job.PretestFlashMode = 4; },
         {{12, 0x00}}},
        {"scan not stopped at a 0x98 group",
         [](Inputs& in) { in.facts.makerScanStopped98 = false; },
         {{12, 0x30}}},
        {"Toshiba shift", [](Inputs& in) { in.settings.ToshibaShift = 1; }, {{12, 0x30}, {81, 1}}},
        {"byte 12 switches",
         [](Inputs& in) {
             in.settings.DisableTwoPlaneDatabase = 1;
             in.settings.StrongPageMode = 1;
             in.settings.EnableSyncMode = 1;
             in.settings.InternalInterleave = 1;
         },
         {{12, 0xD3}}},
        {"byte 12 switches other than 1",
         [](Inputs& in) {
             // These two are on at the value 1; a 2 leaves byte 12 as it was.
             in.settings.ForceOneplane = 2;
             in.settings.StrongPageMode = 2;
         },
         {}},
        // Byte 13, the DRAM bytes, and the rest.
        {"byte 13",
         [](Inputs& in) {
             // Bit 0 of byte 13 goes with a capacity, so it stays clear in 0x5E.
             in.settings.SpareBlockRatio = 5;
             in.settings.SpeedUpPretest = 1;
             in.settings.AdjustTrainingFailBypass = 7;
             in.settings.ProgramFailHandle = 1;
         },
         {{13, 0x5E}}},
        {"DRAM vendor 5 trains as 0",
         [](Inputs& in) {
             in.settings.DramSetting = 1;
             // Byte 18 fits the size's low nibble followed by the vendor doubled plus 1: size 0x13
             // and vendor 5, taken as 0, give 0x31; size 3 and vendor 2 give 0x35. Byte 11 keeps
             // the header's 0xC0 and adds 0x32; the loop count 0x102 is cut to 0x02.
             in.settings.DramVendor = 5;
             in.settings.DramSize = 0x13;
             in.settings.DramClock = 1;
             in.settings.DualDram = 1;
             in.settings.InterleaveWay = 0x12;
             in.settings.DramTestLoop = 0x102;
         },
         {{11, 0xF2}, {18, 0x31}, {27, 0x02}}},
        {"DRAM vendor 2",
         [](Inputs& in) {
             in.settings.DramSetting = 1;
             in.settings.DramVendor = 2;
             in.settings.DramSize = 3;
         },
         {{18, 0x35}}},
        {"extend block",
         [](Inputs& in) { in.settings.ExtendBlock = 0x0102; },
         {{16, 0x01}, {17, 0x42}, {68, 0x01}, {69, 0x02}}},
        {"SLC region, force SLC, ECC, byte 19",
         [](Inputs& in) {
             // Two-byte values go high byte first; PretestByte19 keeps its low byte, so 0x1FE
             // becomes 0xFE.
             in.settings.SlcRegionCapacity = 0x0A0B;
             in.settings.ForceSlcMode = 1;
             in.settings.EccLevel = 24;
             in.job.PretestByte19 = 0x1FE;
         },
         {{4, 0x0A}, {5, 0x0B}, {25, 0x40}, {26, 24}, {19, 0xFE}}},
        {"TLC start block without its switch",
         [](Inputs& in) { in.settings.TlcStBlock = 0x0203; },
         {}},
        {"TLC start block with its switch",
         [](Inputs& in) {
             in.settings.TlcStBlock = 0x0203;
             // The start block is sent under this fact alone; the row before has the same setting
             // and must equal the base.
             in.facts.tlcStartBlockSwitch = true;
         },
         {{2, 0x02}, {3, 0x03}}},
        {"pretest switch", [](Inputs& in) { in.facts.pretestSwitch = true; }, {{15, 0x04}}},
        {"endurance",
         [](Inputs& in) {
             // BlockEndurance goes as it is, 0x0BB8 in bytes 72 and 73; BlockEnduranceNum has no
             // effect until PretestOption2 is set.
             in.settings.BlockEndurance = 0x0BB8;
             in.settings.BlockEnduranceNum = 3000;
         },
         {{72, 0x0B}, {73, 0xB8}}},
        {"endurance number with PretestOption2",
         [](Inputs& in) {
             // Now the number counts, divided by 100: 3000 becomes 30.
             in.job.PretestOption2 = 1;
             in.settings.BlockEndurance = 0x0BB8;
             in.settings.BlockEnduranceNum = 3000;
         },
         {{72, 0x00}, {73, 30}}},
        {"interface and command bytes",
         [](Inputs& in) {
             in.settings.PwrOnInterface = 3;
             in.settings.FlashInterface = 2;
             in.settings.CmdOpt1 = 0x11;
             in.settings.SlcCmdPattern = 0xA2;
             in.settings.RSlcCmdPattern = 0xA3;
             in.settings.MinimumBlock = 0x0304;
             in.settings.FOpt2 = 9;
             in.settings.TlcType = 2;
             in.settings.FlashOutputDriving = 0x1C5;
         },
         {{74, 2},
          {75, 3},
          {76, 0x15},
          {77, 0xA2},
          {78, 0xA3},
          {79, 3},
          {80, 4},
          {82, 9},
          {83, 2},
          {96, 0xC5}}},
        {"flash ID",
         [](Inputs& in) {
             // The settings hold the ID as ints; 0x151 shows that a byte takes the low 8 bits.
             const int id[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x151};
             std::copy(id, id + 6, in.settings.FlashId);
         },
         {{58, 0x98}, {59, 0xDE}, {60, 0x94}, {61, 0x93}, {62, 0x76}, {63, 0x51}}},
    };
    Inputs base = Base();
    const Bytes baseSector = Build(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = Base();
        c.change(in);
        uint32_t result = 99;
        const Bytes sector = Build(in, &result);
        EXPECT_EQ(result, c.result);
        for (int i = 0; i < 512; ++i) {
            auto it = c.differs.find(i);
            const uint8_t want = it != c.differs.end() ? it->second : baseSector[i];
            EXPECT_EQ(sector[i], want) << "byte " << i;
        }
    }
}

TEST(PretestSectorTest, CapacityTablesAndTheJobFieldsTheySet) {
    // IDEMA counts in 512-byte sectors: entry 0 is the 16 GB figure, entry 15 the 1024 GB one.
    EXPECT_EQ(PretestIdemaCapacity(0), 31277232u);
    EXPECT_EQ(PretestIdemaCapacity(15), 2000409264u);
    EXPECT_EQ(PretestIdemaCapacity(16), 0u);
    EXPECT_EQ(PretestBinaryCapacity(1), 992880u);
    // This is 0x76000000, which is why the binary 12 row lists byte 21 but not 22 to 24.
    EXPECT_EQ(PretestBinaryCapacity(12), 1979711488u);
    EXPECT_EQ(PretestBinaryCapacity(13), 0u);
    EXPECT_EQ(PretestBinaryCapacity(0xFFFFFFFF), 0u);

    VRXTest7081 job;
    job.PretestParams.CapacityIdema = 1;
    job.PretestParams.CapacityIndex = 12;
    ApplyPretestCapacity7081(&job);
    EXPECT_EQ(job.PretestParams.CapacityGiven, 1u);
    EXPECT_EQ(job.PretestParams.CapacitySetting, 976773168u);
    // A table that gives 0 leaves what the job held.
    job.PretestParams.CapacityIdema = 0;
    job.PretestParams.CapacityIndex = 13;
    // Put back to 0, since the call above set it to 1; it must stay 0 now.
    job.PretestParams.CapacityGiven = 0;
    job.PretestParams.CapacitySetting = 77;
    ApplyPretestCapacity7081(&job);
    EXPECT_EQ(job.PretestParams.CapacityGiven, 0u);
    EXPECT_EQ(job.PretestParams.CapacitySetting, 77u);
}

}  // namespace
