// The check that follows the VX7081 pretest: the pretest's result code from
// the flash-ID reply, the failure data the controller left in its memory for
// a failing code, the failure logs a code asks for (a logical view as the
// controller numbers its channels and CEs, and a "_Phy" view mapped through
// the job's channel and CE tables), the bad-count limit, and on a pass the
// information block the pretest must have written.
//
// Logs go to "<program folder>\Log file\", one file per view, kind and
// port, written whole; a log that cannot be written is traced and counted,
// the check goes on.
#pragma once

#include <cstdint>
#include <string>

#include "legacy_engine/legacy_job.h"

// Where the pretest leaves its result page (byte 24 the channel mask, byte
// 25 the CE mask) in controller memory.
inline constexpr uint32_t kPretestResultPageAddress = 0x10000000;
// The bad-block bitmap of codes 0x13 and 0x20: 65536 units of 4 bytes.
inline constexpr uint32_t kPretestBadBitmapBytes = 0x40000;

// The job's text for a pretest result code, CH and CE (physical numbers)
// filled in where the code names a die.
std::string PretestResultText7081(uint8_t code, uint32_t channel, uint32_t ce);

// ChannelMap and CeTable from the result page's masks: 0xFF everywhere,
// then the numbers of the set bits, lowest first, as many as a table holds.
void FillPretestMaps7081(VRXTest7081* job, uint8_t channelMask, uint8_t ceMask);
// The physical number of a logical channel or CE the drive names; 0xFF for
// one the table does not hold.
uint8_t PhysicalChannel7081(const VRXTest7081* job, uint32_t logical);
uint8_t PhysicalCe7081(const VRXTest7081* job, uint32_t logical);

// Step 49: 1 when the pretest passed and the information block is there.
// ErrorCode 49 (a failing code or no information block), 55 (the failure
// data could not be read), 56 (bad count over the limit), or the flash-ID
// read's; the failing code's text in PretestText and DramResult.
int CheckPretest7081(VRXTest7081* job);

// ErrorCode 56: counts[CE][CH] over BadCountLimit mark BadTable; 1 when
// none does, else 0 with PretestBad.
int CheckPretestBadCount7081(VRXTest7081* job, const uint32_t counts[8][8]);

// The flash-ID reply (length bytes, at most 1024) to "\FlashIDBuf.bin" and
// the drive's LBA 0 to "\Read_LBA0.bin" under the program folder; a failed
// read of LBA 0 leaves zeros in the file.
void DumpPretestDebugFiles7081(VRXTest7081* job, const uint8_t* reply, uint32_t length);

// Counts the bad blocks of the bitmap (kPretestBadBitmapBytes) by the
// planes that reply byte 45 names, writes the bad-block window logs unless
// PretestOption1 is set, and leaves the physical counts [CE][CH] in out.
void LogPretestTooMuchBad(VRXTest7081* job, const uint8_t* reply, const uint8_t* bitmap,
                          uint32_t out[8][8]);
// The adjust-train logs from the 512-byte failure sector.
void LogPretestAdjustTrainFail(VRXTest7081* job, const uint8_t* sector);
// The CH/CE that cannot run in SLC mode, from reply bytes 572-575.
void LogPretestNoImSlc(VRXTest7081* job, const uint8_t* reply);
// A hex dump of the 1024-byte retry table the die named by the physical CH
// and CE gave back.
void LogPretestReadRetryTable(VRXTest7081* job, const uint8_t* table, uint32_t channel,
                              uint32_t ce);
