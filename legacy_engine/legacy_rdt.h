// The VX7081 run's serial-number check and RDT check: the drive's own
// reliability test (RDT) outcome is read from the controller, graded against
// the job's per-die ECC limits and the limits the drive stores, saved as raw
// data and written as the day's RDT result text. Steps return 1 on pass and
// 0 on failure, with ErrorCode and SubCode telling why.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// Sizes of what the RDT check reads.
inline constexpr uint32_t kRdtFlashIdBytes = 1024;
inline constexpr uint32_t kRdtEraseTableBytes = 32768;  // one u32 per block, 8192 blocks
inline constexpr uint32_t kRdtBadImageBytes = 262144;
inline constexpr uint32_t kRdtInfoPageBytes = 2560;
inline constexpr uint32_t kRdtMinResultBytes = 4096;
inline constexpr uint32_t kRdtRecordsAt = 64;
inline constexpr uint32_t kRdtRecordBytes = 32;

// ErrorCode 114: the drive's device information page (F0 3F) must hold the
// job's serial number, blank-padded to the field's 20 characters, as ATA
// text (characters swapped in pairs) from byte 20. An empty serial fails.
int CheckSerialNumber7081(VRXTest7081* job);

// ErrorCode 115 and its sub-codes, 120, 123, 124, 126, 127, 116, and with
// RdtOption 33, 41 and 42. checkOnly: decide pass or fail, write no file.
int Check_RDT7081(VRXTest7081* job, uint32_t checkOnly);

// The older form for the older firmware's flash-ID layout: the original-bad
// image read by the step itself from the table pages the parameter page
// names, the erase counts (F1 BD, 65536 bytes) and the RDT result block
// (F1 BC, 4096 bytes), no per-die grading and no check-only form; the older
// RDT text. Codes as Check_RDT7081's, but a failed save of the raw data
// leaves 124 with no sub-code. Nothing calls it.
int Check_RDTAlt7081(VRXTest7081* job);
inline constexpr uint32_t kRdtAltEraseTableBytes = 65536;

// F0 BC (the RDT result block) and F0 BE (the mark-bad information), sectors
// x 512 bytes.
int ReadRDTResult7081(VRXTest7081* job, uint8_t* buffer, uint8_t sectors);
int ReadMarkBadInfo7081(VRXTest7081* job, uint8_t* buffer, uint8_t sectors);

// The geometry the RDT steps take from the flash-ID reply.
struct RdtGeometry7081 {
    uint32_t ces = 0;
    uint32_t channels = 0;
    uint32_t planes = 0;
    uint32_t blocksPerCe = 0;
    uint32_t pageSectors = 0;  // one multi-plane page; 0 when no page size is named
};
RdtGeometry7081 RdtGeometryOf7081(const uint8_t* flashId);
// The same under the older firmware's layout: CEs and channels from byte 4,
// the page from byte 11 (its figure taken as sectors), one plane.
RdtGeometry7081 RdtGeometryAltOf7081(const uint8_t* flashId);
