// What the QC of a finished VX7081 drive reads out of its flash: the
// production settings page and the training margins kept in the first system
// block, both ISP copies read back and compared with the run's image, and
// the new-bad check of the first system block's cells.
//
// The read-back walks the copies exactly as Download ISP laid them
// (legacy_isp_download.h): one geometry for both, so a drive the download
// wrote is read back unit for unit.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The settings page of the first system block, and the CID block of an ISP
// image (image bytes 384-639).
inline constexpr uint32_t kQcIspPageBytes7081 = 512;
inline constexpr uint32_t kQcCidBytes7081 = 256;
inline constexpr uint32_t kQcCidAt7081 = 384;

// F0 0A on page 1 of the first system block (reply bytes 560-561), nine
// sectors; the settings page is answer bytes 2558-3069. flashId: the 1024-byte
// reply. 1 when the read went through.
int ReadISPBlockForQC7081(VRXTest7081* job, const uint8_t* flashId, uint8_t* page512);

// The training-margin check: the same page read as 33 sectors; each of the 32
// margin bytes at answer byte 2304 (high nibble minus low nibble, taken as an
// unsigned byte) must reach the threshold that QcOption4 gives the same way.
// 1 when the read went through and no byte fell below.
int CheckISPBlockForQC7081(VRXTest7081* job, const uint8_t* flashId);

// What the read-back leaves for the CID check and the EQA marks.
struct QcIspReadBack7081 {
    uint8_t cid[kQcCidBytes7081] = {};  // from the second copy
    bool imageMismatch = false;         // a copy differs from the image (with QcCheck2)
};

// Why the read-back failed, in DetailCode and SubCode (ErrorCode stays).
inline constexpr uint32_t kQcIspInfoRead = 6;     // the system-block read (plane shift)
inline constexpr uint32_t kQcIspFlashIdRead = 7;  // the second flash-ID read
inline constexpr uint32_t kQcIspListRead = 8;     // the ISP page list
inline constexpr uint32_t kQcIspGeometry = 9;     // the reply's unit disagrees, or no geometry
inline constexpr uint32_t kQcIspCopyUnread = 10;  // with ErrorCode 209 or 210
// The run's image is missing, has no body or is larger than the read-back
// buffer: nothing to compare a copy with.
inline constexpr uint32_t kQcIspNoImage = 11;

// Reads both ISP copies and, when QcCheck2 or QcOption is set, compares each
// with IspImage over IspImageSize bytes (not the header's 1024 bytes nor the
// IDENTIFY image at 0x20400-0x205FF). flashId: the reply QC read first (its
// system block address). 1 when both copies were read and, without QcCheck2,
// both equal the image; 0 with ErrorCode 209 (a unit of the first copy
// unread) or 210 (of the second only) and DetailCode 10, ErrorCode and
// DetailCode 82 (a copy differs, without QcCheck2), or the DetailCode and
// SubCode above.
int ReadBackISPForQC7081(VRXTest7081* job, const uint8_t* flashId, QcIspReadBack7081* out);

// The new-bad check: ErrorCode 222; 1 when the counts are within the job's
// NewBad limits, else 0 (ErrorCode 223 when the new-bad count or a cell count
// is over its limit).
int CheckNewBad7081(VRXTest7081* job);
