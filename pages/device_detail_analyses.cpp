/*
 * Decodes raw flash-controller blocks (ID tables, pretest results, bad-block records) into report
 * text appended to the caller's string; the functions keep no state between calls. Data is mostly
 * indexed by logical channel and CE, and the maps turn those into physical numbers.
 * ChannelMapFromMask and CeMapFromMask build the maps from enable masks, SelectedFlashMaps builds
 * them by matching a flash ID, and the table printers then use them to place each value.
 * CountBadRecord must run before ShowBadTotals, which prints its result. Functions taking a bare
 * pointer get no length, so the caller must supply a block long enough for the offsets read.
 */
#include "pages/device_detail_analyses.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "devio/byte_helpers.h"
#include "devio/device_info.h"
#include "devio/vendor.h"
#include "engine/mpisp_steps.h"

namespace devdetail {
namespace {

// Formats through a 512-byte buffer, so one call adds at most 511 characters and longer text is
// cut. A formatting error gives a negative count and adds nothing. The format attribute lets the
// compiler check arguments against the format string.
void Append(std::string& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& report, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) report.append(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
}

// The closing mark of the die map's legend: a full-width opening quotation
// mark, kept as the proper character.
constexpr const char* kLegendMark = "\u201C";

// The ID table holds 32 entries of 8 bytes, ordered by position ce * 4 + channel. CE2 on CH1 is
// position 9, so its ID starts at 48 + 8 * 9 = 120.
constexpr uint32_t kFlashIdTable = 48;
// One byte per position in the same order as the ID table, so the last one read is at 704 + 31 =
// 735.
constexpr uint32_t kFlashIdGrades = 704;
constexpr int kPositions = 32;
// Offset inside the separate die information block, not the reply; entries are again 8 bytes apart
// in position order.
constexpr uint32_t kDieInfoTable = 16;

// Decides which dies the B16 map marks as present: a position whose first ID byte is anything else
// is shown as having no flash.
bool B16Maker(uint8_t maker) {
    return maker == 0x89 || maker == 0x2C || maker == 0xB5;
}

struct PretestText {
    uint8_t code;
    const char* text;
};
// Each text carries its own line ends, because ShowPretestErrorCode adds none. The codes have
// gaps, such as 0x24, and those fall back to the unknown-failure text.
const PretestText kPretestTexts[] = {
    {0x01, "DRAM Training Fail! \r\n\r\n"},
    {0x02, "DRAM Miss Compare! \r\n\r\n"},
    {0x03, "Zero Channel Number! \r\n\r\n"},
    {0x04, "Database Tag Fail! \r\n\r\n"},
    {0x05, "Database No Bank! \r\n\r\n"},
    {0x06, "Database Page Size Fail! \r\n\r\n"},
    {0x07, "Database Flash Type Fail! \r\n\r\n"},
    {0x08, "No Plane In Database! \r\n\r\n"},
    {0x09, "EnMPModeBut1Plane! \r\n\r\n"},
    {0x0A, "Flash No Sync! \r\n\r\n"},
    {0x0B, "SLC But Program MSB! \r\n\r\n"},
    {0x0C, "Too Much Bank! \r\n\r\n"},
    {0x0D, "No check Defect Bad Rule! \r\n\r\n"},
    {0x0E, "ECC Level Error! \r\n\r\n"},
    // The die line that follows these two ends the line.
    {0x0F, "TrainADJ WCmdQHalt fail."},
    {0x10, "TrainADJ RCmdQHalt fail."},
    {0x11, "TrainADJ Fail! \r\n\r\n"},
    {0x12, "DRAM size is not enough! \r\n\r\n"},
    {0x13, "Too Much Bad! \r\n\r\n"},
    {0x14, "IM N.F. Not Support SLC mode. \r\n\r\n"},
    {0x15, "Hynix Read Retry Table Fail. \r\n\r\n"},
    {0x16, "Cache0 Too Small. \r\n\r\n"},
    {0x17, "Data bus Error at Ch0. \r\n\r\n"},
    {0x18, "Data bus Error at Ch1. \r\n\r\n"},
    {0x19, "Data bus Error at Ch2. \r\n\r\n"},
    {0x1A, "Data bus Error at Ch3. \r\n\r\n"},
    {0x1B, "Too Much SLC Bad. \r\n\r\n"},
    {0x1C, "Database Page Num = 0. \r\n\r\n"},
    {0x1D, "SLC Block Region Error. \r\n\r\n"},
    {0x1E, "No Info Page. \r\n\r\n"},
    {0x1F, "Dual Dram Mismatch. \r\n\r\n"},
    {0x20, "Pretest Bad exceeds TH. \r\n\r\n"},
    {0x21, "Particular Slot Empty. \r\n\r\n"},
    {0x22, "ECC Engine Error. \r\n\r\n"},
    {0x23, "RAM Test Fail. \r\n\r\n"},
    {0x25, "PP Capacitor is failed. \r\n\r\n"},
    {0x30, "SPI Read Compare Fail. \r\n\r\n"},
    {0x31, "Full Capacity Card Size Fail. \r\n\r\n"},
    {0x40, "Dram ECC Fail. \r\n\r\n"},
    {0x41, "Program Verify Fail. \r\n\r\n"},
    {0x42, "POR Check Info Block Fail. \r\n\r\n"},
    {0x43, "Reliable Pin GPIO25 Fail. \r\n\r\n"},
    {0x44, "Test Write Performance not achieved! \r\n\r\n"},
};

// Packs the numbers of the set bits to the front in ascending order and leaves the remaining
// entries at kNoMapEntry. With N = 4, mask 0x0A gives {1, 3, none, none}: logical channel 0 is
// physical 1 and logical channel 1 is physical 3. Bits at or above N are ignored.
template <size_t N>
std::array<uint8_t, N> MapFromMask(uint8_t mask) {
    std::array<uint8_t, N> map;
    map.fill(kNoMapEntry);
    size_t next = 0;
    for (uint8_t bit = 0; bit < N; ++bit) {
        if (mask >> bit & 1) map[next++] = bit;
    }
    return map;
}

// The cell masks of a plane count: low nibble for even channels, high for
// odd ones; 0 where the count is not one the flash comes in.
bool PlaneMasks(int planes, uint8_t& low, uint8_t& high) {
    switch (planes) {
        case 1:
            low = 0x01, high = 0x10;
            return true;
        case 2:
            low = 0x03, high = 0x30;
            return true;
        case 4:
            low = 0x0F, high = 0xF0;
            return true;
        default:
            low = high = 0;
            return false;
    }
}

}  // namespace

ChannelMap ChannelMapFromMask(uint8_t mask) {
    return MapFromMask<4>(mask);
}

CeMap CeMapFromMask(uint8_t mask) {
    return MapFromMask<8>(mask);
}

// Bounds-checked lookup: an index past the end reads as an unused entry instead of running off the
// map.
uint8_t MapEntry(std::span<const uint8_t> map, uint32_t index) {
    return index < map.size() ? map[index] : kNoMapEntry;
}

// The top three bits of byte 45 hold the count minus one, so 0x60 gives 3 + 1 = 4. The result
// ranges from 1 to 8, wider than the 1, 2 and 4 that PlaneMasks accepts.
int PlaneCount(const uint8_t* reply) {
    return (reply[45] >> 5 & 0x07) + 1;
}

// The bits are tested from the largest size down, so the highest one set wins: 0x06 gives 32, not
// 16. Bits 4-7 are ignored, and 0 means no size bit was set, so check for it before dividing by
// the result.
int SectorsPerPage(const uint8_t* reply) {
    const uint8_t flags = reply[43];
    if (flags & 0x08) return 64;
    if (flags & 0x04) return 32;
    if (flags & 0x02) return 16;
    if (flags & 0x01) return 8;
    return 0;
}

void ShowPretestErrorCode(std::string& report, uint8_t code) {
    const char* text = "Unknow Fail. \r\n\r\n";
    for (const PretestText& entry : kPretestTexts) {
        if (entry.code == code) text = entry.text;
    }
    Append(report, "(0x%02X) : %s", code, text);
}

// The input holds one byte per logical die at ch * 8 + ce and is rearranged to physical numbers
// before printing. If logical channel 1 maps to physical 3 and logical CE 0 to physical 0, data[8]
// appears under CH3 in row CE0.
void ShowAdjTrainTable(std::string& report, const uint8_t* data, const ChannelMap& channels,
                       const CeMap& ces) {
    uint8_t physical[4][8];
    // 0xF0 marks a cell that no logical die maps to. The grid prints it as it is, and the list
    // below leaves such cells out.
    std::memset(physical, 0xF0, sizeof physical);
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) {
            const uint8_t pch = channels[static_cast<size_t>(ch)];
            const uint8_t pce = ces[static_cast<size_t>(ce)];
            // A map entry names a bit of the enable masks: below 4 and 8.
            if (pch < 4 && pce < 8) physical[pch][pce] = data[ch * 8 + ce];
        }
    }
    report += "--- AdjTrain value for each channel and ce ---\r\n\r\n";
    report += " CH     0      1      2       3 \r\n";
    for (int ce = 0; ce < 8; ++ce) {
        Append(report, "CE%d  ", ce);
        for (int ch = 0; ch < 4; ++ch) Append(report, "0x%02X  ", physical[ch][ce]);
        report += "\r\n";
    }
    report += "\r\n";
    report += "--- AdjTrainFail channel and ce --- \r\n\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            if (physical[ch][ce] == 0xF0) continue;
            Append(report, "( Ch%d, Ce%d )  =  0x%02X\r\n", ch, ce, physical[ch][ce]);
        }
    }
}

