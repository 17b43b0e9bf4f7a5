/*
 * Makes a simulated controller give a wrong reply to one chosen opcode while the command still
 * ends with good status. A command passes Arrives first, which counts it and sets striking_; Spoil
 * then changes the reply built for it, and PhaseBytes and Give decide what the data phase moves.
 * Spoil does not test striking_ itself, so it belongs after an Arrives that returned true, and it
 * must run before Give, which compares against the built_ copy Spoil keeps. last_ carries the
 * bytes of one data phase over to a later Previous fault.
 */
#include "sim/drive/reply_faults.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sim/drive/isp_read_back.h"
#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kCommandBlockBytes = 16;

struct FaultName {
    VxReplyFault fault;
    const char* name;
};
constexpr FaultName kNames[] = {{VxReplyFault::kErased, "Erased"},
                                {VxReplyFault::kBlank, "Blank"},
                                {VxReplyFault::kRandom, "Random"},
                                {VxReplyFault::kCut, "Cut"},
                                {VxReplyFault::kShort, "Short"},
                                {VxReplyFault::kUnfilled, "Unfilled"},
                                {VxReplyFault::kEcho, "Echo"},
                                {VxReplyFault::kPrevious, "Previous"},
                                {VxReplyFault::kOtherBlock, "OtherBlock"}};

// The faults the data phase makes rather than the reply's bytes: the host's
// buffer is left as it was (wholly, or past the bytes moved).
bool LeavesHostBuffer(VxReplyFault fault) {
    return fault == VxReplyFault::kShort || fault == VxReplyFault::kUnfilled;
}

// seed tells arrivals apart; previous: the reply the firmware gave before.
void SpoilReplyBytes(VxReplyFault fault, uint32_t seed, const uint8_t* commandSector,
                     const std::vector<uint8_t>& previous, uint8_t* reply, uint32_t length) {
    switch (fault) {
        case VxReplyFault::kErased:
            std::memset(reply, 0xFF, length);
            return;
        case VxReplyFault::kBlank:
            std::memset(reply, 0x00, length);
            return;
        case VxReplyFault::kRandom:
            FillNoise(seed, reply, length);
            return;
        case VxReplyFault::kEcho:
            // The mailbox still holds the block the host wrote into it.
            std::memset(reply, 0x00, length);
            std::memcpy(reply, commandSector, std::min(length, kCommandBlockBytes));
            return;
        case VxReplyFault::kPrevious: {
            // The reply buffer was never refilled: the last reply, as far as
            // it went, and zeros past it.
            const uint32_t kept =
                std::min<uint32_t>(length, static_cast<uint32_t>(previous.size()));
            // With no earlier reply, previous is empty and its data() may be null, which memcpy
            // must not be given even for zero bytes.
            if (kept > 0) std::memcpy(reply, previous.data(), kept);
            std::memset(reply + kept, 0x00, length - kept);
            return;
        }
        // These leave the bytes alone here: Give makes the first three, and Spoil handles
        // OtherBlock without calling this function.
        case VxReplyFault::kCut:
        case VxReplyFault::kShort:
        case VxReplyFault::kUnfilled:
        case VxReplyFault::kOtherBlock:
            return;
    }
}

}  // namespace

const char* ReplyFaultName(VxReplyFault fault) {
    for (const FaultName& n : kNames) {
        if (n.fault == fault) return n.name;
    }
    return "?";
}

// A missing key leaves the caller's value as it is. Values are stored as they are read, so when a
// later key is refused the earlier ones have already been written.
const char* ParseReplyFaultKeys(const RigFile& file, const std::string& section,
                                const ReplyFaultKeys& out) {
    if (std::optional<std::string> value = file.Get(section, "ReplyFaultOpcode")) {
        std::optional<uint64_t> code = ParseNumber(Trim(*value));
        if (!code || *code > 0xFF) return "ReplyFaultOpcode";
        *out.opcode = static_cast<int>(*code);
    }
    if (std::optional<std::string> value = file.Get(section, "ReplyFaultOnCount")) {
        std::optional<uint64_t> count = ParseNumber(Trim(*value));
        if (!count || *count == 0 || *count > 1000000) return "ReplyFaultOnCount";
        *out.onCount = static_cast<uint32_t>(*count);
    }
    if (std::optional<std::string> value = file.Get(section, "ReplyFaultBytes")) {
        std::optional<uint64_t> bytes = ParseNumber(Trim(*value));
        // Checked before the cast to 32 bits, which would turn 0x100000000 into 0.
        if (!bytes || *bytes > 0xFFFFFFFFu) return "ReplyFaultBytes";
        *out.bytes = static_cast<uint32_t>(*bytes);
    }
    if (std::optional<std::string> value = file.Get(section, "ReplyFaultBlock")) {
        std::optional<uint64_t> block = ParseNumber(Trim(*value));
        if (!block || *block > 0xFFFF) return "ReplyFaultBlock";
        *out.block = static_cast<uint16_t>(*block);
    }
    if (std::optional<std::string> value = file.Get(section, "ReplyFault")) {
        const std::string name = Trim(*value);
        const auto found = std::find_if(std::begin(kNames), std::end(kNames),
                                        [&](const FaultName& n) { return name == n.name; });
        if (found == std::end(kNames)) return "ReplyFault";
        *out.fault = found->fault;
    }
    return nullptr;
}

