// Tells the program's heap allocations from the simulated drive's own: a
// backend around the rig's whose devices count what the drive allocates while
// it serves a request (its sparse media, its flash pages). The program's road
// is what the counter shows less that.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "alloc_counter.h"
#include "platform/storage.h"

namespace bench {

class DriveAllocations {
  public:
    // The allocations the drives made so far.
    uint64_t count() const { return count_; }

    // The rig's backend with every device it opens counted.
    std::shared_ptr<platform::storage::Backend> Wrap(
        std::shared_ptr<platform::storage::Backend> inner) {
        return std::make_shared<CountingBackend>(std::move(inner), &count_);
    }

  private:
    class CountingDevice final : public platform::storage::Device {
      public:
        CountingDevice(std::unique_ptr<platform::storage::Device> inner, uint64_t* count)
            : inner_(std::move(inner)), count_(count) {}
        void Scsi(const platform::storage::ScsiRequest& request,
                  platform::storage::ScsiReply& reply) override {
            const uint64_t before = AllocationCount();
            inner_->Scsi(request, reply);
            *count_ += AllocationCount() - before;
        }
        void Ata(const platform::storage::AtaRequest& request,
                 platform::storage::AtaReply& reply) override {
            const uint64_t before = AllocationCount();
            inner_->Ata(request, reply);
            *count_ += AllocationCount() - before;
        }

      private:
        std::unique_ptr<platform::storage::Device> inner_;
        uint64_t* count_;
    };

    class CountingBackend final : public platform::storage::Backend {
      public:
        CountingBackend(std::shared_ptr<platform::storage::Backend> inner, uint64_t* count)
            : inner_(std::move(inner)), count_(count) {}
        std::vector<int> PhysicalDrives() override { return inner_->PhysicalDrives(); }
        std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
            int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
            return Counted(inner_->OpenPhysicalDrive(number, options, error));
        }
        std::unique_ptr<platform::storage::Device> OpenVolume(
            char letter, const platform::storage::OpenOptions& options, uint32_t* error) override {
            return Counted(inner_->OpenVolume(letter, options, error));
        }
        bool Describe(int number, platform::storage::DriveInfo* info) override {
            return inner_->Describe(number, info);
        }
        int VolumeDisk(char letter) override { return inner_->VolumeDisk(letter); }
        uint32_t VolumeType(char letter) override { return inner_->VolumeType(letter); }
        std::unique_ptr<platform::storage::DriveClaim> Claim(int number, uint32_t* error) override {
            return inner_->Claim(number, error);
        }

      private:
        std::unique_ptr<platform::storage::Device> Counted(
            std::unique_ptr<platform::storage::Device> device) {
            if (!device) return device;
            return std::make_unique<CountingDevice>(std::move(device), count_);
        }
        std::shared_ptr<platform::storage::Backend> inner_;
        uint64_t* count_;
    };

    uint64_t count_ = 0;
};

}  // namespace bench
