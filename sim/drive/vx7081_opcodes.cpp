// The VX7081's opcode table: which vendor commands the firmware takes, in
// which of its states, the check of a command sector against the table (and
// the fault knobs that refuse, hang or drop it), and the dispatch of an
// accepted command to its reply.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t Bit(Vx7081State state) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(state));
}
constexpr uint8_t kAny = 0x07;
constexpr uint8_t kIspOnly = Bit(Vx7081State::kIsp);
constexpr uint8_t kLoaders = Bit(Vx7081State::kRomCode) | Bit(Vx7081State::kMpisp);
// The ROM code reads the flash (it boots from it) but programs nothing.
constexpr uint8_t kWriters = Bit(Vx7081State::kMpisp) | Bit(Vx7081State::kIsp);
// The bad-table restore is the MPISP's work.
constexpr uint8_t kMpispOnly = Bit(Vx7081State::kMpisp);

}  // namespace

const Vx7081Controller::Opcode* Vx7081Controller::Find(uint8_t direction, uint8_t code) {
    using C = Vx7081Controller;
    static constexpr Opcode kOpcodes[] = {
        {0x04, false, kAny, &C::OpParameter},        // parameter page
        {0x0A, false, kAny, &C::OpFlashPage},        // page read
        {0x0B, true, kWriters, &C::OpProgramUnit},   // page program
        {0x0C, false, kAny, &C::OpEraseBlock},       // erase a block row
        {0x1B, false, kAny, &C::OpIspList},          // the ISP page list
        {0x33, false, kAny, &C::OpPlaneRead},        // plane read by page number
        {0x0D, false, kIspOnly, &C::OpClearSmart},   // clear SMART and unformat
        {0x20, false, kAny, &C::OpFlashId},          // flash ID and firmware state
        {0x27, true, kLoaders, &C::OpDownload},      // code download piece
        {0x28, true, kLoaders, &C::OpStart},         // start the downloaded code
        {0x2A, false, kAny, &C::OpMemoryRead},       // memory and register read
        {0x2B, true, kAny, &C::OpMemoryWrite},       // memory and register write
        {0x2C, false, kAny, &C::OpReset},            // reset the CPU
        {0x3F, false, kAny, &C::OpIdentify},         // IDENTIFY
        {0x80, false, kIspOnly, &C::OpQuiet},        // trim the device
        {0xBC, false, kIspOnly, &C::OpRdtResult},    // RDT result block
        {0xBD, false, kIspOnly, &C::OpEraseCounts},  // erase-count table
        {0xCC, false, kAny, &C::OpAesState},         // AES state
        {0x81, false, kIspOnly, &C::OpQuiet},        // standby
        {0xBE, true, kIspOnly, &C::OpLtsBlock},      // the LTS block, taken as a read
        // The older firmware's RDT result and erase counts, taken as reads.
        {0xBC, true, kIspOnly, &C::OpOlderRdtResult},
        {0xBD, true, kIspOnly, &C::OpOlderEraseCounts},
        // Erase counts by block and the logical-to-physical table.
        {0x06, false, kIspOnly, &C::OpEraseCountTable},
        {0x32, false, kIspOnly, &C::OpTranslationTable},

        // The bad-table restore: its pieces (F1 11), then the restore (F1 6B).
        {0x11, true, kMpispOnly, &C::OpBadTablePiece},
        {0x6B, true, kMpispOnly, &C::OpRestoreBadTable},
        {0x3E, false, kIspOnly, &C::OpSmartData},  // SMART data
    };
    const bool out = direction == kDirOut;
    for (const Opcode& op : kOpcodes) {
        if (op.code == code && op.out == out) return &op;
    }
    return nullptr;
}

bool Vx7081Controller::Accept(const Drive& drive, const uint8_t* sector, bool smart) {
    if (profile_.hangOpcode == sector[1] && ++hangSeen_ >= profile_.hangOnCount) {
        hung_ = true;
        return false;
    }
    if (profile_.goneOpcode == sector[1] && ++goneSeen_ >= profile_.goneOnCount) {
        gone_ = true;
        return false;
    }
    if (profile_.failOpcode == sector[1] && ++failSeen_ >= profile_.failOnCount) return false;
    const Opcode* op = Find(sector[0], sector[1]);
    if (op == nullptr || (op->states & Bit(state_)) == 0) return false;
    std::memcpy(pending_.data(), sector, pending_.size());
    replyFaults_.Arrives(sector[1]);
    if (logging_) {
        Received record;
        record.sector = pending_;
        record.smart = smart;
        record.timeoutSeconds = drive.commandTimeoutSeconds();
        received_.push_back(std::move(record));
    }
    return true;
}

bool Vx7081Controller::Run(Drive& drive, const uint8_t* data, uint32_t length) {
    if (logging_ && data != nullptr && !received_.empty()) {
        received_.back().data.assign(data, data + length);
    }
    replyLength_ = 0;
    const Opcode* op = Find(pending_[0], pending_[1]);
    if (op == nullptr || !(this->*op->handler)(drive, data, length)) return false;
    // Only a reply the host reads back can be none of the firmware's own.
    if (replyFaults_.striking() && replyLength_ != 0) {
        // What a failing firmware puts in place of the reply it built.
        replyFaults_.Spoil(pending_, {0x0A, 0x33}, reply_, &replyLength_,
                           [&] { return (this->*op->handler)(drive, nullptr, 0); });
    }
    return true;
}

}  // namespace sim
