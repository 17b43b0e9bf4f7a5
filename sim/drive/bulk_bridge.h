// The device side of a USB bridge's bulk-only protocol in front of a
// simulated drive: a 31-byte "USBC" command block on the out pipe, the data
// phase the block announced, then a 13-byte "USBS" status block on the in
// pipe. The bridge runs the command block's CDB on the drive and keeps the
// sense of a failed command for REQUEST SENSE, as bridges do.
//
// Wrong sequences fail the way a bridge makes them fail: a block that is not
// a valid command block stalls both pipes until a reset recovery; a transfer
// against the announced direction stalls its pipe and ends in a phase error;
// a read while the bridge waits for the host gets no answer (121). A drive
// that times out leaves the bridge silent until a reset recovery; a drive that
// is gone takes the pipes with it (55).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/drive/drive.h"

namespace sim {

class BulkOnlyBridge {
  public:
    explicit BulkOnlyBridge(std::shared_ptr<Drive> drive);

    // The bulk-out pipe: up to length bytes; *moved the bytes taken. 0 with
    // *systemError when the pipe failed.
    int WritePipe(const uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError);
    // The bulk-in pipe: up to length bytes into out; fewer is a short packet.
    int ReadPipe(uint8_t* out, uint32_t length, uint32_t* moved, uint32_t* systemError);

    // Clears stalls and waits for a new command block.
    void ResetRecovery();

    // Keeps every command block the bridge took from now on (tests that
    // check the exact blocks a host sent).
    void SetBlockLog(bool on) {
        logging_ = on;
        blocks_.clear();
    }
    const std::vector<std::array<uint8_t, 31>>& blocks() const { return blocks_; }

  private:
    enum class State { kCommand, kDataOut, kDataIn, kStatus, kStalled, kSilent };

    void Execute();
    void EndCommand(uint8_t status, uint32_t residue);

    std::shared_ptr<Drive> drive_;
    State state_ = State::kCommand;
    // The command block being served.
    uint32_t tag_ = 0;
    uint32_t length_ = 0;
    bool in_ = false;
    uint8_t lun_ = 0;
    uint8_t cdb_[16] = {};
    uint8_t cdbLength_ = 0;
    // The data phase: bytes the drive gave (in) or the host sent (out).
    std::vector<uint8_t> data_;
    uint32_t available_ = 0;  // bytes of data_ that hold data
    uint32_t done_ = 0;       // bytes moved across the pipe
    uint8_t status_[13] = {};
    uint8_t sense_[32] = {};
    uint8_t senseLength_ = 0;
    bool logging_ = false;
    std::vector<std::array<uint8_t, 31>> blocks_;
};

}  // namespace sim
