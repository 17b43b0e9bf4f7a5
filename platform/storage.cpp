#include "platform/storage.h"

#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/backend_slot.h"
#include "platform/error.h"
#include "platform/storage_sgio.h"

namespace platform::storage {

namespace {

BackendSlot<Backend> g_backend([] { return MakeSgIoBackend(); });

// Open drives live in a fixed table so that a request finds its device with
// no allocation and a stale handle (closed, reopened slot) is refused. The
// handle is the slot index in the low byte and the slot's generation above.
constexpr int kSlotCount = 256;
constexpr uint32_t kGenerationMask = 0x7FFFFF;

// A drive can hang inside one request for its whole time-out, so a slot's
// lock is only ever held to read or change the slot: a request takes its
// device out (shared) and runs without it. Opening another drive, or closing
// this handle while its request hangs, never waits for the drive; the device
// goes when its last request has ended.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<Device> device;
    uint32_t generation = 0;
    int drive = -1;  // the physical drive, -1 when unknown
    std::shared_ptr<Backend> backend;
    bool locked = false;  // holds a share of the drive's claim
};

// One claim per drive and backend for the whole program, shared by the
// locks of its handles. Making a claim asks the drive's backend, which may
// wait on that drive: only handles of the same drive wait for it (the entry's
// own lock), never the table.
struct ClaimEntry {
    std::mutex mutex;
    std::unique_ptr<DriveClaim> claim;
    int holders = 0;
};
std::mutex g_claimMutex;  // the map only
std::map<std::pair<const Backend*, int>, std::shared_ptr<ClaimEntry>> g_claims;

std::shared_ptr<ClaimEntry> FindClaim(const Backend* backend, int drive) {
    std::lock_guard<std::mutex> lock(g_claimMutex);
    std::shared_ptr<ClaimEntry>& entry = g_claims[{backend, drive}];
    if (!entry) entry = std::make_shared<ClaimEntry>();
    return entry;
}

void ReleaseClaim(const Backend* backend, int drive) {
    std::shared_ptr<ClaimEntry> entry = FindClaim(backend, drive);
    std::lock_guard<std::mutex> lock(entry->mutex);
    if (entry->holders > 0 && --entry->holders == 0) entry->claim.reset();
}

std::array<Slot, kSlotCount>& Slots() {
    static std::array<Slot, kSlotCount> slots;
    return slots;
}

DriveHandle InstallDevice(std::unique_ptr<Device> device, int drive,
                          std::shared_ptr<Backend> backend) {
    auto& slots = Slots();
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = slots[i];
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (slot.device) continue;
        slot.generation = (slot.generation + 1) & kGenerationMask;
        if (slot.generation == 0) slot.generation = 1;
        slot.device = std::move(device);
        slot.drive = drive;
        slot.backend = std::move(backend);
        slot.locked = false;
        return static_cast<DriveHandle>((static_cast<intptr_t>(slot.generation) << 8) | i);
    }
    SetLastError(kErrorNotEnoughMemory);
    return kInvalidDriveHandle;
}

// The slot of a handle, or nullptr; its lock is for reading and changing
// the slot only, never for a request.
Slot* FindSlot(DriveHandle handle, std::unique_lock<std::mutex>& lock) {
    if (handle <= 0) return nullptr;
    int index = static_cast<int>(handle & 0xFF);
    uint32_t generation = static_cast<uint32_t>(handle >> 8);
    if (generation == 0 || generation > kGenerationMask) return nullptr;
    Slot& slot = Slots()[index];
    lock = std::unique_lock<std::mutex>(slot.mutex);
    if (!slot.device || slot.generation != generation) return nullptr;
    return &slot;
}

// What a request needs of an open handle, taken out of its slot.
struct Opened {
    std::shared_ptr<Device> device;
    std::shared_ptr<Backend> backend;
    int drive = -1;
    bool locked = false;
};

bool Take(DriveHandle handle, Opened* out) {
    std::unique_lock<std::mutex> lock;
    Slot* slot = FindSlot(handle, lock);
    if (slot == nullptr) return false;
    out->device = slot->device;
    out->backend = slot->backend;
    out->drive = slot->drive;
    out->locked = slot->locked;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// "\\.\PhysicalDrive<n>" gives n; "\\.\<letter>:" gives the letter.
struct DriveName {
    int physical = -1;
    char letter = 0;
};

bool ParseDriveName(std::string_view name, DriveName* out) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
    name.remove_prefix(kPrefix.size());
    if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        out->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return true;
    }
    constexpr std::string_view kPhysical = "PhysicalDrive";
    if (name.size() <= kPhysical.size() ||
        !EqualsNoCase(name.substr(0, kPhysical.size()), kPhysical)) {
        return false;
    }
    name.remove_prefix(kPhysical.size());
    if (name.size() > 3) return false;
    int number = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    out->physical = number;
    return true;
}

