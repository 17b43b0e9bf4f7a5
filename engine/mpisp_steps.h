// The operations on the controller's firmware blocks and bad-block data:
// MPISP in one call, the bad-block map as text, the read-back of both ISP
// copies from the flash, and the find-info-block command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class VRXTest;

// MPISP in one call: force ROM code, Shim, MP package; the first failing
// step's codes stand.
int DL_MPISP(VRXTest* test);
// The bad-block map (32 bytes per block: 4 per CE, a nibble per channel, a
// bit per plane) as text: a line per bad plane of the first blockCount blocks
// the map holds, added to text while it is shorter than kBadDetailLimit, then
// the per-CH/CE totals placed in front. counts[channel][ce] is added to and
// never cleared; threshold is not used.
inline constexpr uint32_t kBadMapBytesPerBlock = 32;
inline constexpr size_t kBadDetailLimit = 65536;
void DumpBadBlocksByPlane(std::span<const uint8_t> map, uint32_t blockCount, uint32_t threshold,
                          int32_t counts[4][8], std::string& text);
// Reads both ISP copies back from the flash and compares them with the ISP
// image; 1 when both equal it.
int Read_ISP(VRXTest* test);
int Find_INFO_BLOCK(VRXTest* test);
