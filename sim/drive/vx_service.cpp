// What the running ISP offers the clear-SMART service station: DOWNLOAD
// MICROCODE of a whole ISP update image, the security lock and the MID
// (the 0xFA commands of the plain drive), and the firmware-version record
// of its system data.
#include <algorithm>
#include <cstring>

#include "sim/drive/byte_order.h"
#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

// An ISP update image is exactly this long, and names its version in the
// 8 bytes at 0x418.
constexpr uint32_t kMicrocodeImageBytes = 0xC0C00;
constexpr uint32_t kMicrocodeVersionAt = 0x418;
constexpr uint32_t kMicrocodeVersionBytes = 8;
constexpr uint8_t kDownloadWithOffsets = 0x03;

constexpr uint32_t kVersionRecordAt = 8;
constexpr uint32_t kVersionRecordBytes = 6;
constexpr int kIdentifyFirmwareWord = 23;

bool Printable(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

AtaResult VxController::IspMicrocode(AtaCall& call) {
    const uint8_t subcommand = static_cast<uint8_t>(call.current.features);
    const uint32_t blocks = call.current.count | call.current.lbaLow << 8;
    const uint64_t offset =
        (call.current.lbaMid | call.current.lbaHigh << 8) * uint64_t{kSectorSize};
    const uint64_t bytes = uint64_t{blocks} * kSectorSize;
    // Only the ISP updates itself, never a locked one, and only from pieces
    // that follow each other from the start of the image.
    const bool refused = !IspRunning() || securityLocked() || subcommand != kDownloadWithOffsets ||
                         blocks == 0 || offset != microcodeImage_.size() ||
                         offset + bytes > kMicrocodeImageBytes;
    if (refused) {
        microcodeImage_.clear();
        return AtaResult::Abort();
    }
    const uint8_t* in = call.port->FromHost(bytes);
    if (in == nullptr) {
        microcodeImage_.clear();
        return AtaResult::Abort();
    }
    microcodeImage_.insert(microcodeImage_.end(), in, in + bytes);
    if (microcodeImage_.size() < kMicrocodeImageBytes) return AtaResult::Good();
    // The last piece: the firmware takes an image that names its version.
    const uint8_t* version = microcodeImage_.data() + kMicrocodeVersionAt;
    const bool good = Printable(version, kMicrocodeVersionBytes);
    if (good) {
        microcodeVersion_.assign(reinterpret_cast<const char*>(version), kMicrocodeVersionBytes);
        ++microcodeUpdates_;
        if (!locked_) WriteSystemBlock();
    }
    microcodeImage_.clear();
    return good ? AtaResult::Good() : AtaResult::Abort();
}

AtaResult VxController::ServiceFA(Drive&, AtaCall& call) {
    if (call.current.features == 0xB4 && profile_.ignoresSecurityLock) return AtaResult::Good();
    return VendorFA(call);
}

void VxController::PutVersionRecord(uint8_t* systemPage) const {
    // An updated ISP names its own version; else the profile's.
    std::string record = profile_.fwVersionRecord;
    if (!microcodeVersion_.empty()) record = microcodeVersion_;
    for (uint32_t i = 0; i < kVersionRecordBytes; ++i) {
        systemPage[kVersionRecordAt + i] = i < record.size() ? static_cast<uint8_t>(record[i]) : 0;
    }
}

void VxController::PutMicrocodeRevision(uint8_t* identify) const {
    if (microcodeVersion_.empty()) return;
    PutAtaText(identify + 2 * kIdentifyFirmwareWord, microcodeVersion_, kMicrocodeVersionBytes);
    if (identify[510] == kIdentifySignature) {
        uint8_t sum = 0;
        for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + identify[i]);
        identify[511] = static_cast<uint8_t>(-sum);
    }
}

}  // namespace sim
