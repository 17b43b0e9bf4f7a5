/*
 * Decodes a flash-ID reply into a Geometry, sorts stream bytes into fail records and error-bit
 * totals, and writes those as report and log lines. ParsingPEtestResult places each byte through
 * Locate and fills a LoopResult, which may take many calls with rising offsets. WriteFailSections
 * then groups the records by block and puts the block counts into the same LoopResult, so it has
 * to run before WriteSummary. WriteTables comes last and reads only the per-plane maximum and sum,
 * not the records. No state is kept between calls outside the objects passed in.
 */
#include "pages/pe_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "devio/flash_id_dies.h"

namespace pe {

namespace {

constexpr uint32_t kEccTable[8] = {0, 24, 25, 40, 42, 48, 60, 66};
constexpr const char* kChannelLetters = "ABCDEFGH";

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

std::string Channel(uint8_t channel) {
    return std::string(1, kChannelLetters[channel & 7]);
}

// A heading goes to the view and, as a line of its own, to both logs.
void Heading(Output& out, const std::string& text) {
    out.View(text);
    out.BlockLog(text + "\r\n");
    out.PlaneLog(text + "\r\n");
}

}  // namespace

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, which can pass the buffer. The
    // cut below then keeps the first 511 characters, one place being taken by the closing NUL.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Reads fixed offsets up to byte 575, so the reply must be at least 576 bytes long. A byte 45 of
// 0x23 gives (0x23 >> 5) + 1 = 2 planes and, from its low bits 3, a maximum ECC of 40.
Geometry DecodeGeometry(const uint8_t* r) {
    Geometry g;
    g.blocks = Be16(r + 16);
    const FlashIdDies dies = FlashIdDiesOf(r);
    g.channels = dies.channels;
    g.ces = dies.ces;
    g.planes = (r[45] >> 5) + 1u;
    // The first bit that matches wins, in this order. With none set pagesPerBlock stays 0, which
    // Locate tolerates and the page refuses.
    if (r[43] & 0x10) {
        g.pagesPerBlock = 128;
    } else if (r[43] & 0x20) {
        g.pagesPerBlock = 256;
    } else if (r[43] & 0x40) {
        g.pagesPerBlock = 192;
    } else if (r[43] & 0x80) {
        g.pagesPerBlock = 258;
    } else if (r[47] & 0x80) {
        g.pagesPerBlock = 512;
    }
    // The lowest set bit picks the size: bit 1 gives 8 << 1 = 16 sectors. With no bit set pageUnit
    // stays 0 and pageBytes() is 0 too.
    for (uint32_t bit = 0; bit < 4; ++bit) {
        if (r[43] & (1u << bit)) {
            g.pageUnit = 8u << bit;
            break;
        }
    }
    g.maxEcc = kEccTable[r[45] & 7];
    g.strong = (r[10] & 0x20) != 0;
    for (uint32_t i = 0; i < 8; ++i)
        g.startBlock = std::max<uint32_t>(g.startBlock, Be16(r + 560 + 2 * i));
    return g;
}

// Splits the position like a mixed-radix number whose fastest digit is the channel, followed by
// CE, plane, page and block. With 2 channels, 2 CEs, 2 planes and 256 pages, position 13 is
// channel 1, CE 0, die 1, plane 1, page 1, block 0. Channels, CEs and planes must not be 0, as
// they are divisors here.
Unit Locate(const Geometry& g, uint64_t p) {
    Unit u;
    const uint64_t c = g.channels, e = g.ces, pl = g.planes, pg = g.pagesPerBlock;
    u.channel = static_cast<uint8_t>(p % c);
    u.ce = static_cast<uint8_t>((p / c) % e);
    u.die = u.ce * g.channels + u.channel;
    u.plane = static_cast<uint8_t>((p / (c * e)) % pl);
    // An unknown page or block count gives 0 instead of a division by zero.
    u.page = pg == 0 ? 0 : static_cast<uint16_t>((p / (c * e * pl)) % pg);
    u.block =
        pg == 0 || g.blocks == 0 ? 0 : static_cast<uint16_t>((p / (c * e * pl * pg)) % g.blocks);
    return u;
}

// Both arrays get one zeroed entry per die and plane. A default-made LoopResult has empty arrays,
// so parsing needs one built here from the same geometry.
LoopResult::LoopResult(const Geometry& g)
    : maxBits(static_cast<size_t>(g.dies()) * g.planes, 0),
      sumBits(static_cast<size_t>(g.dies()) * g.planes, 0),
      planes(g.planes) {}

// Adds to what loop already holds, so a stream can come in pieces as long as offset is the true
// position of bytes[0]. The byte 0x2A is kind 0 with 42 error bits: above a threshold of 40 it
// becomes a record, with a threshold of 42 it does not.
void ParsingPEtestResult(const Geometry& g, uint32_t threshold, uint64_t offset,
                         const uint8_t* bytes, size_t count, LoopResult* loop) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t kind = bytes[i] >> 6;
        const uint8_t value = bytes[i] & 0x3F;
        const Unit u = Locate(g, offset + i);
        const size_t at = static_cast<size_t>(u.die) * g.planes + u.plane;
        // The maximum takes correctable bytes only, while the sum takes the value of uncorrectable
        // ones as well. Both are updated before the threshold test, so pages under it still count
        // in the tables.
        if (kind == kEccOver) loop->maxBits[at] = std::max(loop->maxBits[at], value);
        if (kind == kEccOver || kind == kUncorrectable) loop->sumBits[at] += value;
        if (kind == kEccOver && value <= threshold) continue;
        loop->fails.push_back({u.channel, u.ce, u.plane, u.page, u.block, value, kind});
        ++loop->failRecords;
        switch (kind) {
            case kErase:
                ++loop->eraseFail;
                break;
            case kProgram:
                ++loop->programPages;
                break;
            case kUncorrectable:
                ++loop->uncPages;
                break;
            default:
                ++loop->eccPages;
                break;
        }
    }
}

