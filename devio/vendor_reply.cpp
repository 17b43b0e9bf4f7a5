#include "devio/vendor_reply.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "devio/byte_helpers.h"
#include "devio/diagnostics.h"
#include "devio/reply_shapes.h"

namespace {

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kSectorBytes = 512;
// How much of a sector's end must still hold the pattern for the sector to
// count as never filled.
constexpr uint32_t kUnfilledTail = 32;
// How much of a handle's last reply is kept for the next one's check.
constexpr uint32_t kKeptReplyBytes = 8192;
// A table holds runs of 0x00 or 0xFF (fields not set, padding); noise hands
// them out one byte in 128. A reply of this many bytes with fewer than one
// in kNoiseShare of them reads as noise.
constexpr uint32_t kNoiseTestBytes = 64;
constexpr uint32_t kNoiseShare = 32;

constexpr ReplyKindInfo kKinds[] = {
#define VENDOR_REPLY(name, road, direction, opcode, match, use, rules, shape, text) \
    {ReplyKind::name, #name,         ReplyRoad::road, direction, opcode,            \
     match,           ReplyUse::use, rules,           shape,     text},
#include "devio/reply_kinds.inc"
#undef VENDOR_REPLY
};

// The pattern PrepareVendorReply leaves: one byte per position, far from
// anything a drive answers (no run of one byte, no text).
uint8_t PatternByte(uint32_t at) {
    uint32_t x = at * 0x9E3779B1u + 0x7F4A7C15u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<uint8_t>(x >> 8);
}

// Some sector of the reply still ends the way PrepareVendorReply left it.
bool Unfilled(const uint8_t* reply, uint32_t length) {
    for (uint32_t start = 0; start < length; start += kSectorBytes) {
        const uint32_t end = std::min(start + kSectorBytes, length);
        const uint32_t from = end - std::min(kUnfilledTail, end - start);
        bool left = true;
        for (uint32_t i = from; i < end && left; ++i) left = reply[i] == PatternByte(i);
        if (left) return true;
    }
    return false;
}

// What this thread last took from each handle it sent commands to.
struct KeptReply {
    DriveHandle handle;
    ReplyKind kind;
    uint8_t block[kBlockBytes];
    std::vector<uint8_t> bytes;
};
thread_local std::vector<KeptReply> t_kept;

std::atomic<VendorReplyObserver> g_observer{nullptr};
thread_local const char* t_lastRefusal = nullptr;

KeptReply* KeptFor(DriveHandle handle) {
    for (KeptReply& kept : t_kept) {
        if (kept.handle == handle) return &kept;
    }
    return nullptr;
}

void Keep(DriveHandle handle, ReplyKind kind, const uint8_t* block16, const uint8_t* reply,
          uint32_t length) {
    KeptReply* kept = KeptFor(handle);
    if (kept == nullptr) {
        t_kept.push_back(KeptReply{handle, kind, {}, {}});
        kept = &t_kept.back();
    }
    kept->kind = kind;
    std::memcpy(kept->block, block16, kBlockBytes);
    kept->bytes.assign(reply, reply + std::min(length, kKeptReplyBytes));
}

}  // namespace

std::span<const ReplyKindInfo> DeclaredReplyKinds() {
    return kKinds;
}

const ReplyKindInfo& ReplyKindInfoOf(ReplyKind kind) {
    return kKinds[static_cast<size_t>(kind)];
}

const ReplyKindInfo& ReplyKindOf(ReplyRoad road, const uint8_t* block16) {
    const ReplyKindInfo* wider = nullptr;
    for (const ReplyKindInfo& k : kKinds) {
        if (k.road != road || k.direction != block16[0] || !k.matches(block16)) continue;
        if (k.opcode == block16[1]) return k;
        if (k.opcode < 0 && wider == nullptr) wider = &k;
    }
    // Every road declares a kind for any opcode of either direction.
    if (wider != nullptr) return *wider;
    return road == ReplyRoad::kVx7093 ? ReplyKindInfoOf(ReplyKind::kRaw7093)
                                      : ReplyKindInfoOf(ReplyKind::kRaw7081);
}

bool KindTakesBlock(const ReplyKindInfo& kind, ReplyRoad road, const uint8_t* block16) {
    return kind.road == road && kind.direction == block16[0] &&
           (kind.opcode < 0 || kind.opcode == block16[1]);
}

void PrepareVendorReply(void* buffer, uint32_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = PatternByte(i);
}