template <typename Reply>
int Refuse(Reply& reply, uint32_t error) {
    reply = Reply{};
    reply.systemError = error;
    SetLastError(error);
    return 0;
}

// The outcome of a request the device answered. A reply that claims more
// than the buffers hold cannot be trusted and fails the call.
template <typename Reply>
int Finish(Reply& reply, bool claimsTooMuch) {
    if (reply.systemError == kErrorSuccess && claimsTooMuch) return Refuse(reply, kErrorIoDevice);
    if (reply.systemError != kErrorSuccess) {
        SetLastError(reply.systemError);
        return 0;
    }
    return 1;
}

}  // namespace

void SetBackend(std::shared_ptr<Backend> backend) {
    g_backend.Set(std::move(backend));
}

std::shared_ptr<Backend> CurrentBackend() {
    return g_backend.Get();
}

DriveHandle OpenDrive(std::string_view name, const OpenOptions& options) {
    DriveName parsed;
    if (!ParseDriveName(name, &parsed)) {
        SetLastError(kErrorInvalidName);
        return kInvalidDriveHandle;
    }
    std::shared_ptr<Backend> backend = CurrentBackend();
    uint32_t error = kErrorFileNotFound;
    std::unique_ptr<Device> device;
    int drive = parsed.letter != 0 ? backend->VolumeDisk(parsed.letter) : parsed.physical;
    DriveInfo info;
    if (options.write && drive >= 0 && backend->Describe(drive, &info) && info.systemDisk) {
        SetLastError(kErrorAccessDenied);
        return kInvalidDriveHandle;
    }
    if (parsed.letter != 0) {
        device = backend->OpenVolume(parsed.letter, options, &error);
    } else if (parsed.physical < kMaxPhysicalDrives) {
        device = backend->OpenPhysicalDrive(parsed.physical, options, &error);
    }
    if (!device) {
        SetLastError(error == kErrorSuccess ? kErrorFileNotFound : error);
        return kInvalidDriveHandle;
    }
    return InstallDevice(std::move(device), drive < kMaxPhysicalDrives ? drive : -1,
                         std::move(backend));
}

int CloseDrive(DriveHandle handle) {
    // A request still running keeps its device until it ends.
    std::shared_ptr<Device> closing;
    std::shared_ptr<Backend> backend;
    int drive = -1;
    bool locked = false;
    {
        std::unique_lock<std::mutex> lock;
        if (Slot* slot = FindSlot(handle, lock)) {
            closing = std::move(slot->device);
            backend = std::move(slot->backend);
            drive = slot->drive;
            locked = std::exchange(slot->locked, false);
        }
    }
    if (!closing) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (locked) ReleaseClaim(backend.get(), drive);
    return 1;
}

int ScsiPassThrough(DriveHandle handle, const ScsiRequest& request, ScsiReply& reply) {
    if (request.cdb == nullptr || request.cdbLength == 0 || request.cdbLength > 16 ||
        (request.dataLength != 0 &&
         (request.data == nullptr || request.direction == Direction::kNone)) ||
        (request.senseCapacity != 0 && request.sense == nullptr)) {
        return Refuse(reply, kErrorInvalidParameter);
    }
    Opened opened;
    if (!Take(handle, &opened)) return Refuse(reply, kErrorInvalidHandle);
    reply = ScsiReply{};
    opened.device->Scsi(request, reply);
    return Finish(
        reply, reply.senseLength > request.senseCapacity || reply.transferred > request.dataLength);
}

int AtaPassThrough(DriveHandle handle, const AtaRequest& request, AtaReply& reply) {
    bool dataIn = (request.flags & kAtaDataIn) != 0;
    bool dataOut = (request.flags & kAtaDataOut) != 0;
    if ((dataIn && dataOut) || (request.dataLength != 0 && request.data == nullptr) ||
        (request.dataLength != 0 && !dataIn && !dataOut)) {
        return Refuse(reply, kErrorInvalidParameter);
    }
    Opened opened;
    if (!Take(handle, &opened)) return Refuse(reply, kErrorInvalidHandle);
    reply = AtaReply{};
    opened.device->Ata(request, reply);
    return Finish(reply, reply.transferred > request.dataLength);
}

