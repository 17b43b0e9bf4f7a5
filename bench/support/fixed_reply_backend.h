// A drive that does no work of its own, for benchmarks that measure only the
// program's side of a command: every SCSI command, ATA task file and vendor
// command is answered at once from replies made before the first request.
// A data-in request gets the bytes of one fixed buffer (holding the
// controller's model text where the knock looks for it), a data-out request
// is taken whole and dropped, an ATA command ends with status "ready, no
// error", and an ATA pass-through block with CK_COND set comes back as a
// CHECK CONDITION carrying that status, as a SAT bridge answers it.
//
// Two depths of the same drive: MakeFixedReplyBackend answers at the storage
// seam (the program's road down to platform::storage), and
// MakeFixedReplySgIoBackend answers at the SG_IO system call, under the Linux
// backend, so that its request and sense handling are measured too.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/storage.h"

namespace benchsupport {

// The bytes every data-in request reads (repeated for a longer one).
inline constexpr uint32_t kFixedReplyDataSize = 64 * 1024;

// `drives` physical drives, 0 to drives - 1, none of them a system disk.
std::shared_ptr<platform::storage::Backend> MakeFixedReplyBackend(int drives = 1);
std::shared_ptr<platform::storage::Backend> MakeFixedReplySgIoBackend(int drives = 1);

// The fixed data-in buffer, for checking what a read brought back.
const uint8_t* FixedReplyData();

}  // namespace benchsupport
