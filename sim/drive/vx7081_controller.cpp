// The VX7081 firmware's life: how the model is built and laid into its
// drive, the reset and the board's power, the start after them, and the
// pretest polls. The protocol is vx7081_mailbox.cpp (the knock and the
// mailbox), vx7081_ata.cpp (the SMART road and 0xFA) and vx7081_opcodes.cpp
// (the opcode table); what the firmware answers lives in vx7081_replies.cpp.
#include "sim/drive/vx7081_controller.h"

#include "sim/drive/vx_internal.h"

namespace sim {

Vx7081Controller::Vx7081Controller(Vx7081Profile profile)
    : profile_(std::move(profile)),
      flash_(profile_.geometry, profile_.flashFaults),
      tester_(profile_.tester),
      state_(profile_.initialState),
      reply_(kReplyCapacity) {
    for (const FlashAddress& bad : profile_.factoryBad) {
        flash_.MarkBad(bad.channel, bad.ce, bad.plane, bad.block);
    }
    ApplyRdtHistory();
    BuildOriginalBadTable();
    // The image a produced drive holds carries the drive's identity: it is
    // laid down once the drive is known (Attached).
    installPending_ = profile_.ispInstalled || state_ == Vx7081State::kIsp;
}

void Vx7081Controller::SetReceivedLog(bool on) {
    logging_ = on;
    received_.clear();
}

void Vx7081Controller::Attached(const DriveConfig& config) {
    InstallEccDump();
    RecordPeLoops();
    if (!installPending_) return;
    installPending_ = false;
    InstallSystemArea(config);
    if (state_ == Vx7081State::kIsp && !BootIsp()) state_ = Vx7081State::kRomCode;
}

bool Vx7081Controller::Ready() {
    if (starting_ == 0) return true;
    --starting_;
    return false;
}

bool Vx7081Controller::PollPretest() {
    if (pretestLeft_ == 0) return true;
    if (pretestStarted_ && profile_.pretestHangs) return false;
    if (--pretestLeft_ != 0) return false;
    if (pretestStarted_) FinishPretest();
    return true;
}

bool Vx7081Controller::FrontCommand(const platform::storage::ScsiRequest& request,
                                    platform::storage::ScsiReply& reply) {
    return tester_.Command(*this, request, reply);
}

void Vx7081Controller::Disarm() {
    knockStep_ = 0;
    mailbox_ = Mailbox::kIdle;
}

void Vx7081Controller::Reset() {
    const bool forced = forceRom() && !profile_.ignoresForceRom;
    if (!forced && BootIsp()) {
        state_ = Vx7081State::kIsp;
    } else {
        state_ = Vx7081State::kRomCode;
        bootImage_.clear();
        bootCopy_ = -1;
    }
    Disarm();
    resetPending_ = false;
    pretestLeft_ = 0;
    pretestStarted_ = false;
    memory_.clear();
    ClearRam();
    ClearBadTableRam();
    starting_ = profile_.notReadyAfterReset;
    ++resets_;
}

void Vx7081Controller::PowerOff() {
    Disarm();
    register_.fill(0);  // the register is RAM: a power cycle forgets the force-ROM bit
    resetPending_ = false;
    pretestLeft_ = 0;
    pretestStarted_ = false;
    memory_.clear();
    ClearRam();
    ClearBadTableRam();
}

void Vx7081Controller::PowerOn() {
    ++powerCycles_;
    ++smart_.powerCycles;
    register_.fill(0);
    Reset();
}

}  // namespace sim