// No maps are applied here, so rows and columns follow the order of the data itself. The minimum
// speed is used only as text in the heading and is not compared with the values.
void ShowTestWriteSpeed(std::string& report, const uint8_t* data, const std::string& minSpeed) {
    report += "--- STEP: Pretest Fail (0x44) ---\r\n\r\n";
    report += "Test Write Performance not achieved Fail (0x44)---\r\n\r\n";
    Append(report, "--- Test Speed requirment: %sMB/S ---\r\n\r\n", minSpeed.c_str());
    report += "--- Test Write Speed value for each Channel and CE ---\r\n\r\n";
    report += " CH     0      1      2       3 \r\n";
    for (int ce = 0; ce < 8; ++ce) {
        Append(report, "CE%d  ", ce);
        // Entries are two bytes apart, channel by channel: channel 1, CE 2 is read at 2 * (8 + 2)
        // = 20.
        for (int ch = 0; ch < 4; ++ch) Append(report, "%03d  ", data[2 * (ch * 8 + ce)]);
        report += "\r\n";
    }
    report += "\r\n";
}

// Hex dump of kRetryTableBytes bytes, 16 to a row, which the caller must supply in full.
void ShowFailRetryTable(std::string& report, const uint8_t* data) {
    report += "--- Fail Retry Table information for this die ---\r\n\r\n";
    report += "OFT   00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F\r\n";
    // 71 is the width of a full row: 4 offset digits, 16 cells of 4 characters and the 3-character
    // divider.
    report += std::string(71, '=') + "\r\n";
    for (uint32_t at = 0; at < kRetryTableBytes; ++at) {
        // The multiple-of-16 test must come first, since those offsets are also multiples of 8;
        // this way the divider appears only in mid-row. A row is closed when the next one starts,
        // and the last one after the loop.
        if (at % 16 == 0) {
            if (at != 0) report += "  \r\n";
            Append(report, "%04X", at);
        } else if (at % 8 == 0) {
            report += "  :";
        }
        Append(report, "  %02X", data[at]);
    }
    report += "  \r\n";
}