bool ReplyFaultRun::Arrives(uint8_t opcode) {
    // The order of the tests matters: other opcodes stop before ++seen_ and are not counted, and
    // the subtraction runs only once seen_ has reached onCount, so it cannot wrap. With onCount 3
    // and times 2, arrivals 3 and 4 strike (0 and 1 are below 2) and arrival 5 does not. The
    // default opcode -1 matches no uint8_t.
    striking_ = plan_.opcode == opcode && ++seen_ >= plan_.onCount &&
                (plan_.times == 0 || seen_ - plan_.onCount < plan_.times);
    return striking_;
}

void ReplyFaultRun::Spoil(std::array<uint8_t, 512>& pending,
                          std::initializer_list<uint8_t> pageReads, std::vector<uint8_t>& reply,
                          uint32_t* length, const std::function<bool()>& rerun) {
    // Copied before anything changes the reply; *length must not exceed reply.size().
    built_.assign(reply.begin(), reply.begin() + *length);
    if (plan_.fault != VxReplyFault::kOtherBlock) {
        // The seed mixes opcode and arrival: 0x20 at its 3rd arrival gives 0x200020 + 3 =
        // 0x200023, so a repeated run gets the same noise.
        SpoilReplyBytes(plan_.fault, pending[1] * 0x10001u + seen_, pending.data(), last_,
                        reply.data(), *length);
        return;
    }
    const uint8_t code = pending[1];
    if (code == 0x20 && *length >= kSystemBlockAt + 2) {
        // The reply names another block as the system block.
        PutBe16(reply.data() + kSystemBlockAt, plan_.block);
    } else if (std::find(pageReads.begin(), pageReads.end(), code) != pageReads.end() &&
               Be16(&pending[2]) != plan_.block) {
        // The firmware read another block than the one asked for.
        const std::array<uint8_t, 512> asked = pending;
        // rerun takes its block from pending, so the other block is put there for the call and the
        // host's own command is restored afterwards. If rerun fails, the reply goes back to the
        // built_ copy.
        PutBe16(&pending[2], plan_.block);
        if (!rerun()) {
            std::copy(built_.begin(), built_.end(), reply.begin());
            *length = static_cast<uint32_t>(built_.size());
        }
        pending = asked;
    }
}

uint32_t ReplyFaultRun::PhaseBytes(uint32_t bytes) const {
    return striking_ && plan_.fault == VxReplyFault::kShort ? std::min(bytes, plan_.bytes) : bytes;
}

bool ReplyFaultRun::Give(const uint8_t* reply, uint32_t length, uint8_t* out, uint32_t bytes) {
    const uint32_t given = std::min(bytes, length);
    // This path returns before last_ is updated, so a later Previous fault repeats the reply of an
    // earlier data phase.
    if (striking_ && LeavesHostBuffer(plan_.fault)) {
        // Good status, and only part of the data (or none) moved: the rest
        // of the host's buffer is as the host left it.
        const uint32_t moved =
            plan_.fault == VxReplyFault::kShort ? std::min(given, plan_.bytes) : 0;
        if (moved > 0) std::memcpy(out, reply, moved);
        return true;
    }
    std::memcpy(out, reply, given);
    std::memset(out + given, 0, bytes - given);
    // The middle is that of the host's request, not of the reply: for 512 bytes asked and a
    // 64-byte reply, bytes 256 to 511 become 0xFF and the reply itself stays whole. It must follow
    // the zero fill, which would otherwise overwrite the erased part.
    if (striking_ && plan_.fault == VxReplyFault::kCut) {
        std::memset(out + bytes / 2, 0xFF, bytes - bytes / 2);
    }
    // Taken from out, so it holds what the host received, fault included, without the zero
    // padding.
    last_.assign(out, out + given);
    if (!striking_) return false;
    // What the reply as built would have given.
    const auto built = static_cast<uint32_t>(built_.size());
    // built_ is compared as if padded with zeros, so a Blank fault on a reply that was all zeros
    // anyway returns false.
    for (uint32_t i = 0; i < bytes; ++i) {
        if (out[i] != (i < built ? built_[i] : 0)) return true;
    }
    return false;
}

}  // namespace sim
