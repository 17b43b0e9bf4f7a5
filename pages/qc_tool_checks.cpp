/*
 * Turns the raw replies of a drive into readable values and judges them against a QC settings
 * file, item by item. DecodeQcToolValues picks the fields out of the replies; JudgeQcTool compares
 * them with the file, but works out the capacity from the raw replies again, so both arguments
 * must come from the same drive. The capacity check rests on a unit built from the flash ID and
 * the parameter block. The text functions at the end turn stored indices and sector counts into
 * what is shown.
 */
#include "pages/qc_tool_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"
#include "devio/flash_id_dies.h"
#include "pages/qc_checks.h"

namespace qctool {
namespace {

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// Widened before shifting, since a top byte of 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Stops at the first zero byte or at the field's width, as a full field has no terminator.
std::string_view Field(const char* text, size_t width) {
    return {text, strnlen(text, width)};
}

// Looked up by the position stored in the settings file, so the order is part of the file's
// meaning.
constexpr uint64_t kIdemaListSectors[qcfile::kToolSizeListLength] = {
    31'277'232,  61'500'000,  93'789'360,  117'231'408, 125'045'424, 156'301'488, 234'441'648,
    250'069'680, 468'862'128, 488'397'168, 500'118'192, 937'703'088, 976'773'168, 1'000'215'216,
};

constexpr uint64_t kGigabyteSectors = 2'097'152;

// The geometry branch: the size in GB the raw sector count stands for, then
// that size's sector count.
uint64_t GeometrySectors(uint64_t raw, uint64_t dies) {
    uint64_t gb = 0;
    // Steps run from large to small and the first one exceeded wins. A raw size of 300 *
    // kGigabyteSectors passes the 256 step and counts as 250 GB, which gives 97,696,368 +
    // 1,953,504 * 200 = 488,397,168 sectors. A size exactly on a step falls to the next lower one.
    if (dies == 1 || dies % 2 == 0) {
        constexpr struct {
            uint64_t gb;
            uint64_t multiple;
        } kSteps[] = {{1000, 1024}, {750, 768}, {500, 512}, {250, 256},
                      {120, 128},   {60, 64},   {30, 32}};
        for (const auto& step : kSteps) {
            if (raw > kGigabyteSectors * step.multiple) {
                gb = step.gb;
                break;
            }
        }
    }
    // Sizes of 32 units or less, and odd die counts above 1, keep 15/16 of the raw size: 32 units
    // give 30. Multiplying first keeps the division from dropping the fraction early.
    if (gb == 0) gb = raw * 15 / (kGigabyteSectors * 16);
    if (gb >= 51) return 97'696'368 + 1'953'504 * (gb - 50);
    return gb * kGigabyteSectors * 93 / 100;
}

}  // namespace

// CE count, shifted if the flash ID says so, times channels: 4 CEs with a shift of 1 on 2 channels
// make 16. A result of 0 makes CapacityUnit 0 as well, which CheckCapacity tests before dividing.
uint64_t ShiftedDies(const uint8_t* flashId, const uint8_t* parameter) {
    const FlashIdDies dies = FlashIdDiesOf(flashId);
    uint64_t ces = dies.ces;
    if (flashId[10] & 0x01) {
        // A shift past the CE count's width is no geometry a drive has.
        const unsigned shift = parameter[62];
        if (shift > 8) return 0;
        ces <<= shift;
    }
    return ces * dies.channels;
}

// The lowest speed bit wins when both are set, and neither bit set means index 2.
int SataSpeedIndex(const uint8_t* cid) {
    const uint8_t bits = cid[386];
    if (bits & 0x04) return 0;
    if (bits & 0x08) return 1;
    return 2;
}

QcToolValues DecodeQcToolValues(const QcToolReplies& r) {
    QcToolValues v;
    const uint8_t* id = r.flashId.data();
    v.capacitySectors = Be32(id + 20);
    v.dramIndex = id[12] & 7;
    v.flashMode = (id[46] & 7) != 0 ? 1 : 0;
    v.sataSpeed = SataSpeedIndex(r.cid.data());
    v.ncq = (r.cid[384] & 0x02) != 0 ? 1 : 0;
    // Offsets 20, 46 and 54 are IDENTIFY words 10, 23 and 27: serial number, firmware revision and
    // model number.
    v.serialNumber = AtaText(r.identify.data() + 20, 20);
    v.fwVersion = AtaText(r.identify.data() + 46, 8);
    v.modelName = AtaText(r.identify.data() + 54, 40);
    v.badBlocks = Le16(r.parameter.data() + 54);
    return v;
}

uint64_t CapacityUnit(const uint8_t* flashId, const uint8_t* parameter) {
    const uint64_t dies = ShiftedDies(flashId, parameter);
    const uint8_t b = flashId[43];
    // The first bit set decides, so the order of the tests matters: 0x30 gives 128, not 256.
    const uint64_t pages = (b & 0x10)             ? 128
                           : (b & 0x20)           ? 256
                           : (b & 0x40)           ? 192
                           : (b & 0x80)           ? 258
                           : (flashId[47] & 0x80) ? 512
                                                  : 64;
    return dies * pages * flashId[3];
}

uint64_t IdemaListSectors(int index) {
    return index >= 0 && index < qcfile::kToolSizeListLength ? kIdemaListSectors[index] : 0;
}

uint64_t DefaultListSectors(int index) {
    if (index < 1 || index >= qcfile::kToolSizeListLength) return 0;
    // Entry 1 is 512 MB, or 1,048,576 sectors, and each further entry doubles it. Entry 0 is AUTO
    // and has no fixed size.
    return (uint64_t{512} << (index - 1)) * 2048;
}

// Bit 0 of flash ID byte 13 chooses the method. When clear, AUTO compares block counts and a list
// entry is compared with the pretest header; when set, the size follows from the geometry and the
// file's list choice is not used.
bool CheckCapacity(int listIndex, int diskSizeType, const uint8_t* flashId,
                   const uint8_t* parameter, const uint8_t* pretestHeader) {
    const uint64_t unit = CapacityUnit(flashId, parameter);
    const uint64_t lbaCount = Le32(parameter + 76);
    if ((flashId[13] & 0x01) == 0) {
        if (diskSizeType == 0 && listIndex == 0) {
            if (unit == 0) return false;
            uint32_t blocks = Be16(flashId + 18);
            if (pretestHeader[12] & 0x01) blocks /= 2;
            // Whole units only: with a unit of 8192, an LBA count of 8,192,100 still gives 1000
            // blocks.
            return lbaCount / unit == blocks;
        }
        const uint64_t expected = diskSizeType == 1   ? IdemaListSectors(listIndex)
                                  : diskSizeType == 0 ? DefaultListSectors(listIndex)
                                                      : 0;
        // An index outside its list expects nothing a drive can hold.
        return expected != 0 && expected == Be32(pretestHeader + 21);
    }
    if (unit == 0) return false;
    const uint64_t raw = uint64_t{Be16(flashId + 16)} * unit;
    // The same dies the unit counts: the CE count after its shift.
    return GeometrySectors(raw, ShiftedDies(flashId, parameter)) == lbaCount;
}

bool QcToolVerdict::AllPassed() const {
    return std::all_of(std::begin(passed), std::end(passed), [](bool p) { return p; });
}

// An item that is off counts as passed, so AllPassed needs no knowledge of the file. Its
// comparison is still worked out, and the result dropped.
QcToolVerdict JudgeQcTool(const qcfile::QcSettings& s, const QcToolReplies& r,
                          const QcToolValues& v) {
    using qcfile::QcCheck;
    QcToolVerdict verdict;
    const qcfile::QCConfigRecord& c = s.Config;
    auto item = [&](Item i, QcCheck check, bool ok) {
        verdict.passed[i] = !s.IsChecked(check) || ok;
    };
    item(kItemModelName, QcCheck::kModelName,
         qccheck::MatchPaddedText(Field(c.ModelName, qcfile::kModelNameChars), v.modelName));
    item(kItemSerialNumber, QcCheck::kSerialNumber,
         qccheck::MatchSerialNumber(Field(c.SerialNumber, qcfile::kSerialChars), v.serialNumber));
    item(kItemFwVersion, QcCheck::kFwVersion,
         qccheck::MatchPaddedText(Field(c.FwVersion, qcfile::kFwVersionChars), v.fwVersion));
    item(kItemBadBlocks, QcCheck::kBadBlocks, qccheck::BadBlocksPass(c.BadBlockLimit, v.badBlocks));
    item(kItemSataSpeed, QcCheck::kSataSpeed, v.sataSpeed >= 0 && v.sataSpeed == c.SataSpeed);
    // In this dialect Capacity is a list position. The cap keeps a huge stored number from turning
    // negative in the cast; it stays outside both lists.
    item(kItemCapacity, QcCheck::kCapacity,
         CheckCapacity(static_cast<int>(std::min<uint32_t>(c.Capacity, 0x7FFFFFFF)), c.DiskSizeType,
                       r.flashId.data(), r.parameter.data(), r.pretestHeader.data()));
    item(kItemDramSize, QcCheck::kDramSize, v.dramIndex == c.DramSize);
    item(kItemFlashMode, QcCheck::kFlashMode, v.flashMode == s.FlashMode);
    item(kItemNcq, QcCheck::kNcq, v.ncq == c.Ncq);
    return verdict;
}

const char* SataSpeedText(int index) {
    static const char* const kTexts[] = {"1.5Gb", "3Gb", "6Gb"};
    return index >= 0 && index < 3 ? kTexts[index] : "Unknown";
}

const char* DramText(int index) {
    static const char* const kTexts[] = {"16MB",  "32MB",  "64MB", "128MB",
                                         "256MB", "512MB", "1GB",  "2GB"};
    return index >= 0 && index < 8 ? kTexts[index] : "16MB";
}

std::string CapacityText(uint32_t sectors) {
    char text[24];
    // 2048 sectors of 512 bytes make one MB, and the rest is dropped: 31,277,232 sectors show as
    // "15272 MB".
    std::snprintf(text, sizeof text, "%u MB", sectors >> 11);
    return text;
}

std::string SizeListText(int diskSizeType, int index) {
    if (index < 0 || index >= qcfile::kToolSizeListLength) return "";
    char text[16];
    if (diskSizeType == 1) {
        std::snprintf(text, sizeof text, "%uGB", qcfile::ToolIdemaSizeGigabytes(index));
        return text;
    }
    if (diskSizeType != 0) return "";
    if (index == 0) return "AUTO";
    const uint32_t mb = qcfile::ToolDefaultSizeMegabytes(index);
    if (mb < 1024) {
        std::snprintf(text, sizeof text, "%uMB", mb);
    } else {
        std::snprintf(text, sizeof text, "%uGB", mb / 1024);
    }
    return text;
}

}  // namespace qctool
