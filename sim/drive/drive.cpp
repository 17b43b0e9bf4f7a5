#include "sim/drive/drive.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "sim/drive/byte_order.h"
#include "sim/drive/vx7081_controller.h"

namespace sim {

namespace sat = platform::storage::sat;
using platform::storage::AtaReply;
using platform::storage::AtaRequest;
using platform::storage::ScsiReply;
using platform::storage::ScsiRequest;

namespace {

constexpr uint8_t kScsiCheckCondition = 0x02;

void PutPadded(uint8_t* out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

// What the command log and the test hook see of a request.
CommandRecord RecordOf(const ScsiRequest& request) {
    CommandRecord record;
    std::memcpy(record.cdb, request.cdb, std::min<size_t>(request.cdbLength, 16));
    record.cdbLength = request.cdbLength;
    record.direction = request.direction;
    record.dataLength = request.dataLength;
    record.timeoutSeconds = request.timeoutSeconds;
    return record;
}

CommandRecord RecordOf(const AtaRequest& request) {
    CommandRecord record;
    record.ata = true;
    record.current = request.current;
    record.previous = request.previous;
    record.flags = request.flags;
    record.dataLength = request.dataLength;
    record.timeoutSeconds = request.timeoutSeconds;
    return record;
}

}  // namespace

uint8_t* DataPort::ToHost(uint64_t bytes) {
    if ((bytes != 0 && direction_ != Direction::kIn) || bytes > length_ - transferred_) {
        overrun_ = true;
        return nullptr;
    }
    uint8_t* at = data_ + transferred_;
    transferred_ += static_cast<uint32_t>(bytes);
    return at;
}

const uint8_t* DataPort::FromHost(uint64_t bytes) {
    if ((bytes != 0 && direction_ != Direction::kOut) || bytes > length_ - transferred_) {
        overrun_ = true;
        return nullptr;
    }
    const uint8_t* at = data_ + transferred_;
    transferred_ += static_cast<uint32_t>(bytes);
    return at;
}

namespace {

// A fixture port's drive whose firmware takes no power events: the board's
// power only decides what reaches it.
class ControllerSeat final : public TesterSeat {
  public:
    explicit ControllerSeat(const Controller& controller) : controller_(controller) {}
    void PowerOff() override {}
    void PowerOn() override {}
    bool Gone() const override { return controller_.Gone(); }
    bool PollPretest() override { return true; }

  private:
    const Controller& controller_;
};

}  // namespace

Drive::Drive(DriveConfig config, std::unique_ptr<Controller> controller)
    : config_(std::move(config)), controller_(std::move(controller)) {
    if (!controller_) controller_ = std::make_unique<Controller>();
    inUse_ = config_.inUse;
    const BridgeConfig& bridge = config_.bridge;
    bridgePowered_ = bridge.powered;
    if (bridge.kind == BridgeKind::kFixture) {
        LegacyTesterConfig front;
        front.kind = LegacyTesterKind::kFixture;
        front.port = bridge.port;
        front.card = bridge.card;
        front.powered = bridge.powered;
        front.config497 = bridge.config497;
        front.config511 = bridge.config511;
        front.asleepFromCommand = bridge.asleepFromCommand;
        front.wakeCycles = bridge.wakeCycles;
        fixture_ = std::make_unique<LegacyTester>(front);
    }
    controller_->Attached(config_);
}

bool Drive::inUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}

void Drive::SetInUse(bool inUse) {
    std::lock_guard<std::mutex> lock(mutex_);
    inUse_ = inUse;
}

void Drive::Unplug() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
}

bool Drive::gone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_;
}

uint64_t Drive::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void Drive::ReadStore(uint64_t lba, uint32_t count, uint8_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.Read(lba, count, out);
}

void Drive::WriteStore(uint64_t lba, uint32_t count, const uint8_t* in) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_.Write(lba, count, in);
}