void DeviceInformation(const Geometry& g, Output& out) {
    out.View("<<<  Device information  >>> ");
    out.View(" ");
    out.View(Format(" %d Die = %d CH x %d CE", static_cast<int>(g.dies()),
                    static_cast<int>(g.channels), static_cast<int>(g.ces)));
    out.View(Format(" %d FBlock x %d Page x %d plane", static_cast<int>(g.blocks),
                    static_cast<int>(g.pagesPerBlock), static_cast<int>(g.planes)));
    out.View(Format(" Max ECC = %d", static_cast<int>(g.maxEcc)));
    out.View(Format(" Whole Drive Strong page = %s", g.strong ? "Enable" : "Disable"));
    out.View(Format(" Search PE result from FBlock = 0x%04X", g.startBlock + 1));
    Separator(out);
}

void Separator(Output& out) {
    out.View(" ");
    out.View(std::string(66, '-'));
    out.View(" ");
}

// Goes through the records once per kind, so each section lists its own kind in stream order.
// Plane lines go out one per record; block lines go out when the block number changes, one for
// each die that failed in it. display picks which of the two the view shows, except that erase
// fails are shown by block in either mode.
void WriteFailSections(const Geometry& g, Display display, uint32_t threshold, LoopResult* loop,
                       Output& out) {
    static const Kind kOrder[4] = {kErase, kProgram, kUncorrectable, kEccOver};
    for (Kind kind : kOrder) {
        switch (kind) {
            case kErase:
                Heading(out,
                        " ===== 1. Erase fail case =============================================");
                break;
            case kProgram:
                Heading(out,
                        " ===== 2. Program fail case ===========================================");
                break;
            case kUncorrectable:
                Heading(
                    out,
                    " ===== 3. Uncorrectable fail case =======================================");
                break;
            case kEccOver:
                Heading(out, Format(" ===== 4. Correctable with over threshold case (Target ECC = "
                                    "%02d) =============",
                                    static_cast<int>(threshold)));
                break;
        }
        uint32_t planeLines = 0;
        uint32_t blockLines = 0;
        // The records of one block, the worst of each die.
        std::vector<std::optional<PEFailRecord>> perDie(g.dies());
        std::optional<uint16_t> block;
        // Writes and clears the kept records of the finished block, in die order. Dies 0 and 3
        // failing in one block give two lines and add 2 to blockLines, so the block counts are per
        // die.
        auto flush = [&] {
            for (std::optional<PEFailRecord>& kept : perDie) {
                if (!kept) continue;
                ++blockLines;
                const std::string line =
                    kind == kEccOver ? Format("%04d)  FBlock 0x%04X : CH%s - CE%d (ECC=%d)",
                                              static_cast<int>(blockLines), kept->block,
                                              Channel(kept->channel).c_str(), kept->ce, kept->value)
                                     : Format("%04d)  FBlock 0x%04X : CH%s - CE%d ",
                                              static_cast<int>(blockLines), kept->block,
                                              Channel(kept->channel).c_str(), kept->ce);
                out.BlockLog(line + "\r\n");
                if (display == Display::kBlock || kind == kErase) out.View(line);
                kept.reset();
            }
        };
        for (const PEFailRecord& r : loop->fails) {
            if (r.kind != kind) continue;
            ++planeLines;
            const std::string line =
                kind == kEccOver
                    ? Format("%04d)  FBlock 0x%04X, Page 0x%02X, P%d : CH%s - CE%d (ECC=%d)",
                             static_cast<int>(planeLines), r.block, r.page, r.plane,
                             Channel(r.channel).c_str(), r.ce, r.value)
                    : Format("%04d)  FBlock 0x%04X, Page 0x%02X, P%d : CH%s - CE%d ",
                             static_cast<int>(planeLines), r.block, r.page, r.plane,
                             Channel(r.channel).c_str(), r.ce);
            out.PlaneLog(line + "\r\n");
            if (display == Display::kPlane && kind != kErase) out.View(line);
            // The old block has to go out before this record is kept, or two blocks would mix in
            // perDie. This relies on the records of one block standing together, as rising stream
            // offsets give them.
            if (block && *block != r.block) flush();
            block = r.block;
            std::optional<PEFailRecord>& kept = perDie[r.ce * g.channels + r.channel];
            if (!kept || r.value > kept->value) kept = r;
        }
        // No further record follows to trigger the last block's lines. With no records at all this
        // writes nothing.
        flush();
        // eraseFail held a count per stream byte until here; the other three fill fields that
        // parsing leaves alone.
        switch (kind) {
            case kErase:
                loop->eraseFail = blockLines;
                break;
            case kProgram:
                loop->programBlocks = blockLines;
                break;
            case kUncorrectable:
                loop->uncBlocks = blockLines;
                break;
            case kEccOver:
                loop->eccBlocks = blockLines;
                break;
        }
        // Called four times per loop, also for empty sections, which the caller's progress
        // arithmetic counts on.
        out.SectionDone();
    }
}