// Counts set bits in 4-byte words, where successive words belong to logical CEs 0-7 in turn and
// each nibble covers one channel, with one bit per plane. All planes of a die are added together;
// CountBadRecord keeps them apart.
void ShowPlaneBadTable(std::string& report, std::span<const uint8_t> data, int planes,
                       const ChannelMap& channels, const CeMap& ces) {
    uint8_t low = 0, high = 0;
    if (!PlaneMasks(planes, low, high)) {
        // No masks for this count: a table would show every die without bad blocks.
        Append(report, "Plane count %d is not supported. \r\nCan't count plane bad blocks.\r\n\r\n",
               planes);
        return;
    }
    int32_t counts[8][8] = {};  // [logical CE][nibble]
    // Rounds down to whole words, so a partial word at the end is dropped, and data beyond
    // kPretestDataBytes is not read.
    const size_t words = std::min<size_t>(data.size(), kPretestDataBytes) / 4;
    for (size_t w = 0; w < words; ++w) {
        const uint8_t* word = data.data() + 4 * w;
        for (int n = 0; n < 8; ++n) {
            const uint8_t cell = word[n / 2];
            // With 2 planes and a byte of 0x21, the low mask 0x03 leaves 0x01 and the high mask
            // 0x30 leaves 0x20, so channels 0 and 1 each gain one. Bits for planes the flash lacks
            // are masked away.
            counts[w % 8][n] += CountBits(cell & (n % 2 == 0 ? low : high));
        }
    }
    // The indexes swap from logical to physical here. A die that no map entry reaches keeps 0 and
    // prints as 0000, unlike in ShowBadTotals, which prints dashes.
    int32_t table[8][4] = {};  // [physical CE][physical channel]
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) {
            const uint8_t pch = channels[static_cast<size_t>(ch)];
            const uint8_t pce = ces[static_cast<size_t>(ce)];
            if (pch < 4 && pce < 8) table[pce][pch] = counts[ce][ch];
        }
    }
    report += "--- Total Plane Bad Block numbers for each channel and ce ---\r\n\r\n";
    report += " CH      0        1       2        3 \r\n";
    for (int ce = 0; ce < 8; ++ce) {
        Append(report, "CE%d   ", ce);
        for (int ch = 0; ch < 4; ++ch) Append(report, "%04d   ", table[ce][ch]);
        report += "\r\n";
    }
}

