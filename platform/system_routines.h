// Free routines around the legacy engine that work on the machine rather
// than on a drive: deleting a folder tree, Test Unit Ready by drive, the
// file system of a volume or a mounted path, the two message pipes (local
// sockets here), and asking the kernel to look for devices again.
//
// Routines that only make sense on Windows (Explorer windows, the Windows 9x
// volume lock, INF files, SetupAPI and the USB storage driver removal, the
// Windows version and folder) answer 0 with GetLastError() 50 (not
// supported).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/storage.h"

namespace platform::system_routines {

// Deletes a folder's files and sub-folders, then the folder, without ever
// changing the current directory (other threads rely on it). 1, also when
// something could not be removed and stays; 0 when the folder cannot be
// listed.
int DeleteFolderTree(std::string_view folder);

// 1 when the first length bytes differ.
int BytesDiffer(const void* a, const void* b, size_t length);

// One TEST UNIT READY (6-byte CDB, 5 s); nonzero when the drive is ready.
int SendTestUnitReadyRaw(storage::DriveHandle handle);
// Up to 10 tries, 1000 ms apart, on "\\.\%c:" (letter 'C' + index) or
// "\\.\PhysicalDrive%d"; 1 at the first ready answer, 0 after the tenth or
// when the drive does not open.
int TestUnitReadyByDrive(int index, bool byLetter);

// The file system of the volume of a letter, read from its drive's first
// partition ("NTFS", "exFAT", "FAT32", "FAT"; "" unknown).
std::string VolumeFileSystem(char letter);
// The file system of the mount a path lies on, from statfs: "NTFS",
// "exFAT", "FAT", "ext4", ...; "" when it cannot be read.
std::string MountFileSystem(const std::string& path);
// 1 when the name is "FAT32", "FAT", "exFAT" or "NTFS".
int IsKnownFileSystemName(std::string_view name);
// 1 when the letter's volume holds one of those four.
int IsKnownFileSystem(char letter);

// The pipes "//./pipe/MP" (we receive) and "//./pipe/TSClient" (we send), as
// local stream sockets in one folder: $XDG_RUNTIME_DIR, else /tmp, unless
// set here. The socket of a pipe is the folder + "/mastrel-pipe-<name>".
void SetPipeFolder(std::string folder);
std::string PipeSocketPath(std::string_view pipeName);
// Receives one message of at most size bytes on "MP": 6 when one arrived,
// 5 when none came (two failed tries without ack, or the stop flag set), 4
// when the pipe cannot be made: GetLastError() 231 when a live server
// already serves the name (whose socket stays as it is). A failed try
// waits 1000 ms.
int PipeServer(uint8_t* buffer, uint32_t size, int ack, const std::atomic<int>* stopFlag);
// Sends one message on "TSClient": 3 sent, 2 the write failed, 1 no pipe.
int PipeClient(const uint8_t* buffer, uint32_t size);

// Asks the kernel to look for devices again: every SCSI host under
// root + "/sys/class/scsi_host" rescans its buses. 1 when at least one did.
int ReenumerateDeviceTree(const std::string& root = "");

// Windows-only: 0 with GetLastError() 50.
int LockVolume9x(intptr_t vwin32, int driveNumber, int lockLevel, int permissions);
int UnlockVolume9x(intptr_t vwin32, int driveNumber);
int OpenVwin32(intptr_t* handle, char letter);
int CloseExplorerWindows();
int CloseExplorerWindowsWait();
int GetWindowsVersion();
int LoadSetupApi();
int FreeSetupApi();
int DeleteInfFiles(const char* infName);
int DeleteOemInfFiles();
int RemoveUsbStorDriver(int remove, int deleteInf, char* infNameOut);
int ReadInfUpdateSetting(char* buffer512);

// 1 when a device of the USB tree (platform/usb) has a hardware ID
// "USB\VID_%04X&PID_%04X&REV_%04X" whose first characters, upper-cased, are
// the text searched for. Prints the search, each ID compared and the one
// found to standard output; leaves the last error as it was.
int FindDeviceID(const char* hardwareId);

// The calling thread's last error as a line "Func:%s || Error : %s\r\n"
// with the system's text for it, written to the debug output; returned for
// the caller to show.
std::string ShowLastError(const char* routine);

// Where the waits go (tests record them instead of sleeping); nullptr
// sleeps for real.
using SleepFunction = void (*)(uint32_t milliseconds);
void SetSleep(SleepFunction sleep);

}  // namespace platform::system_routines
