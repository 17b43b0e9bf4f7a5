/*
 * Carries drive requests down as SG_IO calls and turns the kernel's answers into Windows error
 * numbers, SCSI status and transfer counts. The backend maps a drive number to a /dev name and
 * opens it; the device it returns owns that descriptor. Scsi and Ata both go through Send, which
 * fills one sg_io_hdr and leaves the verdict to InterpretReply; Ata then looks for the ATA
 * registers in the sense. The backend, its devices and its claims share one SgIoSystem, which
 * therefore outlives every descriptor they have to close.
 */
#include "platform/storage_sgio.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "platform/sysfs.h"

namespace platform::storage {

namespace {

// Host byte values of the SCSI midlayer (not in the user-space headers).
constexpr uint16_t kDidOk = 0x00;
constexpr uint16_t kDidNoConnect = 0x01;
constexpr uint16_t kDidBusBusy = 0x02;
constexpr uint16_t kDidTimeOut = 0x03;
constexpr uint16_t kDidBadTarget = 0x04;
constexpr uint16_t kDidTransportFailfast = 0x0F;
// Driver byte values (low nibble).
constexpr uint16_t kDriverTimeout = 0x06;
constexpr uint16_t kDriverSense = 0x08;

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kScsiBusy = 0x08;
constexpr uint8_t kScsiTaskSetFull = 0x28;

// Only small letters may follow "sd": "sda" and "sdab" pass, the partition "sda1" fails on its
// digit, and a bare "sd" is too short.
bool IsWholeSdDisk(const std::string& name) {
    if (name.size() < 3 || name.compare(0, 2, "sd") != 0) return false;
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Multiplies in 64 bits and clamps to the header's range. 5 seconds give 5000; 4294968 seconds
// would be 4294968000 ms, which cut to 32 bits is a timeout of only 704 ms.
unsigned int TimeoutMillis(uint32_t seconds) {
    uint64_t ms = static_cast<uint64_t>(seconds) * 1000u;
    return static_cast<unsigned int>(
        std::min<uint64_t>(ms, std::numeric_limits<unsigned int>::max()));
}

// Clears the whole reply first, so that no status or count from an earlier call stays beside the
// error.
void Fail(ScsiReply& reply, uint32_t error) {
    reply = ScsiReply{};
    reply.systemError = error;
}

// The kernel's answer as the Windows pass-through reports it. A reply that
// claims more sense or data than was asked for is a failed call, never read.
void InterpretReply(const sg_io_hdr& header, ScsiReply& reply) {
    // Has to come before the subtraction at the end, which is unsigned: with 512 bytes asked for,
    // a residual of 512 gives 0 transferred, but 600 would wrap to 4294967208. Without data
    // dxfer_len is 0, so only a residual of 0 passes.
    if (header.sb_len_wr > header.mx_sb_len || header.resid < 0 ||
        static_cast<unsigned int>(header.resid) > header.dxfer_len) {
        return Fail(reply, kErrorIoDevice);
    }
    // The host byte tells whether the command reached the drive and came back, so it is judged
    // before the driver byte and the SCSI status.
    switch (header.host_status) {
        case kDidOk:
            break;
        case kDidNoConnect:
        case kDidBadTarget:
        case kDidTransportFailfast:
            return Fail(reply, kErrorDevNotExist);
        case kDidTimeOut:
            return Fail(reply, kErrorSemTimeout);
        case kDidBusBusy:
            return Fail(reply, kErrorBusy);
        default:
            return Fail(reply, kErrorIoDevice);
    }
    uint16_t driver = header.driver_status & 0x0F;
    if (driver == kDriverTimeout) return Fail(reply, kErrorSemTimeout);
    // A driver error fails the call only when a good SCSI status would hide it. With any other
    // status the reply goes through, and the caller judges by status and sense. kDriverSense only
    // says that sense came along.
    if (driver != 0 && driver != kDriverSense && header.status == kScsiGood) {
        return Fail(reply, kErrorIoDevice);
    }
    reply.systemError = kErrorSuccess;
    reply.scsiStatus = header.status;
    reply.senseLength = header.sb_len_wr;
    reply.transferred = header.dxfer_len - static_cast<unsigned int>(header.resid);
}

class SgIoDevice final : public Device {
  public:
    SgIoDevice(std::shared_ptr<SgIoSystem> system, int fd) : system_(std::move(system)), fd_(fd) {}
    ~SgIoDevice() override { system_->Close(fd_); }

    void Scsi(const ScsiRequest& request, ScsiReply& reply) override {
        Send(request.cdb, request.cdbLength, request.direction, request.data, request.dataLength,
             request.sense, request.senseCapacity, request.timeoutSeconds, reply);
    }

    // Sorts the answer in steps: a failed call keeps its error number, a good status gets a
    // filled-in status register, check condition is searched for the real registers, and the rest
    // becomes an error. An ATA error inside the registers is not turned into systemError; the
    // caller has to read the status register.
    void Ata(const AtaRequest& request, AtaReply& reply) override {
        uint8_t cdb[16];
        sat::BuildPassThrough16(request, cdb);
        Direction direction = Direction::kNone;
        if (request.dataLength != 0) {
            direction = (request.flags & kAtaDataIn) ? Direction::kIn : Direction::kOut;
        }
        uint8_t sense[32] = {};
        ScsiReply scsi;
        Send(cdb, sizeof cdb, direction, request.data, request.dataLength, sense, sizeof sense,
             request.timeoutSeconds, scsi);
        reply = AtaReply{};
        if (scsi.systemError != kErrorSuccess) {
            reply.systemError = scsi.systemError;
            return;
        }
        reply.transferred = scsi.transferred;
        if (scsi.scsiStatus == kScsiGood) {
            // A bridge that ignores CK_COND only says the command ended well.
            reply.current.command = kAtaStatusDrdy | 0x10;
            return;
        }
        // Check condition is an ordinary ending here, since the block asks for the registers even
        // on success. The sense is therefore searched before the status counts as a failure.
        if (scsi.scsiStatus == kScsiCheckCondition &&
            sat::ParseAtaStatusSense(sense, scsi.senseLength, &reply.current, &reply.previous)) {
            return;
        }
        // Starts afresh, so that neither the count set above nor anything the parse wrote goes out
        // with an error.
        reply = AtaReply{};
        if (scsi.scsiStatus == kScsiCheckCondition) {
            // Refused without ATA registers: the bridge does not carry the command.
            bool illegal = sat::SenseKey(sense, scsi.senseLength) == sat::kSenseIllegalRequest;
            reply.systemError = illegal ? kErrorInvalidFunction : kErrorIoDevice;
        } else if (scsi.scsiStatus == kScsiBusy || scsi.scsiStatus == kScsiTaskSetFull) {
            reply.systemError = kErrorBusy;
        } else {
            reply.systemError = kErrorIoDevice;
        }
    }

  private:
    void Send(const uint8_t* cdb, uint8_t cdbLength, Direction direction, uint8_t* data,
              uint32_t dataLength, uint8_t* sense, uint8_t senseCapacity, uint32_t timeoutSeconds,
              ScsiReply& reply) {
        sg_io_hdr header;
        std::memset(&header, 0, sizeof header);
        header.interface_id = 'S';
        // Either sign of no data is enough. dxfer_len and dxferp then keep the zeros of the
        // memset, and the caller's buffer is not handed to the kernel.
        if (dataLength == 0 || direction == Direction::kNone) {
            header.dxfer_direction = SG_DXFER_NONE;
        } else {
            header.dxfer_direction =
                direction == Direction::kIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
            header.dxfer_len = dataLength;
            header.dxferp = data;
        }
        header.cmd_len = cdbLength;
        header.cmdp = const_cast<unsigned char*>(cdb);
        header.mx_sb_len = senseCapacity;
        header.sbp = sense;
        header.timeout = TimeoutMillis(timeoutSeconds);
        // An errno means the call itself failed, and the header is not read. 0 says only that the
        // header was filled in; InterpretReply still has to find out how the command went.
        int err = system_->SgIo(fd_, &header);
        if (err != 0) return Fail(reply, StorageErrorFromErrno(err));
        InterpretReply(header, reply);
    }

    std::shared_ptr<SgIoSystem> system_;
    int fd_;
};

class SgIoBackend final : public Backend {
    class Held final : public DriveClaim {
      public:
        Held(std::shared_ptr<SgIoSystem> system, int fd) : system_(std::move(system)), fd_(fd) {}
        ~Held() override { system_->Close(fd_); }

      private:
        std::shared_ptr<SgIoSystem> system_;
        int fd_;
    };

  public:
    explicit SgIoBackend(std::shared_ptr<SgIoSystem> system) : system_(std::move(system)) {}

    // Numbers run from 0 without gaps, up to kMaxPhysicalDrives: three disks give 0, 1 and 2. No
    // disk is opened here, so a listed drive can still refuse to open.
    std::vector<int> PhysicalDrives() override {
        size_t count = SortDiskNames(system_->DiskNames()).size();
        std::vector<int> drives;
        for (size_t i = 0; i < count && i < static_cast<size_t>(kMaxPhysicalDrives); ++i) {
            drives.push_back(static_cast<int>(i));
        }
        return drives;
    }

    std::unique_ptr<Device> OpenPhysicalDrive(int number, const OpenOptions& options,
                                              uint32_t* error) override {
        // The number counts in the list as it is now. When a disk goes, those behind it move down:
        // without sda, drive 0 is sdb.
        std::vector<std::string> names = SortDiskNames(system_->DiskNames());
        if (number < 0 || static_cast<size_t>(number) >= names.size()) {
            *error = kErrorFileNotFound;
            return nullptr;
        }
        // O_NONBLOCK lets a removable drive be opened without a medium, so that commands still
        // reach it. O_CLOEXEC keeps the descriptor out of programs started later.
        int flags = (options.write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
        if (options.exclusive) flags |= O_EXCL;
        int err = 0;
        int fd = system_->Open("/dev/" + names[static_cast<size_t>(number)], flags, &err);
        if (fd < 0) {
            *error = StorageErrorFromErrno(err);
            return nullptr;
        }
        return std::make_unique<SgIoDevice>(system_, fd);
    }

    // Linux has no drive letters; volumes are reached through the rig only.
    std::unique_ptr<Device> OpenVolume(char, const OpenOptions&, uint32_t* error) override {
        *error = kErrorFileNotFound;
        return nullptr;
    }

    bool Describe(int number, DriveInfo* info) override {
        std::vector<std::string> names = SortDiskNames(system_->DiskNames());
        if (number < 0 || static_cast<size_t>(number) >= names.size()) return false;
        const std::string& name = names[static_cast<size_t>(number)];
        const std::string device = system_->root + "/sys/block/" + name + "/device";
        std::string where = sysfs::Resolve(device);
        if (where.find("/usb") != std::string::npos) {
            info->busType = kBusTypeUsb;
        } else if (where.find("/ata") != std::string::npos) {
            info->busType = kBusTypeSata;
        } else {
            info->busType = kBusTypeScsi;
        }
        // A missing file reads as "", which atoi makes 0, so an unknown depth counts as no
        // queueing. So does a depth of 1; 32 counts as queueing.
        info->commandQueueing = std::atoi(sysfs::ReadLine(device + "/queue_depth").c_str()) > 1;
        info->systemDisk = sysfs::SystemDisks(system_->root).count(name) != 0;
        return true;
    }

    // O_EXCL on a block device: refused while a file system on it is
    // mounted or another program holds it the same way.
    std::unique_ptr<DriveClaim> Claim(int number, uint32_t* error) override {
        std::vector<std::string> names = SortDiskNames(system_->DiskNames());
        if (number < 0 || static_cast<size_t>(number) >= names.size()) {
            *error = kErrorFileNotFound;
            return nullptr;
        }
        int err = 0;
        int fd = system_->Open("/dev/" + names[static_cast<size_t>(number)],
                               O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC, &err);
        if (fd < 0) {
            *error = StorageErrorFromErrno(err);
            return nullptr;
        }
        return std::make_unique<Held>(system_, fd);
    }

  private:
    std::shared_ptr<SgIoSystem> system_;
};

}  // namespace

// A /dev that cannot be read gives an empty list, which the backend treats as a machine without
// drives.
std::vector<std::string> SgIoSystem::DiskNames() {
    std::vector<std::string> names;
    DIR* dir = ::opendir("/dev");
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (IsWholeSdDisk(name)) names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

int SgIoSystem::Open(const std::string& path, int flags, int* err) {
    int fd = ::open(path.c_str(), flags);
    *err = fd < 0 ? errno : 0;
    return fd;
}

int SgIoSystem::SgIo(int fd, sg_io_hdr* header) {
    return ::ioctl(fd, SG_IO, header) < 0 ? errno : 0;
}

void SgIoSystem::Close(int fd) {
    ::close(fd);
}

std::shared_ptr<Backend> MakeSgIoBackend(std::shared_ptr<SgIoSystem> system) {
    if (!system) system = std::make_shared<SgIoSystem>();
    return std::make_shared<SgIoBackend>(std::move(system));
}

// Filters again what DiskNames returned, since an override may list anything. A duplicate would
// take a drive number of its own and shift the disks after it.
std::vector<std::string> SortDiskNames(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return !IsWholeSdDisk(name); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Plain alphabetical order would put sdaa before sdb. Comparing lengths first gives sda,
        // sdb, sdz, sdaa.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// EBUSY, the answer to a refused exclusive open, becomes a sharing violation, while a busy bus or
// drive status gives kErrorBusy, so the two can be told apart. An errno not listed becomes an I/O
// error, never success.
uint32_t StorageErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENODEV:
        case ENXIO:
            return kErrorDevNotExist;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case EBUSY:
            return kErrorSharingViolation;
        case ENOENT:
            return kErrorFileNotFound;
        case EINVAL:
        case EFAULT:
            return kErrorInvalidParameter;
        case ENOTTY:
            return kErrorInvalidFunction;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        default:
            return kErrorIoDevice;
    }
}

}  // namespace platform::storage