// Adds a table only when at least one channel and CE reaches allowSlcNum; otherwise the report is
// left unchanged. A zero in either setting turns the check off.
void ShowBadBlocks(std::string& report, std::span<const uint8_t> data, int32_t allowSlcNum,
                   int32_t frontBlockAddress) {
    if (allowSlcNum == 0 || frontBlockAddress == 0) return;
    int32_t counts[4][8] = {};
    std::string detail;
    // A negative setting must not wrap into a huge block count.
    const uint32_t blocks =
        frontBlockAddress > 0 ? static_cast<uint32_t>(frontBlockAddress) + 1 : 0;
    // The address names the last block, so the count passed is one more: address 99 means 100
    // blocks. The cast comes before the addition, so the largest int32_t does not overflow.
    DumpBadBlocksByPlane(data, blocks, static_cast<uint32_t>(allowSlcNum), counts, detail);
    // One die at the limit is enough to print the whole table, including dies below it. The counts
    // are indexed [channel][CE], the reverse of the table in ShowPlaneBadTable.
    bool reached = false;
    for (const auto& channel : counts) {
        for (int32_t count : channel) reached = reached || count >= allowSlcNum;
    }
    if (!reached) return;
    report += "\r\n--- Total Plane Bad Block numbers for each channel and ce ---\r\n";
    Append(report, "Allow SLC Number = %d,  Front Block Address = %d\r\n", allowSlcNum,
           frontBlockAddress);
    report += " CH      0        1       2        3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        Append(report, "CE%d   %.4d   %.4d   %.4d   %.4d\r\n", ce, counts[0][ce], counts[1][ce],
               counts[2][ce], counts[3][ce]);
    }
}

