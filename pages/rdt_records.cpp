/*
 * Turns the raw bytes of a drive's test result into records, display texts and files. Fixed
 * offsets in the flash ID, the system data, the result page and the retry tables give the values,
 * and small line builders turn them into text. The report runs header, verdict, settings, decoded
 * records, channel grid and erase counts in that order, reusing the setting lines of the page's
 * own text. The 8-port texts start instead from a header and a summary of the system data that the
 * caller has read beforehand. Nothing is kept between calls, so the caller owns the buffers and
 * must size them for the offsets read.
 */
#include "pages/rdt_records.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devio/byte_helpers.h"
#include "devio/number_text.h"
#include "platform/fs.h"

namespace rdt {

namespace {

// Joins two bytes with the high one first: 0x01 0x2C gives 0x012C, 300. The flash-ID fields are
// stored this way round, unlike the result and system data, which go through Le16 and Le32.
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The attribute lets the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not accept it there on a definition. vsnprintf cuts the
// result at 511 characters, so this serves single lines and not whole texts.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// text, then blanks up to width (none when it is as long already).
void Column(std::string& out, const std::string& text, size_t width) {
    // "(SLC Region)Program Fail-12" has 27 characters, so a width of 34 adds 7 blanks. A text that
    // fills its width runs straight into the next column.
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

void Rule(std::string& out, size_t dashes) {
    out.append(dashes, '-');
    out += "\r\n";
}

// The shift binds tighter than the mask, so bit 5 of 0x20 gives 0x20 >> 5 & 1 = 1. Bits count from
// 0 at the low end.
bool Bit(const uint8_t* cid, uint32_t at, int bit) {
    return (cid[at] >> bit & 1) != 0;
}

// Indexed by bit position: entry 0 belongs to bit 2 of the byte at kFlags425 and entry 3 to bit 5.
// Reordering the entries would mislabel the modes.
const char* const kRunModes[4] = {
    "Run Mode1(By Block Cycling)",
    "Run Mode2(All Block Cycling)",
    "Run Mode3(Descending Read then Erase)",
    "Run Mode4(Ascending Read then Erase)",
};

// One on/off setting: the words printed after "Enable" or "Disable", the system data byte that
// holds it and the bit within that byte.
struct Switch {
    const char* name;
    uint32_t at;
    int bit;
};
// The switches after the test delay line, in the order both texts list them.
const Switch kLaterSwitches[] = {
    {"Only TLC Region", cid::kFlags392, 1},
    {"single plane cycling for one-plane fail in multiple-plane mode", cid::kFlags392, 5},
    {"Force Scan all Blocks", cid::kFlags392, 7},
    {"Cache Read SLC", cid::kFlags392, 2},
    {"Cache Read TLC", cid::kFlags392, 3},
    {"Cache Program SLC", cid::kFlags421, 0},
    {"Cache Program TLC", cid::kFlags421, 1},
    {"RDT Thermal Throttling", cid::kFlags392, 4},
    {"IO Bus Test", cid::kFlags425, 1},
};

std::string SwitchLine(const uint8_t* cid, const char* name, uint32_t at, int bit) {
    return std::string(Bit(cid, at, bit) ? "Enable " : "Disable ") + name + "\r\n";
}

// The switch and clock lines that the page's settings text and the report
// share, from the run modes to the MT1 delta. clockGap is what stands
// between a clock's colon and its text.
std::string SharedSettingLines(const uint8_t* cid, const char* clockGap) {
    std::string out;
    // The mode bits are tested independently: two set bits print two lines, and none set prints no
    // mode line. 0x14 has bits 2 and 4 set and lists modes 1 and 3.
    for (int mode = 0; mode < 4; ++mode) {
        if (Bit(cid, cid::kFlags425, 2 + mode)) out += std::string(kRunModes[mode]) + "\r\n";
    }
    out += SwitchLine(cid, "Scan SLC Mode", cid::kFlags392, 0);
    out += SwitchLine(cid, "Extra Read Verify", cid::kFlags425, 6);
    out += Format("Test Delay Time : %ds\r\n", cid[cid::kTestDelay]);
    for (const Switch& s : kLaterSwitches) out += SwitchLine(cid, s.name, s.at, s.bit);
    // A constant text, whereas the two clocks below are read from the system data, each as a
    // two-byte code.
    out += "MT1 Flash Clock :387.5MHz\r\n";
    out += std::string("MT1 System Clock :") + clockGap +
           ClockCodeToText(Le16(cid + cid::kSystemClock)) + "\r\n";
    out += std::string("MT1 LDPC Clock :") + clockGap +
           ClockCodeToText(Le16(cid + cid::kLdpcClock)) + "\r\n";
    out += Format("MT1 In: %d\r\n", cid[cid::kMt1In]);
    out += Format("MT1 Delta: %d\r\n", cid[cid::kMt1Delta]);
    return out;
}

// A count of 0 means the limit is not applied, so it is put into words and not shown as a number.
std::string BypassLine(const char* name, uint8_t count) {
    return count == 0 ? Format("%s : Don't Care\r\n", name) : Format("%s : %d\r\n", name, count);
}

// Used where the caller has no system data. It is a full page long, so each cid offset stays
// inside it; the settings then read as 0 or disabled, and the bypass counts as "Don't Care".
const uint8_t kNoCid[kCidPageBytes] = {};

}  // namespace

uint32_t StartBlock(const uint8_t* flashId) {
    return Be16(flashId + kStartBlockAt);
}

uint32_t IspBlock(const uint8_t* flashId) {
    return Be16(flashId + kIspBlockAt);
}

uint32_t BlockCount(const uint8_t* flashId) {
    return Be16(flashId + kBlockCountAt);
}

// States 2 and 4 count as running; any other value of the state byte does not.
bool IspRunning(const uint8_t* flashId) {
    return flashId[kFwStateAt] == 2 || flashId[kFwStateAt] == 4;
}

// The block test comes first, so a block under the start block is SLC whatever its error bits.
// Above it both limits are exclusive: with thresholds 40 and 120, 60 error bits give SLC, while 40
// or 120 give the upper region. When the thresholds are equal or reversed, no count lies between
// them and the block alone decides.
uint8_t RegionOf(uint32_t block, uint32_t errorBits, uint32_t startBlock, uint32_t slcThreshold,
                 uint32_t tlcThreshold, bool intelL06B) {
    if (block < startBlock) return kRegionSlc;
    if (slcThreshold < errorBits && errorBits < tlcThreshold) return kRegionSlc;
    return intelL06B ? kRegionMlc : kRegionTlc;
}

// A value outside the enum reads "TLC", so callers get a printable word for any byte.
const char* RegionText(uint8_t region) {
    switch (region) {
        case kRegionSlc:
            return "SLC";
        case kRegionMlc:
            return "MLC";
        default:
            return "TLC";
    }
}

// Reason 4 and everything above 5 share the default text.
const char* FailReasonText(uint8_t reason) {
    switch (reason) {
        case 0:
            return "ECC Fail";
        case 1:
            return "Program Fail";
        case 2:
            return "Erase Fail";
        case 3:
            return "Early Retire";
        case 5:
            return "Wrong Meta";
        default:
            return "0xFF Pattern";
    }
}

// Any category other than 0 and 1 reads "Erase".
const char* CategoryWord(uint8_t category) {
    return category == 0 ? "ECC" : category == 1 ? "Program" : "Erase";
}

std::vector<FailRecord> DecodeRecords(const uint8_t* page, uint32_t pageBytes, uint32_t startBlock,
                                      const uint8_t* cid, bool intelL06B) {
    // With both thresholds 0 no error count lies between them, so without system data the start
    // block alone decides the region.
    if (cid == nullptr) cid = kNoCid;
    std::vector<FailRecord> records = ReadFailRecords(page, pageBytes);
    for (FailRecord& r : records) {
        // The region is set here and not by ReadFailRecords, because it depends on the start block
        // and thresholds, which that call is not given. Callers that need regions must therefore
        // come through this function.
        r.region = RegionOf(r.block, r.eccBits, startBlock, cid[cid::kSlcEccBits],
                            cid[cid::kTlcEccBits], intelL06B);
    }
    return records;
}

// One line is chosen even when several flags are set, and the lowest bit wins: 0x05 reports the
// block fail count and leaves the temperature unmentioned. notPass is set for warnings as well as
// failures, and must not be null.
std::string ResultLineText(uint8_t flags, uint8_t temperatureThreshold, bool* notPass) {
    *notPass = flags != 0;
    if (flags == 0) return "RDT PASS !";
    if (flags & 0x01) return "RDT Fail:  Block Fail Count over Threshold";
    if (flags & 0x02) return "RDT Warning:  Bad Block Count too Much";
    if (flags & 0x04) {
        // A threshold of 255 means no temperature limit was set, as in the report's "Don't Care",
        // so the flag then reads as a warning.
        return std::string(temperatureThreshold != 255 ? "RDT Fail:  " : "RDT Warning:  ") +
               "Temperature over Threshold";
    }
    if (flags & 0x08) return "RDT Warning:  Total RDT Fail Count over Threshold";
    // A verdict of none of the known kinds is still not a pass.
    return Format("RDT Fail:  Result Flags 0x%02X", flags);
}

// Accepts null and then shows the settings of an all-zero page. Otherwise cid must reach past
// kRetry, the highest offset read here, which takes 484 bytes.
std::string PageSettingsText(const uint8_t* cid) {
    if (cid == nullptr) cid = kNoCid;
    std::string out;
    out += Format("SLC Loop Count : %d\r\n", cid[cid::kSlcLoops]);
    out += Format("TLC Loop Count : %d\r\n", cid[cid::kTlcLoops]);
    out += Bit(cid, cid::kRetry, 5) ? "Enable RDT Retry\r\n" : "Disable RDT Retry\r\n";
    out += BypassLine("SLC Bypass Count", cid[cid::kSlcBypass]);
    out += BypassLine("TLC Bypass Count", cid[cid::kTlcBypass]);
    out += SharedSettingLines(cid, "");
    return out;
}

std::string ReportText(const ReportInput& in) {
    const uint8_t* cid = in.cid != nullptr ? in.cid : kNoCid;
    const Header h = ReadHeader(in.page, in.pageBytes);
    std::string out;

    // PASS takes three things: a signature, no result flags, and counts that fit the page. Without
    // the last test a damaged header with zero flags would be reported as a pass. The remaining
    // sections are written whatever the verdict.
    if (!h.signature) {
        out += "RDT Info is not exist !\r\n\r\n";
    } else if (h.flags == 0 && !CountsBeyondPage(h, in.pageBytes)) {
        out += "RDT Result ==> PASS!\r\n\r\n";
    } else {
        out += "RDT Result ==> Fail!\r\n\r\n";
    }

    out += "<< RDT Setting >>\r\n";
    Rule(out, 59);
    out += Format("SLC Loop counts : %d\r\n", cid[cid::kSlcLoops]);
    out += Format("TLC Loop counts : %d\r\n", cid[cid::kTlcLoops]);
    out += Format("TLC ECC Error Bit Threshold : %d\r\n", cid[cid::kTlcEccBits]);
    out += Format("SLC ECC Error Bit Threshold : %d\r\n", cid[cid::kSlcEccBits]);
    out += Format("ECC Fail Count Threshold    : %d\r\n", cid[cid::kEccFail]);
    out += Format("Program Fail Count Threshold: %d\r\n", cid[cid::kProgramFail]);
    out += Format("Erase Fail Count Threshold  : %d\r\n", cid[cid::kEraseFail]);
    out += Format("Total Fail Count Threshold  : %d\r\n", cid[cid::kTotalFail]);
    // 255 is the byte's largest value and stands for no limit, so it is not printed as a
    // temperature.
    if (cid[cid::kTemperature] < 255) {
        out += Format("Temperature Threshold : %d\r\n", cid[cid::kTemperature]);
    } else {
        out += "Temperature Threshold : Don't Care\r\n";
    }
    out += Bit(cid, cid::kRetry, 5) ? "RDT Retry : Enable\r\n" : "RDT Retry : Disable\r\n";
    out += BypassLine("SLC Bypass Count", cid[cid::kSlcBypass]);
    out += BypassLine("TLC Bypass Count", cid[cid::kTlcBypass]);
    out += SharedSettingLines(cid, " ");

    out += "\r\n<< RDT Result >>\r\n";
    Rule(out, 59);
    out += Format("Total Run Time = %u seconds.\r\n", h.seconds());
    out += Format("ECC fail Counts = %d\r\n", h.ecc);
    out += Format("Program fail Counts = %d\r\n", h.program);
    out += Format("Erase fail Counts = %d\r\n", h.erase);
    out += Format("Total fail Counts = %d\r\n", h.total);
    out += Format("Highest Recorded Temperature = %d'C\r\n", h.temperature);
    out += Format("TLC Start Block = %u\r\n", in.startBlock);

    // The same decoded list feeds the grid and the table below, so both describe the same records.
    const std::vector<FailRecord> records =
        DecodeRecords(in.page, in.pageBytes, in.startBlock, cid, in.intelL06B);
    const Grid grid = CountGrid(records);
    out += "\r\n<< Total Bad Count of each CH/CE >>\r\n";
    Rule(out, 71);
    out += "        CE0     CE1     CE2     CE3     CE4     CE5      CE6      CE7\r\n";
    for (int ch = 0; ch < kGridChannels; ++ch) {
        const auto& c = grid[ch];
        // "%.3u" pads with zeros to three digits, 7 becoming 007, which keeps the columns aligned
        // up to 999. Eight entries are read from each channel's row, matching the eight CE
        // headings.
        out += Format(
            "CH%d     %.3u     %.3u     %.3u     %.3u     %.3u     %.3u      %.3u      %.3u\r\n",
            ch, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }

    out += "\r\n<< Bad Block information >>\r\n";
    Rule(out, 181);
    out +=
        "                                  Block     Page      Fail Reason        ECC Err bits    "
        "Channel   CE   Lun   Plane   Time Stamp(Secs)";
    // The three extra headings and the three extra cells in the loop below hang on the same flag;
    // changing one without the other shifts the table.
    out += in.b27Rdt ? "   Mode   SLC Fail Loop   TLC Fail Loop\r\n" : "\r\n";
    for (const FailRecord& r : records) {
        // Each width is the distance between two headings above: the 34 blanks before "Block" make
        // room for this label, and "Block" with its 5 blanks gives the 10 that follows. A changed
        // heading needs its width changed too.
        Column(out,
               Format("(%s Region)%s Fail-%u", RegionText(r.region), CategoryWord(r.category),
                      r.position),
               34);
        Column(out, std::to_string(r.block), 10);
        Column(out, std::to_string(r.page), 10);
        Column(out, FailReasonText(r.reason), 19);
        Column(out, std::to_string(r.eccBits), 16);
        Column(out, std::to_string(r.channel), 10);
        Column(out, std::to_string(r.ce), 5);
        Column(out, std::to_string(r.lun), 6);
        Column(out, std::to_string(r.plane), 8);
        Column(out, std::to_string(r.seconds), 19);
        if (in.b27Rdt) {
            // A mode outside 1 to 4 and a loop number of 255 mean the record has no such value,
            // hence "N/A".
            Column(out, r.mode >= 1 && r.mode <= 4 ? std::to_string(r.mode) : "N/A", 7);
            Column(out, r.slcLoop != 255 ? std::to_string(r.slcLoop) : "N/A", 16);
            out += r.tlcLoop != 255 ? std::to_string(r.tlcLoop) : "N/A";
        }
        out += "\r\n";
    }

    out += "\r\n<< Erase Counts Info >>\r\n";
    Rule(out, 97);
    out += "Block           Erase Count\r\n";
    // The table holds 16384 entries, whatever block count the drive names.
    const uint32_t rows = in.eraseCounts != nullptr ? std::min(in.blockCount, kMaxEraseEntries) : 0;
    for (uint32_t b = 0; b < rows; ++b) {
        // Entries are four bytes each, so block 3 is read from bytes 12 to 15. The block number is
        // zero-padded to five digits, enough for the last one, 16383.
        out += Format("%05u%s%u\r\n", b, "               ", Le32(in.eraseCounts + 4 * b));
    }
    return out;
}

// Leading blanks are skipped, then characters are taken up to the next blank or zero byte: "  AB/1
// X" gives "AB_1". An empty serial, or one made only of dots, ends as "NO_SERIAL".
std::string FileStem(const std::string& serial) {
    std::string name;
    size_t i = 0;
    // A right-aligned serial begins with blanks.
    while (i < serial.size() && serial[i] == ' ') ++i;
    for (; i < serial.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(serial[i]);
        if (c == ' ' || c == '\0') break;
        // Control characters and bytes above 0x7E are replaced along with the characters Windows
        // reserves in paths, so the stem is plain ASCII and cannot add a folder level.
        const bool unsafe = c < 0x21 || c > 0x7E || std::strchr("\\/:*?\"<>|", c) != nullptr;
        name += unsafe ? '_' : static_cast<char>(c);
    }
    // "." and ".." would name the folder itself.
    if (name.find_first_not_of('.') == std::string::npos) name = "NO_SERIAL";
    return name;
}

// The stem goes into the paths unchanged, so it must already be a valid file name, such as
// FileStem returns. The first failed write ends the run, and files written before it stay; the
// result names the one that failed.
SaveResult SaveRDTReport(const std::string& folder, const std::string& stem,
                         const ReportInput& in) {
    const std::string base = folder + "\\" + stem;
    if (!platform::fs::WriteFileAtomic(base + ".txt", ReportText(in))) {
        return SaveResult::kTextFailed;
    }
    // The buffer starts as zeros and the copy takes the smaller of the two sizes: a shorter page
    // is padded, a longer one cut. With no page the file is still written, all zeros.
    std::string raw(kResultBinBytes, '\0');
    if (in.page != nullptr) {
        std::memcpy(raw.data(), in.page, std::min(in.pageBytes, kResultBinBytes));
    }
    if (!platform::fs::WriteFileAtomic(base + "_RDT.bin", raw)) return SaveResult::kBinFailed;
    std::string counts(kEraseCountBytes, '\0');
    // Copies the full table whatever blockCount says, so a non-null eraseCounts must really hold
    // kEraseCountBytes bytes.
    if (in.eraseCounts != nullptr) std::memcpy(counts.data(), in.eraseCounts, kEraseCountBytes);
    if (!platform::fs::WriteFileAtomic(base + "_RDT_EraseCount.bin", counts)) {
        return SaveResult::kEraseCountFailed;
    }
    return SaveResult::kSaved;
}

// The reply must hold at least 12 bytes, since byte 11 is compared. All three bytes have to match
// for the reply to count as an echo.
bool RetryReplyEchoes(const uint8_t* reply) {
    return reply[0] == 0xF0 && reply[1] == 0xBF && reply[11] == 0x12;
}

uint32_t RetryTotal(const uint8_t* table) {
    return Le32(table);
}

// The heading's total is the table's own first field, not a sum of the grades listed. Each block
// has one grade byte after the 16-byte head: a 3 at byte 316 belongs to block 300 and is listed as
// "0x12C / 300" with grade 3. The table must hold at least 16 + 8192 bytes.
std::vector<RetryRow> RetryRows(const uint8_t* table, int channel, int ce, int plane) {
    std::vector<RetryRow> rows;
    const uint32_t total = RetryTotal(table);
    rows.push_back({Format("CH%d/CE%d/Plane%d = %u(0x%04X)", channel, ce, plane, total, total), "",
                    "", "", "", ""});
    for (uint32_t block = 0; block < kRetryBlocks; ++block) {
        const uint8_t grade = table[kRetryGradesAt + block];
        if (grade == 0) continue;
        rows.push_back({"", Format("0x%03X / %u", block, block), std::to_string(channel),
                        std::to_string(ce), std::to_string(plane), std::to_string(grade)});
    }
    return rows;
}

std::string RetryInformationText(const std::vector<RetryRow>& rows) {
    std::string out =
        "Total Retry Count                    Block           CH          CE         Plane      "
        "Retry Grade\r\n";
    Rule(out, 102);
    for (const RetryRow& row : rows) {
        // Cells are followed by fixed gaps and not padded to a width, so a longer cell moves the
        // rest of its line to the right. Heading rows carry text only in cell 0, block rows only
        // in cells 1 to 5.
        out += row[0] + std::string(34, ' ');
        for (int c = 1; c <= 4; ++c) out += row[c] + std::string(10, ' ');
        out += row[5] + "\r\n";
    }
    return out;
}

bool IsRetryMaker(uint8_t makerCode) {
    return makerCode == 0x89 || makerCode == 0x2C || makerCode == 0xB5;
}

// Has no fallback for null, unlike the settings text: cid must point to at least 460 bytes, the
// highest offset being kTotalFail. loops takes the TLC loop count; the SLC count is not carried
// over.
CidSummary ReadCidSummary(const uint8_t* cid) {
    CidSummary s;
    s.eccFail = cid[cid::kEccFail];
    s.eraseFail = cid[cid::kEraseFail];
    s.programFail = cid[cid::kProgramFail];
    s.totalFail = cid[cid::kTotalFail];
    s.loops = cid[cid::kTlcLoops];
    s.hours = cid[cid::kHours];
    return s;
}

std::string EightPortDetailText(const Header& h, const CidSummary& c) {
    std::string out;
    out += Format("Total Run Time:%u Secs!!\r\n\r\n", h.seconds());
    out += Format("Highest Recorded Temp.:%d'C\r\n", h.temperature);
    out += Format("RDT Loops is %d in CID.\r\n", c.loops);
    out += Format("RDT Hours is %d in CID.\r\n", c.hours);
    out += "Criteria\r\n****************\r\n";
    // Thresholds are printed in hex and the counts further down in decimal, so a limit of 10 shows
    // as 0xA beside a count of 10.
    out += Format("ECC Fail Threshold:0x%X\r\n", c.eccFail);
    out += Format("Erase Fail Threshold:0x%X\r\n", c.eraseFail);
    out += Format("Program Fail Threshold:0x%X\r\n", c.programFail);
    out += Format("Total Fail Threshold:0x%X\r\n\r\n", c.totalFail);
    out += "Error Breakdown\r\n********************\r\n";
    out += Format("Uncorrectable ECC Count:%d\r\n", h.ecc);
    out += Format("Erase Fail Count:%d\r\n", h.erase);
    out += Format("Program Fail Count:%d\r\n", h.program);
    out += Format("Total Fail Count:%d\r\n", h.total);
    return out;
}

// The verdict is the caller's and is printed as given; it is not worked out from the header's
// flags or compared with the thresholds. Loops and hours appear only in the detail text.
std::string EightPortRdtText(const Header& h, const CidSummary& c, bool passed) {
    std::string out;
    out += Format("Total Run Time:%u Seconds!!\r\n\r\n", h.seconds());
    out += Format("Highest Recorded Temperature :%d\r\n", h.temperature);
    out += "Criteria********************\r\n";
    out += Format("ECC Fail Threshold:0x%X\r\n", c.eccFail);
    out += Format("Erase Fail Threshold:0x%X\r\n", c.eraseFail);
    out += Format("Program Fail Threshold:0x%X\r\n", c.programFail);
    out += Format("Total Fail Threshold:0x%X\r\n\r\n", c.totalFail);
    out += "Error Breakdown********************\r\n";
    out += Format("Uncorrectable ECC Count:%d\r\n", h.ecc);
    out += Format("Erase Fail Count:%d\r\n", h.erase);
    out += Format("Program Fail Count:%d\r\n", h.program);
    out += Format("Total Fail Count:%d\r\n", h.total);
    out += Format("RDT Self Test Result : %s\r\n", passed ? "Pass" : "Fail");
    return out;
}

// Run time is stored in tenths of a second and the division drops the rest: 12345 prints as 1234
// sec. Pass or Fail comes from byte 0 even when the "LTS" mark is absent, so "No Info" can stand
// beside either. The page must hold at least 15 bytes.
std::string LtsLine(const uint8_t* lts) {
    return Format("Run time:%u sec     , LTS Info: %s     , Result:%s\r\n", Le32(lts + 4) / 10,
                  std::memcmp(lts + 12, "LTS", 3) == 0 ? "Exist" : "No Info",
                  lts[0] != 0 ? "Pass" : "Fail");
}

std::string LtsFile(const uint8_t* lts) {
    return TextModeBlock(LtsLine(lts), kLtsFileBlockBytes);
}

// Uses the same text as the summary, so a change in EightPortRdtText also changes the bytes of the
// result file.
std::string EightPortRdtFile(const Header& h, const CidSummary& c, bool passed) {
    return TextModeBlock(EightPortRdtText(h, c, passed), kEightPortFileBlockBytes);
}

}  // namespace rdt
