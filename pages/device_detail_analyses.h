// The tables of a port's failure report, printed from what the drive gave:
// the pretest's DRAM records (AdjTrain values, write speeds, the retry table
// of a die, the plane bad-block bitmap), the die map and the bad-block totals
// of the firmware's record. Each printer appends to the report and touches no
// drive, so the drive readers in device_detail_dlg.cpp stay thin.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace devdetail {

inline constexpr uint8_t kNoMapEntry = 0xFF;
// Logical channel (or CE) index -> physical one; kNoMapEntry where the
// controller has fewer enabled.
using ChannelMap = std::array<uint8_t, 4>;
using CeMap = std::array<uint8_t, 8>;

// The pretest's bad-block bitmap and the DRAM buffer it is read into.
inline constexpr uint32_t kPretestDataBytes = 0x40000;
// The retry table of a failing die.
inline constexpr uint32_t kRetryTableBytes = 1024;

// Entry k is the k-th set bit of the mask, ascending.
ChannelMap ChannelMapFromMask(uint8_t mask);
CeMap CeMapFromMask(uint8_t mask);
// A logical index outside the map reads as kNoMapEntry.
uint8_t MapEntry(std::span<const uint8_t> map, uint32_t index);

// Plane count of the flash-ID reply (byte 45 bits 5-7, plus one), and
// sectors per page from its byte 43 (the highest set flag of 8/16/32/64).
int PlaneCount(const uint8_t* reply);
int SectorsPerPage(const uint8_t* reply);

// "(0x%02X) : <text>" of a pretest result code.
void ShowPretestErrorCode(std::string& report, uint8_t code);
void ShowAdjTrainTable(std::string& report, const uint8_t* data, const ChannelMap& channels,
                       const CeMap& ces);
void ShowTestWriteSpeed(std::string& report, const uint8_t* data, const std::string& minSpeed);
void ShowFailRetryTable(std::string& report, const uint8_t* data);
// data: kPretestDataBytes of bitmap. A plane count the table has no masks
// for gets a line that says so instead of a table of zeros.
void ShowPlaneBadTable(std::string& report, std::span<const uint8_t> data, int planes,
                       const ChannelMap& channels, const CeMap& ces);
// The front-block table, when AllowSLCNum and FrontBlockAddress are both set
// and some CH/CE reaches AllowSLCNum; else nothing.
void ShowBadBlocks(std::string& report, std::span<const uint8_t> data, int32_t allowSlcNum,
                   int32_t frontBlockAddress);

// The die map of a B16/B17 part from the flash-ID reply and the die
// information (512 bytes, zeros when none was read).
void ShowB16DieMap(std::string& report, const uint8_t* reply, const uint8_t* dieInfo);
// Positions whose grade byte says "different grade".
void ShowDifferentGradeDies(std::string& report, const uint8_t* reply);
// The reference maker of the die map: the maker byte of the first position
// from a B16/B17 maker (Intel, Micron), 0 when none.
uint8_t DieMapReferenceMaker(const uint8_t* reply);

// The bad-block totals of the firmware's record: counts per logical CE,
// channel and plane, printed on the physical grid.
struct BadTotals {
    int32_t perPlane[4][8][4] = {};  // [plane][logical CE][logical channel]
};
BadTotals CountBadRecord(std::span<const uint8_t> record, int planes);
void ShowBadTotals(std::string& report, const BadTotals& totals, const ChannelMap& channels,
                   const CeMap& ces);
// The maps of the totals: the CEs (channels) at which some position's six
// ID bytes are the selected flash's.
void SelectedFlashMaps(const uint8_t* reply, const uint8_t selectedId[6], ChannelMap& channels,
                       CeMap& ces);

// The user's flash choice that the flash-ID analysis lays beside the drive's
// table: the maker (index into kFlashMakers, 0 "Don't Care"), the CEs (mask
// bits 0-7) and channels (bits 8-11) it expects, and the ID it expects.
struct FlashSelection {
    uint32_t makerIndex = 0;
    uint32_t layoutMask = 0;
    uint8_t expectedId[6] = {};
};
inline constexpr int kFlashMakerCount = 10;
extern const char* const kFlashMakers[kFlashMakerCount];
// "<<<<< Flash ID Content Aanlysis >>>>> ", the selection when there is one,
// then per channel 0-3 its CE count (CEs whose maker is a known one) and the
// six ID bytes of its CEs, two CEs a line. reply: a 1024-byte flash-ID reply.
void ShowFlashIdContent(std::string& report, const uint8_t* reply, const FlashSelection* selection);
// A 32-entry table whose only entry that counts is its first: that entry
// moved to position channel + CE x 8, every other entry zero. A position
// outside the table leaves it as it was.
void PlaceFirstIdAt(uint8_t (&table)[32], int channel, int ce);

}  // namespace devdetail
