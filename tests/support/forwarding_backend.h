// A storage backend that hands every call to another: the base of the test
// and benchmark backends that change one call (refuse an open, wrap the
// devices it opens) and leave the rest to the rig's.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/storage.h"

namespace testsupport {

class ForwardingBackend : public platform::storage::Backend {
  public:
    explicit ForwardingBackend(std::shared_ptr<platform::storage::Backend> inner)
        : inner_(std::move(inner)) {}
    std::vector<int> PhysicalDrives() override { return inner_->PhysicalDrives(); }
    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return inner_->OpenPhysicalDrive(number, options, error);
    }
    std::unique_ptr<platform::storage::Device> OpenVolume(
        char letter, const platform::storage::OpenOptions& options, uint32_t* error) override {
        return inner_->OpenVolume(letter, options, error);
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
    std::shared_ptr<platform::storage::Backend> inner_;
};

}  // namespace testsupport