AtaResult Drive::ReadUserData(uint64_t lba, uint32_t count, uint8_t* out) {
    const DriveFaults& f = config_.faults;
    store_.Read(lba, count, out);
    if (f.unreadable.Overlaps(lba, count)) {
        // What the drive could not correct never reaches the host as data.
        const auto [first, end] = f.unreadable.Within(lba, count);
        std::memset(out + (first - lba) * kSectorSize, 0, (end - first) * kSectorSize);
        return AtaResult::Fail(kErrorUncorrectable);
    }
    if (f.flipOnRead.Overlaps(lba, count) && (f.flipReads == 0 || flippedReads_ < f.flipReads)) {
        ++flippedReads_;
        const auto [first, end] = f.flipOnRead.Within(lba, count);
        for (uint64_t s = first; s < end; ++s) {
            out[(s - lba) * kSectorSize + f.flipByte % kSectorSize] ^= f.flipMask;
        }
    }
    return AtaResult::Good();
}

AtaResult Drive::WriteUserData(uint64_t lba, uint32_t count, const uint8_t* in) {
    if (config_.faults.unwritable.Overlaps(lba, count)) return AtaResult::Abort();
    const DriveFaults::SectorRange& dropped = config_.faults.dropWrites;
    if (!dropped.Overlaps(lba, count)) {
        store_.Write(lba, count, in);
        return AtaResult::Good();
    }
    // The sectors around the dropped range still take their data.
    const uint64_t end = lba + count;
    const auto [dropFirst, dropEnd] = dropped.Within(lba, count);
    if (dropFirst > lba) store_.Write(lba, dropFirst - lba, in);
    if (dropEnd < end) store_.Write(dropEnd, end - dropEnd, in + (dropEnd - lba) * kSectorSize);
    return AtaResult::Good();
}

void Drive::SetFaults(DriveFaults faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_.faults = std::move(faults);
    flippedReads_ = 0;
}

uint32_t Drive::LatencyMicros() const {
    // SetFaults may change it while a port's thread is between commands.
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.faults.latencyMicros;
}

void Drive::SetWaitForTesting(Wait wait) {
    wait_ = std::move(wait);
}

void Drive::SetBeforeCommandForTesting(BeforeCommand hook) {
    beforeCommand_ = std::move(hook);
}

void Drive::SetCommandLog(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    logging_ = on;
    log_.clear();
}

std::vector<CommandRecord> Drive::CommandLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

bool Drive::Acquire(bool exclusive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (exclusive_ || (exclusive && openCount_ > 0)) return false;
    exclusive_ = exclusive;
    ++openCount_;
    return true;
}

void Drive::Release(bool exclusive) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (openCount_ > 0) --openCount_;
    if (exclusive) exclusive_ = false;
}

void Drive::Record(const CommandRecord& record) {
    if (logging_) log_.push_back(record);
}

Drive::Fault Drive::NextCommand(int opcode, int innerOpcode) {
    const DriveFaults& f = config_.faults;
    ++commands_;
    statusFault_ = false;
    if (fixture_) {
        fixture_->CountCommand(commands_);
    } else if (auto* legacy = dynamic_cast<Vx7081Controller*>(controller_.get())) {
        legacy->tester().CountCommand(commands_);
    }
    if (f.goneFromCommand != 0 && commands_ >= f.goneFromCommand) gone_ = true;
    if (gone_) return Fault::kGone;
    auto matches = [&](int wanted) {
        return wanted >= 0 && (wanted == opcode || wanted == innerOpcode);
    };
    if (commands_ == f.timeoutOnCommand || matches(f.timeoutOpcode)) return Fault::kTimeout;
    if (commands_ == f.senseOnCommand || matches(f.senseOpcode)) return Fault::kSense;
    if (commands_ == f.ataStatusOnCommand || matches(f.ataStatusOpcode)) {
        statusFault_ = true;
        return Fault::kAtaStatus;
    }
    return Fault::kNone;
}

AtaResult Drive::Ending(AtaResult result) const {
    if (!statusFault_) return result;
    return {config_.faults.ataStatus, config_.faults.ataError};
}

