// The firmware set's byte layouts: capacity, clocks, serial numbers and
// digests in the images, and the CID strings, settings and page built from
// the production configuration.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "settings/cid_layout.h"
#include "settings/firmware_set.h"
#include "settings/settings_util.h"

namespace {

using settings_util::PutU16;
using settings_util::PutU32;
using BinRef = CssBinRef;

// The return value tells whether the listing succeeded, and callers treat a failure differently:
// PatchImageSerialNumber gives up, while UpdateCSSDigests still processes the bins that were
// collected.
bool ListBins(uint8_t* image, uint32_t size, std::vector<BinRef>& bins) {
    return ListCssBins(image, size, bins);
}

// Callers pass option words of type int straight in, and the conversion to bool makes any non-zero
// word set the bit. The other seven bits of the byte keep their values.
void SetBit(uint8_t& byte, int bit, bool on) {
    if (on) {
        byte = static_cast<uint8_t>(byte | (1u << bit));
    } else {
        byte = static_cast<uint8_t>(byte & ~(1u << bit));
    }
}

// Only the low eight bits survive the cast, so a text of "300" is stored as 44.
uint8_t DecimalByte(const char* text) {
    return static_cast<uint8_t>(DecStrToInt(text));
}

// Two hexadecimal characters at pos of text, with characters beyond the
// text read as '0'.
uint8_t HexPairAt(const char* text, size_t textSize, size_t pos) {
    char pair[3] = {'0', '0', 0};
    // The options are fixed-size character arrays, so the search for the end is bounded by the
    // array size and a completely filled array needs no terminator. With the text "A" and pos 0
    // the pair becomes "A0"; with pos 2 it stays "00".
    const size_t length = strnlen(text, textSize);
    for (size_t i = 0; i < 2; ++i) {
        if (pos + i < length) pair[i] = text[pos + i];
    }
    return HexPairToByte(pair);
}

// The six Tx signal bytes: the configuration's with the adjustment shown,
// else the ISP source's defaults.
void SignalBytes(const FirmwareSetConfig& config, const uint8_t defaults[7], uint8_t out[6]) {
    // The defaults array has seven bytes but only the first six are copied here; BuildCIDPage
    // takes the seventh itself. The array is not touched when ShowSataSignalAdjustment is set,
    // which is why BuildCIDSettings may pass a null pointer under that flag.
    const ConfigOptions& o = config.options;
    if (config.flags.ShowSataSignalAdjustment) {
        const char* texts[6] = {o.SataTxPreEmphasisGen1, o.SataTxPreEmphasisGen2,
                                o.SataTxPreEmphasisGen3, o.SataTxAmplitudeGen1,
                                o.SataTxAmplitudeGen2,   o.SataTxAmplitudeGen3};
        for (int i = 0; i < 6; ++i) out[i] = DecimalByte(texts[i]);
    } else {
        std::memcpy(out, defaults, 6);
    }
}

// The two bytes of the disk type (CID strings and IDENTIFY word 0).
void PutDiskType(int32_t diskType, uint8_t* out) {
    static const uint8_t kDiskType[3][2] = {{0x40, 0x00}, {0x4A, 0x04}, {0x8A, 0x84}};
    // A type outside 0 to 2 writes nothing, so the two bytes already in the image stay as they
    // are.
    if (diskType >= 0 && diskType <= 2) {
        out[0] = kDiskType[diskType][0];
        out[1] = kDiskType[diskType][1];
    }
}

}  // namespace

// Works out the sector count in 64 bits and stores it only on success. An unknown capacity type or
// a table index out of range leaves the value at -1, so the function returns 0 and *sectors is
// untouched. A count of 0 is a success: type 0 with index 0 gives it, and BuildParameterBlock then
// leaves its capacity bit clear.
int CalcCapacitySectors(const ConfigOptions& o, uint32_t* sectors) {
    static const int64_t kType0[] = {0, 247463936, 494927872, 989855744, 1979711488, 3959422976};
    static const int64_t kType1Gb[] = {60,  64,  120, 128, 240,  250,  256,  480,  500,
                                       512, 750, 768, 960, 1000, 1024, 1536, 2048, 24,
                                       30,  32,  48,  50,  56,   720,  2000};
    static const int64_t kType4[] = {62522712,   97696368,   117231408,  125045424, 195371568,
                                     234441648,  293046768,  390721968,  468862128, 586072368,
                                     664212528,  683747568,  781422768,  937703088, 1367473968,
                                     1562824368, 1875385008, 3125627568, 3750748848};
    // Linear rule from gigabytes to 512-byte sectors, anchored at 50 GB. For 120 GB it gives
    // 97696368 + 1953504 * 70 = 234441648, the same number that the type 4 table lists directly.
    auto byGigabytes = [](int64_t gb) { return 97696368 + 1953504 * (gb - 50); };
    // The table is taken by reference so that it keeps its array type and std::size can see its
    // length. DISKSIZE is checked for a negative value before the cast to size_t.
    auto indexIn = [&](auto& table) {
        return o.DISKSIZE >= 0 && static_cast<size_t>(o.DISKSIZE) < std::size(table);
    };
    int64_t value = -1;
    switch (o.CAPACITYTYPE) {
        case 0:
            if (indexIn(kType0)) value = kType0[o.DISKSIZE];
            break;
        case 1:
            if (indexIn(kType1Gb)) value = byGigabytes(kType1Gb[o.DISKSIZE]);
            break;
        case 2:
            value = std::strtoll(o.MANUALCAP, nullptr, 10);
            break;
        case 3:
            value = byGigabytes(std::strtoll(o.MANUALCAP, nullptr, 10));
            break;
        case 4:
            if (indexIn(kType4)) value = kType4[o.DISKSIZE];
            break;
        default:
            break;
    }
    // The TCG option enlarges the count by 0x8A000 (565248) sectors. A count of 0 stays 0, so it
    // still means that no capacity is set. The addition has to come before the range check,
    // because it can push a large count past 32 bits.
    if (o.TCG && value > 0) value += 0x8A000;
    // A count that does not fit the block's 32-bit field is refused, not cut.
    if (value < 0 || value > 0xFFFFFFFFll) return 0;
    *sectors = static_cast<uint32_t>(value);
    return 1;
}

