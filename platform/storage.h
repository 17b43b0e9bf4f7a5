// Drives as the program sees them: opened by their Windows names
// ("\\.\PhysicalDrive3", "\\.\E:"), carrying one SCSI command descriptor block
// or one ATA task file per request, and answering the way the Windows
// pass-through calls do: a Windows-numbered system error when the request
// could not be carried, else the SCSI status with its sense data, or the ATA
// registers. A backend does the real work: Linux SG_IO by default, or the
// simulated rig that the program start installs when MASTREL_SIM names one.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::storage {

// An opened drive. All bits set is the invalid handle, as on Windows.
using DriveHandle = intptr_t;
inline constexpr DriveHandle kInvalidDriveHandle = -1;

// Physical drives 0 to 23 are the ones the program looks at.
inline constexpr int kMaxPhysicalDrives = 24;

enum class Direction : uint8_t { kNone, kIn, kOut };

struct ScsiRequest {
    const uint8_t* cdb = nullptr;
    uint8_t cdbLength = 0;  // 1 to 16
    Direction direction = Direction::kNone;
    uint8_t* data = nullptr;  // dataLength bytes; read from for kOut, written for kIn
    uint32_t dataLength = 0;
    uint8_t* sense = nullptr;  // room for senseCapacity bytes
    uint8_t senseCapacity = 0;
    uint32_t timeoutSeconds = 0;
};

struct ScsiReply {
    // 0 when the request reached the device and came back; else the Windows
    // number (121 time-out, 55 device gone, ...) and the fields below are 0.
    uint32_t systemError = 0;
    uint8_t scsiStatus = 0;    // 2 = CHECK CONDITION
    uint8_t senseLength = 0;   // sense bytes written, never above senseCapacity
    uint32_t transferred = 0;  // data bytes moved, never above dataLength
};

// The seven task-file registers. In a reply, `command` holds the status
// register and `features` the error register.
struct AtaRegisters {
    uint8_t features = 0;
    uint8_t count = 0;
    uint8_t lbaLow = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
    uint8_t device = 0;
    uint8_t command = 0;

    bool operator==(const AtaRegisters&) const = default;
};

// The flag bits of an ATA pass-through request, with their Windows values.
enum AtaFlags : uint8_t {
    kAtaDrdyRequired = 0x01,
    kAtaDataIn = 0x02,
    kAtaDataOut = 0x04,
    kAta48Bit = 0x08,  // `previous` carries the high bytes
    kAtaUseDma = 0x10,
};

// ATA status register bits.
inline constexpr uint8_t kAtaStatusErr = 0x01;
inline constexpr uint8_t kAtaStatusDrq = 0x08;
inline constexpr uint8_t kAtaStatusDf = 0x20;
inline constexpr uint8_t kAtaStatusDrdy = 0x40;
inline constexpr uint8_t kAtaStatusBsy = 0x80;

struct AtaRequest {
    AtaRegisters current;
    AtaRegisters previous;
    uint8_t flags = kAtaDrdyRequired;
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    uint32_t timeoutSeconds = 0;
};

struct AtaReply {
    uint32_t systemError = 0;  // as in ScsiReply
    AtaRegisters current;      // command = status, features = error
    AtaRegisters previous;
    uint32_t transferred = 0;

    uint8_t status() const { return current.command; }
    uint8_t error() const { return current.features; }
};

// What the system knows of a physical drive besides its commands.
struct DriveInfo {
    uint8_t busType = 0;  // the Windows bus type numbering: 1 SCSI, 7 USB, 11 SATA
    bool commandQueueing = false;
    // Holds a mounted file system or the swap of this machine: never opened
    // for writing, never scanned.
    bool systemDisk = false;
};
inline constexpr uint8_t kBusTypeScsi = 1;
inline constexpr uint8_t kBusTypeUsb = 7;
inline constexpr uint8_t kBusTypeSata = 11;

// What a drive letter names, in the numbering of the Windows call.
inline constexpr uint32_t kVolumeNoRootDir = 1;
inline constexpr uint32_t kVolumeRemovable = 2;
inline constexpr uint32_t kVolumeFixed = 3;
inline constexpr uint32_t kVolumeCdRom = 5;

// This program's hold on a drive that keeps every other program from using
// it; released when destroyed.
class DriveClaim {
  public:
    virtual ~DriveClaim() = default;
};

