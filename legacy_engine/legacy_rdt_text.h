// The RDT result text: the verdict, the counters of the RDT result block,
// its fail records as fixed-width rows, and an erase-count table (a row a
// block, a column a CE and channel). Every port that checks an RDT adds its
// report to the day's file "<prog>\Log file\RDT\RDTResult_YYYYMMDD.txt".
#pragma once

#include <cstdint>
#include <string>

#include "legacy_engine/legacy_job.h"

// The text of one report, CR LF line ends. rdtResult holds rdtBytes bytes (at least
// the 64 of its header);
// eraseCounts one u32 a block for 8192 blocks (32768 bytes); originalBadImage
// the 262144-byte original-bad image. Records the block's counts announce
// past rdtBytes are left out, and so are the cells of records outside the
// table.
std::string BuildRDTReport7081(const uint8_t* rdtResult, uint32_t rdtBytes,
                               const uint8_t* eraseCounts, const uint8_t* originalBadImage,
                               uint32_t ceCount, uint32_t channelCount, uint32_t planeCount,
                               uint32_t blocksPerCe, uint32_t tagFound, uint32_t passed);

// The folder of the day's files and the day's file name, from the local date.
std::string RDTReportFolder7081();
std::string RDTReportPath7081();

// Appends the report to the day's file, whole, one port at a time (the
// folder is made when missing): 1 written, 0 when the file could not be
// opened or written.
int WriteRDTReport7081(VRXTest7081* job, const uint8_t* rdtResult, uint32_t rdtBytes,
                       const uint8_t* eraseCounts, const uint8_t* originalBadImage,
                       uint32_t ceCount, uint32_t channelCount, uint32_t planeCount,
                       uint32_t blocksPerCe, uint32_t tagFound, uint32_t passed);

// The older report of the older check form: no plane column, the original-bad
// image read in its older form (16 bytes a block, 2 a CE, two bits a
// channel), its own file "<prog>\Log file\RDT\<serial>_rdt.txt", created
// or truncated.
std::string BuildRDTReportAlt7081(const uint8_t* rdtResult, uint32_t rdtBytes,
                                  const uint8_t* eraseCounts, const uint8_t* originalBadImage,
                                  uint32_t ceCount, uint32_t channelCount, uint32_t blocksPerCe,
                                  uint32_t tagFound, uint32_t passed);
int WriteRDTReportAlt7081(VRXTest7081* job, const uint8_t* rdtResult, uint32_t rdtBytes,
                          const uint8_t* eraseCounts, const uint8_t* originalBadImage,
                          uint32_t ceCount, uint32_t channelCount, uint32_t blocksPerCe,
                          uint32_t tagFound, uint32_t passed);
