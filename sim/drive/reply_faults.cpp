#include "sim/drive/reply_faults.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sim/drive/isp_read_back.h"
#include "sim/drive/rig.h"
#include "sim/drive/rig_internal.h"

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

}  // namespace

const char* ReplyFaultName(VxReplyFault fault) {
    for (const FaultName& n : kNames) {
        if (n.fault == fault) return n.name;
    }
    return "?";
}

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
            if (kept > 0) std::memcpy(reply, previous.data(), kept);
            std::memset(reply + kept, 0x00, length - kept);
            return;
        }
        case VxReplyFault::kCut:
        case VxReplyFault::kShort:
        case VxReplyFault::kUnfilled:
        case VxReplyFault::kOtherBlock:
            return;
    }
}

bool DeliverReply(const ReplyDelivery& d, uint8_t* out, uint32_t bytes) {
    const uint32_t given = std::min(bytes, d.replyLength);
    if (d.spoil && LeavesHostBuffer(d.fault)) {
        // Good status, and only part of the data (or none) moved: the rest
        // of the host's buffer is as the host left it.
        const uint32_t moved = d.fault == VxReplyFault::kShort ? std::min(given, d.shortBytes) : 0;
        std::memcpy(out, d.reply, moved);
        return true;
    }
    std::memcpy(out, d.reply, given);
    std::memset(out + given, 0, bytes - given);
    if (!d.spoil) return false;
    if (d.fault == VxReplyFault::kCut) std::memset(out + bytes / 2, 0xFF, bytes - bytes / 2);
    // What the built reply would have given.
    const uint32_t built = d.built == nullptr ? 0 : static_cast<uint32_t>(d.built->size());
    for (uint32_t i = 0; i < bytes; ++i) {
        if (out[i] != (i < built ? (*d.built)[i] : 0)) return true;
    }
    return false;
}

}  // namespace sim
