// A bulk-only bridge that keeps every command block the host sent it, so
// that tests see the exact 31 bytes (signature, tag, length, flags, LUN,
// command block length and command block), refused blocks included.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/drive/bulk_bridge.h"

namespace sim {

class RecordingBulkBridge {
  public:
    using Block = std::array<uint8_t, 31>;

    explicit RecordingBulkBridge(std::shared_ptr<Drive> drive) : bridge_(std::move(drive)) {}

    int WritePipe(const uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) {
        // The write that opens an exchange carries its command block.
        if (expectBlock_ && length == kBlockSize) {
            blocks_.emplace_back();
            std::memcpy(blocks_.back().data(), bytes, kBlockSize);
        }
        expectBlock_ = false;
        return bridge_.WritePipe(bytes, length, moved, systemError);
    }
    int ReadPipe(uint8_t* out, uint32_t length, uint32_t* moved, uint32_t* systemError) {
        const int ok = bridge_.ReadPipe(out, length, moved, systemError);
        // A status block ends the exchange.
        if (ok && *moved == kStatusSize && std::memcmp(out, "USBS", 4) == 0) expectBlock_ = true;
        return ok;
    }
    void ResetRecovery() {
        bridge_.ResetRecovery();
        expectBlock_ = true;
    }

    const std::vector<Block>& blocks() const { return blocks_; }

  private:
    static constexpr uint32_t kBlockSize = 31;
    static constexpr uint32_t kStatusSize = 13;

    BulkOnlyBridge bridge_;
    bool expectBlock_ = true;
    std::vector<Block> blocks_;
};

}  // namespace sim
