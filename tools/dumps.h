// The arithmetic of the debug dialog's dumps, apart from any widget: the
// flash geometry they read from the flash-ID reply, the blocks they send,
// the spare records and fail-ECC records they keep, the erase-count report
// and the runs a DRAM write-back sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devio/vendor.h"

namespace dumps {

// The spare-area surveys.
enum Kind : int { kDps = 0, kDbs = 1, kDds = 2 };

inline constexpr uint32_t kRecordBytes = 16;
// The surveys read (sectors per page + 1) sectors into a 64 KiB buffer.
inline constexpr uint32_t kSurveyBuffer = 64 * 1024;

// What the surveys take from the flash-ID reply.
struct SurveyGeometry {
    uint32_t sectorsPerPage = 0;   // 2 << (byte 43 & 15)
    uint32_t planes = 1;           // (byte 45 >> 5) + 1
    uint32_t blocks = 0;           // bytes 16-17, big-endian
    uint32_t sectorsPerBlock = 0;  // bytes 604-607, big-endian
    uint32_t dividerA = 1;         // ((byte 11 >> 3) & 7) + 1
    uint32_t dividerB = 1;         // (byte 11 & 7) + 1
    // The page and its extra sector in one read: fits the buffer and byte 11.
    bool ReadFits() const;
    uint32_t ReadBytes() const { return (sectorsPerPage + 1) * kVendorSectorSize; }
};
SurveyGeometry SurveyGeometryOf(const uint8_t* flashId);

// Records of a survey: DPS pages of one block, DBS blocks, DDS pages (the
// parameter block's pages per block when it could be read).
uint32_t SurveyCount(Kind kind, const SurveyGeometry& g, std::optional<uint16_t> parameterPages);

// The edits a survey reads.
struct SurveyFields {
    uint16_t block = 0;  // "Block"
    uint8_t byteA = 0;   // command byte 8
    uint8_t byteB = 0;   // command byte 10 (DDS)
    uint8_t bits3 = 0;   // command byte 13, three bits
};
VendorCmdBlock SurveyBlock(Kind kind, uint32_t i, const SurveyFields& f, const SurveyGeometry& g);

// The 16-byte record from the extra sector: its bytes 2-11, then 26-31.
void SpareRecord(const uint8_t* extraSector, uint8_t* record);

// The full-disk dump: loops a (0..3), block, b (0..3), page (0..63) in that
// order, one sector each.
struct FullDiskPlan {
    uint32_t blocks = 512;
    static constexpr uint32_t kOuter = 4, kInner = 4, kPages = 64;
    uint32_t Sectors() const { return kOuter * blocks * kInner * kPages; }
};
// Blocks beyond the array's block count (flash-ID bytes 16-17) are not read;
// a reply without a count keeps the full 512.
FullDiskPlan FullDiskPlanOf(const uint8_t* flashId);
VendorCmdBlock FullDiskBlock(uint32_t a, uint32_t block, uint32_t b, uint32_t page);

// The fail-ECC page survey.
struct FailEccGeometry {
    uint32_t a = 1, b = 1;  // the two 3-bit fields of byte 11, plus one
    uint32_t planes = 1;    // at most 4: the status byte has a bit per plane in each half
    uint32_t pages = 64;
    uint32_t chunks = 4;  // 4 when byte 43 names none
};
FailEccGeometry FailEccGeometryOf(const uint8_t* flashId);
VendorCmdBlock FailEccBlock(uint16_t block, uint32_t a, uint32_t b, uint32_t plane, uint32_t page,
                            uint32_t chunk, uint8_t option);
inline constexpr uint32_t kFailEccRead = 1536;
inline constexpr uint32_t kFailEccStatusAt = 1052;
inline constexpr uint32_t kFailEccTable = 8192;
// The two halves of a chunk that failed, by the status byte and the plane.
struct ChunkFail {
    bool first = false;
    bool second = false;
    bool any() const { return first || second; }
};
ChunkFail DecodeEccStatus(uint8_t status, uint32_t plane);

// The erase-count report ("Save EC").
struct EraseReportInput {
    bool tlc = false;              // flash-ID byte 42 bit 7
    uint64_t hostWrites = 0;       // bytes 592-599
    uint32_t eraseCount = 0;       // 600-603
    uint32_t sectorsPerBlock = 0;  // 604-607
    uint32_t eraseCountTlc = 0;    // 612-615
    uint32_t firstBlock = 0;       // from the parameter block
    uint32_t blockCount = 0;
    uint32_t maxSpare = 0;
    uint32_t bad = 0;
};
EraseReportInput EraseReportInputOf(const uint8_t* flashId, const uint8_t* parameter);
// Where the parameter block keeps the values the report lists (little-endian).
inline constexpr uint32_t kParamFirstBlock = 64;
inline constexpr uint32_t kParamBlockCount = 66;
inline constexpr uint32_t kParamBadCount = 68;
inline constexpr uint32_t kParamMaxSpare = 72;
// The table: a byte per block, then the base, the SLC base (32-bit) and the
// first TLC block (16-bit), big-endian; it must fit tableLength bytes.
inline constexpr uint32_t kEraseTableTail = 10;
inline constexpr uint8_t kEraseNotListed = 254;
std::optional<std::string> EraseReport(const EraseReportInput& in, const uint8_t* table,
                                       uint32_t tableLength);

// One write of a DRAM write-back: the offset in the data, its bytes.
struct DramRun {
    uint32_t offset;
    uint32_t length;
};
inline constexpr uint32_t kDramWritePiece = 16384;
// The runs where data differ from reference (over the shorter of the two),
// pieces of at most kDramWritePiece bytes.
std::vector<DramRun> DramRuns(const std::vector<uint8_t>& reference,
                              const std::vector<uint8_t>& data);
VendorCmdBlock DramWriteBlock(uint32_t address, const DramRun& run);

}  // namespace dumps
