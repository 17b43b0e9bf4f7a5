// Finding drives and opening them. A drive reaches the tool as a plain disk
// (a SATA port or a USB bridge that shows the disk), behind a multi-port
// test fixture that reports which of its ports the disk sits on, or behind a
// Genesys USB bridge. The scan gives each drive a port number 1 to 16 and
// records how to open it and with which TransportMode; every later user opens
// a port's drive with OpenDriveHandle and closes it with CloseDriveHandle.
//
// Every function here that opens a drive asks for the pass of the drive's
// held claim (drive_pass.h, made only by PortClaim in port_claim.h), or
// takes the claim itself and leaves a drive another holder has alone (the
// scan of one candidate, the fixed-port slot update and its knock).
//
// A scan runs on one thread at a time (the user-interface thread or the
// auto-detect thread): ClearPortScanTables, RescanDrives, SearchUsbPort in
// fixed-port mode, then ScanSingleUsbDevice for each candidate. The tables
// below have no lock: the scan writes them, the port threads of a run only
// read them, and a scan leaves a running port alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "devio/drive_pass.h"
#include "devio/vendor.h"
#include "state/limits.h"

// One byte naming a drive to open: below 67 a physical drive number
// ("\\.\PhysicalDrive%d"), from 67 (the letter C) a drive letter ("\\.\%c:").
using DriveId = uint8_t;
inline constexpr DriveId kNoDriveId = 0xFF;
inline constexpr DriveId kFirstLetterDriveId = 'C';

// Device paths and names are at most this long with their terminator.
inline constexpr size_t kDevicePathSize = 255;

// By port (entry 0 unused).
extern uint8_t PortDriveTable[kMaxPorts + 1];      // DriveId of the port's drive
extern int32_t PortDiskTable[kMaxPorts + 1];       // its physical drive number, -1 none
extern uint8_t PortFoundFlags[kMaxPorts + 1];      // a device was found on the port
extern uint8_t PortCardFlags[kMaxPorts + 1];       // ... and it holds a card that answered
extern uint8_t PortTransportModes[kMaxPorts + 1];  // the mode chosen for a plain disk
extern uint32_t g_PortFoundCount;
// Why the drive found on a port has no card though one of ours is there:
// it stopped answering while the scan read it, it named a controller model
// that is not ours, or a page's device work holds it (the scan sent it
// nothing). Such a drive keeps its port (found, no card).
enum ScanFailure : uint8_t { kScanOk = 0, kScanNoAnswer = 1, kScanOtherModel = 2, kScanInUse = 3 };
extern uint8_t PortScanFailures[kMaxPorts + 1];

// By disk number.
extern uint8_t DiskDriveIdTable[kMaxDisks];  // the disk number itself, or a letter on it
struct DiskLetterRecord {
    int32_t disk;
    uint8_t letters[4];  // 0xFF empty
};
extern DiskLetterRecord DiskLetterTable[kMaxDisks];
extern uint8_t g_ReservedLetterTable[kMaxDisks][4];  // letters others reserve, 0xFF empty
extern uint8_t g_AssignedLetterTable[kMaxDisks];     // picked by FindFreeDriveLetter
extern uint32_t g_SystemDisk;                        // 255 unknown
extern uint32_t g_ProgramDisk;

// The last device scanned (the auto-test scan writes it while ports read it).
inline constexpr uint32_t kTesterPlainDisk = 0;
inline constexpr uint32_t kTesterFixture = 1;
inline constexpr uint32_t kTesterGenesys = 2;
extern std::atomic<uint32_t> g_TesterType;
extern uint32_t g_FixtureFlagA;  // fixture configuration byte 497 is 8 (2 for a Genesys bridge)
extern uint32_t g_FixtureFlagB;  // fixture configuration byte 511 is 1
extern uint32_t g_BridgeType;    // 0 F0 83 answers 55 AA, 1 F8 answers "VRX"
// By USB slot: the slot's device was found and knocked in this scan.
extern uint32_t g_UsbSlotValid[kMaxPorts];

// A scan begins here: the ports that no run is using forget what the last
// scan found (drive, disk, found and card flags, mode), so that a drive that
// is gone is never opened on its old port.
void ClearPortScanTables();
// One port's entries of those tables, as ClearPortScanTables leaves them.
void ClearPortScanEntry(int port);

// The path of a DriveId; 0 for kNoDriveId.
int DriveIdPath(DriveId driveId, char* path, size_t size);
// Open a DriveId for reading and writing, shared.
DriveHandle GetHandleID(const DrivePass& pass, DriveId driveId);
DriveHandle OpenDriveById(const DrivePass& pass, DriveId driveId);
// Opens any device path the scan records: "\\.\PhysicalDrive%d", "\\.\%c:"
// or a USB disk's device-interface path. Invalid, with error 5 (access
// denied), when the pass does not cover the drive the path names.
DriveHandle OpenDevicePath(const DrivePass& pass, const char* path);

