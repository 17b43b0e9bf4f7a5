/*
 * Runs the pretest of a drive: it reads the flash IDs, erases blocks where the old state calls for
 * it, resets the controller, patches tables into a copy of the pretest image and downloads and
 * starts that copy. Settings from the configuration files, capacity choices in the job and facts
 * read from the drive meet in one 512-byte command sector, which goes out with the image. The
 * order matters: the drive is identified before anything is erased, and the tables are all read
 * before the download begins.
 */
#include "legacy_engine/legacy_pretest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_image_download.h"
#include "legacy_engine/legacy_mpisp.h"
#include "legacy_engine/legacy_pretest_poll.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"

// Non-zero lets TLCSTBLOCK into bytes 2 and 3 of the command sector; a run reads it once, into its
// facts.
std::atomic<int32_t> g_PretestTlcStartBlockSwitch{0};
// Non-zero sets bit 2 of byte 15 in the command sector, and zero clears it even if the image
// header had it set.
std::atomic<int32_t> g_PretestByte15Switch{0};

namespace {

constexpr uint32_t kFlashIdBytes = 1024;
constexpr uint32_t kSector = 512;
// Ten characters; the copy into the command sector leaves out the terminating zero.
constexpr char kTag[] = "VX7081PARA";

// CapacityIndex picks an entry by its position, so entries must not be reordered or removed.
constexpr uint32_t kIdemaCapacity[16] = {
    31277232,  61500000,  93789360,  117231408, 125045424, 156301488,  234441648,  250069680,
    468862128, 488397168, 500118192, 937703088, 976773168, 1000215216, 1875385008, 2000409264};
// The zeros at index 0 and 13 mean no capacity, the same as an index past the end.
constexpr uint32_t kBinaryCapacity[14] = {0,         992880,    1932336,    3865680,   7732368,
                                          15465744,  30932992,  61865984,   123731968, 247463936,
                                          494927872, 989855744, 1979711488, 0};

std::string ConfigName(const VRXTest7081* job) {
    return std::string(job->ConfigName, strnlen(job->ConfigName, sizeof job->ConfigName));
}

// Keeps the low eight bits only: 256 becomes 0 and -1 becomes 255.
uint8_t Low(int64_t value) {
    return static_cast<uint8_t>(value);
}

// High byte first, with the bits above 15 dropped: 1000 (0x03E8) is stored as 03 E8.
void PutBe16(uint8_t* at, int64_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// Writes the bit both ways, so a false condition also clears a bit that came with the image
// header.
void SetBit(uint8_t& byte, int bit, bool on) {
    byte = on ? static_cast<uint8_t>(byte | 1u << bit) : static_cast<uint8_t>(byte & ~(1u << bit));
}

// The codes follow a list, not a formula: 256 and 258 pages have separate codes, 4 and 5. A count
// not listed gives 0 and no error.
uint8_t PagePerBlockCode(int32_t pages) {
    switch (pages) {
        case 64:
            return 1;
        case 128:
            return 2;
        case 192:
            return 3;
        case 256:
            return 4;
        case 258:
            return 5;
        case 512:
            return 6;
        case 516:
            return 7;
        default:
            return 0;
    }
}

// The code rises by one for each doubling from 4, so 16 gives 3; a size not listed gives 0.
uint8_t PageSizeCode(int32_t kib) {
    switch (kib) {
        case 4:
            return 1;
        case 8:
            return 2;
        case 16:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

// One chip and a count not listed, such as 3, both give 0.
uint8_t ChipNumCode(int32_t chips) {
    switch (chips) {
        case 2:
            return 1;
        case 4:
            return 2;
        default:
            return 0;
    }
}

// A table file the step cannot use: the port's row names it in the fail
// colour (the worker never stops for a dialog).
void ReportTableFile(VRXTest7081* job, const std::string& path, const char* what) {
    const std::string text = path + what;
    TraceLog("[Pretest7081]: %s\n", text.c_str());
    // A long path is cut to fit StatusText, which stays zero-terminated; the list row gets the
    // whole text.
    std::snprintf(job->StatusText, sizeof job->StatusText, "%s", text.c_str());
    if (job->ListCtrl != nullptr) {
        job->ListCtrl->Status(static_cast<int>(job->PortIndex) + 1, text, kLegacyFailColor);
    }
}

// Keeps a file that cannot be opened apart from one that does not hold the whole table, so that
// the operator can be told which it is.
enum class TableRead { kRead, kMissing, kShort };

// 1024 bytes from byte `table` x 1024 of the file; a file opened at the
// second try counts. A short or negative place reads nothing into out.
TableRead ReadTable(const std::string& path, int64_t table, uint8_t* out) {
    FILE* file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) return TableRead::kMissing;
    // Read into a buffer first: fread can deliver part of a table before it stops, and the
    // caller's array must not receive that part.
    uint8_t buffer[kPretestTableBytes];
    bool whole = false;
    if (table >= 0 &&
        std::fseek(file, static_cast<long>(table * kPretestTableBytes), SEEK_SET) == 0) {
        // Seeking past the end of a file can succeed, so only the byte count of the read shows
        // that the table is really there.
        whole = std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer;
    }
    std::fclose(file);
    if (!whole) return TableRead::kShort;
    std::memcpy(out, buffer, sizeof buffer);
    return TableRead::kRead;
}

}  // namespace

// Two sources are easily confused here: the file in the CID folder, and the [CID] section of the
// configuration file. Only the strong-page offset comes from the former.
LegacyPretestSettings ReadPretestSettings7081(const VRXTest7081* job) {
    const std::string name = ConfigName(job);
    const std::string config = platform::fs::ProgramFolder() + "\\Config\\" + name + ".ini";
    const std::string cid = platform::fs::ProgramFolder() + "\\CID\\" + name + ".ini";
    // Each key through its declared field: a value it refuses reads as the
    // key's default rather than cut into the pretest's bytes.
    const keys::ConfigReading file(config);
    auto test = [&](const char* key) {
        return file.Int(keys::Declared(keys::FileKind::kConfig, "TEST", key));
    };
    // Reads the [CID] section of the configuration file, not the file in the CID folder.
    auto cidKey = [&](const char* key) {
        return file.Int(keys::Declared(keys::FileKind::kConfig, "CID", key));
    };
    LegacyPretestSettings s;
    s.StrongPageOffset = keys::CidReading(cid).Int(keys::Cid::CID_StrongPageOffset);
    s.DisableTwoPlaneDatabase = test("DISABLETWOPLANE_DATABASE");
    s.ToshibaShift = test("TOSHIBASHIFT");
    s.SpareBlockRatio = test("SPAREBLOCKRATIO");
    s.ExtendBlock = test("EXTENDBLOCK");
    s.DramSize = test("DRAMSize");
    s.DramSetting = test("DRAMSetting");
    s.DramVendor = test("DRAMVENDOR");
    s.DramClock = test("DRAMCLOCK");
    s.DramTestLoop = test("DRAMTESTLOOP");
    s.DualDram = test("DUALDRAM");
    s.InterleaveWay = test("InterleaveWay");
    s.ForceOneplane = test("ForceOneplane");
    s.EnableSyncMode = test("EnableSyncMode");
    s.InternalInterleave = test("InternalInterleave");
    s.StrongPageMode = test("STRONGPAGEMODE");
    s.ForceSlcMode = test("FORCESLCMODE");
    s.EccLevel = cidKey("ECCLEVEL");
    s.RSlcCmdPattern = cidKey("R_SLCCMDPATTERN");
    s.SlcCmdPattern = cidKey("SLCCMDPATTERN");
    s.PwrOnInterface = cidKey("PWRONINTERFACE");
    s.ReadRetryTable1 = cidKey("READRETRYTABLE1");
    s.ReadRetryTable2 = cidKey("READRETRYTABLE2");
    s.InternalChipNum = cidKey("INTERNALCHIPNUM");
    s.BlockEndurance = cidKey("BLOCKENDURANCE");
    s.BlockEnduranceNum = cidKey("BLOCKENDURANCENUM");
    s.SpareArea = cidKey("SPAREAREA");
    s.MinimumBlock = cidKey("MINIMUM_BLOCK");
    s.BlockCntPerDie = cidKey("BLOCKCNTPERDIE");
    s.PagePerBlock = cidKey("PAGEPERBLOCK");
    s.PlaneNumber = cidKey("PLANENUMBER");
    s.BitsPerCell = cidKey("BITSPERCELL");
    s.CmdOpt1 = cidKey("CMDOPT1");
    s.Process = cidKey("PROCESS");
    s.CmdOpt2 = cidKey("CMDOPT2");
    s.FlashInterface = cidKey("FLASHINTERFACE");
    s.PageSize = cidKey("PAGESIZE");
    s.FOpt2 = cidKey("F_OPT2");
    s.SpeedUpPretest = cidKey("SPEEDUPPRETEST");
    s.SlcRegionCapacity = cidKey("SLCREGIONCAPACITY");
    s.ProgramFailHandle = cidKey("PROGRAMFAILHANDLE");
    s.SdrDrvSetting1 = cidKey("SDR_DRVSetting1_VX7081");
    s.SdrDrvSetting2 = cidKey("SDR_DRVSetting2_VX7081");
    s.DdrDrvSetting1 = cidKey("DDR_DRVSetting1_VX7081");
    s.DdrDrvSetting2 = cidKey("DDR_DRVSetting2_VX7081");
    s.SdrFlshPllFreq = cidKey("SDR_FlshPLLFreq_VX7081");
    s.DdrFlshPllFreq = cidKey("DDR_FlshPLLFreq_VX7081");
    s.Drv25InchSetting1 = cidKey("2_5Inch_DRVSetting_1");
    s.Drv25InchSetting2 = cidKey("2_5Inch_DRVSetting_2");
    s.MsataDrvSetting1 = cidKey("mSATA_DRVSetting_1");
    s.MsataDrvSetting2 = cidKey("mSATA_DRVSetting_2");
    s.NgffDrvSetting1 = cidKey("NGFF_DRVSetting_1");
    s.NgffDrvSetting2 = cidKey("NGFF_DRVSetting_2");
    s.TlcType = cidKey("TLCTYPE");
    s.TlcStBlock = cidKey("TLCSTBLOCK");
    s.AdjustTrainingFailBypass = cidKey("ADJUSTTRANNINGFAILBYPASS");
    s.EnPllFrequencySetting = cidKey("ENPLLFREQUENCYSETTING");
    s.PllFrequencySetting = cidKey("PLLFREQUENCYSETTING");
    // A numbered family: each entry by its index (the family's declaration
    // alone would read FLASH_ID0 six times).
    for (int i = 0; i < 6; ++i) s.FlashId[i] = file.Int(keys::Cfg::CID_FLASH_IDN, i);
    s.FlashOutputDriving = cidKey("FlashOutputDriving_VX7081");
    return s;
}

// An index of 16 or more gives 0 instead of reading past the table.
uint32_t PretestIdemaCapacity(uint32_t index) {
    return index < std::size(kIdemaCapacity) ? kIdemaCapacity[index] : 0;
}

uint32_t PretestBinaryCapacity(uint32_t index) {
    return index < std::size(kBinaryCapacity) ? kBinaryCapacity[index] : 0;
}

// CapacityIdema picks the table and CapacityIndex the entry: binary index 7 gives 61865984. A
// result of 0 leaves both capacity fields as they were, so a capacity already in the job stays in
// force.
void ApplyPretestCapacity7081(VRXTest7081* job) {
    LegacyPretestParams& p = job->PretestParams;
    const uint32_t capacity = p.CapacityIdema != 0 ? PretestIdemaCapacity(p.CapacityIndex)
                                                   : PretestBinaryCapacity(p.CapacityIndex);
    if (capacity == 0) return;
    p.CapacityGiven = 1;
    p.CapacitySetting = capacity;
}

// Packs two nibbles into a byte, with 15 standing in for a nibble of 0. Low 3 and high 2 give
// 0x23; both at 0 give 0xFF, the value RunPretest compares with when it decides on erasing.
uint8_t PretestSpareByte(const VRXTest7081& job) {
    const uint32_t low =
        job.PretestParams.PretestNibbleLow != 0 ? job.PretestParams.PretestNibbleLow : 15;
    const uint32_t high =
        job.PretestParams.PretestNibbleHigh != 0 ? job.PretestParams.PretestNibbleHigh : 15;
    return static_cast<uint8_t>(low + (high * 16 & 0xFF));
}

// Fills the first two of the four drive values. A form factor above 3 gives false and leaves the
// array alone, so the builder keeps its zeros and does not test for missing values.
bool PretestDriveSettings7081(const LegacyPretestSettings& s, uint32_t formFactor, int32_t out[2]) {
    switch (formFactor) {
        case 0:
            out[0] = s.SdrDrvSetting1;
            out[1] = s.SdrDrvSetting2;
            return true;
        case 1:
            out[0] = s.Drv25InchSetting1;
            out[1] = s.Drv25InchSetting2;
            return true;
        case 2:
            out[0] = s.MsataDrvSetting1;
            out[1] = s.MsataDrvSetting2;
            return true;
        case 3:
            out[0] = s.NgffDrvSetting1;
            out[1] = s.NgffDrvSetting2;
            return true;
        default:
            return false;
    }
}

// Lays the settings over the first 32 bytes of the image, zeroes the rest and adds a parameter
// block from byte 48 on. It sends nothing. The result is 0, or 11 plus the form factor when the
// drive settings add up to 0; the sector is filled in either case.
uint32_t BuildPretestCommandSector7081(const LegacyPretestSettings& s, const VRXTest7081& job,
                                       const LegacyPretestFacts& facts, const uint8_t* header32,
                                       uint8_t out[512]) {
    const LegacyPretestParams& p = job.PretestParams;
    std::memset(out, 0, kSector);
    std::memcpy(out, header32, 32);

    // With the switch off, bytes 2 and 3 keep what the image header holds.
    if (facts.tlcStartBlockSwitch) PutBe16(out + 2, s.TlcStBlock);
    PutBe16(out + 4, s.SlcRegionCapacity);
    // Byte 11: the interleave in the low nibble, the DRAM switches; the
    // image's own bits 6 and 7 stay.
    out[11] = static_cast<uint8_t>((out[11] & 0xC0) | (s.InterleaveWay & 15));
    SetBit(out[11], 4, s.DramClock != 0);
    SetBit(out[11], 5, s.DualDram != 0);

    // Modes 0 and 1 write bit 4 both ways, while 2 and 3 only add their bit to the header's.
    // Another mode leaves bits 2 to 4 as the header has them, since nothing below touches those.
    switch (job.PretestFlashMode) {
        case 0:
            SetBit(out[12], 4, true);
            break;
        case 1:
            SetBit(out[12], 4, false);
            break;
        case 2:
            SetBit(out[12], 2, true);
            break;
        case 3:
            SetBit(out[12], 3, true);
            break;
        default:
            break;
    }
    // Bit 5 ends up clear only when the maker scan stopped at 0x98 and TOSHIBASHIFT is 0.
    SetBit(out[12], 5, !facts.makerScanStopped98 || s.ToshibaShift != 0);
    // These settings must be exactly 1 to count as on; a 2 is off here, unlike the settings tested
    // against 0.
    SetBit(out[12], 6, s.ForceOneplane == 1 || s.DisableTwoPlaneDatabase == 1);
    SetBit(out[12], 0, s.StrongPageMode == 1);
    SetBit(out[12], 7, s.EnableSyncMode == 1);
    SetBit(out[12], 1, s.InternalInterleave == 1);

    // The ratio lands in the high nibble, so 5 adds 0x50 and the four flag bits below are not
    // disturbed. Bits the header already has there stay.
    out[13] |= Low(s.SpareBlockRatio * 16);
    SetBit(out[13], 0, p.CapacityGiven != 0);
    SetBit(out[13], 1, s.SpeedUpPretest != 0);
    SetBit(out[13], 2, s.AdjustTrainingFailBypass != 0);
    SetBit(out[13], 3, s.ProgramFailHandle != 0);
    // The capacity goes out high byte first: 61865984 (0x03B00000) becomes 03 B0 00 00. With none
    // given, byte 14 and bytes 21 to 24 stay the header's.
    if (p.CapacityGiven != 0) {
        out[14] = 0;
        out[21] = static_cast<uint8_t>(p.CapacitySetting >> 24);
        out[22] = static_cast<uint8_t>(p.CapacitySetting >> 16);
        out[23] = static_cast<uint8_t>(p.CapacitySetting >> 8);
        out[24] = static_cast<uint8_t>(p.CapacitySetting);
    }
    SetBit(out[15], 2, facts.pretestSwitch);
    // Merged with the header's bits, whereas bytes 68 and 69 take the plain value. For 300
    // (0x012C), 01 and 2C are merged into bytes 16 and 17.
    out[16] |= Low(s.ExtendBlock >> 8);
    out[17] |= Low(s.ExtendBlock);
    // Vendors 5 and 6 go out as 0.
    const int32_t vendor = s.DramVendor == 5 || s.DramVendor == 6 ? 0 : s.DramVendor;
    // Setting 1, vendor 2 and size 3 give 1 | 4 | 0x30 = 0x35.
    out[18] = Low(s.DramSetting | vendor * 2 | (s.DramSize & 15) * 16);
    out[19] = Low(job.PretestByte19);
    // The override sends its nibbles as given, so a 0 stays 0 instead of becoming 15. Bit 0 of
    // byte 30 is set in that case.
    out[20] = p.PretestByte20Override != 0 ? Low(p.PretestByte20Low | p.PretestByte20High * 16)
                                           : PretestSpareByte(job);
    SetBit(out[25], 6, s.ForceSlcMode != 0);
    out[26] = Low(s.EccLevel);
    out[27] = Low(s.DramTestLoop);
    // For other jobs bytes 28 and 29 keep the header's content.
    if (job.RdtOnly != 0 && job.PretestOption1 != 0) PutBe16(out + 28, p.BadCountLimit);
    SetBit(out[30], 0, p.PretestByte20Override != 0);
    SetBit(out[30], 1, p.PretestSwitch1 != 0);
    SetBit(out[30], 3, p.PretestSwitch3 != 0);

    // The parameter block begins here: the tag fills bytes 48 to 57 and the six flash-ID bytes
    // follow up to 63. These offsets lie past the copied header, so a byte not written stays 0.
    std::memcpy(out + 48, kTag, 10);
    for (int i = 0; i < 6; ++i) out[58 + i] = Low(s.FlashId[i]);
    // Counted in units of 1024 with the remainder dropped: 2048 gives 2 and 1500 gives 1.
    out[64] = Low(s.BlockCntPerDie / 1024);
    out[65] = PagePerBlockCode(s.PagePerBlock);
    out[66] = PageSizeCode(s.PageSize);
    out[67] = Low(s.PlaneNumber);
    PutBe16(out + 68, s.ExtendBlock);
    out[70] = ChipNumCode(s.InternalChipNum);
    out[71] = Low(s.BitsPerCell);
    // PretestOption2 switches to the other endurance setting, sent in hundreds: 3000 goes out as
    // 30.
    PutBe16(out + 72, job.PretestOption2 != 0 ? s.BlockEnduranceNum / 100 : s.BlockEndurance);
    out[74] = s.PwrOnInterface != 0 ? 2 : 1;
    out[75] = Low(s.FlashInterface + 1);
    // Bit 2 is set whatever CMDOPT1 says.
    out[76] = Low(s.CmdOpt1 | 4);
    out[77] = Low(s.SlcCmdPattern);
    out[78] = Low(s.RSlcCmdPattern);
    PutBe16(out + 79, s.MinimumBlock);
    out[81] = s.ToshibaShift != 0 ? 1 : 0;
    out[82] = Low(s.FOpt2);
    out[83] = Low(s.TlcType);

    // The drive settings of the form factor, raised when the drive table asks.
    int32_t adjustment = 0;
    // Only the first non-zero entry is weighed. An entry of 2 with 4 chips gives 8, which is above
    // 4 and raises the drive values; with 2 chips it gives 4 and does not.
    for (uint8_t entry : facts.driveTable) {
        if (entry == 0) continue;
        if (static_cast<int64_t>(entry) * s.InternalChipNum > 4) adjustment = 17;
        break;
    }
    int32_t drive[4] = {};
    uint32_t missing = 0;
    if (PretestDriveSettings7081(s, p.FormFactor, drive)) {
        if (p.FormFactor == 0) {
            drive[2] = s.DdrDrvSetting1;
            drive[3] = s.DdrDrvSetting2;
        } else {
            drive[2] = drive[0];
            drive[3] = drive[1];
        }
        // Added in 64 bits, so that large settings cannot overflow the sum. Form factor 2 with
        // nothing set gives 13.
        if (static_cast<int64_t>(drive[0]) + drive[1] + drive[2] + drive[3] == 0) {
            missing = 11 + p.FormFactor;
        }
    }
    // The adjustment of 17 is 0x11, so it raises both nibbles by one: 0x55 becomes 0x66.
    for (int i = 0; i < 4; ++i) out[84 + i] = Low(drive[i] + adjustment);
    out[88] = Low(s.SdrFlshPllFreq);
    if (s.EnPllFrequencySetting == 0) {
        out[89] = Low(s.DdrFlshPllFreq);
    } else {
        constexpr uint8_t kPll[4] = {18, 24, 31, 38};
        // A setting outside 0 to 3 leaves byte 89 at 0.
        if (s.PllFrequencySetting >= 0 && s.PllFrequencySetting < 4) {
            out[89] = kPll[s.PllFrequencySetting];
        }
    }
    out[96] = Low(s.FlashOutputDriving);
    return missing;
}

// Types count from 1 and tables from 0, so type 2 reads bytes 1024 to 2047 of each file. Loading
// stops at the first file that cannot be read whole and names it in missing, which may be null.
// Earlier buffers are filled by then, so use them only when the result is 1.
int LoadProgOrderTables7085(uint32_t tlcType, uint8_t* wordLine, uint8_t* wordLineOrder,
                            uint8_t* seed, std::string* missing) {
    const std::string folder = platform::fs::ProgramFolder() + "\\Firmware\\7085AA\\";
    const std::pair<const char*, uint8_t*> tables[] = {{"ProgOrder2WordLine.bin", wordLine},
                                                       {"ProgOrder2WLOrder.bin", wordLineOrder},
                                                       {"TLCSeedTable.bin", seed}};
    for (auto [file, out] : tables) {
        const std::string path = folder + file;
        // Widened before the subtraction: type 0 gives -1, which ReadTable refuses, where 32
        // unsigned bits would wrap to a huge index.
        if (ReadTable(path, static_cast<int64_t>(tlcType) - 1, out) != TableRead::kRead) {
            if (missing != nullptr) *missing = path;
            return 0;
        }
    }
    return 1;
}

namespace {

constexpr uint8_t kMakerToshiba = 0x98;
constexpr uint8_t kMakerSamsung = 0xEC;
constexpr uint8_t kStateRom = 0;
constexpr uint8_t kStateIsp = 2;
// The two masks go into PhaseCode together, so 0xFF means that an erase failed in both groups.
constexpr uint32_t kIspEraseBits = 0x0F;
constexpr uint32_t kInfoEraseBits = 0xF0;
// Codes of this tool's own for what the step refuses to send: an image
// that cannot hold its tables, TLC tables that cannot be read.
constexpr uint32_t kImageProblemCode = 21;
constexpr uint32_t kTlcTablesCode = 22;

// Gives 0 so that a caller can leave in one statement; ErrorCode and PhaseCode are left to the
// stage that failed.
int Fail(VRXTest7081* job, uint32_t subCode, uint32_t detailCode) {
    job->SubCode = subCode;
    job->DetailCode = detailCode;
    return 0;
}

// F0 0C on one block; 512 bytes come back.
bool EraseBlock(VRXTest7081* job, uint8_t high, uint8_t low) {
    uint8_t block[16] = {0xF0, 0x0C, high, low};
    block[11] = 1;
    uint8_t answer[kSector];
    return SCSICommandRead(job, block, answer, sizeof answer) != 0;
}

// The controller back into its loader after the preparation. A failure
// leaves the reset stage's own code: 81 for the reset and the wait for the
// drive, 87 for the flash-ID read after a bridge's power cycle.
int ResetController(VRXTest7081* job) {
    bool ok = false;
    if (g_TesterType.load() == kTesterGenesys) {
        job->ErrorCode = 81;
        // This is SCSI START STOP UNIT: byte 4 at 0 stops the drive and at 1 starts it. Each part
        // runs only if the one before it succeeded, with a wait after each command.
        uint8_t off[16] = {0x1B};
        uint8_t on[16] = {0x1B};
        on[4] = 1;
        ok = SendPortCDB(job, off, nullptr, 0, 0) != 0;
        if (ok) {
            VendorWait(4000);
            ok = SendPortCDB(job, on, nullptr, 0, 0) != 0;
        }
        if (ok) {
            VendorWait(4000);
            ok = ReadFlashIdRetry7081(job) != 0;
        }
    } else {
        ok = DoResetCPU7081(job) != 0;
    }
    if (!ok) {
        job->PhaseCode = 5;
        return Fail(job, 5, 5);
    }
    // Set whichever branch ran, so that a failed wait for the drive does not carry a code from the
    // step before.
    job->ErrorCode = 81;
    VendorWait(1000);
    const bool ready = DoTestUnitReady7081(job) != 0;
    if (!ready) {
        job->PhaseCode = 33;
        return Fail(job, 16, 16);
    }
    return 1;
}

// The file for the Linux tool, whole or not at all.
void WriteLinuxToolFile(const char* name, const uint8_t* bytes, uint32_t length) {
    const std::string folder = platform::fs::ProgramFolder() + "\\File For Linux Tool";
    platform::fs::CreateDirectories(folder);
    const std::string path = folder + "\\" + name;
    if (!platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(bytes), length))) {
        // A failed write is traced and counted but not returned, so the pretest goes on without
        // the file.
        TraceLog("[Pretest7081]: cannot write %s\n", path.c_str());
        ++g_LegacyLogWriteFailures;
    }
}

int RunPretest(VRXTest7081* job, bool* watchdogOn);

}  // namespace

