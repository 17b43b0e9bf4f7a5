// A firmware that answers a vendor command with good status and a reply that
// is none of its own, as failing firmware does: both controller models take
// the same fault on any opcode, from its Nth arrival on.
//
//   ReplyFaultOpcode=0x20  ; the opcode whose replies go wrong (none unless given)
//   ReplyFaultOnCount=3    ; ... from its 3rd arrival on (default 1)
//   ReplyFault=Erased      ; what the host gets instead of the reply:
//                          ;   Erased   every byte 0xFF
//                          ;   Blank    every byte 0x00
//                          ;   Random   noise (the same for the same arrival)
//                          ;   Cut      the reply up to its middle, erased after it
//                          ;   Short    the data phase moves ReplyFaultBytes= bytes
//                          ;            (default 0) and leaves the rest of the host's
//                          ;            buffer as it was
//                          ;   Unfilled the data phase moves nothing: the host's
//                          ;            buffer stays as the host left it
//                          ;   Echo     the command block the host wrote (16 bytes),
//                          ;            then zeros, as a mailbox never filled
//                          ;   Previous the reply the firmware gave the command before
//                          ;            (zeros when it gave none yet)
//                          ;   OtherBlock a reply about another block: the flash-ID
//                          ;            reply's block fields name ReplyFaultBlock=
//                          ;            (default 0), a page read reads that block
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim {

class RigFile;

enum class VxReplyFault : uint8_t {
    kErased,
    kBlank,
    kRandom,
    kCut,
    kShort,
    kUnfilled,
    kEcho,
    kPrevious,
    kOtherBlock,
};

// Every fault, in the order above, and the name its rig value has.
inline constexpr VxReplyFault kAllReplyFaults[] = {
    VxReplyFault::kErased, VxReplyFault::kBlank,    VxReplyFault::kRandom,
    VxReplyFault::kCut,    VxReplyFault::kShort,    VxReplyFault::kUnfilled,
    VxReplyFault::kEcho,   VxReplyFault::kPrevious, VxReplyFault::kOtherBlock};
const char* ReplyFaultName(VxReplyFault fault);

// The fault a rig or a test sets on a controller: the keys above.
struct VxReplyFaultPlan {
    int opcode = -1;  // none
    uint32_t onCount = 1;
    VxReplyFault fault = VxReplyFault::kErased;
    uint32_t bytes = 0;  // what a short data phase moves
    uint16_t block = 0;  // the block an OtherBlock reply is about
    uint32_t times = 0;  // arrivals spoilt from the onCount-th on (0: every one)
};

// The plan a controller profile's replyFault* fields hold.
template <class Profile>
VxReplyFaultPlan ReplyFaultPlanOf(const Profile& profile) {
    VxReplyFaultPlan plan{profile.replyFaultOpcode, profile.replyFaultOnCount, profile.replyFault,
                          profile.replyFaultBytes, profile.replyFaultBlock};
    if constexpr (requires { profile.replyFaultTimes; }) plan.times = profile.replyFaultTimes;
    return plan;
}

// The rig keys above, into a profile's fields: nullptr, or the key whose
// value is not valid.
struct ReplyFaultKeys {
    int* opcode;
    uint32_t* onCount;
    VxReplyFault* fault;
    uint32_t* bytes;
    uint16_t* block;
};
const char* ParseReplyFaultKeys(const RigFile& file, const std::string& section,
                                const ReplyFaultKeys& out);

// A reply fault as either controller runs it over the commands it takes.
class ReplyFaultRun {
  public:
    explicit ReplyFaultRun(const VxReplyFaultPlan& plan) : plan_(plan) {}
    // Takes another plan, its opcode's arrivals counted from now.
    void Arm(const VxReplyFaultPlan& plan) {
        plan_ = plan;
        seen_ = 0;
    }
    // The firmware takes a command: whether the fault strikes its reply
    // (its opcode's arrivals counted from the plan's start, up to the
    // plan's number of times).
    bool Arrives(uint8_t opcode);
    bool striking() const { return striking_; }
    // The command (its block in pending) built its reply (length bytes of
    // reply): puts the fault of the reply's own bytes into it (Erased,
    // Blank, Random, Echo, Previous; the data phase makes Cut, Short and
    // Unfilled), or for OtherBlock makes it about another block: a flash-ID
    // reply (0x20) names it as its system block, a page read (an opcode of
    // pageReads) reads it, rerun running the command again on the block
    // pending now names (false when that fails).
    void Spoil(std::array<uint8_t, 512>& pending, std::initializer_list<uint8_t> pageReads,
               std::vector<uint8_t>& reply, uint32_t* length, const std::function<bool()>& rerun);
    // What a data phase asked for `bytes` moves: a short one only part.
    uint32_t PhaseBytes(uint32_t bytes) const;
    // Moves the reply (length bytes) into the host's `bytes` at out (zeros
    // past the reply) as the fault lets it: part or none of it for a short
    // or unfilled phase (the rest of the host's buffer as it was), erased
    // from the middle of what the host asked for a cut one. True when the
    // host got other bytes than the reply as built.
    bool Give(const uint8_t* reply, uint32_t length, uint8_t* out, uint32_t bytes);

  private:
    VxReplyFaultPlan plan_;
    uint32_t seen_ = 0;
    bool striking_ = false;
    std::vector<uint8_t> built_;  // the reply being spoiled, as built
    std::vector<uint8_t> last_;   // the reply the data phase gave last
};

}  // namespace sim
