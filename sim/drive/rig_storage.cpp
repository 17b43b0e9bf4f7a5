// The rig as a storage backend: its drives by physical drive number and
// volume letter, opened, described and claimed as on a real machine.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/error.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"

namespace sim {

namespace {

// Serves storage requests from the rig's shared state: a drive number or volume letter is looked
// up there, and opening it yields a device that forwards SCSI and ATA commands to the simulated
// drive. The backend copies no drive list, so each call sees the rig as it stands then. Opening
// acquires the drive in shared or exclusive mode, and destroying the device releases it in that
// same mode, so the two must stay paired. Failed opens and claims return null and put a platform
// error code in the caller's variable.
class RigDevice final : public platform::storage::Device {
  public:
    RigDevice(std::shared_ptr<Drive> drive, bool exclusive, uint64_t owner)
        : drive_(std::move(drive)), exclusive_(exclusive), owner_(owner) {}
    ~RigDevice() override { drive_->Release(exclusive_); }

    // Each command carries whose work the handle was opened for.
    void Scsi(const platform::storage::ScsiRequest& request,
              platform::storage::ScsiReply& reply) override {
        drive_->Scsi(request, reply, owner_);
    }
    void Ata(const platform::storage::AtaRequest& request,
             platform::storage::AtaReply& reply) override {
        drive_->Ata(request, reply, owner_);
    }

  private:
    std::shared_ptr<Drive> drive_;
    bool exclusive_;
    uint64_t owner_;
};

class RigBackend final : public platform::storage::Backend {
  public:
    explicit RigBackend(std::shared_ptr<Rig::State> state) : state_(std::move(state)) {}

    std::vector<int> PhysicalDrives() override {
        std::vector<int> numbers;
        // This walks the map directly and so must hold the mutex itself. Find takes the same
        // non-recursive mutex, so calling it inside this loop would deadlock.
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& [number, drive] : state_->drives) {
            if (!drive->gone()) numbers.push_back(number);
        }
        return numbers;
    }

    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return Open(state_->Find(number), options, error);
    }

    std::unique_ptr<platform::storage::Device> OpenVolume(
        char letter, const platform::storage::OpenOptions& options, uint32_t* error) override {
        // The lookup upper-cases the drive's configured letter but not the one passed in: a drive
        // configured as 'd' is found for 'D', not for 'd'.
        return Open(state_->FindLetter(letter), options, error);
    }

    // A missing or departed drive gives false and leaves info untouched.
    bool Describe(int number, platform::storage::DriveInfo* info) override {
        std::shared_ptr<Drive> drive = state_->Find(number);
        if (!drive) return false;
        info->busType = drive->config().busType;
        info->commandQueueing = drive->config().commandQueueing;
        info->systemDisk = drive->config().systemDisk;
        return true;
    }

    int VolumeDisk(char letter) override { return state_->LetterDisk(letter); }

    uint32_t VolumeType(char letter) override {
        // LetterDisk answers -1 when no present drive has the letter; 0 is a valid drive number,
        // hence the test for >= 0.
        return state_->LetterDisk(letter) >= 0 ? platform::storage::kVolumeFixed
                                               : platform::storage::kVolumeNoRootDir;
    }

    // Another program's hold, or a mounted file system, keeps the rig's
    // drive from being claimed, as on a real machine.
    std::unique_ptr<platform::storage::DriveClaim> Claim(int number, uint32_t* error) override {
        std::shared_ptr<Drive> drive = state_->Find(number);
        if (!drive) {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        if (drive->inUse() || drive->config().systemDisk) {
            *error = platform::kErrorSharingViolation;
            return nullptr;
        }
        return std::make_unique<platform::storage::DriveClaim>();
    }

  private:
    // Writes *error only on failure. The lookup has already dropped its lock, so the drive may
    // leave the bus before this point, which is why gone() is asked again.
    std::unique_ptr<platform::storage::Device> Open(std::shared_ptr<Drive> drive,
                                                    const platform::storage::OpenOptions& options,
                                                    uint32_t* error) {
        // A drive that left the bus is no longer there to open.
        if (!drive || drive->gone()) {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        // A refused acquire creates no device, so nothing is released for it; after a successful
        // one, the device's destructor gives the hold back.
        if (!drive->Acquire(options.exclusive)) {
            *error = platform::kErrorSharingViolation;
            return nullptr;
        }
        return std::make_unique<RigDevice>(std::move(drive), options.exclusive, options.owner);
    }

    std::shared_ptr<Rig::State> state_;
};

}  // namespace

// Every backend made here shares the rig's one state, so a change to the rig shows through all of
// them.
std::shared_ptr<platform::storage::Backend> Rig::MakeBackend() {
    return std::make_shared<RigBackend>(state_);
}

}  // namespace sim