// Searches CE0 across all four channels, then CE1 and so on, so with mixed makers the first match
// decides for the whole map. 0 means that no position matched.
uint8_t DieMapReferenceMaker(const uint8_t* reply) {
    for (int p = 0; p < kPositions; ++p) {
        const uint8_t maker = reply[kFlashIdTable + 8 * p];
        if (B16Maker(maker)) return maker;
    }
    return 0;
}

// A zero grade byte is what puts a position on the list. Position 9 prints as CH1 CE2, from 9 % 4
// and 9 / 4.
void ShowDifferentGradeDies(std::string& report, const uint8_t* reply) {
    report += "Different Grade Die :\r\n";
    for (int p = 0; p < kPositions; ++p) {
        if (reply[kFlashIdGrades + p] == 0) Append(report, "CH%d CE%d\r\n", p % 4, p / 4);
    }
}

// Presence comes from the ID table in the reply, while the grades come from dieInfo; both use the
// same position index, so the two blocks must describe the same drive.
void ShowB16DieMap(std::string& report, const uint8_t* reply, const uint8_t* dieInfo) {
    const uint8_t reference = DieMapReferenceMaker(reply);
    char marks[kPositions];
    for (int p = 0; p < kPositions; ++p)
        marks[p] = B16Maker(reply[kFlashIdTable + 8 * p]) ? 'O' : 'X';
    report += "CH/CE Die Map :\r\n";
    report += "      CH0    CH1   CH2   CH3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        Append(report, "CE%d   %c      %c      %c      %c\r\n", ce, marks[ce * 4],
               marks[ce * 4 + 1], marks[ce * 4 + 2], marks[ce * 4 + 3]);
    }
    report += "\r\n";
    report += "Different Grade Die :\r\n";
    // The reference maker picks one layout for every die: five raw bytes per die for 0x2C and
    // 0xB5, otherwise a single grade value. With no matching maker the reference is 0, which takes
    // the single-value layout and shows every cell as F0.
    const bool micron = reference == 0x2C || reference == 0xB5;
    if (!micron) {
        report += "      CH0    CH1   CH2   CH3\r\n";
        for (int ce = 0; ce < 8; ++ce) {
            Append(report, "CE%d   ", ce);
            for (int ch = 0; ch < 4; ++ch) {
                const int p = ce * 4 + ch;
                const uint8_t grade = dieInfo[kDieInfoTable + 8 * p];
                if (marks[p] == 'X') {
                    // Tested before the grade, so whatever dieInfo holds for an absent die is not
                    // printed. For present dies, 1 to 254 print in decimal with 46 added (3
                    // becomes 49), while 0 and 0xFF print in hex as 00 and FF.
                    report += "F0    ";
                } else if (grade != 0 && grade < 0xFF) {
                    Append(report, "%d    ", grade + 46);
                } else {
                    Append(report, "%.2X    ", grade);
                }
            }
            report += "\r\n";
        }
        report += "\r\n";
        report += kLegendMark;
        report += "F0 means CHx/CEx no flash\r\n";
        return;
    }
    report += "        CH0              CH1               CH2               CH3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        Append(report, "CE%d   ", ce);
        for (int ch = 0; ch < 4; ++ch) {
            const int p = ce * 4 + ch;
            const uint8_t* die = dieInfo + kDieInfoTable + 8 * p;
            if (marks[p] == 'O') {
                // Five bytes make ten hex digits, the same width as the no-flash text, which keeps
                // the columns aligned.
                Append(report, "%.2X%.2X%.2X%.2X%.2X    ", die[0], die[1], die[2], die[3], die[4]);
            } else {
                report += "FFFFFFFFF0    ";
            }
        }
        report += "\r\n";
    }
    report += "\r\n";
    report += kLegendMark;
    report += "FFFFFFFFF0 means CHx/CEx no flash\r\n";
}

