// A storage backend for tests that refuses the opens of one drive.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/storage.h"
#include "tests/support/forwarding_backend.h"

namespace testsupport {

// The rig's drives, except that physical drive `refused` opens only
// `allowed` more times: a drive that answered its inquiry and then cannot be
// opened again (another program took it between the two).
class RefusingBackend : public ForwardingBackend {
  public:
    RefusingBackend(std::shared_ptr<platform::storage::Backend> inner, int refused, int allowed)
        : ForwardingBackend(std::move(inner)), refused_(refused), allowed_(allowed) {}
    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        if (number == refused_ && allowed_-- <= 0) {
            *error = 5;
            return nullptr;
        }
        return ForwardingBackend::OpenPhysicalDrive(number, options, error);
    }

  private:
    int refused_;
    int allowed_;
};

}  // namespace testsupport