void Drive::Scsi(const ScsiRequest& request, ScsiReply& reply) {
    reply = ScsiReply{};
    if (beforeCommand_) beforeCommand_(RecordOf(request));
    const uint32_t latency = LatencyMicros();
    if (latency != 0 && request.dataLength != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(latency));
    }
    ScsiCommand(request, reply);
    if (reply.systemError == platform::kErrorSemTimeout) WaitOut(request.timeoutSeconds);
}

void Drive::WaitOut(uint32_t timeoutSeconds) {
    // Outside the lock: a hung command does not keep the rest of the
    // program from the drive's state.
    const std::chrono::microseconds wait(uint64_t{timeoutSeconds} * config_.timeoutMicrosPerSecond);
    if (wait_) {
        wait_(wait);
    } else if (wait.count() != 0) {
        std::this_thread::sleep_for(wait);
    }
}

void Drive::ScsiCommand(const ScsiRequest& request, ScsiReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    commandTimeout_ = request.timeoutSeconds;
    if (logging_) Record(RecordOf(request));
    sat::AtaCommand inner;
    int innerOpcode =
        sat::ParsePassThrough(request.cdb, request.cdbLength, &inner) ? inner.current.command : -1;
    switch (NextCommand(request.cdb[0], innerOpcode)) {
        case Fault::kGone:
            reply.systemError = platform::kErrorDevNotExist;
            return;
        case Fault::kTimeout:
            reply.systemError = platform::kErrorSemTimeout;
            return;
        case Fault::kSense: {
            reply.scsiStatus = kScsiCheckCondition;
            const std::vector<uint8_t>& sense = config_.faults.sense;
            uint8_t n =
                static_cast<uint8_t>(std::min<size_t>({sense.size(), request.senseCapacity, 255}));
            if (n != 0) std::memcpy(request.sense, sense.data(), n);
            reply.senseLength = n;
            return;
        }
        case Fault::kAtaStatus:  // the command runs; its ending is the fault's
        case Fault::kNone:
            break;
    }
    // A hung firmware answers nothing, the command that hung it included.
    if (!controller_->Hung()) ScsiLocked(request, reply);
    if (controller_->Gone()) {
        gone_ = true;
        reply = ScsiReply{};
        reply.systemError = platform::kErrorDevNotExist;
    } else if (controller_->Hung()) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorSemTimeout;
    }
}

void Drive::ScsiLocked(const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    uint8_t length = request.cdbLength;
    // A VX7081 sits in a board of its own that answers its tester CDBs and
    // checks every transfer before the drive's standard commands.
    if (auto* legacy = dynamic_cast<Vx7081Controller*>(controller_.get());
        legacy != nullptr && legacy->FrontCommand(request, reply)) {
        return;
    }
    if (BridgeCommand(request, reply)) return;
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
            if (!controller_->Ready()) {
                CheckCondition(request, reply, sat::kSenseNotReady, 0x04, 0x01);
            }
            return;
        case 0x12:
            if (length >= 6) return Inquiry(request, reply);
            break;
        case 0x25:
            if (length >= 10) return ReadCapacity(request, reply, false);
            break;
        case 0x9E:
            if (length >= 16 && (cdb[1] & 0x1F) == 0x10) return ReadCapacity(request, reply, true);
            break;
        case 0x28:
        case 0x2A:
            if (length >= 10) {
                return MediaScsi(request, reply, Be32(cdb + 2),
                                 static_cast<uint32_t>(cdb[7] << 8 | cdb[8]), cdb[0] == 0x2A);
            }
            break;
        case 0x88:
        case 0x8A:
            if (length >= 16) {
                uint64_t lba = static_cast<uint64_t>(Be32(cdb + 2)) << 32 | Be32(cdb + 6);
                return MediaScsi(request, reply, lba, Be32(cdb + 10), cdb[0] == 0x8A);
            }
            break;
        case sat::kOpAtaPassThrough12:
        case sat::kOpAtaPassThrough16:
            return PassThrough(request, reply);
        default:
            return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x20, 0x00);
    }
    CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
}

void Drive::CheckCondition(const ScsiRequest& request, ScsiReply& reply, uint8_t key, uint8_t asc,
                           uint8_t ascq) {
    reply.scsiStatus = kScsiCheckCondition;
    reply.senseLength = sat::BuildFixedSense(key, asc, ascq, request.sense, request.senseCapacity);
}

