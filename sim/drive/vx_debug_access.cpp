// What the controller offers an engineer at the bench: a flash page written
// and read by its address, the page a block's global page number lands on,
// the physical place of an LBA, controller memory written by address, the
// special-function registers and their write-protect set. Each of these
// checks the data phase against the sector count of its block, as the
// firmware does before it moves a byte.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

// The register file the SFR read answers: the first half registers, the
// second half the write-protect set last written.
constexpr uint32_t kSfrBytes = 512;
constexpr uint32_t kWproAt = 256;
constexpr uint32_t kWproBytes = kSfrBytes - kWproAt;

// The flash address of a page read or write: block at bytes 2-3, page low at
// 4 and high at 7, plane in the top bits of 8, CE x 8 + channel at byte 10.
FlashAddress PageAddress(const uint8_t* b) {
    return FlashAddress{b[10] & 7, b[10] >> 3, b[8] >> 6, Be16(b + 2),
                        static_cast<uint32_t>(b[4] | b[7] << 8)};
}

}  // namespace

bool VxController::DataPhaseFits(uint32_t bytes) const {
    const uint8_t* b = pending_.data();
    switch (b[1]) {
        case 0x0A:  // page read, page write, page and LBA translation, SFR, WPRO
        case 0x0B:
        case 0x10:
        case 0x26:
        case 0x32:
        case 0x33:
        case 0x4A:  // chunk ECC status
            return b[11] != 0 && bytes == b[11] * kSectorSize;
        case 0x22:  // the TLC table
            return bytes == 8 * kSectorSize;
        case 0x0C:  // the erase answers one status sector whatever byte 11 says
            return bytes == kSectorSize;
        case 0xFF:  // byte 11 = 2 names the memory port; one sector follows
            return b[11] == 2 && bytes == kSectorSize;
        default:
            return true;
    }
}

bool VxController::OpPageWrite(Drive&, const uint8_t* data, uint32_t length) {
    if (!DataPhaseFits(length)) return false;
    if (bool ok = false; WholePageProgram(data, &ok)) return ok;
    const FlashGeometry& g = profile_.geometry;
    FlashAddress at = PageAddress(pending_.data());
    // One plane's page with its spare, or the same page of several planes
    // from the addressed one on, a page of data each.
    const bool multiPlane = length > g.rawPageBytes();
    const uint32_t planes = multiPlane ? (length + g.pageBytes - 1) / g.pageBytes : 1;
    if (at.plane + planes > static_cast<uint32_t>(g.planes)) return false;
    for (uint32_t i = 0; i < planes; ++i, ++at.plane) {
        if (!flash_.Contains(at)) return false;
        const uint32_t offset = multiPlane ? i * g.pageBytes : 0;
        const uint32_t bytes = multiPlane ? std::min(g.pageBytes, length - offset) : length;
        // A page not erased since its last program refuses the program.
        if (!flash_.Program(at, data + offset, bytes)) return false;
    }
    StatusSector(0);
    return true;
}

bool VxController::OpPageTranslate(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    const FlashGeometry& g = profile_.geometry;
    const uint32_t dies = static_cast<uint32_t>(g.channels * g.ces * g.planes);
    const uint32_t global = Be16(b + 9);
    const uint32_t position = global % dies;
    FlashAddress at;
    at.block = Be16(b + 2);
    at.page = global / dies;
    at.channel = static_cast<int>(position % g.channels);
    at.ce = static_cast<int>(position / g.channels % g.ces);
    at.plane = static_cast<int>(position / (g.channels * g.ces));
    return ReadPage(at, kReplyCapacity);
}

bool VxController::OpLbaTranslate(Drive& drive, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    const uint32_t lba = Be32(b + 2);
    if (lba >= drive.sectors()) return false;
    const FlashGeometry& g = profile_.geometry;
    const uint32_t sectorsPerPage = std::max<uint32_t>(g.pageBytes / kSectorSize, 1);
    const uint32_t dies = static_cast<uint32_t>(g.channels * g.ces * g.planes);
    const uint32_t superPage = lba / sectorsPerPage;
    const uint32_t position = superPage % dies;
    const uint32_t pageIndex = superPage / dies;
    // User data lives above the system blocks, striped over every die.
    uint8_t* out = BeginReply(kSectorSize);
    PutBe32(out, lba);
    PutBe16(out + 4,
            static_cast<uint16_t>(profile_.systemBlockCount + pageIndex / g.pagesPerBlock));
    PutBe16(out + 6, static_cast<uint16_t>(pageIndex % g.pagesPerBlock));
    out[8] = static_cast<uint8_t>(position % g.channels);
    out[9] = static_cast<uint8_t>(position / g.channels % g.ces);
    out[10] = static_cast<uint8_t>(position / (g.channels * g.ces));
    out[11] = static_cast<uint8_t>(lba % sectorsPerPage);
    return true;
}

bool VxController::OpMemoryPoke(Drive&, const uint8_t* data, uint32_t length) {
    if (!DataPhaseFits(length)) return false;
    return WriteMemory(Be32(pending_.data() + 2), data, length);
}

bool VxController::OpSfrRead(Drive&, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kSfrBytes);
    out[0] = static_cast<uint8_t>(state_);
    std::memcpy(out + 2, profile_.modelText.data(), std::min<size_t>(profile_.modelText.size(), 6));
    PutBe32(out + 8, static_cast<uint32_t>(profile_.geometry.channels * profile_.geometry.ces));
    std::memcpy(out + kWproAt, wpro_.data(), kWproBytes);
    return true;
}

bool VxController::OpWproWrite(Drive&, const uint8_t* data, uint32_t length) {
    if (!DataPhaseFits(length)) return false;
    std::memcpy(wpro_.data(), data, kWproBytes);
    StatusSector(0);
    return true;
}

}  // namespace sim
