/*
 * Puts one partition and a file system on a port's finished drive, then reads the file system's
 * name back and opens the drive again. FormatDiskAfterMP runs that sequence on a job, and its
 * steps pass state through job->DriveHandle and the port, disk and letter tables. The second half
 * offers the same format layer behind two function pointers, for callers that name a drive by path
 * and hear the outcome through a callback. Those pointers are null until LoadFmifs binds them. The
 * script and batch builders stand apart: they return text and run nothing.
 */
#include "legacy_engine/legacy_disk_format.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "platform/disk_format.h"
#include "platform/error.h"
#include "platform/proc.h"
#include "platform/storage.h"
#include "state/setting_flags.h"

namespace {

namespace df = platform::disk_format;
namespace ps = platform::storage;

// The code below picks NTFS for 0 and exFAT for whatever else comes, so this check has to run
// before such a choice; without it an option of 7 would quietly format as exFAT.
bool KnownOption(uint32_t formatOption) {
    return formatOption == 0 || formatOption == 1;
}

// DriveIds from 'C' on are letters; below, physical drive numbers. Values
// between 24 and 'C' are neither.
bool IsLetter(uint8_t driveId) {
    return driveId >= kFirstLetterDriveId && driveId <= 'Z';
}

bool FixedPorts() {
    return SettingFlags.ENABLESORTUSB != 0;
}

// The path the port knows its drive by, for the format's check that the
// disk sits on the port's place on the USB bus: the walk's interface path of
// the port's slot in fixed-port mode, else its disk by number.
std::string PortUsbPath(int port, int disk) {
    // Ports count from 1 and slots from 0, so port 3 reads names[2]. A slot with an empty name
    // falls through to the path by disk number.
    if (FixedPorts() && port >= 1 && port <= kMaxPorts && UsbDiskTable.names[port - 1][0] != '\0') {
        return UsbDiskTable.names[port - 1];
    }
    return "\\\\.\\PhysicalDrive" + std::to_string(disk);
}

// The port whose tables name the physical drive, or 0.
int PortOfDisk(int disk) {
    for (int port = 1; port <= kMaxPorts; ++port) {
        // The lowest matching port wins. A negative disk matches nothing, so a failed number
        // lookup cannot pair with a table entry that is negative too.
        if (disk >= 0 && PortDiskTable[port] == disk) return port;
    }
    return 0;
}

}  // namespace

std::string FormatScriptName7081(int port) {
    return "PortFT" + std::to_string(port) + ".txt";
}

std::string FormatBatchName7081(char letter) {
    return std::string(1, letter) + ".bat";
}

// The order matters: the disk is wiped before its partition style is set, and the partition has to
// exist before it is formatted and lettered. Disk 3 with letter E and option 1 starts with "Select
// disk 3" and formats with "fs=exFAT".
std::string BuildFormatScript7081(int disk, char letter, uint32_t formatOption,
                                  uint32_t testerType) {
    if (!KnownOption(formatOption)) return "";
    std::string script = "Select disk " + std::to_string(disk) + "\r\n";
    script += "Clean\r\n";
    script += "convert mbr\r\n";
    script += "create partition primary\r\n";
    script += formatOption == 0 ? "format quick fs=ntfs\r\n" : "format quick fs=exFAT\r\n";
    script += "assign letter=\"" + std::string(1, letter) + "\"\r\n";
    if (testerType == kTesterPlainDisk) script += "offline disk\r\nonline disk\r\n";
    script += "exit\r\n";
    return script;
}

std::string BuildFormatBatch7081(const std::string& scriptPath, char letter, uint32_t formatOption,
                                 uint32_t testerType) {
    if (!KnownOption(formatOption)) return "";
    // Letter E with option 0 gives "format E: /Y /q /fs:NTFS /v:". The script path plays no part
    // in this form.
    if (testerType == kTesterFixture) {
        return std::string("format ") + letter +
               ": /Y /q /fs:" + (formatOption == 0 ? "NTFS" : "EXFAT") + " /v:";
    }
    return "diskpart /s " + scriptPath;
}

