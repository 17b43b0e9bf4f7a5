// The one way a vendor reply's bytes reach the code that reads them: every
// vendor command with a data phase from the drive, on either generation's
// road, ends in TakeVendorReply, which checks the reply as the answer of its
// kind to this command before the command counts as done. Each kind is
// declared once, in devio/reply_kinds.inc, with the rules its replies must
// keep and its own shape; a command no line names is a raw command and
// keeps the rules every reply keeps.
//
// A reply is refused when it is no reply at all, whatever its kind: the
// host's buffer as the host left it before the transfer (PrepareVendorReply
// filled it), or the command block handed back. A kind that carries a table
// or a page of settings is also refused when it reads erased or blank, when
// it is erased from its middle on, when it is the reply the drive gave the
// command before (of another opcode), when it reads as noise, or when its
// own shape says it is not its kind's.
// A refused reply fails its command, so each road fails with its own code
// before anything of the reply is used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devio/transport.h"

// The controller generation whose protocol a command block belongs to.
enum class ReplyRoad : uint8_t { kVx7093, kVx7081 };

// What a reply of a kind must not be, a bit each.
enum ReplyRule : uint32_t {
    kRefuseUnfilled = 1u << 0,  // the host's buffer as it was before the transfer
    kRefuseEcho = 1u << 1,      // the command block sent back
    kRefusePrevious = 1u << 2,  // the reply to the command before, of another kind
    kRefuseErased = 1u << 3,    // every byte 0xFF
    kRefuseBlank = 1u << 4,     // every byte 0x00
    kRefuseCut = 1u << 5,       // erased from its middle on
    kRefuseNoise = 1u << 6,     // hardly a byte of 0x00 or 0xFF: noise, not a table
};
// What no reply may be, and what a reply that carries a table may not be.
inline constexpr uint32_t kAnyReply = kRefuseUnfilled | kRefuseEcho;
inline constexpr uint32_t kTableReply =
    kAnyReply | kRefusePrevious | kRefuseErased | kRefuseBlank | kRefuseCut | kRefuseNoise;

// What a road does with a kind's bytes: reads values out of them, or takes
// the reply as the drive's acknowledgement and reads nothing from it.
enum class ReplyUse : uint8_t { kDecoded, kAcknowledged };

enum class ReplyKind : uint16_t {
#define VENDOR_REPLY(name, road, direction, opcode, match, use, rules, shape, text) name,
#include "devio/reply_kinds.inc"
#undef VENDOR_REPLY
};

// A kind's own test of a reply's bytes: nullptr when they may be this
// kind's answer, else why not ("holds a firmware state 0x9C").
using ReplyShapeCheck = const char* (*)(const uint8_t* reply, uint32_t length);

struct ReplyKindInfo {
    ReplyKind kind;
    const char* name;
    ReplyRoad road;
    uint8_t direction;  // byte 0 of the block: 0xF0, or 0xF1 for a write answered with data
    int opcode;         // byte 1; -1: any opcode no other kind of the road names
    bool (*matches)(const uint8_t* block16);
    ReplyUse use;
    uint32_t rules;
    ReplyShapeCheck shape;
    const char* text;  // what the reply is, for the refusal's trace line
};

// Every declared kind, in the order of reply_kinds.inc.
std::span<const ReplyKindInfo> DeclaredReplyKinds();
const ReplyKindInfo& ReplyKindInfoOf(ReplyKind kind);
// The kind a command block's reply is on a road: the first declared kind of
// the road whose direction, opcode and match take the block.
const ReplyKindInfo& ReplyKindOf(ReplyRoad road, const uint8_t* block16);

// Whether a step may name kind for a command block of the road: the kind's
// road, direction and opcode (any, for a wide kind) are the block's.
bool KindTakesBlock(const ReplyKindInfo& kind, ReplyRoad road, const uint8_t* block16);

// Fills the host's buffer with a pattern no drive answers, so that a data
// phase that moved nothing is seen.
void PrepareVendorReply(void* buffer, uint32_t length);

// After a data phase went through with good status: nullptr when the
// reply may be the drive's answer of its kind to this command, else why
// not. Keeps the reply as the handle's last one for the next command's
// check (per thread: each port's commands run on its own thread).
const char* TakeVendorReply(ReplyRoad road, DriveHandle handle, const uint8_t* block16,
                            const void* reply, uint32_t length);
// The same for a road that knows the reply is of a narrower kind than its
// block tells (an ISP copy's header, where the block reads any system page).
const char* TakeVendorReplyAs(const ReplyKindInfo& kind, DriveHandle handle, const uint8_t* block16,
                              const void* reply, uint32_t length);
// Why this thread's last judged reply was refused, or nullptr when it was
// taken: a step whose read failed tells a reply that was no answer from a
// command that did not go through.
const char* LastRefusedVendorReply();

// The host's buffer of one vendor read, as the command roads hold it:
// Prepare before each data phase, Take after the command went through. A
// reply not taken (the command failed, or its reply was refused) leaves the
// buffer as the caller gave it, so nothing of it reaches the caller.
class VendorReplyBuffer {
  public:
    VendorReplyBuffer(void* buffer, uint32_t length);
    ~VendorReplyBuffer();
    VendorReplyBuffer(const VendorReplyBuffer&) = delete;
    VendorReplyBuffer& operator=(const VendorReplyBuffer&) = delete;

    void Prepare();
    // TakeVendorReplyAs on the buffer: true when the reply was taken.
    bool Take(const ReplyKindInfo& kind, DriveHandle handle, const uint8_t* block16);

  private:
    uint8_t* buffer_;
    uint32_t length_;
    std::vector<uint8_t> callers_;
    bool taken_ = false;
};

// The same test without keeping anything: the reply against a previous
// one (nullptr, or its kind, command block and bytes).
struct PreviousReply {
    ReplyKind kind;
    const uint8_t* block16;
    const uint8_t* bytes;
    uint32_t length;
};
const char* VendorReplyProblem(const ReplyKindInfo& kind, const uint8_t* block16,
                               const uint8_t* reply, uint32_t length,
                               const PreviousReply* previous);

// Forgets what a handle's replies were (its drive closed); all handles of
// this thread for kInvalidDriveHandle.
void ForgetVendorReplies(DriveHandle handle);

// Sees every reply TakeVendorReply judges, from any thread: the handle, the
// block, the kind it was judged as and whether it was taken. For the tests
// that walk broken replies over a road; nullptr (the default, and what
// ResetDevioState sets) sees nothing.
using VendorReplyObserver = void (*)(DriveHandle handle, const uint8_t* block16, ReplyKind kind,
                                     bool taken);
void SetVendorReplyObserver(VendorReplyObserver observer);