// Gives 1 on success and 0 on failure. RunPretest leaves from many places and reports through
// watchdogOn whether the watchdog still runs, so its early returns need not switch it off
// themselves.
int Pretest7081(VRXTest7081* job) {
    bool watchdogOn = false;
    const int result = RunPretest(job, &watchdogOn);
    // Whatever ended the step, the fixture's watchdog is not left counting.
    if (watchdogOn) SendFixturePortCommand(job->DriveHandle, 0, 0);
    return result;
}

namespace {

// ErrorCode follows the stage: 48 for the pretest itself, 160 and 161 for the two groups of
// erases, 81 or 87 for the reset. Each stage sets its code before its commands, because called
// steps may leave their own behind. A new step placed between two stages has to keep to this, or
// its failure is reported under the wrong code.
int RunPretest(VRXTest7081* job, bool* watchdogOn) {
    job->SubCode = 0;
    job->ErrorCode = 48;
    job->DetailCode = 0;
    SetPortStatusText7081(job, "Pretest");
    // Apart from its place in the sector, this byte decides on an erase below: 0xFF does not ask
    // for one.
    const uint8_t spare = PretestSpareByte(*job);

    // An image that cannot hold its tables is refused before the drive is touched.
    const uint8_t* image = job->PretestImage.get();
    const uint32_t imageBytes = job->PretestImageSize;
    const char* problem = LegacyImageProblem(image, imageBytes);
    // The tables are patched in at fixed places up to kPretestTablesEnd, so a shorter image would
    // be written past its end.
    if (problem == nullptr && imageBytes < kPretestTablesEnd) problem = "too short";
    if (problem != nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "Pretest image %s", problem);
        TraceLog("[Pretest7081]: %s (%u bytes)\n", text, imageBytes);
        SetPortStatusText7081(job, text);
        return Fail(job, kImageProblemCode, kImageProblemCode);
    }

