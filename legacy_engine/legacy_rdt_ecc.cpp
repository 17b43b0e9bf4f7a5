/*
 * Saves a drive's ECC figures to files named after its serial number. SaveRDTEccFiles7081 copies
 * what the drive's RDT run stored: the result block names a dump block, which is read page by page
 * for each channel and CE into binary files. ParseMaxEccInfo7081 instead reads the pages
 * themselves and takes the ECC counts from their spare sector into a text report. Both size their
 * reads from the flash-ID reply through GeometryOf and address a die through ReadPage. A failure
 * ends either one with 0, and files written up to then stay on disk.
 */
#include "legacy_engine/legacy_rdt_ecc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/ata_text.h"
#include "devio/diagnostics.h"
#include "devio/flash_id_dies.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_safe_name.h"
#include "platform/fs.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kRdtBytes = 4096;
constexpr uint32_t kFlashIdBytes = 1024;
// The dump holds this many bytes for each plane of each block of a CE: 1000 blocks with 2 planes
// make 240000 bytes.
constexpr uint32_t kEccBytesPerBlockPlane = 120;
constexpr uint32_t kHistogramBytes = 276;

// One drive's die layout. pageKb covers a single plane, so callers multiply by 2 and by planes to
// get the sectors of a multi-plane page.
struct Geometry {
    int channels = 0;
    int ces = 0;
    int planes = 0;
    uint32_t blocksPerCe = 0;
    uint32_t pageKb = 0;  // 0: no page-size bit
};

Geometry GeometryOf(const uint8_t* reply) {
    Geometry g;
    const FlashIdDies dies = FlashIdDiesOf(reply);
    g.channels = static_cast<int>(dies.channels);
    g.ces = static_cast<int>(dies.ces);
    g.planes = ((reply[45] >> 5) & 0x07) + 1;
    g.blocksPerCe = static_cast<uint32_t>(reply[16]) << 8 | reply[17];
    // The lowest set bit wins: 0x06 gives 8 KB from bit 1, and bit 2 is not looked at.
    for (int bit = 0; bit < 4; ++bit) {
        if ((reply[43] >> bit) & 1) {
            g.pageKb = 4u << bit;
            break;
        }
    }
    return g;
}

// A vendor read that names a die: byte 10 is CE x 8 + channel.
int ReadPage(VRXTest7081* job, uint32_t block, uint32_t page, uint8_t mode, int channel, int ce,
             uint8_t sectors, uint8_t* out) {
    uint8_t command[16] = {0xF0, 0x0A};
    command[2] = static_cast<uint8_t>(block >> 8);
    command[3] = static_cast<uint8_t>(block);
    // The page number is split over bytes 4 and 7, so page 258 goes out as 2 and 1; byte 4 alone
    // would wrap to page 2.
    command[4] = static_cast<uint8_t>(page);
    command[7] = static_cast<uint8_t>(page >> 8);
    command[8] = mode;
    // CE 2, channel 3 gives 19. The channel must stay below 8 or it would run into the CE part.
    command[10] = static_cast<uint8_t>(ce * 8 + channel);
    command[11] = sectors;
    return SCSICommandRead(job, command, out, uint32_t{sectors} * kSector);
}

// The serial number the drive reports (IDENTIFY words 10-19), fit for a
// file name.
bool DriveSerial(VRXTest7081* job, std::string* serial) {
    const uint8_t command[16] = {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t page[kSector] = {};
    if (!SCSICommandRead(job, command, page, sizeof page)) return false;
    char text[21] = {};
    SwapBytePairs(page + 20, text, 20);
    // The blanks that pad the ATA string are no part of the number.
    size_t length = strnlen(text, 20);
    while (length > 0 && text[length - 1] == ' ') --length;
    *serial = SafeFileNamePart7081({text, length});
    return true;
}

bool WriteFile(const std::string& path, const uint8_t* bytes, size_t length) {
    if (platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(bytes), length))) {
        return true;
    }
    TraceLog("[SaveRDTEccFiles7081]: can't write %s", path.c_str());
    return false;
}

// The attribute lets the compiler check the arguments against the format string.
void Print(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(FILE* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
}

}  // namespace