// Builds maps in the same packed form as the mask functions, from the dies whose ID equals
// selectedId. Channels and CEs are collected separately: matches at CH0 CE0 and CH2 CE3 give
// channels {0, 2} and CEs {0, 3}, so the maps also cover CH2 CE0 even though it did not match.
void SelectedFlashMaps(const uint8_t* reply, const uint8_t selectedId[6], ChannelMap& channels,
                       CeMap& ces) {
    // Both maps are cleared first because only matching entries are written later; with no match
    // they stay entirely unused.
    channels.fill(kNoMapEntry);
    ces.fill(kNoMapEntry);
    bool chMatch[4] = {}, ceMatch[8] = {};
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            // Compares the first 6 bytes of each 8-byte entry; the last two do not affect the
            // match.
            if (std::memcmp(reply + kFlashIdTable + 32 * ce + 8 * ch, selectedId, 6) == 0) {
                chMatch[ch] = ceMatch[ce] = true;
            }
        }
    }
    size_t next = 0;
    for (uint8_t ce = 0; ce < 8; ++ce) {
        if (ceMatch[ce]) ces[next++] = ce;
    }
    next = 0;
    for (uint8_t ch = 0; ch < 4; ++ch) {
        if (chMatch[ch]) channels[next++] = ch;
    }
}

// Splits the counts by plane, logical CE and logical channel, using the first two bytes of each
// 4-byte word. In word 10, which belongs to CE 2, a first byte of 0x21 adds one to plane 0 of
// channel 0 and one to plane 1 of channel 1. An incomplete last word is ignored.
BadTotals CountBadRecord(std::span<const uint8_t> record, int planes) {
    BadTotals totals;
    // A nibble has room for four planes, so larger counts are cut to 4; zero or a negative count
    // leaves the totals untouched.
    const int counted = std::min(planes, 4);
    for (size_t w = 0; w + 4 <= record.size(); w += 4) {
        const uint8_t* word = record.data() + w;
        const size_t ce = (w / 4) % 8;
        const uint8_t nibbles[4] = {
            static_cast<uint8_t>(word[0] & 0x0F), static_cast<uint8_t>(word[0] >> 4),
            static_cast<uint8_t>(word[1] & 0x0F), static_cast<uint8_t>(word[1] >> 4)};
        for (int q = 0; q < counted; ++q) {
            for (int ch = 0; ch < 4; ++ch) totals.perPlane[q][ce][ch] += nibbles[ch] >> q & 1;
        }
    }
    return totals;
}

// Prints the sum over all planes first, then one table for each of the four planes, whatever plane
// count was used in CountBadRecord.
void ShowBadTotals(std::string& report, const BadTotals& totals, const ChannelMap& channels,
                   const CeMap& ces) {
    // [table][physical CE][physical channel], -1 where no logical die lands.
    int32_t grid[5][8][4];
    // -1 cannot be a real count, so a die without a map entry prints as dashes and stays distinct
    // from one with no bad blocks.
    for (auto& table : grid) {
        for (auto& row : table) {
            for (int32_t& cell : row) cell = -1;
        }
    }
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) {
            const uint8_t pch = channels[static_cast<size_t>(ch)];
            const uint8_t pce = ces[static_cast<size_t>(ce)];
            // Skips unused map entries, which would otherwise index outside the grid; this relies
            // on kNoMapEntry lying above 7.
            if (pch >= 4 || pce >= 8) continue;
            int32_t all = 0;
            for (int q = 0; q < 4; ++q) {
                grid[q + 1][pce][pch] = totals.perPlane[q][ce][ch];
                all += totals.perPlane[q][ce][ch];
            }
            grid[0][pce][pch] = all;
        }
    }
    auto rows = [&](const int32_t(&table)[8][4]) {
        for (int ce = 0; ce < 8; ++ce) {
            Append(report, "CE%d    ", ce);
            for (int ch = 0; ch < 4; ++ch) {
                if (table[ce][ch] < 0) {
                    report += "---    ";
                } else {
                    Append(report, "%03d   ", table[ce][ch]);
                }
            }
            report += "\r\n";
        }
        report += "\r\n";
    };
    report += "<< Total bad block numbers for each channel and CE >>\r\n\r\n";
    report += "         CH0  CH1   CH2   CH3   (All-Plane)\r\n";
    rows(grid[0]);
    for (int q = 0; q < 4; ++q) {
        Append(report, "         CH0  CH1   CH2   CH3   (Plane-%d)\r\n", q);
        rows(grid[q + 1]);
    }
}

