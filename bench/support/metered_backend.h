// A backend around another whose devices run a meter around each request, so
// that a benchmark can tell what the drive behind the seam costs (its time,
// its allocations) from what the program costs. A Meter has
// `Start()`, a reading taken before a request, and `void Stop(reading)`,
// given that reading after it; one meter serves every device of the backend.
#pragma once

#include <memory>
#include <utility>

#include "platform/storage.h"

namespace benchsupport {

template <typename Meter>
class MeteredBackend final : public platform::storage::Backend {
  public:
    MeteredBackend(std::shared_ptr<platform::storage::Backend> inner, std::shared_ptr<Meter> meter)
        : inner_(std::move(inner)), meter_(std::move(meter)) {}
    std::vector<int> PhysicalDrives() override { return inner_->PhysicalDrives(); }
    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return Metered(inner_->OpenPhysicalDrive(number, options, error));
    }
    std::unique_ptr<platform::storage::Device> OpenVolume(
        char letter, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return Metered(inner_->OpenVolume(letter, options, error));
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
    class Device final : public platform::storage::Device {
      public:
        Device(std::unique_ptr<platform::storage::Device> inner, std::shared_ptr<Meter> meter)
            : inner_(std::move(inner)), meter_(std::move(meter)) {}
        void Scsi(const platform::storage::ScsiRequest& request,
                  platform::storage::ScsiReply& reply) override {
            const auto started = meter_->Start();
            inner_->Scsi(request, reply);
            meter_->Stop(started);
        }
        void Ata(const platform::storage::AtaRequest& request,
                 platform::storage::AtaReply& reply) override {
            const auto started = meter_->Start();
            inner_->Ata(request, reply);
            meter_->Stop(started);
        }

      private:
        std::unique_ptr<platform::storage::Device> inner_;
        std::shared_ptr<Meter> meter_;
    };

    std::unique_ptr<platform::storage::Device> Metered(
        std::unique_ptr<platform::storage::Device> device) {
        if (!device) return device;
        return std::make_unique<Device>(std::move(device), meter_);
    }

    std::shared_ptr<platform::storage::Backend> inner_;
    std::shared_ptr<Meter> meter_;
};

}  // namespace benchsupport
