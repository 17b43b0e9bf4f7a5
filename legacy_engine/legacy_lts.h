// The LTS check: the verdict of the long test the VX7081 firmware ran on its
// own, read from the drive, and the short result file kept per serial number.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// Reads the flash-ID table and the LTS block (F1 BE, 1024 bytes). 1 when the
// drive's LTS passed and its result file was written. A failed read, a run
// time of 0 (no LTS; no file), a missing tag or a failing verdict leave
// ErrorCode 117; a pass whose file could not be written leaves 118.
uint32_t CheckLTS7081(VRXTest7081* job);

// Writes "\Log file\LTS\<serial>_lts.txt" under the program folder anew: the
// verdict line and the run-time line in a zero-filled 512-byte text whose
// lines end in CR LF (514 bytes). 1 written, 0 not.
uint32_t LogLtsResult7081(VRXTest7081* job, int32_t runTime, uint32_t tagFound, uint32_t passed);
