// A VX7081 bad-block image (262144 bytes: 32 bytes a block row, 4 a CE, in
// each byte the low nibble's planes for channel 2k and the high nibble's for
// 2k + 1), as a .bad file holds it or as it is put together from a drive's
// table pages: what must hold before it is saved or written to a drive.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kBadTableImageBytes = 262144;

// Why the image is no table: not of that size, erased, or marking no bad
// block at all (what table pages never filled read as: every die comes with
// bad blocks); and, as the table of the drive whose flash-ID reply is given
// (when one is), marking a plane, CE, channel or block row the reply does
// not give the drive (planes byte 45 bits 5-7, CEs and channels byte 11,
// blocks a CE bytes 16-17). nullptr when it may be the drive's table.
const char* BadTableImageProblem(const uint8_t* image, size_t size, const uint8_t* flashIdReply);