// Opens the drive of port 1-16. With lock set it also keeps every other
// program off the drive (and nothing of this machine mounted on it); a drive
// that cannot be locked is closed again and not handed out, since raw
// writes to a drive someone else is using would damage it. 1, or 0 with
// *handleOut invalid and GetLastError() set (32: in use by another program).
int OpenDriveHandle(const DrivePass& pass, int port, DriveHandle* handleOut, int lock);
void CloseDriveHandle(int port, DriveHandle handle, int unlock);
// CreateFile up to 22 times, 1.5 s apart, then lock: fixed-port mode takes
// a slot 0-15, otherwise a DriveId. 1, or 0. beforeTry, when given, runs
// before each try and may take the pass's claim again (a port whose volume
// was away names its drive once the volume is back); false from it ends the
// tries.
int OpenDriveHandleRetry(const DrivePass& pass, int driveIdOrSlot, DriveHandle* handleOut,
                         const std::function<bool()>& beforeTry = {});
int UnlockAndCloseHandle(DriveHandle handle);

// The TransportMode of an opened drive: 1 for a USB drive with command
// queueing, 2 whenever ENABLEPATAPASSTHROUGHUDMA is on, else 0.
TransportMode GetTransportMode(DriveHandle handle);

// The physical drive number a path opens, or -1.
int GetDeviceNumber(const char* path);
// 1 with *diskOut for a letter on a physical drive (never a CD-ROM).
int GetDiskNumberOfLetter(char letter, int* diskOut);
// The path of DiskDriveIdTable[diskNumber]; 0 for a number outside 0-23.
int GetPortDevicePath(char* pathOut, size_t size, int diskNumber);

// Rebuilds the disk tables: DriveIds, letters, system and program disks.
void RescanDrives();
// Picks a free letter K-Z for the port's disk when it has none.
void FindFreeDriveLetter(int port);

// The fixed-port slot update: the walk's disks matched against the known
// slots, new disks that answer the knock taking free slots (only when scan is
// 1). Returns 1. When every slot is taken the known ports are still brought
// up to date; a new disk that finds no slot is reported in an "ERROR" box.
int SearchUsbPort(int scan);

// Scans one candidate: a disk number and letter (in fixed-port mode a slot
// 0-15), and the port a plain disk goes to. The port number given, or 0.
// replyOut, when given, receives the 1024-byte flash-ID reply. A drive that
// fails the scan on a port (PortScanFailures) is found there without a card,
// and 0 is returned. The scan holds the drive while it reads it: a drive
// another holder has (a run's port, a page's work, another scan) gets no
// command and is found on its holder's port as in use.
int ScanSingleUsbDevice(int disk, int letter, int port, uint8_t* replyOut);
// The same for a page's scan (page_scan.h), named so to the refused.
int ScanSingleUsbDeviceForPage(int disk, int letter, int port, uint8_t* replyOut);

// The flash-ID read of a scan, with the drive locked while it runs: the
// read's result; min(length, 1024) bytes of the reply on success.
int Inquiry_And_ReadFlashID(DriveHandle handle, uint8_t* replyOut, uint32_t length,
                            TransportMode transportMode);
// Up to 5 flash-ID reads; stops at a success or at a time-out or vanished drive.
int RetryToReadFlashID(CmdStatus* status, DriveHandle handle, void* buffer, uint32_t length,
                       TransportMode transportMode);
// The knock and flash-ID read of the older scan road; 1 when the device answered.
int Send_Inquiry_XP(const DrivePass& pass, DriveId driveId);
// The knock of a USB device name's disk, which it holds for the knock (the
// fixed-port walk's): 1 when the disk answers, 0 when not, and
// kKnockLeftAlone, sending nothing, when another holder has the disk (a
// running port's drive: it answered when it took its slot).
inline constexpr int kKnockLeftAlone = 2;
int KnockTestUsbDisk(const char* deviceName);
// A 6-byte CDB (the first 6 of 16) without data on a path; the call's result.
int SendScsiCmdByPath(const DrivePass& pass, const char* path, const uint8_t* cdb16);

// Bridge and fixture probes.
int IsLedBoardInquiry(DriveHandle handle);
int IsVrxInquiryDevice(DriveHandle handle);
int IsGenesysBridge(DriveHandle handle);
int Send_Genesys_ScanDevice(DriveHandle handle, uint8_t* out, uint32_t length);
int DetectBridgeType(DriveHandle handle, uint8_t* reply512);
int DetectBridgeTypeById(const DrivePass& pass, DriveId driveId, uint8_t* reply512);
void ReadTesterConfig(DriveHandle handle);
int TesterPowerCycle(DriveHandle handle, int wait);