// Returns 1 once both files of every die are written. ErrorCode is 124 for an unread result block
// or page or an unusable page size, 120 when there is no RDT result, and 116 when a file can't be
// written. A failed serial or flash-ID read sets no code here.
uint32_t SaveRDTEccFiles7081(VRXTest7081* job) {
    std::vector<uint8_t> rdt(kRdtBytes);
    const uint8_t rdtCommand[16] = {0xF0, 0xBC};
    if (!SCSICommandRead(job, rdtCommand, rdt.data(), kRdtBytes)) {
        job->ErrorCode = 124;
        return 0;
    }
    const uint32_t runTime = rdt[0] | static_cast<uint32_t>(rdt[1]) << 8 |
                             static_cast<uint32_t>(rdt[2]) << 16 |
                             static_cast<uint32_t>(rdt[3]) << 24;
    if (runTime == 0 || std::memcmp(rdt.data() + 12, "RDT", 3) != 0) {
        job->ErrorCode = 120;
        return 0;
    }
    // Low byte first, unlike the block count in the flash-ID reply, which is high byte first.
    const uint32_t dumpBlock = rdt[10] | static_cast<uint32_t>(rdt[11]) << 8;

    std::string serial;
    if (!DriveSerial(job, &serial)) return 0;
    uint8_t reply[kFlashIdBytes] = {};
    const uint8_t idCommand[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    if (!SCSICommandRead(job, idCommand, reply, sizeof reply)) return 0;

    const Geometry g = GeometryOf(reply);
    // 16 KB with 4 planes gives 128 sectors; 32 KB with 4 planes gives 256, one more than the
    // sector byte can hold.
    const uint32_t pageSectors = g.pageKb * 2 * static_cast<uint32_t>(g.planes);
    // A page that byte 11 cannot name (none, or 256 sectors) cannot be read.
    if (pageSectors == 0 || pageSectors > 255) {
        job->ErrorCode = 124;
        return 0;
    }
    const size_t pageBytes = size_t{pageSectors} * kSector;
    const size_t dumpBytes =
        size_t{g.blocksPerCe} * static_cast<uint32_t>(g.planes) * kEccBytesPerBlockPlane;
    // Rounded up so that a partly used last page is read too: 240000 bytes in pages of 32768 take
    // 8 pages.
    const uint32_t pages = static_cast<uint32_t>((dumpBytes + pageBytes - 1) / pageBytes);

    const std::string folder = platform::fs::ProgramFolder() + "\\RDT File";
    platform::fs::CreateDirectories(folder);
    std::vector<uint8_t> page(pageBytes);
    std::vector<uint8_t> dump;
    for (int channel = 0; channel < g.channels; ++channel) {
        for (int ce = 0; ce < g.ces; ++ce) {
            dump.clear();
            // Runs one page past the dump. That extra page is not appended but stays in the page
            // buffer, where the histogram file is taken from it after the loop.
            for (uint32_t p = 0; p <= pages; ++p) {
                std::fill(page.begin(), page.end(), 0);
                // A page that cannot be read is never saved as if it held zeros.
                if (!ReadPage(job, dumpBlock, p, 0x11, channel, ce,
                              static_cast<uint8_t>(pageSectors), page.data())) {
                    job->ErrorCode = 124;
                    return 0;
                }
                if (p == pages) break;
                // Cuts the last page to what the dump still lacks: after 7 pages of 32768, only
                // 10624 of 240000 bytes remain.
                const size_t take = std::min(pageBytes, dumpBytes - dump.size());
                dump.insert(dump.end(), page.begin(), page.begin() + take);
            }
            char name[96];
            std::snprintf(name, sizeof name, "_BKEccErrorBit_CH%dCE%d.bin", channel, ce);
            if (!WriteFile(folder + "\\" + serial + name, dump.data(), dump.size())) {
                job->ErrorCode = 116;
                return 0;
            }
            std::snprintf(name, sizeof name, "_EccErrorBitHISTOGRAM_CH%dCE%d.bin", channel, ce);
            // The smallest page accepted above is 8 sectors, 4096 bytes, so the histogram always
            // fits in the buffer.
            if (!WriteFile(folder + "\\" + serial + name, page.data(), kHistogramBytes)) {
                job->ErrorCode = 116;
                return 0;
            }
        }
    }
    return 1;
}

// Writes one line per channel, CE and block with the highest ECC count found in its pages.
// ErrorCode 22 is set at the start and not changed again here, so the return value tells success
// from failure.
uint32_t ParseMaxEccInfo7081(VRXTest7081* job) {
    job->ErrorCode = 22;
    SetPortStatusText7081(job, "Parsing ECC Info");
    std::string serial;
    if (!DriveSerial(job, &serial)) return 0;
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file";
    platform::fs::CreateDirectories(folder);
    const std::string path = folder + "\\" + serial + "_MaxEccErrorBit.txt";
    FILE* file = platform::fs::OpenFile(path, "wb");
    if (file == nullptr) return 0;
    // Closes the report on every return below, including the early failures.
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    Print(file, "Max ECC bit count on each Channel/CE/Block\r\n\r\n");

    uint8_t reply[kFlashIdBytes] = {};
    if (!ReadFlashID7081(job, reply, 0) || reply[4] != 2) return 0;
    uint8_t parameter[kSector] = {};
    const uint8_t parameterCommand[16] = {0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (!SCSICommandRead(job, parameterCommand, parameter, sizeof parameter)) return 0;
    // Blocks below this one are neither read nor listed. If it is not below the block count, the
    // report has only its heading lines and the result is still 1.
    const uint32_t firstBlock = parameter[48] | static_cast<uint32_t>(parameter[49]) << 8;

    Geometry g = GeometryOf(reply);
    // Without a page-size bit the scan goes on with 4 KB, where SaveRDTEccFiles7081 refuses; a
    // zero here would leave no data sectors to read.
    if (g.pageKb == 0) g.pageKb = 4;
    uint32_t pagesPerBlock = 64;
    // Tested from bit 4 upward and the first hit decides, so 0x30 gives 128. Byte 47 counts only
    // when bits 4-7 of byte 43 are all clear.
    if (reply[43] & 0x10) {
        pagesPerBlock = 128;
    } else if (reply[43] & 0x20) {
        pagesPerBlock = 256;
    } else if (reply[43] & 0x40) {
        pagesPerBlock = 192;
    } else if (reply[43] & 0x80) {
        pagesPerBlock = 258;
    } else if (reply[47] & 0x80) {
        pagesPerBlock = 512;
    }
    const uint32_t pageSectors = g.pageKb * 2 * static_cast<uint32_t>(g.planes);
    // Pages of 128 sectors or more are read in halves, each with its spare
    // sector after it.
    const uint32_t dataSectors = pageSectors < 128 ? pageSectors : pageSectors / 2;
    // 16 KB with 2 planes is 64 sectors, read as 65 in one go; with 4 planes it is 128, read as 65
    // twice.
    const uint32_t readSectors = dataSectors + 1;
    // The mode bit that selects the second half of a page; 0 means a single read per page. The
    // second read's mode becomes 0x81 or 0x41.
    uint8_t secondRead = 0;
    if (g.pageKb == 16 && g.planes == 4) secondRead = 0x80;
    if (g.pageKb == 32 && g.planes == 2) secondRead = 0x40;
    std::vector<uint8_t> buffer(size_t{readSectors} * kSector);
    // Points into buffer, so it shows the spare sector of the latest read; resizing buffer would
    // leave it dangling.
    const uint8_t* spare = buffer.data() + size_t{dataSectors} * kSector;

    Print(file, "%d Channel :%d CE\r\n", g.channels, g.ces);
    Print(file, "TotalFBlock : %d\r\n", static_cast<int>(g.blocksPerCe));
    Print(file, "Plane number: %d\r\n", g.planes);
    Print(file, "Page per Block : %d\r\n", static_cast<int>(pagesPerBlock));
    Print(file, "Page size : %dKB\r\n", static_cast<int>(g.pageKb));

    for (int channel = 0; channel < g.channels; ++channel) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (uint32_t block = firstBlock; block < g.blocksPerCe; ++block) {
                char status[64];
                std::snprintf(status, sizeof status, "Read ECC,CH:%d CE:%d Bk:%04d", channel, ce,
                              static_cast<int>(block));
                SetPortStatusText7081(job, status);
                int value = 0;
                // 255 is the highest value a count byte can give, so once it is reached the
                // block's other pages are skipped.
                for (uint32_t page = 0; page < pagesPerBlock && value != 255; ++page) {
                    for (int read = 0; read < (secondRead != 0 ? 2 : 1); ++read) {
                        const uint8_t mode =
                            static_cast<uint8_t>(0x01 | (read == 1 ? secondRead : 0));
                        if (!ReadPage(job, block, page, mode, channel, ce,
                                      static_cast<uint8_t>(readSectors), buffer.data())) {
                            return 0;
                        }
                        // A nonzero byte 28 books the whole block as 255, whatever the counts so
                        // far. The break leaves only the loop over the halves; the page loop then
                        // ends on its own condition.
                        if (spare[28] != 0) {
                            value = 255;
                            break;
                        }
                        // Keeps the block's running maximum: 25 so far with spare bytes 12 and 30
                        // becomes 30.
                        value = std::max(
                            {value, static_cast<int>(spare[26]), static_cast<int>(spare[27])});
                    }
                }
                Print(file, "CH : %d ,CE : %d,Block : %04d , Maximun ECC bit:%d\r\n", channel, ce,
                      static_cast<int>(block), value);
            }
        }
    }
    return 1;
}