// Maps a clock index to its value in four bands: 0 to 4 from the table, 5 to 12 as 274 to 288, 13
// to 21 as 146 to 162 and 22 to 35 as 18 to 44, the last three in steps of 2. Index 15 gives 146 +
// 2 * 2 = 150. Any other index, negative ones included, gives 32, the same value as index 29.
uint16_t ClockIndexToValue(int index) {
    static const uint16_t kFirst[] = {402, 404, 408, 412, 416};
    if (index >= 0 && index <= 4) return kFirst[index];
    if (index >= 5 && index <= 12) return static_cast<uint16_t>(274 + 2 * (index - 5));
    if (index >= 13 && index <= 21) return static_cast<uint16_t>(146 + 2 * (index - 13));
    if (index >= 22 && index <= 35) return static_cast<uint16_t>(18 + 2 * (index - 22));
    return 32;
}

// Recomputes the SHA-256 of each listed bin over its header and image together and writes it into
// the bin's entry. Any later change to those bytes makes the digest stale, so this has to run
// after the last patch, including PatchImageSerialNumber, which does not refresh digests itself.
// Bins that were listed get their digest even when the listing failed; the return value 0 reports
// that failure.
int UpdateCSSDigests(uint8_t* image, uint32_t size) {
    std::vector<BinRef> bins;
    const bool inside = ListBins(image, size, bins);
    for (const BinRef& bin : bins) {
        CalcSHA256(image + bin.offset, bin.headerLength + bin.imageSize,
                   bin.entry + kCssBinDigestAt);
    }
    return inside ? 1 : 0;
}

// Writes text as a fixed-width field padded with spaces, with the two characters of each 16-bit
// word exchanged, as ATA strings are stored. "ABC" in a field of 4 is padded to "ABC " and stored
// as "BA C"; aligned right it is padded to " ABC" and stored as "A CB". Longer text is cut to the
// field, a null text gives all spaces, and no terminator is written.
void PutSwappedText(uint8_t* out, const char* text, size_t length, bool alignRight) {
    std::string padded(length, ' ');
    const size_t n = text ? strnlen(text, length) : 0;
    std::memcpy(padded.data() + (alignRight ? length - n : 0), text, n);
    for (size_t k = 0; k + 1 < length; k += 2) {
        out[k] = static_cast<uint8_t>(padded[k + 1]);
        out[k + 1] = static_cast<uint8_t>(padded[k]);
    }
    // An odd last character has no partner to swap with and is copied as it is.
    if (length % 2) out[length - 1] = static_cast<uint8_t>(padded[length - 1]);
}

// Puts a new serial number into the CID and ISP bins of a finished image. A serial longer than 20
// characters is refused instead of being cut. The result is 1 even when the image holds neither
// kind of bin.
int PatchImageSerialNumber(uint8_t* image, uint32_t size, const char* serial, bool alignRight) {
    if (serial == nullptr || std::strlen(serial) > 20) return 0;
    std::vector<BinRef> bins;
    if (!ListBins(image, size, bins)) return 0;
    // This first pass only checks that each field lies inside the image, so a failure returns
    // before a single byte has changed. The position is summed in 64 bits so that large offsets
    // cannot wrap around and pass the check.
    for (const BinRef& bin : bins) {
        const uint64_t at = uint64_t{bin.offset} + bin.headerLength +
                            (bin.type == kBinCid ? 268 : kIdentifyAt + 20);
        if ((bin.type == kBinCid || bin.type == kBinIsp) && at + 20 > size) return 0;
    }
    for (const BinRef& bin : bins) {
        if (bin.type == kBinCid) {
            // Offset 268 is the serial field that BuildCIDStrings fills, here counted from the end
            // of the bin's header.
            PutSwappedText(image + bin.offset + bin.headerLength + 268, serial, 20, alignRight);
        } else if (bin.type == kBinIsp) {
            // The serial field starts 20 bytes into the IDENTIFY data, which is where
            // BuildIdentifyData puts it.
            PutSwappedText(image + bin.offset + bin.headerLength + kIdentifyAt + 20, serial, 20,
                           alignRight);
        }
    }
    return 1;
}