// Expects the block counts that WriteFailSections fills in. The page counts come straight from
// parsing.
void WriteSummary(const LoopResult& loop, Output& out) {
    Heading(out, " ===== 5. Summary ==================================================");
    struct Line {
        const char* label;
        uint32_t value;
        bool block;
        bool plane;
    };
    const Line lines[] = {
        {"  Total erase fail block counts = ", loop.eraseFail, true, true},
        {"  Total program fail page counts (by plane) = ", loop.programPages, false, true},
        {"  Total program fail block counts = ", loop.programBlocks, true, false},
        {"  Total uncorrectable fail page counts (by plane) = ", loop.uncPages, false, true},
        {"  Total uncorrectable fail block counts = ", loop.uncBlocks, true, false},
        {"  Total correctable over threshold page counts (by plane) = ", loop.eccPages, false,
         true},
        {"  Total correctable over threshold block counts = ", loop.eccBlocks, true, false},
    };
    for (const Line& l : lines) {
        const std::string text = l.label + std::to_string(l.value);
        if (l.block) out.BlockLog(text + "\r\n");
        if (l.plane) out.PlaneLog(text + "\r\n");
        out.View(text);
    }
}

// Five dies of 4 planes make 20 columns, so 20 / 8 = 2 groups of at most (5 + 1) / 2 = 3 dies: {0,
// 1, 2} and {3, 4}.
std::vector<std::vector<uint32_t>> TableGroups(uint32_t dies, uint32_t planes) {
    // Eight columns a group as far as the dies divide; a group of fewer dies
    // closes the table rather than leaving the rest out.
    const uint32_t groups = dies * planes >= 8 ? std::max(1u, dies * planes / 8) : 1;
    const uint32_t each = (dies + groups - 1) / groups;
    std::vector<std::vector<uint32_t>> out;
    for (uint32_t first = 0; first < dies; first += each) {
        std::vector<uint32_t> group;
        for (uint32_t d = first; d < std::min(dies, first + each); ++d) group.push_back(d);
        out.push_back(group);
    }
    return out;
}

