// What the QC Tool page reads of a finished drive and how it judges it: the
// five replies of the older vendor transport, the values taken from them,
// the nine items of the QC Tool dialect and the capacity rule with its two
// size lists and the flash geometry. No widgets and no drive: the page reads,
// these decide.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pages/qc_settings_file.h"

namespace qctool {

// The replies, as large as the reads ask for.
inline constexpr uint32_t kFlashIdBytes = 1024;
inline constexpr uint32_t kCidBytes = 5 * 512;
// The pretest page is read as 0x21 sectors; its header is the 512 bytes
// from byte 2558 of them.
inline constexpr uint8_t kPretestReadSectors = 0x21;
inline constexpr uint32_t kPretestReadBytes = kPretestReadSectors * 512u;
inline constexpr uint32_t kPretestHeaderAt = 2558;
inline constexpr uint32_t kPretestHeaderBytes = 512;
inline constexpr uint32_t kIdentifyBytes = 512;
inline constexpr uint32_t kParameterBytes = 1024;

struct QcToolReplies {
    std::array<uint8_t, kFlashIdBytes> flashId{};
    std::array<uint8_t, kCidBytes> cid{};
    std::array<uint8_t, kPretestHeaderBytes> pretestHeader{};
    std::array<uint8_t, kIdentifyBytes> identify{};
    std::array<uint8_t, kParameterBytes> parameter{};
};

// The drive's values as the nine items compare them.
struct QcToolValues {
    std::string modelName;     // 40 characters as IDENTIFY holds them
    std::string serialNumber;  // 20
    std::string fwVersion;     // 8
    uint32_t badBlocks = 0;    // parameter bytes 54-55
    int sataSpeed = -1;        // 0 1.5 Gb/s, 1 3 Gb/s, 2 6 Gb/s
    uint32_t capacitySectors = 0;
    int dramIndex = 0;
    int flashMode = 0;  // 0 SDR, 1 DDR
    int ncq = 0;
};

QcToolValues DecodeQcToolValues(const QcToolReplies& replies);

// The SATA speed index the firmware's CID settings hold (byte 386: bit 2
// 1.5 Gb/s, bit 3 3 Gb/s, neither 6 Gb/s). The page came through the one
// way in as the drive's CID page (devio/reply_kinds.inc: its settings
// written).
int SataSpeedIndex(const uint8_t* cid);

// The dies of the flash geometry: the CE count (shifted left by parameter
// byte 62 when flash-ID byte 10 bit 0 is set) x the channel count. 0 for a
// shift no drive has.
uint64_t ShiftedDies(const uint8_t* flashId, const uint8_t* parameter);
// The flash geometry's sectors per super block: those dies x pages per block
// x flash-ID byte 3. 0 when the reply gives no usable geometry (then no
// capacity can pass on it).
uint64_t CapacityUnit(const uint8_t* flashId, const uint8_t* parameter);

// The IDEMA list's expected sector counts by index (the 32 GB entry is the
// factory's own 61,500,000, not the IDEMA count); 0 outside the list.
uint64_t IdemaListSectors(int index);
// The default list's: (512 MB << (index - 1)) x 2048; 0 for index 0 (Auto)
// and outside the list.
uint64_t DefaultListSectors(int index);

// The capacity item: by the size list (flash-ID byte 13 bit 0 clear) or by
// the flash geometry (set). All counts are unsigned and 64-bit.
bool CheckCapacity(int listIndex, int diskSizeType, const uint8_t* flashId,
                   const uint8_t* parameter, const uint8_t* pretestHeader);

enum Item : int {
    kItemModelName,
    kItemSerialNumber,
    kItemFwVersion,
    kItemBadBlocks,
    kItemSataSpeed,
    kItemCapacity,
    kItemDramSize,
    kItemFlashMode,
    kItemNcq,
    kItemCount,
};

struct QcToolVerdict {
    bool passed[kItemCount] = {};
    bool AllPassed() const;
};

// The nine items of settings (QC Tool dialect) on a drive; an unchecked
// item passes. Texts, serial numbers and bad blocks compare by the rules
// both QC pages share (qc_checks.h).
QcToolVerdict JudgeQcTool(const qcfile::QcSettings& settings, const QcToolReplies& replies,
                          const QcToolValues& values);

// Texts of the list's columns.
const char* SataSpeedText(int index);  // "1.5Gb", "3Gb", "6Gb"; "Unknown" otherwise
const char* DramText(int index);       // "16MB" .. "2GB"
std::string CapacityText(uint32_t sectors);
// The capacity entry of a QC file: "AUTO", "512MB", "%dGB", or the IDEMA list's.
std::string SizeListText(int diskSizeType, int index);

}  // namespace qctool