    uint8_t reply[kFlashIdBytes] = {};
    if (!ReadFlashID7081(job, reply, 1)) return Fail(job, 1, job->PhaseCode);
    LegacyPretestFacts facts;
    DummyCheck7081(job, reply, facts.driveTable);
    facts.tlcStartBlockSwitch = g_PretestTlcStartBlockSwitch.load() != 0;
    facts.pretestSwitch = g_PretestByte15Switch.load() != 0;

    // Looks at every eighth byte and stops at the first 0x98 or 0xEC, so an 0x98 that comes after
    // an 0xEC does not count.
    for (uint32_t at = 48; at <= 552; at += 8) {
        if (reply[at] == kMakerToshiba || reply[at] == kMakerSamsung) {
            facts.makerScanStopped98 = reply[at] == kMakerToshiba;
            break;
        }
    }
    const uint8_t state = reply[4];
    // The ISP blocks the preparation erases are the copies', never blocks a
    // broken reply names.
    if (!TakeIspCopyBlocks7081(job, reply)) return Fail(job, 1, 177);
    const bool infoFlag = (reply[9] & 0x03) != 0;

    // Stays zero when neither branch below reads it; infoFlag is false then, so the layout is not
    // compared with an empty page.
    uint8_t page[kSector] = {};
    if (state == kStateIsp) {
        uint8_t block[16] = {0xF0, 0x04};
        block[11] = 1;
        if (!SCSICommandRead(job, block, page, sizeof page)) {
            job->PhaseCode = 183;
            return Fail(job, 2, 183);
        }
    } else if (infoFlag) {
        if (!ReadInfoPage7081(job, reply, page, 1)) {
            job->PhaseCode = 178;
            return Fail(job, 3, 178);
        }
    }

