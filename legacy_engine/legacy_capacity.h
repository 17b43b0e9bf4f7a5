// The VX7081 run's capacity check and AES check, and the small vendor-command
// helpers around them: system memory pages, the erase of the job's ISP
// blocks, the raw ISP block and bad-table page reads, the fixture command,
// the firmware-version compare, the bad-count CSV report and a hex reader.
// The steps and command helpers return 1 on success and 0 on failure.
#pragma once

#include <cstdint>
#include <cstdio>

#include "legacy_engine/legacy_job.h"

// LBA counts by capacity index: the IDEMA table (0..15; index 1 is
// 61,500,000 on purpose) and the binary one (0..13; 0 means the controller's
// own capacity). Outside its range a table gives 0.
inline constexpr uint32_t kLegacyIdemaEntries = 16;
inline constexpr uint32_t kLegacyBinaryEntries = 14;
uint32_t LegacyIdemaCapacity(uint32_t index);
uint32_t LegacyBinaryCapacity(uint32_t index);

// ErrorCode 96: the controller's capacity, the drive's IDENTIFY count and
// the expected count must agree. SubCode 1 flash-ID read, 2 IDENTIFY read,
// 3 drive and controller disagree, 4 not the expected count.
int VerifyDiskSize7081(VRXTest7081* job);
// [CID] AES of the CID file; when set (ErrorCode 145) the controller must
// report AES ready (F0 CC C1, bit 1 of byte 0).
int CheckAES7081(VRXTest7081* job);

// ErrorCode 55; F0 2A: n sectors of controller memory at address.
int ReadSystemPages7081(VRXTest7081* job, uint32_t address, uint8_t* buffer, uint32_t sectors);
// F0 0C on each of the job's two ISP block addresses that is not 0.
int EraseChannelCE7081(VRXTest7081* job);
// F0 0A of the information block's 16 sectors: its first 512 bytes, the
// per-die counts ([8 channels][4 CEs][4 planes]), its text and serial.
int ReadISPBlockRaw7081(VRXTest7081* job, uint32_t table[128], uint8_t* buffer512);
// F0 33: n sectors of bad-table page parameter[134] + 1.
int ReadBadTablePage7081(VRXTest7081* job, const uint8_t* parameter512, uint8_t* buffer,
                         uint32_t sectors);
// Raw F1 81 01 03 01 to the fixture, then 500 ms.
int SendFixtureCommand7081(VRXTest7081* job);
// ErrorCode 13: the running firmware's version (FwDate and FwTag from
// byte 8 on) against FirmwareVersion.
int CompareFWVersion7081(VRXTest7081* job);
// A text read as a hexadecimal number; 0 when it is none.
uint32_t ConvertNumberText7081(const char* text);

// The bad-count report: a header line naming every channel, CE and plane,
// and one row per drive. Counts above the tables' shape (8 channels, 8 CEs,
// 4 planes) are cut to it.
struct BadCountTables {
    const uint32_t* originalBad = nullptr;  // [CE * 32 + channel * 4 + plane], 256 entries
    uint32_t maxCorrectableEcc = 0;
    // Each indexed (channel * CEs + CE) * planes + plane; nullptr prints 0.
    const uint32_t* eccBadTh1 = nullptr;
    const uint32_t* eccBadTh2 = nullptr;
    const uint32_t* programFailBad = nullptr;
    const uint32_t* eraseFailBad = nullptr;
};
void WriteBadCountCsvHeader7081(FILE* file, uint32_t channels, uint32_t ces, uint32_t planes);
void WriteBadCountCsvRow7081(VRXTest7081* job, FILE* file, uint32_t channels, uint32_t ces,
                             uint32_t planes, const char* model, const char* serial,
                             int32_t badTotal, const BadCountTables& tables);
int BadCountCsvStub7081();
