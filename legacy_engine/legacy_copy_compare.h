// The copy-compare steps: pattern passes over the start of the drive's user
// area with plain sector writes and reads, each chunk read back and compared.
// "CopyCompare" writes the job's patterns; "Clean CopyCompare" runs the same
// passes with zeros so that the drive is left clean.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// Both answer nonzero for success; on failure ErrorCode 128 with SubCode and
// DetailCode telling why (or the codes the stop check set), and CopyCompareB
// the differences found.
int DoCopyCompare7081(VRXTest7081* job);
int DoCleanCopyCompare7081(VRXTest7081* job);