    bool layoutChanged = false;
    if (infoFlag) {
        for (int ce = 0; ce < 8; ++ce) {
            for (int ch = 0; ch < 4; ++ch) {
                // Byte 25 has a bit for each ce and byte 24 one for each ch; flash is expected
                // where both are set. With 0x03 and 0x01, groups (0,0) and (1,0) are expected, and
                // flash found at (0,1) counts as a change.
                const bool expected = (page[25] >> ce & 1) != 0 && (page[24] >> ch & 1) != 0;
                const uint8_t maker = FlashIdGroup(reply, ce, ch)[0];
                // A first byte of 0x00 or 0xFF is taken as no flash. One mismatch in either
                // direction is enough.
                const bool found = maker != 0x00 && maker != 0xFF;
                if (expected != found) layoutChanged = true;
            }
        }
    }

    bool failed = false;
    uint32_t errorBits = 0;
    if (state == kStateIsp && (job->IspBlockLow1 != 0 || job->IspBlockLow2 != 0)) {
        job->ErrorCode = 160;
        for (uint8_t low : {job->IspBlockLow1, job->IspBlockLow2}) {
            if (!EraseBlock(job, job->IspBlockHigh1, low)) {
                // Only noted here, so that the remaining blocks are still tried; the step fails
                // after both groups.
                failed = true;
                errorBits |= kIspEraseBits;
            }
        }
    }
    bool mpispLoaded = false;
    // The blocks named at bytes 560 and 562 are erased for a spare byte other than 0xFF, a changed
    // flash layout or the byte 20 override; otherwise they are left alone.
    if (spare != 0xFF || layoutChanged || job->PretestParams.PretestByte20Override != 0) {
        if (state == kStateRom) {
            DL_MPISP7081(job);
            // Makes the reset below happen, which a controller found in ROM code would otherwise
            // skip.
            mpispLoaded = true;
        }
        // Set after the MPISP download, which puts its own code in ErrorCode.
        job->ErrorCode = 161;
        const uint8_t blocks[2][2] = {{reply[560], reply[561]}, {reply[562], reply[563]}};
        for (const auto& b : blocks) {
            if (!EraseBlock(job, b[0], b[1])) {
                failed = true;
                errorBits |= kInfoEraseBits;
            }
        }
    }
    if (failed) {
        job->PhaseCode = errorBits;
        return Fail(job, 4, 4);
    }
    // A controller that was in ROM code and got no MPISP needs no reset.
    if (state != kStateRom || mpispLoaded) {
        if (!ResetController(job)) return 0;
    }