int RunProcessAndWait(const char* programPath, uint32_t timeoutMs) {
    if (programPath == nullptr) return 0;
    platform::proc::Process process;
    platform::proc::StartOptions options;
    options.hidden = true;
    if (!platform::proc::CreateProcess(programPath, "", options, &process)) return 0;
    uint32_t wait = platform::proc::WaitForProcess(process, timeoutMs);
    // Whatever the wait answers other than the finished state counts as a failure. The process is
    // stopped while its handle is still open, because terminating needs the handle.
    if (wait != platform::proc::kWaitObject0) {
        TraceLog("[RunProcessAndWait] %s did not finish within %u ms\n", programPath, timeoutMs);
        platform::proc::TerminateProcess(process, 1);
        platform::proc::CloseProcess(process);
        return 0;
    }
    platform::proc::CloseProcess(process);
    return 1;
}

// An open job handle takes precedence over the port's disk number. The name is matched as a prefix
// and by case, so "NTFS" followed by padding passes for option 0, while an empty name fails for
// both options.
int CheckFileSystem(VRXTest7081* job) {
    if (!KnownOption(job->FormatOption)) return 0;
    std::string name;
    if (job->DriveHandle != ps::kInvalidDriveHandle) {
        name = df::FileSystemName(job->DriveHandle);
    } else {
        const int port = static_cast<int>(job->PortNumber);
        if (port < 1 || port > kMaxPorts) return 0;
        const int disk = PortDiskTable[port];
        if (disk < 0 || disk >= kMaxDisks) return 0;
        name = df::FileSystemNameOfDisk(disk);
    }
    const char* expected = job->FormatOption == 0 ? "NTFS" : "exFAT";
    return name.compare(0, std::strlen(expected), expected) == 0 ? 1 : 0;
}

int FormatDiskAfterMP(VRXTest7081* job) {
    // Set before the first check so that every early return carries it, with SubCode naming the
    // reason. It is still 166 after a success, so the return value decides.
    job->ErrorCode = 166;
    const int port = static_cast<int>(job->PortNumber);
    const bool validPort = port >= 1 && port <= kMaxPorts;
    uint8_t letter = validPort ? PortDriveTable[port] : kNoDriveId;
    // A port out of range gets disk -1 and so leaves through the no-disk exit below, before a
    // table is indexed with it.
    const int disk = validPort ? PortDiskTable[port] : -1;
    SetPortStatusText7081(job, "Format");

    // An option without a file system has nothing to format to: refused
    // before the drive is touched.
    if (!KnownOption(job->FormatOption)) {
        job->SubCode = kFormatSubCheck;
        return 0;
    }
    // The format needs the disk the port's drive is; a letter alone does not
    // name it here.
    if (disk < 0 || disk >= kMaxDisks) {
        job->SubCode = kFormatSubNoDisk;
        return 0;
    }
    // The port's entry may hold a drive number instead of a letter; the disk's own entry is then
    // the second source. This must follow the range check, since disk is the index here.
    if (!IsLetter(letter)) letter = DiskDriveIdTable[disk];

    const uint32_t tester = g_TesterType.load();
    if (tester != kTesterPlainDisk && !TesterPowerCycle(job->DriveHandle, 1)) {
        job->SubCode = kFormatSubPower;
        CloseDriveHandle(port, job->DriveHandle, 1);
        // The closed handle is also cleared in the job, so that later code does not use it.
        job->DriveHandle = ps::kInvalidDriveHandle;
        return 0;
    }

    df::Options options;
    options.fileSystem = job->FormatOption == 0 ? df::FileSystem::kNtfs : df::FileSystem::kExfat;
    options.toolTimeoutMs = kFormatRunTimeoutMs;
    df::Result result = df::FormatDisk(job->DriveHandle, disk, PortUsbPath(port, disk), options);
    // Closed after a good and a failed format alike. With the job's handle now invalid,
    // CheckFileSystem below takes its other road and reads through the port's disk number.
    CloseDriveHandle(port, job->DriveHandle, 1);
    job->DriveHandle = ps::kInvalidDriveHandle;
    if (!result.ok) {
        TraceLog("[FormatDiskAfterMP] Port %d: %s (error %u)\n", port, result.message.c_str(),
                 result.systemError);
        job->SubCode = kFormatSubRun;
        return 0;
    }

    VendorWait(2000);
    if (!CheckFileSystem(job)) {
        job->SubCode = kFormatSubCheck;
        return 0;
    }

    // The drive keeps its letter: the tables say so for the next open.
    if (IsLetter(letter)) {
        DiskDriveIdTable[disk] = letter;
        // In fixed-port mode the port's entry keeps what it held, and just the disk's entry takes
        // the letter.
        if (!FixedPorts()) PortDriveTable[port] = letter;
    }

    ps::DriveHandle handle = ps::kInvalidDriveHandle;
    PortClaim claim;
    // The claim comes first because the open needs its pass; when the claim fails, no open is
    // tried.
    if (!claim.Take(port, job->Holder) || !OpenDriveHandle(claim.pass(), port, &handle, 0)) {
        job->SubCode = kFormatSubReopen;
        return 0;
    }
    job->DriveHandle = handle;
    return 1;
}

