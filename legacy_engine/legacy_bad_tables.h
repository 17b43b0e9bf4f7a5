// The VX7081 controller's bad-block tables: reading the original and the
// mark-bad (original-plus-new) table from the table block, the step that
// saves the original table per serial number, the raw RDT data beside it,
// the information-block check, and writing a table back into the drive.
// All return 1 on success and 0 on failure, leaving the cause in the job.
#pragma once

#include <cstdint>

#include "devio/bad_table_image.h"
#include "legacy_engine/legacy_job.h"

// A bad-table image (kBadTableImageBytes): the kept bytes of the table pages
// one after another, zero beyond them.
// What of the RDT data the RDT-info files keep.
inline constexpr uint32_t kRdtInfoResultBytes = 4096;
inline constexpr uint32_t kRdtInfoEraseCountBytes = 32768;

// The original table (markBad 0) or the mark-bad table (markBad 1) into a
// zeroed image of kBadTableImageBytes; with useBlock0 the table block is
// block 0 instead of the one the flash-ID reply names. SubCode 1 flash-ID
// read, 3 no page size, 4 table block page 1 (or a page range on it that
// ends at or before its start), 5 a table page (or a table larger than the
// image).
int ReadBadBlockTable7081(VRXTest7081* job, uint8_t* image, uint32_t markBad, uint32_t useBlock0);

// Step "Save Original Bad." (ErrorCode 123): the original table as
// "<prog>\Log file\ORIBAD\<serial>_OriBad.bad", 262144 bytes. A table
// whose page range ends at or before its start is no table: nothing is
// written and the step fails.
int SaveOriginalBad7081(VRXTest7081* job);

// The older firmware's form of the table-page read (F0 33 byte 8).
inline constexpr uint8_t kOlderTableReadMode7081 = 0x10;

// The older form of "Save Original Bad." for the older firmware's flash-ID
// layout: byte 9 must have bits 0 and 1 set, the page is reply byte 41 x 2
// sectors (twice that with byte 11 bit 6), the table's pages come from
// page 0 of the table block, read in the older mode. No status text.
// Nothing calls it.
int SaveOriginalBadAlt7081(VRXTest7081* job);
// The original half of the table in the older form: pages first to
// first + (last - first) / 2 - 1 of tableBlock, pageSectors x 512 bytes each,
// into a zeroed image of kBadTableImageBytes. 0 when last is not past
// first, a read fails or the pages would not fit the image.
int ReadOriginalBadAlt7081(VRXTest7081* job, uint16_t tableBlock, uint32_t pageSectors,
                           uint8_t first, uint8_t last, uint8_t* image);

// ErrorCode 124: the RDT-info files in "<prog>\Log file\RDTINFO\":
// "<serial>_OriBad.bad" (the original-bad image, 262144 bytes),
// "<serial>_MarkBad.bin" (the first 4096 bytes of the RDT result block) and
// "<serial>_EraseCnt.bin" (the first 32768 bytes of the erase-count table),
// in this order; the first that cannot be written stops it.
int DumpRdtInfo7081(VRXTest7081* job, const uint8_t* rdtResult, const uint8_t* eraseCounts,
                    const uint8_t* originalBadImage);

// 1 when page 1 of block 0 opens with "VX7081PARA" (PhaseCode 0); else
// PretestText "Info block not exist!" and PhaseCode 179. A failed read
// answers 0 and sets nothing.
int Find_INFO_BLOCK7081(VRXTest7081* job);

// ErrorCode 57: reads the mark-bad table of block 0 (127 when it cannot)
// and writes it back with RestoreBad7081. Nothing calls it.
int RestoreBadFlow7081(VRXTest7081* job);
// ErrorCode 57: writes a bad table of size bytes (at most 262144) into the
// drive and has the controller restore it (F1 6B). SubCode 1 watchdog,
// 2 flash-ID read, 3 erase of the system blocks, 4 ISP still running after
// the erase, 5 a table piece, 6 the restore command, 7 the restore did not
// take, 8 flash-ID read after it, 9 no table or a table of a wrong size,
// 10 the reset at the end. A failed MPISP download leaves its own codes;
// an unusable MPISP image is found before anything is sent (54, SubCode 6).
int RestoreBad7081(VRXTest7081* job, const uint8_t* table, uint32_t size);