    SetPortStatusText7081(job, "Pretest");
    job->ErrorCode = 48;
    // The compare keeps codes of its own; the step reports its stage.
    const bool same = CompareFlashId7081(job, 0) != 0;
    job->ErrorCode = 48;
    if (!same) return Fail(job, 6, 6);
    // Shares SubCode 6 with a failed compare; DetailCode 17 instead of 6 tells them apart.
    if (job->IspRunning == 1) return Fail(job, 6, 17);
    job->PhaseCode = 0;

    if (FixtureWatchdogUsed7081()) {
        // The flag for the caller is raised only once the fixture has taken the command; a refusal
        // ends the step with SubCode 19 before anything is downloaded.
        if (!SendFixturePortCommand(job->DriveHandle, 1, FixtureWatchdogSeconds7081())) {
            job->SubCode = 19;
            return 0;
        }
        *watchdogOn = true;
    }

    // The image as it goes to the controller: the job's own stays as loaded.
    std::vector<uint8_t> patched(image, image + imageBytes);
    const LegacyPretestSettings settings = ReadPretestSettings7081(job);
    // Has to come before the sector is built, which reads the capacity fields set here.
    ApplyPretestCapacity7081(job);
    uint8_t sector[kSector];
    // Held back until the tables have been read, so a problem with a table file is reported first.
    const uint32_t driveMissing =
        BuildPretestCommandSector7081(settings, *job, facts, patched.data(), sector);

