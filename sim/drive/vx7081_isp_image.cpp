/*
 * Builds, patches and checks ISP firmware images. Building fills the body from a seed, writes the
 * identity into header and ID table, then completes the descriptor; the check recomputes the same
 * sum. Two sums exist: the descriptor's leaves out the ID table, while the header's covers the
 * whole body, so sealing has to follow any identity change.
 */
#include "sim/drive/vx7081_isp_image.h"

#include <algorithm>
#include <cstring>

#include "sim/drive/byte_order.h"
#include "sim/drive/vx7081_image.h"

namespace sim {

namespace {

constexpr uint32_t kIdTableInBody = kVx7081IspIdTableAt - kVx7081IspHeaderBytes;

}  // namespace

uint32_t Vx7081IspBodySum(const uint8_t* body, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = kVx7081DescriptorBytes; i < length; ++i) {
        // Skips body offsets 0x20000 to 0x201FF, so a new serial number does not invalidate the
        // descriptor.
        if (i >= kIdTableInBody && i < kIdTableInBody + kVx7081IspIdTableBytes) continue;
        sum += body[i];
    }
    return sum;
}

bool Vx7081IspImageWhole(const uint8_t* image, uint32_t imageBytes, uint32_t* bodyLength) {
    // The size test comes first because the descriptor is read next; it also keeps the subtraction
    // in the length test from wrapping.
    if (image == nullptr || imageBytes < kVx7081IspHeaderBytes + kVx7081DescriptorBytes) {
        return false;
    }
    const uint8_t* body = image + kVx7081IspHeaderBytes;
    const uint32_t length = Le32(body + kVx7081CodeLengthAt);
    // The length must be proven to fit before the sum walks that many bytes. Bytes after the named
    // length are allowed and ignored, and *bodyLength stays untouched on failure.
    if (std::memcmp(body, kVx7081CodeMagic, sizeof kVx7081CodeMagic) != 0 ||
        body[kVx7081CodeKindAt] != kVx7081IspCodeKind || length < kVx7081IspMinBodyBytes ||
        length > imageBytes - kVx7081IspHeaderBytes) {
        return false;
    }
    if (Le32(body + kVx7081CodeSumAt) != Vx7081IspBodySum(body, length)) return false;
    if (bodyLength != nullptr) *bodyLength = length;
    return true;
}

void PutVx7081IspIdentity(std::vector<uint8_t>& image, const Vx7081IspIdentity& identity) {
    // An image too short for the ID table is left wholly unchanged, header included.
    if (image.size() < kVx7081IspIdTableAt + kVx7081IspIdTableBytes) return;
    uint8_t* header = image.data();
    std::memset(header + 8, ' ', 8);
    std::memcpy(header + 8, identity.buildTag.data(),
                std::min<size_t>(identity.buildTag.size(), 8));
    PutAtaText(header + 192, identity.vendorText, 62, '\0');
    PutAtaText(header + 268, identity.serial, 20, ' ');
    PutAtaText(header + 296, identity.model, 40, ' ');
    // The header holds the revision unswapped, "V1.06" plus three blanks, unlike the ID table's
    // copy below.
    for (size_t i = 0; i < 8; ++i) {
        header[kVx7081IspRevisionAt + i] =
            static_cast<uint8_t>(i < identity.revision.size() ? identity.revision[i] : ' ');
    }
    PutLe16(header + 352, 0x0040);
    uint8_t* table = image.data() + kVx7081IspIdTableAt;
    PutLe16(table, 0x0040);
    PutAtaText(table + 20, identity.serial, 20, ' ');
    PutAtaText(table + 46, identity.revision, 8, ' ');
    PutAtaText(table + 54, identity.model, 40, ' ');
    PutAtaText(table + 258, identity.vendorText, 62, '\0');
}

void SealVx7081IspHeader(std::vector<uint8_t>& image) {
    if (image.size() < kVx7081IspHeaderBytes) return;
    uint32_t sum = 0;
    // Includes the descriptor and the ID table but no header byte, so sealing twice stores the
    // same value.
    for (size_t i = kVx7081IspHeaderBytes; i < image.size(); ++i) sum += image[i];
    PutBe32(image.data() + kVx7081IspHeaderBytes - 4, sum);
}

std::vector<uint8_t> MakeVx7081IspImage(const Vx7081IspIdentity& identity, uint32_t bodyBytes,
                                        const std::string& seed) {
    // A request of 0 becomes 131584 bytes, just enough to reach the end of the ID table.
    bodyBytes = std::clamp(bodyBytes, kVx7081IspMinBodyBytes,
                           kVx7081IspMaxImageBytes - kVx7081IspHeaderBytes);
    std::vector<uint8_t> image(kVx7081IspHeaderBytes + bodyBytes, 0);
    std::memcpy(image.data(), "VX7081  ", 8);
    image[kVx7081IspCidAt + 1] = 0x01;
    // The code and tables: the same xorshift stream as the other code images.
    uint8_t* body = image.data() + kVx7081IspHeaderBytes;
    uint64_t state = 1469598103934665603ull;
    for (char c : seed) state = (state ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    for (uint32_t i = kVx7081DescriptorBytes; i < bodyBytes; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        body[i] = static_cast<uint8_t>(state >> 24);
    }
    // Clears the stream bytes first, so table bytes that the identity does not set stay zero.
    std::memset(body + kIdTableInBody, 0, kVx7081IspIdTableBytes);
    PutVx7081IspIdentity(image, identity);
    std::memcpy(body, kVx7081CodeMagic, sizeof kVx7081CodeMagic);
    PutLe32(body + kVx7081CodeLengthAt, bodyBytes);
    PutLe32(body + kVx7081CodeSumAt, Vx7081IspBodySum(body, bodyBytes));
    body[kVx7081CodeKindAt] = kVx7081IspCodeKind;
    return image;
}

std::string Vx7081AtaText(const uint8_t* field, size_t bytes) {
    std::string text(bytes, ' ');
    // Index i ^ 1 swaps neighbours: stored "1V0." reads "V1.0". The field size must be even, or
    // the last step reads one byte past it.
    for (size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>(field[i ^ 1]);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

}  // namespace sim
