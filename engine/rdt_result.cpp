/*
 * Decodes a raw test result page into a header and a list of fail records, then helps turn those
 * into report content. The header is read first, because its three counts decide how many records
 * follow and which kind each one is. RecordsInPage caps that number by the page length, and the
 * record readers go through it, so a damaged count does not carry a read past the page. Nothing is
 * kept between calls.
 */
#include "engine/rdt_result.h"

#include <algorithm>
#include <cstring>

#include "devio/byte_helpers.h"

namespace rdt {

// Byte 43 = 0x06 has bits 1 and 2 set: the upward scan stops at bit 1 and gives 16, while
// PageUnitHighestBit gives 32.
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

// The top three bits hold the plane count less one, so 0x20 gives 2 and the range is 1 to 8.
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
    // The length test guards the unsigned subtraction, which would wrap on a page shorter than the
    // header. A 4096-byte page fits (4096 - 64) / 32 = 126 records.
    const uint32_t fit = pageBytes < kHeaderBytes ? 0 : (pageBytes - kHeaderBytes) / kRecordBytes;
    return std::min(header.records(), fit);
}

bool CountsBeyondPage(const Header& header, uint32_t pageBytes) {
    return RecordsInPage(header, pageBytes) < header.records();
}

FailRecord ReadFailRecord(const uint8_t* page, uint32_t pageBytes, const Header& h,
                          uint32_t index) {
    FailRecord r;
    if (page == nullptr || index >= RecordsInPage(h, pageBytes)) return r;
    const uint8_t* e = page + kHeaderBytes + kRecordBytes * index;
    // Records carry no category of their own here; it follows from the index. With ecc 2 and
    // program 3, index 4 is a program fail with number 4 + 1 - 2 = 3.
    if (index < h.ecc) {
        r.category = 0;
        r.numberInRun = index + 1;
    } else if (index < uint32_t{h.ecc} + h.program) {
        r.category = 1;
        r.numberInRun = index + 1 - h.ecc;
    } else {
        r.category = 2;
        r.numberInRun = index + 1 - h.ecc - h.program;
    }
    r.position = index + 1;
    r.block = Le16(e + 2);
    r.page = Le16(e + 4);
    r.reason = e[6];
    r.eccBits = e[7];
    r.ce = e[8];
    r.channel = e[9];
    r.seconds = Le32(e + 10) / 10;
    r.plane = e[16];
    r.mode = Le16(e + 22);
    r.lun = e[24];
    r.slcLoop = e[26];
    r.tlcLoop = e[27];
    return r;
}

std::vector<FailRecord> ReadFailRecords(const uint8_t* page, uint32_t pageBytes) {
    const Header h = ReadHeader(page, pageBytes);
    const uint32_t count = RecordsInPage(h, pageBytes);
    std::vector<FailRecord> records;
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) records.push_back(ReadFailRecord(page, pageBytes, h, i));
    return records;
}

Grid CountGrid(const std::vector<FailRecord>& records) {
    Grid grid{};
    for (const FailRecord& r : records) {
        if (r.channel < kGridChannels && r.ce < kGridCes) ++grid[r.channel][r.ce];
    }
    return grid;
}

std::string TextModeBlock(std::string text, size_t blockBytes) {
    // Padding comes before the line feeds are expanded, so the output exceeds blockBytes by one
    // byte per line feed: "a\n" in a block of 4 becomes 5 bytes.
    text.resize(blockBytes, '\0');
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace rdt