void Drive::DataIn(const ScsiRequest& request, ScsiReply& reply, const uint8_t* bytes,
                   uint32_t size) {
    DataPort port(request.direction, request.data, request.dataLength);
    uint8_t* out = port.ToHost(size);
    if (out == nullptr) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    if (size != 0) std::memcpy(out, bytes, size);
    reply.transferred = port.transferred();
}

void Drive::Inquiry(const ScsiRequest& request, ScsiReply& reply) {
    const uint8_t* cdb = request.cdb;
    if (cdb[1] & 0x01) return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0);
    uint32_t allocation = static_cast<uint32_t>(cdb[3] << 8 | cdb[4]);
    uint8_t data[36] = {};
    data[2] = 0x05;
    data[3] = 0x02;
    data[4] = sizeof data - 5;
    PutPadded(data + 8, "ATA", 8);
    PutPadded(data + 16, config_.model, 16);
    PutPadded(data + 32, config_.firmware, 4);
    DataIn(request, reply, data, std::min<uint32_t>(allocation, sizeof data));
}

void Drive::Reply512(const ScsiRequest& request, ScsiReply& reply, const uint8_t* bytes) {
    DataIn(request, reply, bytes, std::min<uint32_t>(request.dataLength, kSectorSize));
}

bool Drive::BridgeCommand(const ScsiRequest& request, ScsiReply& reply) {
    const BridgeConfig& bridge = config_.bridge;
    if (bridge.kind == BridgeKind::kPlain) return false;
    const uint8_t* cdb = request.cdb;
    uint8_t data[kSectorSize] = {};
    if (cdb[0] == 0x12) {
        if (request.cdbLength < 6 || (cdb[1] & 0x01)) return false;
        uint32_t allocation = static_cast<uint32_t>(cdb[3] << 8 | cdb[4]);
        data[2] = 0x05;
        data[4] = 91;
        if (bridge.kind == BridgeKind::kLedBoard) {
            std::memcpy(data + 5, "vrx", 3);
            std::memcpy(data + 8, "VRX RD3 LED BOARD", 17);  // R D 3 at 12-14, LED at 16
        } else if (fixture_) {
            std::memcpy(data + 5, "vrx", 3);
            PutPadded(data + 8, "VRX", 8);
            PutPadded(data + 16, "MP FIXTURE", 16);
        } else {
            PutPadded(data + 8, "Genesys", 8);
            PutPadded(data + 16, "USB3.0 SATA", 16);
            data[32] = 'P';  // the firmware revision letter of the SATA bridges
        }
        DataIn(request, reply, data, std::min<uint32_t>(allocation, 96));
        return true;
    }
    // The fixture's board is the one the VX7081 stands behind.
    if (fixture_) {
        ControllerSeat seat(*controller_);
        return fixture_->Command(seat, request, reply);
    }
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY: an unpowered port holds no ready drive
            if (!bridgePowered_) CheckCondition(request, reply, 0x02, 0x04, 0x02);
            return !bridgePowered_;
        case 0x1B: {  // START STOP UNIT switches the port's power
            uint8_t x = request.cdbLength > 4 ? cdb[4] : 0;
            bridgePowered_ = x == 1;
            return true;
        }
        case 0xF0:  // the drive's own vendor commands
            return false;
        case 0xF8:
            if (bridge.kind != BridgeKind::kGenesys || request.cdbLength != 16 || cdb[1] != 0xFF ||
                cdb[11] != 1) {
                return false;
            }
            data[0] = bridge.port;
            data[8] = bridgePowered_ ? 1 : 0;
            data[36] = bridge.card ? 0 : 1;
            std::memcpy(data + 128, "VRX", 3);
            Reply512(request, reply, data);
            return true;
        default:
            // Nothing reaches the drive of an empty or unpowered port.
            if (bridge.card && bridgePowered_) return false;
            CheckCondition(request, reply, 0x02, 0x3A, 0x00);
            return true;
    }
}