// Fills the whole block from zero: first fixed defaults, then the configuration's values on top.
// Later lines change single bits of some default bytes, so the order of the two parts matters. The
// capacity is expected to come from CalcCapacitySectors, and 0 means none.
void BuildParameterBlock(const FirmwareSetConfig& config, uint32_t capacity,
                         const uint8_t defaultSignal[7], uint8_t b[kParameterBlockSize]) {
    const ConfigOptions& o = config.options;
    const CssBuildFlags& f = config.flags;
    std::memset(b, 0, kParameterBlockSize);
    // Bytes set from here to the 0xFF run are starting values. Some are replaced completely below,
    // such as b[24] and b[25]; others, such as b[3] and b[170], only have individual bits changed
    // and keep the rest.
    b[3] = 2;
    std::memset(b + 16, 0xFF, 8);
    b[24] = 9;
    b[25] = 0x53;
    b[80] = 0x20;
    b[82] = 1;
    b[168] = 0x20;
    b[169] = 1;
    std::memset(b + 170, 0xFF, 6);

    // Bit 1 says that the capacity in b[8] to b[11] is in use, so it has to follow the same test
    // as that field.
    b[1] = static_cast<uint8_t>((f.ShowWholeDriveStrongPage && o.STRONGPAGEMODE ? 1 : 0) |
                                (capacity ? 2 : 0));
    b[2] = 0;
    // Options 0, 2 and 3 each set one bit (1, 4 and 16). Option 1 and any other value leave the
    // byte at 0.
    if (o.PRETEST_OPTION == 0) b[2] |= 1;
    if (o.PRETEST_OPTION == 2) b[2] |= 4;
    if (o.PRETEST_OPTION == 3) b[2] |= 16;
    SetBit(b[3], 1, o.ADJUSTTRANNINGFAILBYPASS);
    SetBit(b[3], 2, o.PROGRAMFAILHANDLE);
    // With B16 set the option is ignored and the bit keeps the 0 it has from the default value 2.
    if (!f.B16) SetBit(b[3], 3, o.SyncMode);
    b[4] = static_cast<uint8_t>((b[4] & 0xF0) | (o.FormFactor & 0x0F));
    b[5] = 0;
    PutU32(b + 8, capacity);
    if (capacity) b[12] = 0;
    b[13] = DecimalByte(o.SmartVendorID);
    // Only the four channel bytes b[16] to b[19] take the limits; b[20] to b[23] keep the 0xFF
    // written above. Without the adjustment all eight are 0xFF.
    if (o.AdjustChannelCE) {
        b[16] = static_cast<uint8_t>(o.RestrictCH0CE);
        b[17] = static_cast<uint8_t>(o.RestrictCH1CE);
        b[18] = static_cast<uint8_t>(o.RestrictCH2CE);
        b[19] = static_cast<uint8_t>(o.RestrictCH3CE);
    } else {
        std::memset(b + 16, 0xFF, 8);
    }
    // Packs three settings: the clock in bits 0 to 2, DRAMSetting in bits 3 and 4, and DUALDRAM in
    // bit 5. Clock 1 with setting 1 and no dual DRAM gives 1 | 8 = 9, the default above.
    b[24] = static_cast<uint8_t>((o.DRAMCLOCK & 7) | ((o.DRAMSetting * 8) & 0x18) |
                                 (o.DUALDRAM ? 0x20 : 0));
    // The vendor goes into the low four bits and the size into the high four, so vendor 3 with
    // size 5 gives 0x53. A size above 15 loses its upper bits in the cast.
    b[25] = static_cast<uint8_t>((o.DRAMVENDOR & 15) | (o.DRAMSize * 16));
    b[26] = static_cast<uint8_t>(o.DRAMTESTLOOP);
    SetBit(b[31], 0, o.EnableDramECC);
    if (f.ShowForceDramECC) SetBit(b[31], 1, o.ForceDramECC);
    // BuildCIDSettings takes the same derived values from this function, which keeps the parameter
    // block and the CID settings in agreement.
    const BuiltCidValues built = BuiltCidValuesOf(config);
    b[37] = f.ShowSSCRange ? static_cast<uint8_t>(built.sscRange) : 0;
    SignalBytes(config, defaultSignal, b + 38);
    SetBit(b[44], 0, o.DisableSSC);
    SetBit(b[45], 0, false);
    // The two branches use b[46] to b[48] for different things, so they must exclude each other;
    // the first one wins when both flags are set. It marks its use with bit 7 of b[46], keeps the
    // health value in the seven bits below, and fills b[47] to b[57] in the order of the list.
    if (f.ShowVARIZIzozavuCustomization && o.EnProgramMTP) {
        b[46] = static_cast<uint8_t>(0x80 | (o.CAPHealthFAIL & 0x7F));
        const int32_t mtp[11] = {o.SlaveAddress,   o.ApplicationReg,     o.STORAGE33,
                                 o.STORAGE50,      o.RELEASE33,          o.RELEASE50,
                                 o.ISOMOSReg,      o.BSTMOSandISOMOSReg, o.DetectTime,
                                 o.CapcitorDetect, o.RegulatorReg};
        for (int i = 0; i < 11; ++i) b[47 + i] = static_cast<uint8_t>(mtp[i]);
    } else if (f.Vavira) {
        b[46] = static_cast<uint8_t>(o.PhyLossLevel);
        b[47] = static_cast<uint8_t>(o.PhyAdjustLevel);
        b[48] = static_cast<uint8_t>(o.SataIPM);
    }
    b[79] = 0;
    b[80] = 30;
    b[81] = 0;
    b[82] = 1;
    PutSwappedText(b + 96, o.MODELSTRING, 40);
    b[168] = 0x20;
    b[169] = 1;
    const int speed = o.FlashDDRSpeed;
    // b[170] starts as 0xFF, so bits 3 to 6, which are not assigned here, remain set.
    SetBit(b[170], 0, speed == 2 || speed == 7 || speed == 8);
    SetBit(b[170], 1, o.EnableODTandDiffClock);
    SetBit(b[170], 2, o.ForceIMSetFeature);
    SetBit(b[170], 7, speed == 8);
    // One bit per speed, for example 0x08 for speed 3. Speed 8 does not fit into the byte, so it
    // is stored as 0 here and shown by bit 7 of b[170] instead.
    b[171] = speed >= 0 && speed <= 7 ? static_cast<uint8_t>(1u << speed) : 0;
    b[172] = static_cast<uint8_t>(built.extendEraseInterval);
    // b[173] also starts as 0xFF: without the two flags it stays that way, and the low four bits
    // remain set in every case. The ECC limit takes bits 4 to 6, just below the erase status in
    // bit 7.
    if (f.ShowIgnoreEraseFailStatus) SetBit(b[173], 7, built.ignoreEraseFailStatus != 0);
    if (f.ShowTranAdjMaxECC) {
        b[173] = static_cast<uint8_t>((b[173] & ~0x70) | ((o.TranAdjMaxECC & 7) << 4));
    }
    b[174] = 0xFF;
    b[175] = 0xFF;
}

