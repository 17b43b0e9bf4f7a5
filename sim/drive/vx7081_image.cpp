/*
 * Builds repeatable download images: a header, then pseudo-random code behind a descriptor. The
 * code bytes are filled in first and summed afterwards, so the descriptor's length and sum match
 * the bytes that follow it. The same seed and sizes give the same code.
 */
#include "sim/drive/vx7081_image.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/byte_order.h"

namespace sim {

uint32_t Vx7081CodeSum(const uint8_t* payload, uint32_t length) {
    uint32_t sum = 0;
    // Starting after the descriptor keeps the stored sum out of its own calculation. A length of
    // 16 or less gives 0, and a large total wraps modulo 2^32.
    for (uint32_t i = kVx7081DescriptorBytes; i < length; ++i) sum += payload[i];
    return sum;
}

std::vector<uint8_t> MakeVx7081Image(Vx7081CodeKind kind, uint32_t loadAddress,
                                     uint32_t payloadBytes, const std::string& seed) {
    if (payloadBytes < kVx7081DescriptorBytes) payloadBytes = kVx7081DescriptorBytes;
    std::vector<uint8_t> image(kVx7081ImageHeaderBytes + payloadBytes, 0);
    image[0] = 0xF1;
    image[1] = kVx7081DownloadOpcode;
    PutLe32(image.data() + kVx7081LoadAddressAt, loadAddress);
    uint8_t* payload = image.data() + kVx7081ImageHeaderBytes;
    // Code: a xorshift stream from the seed's FNV-1a hash, so every kit
    // holds the same bytes.
    uint64_t state = 1469598103934665603ull;
    for (char c : seed) state = (state ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    for (uint32_t i = kVx7081DescriptorBytes; i < payloadBytes; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        payload[i] = static_cast<uint8_t>(state >> 24);
    }
    // A pretest payload of 69376 bytes gets codeBytes 63488, leaving the last 5888 bytes unsummed;
    // one below the limit is summed whole.
    const uint32_t codeBytes = kind == Vx7081CodeKind::kPretest
                                   ? std::min(payloadBytes, kVx7081PretestCodeLimit)
                                   : payloadBytes;
    std::memcpy(payload, kVx7081CodeMagic, sizeof kVx7081CodeMagic);
    PutLe32(payload + kVx7081CodeLengthAt, codeBytes);
    PutLe32(payload + kVx7081CodeSumAt, Vx7081CodeSum(payload, codeBytes));
    payload[kVx7081CodeKindAt] = static_cast<uint8_t>(kind);
    return image;
}

}  // namespace sim