    // Three bits per cell with TLCTYPE 0 is handled like other flash and gets the weak-page table.
    const bool tlc = settings.BitsPerCell == 3 && settings.TlcType != 0;
    // Not initialised: they are filled and copied only when tlc is true.
    uint8_t wordLine[kPretestTableBytes], wordLineOrder[kPretestTableBytes],
        seed[kPretestTableBytes];
    if (tlc) {
        std::string missing;
        if (!LoadProgOrderTables7085(static_cast<uint32_t>(settings.TlcType), wordLine,
                                     wordLineOrder, seed, &missing)) {
            ReportTableFile(job, missing, " not found!");
            return Fail(job, kTlcTablesCode, kTlcTablesCode);
        }
    }

    const std::string folder = platform::fs::ProgramFolder() + "\\Firmware\\7081AA\\";
    uint8_t strong[kPretestTableBytes], weak[kPretestTableBytes], retry[kPretestTableBytes];
    const int32_t rr = settings.ReadRetryTable1;
    // Numbers 1 to 98 and those above 99 name a table, one below its place in the file: 5 reads
    // from byte 4096. With 0, 99 or a negative number the image keeps the retry table it came
    // with.
    const bool withRetry = (rr >= 1 && rr <= 98) || rr > 99;
    // One row for each table file; code becomes the DetailCode when that file is missing or too
    // short.
    struct Table {
        const char* file;
        int64_t index;
        uint8_t* out;
        uint32_t code;
        bool wanted;
    } tables[] = {
        {"StrongPageTable.bin", settings.StrongPageOffset, strong, 18, true},
        {"WeakPageTable.bin", settings.StrongPageOffset, weak, 19, true},
        {"retry_table_7081.bin", static_cast<int64_t>(rr) - 1, retry, 20, withRetry},
    };
    for (const Table& t : tables) {
        if (!t.wanted) continue;
        if (t.out == retry) platform::debug::OutputDebugStringF("RRTable is %d!\n", rr);
        const std::string path = folder + t.file;
        switch (ReadTable(path, t.index, t.out)) {
            case TableRead::kRead:
                // Goes on to the next table, since continue acts on the loop and not on the
                // switch.
                continue;
            case TableRead::kMissing:
                ReportTableFile(job, path, " not found!");
                // SubCode is passed back unchanged, so DetailCode (18, 19 or 20) is what names the
                // table.
                return Fail(job, job->SubCode, t.code);
            case TableRead::kShort:
                // A table the file does not hold whole never reaches the controller.
                ReportTableFile(job, path, " too short!");
                return Fail(job, job->SubCode, t.code);
        }
    }