// Works on a copy, so the record held by the configuration is unchanged and the caller has to use
// the returned one.
FlashDBRecord TweakFlashRecord(const FirmwareSetConfig& config) {
    const ConfigOptions& o = config.options;
    const CssBuildFlags& f = config.flags;
    FlashDBRecord r = config.flashRecord;
    if (o.ManualFlashDriving && f.ShowManualFlashDriving) {
        // Multiplying by 17 (0x11) raises both halves of the byte equally, starting from 0x66:
        // value 1 gives 0x77 and value 2 gives 0x88. Value 9 reaches 0xFF. The byte is repeated
        // over 179 to 187.
        std::memset(r.bytes + 179, static_cast<uint8_t>(o.ManualFlashDrivingValue * 17 + 0x66), 9);
    }
    if (f.ShowFLASHODT) {
        r.bytes[189] = static_cast<uint8_t>((r.bytes[189] & 0xF0) | (o.FLASHODT & 0x0F));
    }
    if (f.ShowOutputDriveStrength) {
        uint8_t v = r.bytes[194];
        // The first byte of the flash ID decides which low bit is added; an ID outside the two
        // groups adds none.
        switch (config.driveFlashIdFirstByte) {
            case 0x2C:
            case 0xB5:
            case 0x89:
                v |= 1;
                break;
            case 0xEC:
            case 0x98:
            case 0x45:
            case 0xAD:
                v |= 2;
                break;
            default:
                break;
        }
        // The high half is replaced by the drive strength and the low half is kept. A byte of 0x40
        // with ID 0x2C and ODS_VALUE 3 becomes 0x41 and then 0x31.
        r.bytes[194] = static_cast<uint8_t>((v & 0x0F) | ((o.ODS_VALUE & 15) << 4));
    }
    return r;
}

// Writes the identity fields into an existing CID image at fixed offsets and leaves the bytes
// between them alone.
void BuildCIDStrings(const FirmwareSetConfig& config, uint8_t* image) {
    const ConfigOptions& o = config.options;
    const CssBuildFlags& f = config.flags;
    // PSID and MSID are copied in plain byte order at full length, unlike the swapped and
    // space-padded texts below.
    std::memcpy(image + cid::kPsidAt, o.PSID, 32);
    std::memcpy(image + cid::kMsidAt, o.MSID, 16);
    if (f.VaviraUpdateOptionToBin) {
        // The first pair of characters is the high byte and goes to the higher address: "1234"
        // puts 0x12 at 163 and 0x34 at 162. A shorter text is filled with zeros on the right, so
        // "12" is stored as 0x1200.
        image[163] = HexPairAt(o.RollbackEpoch, sizeof o.RollbackEpoch, 0);
        image[162] = HexPairAt(o.RollbackEpoch, sizeof o.RollbackEpoch, 2);
    }
    PutSwappedText(image + 192, o.VENDORSPECIFIC, 62);
    PutSwappedText(image + 268, o.SERIALBEGIN, 20, f.SNALIGNRIGHT);
    PutSwappedText(image + 296, o.MODELSTRING, 40);
    // With Vavira set or an empty version the eight bytes already in the image are kept.
    if (!f.Vavira && o.FIRMWAREVERSION[0] != '\0')
        PutSwappedText(image + 344, o.FIRMWAREVERSION, 8);
    PutDiskType(o.DISKTYPE, image + 352);
}