void Drive::ReadCapacity(const ScsiRequest& request, ScsiReply& reply, bool sixteen) {
    uint64_t last = config_.sectors - 1;
    if (!sixteen) {
        uint8_t data[8];
        PutBe32(data, last > 0xFFFFFFFEu ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
        PutBe32(data + 4, kSectorSize);
        return DataIn(request, reply, data, sizeof data);
    }
    uint8_t data[32] = {};
    PutBe32(data, static_cast<uint32_t>(last >> 32));
    PutBe32(data + 4, static_cast<uint32_t>(last));
    PutBe32(data + 8, kSectorSize);
    DataIn(request, reply, data, std::min<uint32_t>(Be32(request.cdb + 10), sizeof data));
}

void Drive::MediaScsi(const ScsiRequest& request, ScsiReply& reply, uint64_t lba, uint32_t count,
                      bool write) {
    if (lba > config_.sectors || count > config_.sectors - lba) {
        return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x21, 0x00);
    }
    if (count == 0) return;  // no blocks: nothing moves
    DataPort port(request.direction, request.data, request.dataLength);
    uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    AtaResult result;
    if (write) {
        const uint8_t* in = port.FromHost(bytes);
        if (in != nullptr) result = Ending(controller_->WriteMedia(*this, lba, count, in));
    } else {
        uint8_t* out = port.ToHost(bytes);
        if (out != nullptr) result = Ending(controller_->ReadMedia(*this, lba, count, out));
    }
    if (port.overrun()) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    reply.transferred = port.transferred();
    if (result.status & (platform::storage::kAtaStatusErr | platform::storage::kAtaStatusDf)) {
        CheckCondition(request, reply, sat::kSenseMediumError, write ? 0x0C : 0x11, 0x00);
    }
}

void Drive::PassThrough(const ScsiRequest& request, ScsiReply& reply) {
    sat::AtaCommand command;
    if (!sat::ParsePassThrough(request.cdb, request.cdbLength, &command)) {
        return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
    }
    // The direction the protocol moves data in; T_DIR must agree with it.
    Direction moves;
    switch (command.protocol) {
        case sat::kProtocolNonData:
            moves = Direction::kNone;
            break;
        case sat::kProtocolPioIn:
        case sat::kProtocolUdmaIn:
            moves = Direction::kIn;
            break;
        case sat::kProtocolPioOut:
        case sat::kProtocolUdmaOut:
            moves = Direction::kOut;
            break;
        case sat::kProtocolDma:
            moves = command.toHost ? Direction::kIn : Direction::kOut;
            break;
        default:
            return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
    }
    if ((moves == Direction::kNone) != (command.lengthField == 0) ||
        (moves != Direction::kNone && command.toHost != (moves == Direction::kIn))) {
        return CheckCondition(request, reply, sat::kSenseIllegalRequest, 0x24, 0x00);
    }
    // Data moves only where the protocol and the host agree.
    Direction port_direction = moves == request.direction ? moves : Direction::kNone;
    DataPort port(port_direction, request.data, request.dataLength);
    AtaCall call{command.current, command.previous, command.extend, &port};
    AtaResult result = Ending(ExecuteAta(call));
    if (port.overrun()) {
        reply = ScsiReply{};
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    reply.transferred = port.transferred();
    bool failed =
        result.status & (platform::storage::kAtaStatusErr | platform::storage::kAtaStatusDf);
    if (!failed && !command.checkCondition) return;
    AtaRegisters registers = command.current;
    registers.command = result.status;
    registers.features = result.error;
    reply.scsiStatus = kScsiCheckCondition;
    reply.senseLength = sat::BuildAtaStatusSense(
        failed ? sat::kSenseAbortedCommand : sat::kSenseRecoveredError, 0x00,
        failed ? 0x00 : sat::kAscAtaInformationAvailableQ, registers, command.previous,
        command.extend, request.sense, request.senseCapacity);
}

void Drive::Ata(const AtaRequest& request, AtaReply& reply) {
    reply = AtaReply{};
    if (beforeCommand_) beforeCommand_(RecordOf(request));
    const uint32_t latency = LatencyMicros();
    if (latency != 0 && request.dataLength != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(latency));
    }
    AtaCommand(request, reply);
    if (reply.systemError == platform::kErrorSemTimeout) WaitOut(request.timeoutSeconds);
}