const char* VendorReplyProblem(const ReplyKindInfo& kind, const uint8_t* block16,
                               const uint8_t* reply, uint32_t length,
                               const PreviousReply* previous) {
    if (length == 0) return nullptr;
    const uint32_t rules = kind.rules;
    if ((rules & kRefuseUnfilled) != 0 && Unfilled(reply, length)) {
        return "was never filled by the drive";
    }
    if ((rules & kRefuseEcho) != 0 && length >= kBlockBytes &&
        std::memcmp(reply, block16, kBlockBytes) == 0) {
        return "is the command block sent back";
    }
    const bool erased = AllBytesAre(reply, length, 0xFF);
    const bool blank = AllBytesAre(reply, length, 0x00);
    if ((rules & kRefuseErased) != 0 && erased) return "reads erased";
    if ((rules & kRefuseBlank) != 0 && blank) return "reads blank";
    if ((rules & kRefuseCut) != 0 && !erased && length >= 2 * kBlockBytes &&
        AllBytesAre(reply + length / 2, length - length / 2, 0xFF)) {
        return "is erased from its middle on";
    }
    // A reply of one byte throughout says nothing of where it came from, a
    // page of the flash may hold a copy of a table, and two pages of one
    // block may hold the same: only another opcode's table reply is taken
    // for one left in the buffer.
    if ((rules & kRefusePrevious) != 0 && previous != nullptr &&
        previous->block16[1] != block16[1] &&
        (ReplyKindInfoOf(previous->kind).rules & kRefusePrevious) != 0 && !erased && !blank) {
        const uint32_t n = std::min(length, previous->length);
        if (n >= kBlockBytes && std::memcmp(reply, previous->bytes, n) == 0) {
            return "repeats the reply of the command before";
        }
    }
    if ((rules & kRefuseNoise) != 0 && length >= kNoiseTestBytes) {
        const auto plain =
            std::count_if(reply, reply + length, [](uint8_t b) { return b == 0x00 || b == 0xFF; });
        if (static_cast<uint64_t>(plain) * kNoiseShare < length) return "reads as noise";
    }
    if (kind.shape != nullptr) return kind.shape(reply, length);
    return nullptr;
}

const char* TakeVendorReply(ReplyRoad road, DriveHandle handle, const uint8_t* block16,
                            const void* reply, uint32_t length) {
    return TakeVendorReplyAs(ReplyKindOf(road, block16), handle, block16, reply, length);
}

const char* TakeVendorReplyAs(const ReplyKindInfo& kind, DriveHandle handle, const uint8_t* block16,
                              const void* reply, uint32_t length) {
    const auto* bytes = static_cast<const uint8_t*>(reply);
    const KeptReply* kept = KeptFor(handle);
    PreviousReply previous{};
    if (kept != nullptr) {
        previous = {kept->kind, kept->block, kept->bytes.data(),
                    static_cast<uint32_t>(kept->bytes.size())};
    }
    const char* problem =
        VendorReplyProblem(kind, block16, bytes, length, kept != nullptr ? &previous : nullptr);
    t_lastRefusal = problem;
    if (VendorReplyObserver observer = g_observer.load(std::memory_order_acquire)) {
        observer(handle, block16, kind.kind, problem == nullptr);
    }
    if (problem != nullptr) {
        TraceLog("[TakeVendorReply]: the %s to %02X %02X %02X %02X %s\n", kind.text, block16[0],
                 block16[1], block16[2], block16[3], problem);
        return problem;
    }
    if (length != 0) Keep(handle, kind.kind, block16, bytes, length);
    return nullptr;
}

VendorReplyBuffer::VendorReplyBuffer(void* buffer, uint32_t length)
    : buffer_(static_cast<uint8_t*>(buffer)), length_(buffer == nullptr ? 0 : length) {
    callers_.assign(buffer_, buffer_ + length_);
}

VendorReplyBuffer::~VendorReplyBuffer() {
    if (!taken_ && length_ != 0) std::memcpy(buffer_, callers_.data(), length_);
}

void VendorReplyBuffer::Prepare() {
    t_lastRefusal = nullptr;
    PrepareVendorReply(buffer_, length_);
}

bool VendorReplyBuffer::Take(const ReplyKindInfo& kind, DriveHandle handle,
                             const uint8_t* block16) {
    taken_ = length_ == 0 || TakeVendorReplyAs(kind, handle, block16, buffer_, length_) == nullptr;
    return taken_;
}

const char* LastRefusedVendorReply() {
    return t_lastRefusal;
}

void SetVendorReplyObserver(VendorReplyObserver observer) {
    g_observer.store(observer, std::memory_order_release);
}

void ForgetVendorReplies(DriveHandle handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        t_kept.clear();
        return;
    }
    std::erase_if(t_kept, [handle](const KeptReply& kept) { return kept.handle == handle; });
}