namespace {

// A CID setting byte: the word's value (plus an offset) as stored.
struct ByteField {
    uint16_t at;
    // A pointer to a member lets the tables below name the option, so one loop can store them all.
    // Adding an option needs only a new row with its offset.
    int32_t ConfigOptions::*word;
    int32_t add = 0;
};
using O = ConfigOptions;

template <size_t N>
void PutByteFields(uint8_t* c, const ConfigOptions& o, const ByteField (&fields)[N]) {
    // The sum is cut to its low byte without a range check. A ThermalTH of 10, whose row adds 60,
    // is stored as 70.
    for (const ByteField& f : fields) c[f.at] = static_cast<uint8_t>(o.*f.word + f.add);
}

constexpr ByteField kB27RdtBytes[] = {{403, &O::RDTMT1IN},
                                      {404, &O::RDTMT1DELTA},
                                      {418, &O::RDTTestDelayTime},
                                      {430, &O::RDTSLCByPassCnt},
                                      {431, &O::RDTTLCByPassCnt},
                                      {432, &O::RDTStartDelayTime},
                                      {439, &O::RDTCompareFailCNTTH},
                                      {459, &O::RDTTotalFailTH}};
constexpr ByteField kCustomizationBytes[] = {
    {410, &O::TTDeltaT2},   {411, &O::TTDeltaT3},   {454, &O::IdleTBeforeStandbyFlow},
    {470, &O::LTTFlashPLL}, {471, &O::HTTFlashPLL}, {472, &O::TTDeltaT}};
constexpr ByteField kWithoutVaviraBytes[] = {
    {440, &O::RDTHours},          {441, &O::RDTTempFailTH, 19}, {442, &O::LTSSetupTime},
    {443, &O::LTSTestTime},       {445, &O::RDTECCFailTH},      {446, &O::RDTEraseFailTH},
    {447, &O::RDTProgramFailTH},  {450, &O::RDTLoops},          {451, &O::RDTErrCntTH, 1},
    {491, &O::RDTSLCErrBitsTH, 1}};
constexpr ByteField kAlwaysBytes[] = {{435, &O::RDTSLCLoops}};
constexpr ByteField kAbsBytes[] = {
    {505, &O::LBAReadTH}, {506, &O::RemainingLifeTH}, {507, &O::ThermalTH, 60}};
constexpr ByteField kVaviraRdtBytes[] = {
    {518, &O::TLCFullDieECCTH, 1},  {519, &O::TLCFullDieBadTH},     {524, &O::SLCFullDieECCTH, 1},
    {525, &O::SLCFullDieBadTH},     {574, &O::SLCSamplingECCTH, 1}, {575, &O::SLCSamplingTestMode},
    {590, &O::TLCSamplingECCTH, 1}, {591, &O::TLCSamplingTestMode}};

// Flag bits: each set when its word is non-zero, cleared otherwise.
struct BitField {
    cid::Bit bit;
    int32_t ConfigOptions::*word;
};

template <size_t N>
void PutBitFields(uint8_t* c, const ConfigOptions& o, const BitField (&fields)[N]) {
    // The comparison with 0 makes any non-zero word count as set. Only the named bit is changed,
    // so several rows can share one byte.
    for (const BitField& f : fields) cid::Put(c, f.bit, o.*f.word != 0);
}

// The feature flags the firmware reads whatever the options of the tool
// state file show: every one of them is checked by the QC procedure, so each
// carries the configuration's word (0 where the page does not load it).
constexpr BitField kAlwaysBits[] = {{cid::kNcq, &O::ENNCQ},
                                    {cid::kProgramFailHandle, &O::PROGRAMFAILHANDLE},
                                    {cid::kEarlyMoveRetire, &O::ENEARLYMOVERETIRE},
                                    {cid::kReturnUnc, &O::ENUNC},
                                    {cid::kStandby, &O::STANDBY},
                                    {cid::kDipm, &O::DIPM},
                                    {cid::kHipm, &O::HIPM},
                                    {cid::kPartialToSlumber, &O::FwPartialToSlumber},
                                    {cid::kOutputUart, &O::OutputUART},
                                    {cid::kAtaWriteCache, &O::EnATAWriteCache},
                                    {cid::kPyrite, &O::Pyrite},
                                    {cid::kOpalite, &O::Opalite},
                                    {cid::kAes, &O::AES},
                                    {cid::kTcg, &O::TCG},
                                    {cid::kIeee1667, &O::IEEE1667},
                                    {cid::kAtaSecurity, &O::EnDarararezATASecurity},
                                    {cid::kSmart, &O::EnableSMART},
                                    {cid::kHwWriteProtect, &O::HwWriteProtect},
                                    {cid::kFixTemperature, &O::FixDeviceTemperature},
                                    {cid::kSmartC7Off, &O::DisableSmartC7},
                                    {cid::kSmartC7Be0, &O::SmartC7Be0},
                                    {cid::kSct, &O::SCT},
                                    {cid::kPhyEvent, &O::PHYEvent},
                                    {cid::kDevSlp, &O::SupportDEVSLP},
                                    {cid::kSmartTemperatureOff, &O::DisableSmartTemp},
                                    {cid::kToggleDasp, &O::ToggleDASP},
                                    {cid::kSscOff, &O::DisableSSC},
                                    {cid::kFlushDram, &O::FlushDRAM},
                                    {cid::kDevSlpNoSlumber, &O::DevSlpNoSlb},
                                    {cid::kOdtDiffClock, &O::EnableODTandDiffClock},
                                    {cid::kForceImSetFeature, &O::ForceIMSetFeature},
                                    {cid::kLedLowActive, &O::RDTLedLowActive},
                                    {cid::kSmart5Be0, &O::Smart5Be0},
                                    {cid::kSmartC4Be0, &O::SmartC4Be0},
                                    {cid::kSmartC3Be0, &O::SmartC3Be0}};
constexpr BitField kB27RdtBits[] = {
    {{421, 0}, &O::RDTCacheProgramSLC}, {{421, 1}, &O::RDTCacheProgramTLC},
    {{425, 1}, &O::RDTIOBusTest},       {{425, 2}, &O::RDTMode1},
    {{425, 3}, &O::RDTMode2},           {{425, 4}, &O::RDTMode3},
    {{425, 5}, &O::RDTMode4},           {{425, 6}, &O::RDTExtraReadVerify}};
// BuildCIDSettings applies this table and kWithoutVaviraBytes only when Vavira is off; otherwise
// the image keeps its own values there.
constexpr BitField kWithoutVaviraBits[] = {{cid::kRdtAccessMethod, &O::RDTAccessMethod},
                                           {cid::kDoRdt, &O::DoRDT},
                                           {cid::kDoLts, &O::DoLTS}};
constexpr BitField kVaviraRdtBits[] = {{{512, 0}, &O::EnFullDieTest}, {{512, 1}, &O::EnSampling}};

// The flash interface speed: DDR-400 is the firmware's default bit, DDR-500
// a bit of its own, every other speed of the list a bit of the rate byte.
void PutFlashSpeed(uint8_t* c, int32_t speed) {
    cid::Put(c, cid::kFlashDdr400, speed == 2);
    cid::Put(c, cid::kFlashDdr500, speed == 8);
    const bool rateBit = speed == 1 || (speed >= 3 && speed <= 7);
    c[cid::kFlashDdrRateAt] = rateBit ? static_cast<uint8_t>(1u << speed) : 0;
}

}  // namespace