    if (withRetry) std::memcpy(patched.data() + kPretestRetryTableAt, retry, sizeof retry);
    std::memcpy(patched.data() + kPretestStrongTableAt, strong, sizeof strong);
    if (tlc) {
        std::memcpy(patched.data() + kPretestWordLineTableAt, wordLine, sizeof wordLine);
        std::memcpy(patched.data() + kPretestWordLineOrderTableAt, wordLineOrder,
                    sizeof wordLineOrder);
        std::memcpy(patched.data() + kPretestSeedTableAt, seed, sizeof seed);
    } else {
        // The weak-page file is read for TLC flash too, so it must be present even where its table
        // is not used.
        std::memcpy(patched.data() + kPretestWeakTableAt, weak, sizeof weak);
    }
    // Gives 11 to 14, one code for each form factor.
    if (driveMissing != 0) return Fail(job, driveMissing, driveMissing);

    if (job->MixFlashCheck != 0) {
        // Saves what the download below would send: the patched image without its header, and the
        // command sector in a file of its own. Without a device the step ends here as a success.
        WriteLinuxToolFile("PRET.bin", patched.data() + kLegacyImageHeaderBytes,
                           imageBytes - kLegacyImageHeaderBytes);
        WriteLinuxToolFile("PRETH.bin", sector, kSector);
        if (g_LegacyNoDevice.load() != 0) return 1;
    }

