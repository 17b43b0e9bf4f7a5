// Giving a port's drive one primary MBR partition with an NTFS or exFAT file
// system, with the system's own tools (sfdisk, mkntfs, mkfs.exfat) run
// through proc. The tools never see a device: they build the partition
// table and the file system in image files under a temporary folder, and
// what they wrote is then carried into the drive's sectors through the
// port's own opened handle. So a real disk and a simulated one take the same
// road, and a tool can never reach a disk other than the one checked here.
//
// A disk is refused unless the handle is open on the very disk the caller's
// tables name (its drive number, not a look-alike of the same sector count
// and serial number), unless that disk is a USB disk at the place on the bus
// that the port's path names (a disk inside the machine never is, mounted or
// not), and unless it holds no file system of this machine. The drive's
// exclusive lock is held from before the first tool runs until the last
// sector is written, so nothing else of this machine mounts or writes it
// meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/storage.h"

namespace platform::disk_format {

enum class FileSystem : uint8_t { kNtfs, kExfat };

// Stages, for the message and the caller's sub-code.
enum class Failure : uint8_t {
    kNone = 0,
    kNotThisDrive,   // the named disk is another drive than the handle's
    kSystemDisk,     // it holds a file system of this machine
    kNotOnPortsBus,  // it is no USB disk at the port's place on the bus
    kInUse,          // its lock is refused: another program holds it
    kDriveUnreadable,
    kToolMissing,
    kToolFailed,
    kTimeout,
    kTempFolder,
    kWriteFailed,
};

struct Options {
    FileSystem fileSystem = FileSystem::kNtfs;
    std::string label;
    // For each tool run; a tool still running then is stopped and the
    // format fails.
    uint32_t toolTimeoutMs = 600000;
    // Where the tools are looked for; empty: PATH, then /usr/sbin and /sbin.
    std::string toolFolder;
    // Where the images are built; empty: the system's temporary folder.
    std::string tempFolder;
    // Percent done (0 to 100), from the format's own thread.
    std::function<void(int percent)> progress;
};

struct Result {
    bool ok = false;
    Failure failure = Failure::kNone;
    uint32_t systemError = 0;  // the Windows number of the failure
    std::string message;       // what went wrong, for the log
};

// The identity a drive shows through an opened handle: its sector count
// (READ CAPACITY) and the serial number of its IDENTIFY data.
struct DriveIdentity {
    uint64_t sectors = 0;
    std::string serial;
    bool operator==(const DriveIdentity&) const = default;
};
bool ReadIdentity(storage::DriveHandle handle, DriveIdentity* out);

// Formats the drive open on handle, which the caller's tables say is
// physical drive diskNumber and the port's drive; a handle on any other
// drive is refused (kNotThisDrive) before anything is written. portPath is
// the path the port knows its drive by: the interface path of its USB disk
// ("\\?\usbstor#..."), or "\\.\PhysicalDrive%d" / "\\.\%c:"; the USB
// device it names (platform/usb) must be, or lie above, the disk's.
Result FormatDisk(storage::DriveHandle handle, int diskNumber, const std::string& portPath,
                  const Options& options);

// The file-system name of the first partition of the drive open on handle,
// from its MBR and the partition's boot sector: "NTFS", "exFAT", "FAT32",
// "FAT"; "" when none is recognised or the sectors cannot be read.
std::string FileSystemName(storage::DriveHandle handle);

// The same for physical drive diskNumber, opened for reading only.
std::string FileSystemNameOfDisk(int diskNumber);

// The tool's full path, or "" when it is not installed.
std::string FindTool(const std::string& name, const std::string& toolFolder);

}  // namespace platform::disk_format