struct OpenOptions {
    bool write = true;       // read and write access, else read only
    bool exclusive = false;  // nobody else may hold the drive open
    // Whose work the handle serves (the hold of the program's claim on the
    // drive; 0 untold). A real drive cannot tell; the simulated rig's drives
    // note it with each command, so that a test sees two works' commands
    // interleave in one drive.
    uint64_t owner = 0;
};

// One opened drive of a backend. A device is used by one thread at a time
// (the handle's owner); the backend keeps what drives share thread-safe. A
// request still running when its handle is closed keeps its device until it
// ends.
class Device {
  public:
    virtual ~Device() = default;
    // The request is checked by the caller (lengths, buffers, direction);
    // the device fills every field of the reply.
    virtual void Scsi(const ScsiRequest& request, ScsiReply& reply) = 0;
    virtual void Ata(const AtaRequest& request, AtaReply& reply) = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    // The physical drive numbers present, ascending, each below kMaxPhysicalDrives.
    virtual std::vector<int> PhysicalDrives() = 0;
    // nullptr with *error set (2 no such drive, 5 access denied, 32 in use, 55 gone).
    virtual std::unique_ptr<Device> OpenPhysicalDrive(int number, const OpenOptions& options,
                                                      uint32_t* error) = 0;
    virtual std::unique_ptr<Device> OpenVolume(char letter, const OpenOptions& options,
                                               uint32_t* error) = 0;
    // false when the drive is not there.
    virtual bool Describe(int number, DriveInfo* info);
    // The physical drive a letter's volume lies on, or -1.
    virtual int VolumeDisk(char letter);
    // One of the kVolume values for a letter.
    virtual uint32_t VolumeType(char letter);
    // Keeps every other program off the drive; nullptr with *error (32 when
    // another program holds it or a file system on it is mounted).
    virtual std::unique_ptr<DriveClaim> Claim(int number, uint32_t* error);
};

// The backend every later open goes to; nullptr returns to Linux SG_IO.
// Handles opened before stay with the backend that opened them.
void SetBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> CurrentBackend();

// Opens "\\.\PhysicalDrive%d" or "\\.\%c:" (case-insensitive). The handle, or
// kInvalidDriveHandle with GetLastError() set: 123 for a name of neither
// form, 2 for a drive that is not there, 5 for writing to a system disk, else
// the backend's number.
DriveHandle OpenDrive(std::string_view name, const OpenOptions& options = {});
// 1, or 0 with GetLastError() 6 for a handle that is not open. It never
// waits for a request running on the handle (a hung drive's command ends
// later, on its own); no later request reaches the device through it.
int CloseDrive(DriveHandle handle);

// One request on an opened drive. 1 when it came back from the device (look
// at the status), 0 with reply.systemError and GetLastError() set when it did
// not: 6 for a handle that is not open, 87 for a request that does not hold
// together (no CDB, a CDB over 16 bytes, a data length without a buffer or a
// direction, data with a direction of none).
int ScsiPassThrough(DriveHandle handle, const ScsiRequest& request, ScsiReply& reply);
int AtaPassThrough(DriveHandle handle, const AtaRequest& request, AtaReply& reply);

// The physical drives of the current backend, ascending.
std::vector<int> EnumeratePhysicalDrives();

// The physical drive a name opens ("\\.\PhysicalDrive%d", or the drive of a
// letter's volume), or -1.
int DriveNumberOf(std::string_view name);
// 1 with *info filled, or 0 with GetLastError() 2 for a drive that is not there.
int DescribeDrive(int number, DriveInfo* info);
// The same for the drive an opened handle is on (6 for a handle not open).
int QueryDriveInfo(DriveHandle handle, DriveInfo* info);
// The physical drive an opened handle is on (a letter's handle: the drive
// of its volume), or -1 with GetLastError() 6 for a handle not open, 2 when
// the drive is not known.
int DriveNumberOfHandle(DriveHandle handle);
// One of the kVolume values.
uint32_t GetVolumeType(char letter);

// The volume controls of an opened drive. LockDrive keeps every other
// program off the drive until UnlockDrive or CloseDrive; the locks of one
// program's handles share one hold on the drive. 0 with GetLastError() 32
// when another program holds the drive or a file system on it is mounted.
int LockDrive(DriveHandle handle);
int UnlockDrive(DriveHandle handle);
// Nothing of this machine stays mounted on a locked drive: 1 when the
// handle holds the lock, else 0 with 5.
int DismountDrive(DriveHandle handle);
// 1 when a file system on the handle's drive is mounted.
int IsDriveMounted(DriveHandle handle);

}  // namespace platform::storage
