// The ECC statistics the VX7081's RDT leaves in the flash, saved as files
// after a passed RDT check, and a scan of every page's corrected bits into a
// per-block report.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// For every channel and CE: "\RDT File\<serial>_BKEccErrorBit_CH<h>CE<c>.bin"
// (the error-bit dump, blocks a CE x planes x 120 bytes) and
// "..._EccErrorBitHISTOGRAM_CH<h>CE<c>.bin" (276 bytes), named with the
// serial number the drive reports. 1 when all were saved; 0 with ErrorCode
// 124 (the RDT data could not be read), 120 (no RDT result or no tag) or
// 116 (a file could not be written).
uint32_t SaveRDTEccFiles7081(VRXTest7081* job);

// Reads every page of every block from the parameter page's first block on
// and writes "\Log file\<serial>_MaxEccErrorBit.txt": the largest ECC bit
// count per channel, CE and block (255 for a block marked bad). 1 written;
// 0 with ErrorCode 22, the lines written before the failure kept.
uint32_t ParseMaxEccInfo7081(VRXTest7081* job);