    // Raised only around the download and the start, and lowered on both the good and the failing
    // way out.
    job->LongCommandFlag = 1;
    const LegacyPieceFailure piece =
        DownloadImagePieces7081(job, sector, patched.data() + kLegacyImageHeaderBytes,
                                imageBytes - kLegacyImageHeaderBytes);
    if (piece != LegacyPieceFailure::kNone) {
        job->LongCommandFlag = 0;
        job->PhaseCode = 180;
        // These differ from the sub-codes DL_MPISP7081 gives for the same piece failures (3, 2 and
        // 4).
        const uint32_t sub = piece == LegacyPieceFailure::kBeforeLast ? 8
                             : piece == LegacyPieceFailure::kLast     ? 7
                                                                      : 9;
        return Fail(job, sub, 180);
    }
    // Takes the same command sector as the pieces, so nothing may change it in between.
    const int started = StartDownloadedImage7081(job, sector);
    job->LongCommandFlag = 0;
    if (!started) {
        job->PhaseCode = 181;
        return Fail(job, 10, 181);
    }

    // A tester that can tell when the pretest is done is asked until it
    // is, for at most the run's time-out.
    if (g_FixtureFlagB != 0 && g_TesterType.load() == kTesterFixture) {
        if (!PretestPollOff7081(job->DriveHandle)) {
            job->PhaseCode = 18;
            job->SubCode = 17;
            return 0;
        }
        // PhaseCode 19 with SubCode 18 marks a failed poll, against 18 with 17 for the command
        // before it.
        if (!PollPretestStatus7081(job)) {
            job->PhaseCode = 19;
            job->SubCode = 18;
            return 0;
        }
    }

    // The flag is lowered first, so that Pretest7081 does not send the same command again.
    if (*watchdogOn) {
        *watchdogOn = false;
        SendFixturePortCommand(job->DriveHandle, 0, 0);
    }
    return 1;
}

}  // namespace
