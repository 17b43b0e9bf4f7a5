// The VX7081's ISP firmware image, as the host downloads it into the two ISP
// copies in the flash and the ROM code boots it from there.
//
// Image: a 1024-byte header, then the body.
//   header   8-15  the build tag
//          176-383 the identity area: vendor text at 192 (62 bytes), serial
//                  number at 268 (20), model at 296 (40), each pair of
//                  characters swapped as ATA text; the firmware revision at
//                  344 (8 characters, plain text, blank-padded); the general
//                  configuration word at 352 (low byte first)
//          384-639 the CID block (byte 385 bit 0 always set)
//          1020-1023 the sum of every body byte, high byte first, as the
//                  host's Write CID step leaves it before the download
//   body   the ISP code, opening with the code descriptor of every VX7081
//          code image ("VX81", the length, the sum, the kind), then at body
//          offset 0x20000 (image offset 0x20400) the ID table the firmware
//          answers IDENTIFY with, then the firmware's tables.
//
// The descriptor names the body's length (bytes, descriptor included): it is
// how the ROM code knows how many units of an ISP copy make the image. Its
// sum covers the body from byte 16 to the length, less the ID table, which
// the host patches after the image was built (the identity steps and the ISP
// update); so does the header. The kind is kVx7081IspCodeKind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr uint32_t kVx7081IspHeaderBytes = 1024;
inline constexpr uint32_t kVx7081IspIdTableAt = 0x20400;  // image offset
inline constexpr uint32_t kVx7081IspIdTableBytes = 512;
inline constexpr uint32_t kVx7081IspRevisionAt = 344;
inline constexpr uint32_t kVx7081IspCidAt = 384;
inline constexpr uint32_t kVx7081IspCidBytes = 256;
inline constexpr uint8_t kVx7081IspCodeKind = 0x10;
// The most the host's buffers hold (1 MiB and the header).
inline constexpr uint32_t kVx7081IspMaxImageBytes = 1049600;
// The smallest body that holds the ID table.
inline constexpr uint32_t kVx7081IspMinBodyBytes =
    kVx7081IspIdTableAt - kVx7081IspHeaderBytes + kVx7081IspIdTableBytes;

// The identity an image carries in its header and its ID table.
struct Vx7081IspIdentity {
    std::string model = "VRX LEGACY SSD";
    std::string serial = "LEG0000000001";
    std::string revision = "V1.06";
    std::string vendorText;
    std::string buildTag = "ISP81A01";
};

// The sum the descriptor holds: body bytes 16 to length, less the ID table.
uint32_t Vx7081IspBodySum(const uint8_t* body, uint32_t length);

// Whether an image is one the ROM code boots: a header and a body whose
// descriptor is whole, names the ISP kind and a length that the image holds.
// *bodyLength (optional) receives the descriptor's length.
bool Vx7081IspImageWhole(const uint8_t* image, uint32_t imageBytes, uint32_t* bodyLength = nullptr);

// A whole image of bodyBytes (at least kVx7081IspMinBodyBytes) with this
// identity, its code filled from seed.
std::vector<uint8_t> MakeVx7081IspImage(const Vx7081IspIdentity& identity,
                                        uint32_t bodyBytes = 0x30000,
                                        const std::string& seed = "ISP7081");

// Writes the identity into an image's header and ID table (as the host's
// identity steps do).
void PutVx7081IspIdentity(std::vector<uint8_t>& image, const Vx7081IspIdentity& identity);

// Puts the body's sum into header bytes 1020-1023, as a produced drive's
// image carries it.
void SealVx7081IspHeader(std::vector<uint8_t>& image);

// The plain text of a swapped ATA text field, trailing blanks dropped.
std::string Vx7081AtaText(const uint8_t* field, size_t bytes);

}  // namespace sim
