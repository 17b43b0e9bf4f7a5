// The reliability-test (RDT) result page as the controller leaves it: a 64-byte
// header (run time, the three fail counts and their total, the "RDT" mark and
// the verdict byte) followed by 32-byte fail records; and the flash-ID reply
// bytes that size it. The production check and the result pages read it
// through these, so that both agree on one drive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rdt {

inline constexpr uint32_t kHeaderBytes = 64;
inline constexpr uint32_t kRecordBytes = 32;

// Flash-ID reply bytes.
inline constexpr uint32_t kSectorsPerPageAt = 3;
inline constexpr uint32_t kFwStateAt = 4;
inline constexpr uint32_t kBlockCountAt = 16;
inline constexpr uint32_t kPageUnitAt = 43;
inline constexpr uint32_t kPlanesAt = 45;
inline constexpr uint32_t kMakerCodesAt = 48;
inline constexpr uint32_t kIspBlockAt = 564;
inline constexpr uint32_t kStartBlockAt = 636;

// Page unit in sectors from flash-ID byte 43: the page view takes its lowest
// set bit, the report its highest (0 when bits 0-3 are clear).
uint32_t PageUnitFirstBit(uint8_t byte43);
uint32_t PageUnitHighestBit(uint8_t byte43);
uint32_t PlaneCount(const uint8_t* flashId);

struct Header {
    uint32_t runTimeTenths = 0;
    uint16_t ecc = 0;
    uint16_t program = 0;
    uint16_t erase = 0;
    uint16_t total = 0;
    bool signature = false;  // "RDT" at bytes 12-14
    uint8_t flags = 0;       // byte 15: 0 pass
    uint8_t temperature = 0;
    uint32_t seconds() const { return runTimeTenths / 10; }
    uint32_t records() const { return uint32_t{ecc} + program + erase; }
};
// A null page or one shorter than the header reads as all zeros.
Header ReadHeader(const uint8_t* page, uint32_t pageBytes);
// Records the header counts that the page holds whole: at most
// (pageBytes - 64) / 32, however many the counts promise.
uint32_t RecordsInPage(const Header& header, uint32_t pageBytes);
// Counts that promise more records than the page holds: the page is damaged,
// and so is the verdict it carries.
bool CountsBeyondPage(const Header& header, uint32_t pageBytes);

// One fail record as the result pages list it and the production report
// writes it: the 32 bytes after the header, with the run it stands in (the
// header's ECC, program and erase counts, in that order).
struct FailRecord {
    uint8_t category = 0;      // 0 ECC fail, 1 program fail, 2 erase fail: the run it stands in
    uint32_t numberInRun = 0;  // from 1 within its run
    uint32_t position = 0;     // from 1 over all runs
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t reason = 0;  // the fail source
    uint8_t eccBits = 0;
    uint8_t channel = 0;
    uint8_t ce = 0;
    uint8_t lun = 0;
    uint8_t plane = 0;
    uint32_t seconds = 0;
    uint16_t mode = 0;
    uint8_t slcLoop = 0;
    uint8_t tlcLoop = 0;
    // SLC, MLC or TLC: the result pages decide it from the system data's
    // thresholds (rdt_records); read here it is 0.
    uint8_t region = 0;
};
// Record index (from 0) of the page; one the page does not hold whole
// (index at or past RecordsInPage) reads as all zeros.
FailRecord ReadFailRecord(const uint8_t* page, uint32_t pageBytes, const Header& header,
                          uint32_t index);
// Every record the page holds whole, in order.
std::vector<FailRecord> ReadFailRecords(const uint8_t* page, uint32_t pageBytes);

// The reports' table of fail records per channel and CE. A record of a
// channel or CE beyond the table is listed with the others but not counted.
inline constexpr int kGridChannels = 4;
inline constexpr int kGridCes = 8;
using Grid = std::array<std::array<uint32_t, kGridCes>, kGridChannels>;
Grid CountGrid(const std::vector<FailRecord>& records);

// The bytes of a report file written as one block of blockBytes (the text,
// cut to the block or followed by zero bytes) through a text-mode stream:
// every line feed gains a carriage return before it, so a line ending in
// CR LF reaches the file as CR CR LF.
std::string TextModeBlock(std::string text, size_t blockBytes);

}  // namespace rdt
