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

#include <cstdint>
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

// The faults the data phase makes rather than the reply's bytes: the host's
// buffer is left as it was (wholly, or past `bytes`).
inline bool LeavesHostBuffer(VxReplyFault fault) {
    return fault == VxReplyFault::kShort || fault == VxReplyFault::kUnfilled;
}

// Puts the fault into the reply the firmware built (length bytes): the
// faults of the reply's own bytes (Erased, Blank, Random, Echo, Previous);
// the others leave it (the data phase makes Cut, Short and Unfilled, the
// controller OtherBlock). commandSector: the block the host wrote; previous:
// the reply the firmware gave before; seed: tells arrivals apart.
void SpoilReplyBytes(VxReplyFault fault, uint32_t seed, const uint8_t* commandSector,
                     const std::vector<uint8_t>& previous, uint8_t* reply, uint32_t length);

// One data phase of a reply to the host.
struct ReplyDelivery {
    bool spoil = false;  // the fault strikes this command
    VxReplyFault fault = VxReplyFault::kErased;
    uint32_t shortBytes = 0;         // what a short phase moves
    const uint8_t* reply = nullptr;  // the firmware's reply buffer now
    uint32_t replyLength = 0;
    const std::vector<uint8_t>* built = nullptr;  // the reply as built, before the fault
};
// Moves the reply into the host's `bytes` at out (zeros past the reply) as
// the fault lets it: part or none of it for a short or unfilled phase (the
// rest of the host's buffer as it was), erased from the middle of what the
// host asked for a cut one. True when the host got other bytes than the
// reply the firmware built.
bool DeliverReply(const ReplyDelivery& delivery, uint8_t* out, uint32_t bytes);

}  // namespace sim
