#include "engine/rdt_result.h"

#include <algorithm>
#include <cstring>

#include "devio/byte_helpers.h"

namespace rdt {

uint32_t PageUnitFirstBit(uint8_t byte43) {
    for (int bit = 0; bit < 4; ++bit) {
        if (byte43 >> bit & 1) return 8u << bit;
    }
    return 0;
}

uint32_t PageUnitHighestBit(uint8_t byte43) {
    for (int bit = 3; bit >= 0; --bit) {
        if (byte43 >> bit & 1) return 8u << bit;
    }
    return 0;
}

uint32_t PlaneCount(const uint8_t* flashId) {
    return 1u + (flashId[kPlanesAt] >> 5);
}

Header ReadHeader(const uint8_t* page, uint32_t pageBytes) {
    Header h;
    if (page == nullptr || pageBytes < kHeaderBytes) return h;
    h.runTimeTenths = Le32(page);
    h.ecc = Le16(page + 4);
    h.program = Le16(page + 6);
    h.erase = Le16(page + 8);
    h.total = Le16(page + 10);
    h.signature = std::memcmp(page + 12, "RDT", 3) == 0;
    h.flags = page[15];
    h.temperature = page[31];
    return h;
}

uint32_t RecordsInPage(const Header& header, uint32_t pageBytes) {
    const uint32_t fit = pageBytes < kHeaderBytes ? 0 : (pageBytes - kHeaderBytes) / kRecordBytes;
    return std::min(header.records(), fit);
}

bool CountsBeyondPage(const Header& header, uint32_t pageBytes) {
    return RecordsInPage(header, pageBytes) < header.records();
}

}  // namespace rdt