// Patches the settings into an existing CID image. Tables that always apply come first, then
// groups that depend on the build flags. Where a flag is off, its bytes usually keep what the
// image held, so the result depends on the image passed in as well as on the configuration.
void BuildCIDSettings(const FirmwareSetConfig& config, uint8_t* c) {
    const ConfigOptions& o = config.options;
    const CssBuildFlags& f = config.flags;
    const bool vavira = f.Vavira != 0;

    // The values the QC expects as well: one reading of the configuration.
    const BuiltCidValues built = BuiltCidValuesOf(config);
    PutBitFields(c, o, kAlwaysBits);
    PutByteFields(c, o, kAlwaysBytes);
    c[cid::kSscRangeAt] = static_cast<uint8_t>(built.sscRange);
    c[cid::kExtendEraseAt] = static_cast<uint8_t>(built.extendEraseInterval);
    // A negative code means that the speed has no encoding, and the field is then left alone.
    // Otherwise only its two bits are replaced and the rest of the byte is kept.
    if (const int32_t code = cid::MaxSataSpeedCode(o.MaxSATAspeed); code >= 0) {
        const uint8_t mask = static_cast<uint8_t>(3u << cid::kMaxSataSpeedShift);
        c[cid::kMaxSataSpeedAt] = static_cast<uint8_t>((c[cid::kMaxSataSpeedAt] & ~mask) |
                                                       (code << cid::kMaxSataSpeedShift));
    }
    if (f.ShowIgnoreEraseFailStatus) {
        cid::Put(c, cid::kIgnoreEraseFail, built.ignoreEraseFailStatus != 0);
    }
    // A SetPeakTemp the configuration does not hold (255) is no peak setting.
    cid::Put(c, cid::kPeakTemperature, o.SetPeakTemp != 0 && o.SetPeakTemp != 255);
    PutFlashSpeed(c, o.FlashDDRSpeed);
    // Either form of WWN sets the bit; BuildIdentifyData decides which of the two is written.
    cid::Put(c, cid::kWwn, o.WWN != 0 || o.WWN16 != 0);
    PutU16(c + cid::kEarlyRetirePeAt, static_cast<uint32_t>(built.earlyRetirePe));
    if (f.ShowTMP102) cid::Put(c, cid::kTmp102, o.TMP102);
    if (f.IntelL06B) {
        // Without its check box the direct write is always off.
        cid::Put(c, cid::kL06bDirectWriteOff,
                 f.ShowL06BDirectWrite ? o.DisableL06BDirectWrite != 0 : true);
    }
    // This flag alone writes only the first stage. If ShowThermalStage is set too, the next block
    // stores the same first value again and adds the other two. With throttling off the stage
    // bytes are not written.
    if (f.EnableBasicThermalThrottle && o.EnThermalThrottling) {
        c[cid::kThermalStage1At] = static_cast<uint8_t>(built.thermalStage[0]);
    }
    if (f.ShowThermalStage && o.EnThermalThrottling) {
        c[cid::kThermalStage1At] = static_cast<uint8_t>(built.thermalStage[0]);
        c[cid::kThermalStage2At] = static_cast<uint8_t>(built.thermalStage[1]);
        c[cid::kThermalStage3At] = static_cast<uint8_t>(built.thermalStage[2]);
    }
    PutU16(c + cid::kNandPeCycleAt, static_cast<uint32_t>(built.nandPeCycle));
    if (f.ShowDynamicSLCSize) c[cid::kDynamicSlcSizeAt] = DecimalByte(o.DynamicSLCSize);
    if (f.B27RDT) {
        PutByteFields(c, o, kB27RdtBytes);
        PutBitFields(c, o, kB27RdtBits);
        // The options hold list indexes, so they are translated to clock values before being
        // stored as 16-bit numbers.
        PutU16(c + 414, ClockIndexToValue(o.RDTMT1SystemClock));
        PutU16(c + 416, ClockIndexToValue(o.RDTMT1LDPCClock));
        c[433] = 0x1F;
        c[434] = 0x00;
    }
    if (f.ShowVARIZIzozavuCustomization) {
        PutByteFields(c, o, kCustomizationBytes);
        // Bits 1, 6 and 7 of this byte are not assigned and keep the image's values.
        SetBit(c[473], 0, f.DisablePartialSwapAct0);
        SetBit(c[473], 2, f.DURUVEarlyMovePolicy);
        SetBit(c[473], 3, f.JudgeAct1PolicyOn);
        SetBit(c[473], 4, f.DURUVInternalTest);
        SetBit(c[473], 5, f.EnableABS);
        c[474] = HexPairAt(o.ThrmlClbrtA, sizeof o.ThrmlClbrtA, 0);
        // ThrmlClbrtB holds two bytes with the high one first: "0123" puts 0x01 at 476 and 0x23 at
        // 475. ThrmlClbrtA gives a single byte.
        c[476] = HexPairAt(o.ThrmlClbrtB, sizeof o.ThrmlClbrtB, 0);
        c[475] = HexPairAt(o.ThrmlClbrtB, sizeof o.ThrmlClbrtB, 2);
        PutU32(c + 501, static_cast<uint32_t>(std::strtoul(o.VaultingZoneThreshold, nullptr, 10)));
    }
    if (f.ShowFLASHODT) {
        c[cid::kFlashOdtAt] =
            static_cast<uint8_t>((c[cid::kFlashOdtAt] & 0xF0) | (o.FLASHODT & 0x0F));
    }
    if (f.ShowOutputDriveStrength) {
        c[cid::kOutputDriveStrengthAt] = static_cast<uint8_t>(built.outputDriveStrength);
    }
    const bool early = o.ENEARLYMOVERETIRE != 0;
    // Without early move and retire both thresholds are set to 0xFF, so no value from the image is
    // left behind.
    c[cid::kEarlyMoveThAt] = early ? cid::EarlyThresholdByte(o.EarlyMoveTH) : 0xFF;
    c[cid::kEarlyRetireThAt] = early ? cid::EarlyThresholdByte(o.EarlyRetireTH) : 0xFF;
    if (f.ShowSupportSCP) {
        static const uint8_t kScp[3] = {0x10, 0x15, 0x00};
        // Maps the choices 0, 1 and 2 to 0x10, 0x15 and 0x00. Another value leaves the byte
        // unchanged.
        if (o.SupportSCP >= 0 && o.SupportSCP <= 2) c[438] = kScp[o.SupportSCP];
    }
    if (!vavira) {
        PutByteFields(c, o, kWithoutVaviraBytes);
        PutBitFields(c, o, kWithoutVaviraBits);
    }
    if (f.ShowReadCountSetting) {
        const uint32_t close = static_cast<uint32_t>(DecStrToInt(o.CloseSLCBlockEarlyMoveTH));
        const uint32_t open = static_cast<uint32_t>(DecStrToInt(o.OpenSLCBlockForceEarlyMoveTH));
        const uint32_t tlc = static_cast<uint32_t>(DecStrToInt(o.TLCBlockEarlyMoveTH));
        // The three thresholds are stored only together. If one is zero, none is written and bytes
        // 448 and 449 are not cleared either.
        if (close && open && tlc) {
            c[448] = 0;
            c[449] = 0;
            PutU16(c + 484, close);
            PutU16(c + 486, open);
            PutU16(c + 488, tlc);
        }
    }
    c[cid::kReadRetryAt] = DecimalByte(o.ReadRetryIteration);
    c[cid::kSmartVendorIdAt] = DecimalByte(o.SmartVendorID);
    if (f.ShowSataSignalAdjustment) {
        // The null defaults are acceptable only because the surrounding condition is the same one
        // that makes SignalBytes read the configuration.
        SignalBytes(config, nullptr, c + cid::kTxPreEmphasisAt);
        c[cid::kRxEqualizerAt] = static_cast<uint8_t>(o.SataRxEqualizer);
    }
    // Stored as a sign bit and a 7-bit magnitude, not as two's complement: -5 becomes 0x85 and 5
    // becomes 0x05. The value is widened before it is negated because the smallest 32-bit number
    // has no positive counterpart. Magnitudes above 127 lose their upper bits.
    const int32_t t = built.temperatureAdjust;
    c[cid::kTemperatureOffsetAt] =
        t < 0 ? static_cast<uint8_t>(0x80 | ((-static_cast<int64_t>(t)) & 0x7F))
              : static_cast<uint8_t>(t & 0x7F);
    cid::Put(c, cid::kHardResetPinsOff, f.HardResetNoP26P27Off);
    // The switch has one more condition than the stage bytes: ShowThermalThrottlingPolicy alone
    // can turn it on without a stage being written above.
    cid::Put(
        c, cid::kThermalThrottling,
        (f.ShowThermalStage || f.EnableBasicThermalThrottle || f.ShowThermalThrottlingPolicy) &&
            o.EnThermalThrottling);
    if (f.EnableABS) {
        PutByteFields(c, o, kAbsBytes);
        PutU16(c + 508, static_cast<uint32_t>(o.POHTHA));
        PutU16(c + 510, static_cast<uint32_t>(o.POHTHW));
    }
    // Both flags are required, so these rows and the tables for builds without Vavira are never
    // applied in the same run.
    if (f.WriteVaviraNewRDTOption && vavira) {
        PutBitFields(c, o, kVaviraRdtBits);
        PutByteFields(c, o, kVaviraRdtBytes);
    }
}

