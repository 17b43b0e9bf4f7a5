// Code downloads into controller memory, shared by the production steps and
// the engineering dialog: an image sent in pieces of the download command,
// and the Shim's place inside its firmware-set file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devio/vendor.h"

// The most one download command carries.
inline constexpr uint32_t kDownloadPieceSectors = 128;
inline constexpr uint32_t kDownloadPieceBytes = kDownloadPieceSectors * 512;

// Sends size bytes of data to the device from address on, in pieces of at
// most 128 sectors (address and source advance by each piece); the last
// piece is padded with zeros to whole sectors. With options, every piece
// carries the two option bytes. 1, or 0 at the first piece that fails (its
// status in status; later pieces are not sent).
int DownloadCodeInPieces(CmdStatus* status, DriveHandle handle, uint32_t address,
                         const uint8_t* data, uint32_t size, TransportMode transportMode,
                         const uint8_t* options = nullptr);

// Where the Shim code lies in a Shim firmware-set file: the dword at file
// byte 660 gives the Shim bin's offset; the bin starts with its header
// length, image size and load address. The code runs from file byte
// (header length + 1024) to the end of the file.
struct ShimCode {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t address = 0;
};
// false when the file is too short for these fields or the code would start
// at or beyond its end: nothing of such a file may be sent.
bool LocateShimCode(const uint8_t* file, size_t size, ShimCode* code);