std::vector<int> EnumeratePhysicalDrives() {
    std::vector<int> drives;
    for (int number : CurrentBackend()->PhysicalDrives()) {
        if (number >= 0 && number < kMaxPhysicalDrives) drives.push_back(number);
    }
    return drives;
}

bool Backend::Describe(int, DriveInfo*) {
    return false;
}

int Backend::VolumeDisk(char) {
    return -1;
}

uint32_t Backend::VolumeType(char) {
    return kVolumeNoRootDir;
}

std::unique_ptr<DriveClaim> Backend::Claim(int, uint32_t*) {
    return std::make_unique<DriveClaim>();
}

int DriveNumberOf(std::string_view name) {
    DriveName parsed;
    if (!ParseDriveName(name, &parsed)) return -1;
    std::shared_ptr<Backend> backend = CurrentBackend();
    int drive = parsed.letter != 0 ? backend->VolumeDisk(parsed.letter) : parsed.physical;
    DriveInfo info;
    if (drive < 0 || drive >= kMaxPhysicalDrives || !backend->Describe(drive, &info)) return -1;
    return drive;
}

int DescribeDrive(int number, DriveInfo* info) {
    *info = DriveInfo{};
    if (number < 0 || number >= kMaxPhysicalDrives || !CurrentBackend()->Describe(number, info)) {
        *info = DriveInfo{};
        SetLastError(kErrorFileNotFound);
        return 0;
    }
    return 1;
}

int QueryDriveInfo(DriveHandle handle, DriveInfo* info) {
    *info = DriveInfo{};
    Opened opened;
    if (!Take(handle, &opened)) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (opened.drive < 0 || !opened.backend->Describe(opened.drive, info)) {
        *info = DriveInfo{};
        SetLastError(kErrorFileNotFound);
        return 0;
    }
    return 1;
}

int DriveNumberOfHandle(DriveHandle handle) {
    Opened opened;
    if (!Take(handle, &opened)) {
        SetLastError(kErrorInvalidHandle);
        return -1;
    }
    if (opened.drive < 0) {
        SetLastError(kErrorFileNotFound);
        return -1;
    }
    return opened.drive;
}

uint32_t GetVolumeType(char letter) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) return kVolumeNoRootDir;
    return CurrentBackend()->VolumeType(
        static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
}

int LockDrive(DriveHandle handle) {
    Opened opened;
    if (!Take(handle, &opened)) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (opened.locked) return 1;
    if (opened.drive < 0) {
        SetLastError(kErrorInvalidFunction);
        return 0;
    }
    const Backend* backend = opened.backend.get();
    {
        std::shared_ptr<ClaimEntry> entry = FindClaim(backend, opened.drive);
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (!entry->claim) {
            uint32_t error = kErrorSharingViolation;
            entry->claim = opened.backend->Claim(opened.drive, &error);
            if (!entry->claim) {
                SetLastError(error == kErrorSuccess ? kErrorSharingViolation : error);
                return 0;
            }
        }
        ++entry->holders;
    }
    // The share is the handle's unless it was closed, or locked by another
    // call of its owner, while the claim was made.
    bool closed = false;
    bool kept = false;
    {
        std::unique_lock<std::mutex> lock;
        Slot* slot = FindSlot(handle, lock);
        closed = slot == nullptr;
        if (slot != nullptr && !slot->locked) kept = slot->locked = true;
    }
    if (kept) return 1;
    ReleaseClaim(backend, opened.drive);
    if (!closed) return 1;
    SetLastError(kErrorInvalidHandle);
    return 0;
}

int UnlockDrive(DriveHandle handle) {
    // The backend is kept alive until its claim is released: a close on
    // another thread may drop the slot's reference meanwhile, and a new
    // backend at the same address would find this one's claim.
    std::shared_ptr<Backend> backend;
    int drive = -1;
    {
        std::unique_lock<std::mutex> lock;
        Slot* slot = FindSlot(handle, lock);
        if (slot == nullptr) {
            SetLastError(kErrorInvalidHandle);
            return 0;
        }
        if (!std::exchange(slot->locked, false)) {
            SetLastError(kErrorNotLocked);
            return 0;
        }
        backend = slot->backend;
        drive = slot->drive;
    }
    ReleaseClaim(backend.get(), drive);
    return 1;
}

int DismountDrive(DriveHandle handle) {
    Opened opened;
    if (!Take(handle, &opened)) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (!opened.locked) {
        SetLastError(kErrorAccessDenied);
        return 0;
    }
    return 1;
}

int IsDriveMounted(DriveHandle handle) {
    DriveInfo info;
    return QueryDriveInfo(handle, &info) && info.systemDisk ? 1 : 0;
}

}  // namespace platform::storage
