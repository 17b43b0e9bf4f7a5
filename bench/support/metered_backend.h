// A backend around another whose devices run a meter around each request, so
// that a benchmark can tell what the drive behind the seam costs (its time,
// its allocations) from what the program costs. A Meter has
// `Start()`, a reading taken before a request, and `void Stop(reading)`,
// given that reading after it; one meter serves every device of the backend.
#pragma once

#include <memory>
#include <utility>

#include "platform/storage.h"
#include "tests/support/forwarding_backend.h"

namespace benchsupport {

template <typename Meter>
class MeteredBackend final : public testsupport::ForwardingBackend {
  public:
    MeteredBackend(std::shared_ptr<platform::storage::Backend> inner, std::shared_ptr<Meter> meter)
        : ForwardingBackend(std::move(inner)), meter_(std::move(meter)) {}
    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return Metered(ForwardingBackend::OpenPhysicalDrive(number, options, error));
    }
    std::unique_ptr<platform::storage::Device> OpenVolume(
        char letter, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return Metered(ForwardingBackend::OpenVolume(letter, options, error));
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

    std::shared_ptr<Meter> meter_;
};

}  // namespace benchsupport
