/*
 * Runs one USB bulk-only exchange at a time as a state machine over state_. WritePipe takes a
 * command block, collects data the host sends, and calls Execute once everything announced has
 * arrived. Execute answers REQUEST SENSE itself or passes the CDB to the drive, and has EndCommand
 * prepare the status block. ReadPipe then hands out the available data, followed by that block,
 * and returns to waiting for a command. ResetRecovery is the way out of the stalled and silent
 * states.
 */
#include "sim/drive/bulk_bridge.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "sim/drive/byte_order.h"

namespace sim {

namespace {

namespace sat = platform::storage::sat;

// Values for the last byte of the status block, status_[12].
constexpr uint8_t kCswGood = 0;
constexpr uint8_t kCswFailed = 1;
constexpr uint8_t kCswPhaseError = 2;
constexpr uint32_t kBlockSize = 31;
constexpr uint32_t kStatusSize = 13;
// The most one command block may announce; larger is a phase error.
constexpr uint32_t kMaxDataLength = 16u << 20;
constexpr uint32_t kBridgeTimeoutSeconds = 30;

int Fail(uint32_t* systemError, uint32_t error) {
    *systemError = error;
    return 0;
}

}  // namespace

BulkOnlyBridge::BulkOnlyBridge(std::shared_ptr<Drive> drive) : drive_(std::move(drive)) {}

// The kept sense is left alone, so a REQUEST SENSE after the reset can still fetch it.
void BulkOnlyBridge::ResetRecovery() {
    state_ = State::kCommand;
    available_ = done_ = 0;
}

int BulkOnlyBridge::WritePipe(const uint8_t* bytes, uint32_t length, uint32_t* moved,
                              uint32_t* systemError) {
    *moved = 0;
    *systemError = platform::kErrorSuccess;
    if (drive_->gone()) return Fail(systemError, platform::kErrorDevNotExist);
    switch (state_) {
        case State::kStalled:
        case State::kStatus:  // the status block is owed first
            return Fail(systemError, platform::kErrorGenFailure);
        case State::kSilent:
            return Fail(systemError, platform::kErrorSemTimeout);
        // The residue counts what the host had not yet read: with 512 announced and 100 read, the
        // phase error reports 412.
        case State::kDataIn:
            // The host sends where the block announced data for it.
            EndCommand(kCswPhaseError, length_ - std::min(done_, length_));
            state_ = State::kStatus;
            return Fail(systemError, platform::kErrorGenFailure);
        case State::kCommand: {
            if (logging_ && length == kBlockSize) {  // refused ones too
                blocks_.emplace_back();
                std::memcpy(blocks_.back().data(), bytes, kBlockSize);
            }
            // The length test comes first so that the signature and bytes[14] are read from a full
            // block. A CDB length of 1 to 16 passes, which keeps the copy below inside cdb_.
            if (length != kBlockSize || std::memcmp(bytes, "USBC", 4) != 0 || bytes[14] == 0 ||
                bytes[14] > sizeof cdb_) {
                state_ = State::kStalled;  // not a meaningful command block
                return Fail(systemError, platform::kErrorGenFailure);
            }
            *moved = kBlockSize;
            tag_ = Le32(bytes + 4);
            length_ = Le32(bytes + 8);
            in_ = (bytes[12] & 0x80) != 0;
            lun_ = bytes[13] & 0x0F;
            cdbLength_ = bytes[14];
            // Bytes of cdb_ past cdbLength_ keep an earlier command's values, so code that reads a
            // CDB byte must check cdbLength_ first.
            std::memcpy(cdb_, bytes + 15, cdbLength_);
            available_ = done_ = 0;
            // An oversized block is not buffered or run. For a read, available_ stays 0, so the
            // host's first read gets zero bytes and the next one the phase error status.
            if (length_ > kMaxDataLength) {
                EndCommand(kCswPhaseError, length_);
                state_ = in_ ? State::kDataIn : State::kStatus;
                return 1;
            }
            // The buffer grows but does not shrink; old bytes may lie beyond available_, which
            // bounds what ReadPipe hands out.
            data_.resize(std::max<size_t>(data_.size(), length_));
            if (length_ != 0 && !in_) {
                state_ = State::kDataOut;
                return 1;
            }
            Execute();
            return 1;
        }
        // Bytes beyond the announced length are not taken: with 512 announced, two writes of 300
        // move 300 and 212, and the second one runs the command.
        case State::kDataOut: {
            uint32_t n = std::min(length, length_ - done_);
            if (n != 0) std::memcpy(data_.data() + done_, bytes, n);
            done_ += n;
            *moved = n;
            if (done_ == length_) Execute();
            return 1;
        }
    }
    return Fail(systemError, platform::kErrorGenFailure);
}

int BulkOnlyBridge::ReadPipe(uint8_t* out, uint32_t length, uint32_t* moved,
                             uint32_t* systemError) {
    *moved = 0;
    *systemError = platform::kErrorSuccess;
    if (drive_->gone()) return Fail(systemError, platform::kErrorDevNotExist);
    switch (state_) {
        case State::kStalled:
            return Fail(systemError, platform::kErrorGenFailure);
        case State::kSilent:
        case State::kCommand:  // nothing to send: the host waits out its time-out
        case State::kDataOut:
            return Fail(systemError, platform::kErrorSemTimeout);
        case State::kDataIn: {
            uint32_t n = std::min(length, available_ - done_);
            if (n != 0) std::memcpy(out, data_.data() + done_, n);
            done_ += n;
            *moved = n;
            if (done_ == available_) state_ = State::kStatus;  // a short packet ends the phase
            return 1;
        }
        // A buffer under 13 bytes fails without a state change, so the status block can still be
        // read afterwards.
        case State::kStatus:
            if (length < kStatusSize) return Fail(systemError, platform::kErrorGenFailure);
            std::memcpy(out, status_, kStatusSize);
            *moved = kStatusSize;
            state_ = State::kCommand;
            return 1;
    }
    return Fail(systemError, platform::kErrorGenFailure);
}

void BulkOnlyBridge::Execute() {
    uint8_t* data = data_.data();
    // Tested before the LUN, so the sense kept for a refused LUN can be fetched through that same
    // LUN.
    if (cdb_[0] == 0x03) {  // REQUEST SENSE: the bridge answers from what it kept
        uint8_t sense[32] = {};
        uint8_t size = senseLength_;
        if (size == 0) {
            size = sat::BuildFixedSense(0, 0, 0, sense, sizeof sense);
        } else {
            std::memcpy(sense, sense_, size);
        }
        // The shortest of three limits wins: 18 sense bytes, an allocation length of 14 and 18
        // announced bytes give n = 14 and a residue of 4.
        uint32_t n = std::min<uint32_t>({size, cdbLength_ >= 5 ? cdb_[4] : 0u, length_});
        if (n != 0 && in_) std::memcpy(data, sense, n);
        available_ = in_ ? n : 0;
        // Sense is handed out once; the next REQUEST SENSE gets the block built with zero codes.
        senseLength_ = 0;
        EndCommand(in_ || length_ == 0 ? kCswGood : kCswPhaseError, length_ - available_);
    } else if (lun_ != 0) {
        senseLength_ =
            sat::BuildFixedSense(sat::kSenseIllegalRequest, 0x25, 0, sense_, sizeof sense_);
        available_ = 0;
        EndCommand(kCswFailed, length_);
    } else {
        platform::storage::ScsiRequest request;
        request.cdb = cdb_;
        request.cdbLength = cdbLength_;
        request.direction = length_ == 0 ? Direction::kNone
                            : in_        ? Direction::kIn
                                         : Direction::kOut;
        request.data = length_ == 0 ? nullptr : data;
        request.dataLength = length_;
        request.sense = sense_;
        request.senseCapacity = sizeof sense_;
        request.timeoutSeconds = kBridgeTimeoutSeconds;
        platform::storage::ScsiReply reply;
        drive_->Scsi(request, reply);
        if (reply.systemError == platform::kErrorSemTimeout ||
            reply.systemError == platform::kErrorDevNotExist) {
            // Returning here skips the state change at the end, which would replace kSilent with a
            // data or status phase.
            state_ = State::kSilent;  // no status block will come
            return;
        }
        if (reply.systemError != platform::kErrorSuccess) {
            // The drive would move other data than the block announced.
            senseLength_ = 0;
            available_ = 0;
            EndCommand(kCswPhaseError, length_);
        } else {
            bool failed = reply.scsiStatus != 0;
            // A command that succeeds drops the sense of an earlier failure.
            senseLength_ = failed ? reply.senseLength : 0;
            available_ = in_ ? reply.transferred : 0;
            EndCommand(failed ? kCswFailed : kCswGood, length_ - reply.transferred);
        }
    }
    // A failed read still goes through the data phase, with zero bytes if available_ is 0, before
    // its status can be read.
    state_ = in_ && length_ != 0 ? State::kDataIn : State::kStatus;
    done_ = 0;
}

// Fills status_ only; the caller sets state_, and ReadPipe sends the block. The tag is the command
// block's own, which lets the host match the two.
void BulkOnlyBridge::EndCommand(uint8_t status, uint32_t residue) {
    std::memcpy(status_, "USBS", 4);
    PutLe32(status_ + 4, tag_);
    PutLe32(status_ + 8, residue);
    status_[12] = status;
}

}  // namespace sim
