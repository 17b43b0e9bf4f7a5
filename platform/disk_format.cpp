/*
 * Puts a fresh partition table and an NTFS or exFAT file system on a USB drive, and tells which
 * file system a drive holds. FormatDisk first proves that the handle, the disk number and the port
 * all mean the same drive, then takes its lock. The system's tools work only on sparse image files
 * in a temporary folder, and the result is sent to the drive as SCSI writes through the caller's
 * handle. No sector is written until the checks have passed and both tools have succeeded, so an
 * earlier failure leaves the drive's contents as they were.
 */
#include "platform/disk_format.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/proc.h"
#include "platform/usb.h"

namespace platform::disk_format {

namespace {

namespace ps = platform::storage;
// The sector size assumed in all offsets and lengths here. ReadCapacity returns false for a drive
// with another size, which keeps such a drive out of FormatDisk.
constexpr uint32_t kSector = 512;
// One partition from 1 MiB on, as the system's own partitioning tools lay it.
constexpr uint64_t kPartitionStart = 2048;
// Sectors moved by one transfer while the image goes onto the drive.
constexpr uint32_t kChunkSectors = 128;

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// True only when the call worked, the drive reported status 0 and exactly the requested bytes
// moved; a short transfer counts as a failure. With length 0 the direction and data pointer are
// replaced by "none".
bool Scsi(ps::DriveHandle handle, const uint8_t* cdb, uint8_t cdbLength, ps::Direction direction,
          uint8_t* data, uint32_t length) {
    uint8_t sense[32] = {};
    ps::ScsiRequest request;
    request.cdb = cdb;
    request.cdbLength = cdbLength;
    request.direction = length == 0 ? ps::Direction::kNone : direction;
    request.data = length == 0 ? nullptr : data;
    request.dataLength = length;
    request.sense = sense;
    request.senseCapacity = sizeof sense;
    request.timeoutSeconds = 30;
    ps::ScsiReply reply;
    return ps::ScsiPassThrough(handle, request, reply) == 1 && reply.scsiStatus == 0 &&
           reply.transferred == length;
}

// READ(10)/WRITE(10) while the address fits, else the 16-byte forms.
bool Transfer(ps::DriveHandle handle, uint64_t lba, uint32_t count, uint8_t* data, bool write) {
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 10;
    // The short form has 16 bits for the count, which the chunks of at most 128 sectors used here
    // never exceed. The address goes in high byte first: sector 2048 (0x800) puts 0x08 in cdb[4]
    // and 0x00 in cdb[5].
    if (lba + count <= 0xFFFFFFFFull) {
        cdb[0] = write ? 0x2A : 0x28;
        for (int i = 0; i < 4; ++i) cdb[2 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
        cdb[7] = static_cast<uint8_t>(count >> 8);
        cdb[8] = static_cast<uint8_t>(count);
    } else {
        cdbLength = 16;
        cdb[0] = write ? 0x8A : 0x88;
        for (int i = 0; i < 8; ++i) cdb[2 + i] = static_cast<uint8_t>(lba >> (56 - 8 * i));
        for (int i = 0; i < 4; ++i) cdb[10 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    }
    return Scsi(handle, cdb, cdbLength, write ? ps::Direction::kOut : ps::Direction::kIn, data,
                count * kSector);
}

bool ReadCapacity(ps::DriveHandle handle, uint64_t* sectors) {
    uint8_t cdb10[10] = {0x25};
    uint8_t data[32] = {};
    // READ CAPACITY(10) answers with the address of the last sector and the sector size, both
    // big-endian, so the number of sectors is one more than the address.
    if (!Scsi(handle, cdb10, sizeof cdb10, ps::Direction::kIn, data, 8)) return false;
    uint32_t last = Be32(data);
    // All ones means that the last address does not fit 32 bits; the 16-byte command then gives it
    // in 64 bits.
    if (last != 0xFFFFFFFF) {
        *sectors = static_cast<uint64_t>(last) + 1;
        return Be32(data + 4) == kSector;
    }
    uint8_t cdb16[16] = {0x9E, 0x10};
    // The low byte of the allocation length, equal to the 32 bytes asked for below.
    cdb16[13] = 32;
    if (!Scsi(handle, cdb16, sizeof cdb16, ps::Direction::kIn, data, 32)) return false;
    *sectors = (static_cast<uint64_t>(Be32(data)) << 32 | Be32(data + 4)) + 1;
    return Be32(data + 8) == kSector;
}

// IDENTIFY DEVICE words 10-19, bytes swapped in each word, blanks trimmed.
bool ReadSerial(ps::DriveHandle handle, std::string* serial) {
    uint8_t data[kSector] = {};
    ps::AtaRequest request;
    request.current.command = 0xEC;
    request.flags = ps::kAtaDrdyRequired | ps::kAtaDataIn;
    request.data = data;
    request.dataLength = sizeof data;
    request.timeoutSeconds = 10;
    ps::AtaReply reply;
    if (ps::AtaPassThrough(handle, request, reply) != 1 ||
        (reply.status() & ps::kAtaStatusErr) != 0) {
        return false;
    }
    std::string text;
    // Words 10 to 19 are bytes 20 to 39. Each word holds its first character in the high byte, so
    // the bytes "BA" are read as "AB".
    for (int i = 20; i < 40; i += 2) {
        text += static_cast<char>(data[i + 1]);
        text += static_cast<char>(data[i]);
    }
    // The length 2 is given because the set contains a NUL, at which a plain C string would end. A
    // serial of nothing but blanks and NULs becomes empty and still counts as read.
    size_t first = text.find_first_not_of(" \0", 0, 2);
    size_t last = text.find_last_not_of(" \0", std::string::npos, 2);
    *serial = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    return true;
}

Result Fail(Failure failure, uint32_t error, std::string message) {
    Result result;
    result.failure = failure;
    result.systemError = error;
    result.message = std::move(message);
    return result;
}

// One argument of a command line. Quotes and backslashes are dropped: no
// label or path of ours needs them, and they would end the group.
std::string Quote(const std::string& arg) {
    std::string plain;
    for (char c : arg) {
        if (c != '"' && c != '\\') plain += c;
    }
    return "\"" + plain + "\"";
}

// Runs a tool to its end within the time-out; a tool that overstays is
// stopped, since a format that may still be writing is no finished format.
Result RunTool(const std::string& name, const std::string& program, const std::string& commandLine,
               uint32_t timeoutMs) {
    proc::Process process;
    if (!proc::CreateProcess(program, commandLine, {}, &process)) {
        // Read first, before the message is built, so that no other call can change the error.
        uint32_t error = GetLastError();
        return Fail(Failure::kToolMissing, error, "cannot start " + program);
    }
    uint32_t wait = proc::WaitForProcess(process, timeoutMs);
    // Any result but a finished process ends up here, a failed wait included, and is reported as a
    // time-out.
    if (wait != proc::kWaitObject0) {
        proc::TerminateProcess(process, 1);
        proc::CloseProcess(process);
        return Fail(Failure::kTimeout, kErrorSemTimeout,
                    name + " did not finish within " + std::to_string(timeoutMs) + " ms");
    }
    uint32_t code = 0;
    proc::GetExitCodeProcess(process, &code);
    proc::CloseProcess(process);
    if (code != 0) {
        return Fail(Failure::kToolFailed, kErrorGenFailure,
                    name + " failed with exit code " + std::to_string(code));
    }
    return Result{true, Failure::kNone, 0, {}};
}

const char* PackageOf(const std::string& tool) {
    if (tool == "sfdisk") return "fdisk";
    if (tool == "mkntfs") return "ntfs-3g";
    if (tool == "mkfs.exfat") return "exfatprogs";
    return "";
}

// A temporary folder that removes itself.
class TempFolder {
  public:
    explicit TempFolder(const std::string& parent) {
        std::string base = parent;
        if (base.empty()) {
            const char* env = getenv("TMPDIR");
            base = env != nullptr && *env != '\0' ? env : "/tmp";
        }
        std::string pattern = base + "/mastrel-format-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer with its terminator. If
        // it fails, path_ stays empty, which FormatDisk checks.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    }
    ~TempFolder() {
        if (path_.empty()) return;
        // With an error code remove_all reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

bool MakeSparseFile(const std::string& path, uint64_t bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Sets the length without writing data, so on a file system with sparse files an image as
    // large as the drive takes almost no space. Unwritten parts read as zeros.
    bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    close(fd);
    return ok;
}

// Writes every sector range the tool wrote in the image (its data, not its
// holes) to the drive from sector base on.
bool CopyImage(ps::DriveHandle handle, const std::string& image, uint64_t base,
               const std::function<void(uint64_t done, uint64_t total)>& step) {
    int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<uint8_t> buffer(kChunkSectors * kSector);
    bool ok = size >= 0;
    off_t at = 0;
    while (ok && at < size) {
        off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            // ENXIO: no data after this point. Any other error: a file
            // system without hole queries; copy everything from here.
            if (errno == ENXIO) break;
            data = at;
        }
        off_t hole = lseek(fd, data, SEEK_HOLE);
        // Without an answer the data is taken to run to the end of the file.
        if (hole < 0) hole = size;
        // Whole sectors around the data.
        off_t from = data / kSector * kSector;
        // Data in bytes 1000 to 4999 gives from = 512 and to = 5120, which is 9 whole sectors.
        off_t to = std::min<off_t>((hole + kSector - 1) / kSector * kSector, size);
        for (off_t pos = from; ok && pos < to;) {
            uint32_t sectors = static_cast<uint32_t>(
                std::min<off_t>(kChunkSectors, (to - pos + kSector - 1) / kSector));
            size_t bytes = static_cast<size_t>(sectors) * kSector;
            // Cleared for each chunk, so a short read leaves zeros after its data and not bytes of
            // the chunk before.
            std::fill(buffer.begin(), buffer.begin() + static_cast<long>(bytes), 0);
            ssize_t got = pread(fd, buffer.data(), bytes, pos);
            // pos is a multiple of 512 throughout, so the division is exact: with base 2048, byte
            // 65536 of the image goes to sector 2176.
            ok = got >= 0 && Transfer(handle, base + static_cast<uint64_t>(pos) / kSector, sectors,
                                      buffer.data(), true);
            pos += static_cast<off_t>(bytes);
            // Reports the position in the image and not the bytes written, so the progress jumps
            // ahead over holes.
            if (step) step(static_cast<uint64_t>(pos), static_cast<uint64_t>(size));
        }
        // The sectors up to here are done, even where rounding took the range past the start of
        // the hole.
        at = to;
    }
    close(fd);
    return ok;
}

bool ZeroSectors(ps::DriveHandle handle, uint64_t first, uint64_t count) {
    std::vector<uint8_t> zeros(kChunkSectors * kSector, 0);
    while (count != 0) {
        // The last transfer takes what is left: 2047 sectors go out as 15 transfers of 128 and one
        // of 127. A count of 0 writes nothing and succeeds.
        uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(count, kChunkSectors));
        if (!Transfer(handle, first, sectors, zeros.data(), true)) return false;
        first += sectors;
        count -= sectors;
    }
    return true;
}

// Needs a full 512-byte sector. NTFS and exFAT carry their name at byte 3, FAT32 at byte 82 and
// the older FAT forms at byte 54, where "FAT" matches both FAT12 and FAT16. A sector without the
// 55 AA signature or a known name gives an empty string.
std::string NameFromBootSector(const uint8_t* boot) {
    if (boot[510] != 0x55 || boot[511] != 0xAA) return "";
    if (std::memcmp(boot + 3, "NTFS    ", 8) == 0) return "NTFS";
    if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0) return "exFAT";
    if (std::memcmp(boot + 82, "FAT32   ", 8) == 0) return "FAT32";
    if (std::memcmp(boot + 54, "FAT", 3) == 0) return "FAT";
    return "";
}

// The disk is a USB disk at, or below, the device the port's path names.
bool OnPortsBus(int diskNumber, const std::string& portPath) {
    const usb::Topology tree = usb::CurrentBackend()->Walk();
    const usb::Node* port = nullptr;
    if (portPath.rfind("\\\\?\\", 0) == 0) {
        port = usb::FindInterfaceDevice(tree.controllers, portPath);
    } else {
        port = usb::FindDiskDevice(tree.controllers, ps::DriveNumberOf(portPath));
    }
    return port != nullptr && usb::HoldsDisk(*port, diskNumber);
}

// The drive's exclusive lock for as long as the format runs; a lock the
// caller held already stays the caller's.
class Lock {
  public:
    explicit Lock(ps::DriveHandle handle) : handle_(handle) {
        // A dismount that succeeds is taken as the sign that this handle already holds the lock.
        // Only a lock taken by this object sets taken_, and only that one is released in the
        // destructor.
        if (ps::DismountDrive(handle) == 1) {
            held_ = true;  // the caller's
        } else {
            held_ = taken_ = ps::LockDrive(handle) == 1;
        }
    }
    ~Lock() {
        if (taken_) {
            // The unlock may change the last error, so the value the caller would see is put back
            // afterwards.
            const uint32_t error = GetLastError();
            ps::UnlockDrive(handle_);
            SetLastError(error);
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return held_; }

  private:
    ps::DriveHandle handle_;
    bool held_ = false;
    bool taken_ = false;
};

}  // namespace

// Fills out only when both the size and the serial could be read; otherwise it is left as it was.
bool ReadIdentity(ps::DriveHandle handle, DriveIdentity* out) {
    DriveIdentity identity;
    if (!ReadCapacity(handle, &identity.sectors) || !ReadSerial(handle, &identity.serial)) {
        return false;
    }
    *out = identity;
    return true;
}

std::string FindTool(const std::string& name, const std::string& toolFolder) {
    std::vector<std::string> folders;
    // A given folder replaces the search path altogether, so a tool that is missing there is not
    // looked for elsewhere.
    if (!toolFolder.empty()) {
        folders.push_back(toolFolder);
    } else {
        const char* path = getenv("PATH");
        std::string list = path != nullptr ? path : "";
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            // Empty entries are skipped: ":/usr/bin" yields only "/usr/bin".
            if (end > start) folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        // The formatting tools often live in these folders, which an ordinary user's PATH may
        // lack.
        folders.insert(folders.end(), {"/usr/sbin", "/sbin"});
    }
    for (const std::string& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// Runs in fixed stages: identify the drive, lock it, find the tools, build the images, write them.
// The lock and the temporary folder are local objects, so each return releases them. Progress is 0
// before the first tool, 10 after the table, 50 after the formatter and 100 at the end.
Result FormatDisk(ps::DriveHandle handle, int diskNumber, const std::string& portPath,
                  const Options& options) {
    auto progress = [&](int percent) {
        if (options.progress) options.progress(percent);
    };
    DriveIdentity own;
    if (!ReadIdentity(handle, &own)) {
        return Fail(Failure::kDriveUnreadable, GetLastError() ? GetLastError() : kErrorIoDevice,
                    "the port's drive does not report its size and serial number");
    }
    // 4096 sectors, or 2 MiB: the first MiB stays outside the partition and at least as much must
    // be left for it.
    if (own.sectors < 2 * kPartitionStart) {
        return Fail(Failure::kDriveUnreadable, kErrorInvalidParameter,
                    "the port's drive is too small for a partition");
    }
    // The tables name the disk by number; they may be stale or name a disk
    // of this machine, and a format wipes whatever it is given.
    ps::DriveInfo info;
    if (!ps::DescribeDrive(diskNumber, &info)) {
        return Fail(Failure::kNotThisDrive, kErrorFileNotFound,
                    "disk " + std::to_string(diskNumber) + " is not there");
    }
    ps::DriveInfo ownInfo;
    // The port's own drive that cannot say what it is counts as this machine's.
    if (info.systemDisk || !ps::QueryDriveInfo(handle, &ownInfo) || ownInfo.systemDisk ||
        ps::IsDriveMounted(handle)) {
        return Fail(Failure::kSystemDisk, kErrorAccessDenied,
                    "disk " + std::to_string(diskNumber) + " holds a file system of this machine");
    }
    // Every write goes through the handle, so the handle itself must be on
    // the disk checked here: another drive that only shows the same size and
    // serial number (a disk inside the machine, a clone on another port) is
    // never written.
    const int handleDisk = ps::DriveNumberOfHandle(handle);
    if (handleDisk != diskNumber) {
        return Fail(Failure::kNotThisDrive, kErrorInvalidParameter,
                    "disk " + std::to_string(diskNumber) +
                        " is not the port's drive: the port's handle is on " +
                        (handleDisk < 0 ? std::string("no known disk")
                                        : "disk " + std::to_string(handleDisk)));
    }
    // Only a drive on the port's own place on the bus: a disk inside the
    // machine is never a port's, whether something is mounted on it or not.
    if (!OnPortsBus(diskNumber, portPath)) {
        return Fail(Failure::kNotOnPortsBus, kErrorAccessDenied,
                    "disk " + std::to_string(diskNumber) +
                        " is not on the USB bus under the port's "
                        "path " +
                        (portPath.empty() ? std::string("(none)") : portPath));
    }
    // The system's own word on the handle's drive must agree with the walk.
    if (ownInfo.busType != ps::kBusTypeUsb) {
        return Fail(Failure::kNotOnPortsBus, kErrorAccessDenied,
                    "disk " + std::to_string(diskNumber) +
                        " is no USB disk to the system (bus type " +
                        std::to_string(ownInfo.busType) + ")");
    }
    Lock lock(handle);
    if (!lock.held()) {
        const uint32_t error = GetLastError() ? GetLastError() : kErrorSharingViolation;
        return Fail(Failure::kInUse, error,
                    "disk " + std::to_string(diskNumber) + " is in use by another program");
    }
    // Opens the disk a second time by its number and compares size and serial with those read
    // through the port's handle. Read access is enough for that.
    ps::OpenOptions readOnly;
    readOnly.write = false;
    ps::DriveHandle named =
        ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(diskNumber), readOnly);
    DriveIdentity other;
    bool same = named != ps::kInvalidDriveHandle && ReadIdentity(named, &other) && other == own;
    // Closed whether or not the identities match, before the result is judged.
    if (named != ps::kInvalidDriveHandle) ps::CloseDrive(named);
    if (!same) {
        return Fail(Failure::kNotThisDrive, kErrorInvalidParameter,
                    "disk " + std::to_string(diskNumber) + " is not the port's drive (serial " +
                        own.serial + ", " + std::to_string(own.sectors) + " sectors)");
    }

    const std::string formatter = options.fileSystem == FileSystem::kNtfs ? "mkntfs" : "mkfs.exfat";
    std::string tools[2] = {FindTool("sfdisk", options.toolFolder),
                            FindTool(formatter, options.toolFolder)};
    std::string shell = FindTool("sh", options.toolFolder.empty() ? "" : options.toolFolder);
    // A tool folder need not bring its own shell.
    if (shell.empty()) shell = "/bin/sh";
    const std::string names[2] = {"sfdisk", formatter};
    // Both tools are looked for before any file is made, and the message names the first one that
    // is missing.
    for (int i = 0; i < 2; ++i) {
        if (tools[i].empty()) {
            return Fail(
                Failure::kToolMissing, kErrorFileNotFound,
                names[i] + " is not installed (Debian package " + PackageOf(names[i]) + ")");
        }
    }

    TempFolder temp(options.tempFolder);
    // The paths go into single quotes inside the shell command, which such a character would end
    // early, and Quote would drop a double quote and so change the path.
    if (temp.path().empty() || temp.path().find_first_of("\"'") != std::string::npos) {
        return Fail(Failure::kTempFolder, kErrorPathNotFound, "no temporary folder for the format");
    }
    const std::string diskImage = temp.path() + "/disk.img";
    const std::string partImage = temp.path() + "/part.img";
    const std::string layout = temp.path() + "/layout.txt";
    progress(0);

    // The partition table: one primary partition (type 7, NTFS and exFAT
    // alike) from 1 MiB to the end of the disk.
    {
        FILE* f = std::fopen(layout.c_str(), "wb");
        if (f == nullptr) return Fail(Failure::kTempFolder, kErrorPathNotFound, "cannot write");
        std::fprintf(f, "label: dos\nstart=%llu, type=7\n",
                     static_cast<unsigned long long>(kPartitionStart));
        std::fclose(f);
    }
    // As long as the whole drive, because sfdisk takes the end of the disk from the file's size.
    if (!MakeSparseFile(diskImage, own.sectors * kSector)) {
        return Fail(Failure::kTempFolder, kErrorDiskFull, "cannot make the disk image");
    }
    // sfdisk takes its script on standard input only.
    Result run =
        RunTool("sfdisk", shell,
                "-c " + Quote("exec '" + tools[0] + "' -q '" + diskImage + "' < '" + layout + "'"),
                options.toolTimeoutMs);
    // The exec in the command puts sfdisk in the shell's place, so the process that RunTool waits
    // for, and stops at the time-out, is sfdisk itself.
    if (!run.ok) return run;
    uint8_t mbr[kSector] = {};
    {
        int fd = open(diskImage.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t got = fd >= 0 ? pread(fd, mbr, sizeof mbr, 0) : -1;
        if (fd >= 0) close(fd);
        if (got != static_cast<ssize_t>(sizeof mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) {
            return Fail(Failure::kToolFailed, kErrorGenFailure, "sfdisk wrote no partition table");
        }
    }
    // The first partition entry begins at byte 446, with its start sector at offset 8 and its
    // length at offset 12, low byte first: 00 08 00 00 is 2048.
    const uint64_t start = Le32(mbr + 446 + 8);
    const uint64_t length = Le32(mbr + 446 + 12);
    // The sum is made in 64 bits, so two large 32-bit values cannot wrap round and pass.
    if (start == 0 || length == 0 || start + length > own.sectors) {
        return Fail(Failure::kToolFailed, kErrorGenFailure, "sfdisk laid out no partition");
    }
    progress(10);

    // Holds the partition alone, so byte 0 of this file belongs at sector start of the drive.
    if (!MakeSparseFile(partImage, length * kSector)) {
        return Fail(Failure::kTempFolder, kErrorDiskFull, "cannot make the partition image");
    }
    std::string commandLine;
    if (options.fileSystem == FileSystem::kNtfs) {
        // Quick, on a file: the sector size, the partition's start and a
        // geometry are told rather than asked from a device.
        commandLine = "-Q -F -q -s 512 -p " + std::to_string(start) + " -H 255 -S 63";
        if (!options.label.empty()) commandLine += " -L " + Quote(options.label);
    } else {
        if (!options.label.empty()) commandLine += "-L " + Quote(options.label) + " ";
    }
    // Adds a space only where one is missing. For exFAT with the label DATA the line is -L "DATA"
    // and then the quoted image path; without a label it is the path alone.
    commandLine += (commandLine.empty() || commandLine.back() == ' ' ? "" : " ") + Quote(partImage);
    run = RunTool(formatter, tools[1], commandLine, options.toolTimeoutMs);
    if (!run.ok) return run;
    progress(50);

    // Onto the drive: what a clean leaves (nothing before the partition),
    // the table, then the file system.
    uint8_t sector[kSector];
    // The steps below stop at the first failure. Zeroing the last sectors, up to 1 MiB, clears a
    // backup partition table there, and it must precede the image copy, which may put file system
    // data in the same sectors. Sector 0 is left out of the zeroing and written last, so the new
    // table appears only once the file system is in place.
    std::memcpy(sector, mbr, sizeof sector);
    bool ok =
        ZeroSectors(handle, 1, start - 1) &&
        ZeroSectors(handle, own.sectors - std::min<uint64_t>(kPartitionStart, length),
                    std::min<uint64_t>(kPartitionStart, length)) &&
        CopyImage(handle, partImage, start,
                  [&](uint64_t done, uint64_t total) {
                      // Maps the copy onto 50 to 99: half of the image gives 50 + 24 = 74. The
                      // divisor is kept at 1 or more.
                      progress(50 + static_cast<int>(done * 49 / std::max<uint64_t>(total, 1)));
                  }) &&
        Transfer(handle, 0, 1, sector, true);
    if (!ok) {
        return Fail(Failure::kWriteFailed, GetLastError() ? GetLastError() : kErrorWriteFault,
                    "writing the file system to the drive failed");
    }
    progress(100);
    return Result{true, Failure::kNone, 0, {}};
}

// Looks at the first partition entry only and writes nothing. An empty string stands for a failed
// read, a missing table and an unknown file system alike.
std::string FileSystemName(ps::DriveHandle handle) {
    uint8_t sector[kSector] = {};
    if (!Transfer(handle, 0, 1, sector, false) || sector[510] != 0x55 || sector[511] != 0xAA) {
        return "";
    }
    const uint64_t start = Le32(sector + 446 + 8);
    const uint64_t length = Le32(sector + 446 + 12);
    if (start == 0 || length == 0) return "";
    // Reuses the buffer, which is possible because start and length have already been taken out of
    // it.
    if (!Transfer(handle, start, 1, sector, false)) return "";
    return NameFromBootSector(sector);
}

// Opens the disk by number for reading, asks FileSystemName and closes it again; a disk that
// cannot be opened also gives an empty string.
std::string FileSystemNameOfDisk(int diskNumber) {
    ps::OpenOptions readOnly;
    readOnly.write = false;
    ps::DriveHandle handle =
        ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(diskNumber), readOnly);
    if (handle == ps::kInvalidDriveHandle) return "";
    std::string name = FileSystemName(handle);
    ps::CloseDrive(handle);
    return name;
}

}  // namespace platform::disk_format