// ---- the volume-format library ----

FormatExFunction FormatEx = nullptr;
EnableVolumeCompressionFunction EnableVolumeCompression = nullptr;
std::atomic<uint32_t> g_FmifsPercent{0};
// FormatExCallback sets this to 1 and does not clear it, so a waiter has to zero it before
// starting another format.
std::atomic<int> g_FmifsDone{0};

namespace {

// Its address alone matters: it gives LoadFmifs a non-null handle to return.
int g_fmifsToken = 0;

// There is no return value, so the outcome reaches the caller through the done callback alone, and
// each way out calls it once. The unnamed parameters (media type, quick flag, cluster size) have
// no effect here.
void LayerFormatEx(const char* driveRoot, uint32_t, const char* fileSystem, const char* label, int,
                   uint32_t, FmifsCallback callback) {
    auto done = [&](int ok) {
        if (callback != nullptr) callback(kFmifsDone, 0, &ok);
    };
    if (driveRoot == nullptr || fileSystem == nullptr) return done(0);
    df::Options options;
    if (strcasecmp(fileSystem, "NTFS") == 0) {
        options.fileSystem = df::FileSystem::kNtfs;
    } else if (strcasecmp(fileSystem, "EXFAT") == 0) {
        options.fileSystem = df::FileSystem::kExfat;
    } else {
        return done(0);
    }
    if (label != nullptr) options.label = label;
    options.progress = [&](int percent) {
        // The callback gets the address of a local, so it must copy the number before it returns,
        // as FormatExCallback does.
        uint32_t value = static_cast<uint32_t>(percent);
        if (callback != nullptr) callback(kFmifsProgress, 0, &value);
    };
    const int disk = ps::DriveNumberOf(driveRoot);
    // Only a port's own drive: one that no port's tables name is no drive
    // of the run, whatever it is.
    const int port = PortOfDisk(disk);
    if (port == 0) {
        TraceLog("[FormatEx] %s: no port's drive\n", driveRoot);
        return done(0);
    }
    ps::DriveHandle handle = ps::OpenDrive(driveRoot);
    if (handle == ps::kInvalidDriveHandle) return done(0);
    df::Result result = df::FormatDisk(handle, disk, PortUsbPath(port, disk), options);
    // Closed before done is reported, so a caller that reacts to the callback no longer meets this
    // handle.
    ps::CloseDrive(handle);
    if (!result.ok) TraceLog("[FormatEx] %s: %s\n", driveRoot, result.message.c_str());
    done(result.ok ? 1 : 0);
}

// NTFS compression is not offered by this format.
int LayerEnableVolumeCompression(const char*, uint16_t) {
    platform::SetLastError(platform::kErrorNotSupported);
    return 0;
}

}  // namespace

FmifsHandle LoadFmifs() {
    if (df::FindTool("sfdisk", "").empty()) {
        // Cleared as well as refused, because an earlier load may have left both pointers bound.
        FormatEx = nullptr;
        EnableVolumeCompression = nullptr;
        platform::SetLastError(platform::kErrorModNotFound);
        return nullptr;
    }
    FormatEx = LayerFormatEx;
    EnableVolumeCompression = LayerEnableVolumeCompression;
    return &g_fmifsToken;
}

// Loads are not counted: one call with a non-null handle unbinds both functions for every user,
// even after two loads.
void FreeFmifs(FmifsHandle handle) {
    if (handle == nullptr) return;
    FormatEx = nullptr;
    EnableVolumeCompression = nullptr;
}

int FormatExCallback(uint32_t command, uint32_t, void* data) {
    if (command == kFmifsProgress && data != nullptr) {
        g_FmifsPercent = *static_cast<uint32_t*>(data);
    } else if (command == kFmifsDone) {
        // The result behind data is not looked at, so the flag says that the format ended, not
        // that it succeeded.
        g_FmifsDone = 1;
    }
    return 1;
}
