// The disk format that ends a full VX7081 run (ErrorCode 166): the finished
// drive gets one primary partition with NTFS (FormatOption 0) or exFAT (1),
// and the file system is read back from the drive. The partitioning and
// format run through platform/disk_format, which checks that the run's
// handle is open on the disk the port's tables name, that this disk lies on
// the port's place on the USB bus (its slot's bridge in fixed-port mode)
// and is no disk of this machine, and holds the drive's lock while it
// formats.
//
// The partitioning script and batch texts of the Windows road are kept as
// builders: they say what the format does on that road and are what an
// operator's log can show; this road writes no file for them.
//
// Also here: the volume-format library's binding (LoadFmifs), bound to the
// same layer, for whoever formats a drive by its Windows name.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "legacy_engine/legacy_job.h"

// SubCodes of ErrorCode 166.
inline constexpr uint32_t kFormatSubBatch = 1;   // the batch file (Windows road)
inline constexpr uint32_t kFormatSubRun = 2;     // partitioning or format failed or refused
inline constexpr uint32_t kFormatSubCheck = 3;   // no expected file system on the drive
inline constexpr uint32_t kFormatSubReopen = 4;  // the drive does not open again
inline constexpr uint32_t kFormatSubNoDisk = 5;  // the port names no disk
inline constexpr uint32_t kFormatSubScript = 6;  // the script file (Windows road)
inline constexpr uint32_t kFormatSubPower = 7;   // the tester's power cycle failed

// How long one partitioning or format run may take.
inline constexpr uint32_t kFormatRunTimeoutMs = 600000;

// The partitioning script for disk D, given the letter it is to get: lines
// ending in CR LF; "" for a FormatOption other than 0 or 1.
std::string BuildFormatScript7081(int disk, char letter, uint32_t formatOption,
                                  uint32_t testerType);
// The batch line (no line end): "diskpart /s <script>", or behind tester
// type 1 the format command on the letter; "" for an unknown FormatOption.
std::string BuildFormatBatch7081(const std::string& scriptPath, char letter, uint32_t formatOption,
                                 uint32_t testerType);
// "PortFT<port>.txt" and "<letter>.bat".
std::string FormatScriptName7081(int port);
std::string FormatBatchName7081(char letter);

// Formats the port's drive, checks the file system and opens the drive
// again into job->DriveHandle. 1 when formatted, checked and open.
int FormatDiskAfterMP(VRXTest7081* job);

// Starts a program (hidden, no command line) and waits for it. 1 when it ran
// to its end within timeoutMs; 0 when it could not start or overstayed (it
// is then stopped: a format still writing is no finished format).
int RunProcessAndWait(const char* programPath, uint32_t timeoutMs = kFormatRunTimeoutMs);

// 1 when the port's drive holds a file system whose name starts with "NTFS"
// (FormatOption 0) or "exFAT" (1); read through job->DriveHandle when it is
// open, else from the port's disk opened for reading.
int CheckFileSystem(VRXTest7081* job);

// ---- the volume-format library ----
// Progress callback commands.
inline constexpr uint32_t kFmifsProgress = 0;
inline constexpr uint32_t kFmifsDone = 11;
using FmifsCallback = int (*)(uint32_t command, uint32_t subAction, void* data);
// driveRoot names the drive ("\\.\PhysicalDrive3"), which must be a port's
// drive (a port's disk table names it); fileSystem "NTFS" or "EXFAT"; the
// callback hears progress (data: the percent, uint32_t) and done (data:
// int, nonzero on success).
using FormatExFunction = void (*)(const char* driveRoot, uint32_t mediaType, const char* fileSystem,
                                  const char* label, int quickFormat, uint32_t clusterSize,
                                  FmifsCallback callback);
using EnableVolumeCompressionFunction = int (*)(const char* driveRoot, uint16_t format);

extern FormatExFunction FormatEx;
extern EnableVolumeCompressionFunction EnableVolumeCompression;
extern std::atomic<uint32_t> g_FmifsPercent;
extern std::atomic<int> g_FmifsDone;

using FmifsHandle = void*;
// Binds both functions; none (and both cleared) when the partitioning tool
// the format needs is not installed.
FmifsHandle LoadFmifs();
void FreeFmifs(FmifsHandle handle);
// Progress stores the percent; done sets the done flag; always 1 (go on).
int FormatExCallback(uint32_t command, uint32_t subAction, void* data);
