// Drive 0 of the backend a storage benchmark runs on: the simulated drive
// (the model: its controller's work is in the figure, its own allocations are
// counted apart), or a drive answering from fixed replies at the storage seam
// or at the SG_IO call (the program's side of a command alone).
#pragma once

#include <memory>
#include <utility>

#include "bench/support/fixed_reply_backend.h"
#include "drive_allocs.h"
#include "platform/storage.h"

namespace bench {

// The benchmarks' "drive" argument.
enum Answerer : int { kModel = 0, kFixedSeam = 1, kFixedSgIo = 2 };

class AnsweringDrive {
  public:
    // `model` is the simulated rig's backend, used when `answerer` is kModel.
    AnsweringDrive(int answerer, std::shared_ptr<platform::storage::Backend> model) {
        std::shared_ptr<platform::storage::Backend> backend;
        if (answerer == kFixedSeam) {
            backend = benchsupport::MakeFixedReplyBackend();
        } else if (answerer == kFixedSgIo) {
            backend = benchsupport::MakeFixedReplySgIoBackend();
        } else {
            backend = drives_.Wrap(std::move(model));
        }
        platform::storage::SetBackend(std::move(backend));
        handle_ = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
    }
    ~AnsweringDrive() {
        platform::storage::CloseDrive(handle_);
        platform::storage::SetBackend(nullptr);
    }
    AnsweringDrive(const AnsweringDrive&) = delete;
    AnsweringDrive& operator=(const AnsweringDrive&) = delete;

    platform::storage::DriveHandle handle() const { return handle_; }
    // What the simulated drive allocated so far; 0 for fixed replies.
    uint64_t driveAllocations() const { return drives_.count(); }

  private:
    DriveAllocations drives_;
    platform::storage::DriveHandle handle_ = platform::storage::kInvalidDriveHandle;
};

}  // namespace bench