void BuildCIDPage(const FirmwareSetConfig& config, const uint8_t defaultSignal[7], uint8_t* p) {
    const ConfigOptions& o = config.options;
    SetBit(p[0], 3, o.DisableSSC);
    SignalBytes(config, defaultSignal, p + 1);
    // The seventh default byte belongs to the receiver equalizer, which SignalBytes does not
    // handle.
    p[7] = config.flags.ShowSataSignalAdjustment ? static_cast<uint8_t>(o.SataRxEqualizer)
                                                 : defaultSignal[6];
    if (config.flags.ShowGUID) {
        // Turns 32 hexadecimal characters into 16 bytes, with the two bytes of each group of four
        // characters exchanged: "0123" at the start puts 0x23 at p[16] and 0x01 at p[17]. Missing
        // characters count as '0'.
        for (int k = 0; k < 8; ++k) {
            p[17 + 2 * k] = HexPairAt(o.GUIDSTR, sizeof o.GUIDSTR, 4 * k);
            p[16 + 2 * k] = HexPairAt(o.GUIDSTR, sizeof o.GUIDSTR, 4 * k + 2);
        }
    }
    p[998] = DecimalByte(o.SmartVendorID);
    // Copies exactly the 16 characters without a terminator, ending at byte 1023, so the page must
    // have at least 1024 bytes.
    std::memcpy(p + 1008, "VX7093AA CIDPAGE", 16);
}

