// A storage backend for tests that refuses the opens of one drive.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/storage.h"

namespace testsupport {

// The rig's drives, except that physical drive `refused` opens only
// `allowed` more times: a drive that answered its inquiry and then cannot be
// opened again (another program took it between the two).
class RefusingBackend : public platform::storage::Backend {
  public:
    RefusingBackend(std::shared_ptr<platform::storage::Backend> inner, int refused, int allowed)
        : inner_(std::move(inner)), refused_(refused), allowed_(allowed) {}
    std::vector<int> PhysicalDrives() override { return inner_->PhysicalDrives(); }
    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        if (number == refused_ && allowed_-- <= 0) {
            *error = 5;
            return nullptr;
        }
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
    int refused_;
    int allowed_;
};

}  // namespace testsupport
