// The code download that the VX7081-generation steps share: an image is a
// 32-byte header and its payload; the header is the front of the command
// sector of every piece, with the piece's load address at bytes 6 to 9
// (least significant byte first), and a start command (byte 1 = 0x28, the
// header's own load address, one zero sector of data) runs what was loaded.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

inline constexpr uint32_t kLegacyImageHeaderBytes = 32;
inline constexpr uint32_t kLegacyImagePieceBytes = 65536;
inline constexpr uint32_t kLegacyLoadAddressAt = 6;
inline constexpr uint8_t kLegacyStartOpcode = 0x28;
// More than any VX7081 loader image holds; a larger size is a broken record.
inline constexpr uint32_t kLegacyImageMaxBytes = 16u << 20;

// Why an image cannot be sent: nullptr when it can, else "missing", "too
// short" or "too large". An image must hold its header and at least one
// payload byte, and its payload must fit below 4 GiB from its load address.
const char* LegacyImageProblem(const uint8_t* image, uint32_t imageBytes);

// The command sector of a download: the image's header, then zeros.
void LegacyImageCommandSector(const uint8_t* image, uint8_t sector[512]);

// Which piece of a download failed.
enum class LegacyPieceFailure { kNone, kBeforeLast, kLast, kSingle };

// Sends the payload in pieces of 65536 bytes, piece i at the sector's load
// address + 65536 i; a piece that is no whole number of sectors is sent
// padded with zeros (never cut: the controller would start a truncated
// image). Stops at the first piece that fails.
LegacyPieceFailure DownloadImagePieces7081(VRXTest7081* job, const uint8_t sector[512],
                                           const uint8_t* payload, uint32_t payloadBytes);

// The start command for a download sent with this command sector.
int StartDownloadedImage7081(VRXTest7081* job, const uint8_t sector[512]);
