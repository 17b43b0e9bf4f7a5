// The code images the VX7081's ROM code loads into its RAM and starts: the
// MPISP loader, the DRAM test and the pretest.
//
// An image file is a 32-byte header, then the payload. The header is the
// front of every download command sector: byte 0 0xF1 and byte 1 the
// download opcode 0x27, bytes 6-9 the load address (least significant byte
// first); the start command is the same sector with byte 1 = 0x28.
//
// The payload opens with the code's own descriptor, which the ROM checks
// before it jumps to the code: "VX81" at 0, the code length (payload bytes,
// descriptor included) at 4, the 32-bit sum of the payload bytes from 16 up
// to the code length at 8 (both least significant byte first), and the kind
// at 12 (1 MPISP, 2 DRAM test, 3 pretest). A payload cut short or changed on
// the way does not start.
//
// The pretest image carries, after its code, the flash tables the host
// patches in before the download (the read-retry table, the strong and weak
// page tables or the TLC tables): image file offsets 63520 to 69408. Its
// descriptor covers the code only, so the patch leaves the sum whole; an
// image too short to hold the tables does not start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr uint32_t kVx7081ImageHeaderBytes = 32;
inline constexpr uint8_t kVx7081DownloadOpcode = 0x27;
inline constexpr uint8_t kVx7081StartOpcode = 0x28;
inline constexpr uint32_t kVx7081LoadAddressAt = 6;

inline constexpr uint32_t kVx7081DescriptorBytes = 16;
inline constexpr char kVx7081CodeMagic[4] = {'V', 'X', '8', '1'};
inline constexpr uint32_t kVx7081CodeLengthAt = 4;
inline constexpr uint32_t kVx7081CodeSumAt = 8;
inline constexpr uint32_t kVx7081CodeKindAt = 12;

enum class Vx7081CodeKind : uint8_t { kNone = 0, kMpisp = 1, kDramTest = 2, kPretest = 3 };

// Load addresses of the kit's images.
inline constexpr uint32_t kVx7081MpispLoadAddress = 0x20008000;
inline constexpr uint32_t kVx7081DramTestLoadAddress = 0x20004000;
inline constexpr uint32_t kVx7081PretestLoadAddress = 0x20010000;

// The pretest image's table area, as offsets of the image file (header
// included); its code ends where the tables begin.
inline constexpr uint32_t kVx7081PretestTablesAt = 63520;
inline constexpr uint32_t kVx7081PretestTablesEnd = 69408;
inline constexpr uint32_t kVx7081PretestCodeLimit =
    kVx7081PretestTablesAt - kVx7081ImageHeaderBytes;
inline constexpr uint32_t kVx7081PretestPayloadMin =
    kVx7081PretestTablesEnd - kVx7081ImageHeaderBytes;

// The sum the descriptor holds: payload bytes 16 to length.
uint32_t Vx7081CodeSum(const uint8_t* payload, uint32_t length);

// A whole image file (header and payload) of payloadBytes (at least the
// descriptor's 16), its code filled from seed. A pretest image's code stops
// at the table area; the tables hold seed bytes outside the sum.
std::vector<uint8_t> MakeVx7081Image(Vx7081CodeKind kind, uint32_t loadAddress,
                                     uint32_t payloadBytes, const std::string& seed);

}  // namespace sim