// Each loop's result pointer is borrowed and has to stay valid during the call. Every group of
// dies gets its own header and one row per loop.
void WriteTables(const Geometry& g, const std::vector<AnalysedLoop>& loops, bool maxTable,
                 bool averageTable, Output& out) {
    auto both = [&](const std::string& text) {
        out.BlockLog(text + "\r\n");
        out.PlaneLog(text + "\r\n");
    };
    const std::vector<std::vector<uint32_t>> groups = TableGroups(g.dies(), g.planes);
    // Units per die and plane: 256 pages in 1000 blocks are 256000, so a sum of 512000 error bits
    // prints as 2.00.
    const double units = static_cast<double>(g.pagesPerBlock) * g.blocks;
    if (maxTable) {
        Heading(out, " ===== Max error bit of block per loop =========================");
        for (const std::vector<uint32_t>& group : groups) {
            std::string header = "LOOP   ";
            for (uint32_t die : group) {
                for (uint32_t p = 0; p < g.planes; ++p) {
                    header += Format("D%dP%d   ", static_cast<int>(die), static_cast<int>(p));
                }
            }
            out.View(header);
            both(header);
            for (const AnalysedLoop& l : loops) {
                std::string row = Format("%03d     ", static_cast<int>(l.loop));
                std::string view = Format("  %03d     ", static_cast<int>(l.loop));
                for (uint32_t die : group) {
                    for (uint32_t p = 0; p < g.planes; ++p) {
                        row += Format("%02d     ", l.result->Max(die, p));
                        view += Format("%02d        ", l.result->Max(die, p));
                    }
                }
                out.View(view);
                both(row);
            }
        }
    }
    if (averageTable) {
        Heading(out, " ===== Average of max error bit of block per loop ============");
        for (const std::vector<uint32_t>& group : groups) {
            std::string header = "LOOP   ";
            std::string viewHeader = "LOOP     ";
            for (uint32_t die : group) {
                for (uint32_t p = 0; p < g.planes; ++p) {
                    header += Format("D%dP%d   ", static_cast<int>(die), static_cast<int>(p));
                    viewHeader += Format("D%dP%d    ", static_cast<int>(die), static_cast<int>(p));
                }
            }
            out.View(viewHeader);
            both(header);
            for (const AnalysedLoop& l : loops) {
                std::string row = Format("%03d    ", static_cast<int>(l.loop));
                std::string view = Format("  %03d      ", static_cast<int>(l.loop));
                for (uint32_t die : group) {
                    for (uint32_t p = 0; p < g.planes; ++p) {
                        const double average = units == 0 ? 0.0 : l.result->Sum(die, p) / units;
                        row += Format("%.02f   ", average);
                        view += Format("%.02f      ", average);
                    }
                }
                out.View(view);
                both(row);
            }
        }
    }
}

// Names only the blocks and pages of the first and last lost byte. With 4 dies, 2 planes and 256
// pages, 16 bytes from offset 8 reach from page 1 to page 2. For 0 bytes both ends are the same
// unit.
std::string LostLine(const Geometry& g, uint64_t offset, uint64_t bytes) {
    const Unit first = Locate(g, offset);
    const Unit last = Locate(g, offset + (bytes == 0 ? 0 : bytes - 1));
    const std::string blocks = first.block == last.block
                                   ? Format("0x%04x", first.block)
                                   : Format("0x%04x ~ 0x%04x", first.block, last.block);
    const std::string pages = first.page == last.page
                                  ? Format("0x%02x", first.page)
                                  : Format("0x%02x ~ 0x%02x", first.page, last.page);
    return " <ERROR> (FBlock, page) = (" + blocks + ", " + pages + ") => Result is lost!! ";
}

std::string SafeName(std::string_view raw) {
    std::string name(raw.substr(0, raw.find('\0')));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Blanks inside the name stay, so "AB /1 " becomes "AB _1".
        if (u < 0x20 || u >= 0x7F ||
            std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    // A name of dots alone would climb out of the folder.
    if (name.find_first_not_of('.') == std::string::npos) name.clear();
    // May be empty; OnAnalysis then names the set after the port.
    return name;
}

}  // namespace pe