// Indexed by FlashSelection::makerIndex, so the order must match the index values. Index 0 stands
// for no particular maker, and ShowFlashIdContent prints no maker line for it.
const char* const kFlashMakers[kFlashMakerCount] = {
    "Don't Care",         "Samsung (0xEC)",    "Toshiba (0x98)", "Hynix (0xAD)",   "STM (0x20)",
    "Power Flash (0x07)", "Micron(0x2C/0xB5)", "Intel (0x89)",   "Numonyx (0x20)", "SanDisk (0x45)",
};

// With a null selection the header of chosen settings is left out and only the ID listing is
// printed.
void ShowFlashIdContent(std::string& report, const uint8_t* reply,
                        const FlashSelection* selection) {
    report += "<<<<< Flash ID Content Aanlysis >>>>> \r\n\r\n";
    if (selection != nullptr) {
        if (selection->makerIndex > 0 && selection->makerIndex < kFlashMakerCount) {
            Append(report, "Select Maker : %s\r\n", kFlashMakers[selection->makerIndex]);
        }
        // In layoutMask, bits 0-7 select CEs and bits 8-11 select channels: 0x0103 lists CE0, CE1
        // and CH0.
        report += "Select CE : ";
        for (int ce = 0; ce < 8; ++ce) {
            if ((selection->layoutMask >> ce & 1u) != 0) Append(report, "CE%d  ", ce);
        }
        report += "\r\nSelect CH : ";
        for (int ch = 0; ch < 4; ++ch) {
            if ((selection->layoutMask >> (8 + ch) & 1u) != 0) Append(report, "CH%d  ", ch);
        }
        report += "\r\nSelect ID : ";
        for (int i = 0; i < 6; ++i) {
            Append(report, "%s 0x%02X", i == 0 ? "" : ",", selection->expectedId[i]);
        }
        report += "\r\n\r\n";
    }
    auto idOf = [reply](int ce, int channel) {
        return reply + kFlashIdTable + kFlashIdEntrySize * static_cast<uint32_t>(ce * 4 + channel);
    };
    for (int channel = 0; channel < 4; ++channel) {
        int ces = 0;
        // Counts the CEs whose ID is recognised by IsKnownFlashMaker. The listing below still
        // prints all eight IDs, so unrecognised bytes remain visible.
        for (int ce = 0; ce < 8; ++ce) ces += IsKnownFlashMaker(idOf(ce, channel));
        Append(report, "---- Channel %d,  Total CE count = %d ----\r\n", channel, ces);
        for (int ce = 0; ce < 8; ce += 2) {
            Append(report, " CE (%d-%d) : ", ce, ce + 1);
            for (int k = 0; k < 2; ++k) {
                const uint8_t* id = idOf(ce + k, channel);
                Append(report, "%s%02X %02X %02X %02X %02X %02X", k == 0 ? "" : "  /  ", id[0],
                       id[1], id[2], id[3], id[4], id[5]);
            }
            report += "\r\n";
        }
        report += "\r\n";
    }
}

// Moves the first byte to the slot channel + ce * 8 and zeroes the other slots; channel 1 with CE
// 2 goes to slot 17. This table steps by 8 per CE, unlike the position order of the ID table. A
// negative argument or a slot past 31 leaves the table unchanged.
void PlaceFirstIdAt(uint8_t (&table)[32], int channel, int ce) {
    const int at = channel + ce * 8;
    if (channel < 0 || ce < 0 || at >= 32) return;
    // Saved before the memset, which would otherwise erase the value being moved.
    const uint8_t first = table[0];
    std::memset(table, 0, sizeof table);
    table[at] = first;
}

}  // namespace devdetail