void Drive::AtaCommand(const AtaRequest& request, AtaReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    commandTimeout_ = request.timeoutSeconds;
    bool ext = (request.flags & platform::storage::kAta48Bit) != 0;
    if (logging_) Record(RecordOf(request));
    Direction host = Direction::kNone;
    if (request.flags & platform::storage::kAtaDataIn) host = Direction::kIn;
    if (request.flags & platform::storage::kAtaDataOut) host = Direction::kOut;
    AtaRegisters previous = ext ? request.previous : AtaRegisters{};
    AtaResult result;
    DataPort port(host, request.data, request.dataLength);
    switch (NextCommand(request.current.command, -1)) {
        case Fault::kGone:
            reply.systemError = platform::kErrorDevNotExist;
            return;
        case Fault::kTimeout:
            reply.systemError = platform::kErrorSemTimeout;
            return;
        case Fault::kSense:
            // The ATA road has no sense data: the drive aborts the command.
            result = AtaResult::Abort();
            break;
        case Fault::kAtaStatus:
        case Fault::kNone: {
            AtaCall call{request.current, previous, ext, &port};
            if (!controller_->Hung()) result = Ending(ExecuteAta(call));
            if (controller_->Gone()) {
                gone_ = true;
                reply.systemError = platform::kErrorDevNotExist;
                return;
            }
            if (controller_->Hung()) {
                reply.systemError = platform::kErrorSemTimeout;
                return;
            }
            break;
        }
    }
    if (port.overrun()) {
        reply.systemError = platform::kErrorIoDevice;
        return;
    }
    reply.current = request.current;
    reply.current.command = result.status;
    reply.current.features = result.error;
    reply.previous = previous;
    reply.transferred = port.transferred();
}

AtaResult Drive::ExecuteAta(AtaCall& call) {
    switch (call.current.command) {
        case 0xC8:  // READ DMA
        case 0x20:  // READ SECTORS
        case 0xC4:  // READ MULTIPLE
            return Media(call, false, false);
        case 0x25:  // READ DMA EXT
        case 0x24:  // READ SECTORS EXT
        case 0x29:  // READ MULTIPLE EXT
            return Media(call, false, true);
        case 0xCA:  // WRITE DMA
        case 0x30:  // WRITE SECTORS
        case 0xC5:  // WRITE MULTIPLE
            return Media(call, true, false);
        case 0x35:  // WRITE DMA EXT
        case 0x34:  // WRITE SECTORS EXT
        case 0x39:  // WRITE MULTIPLE EXT
            return Media(call, true, true);
        default:
            return controller_->Execute(*this, call);
    }
}

AtaResult Drive::Media(AtaCall& call, bool write, bool ext) {
    // Without the LBA bit the registers name a cylinder, head and sector.
    if (!ext && !(call.current.device & 0x40)) return AtaResult::Abort();
    uint64_t lba = ext ? call.Lba48() : call.Lba28();
    uint32_t count = ext ? call.Count48() : call.Count28();
    // A 28-bit command reaches only the sectors IDENTIFY words 60-61 give
    // (at most 0FFFFFFFh of them); the rest of the drive takes the EXT form.
    const uint64_t reach = ext ? config_.sectors : std::min<uint64_t>(config_.sectors, kSectors28);
    if (lba > reach || count > reach - lba) {
        return AtaResult::Fail(kErrorIdNotFound);
    }
    uint64_t bytes = static_cast<uint64_t>(count) * kSectorSize;
    if (write) {
        const uint8_t* in = call.port->FromHost(bytes);
        if (in == nullptr) return AtaResult::Abort();
        return controller_->WriteMedia(*this, lba, count, in);
    }
    uint8_t* out = call.port->ToHost(bytes);
    if (out == nullptr) return AtaResult::Abort();
    return controller_->ReadMedia(*this, lba, count, out);
}

}  // namespace sim