// Patches ATA IDENTIFY data in place. Offsets are in bytes, twice the word number: the serial
// number at 20 is word 10 and the model at 54 is word 27.
void BuildIdentifyData(const FirmwareSetConfig& config, const char defaultRevision[9],
                       uint8_t* id) {
    const ConfigOptions& o = config.options;
    const CssBuildFlags& f = config.flags;
    PutDiskType(o.DISKTYPE, id);
    PutSwappedText(id + 20, o.SERIALBEGIN, 20, f.SNALIGNRIGHT);
    const bool ownRevision = o.FIRMWAREVERSION[0] != '\0' && !f.Vavira;
    // The revision is written in every case, falling back to the default, whereas BuildCIDStrings
    // leaves its field alone under the same conditions.
    PutSwappedText(id + 46, ownRevision ? o.FIRMWAREVERSION : defaultRevision, 8);
    PutSwappedText(id + 54, o.MODELSTRING, 40);
    // Bits 1 to 3 of word 76 announce the supported SATA speeds. They are cleared first because a
    // faster drive also lists the slower ones: setting 1 gives 0x06, two speeds. A setting out of
    // range leaves all three clear.
    id[152] = static_cast<uint8_t>(id[152] & ~0x0E);
    static const uint8_t kSpeed[3] = {0x02, 0x06, 0x0E};
    if (o.MaxSATAspeed >= 0 && o.MaxSATAspeed <= 2) id[152] |= kSpeed[o.MaxSATAspeed];
    // WWN takes precedence when both options are set. It packs 16 hexadecimal characters into 8
    // bytes, high byte at the odd address, so a leading "5001" gives 0x01 at 216 and 0x50 at 217.
    // WWN16 instead copies the 16 characters unconverted, which takes twice the space.
    if (o.WWN) {
        for (int k = 0; k < 4; ++k) {
            id[217 + 2 * k] = HexPairAt(o.WWNStr, sizeof o.WWNStr, 4 * k);
            id[216 + 2 * k] = HexPairAt(o.WWNStr, sizeof o.WWNStr, 4 * k + 2);
        }
    } else if (o.WWN16) {
        std::memcpy(id + 216, o.WWNStr, 16);
    }
    PutSwappedText(id + 258, o.VENDORSPECIFIC, 62);
}

// One key of the firmware folder's header layout "CSSDef.SET" as written (a
// file of the firmware kit, not a settings file a person edits).
std::string CssDefValue(const std::string& path, const char* section, const char* key) {
    return platform::ini::SideFileReader(platform::ini::SideFile::kCssDefinition, path)
        .GetString(section, key);
}
