/*
 * Runs an erase, write and read-back test over a range of flash blocks, and works on bad-block
 * lists, 16-byte row dumps and TLC tables. For the test, ReadCopyCompareSettings loads ranges,
 * schedule and pattern table from a side file, and RunCopyCompare turns each schedule character
 * into a pattern through BuildPattern and sends the commands. That test is the one part here that
 * talks to the drive, and it destroys what the blocks held. A bad-block dump becomes text through
 * BadFileFromDump and BadFileText; ReadBadEntries reads such a file back, and CompareBadEntries
 * lists how two of them differ.
 */
#include "tools/flash_compare.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <unordered_map>

#include "devio/vendor_wrappers.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "tools/flash_access.h"

namespace flashcmp {

namespace {

constexpr const char* kPatternSection = "CopyCmpPattern";
constexpr const char* kSettingSection = "CopyCmpSetting";
constexpr uint32_t kMaxPatternEntries = 64;
constexpr uint32_t kPageTransfer = 2 * kVendorSectorSize;  // the pattern, then a zero sector
constexpr uint32_t kReadSeconds = 30, kWriteSeconds = 3000;

// Cuts the result at 511 characters, so it suits single messages and lines, not whole files.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A file shorter than the pattern repeats from its start: 01 02 03 becomes 01 02 03 01 02 and so
// on. Of a longer file only the first kPatternBytes are used.
std::optional<Pattern> FilePattern(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> bytes(kPatternBytes);
    in.read(bytes.data(), kPatternBytes);
    const size_t got = static_cast<size_t>(in.gcount());
    // Besides refusing an empty file, this keeps i % got below from dividing by zero.
    if (got == 0) return std::nullopt;
    Pattern p;
    for (size_t i = 0; i < kPatternBytes; ++i) p[i] = static_cast<uint8_t>(bytes[i % got]);
    return p;
}

std::optional<Pattern> EntryPattern(const std::string& entry, const PatternTable& table) {
    Pattern p;
    if (entry == "0-255") {
        for (uint32_t i = 0; i < kPatternBytes; ++i) p[i] = static_cast<uint8_t>(i % 256);
        return p;
    }
    for (int k = 0; k < 3; ++k) {
        if (IEquals(entry, "Customize" + std::to_string(k + 1))) {
            return FilePattern(table.customFiles[static_cast<size_t>(k)]);
        }
    }
    auto value = flashaccess::ParseHex(entry, 2, 0xFF);
    if (!value) return std::nullopt;
    p.fill(static_cast<uint8_t>(*value));
    return p;
}

// Lets the run use the hooks without testing each one: with no cancel flag it is never cancelled,
// and with no ask hook every question counts as answered yes. It holds only a reference, so the
// caller's hooks must outlive it.
struct Hooks {
    const CopyCompareHooks& h;
    bool Cancelled() const { return h.cancel != nullptr && h.cancel->load(); }
    bool Ask(const std::string& text) const { return !h.ask || h.ask(text); }
    void Progress(const std::string& text, int percent) const {
        if (h.progress) h.progress(text, percent);
    }
};

// A missing key reads as 0, which passes as a valid value. The error text is written only on
// failure, and the pointer must not be null.
std::optional<uint32_t> HexSetting(const platform::ini::SideFileReader& file, const char* key,
                                   uint32_t most, std::string* error) {
    const std::string text = file.GetString(kSettingSection, key, "0");
    auto value = flashaccess::ParseHex(text, 8, most);
    if (!value) *error = Format("%s=%s must be a hex number up to %X", key, text.c_str(), most);
    return value;
}

// Erases a block on every die; its answer counts the planes that failed.
bool EraseBlock(DriveHandle handle, TransportMode mode, uint32_t block) {
    VendorCmdBlock b{};
    b.bytes[0] = kVendorDataIn;
    b.bytes[1] = 0x0C;
    b.bytes[2] = static_cast<uint8_t>(block >> 8);
    b.bytes[3] = static_cast<uint8_t>(block);
    // One sector comes back, which matches the size of answer.
    b.bytes[11] = 1;
    b.bytes[13] = 1;
    uint8_t answer[kVendorSectorSize] = {};
    CmdStatus status{};
    // A command that fails counts as a failed erase whatever the answer holds; one that succeeds
    // must also report zero failed planes.
    return VRX_VDR_CMD(&status, handle, b.bytes, sizeof b.bytes, answer, sizeof answer,
                       kReadSeconds, kVendorReadData, mode) != 0 &&
           answer[0] == 0;
}

}  // namespace

PatternTable ReadPatternTable(const std::string& argFile) {
    const platform::ini::SideFileReader file(platform::ini::SideFile::kDebugArguments, argFile);
    PatternTable table;
    for (uint32_t i = 0; i < kMaxPatternEntries; ++i) {
        auto entry = file.Get(kPatternSection, std::to_string(i));
        // The first missing number ends the table, so entries after a gap in the numbering are not
        // seen.
        if (!entry) break;
        table.entries.push_back(*entry);
    }
    for (int k = 0; k < 3; ++k) {
        table.customFiles[static_cast<size_t>(k)] =
            file.GetString(kPatternSection, "Customize" + std::to_string(k + 1));
    }
    return table;
}

// Letter case does not matter. Digits 0 to 8 pick the table entry of that number and C picks entry
// 12, so a table with fewer than 13 entries leaves C without a pattern.
std::optional<Pattern> BuildPattern(char c, const PatternTable& table) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t entry;
    if (upper >= '0' && upper <= '8') {
        entry = static_cast<size_t>(upper - '0');
    } else if (upper >= '9' && upper <= 'B') {
        const int k = upper == '9' ? 0 : upper - 'A' + 1;
        return FilePattern(table.customFiles[static_cast<size_t>(k)]);
    } else if (upper == 'C') {
        entry = 12;
    } else {
        return std::nullopt;
    }
    if (entry >= table.entries.size()) return std::nullopt;
    return EntryPattern(table.entries[entry], table);
}

// The file supplies no retry or pauseMs, so those two settings keep their initial values.
std::optional<CopyCompareSettings> ReadCopyCompareSettings(const std::string& argFile,
                                                           std::string* error) {
    const platform::ini::SideFileReader file(platform::ini::SideFile::kDebugArguments, argFile);
    CopyCompareSettings s;
    // The page travels in one byte of the command block.
    auto startBlock = HexSetting(file, "STARTBLOCK", 0xFFFF, error);
    // Each value is read only if the one before it was good. So error keeps the first failure, and
    // a set endPage means that all four are set.
    auto endBlock = startBlock ? HexSetting(file, "ENDBLOCK", 0xFFFF, error) : std::nullopt;
    auto startPage = endBlock ? HexSetting(file, "STARTPAGE", 0xFF, error) : std::nullopt;
    auto endPage = startPage ? HexSetting(file, "ENDPAGE", 0xFF, error) : std::nullopt;
    if (!endPage) return std::nullopt;
    s.startBlock = *startBlock;
    s.endBlock = *endBlock;
    s.startPage = *startPage;
    s.endPage = *endPage;
    // RunCopyCompare depends on this order, because it computes its block and page counts as
    // unsigned end - start + 1.
    if (s.startBlock > s.endBlock || s.startPage > s.endPage) {
        *error = "Please Check Start and End Block / Page address!";
        return std::nullopt;
    }
    const std::string loops = file.GetString(kSettingSection, "TESTLOOP", "1");
    // A count of 0 is accepted and makes a run that sends no commands.
    auto n = flashaccess::ParseDecimal(loops, 1000000);
    if (!n) {
        *error = "TESTLOOP=" + loops + " must be a decimal loop count";
        return std::nullopt;
    }
    s.loops = *n;
    s.schedule = file.GetString(kSettingSection, "CCSCHEDULE").substr(0, 128);
    s.patterns = ReadPatternTable(argFile);
    return s;
}

VendorCmdBlock CopyComparePageBlock(uint8_t direction, uint32_t block, uint32_t page,
                                    uint8_t retry) {
    VendorCmdBlock b{};
    b.bytes[0] = direction;
    b.bytes[1] = direction == kVendorDataOut ? 0x0B : 0x0A;
    b.bytes[2] = static_cast<uint8_t>(block >> 8);
    b.bytes[3] = static_cast<uint8_t>(block);
    b.bytes[4] = static_cast<uint8_t>(page);
    b.bytes[5] = static_cast<uint8_t>(page >> 6);
    b.bytes[6] = retry;
    b.bytes[8] = 2;
    // Two sectors in either direction, the same size as the kPageTransfer bytes that
    // RunCopyCompare hands over with the block.
    b.bytes[11] = 2;
    return b;
}

// For each loop and schedule character, the blocks are taken one at a time: erase, write all pages
// in range, then read them back and compare. The erase takes the whole block even if the page
// range covers only part of it. A failure is counted and put to the ask hook; yes carries on, even
// after a failed erase, and no returns at once with stopped set. An early return still delivers
// the counts gathered so far.
CopyCompareResult RunCopyCompare(DriveHandle handle, TransportMode mode,
                                 const CopyCompareSettings& s, const CopyCompareHooks& hooks) {
    const Hooks h{hooks};
    CopyCompareResult r;
    const uint32_t blocks = s.endBlock - s.startBlock + 1;
    const uint32_t pages = s.endPage - s.startPage + 1;
    const uint64_t total = static_cast<uint64_t>(blocks) * pages;
    auto percent = [&](uint32_t block, uint32_t page) {
        // Progress covers one schedule position, not the whole run, and reading a block repeats
        // the figures its writes gave. With 2 blocks of 4 pages, the first page of the second
        // block is 4 + 0 + 1 = 5 of 8, shown as 62%.
        const uint64_t done =
            static_cast<uint64_t>(block - s.startBlock) * pages + (page - s.startPage) + 1;
        return static_cast<int>(done * 100 / total);
    };
    std::vector<uint8_t> out(kPageTransfer, 0), in(kPageTransfer);
    auto send = [&](const VendorCmdBlock& b, uint8_t* data, uint32_t seconds, int direction) {
        CmdStatus status{};
        return VRX_VDR_CMD(&status, handle, b.bytes, sizeof b.bytes, data, kPageTransfer, seconds,
                           direction, mode) != 0;
    };
    for (uint32_t loop = 1; loop <= s.loops; ++loop) {
        for (size_t position = 0; position < s.schedule.size(); ++position) {
            // Cancelling is noticed here and before each page, so a pause, an erase or a transfer
            // already under way runs to its end first.
            if (h.Cancelled()) {
                r.cancelled = true;
                return r;
            }
            if (s.pauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.pauseMs));
            // Built anew at each position, so a custom file is opened again every time and a
            // change to it takes effect in later passes.
            const std::optional<Pattern> pattern = BuildPattern(s.schedule[position], s.patterns);
            if (!pattern) {
                // A character without a usable pattern causes no erase. It is counted again in
                // each loop.
                ++r.skippedPatterns;
                continue;
            }
            ++r.passes;
            // Only the front of out is replaced, so the zeros behind the pattern last for the
            // whole run.
            std::copy(pattern->begin(), pattern->end(), out.begin());
            const int pos = static_cast<int>(position + 1);
            for (uint32_t block = s.startBlock; block <= s.endBlock; ++block) {
                if (!EraseBlock(handle, mode, block)) {
                    ++r.eraseFails;
                    if (!h.Ask(Format("Block[%3X] Erase Fail , Press Yes to Continue, No for "
                                      "Terminate!!",
                                      block))) {
                        r.stopped = true;
                        return r;
                    }
                }
                for (uint32_t page = s.startPage; page <= s.endPage; ++page) {
                    if (h.Cancelled()) {
                        r.cancelled = true;
                        return r;
                    }
                    const VendorCmdBlock b =
                        CopyComparePageBlock(kVendorDataOut, block, page, s.retry);
                    if (!send(b, out.data(), kWriteSeconds, kVendorWriteData)) {
                        ++r.writeFails;
                        if (!h.Ask(Format("Block[%3X] Page[%2X] Write Fail , Press Yes to "
                                          "Continue, No for Terminate!!",
                                          block, page))) {
                            r.stopped = true;
                            return r;
                        }
                    }
                    h.Progress(Format("L[%2d] P[%2d] Write \r\n%3d%%", static_cast<int>(loop), pos,
                                      percent(block, page)),
                               percent(block, page));
                }
                // Reading starts only after the block's last write, so damage that a later write
                // does to an earlier page can show up here.
                for (uint32_t page = s.startPage; page <= s.endPage; ++page) {
                    if (h.Cancelled()) {
                        r.cancelled = true;
                        return r;
                    }
                    // Cleared so that bytes left from the previous page, which usually hold the
                    // same pattern, cannot pass for data this read did not deliver.
                    std::fill(in.begin(), in.end(), 0);
                    const VendorCmdBlock b =
                        CopyComparePageBlock(kVendorDataIn, block, page, s.retry);
                    std::string question;
                    if (!send(b, in.data(), kReadSeconds, kVendorReadData)) {
                        // A page that did not read has nothing to compare.
                        ++r.readFails;
                        question = Format(
                            "Block[%3X] Page[%2X] Read Fail , Press Yes to "
                            "Continue, No for Terminate!!",
                            block, page);
                    } else {
                        ++r.pagesCompared;
                        // Only the pattern's bytes are compared, not the zeros sent behind them.
                        // The search stops at the first difference, so a page counts once however
                        // many bytes differ, and FailByte is that byte's offset in hex.
                        auto diff = std::mismatch(pattern->begin(), pattern->end(), in.begin());
                        if (diff.first != pattern->end()) {
                            ++r.pagesDiffering;
                            question = Format(
                                "Block[%3X] Page[%2X] FailByte[%3X] , Press Yes to "
                                "Continue, No for Terminate!!",
                                block, page, static_cast<int>(diff.first - pattern->begin()));
                        }
                    }
                    // The question is empty only when the page was read and matched.
                    if (!question.empty() && !h.Ask(question)) {
                        r.stopped = true;
                        return r;
                    }
                    h.Progress(Format("L[%2d] P[%2d] Read \r\n%3d%%", static_cast<int>(loop), pos,
                                      percent(block, page)),
                               percent(block, page));
                }
            }
        }
    }
    return r;
}

// ---- bad-block files ----

std::optional<BadFile> BadFileFromDump(const std::vector<uint8_t>& dump, std::string* error) {
    constexpr size_t kFirstBitmapSector = 5, kBitmapBytes = 128;
    if (dump.empty()) {
        *error = "The bad-block dump is empty";
        return std::nullopt;
    }
    // Byte 0 gives the number of CEs. Each has a sector of its own for its bitmap, starting with
    // sector 5.
    const uint32_t ces = dump[0];
    // The last CE's bitmap must lie inside the dump.
    const size_t needed = (kFirstBitmapSector + ces) * kVendorSectorSize;
    // Of the last sector only the 128 bitmap bytes are required: with 2 CEs the dump must hold six
    // whole sectors plus 128 bytes. With 0 CEs no bitmap is read, so a short dump passes and gives
    // an empty list.
    if (ces != 0 && dump.size() < needed - kVendorSectorSize + kBitmapBytes) {
        *error = Format("The dump names %u CEs, but holds only %u bytes (%u needed)", ces,
                        static_cast<unsigned>(dump.size()),
                        static_cast<unsigned>(needed - kVendorSectorSize + kBitmapBytes));
        return std::nullopt;
    }
    BadFile file;
    // Looks at offsets 32, 48 and so on up to 144 and takes the first byte that is neither 00 nor
    // FF. If there is none, makerId keeps its initial value.
    for (size_t i = 0; i < 8; ++i) {
        const size_t at = 32 + 16 * i;
        // The size is tested here because a dump that names no CEs may end before these offsets.
        if (at < dump.size() && dump[at] != 0 && dump[at] != 0xFF) {
            file.makerId = Format("%.2x", dump[at]);
            break;
        }
    }
    for (uint32_t ce = 0; ce < ces; ++ce) {
        const uint8_t* bitmap = dump.data() + (kFirstBitmapSector + ce) * kVendorSectorSize;
        // Bits count from the lowest up, which gives 1024 blocks to a CE. CE 1, byte 2, bit 3 is
        // block 2 * 8 + 3 = 19, or hex 013, so the entry reads 1013. While the CE is a single hex
        // digit the entries come out in rising order, as CompareBadEntries needs them.
        for (uint32_t k = 0; k < kBitmapBytes; ++k) {
            for (uint32_t bit = 0; bit < 8; ++bit) {
                if (bitmap[k] & (1u << bit))
                    file.entries.push_back(Format("%x%.3x", ce, k * 8 + bit));
            }
        }
    }
    return file;
}

// The total and the numbering from Bad0 without gaps must agree, because ReadBadEntries uses the
// total to decide which keys to ask for.
std::string BadFileText(const BadFile& file) {
    std::string text = "[BADBLOCK]\r\n";
    text += "TOTALBADBLOCK=" + std::to_string(file.entries.size()) + "\r\n";
    for (size_t i = 0; i < file.entries.size(); ++i) {
        text += "Bad" + std::to_string(i) + "=" + file.entries[i] + "\r\n";
    }
    text += "FlashMakerID=" + file.makerId + "\r\n";
    return text;
}

std::vector<std::string> ReadBadEntries(const std::string& path) {
    const platform::ini::SideFileReader file(platform::ini::SideFile::kBadBlocks, path);
    // A missing total reads as 0. A negative one is raised to 0, since the cast for reserve would
    // turn it into a huge size.
    const int32_t total = std::max(file.GetInt("BADBLOCK", "TOTALBADBLOCK", 0), 0);
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(total));
    // The total alone decides how many entries come back; a number whose line is missing still
    // takes its place in the list.
    for (int32_t i = 0; i < total; ++i) {
        entries.push_back(file.GetString("BADBLOCK", "Bad" + std::to_string(i)).substr(0, 32));
    }
    return entries;
}

// Merges the two lists in one walk, so both must be in rising order of their keys; otherwise an
// entry present in both can be reported as a difference. Equal entries pair off one to one, so a
// duplicate in one list only is reported. The output shows each entry as it was written, not its
// key.
std::string CompareBadEntries(const std::vector<std::string>& a, const std::string& nameA,
                              const std::vector<std::string>& b, const std::string& nameB,
                              BadCompareMode mode) {
    // Entries of either letter case compare alike; plane mode drops the
    // plane digits, address mode keeps only the address nibbles.
    auto key = [mode](const std::string& entry) {
        std::string k = entry;
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The first four characters always count, so an entry of four or fewer is compared whole.
        // From 1013A2B7, plane mode makes 10130207 and the other mode 10130f0f.
        for (size_t i = 4; i < k.size(); i += 2) {
            if (mode == BadCompareMode::kPlane) {
                k[i] = '0';
            } else {
                k[i] = '0';
                // An entry of odd length ends on the first character of a pair, so there may be no
                // second one to replace.
                if (i + 1 < k.size()) k[i + 1] = 'f';
            }
        }
        return k;
    };
    std::string out;
    auto write = [&out](const std::string& name, const std::string& entry) {
        out += name + " + " + entry + "\r\n";
    };
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // Once one list ends, what the other still holds is a difference.
        if (i == a.size()) {
            write(nameB, b[j++]);
            continue;
        }
        if (j == b.size()) {
            write(nameA, a[i++]);
            continue;
        }
        const std::string ka = key(a[i]), kb = key(b[j]);
        if (ka == kb) {
            ++i;
            ++j;
        } else if (ka < kb) {
            write(nameA, a[i++]);
        } else {
            write(nameB, b[j++]);
        }
    }
    return out;
}

// Reports each pair of rows whose bytes 3 and 4 agree. Row 0 and rows where both bytes are zero
// are left out, and so is an incomplete row at the end.
std::string DmusCompare(const std::vector<uint8_t>& dump) {
    const size_t rows = dump.size() / 16;
    // Rows by their value, so that each row meets only its equals.
    std::unordered_map<uint16_t, std::vector<uint32_t>> byValue;
    for (uint32_t r = 1; r < rows; ++r) {
        const uint8_t* row = dump.data() + r * 16;
        if (row[3] == 0 && row[4] == 0) continue;
        byValue[static_cast<uint16_t>(row[3] << 8 | row[4])].push_back(r);
    }
    std::string out;
    for (uint32_t r = 1; r < rows; ++r) {
        const uint8_t* row = dump.data() + r * 16;
        // Must be the same test as in the first loop, so that each row looked up below is already
        // in the map.
        if (row[3] == 0 && row[4] == 0) continue;
        const std::vector<uint32_t>& same = byValue[static_cast<uint16_t>(row[3] << 8 | row[4])];
        // Row numbers were added in rising order, so the list is sorted, and starting after r
        // reports each pair once. Equal rows 2, 5 and 9 give 2 with 5, 2 with 9 and 5 with 9.
        for (auto it = std::upper_bound(same.begin(), same.end(), r); it != same.end(); ++it) {
            // The 0 printed after the row number turns it into the byte offset: row 0x12 shows as
            // 0120.
            out += Format("Cmpee Idx[%.3X0] value[%.2X %.2X] Cmped Idx[%.3X0] Value[%.2X %.2X]\n",
                          r, row[3], row[4], *it, row[3], row[4]);
        }
    }
    return out;
}

// ---- TLC ----

TlcTable ParseTlcTable(const uint8_t* bytes) {
    TlcTable t;
    // Both numbers are stored high byte first: 01 80 reads as 384. The caller must supply
    // kTlcTableBytes bytes, as the entries are copied up to that end.
    t.slcPages = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
    t.firstTlcBlock = static_cast<uint32_t>(bytes[2] << 8 | bytes[3]);
    t.layout = bytes[4];
    t.wordLines.assign(bytes + kTlcEntriesAt, bytes + kTlcTableBytes);
    return t;
}

IndexRange TlcIndexRange(uint8_t layout, uint32_t sp, uint32_t ep) {
    // In layout 3 the first few values do not follow the formula and are given one by one, which
    // also keeps the unsigned sp - 4 and ep - 2 from wrapping. An sp of 5 gives 1 * 3 + 5 = 8, and
    // an ep of 5 gives 3 * 3 + 7 = 16.
    if (layout == 3) {
        const uint32_t first = sp < 3 ? sp : sp == 3 ? 4 : (sp - 4) * 3 + 5;
        const uint32_t last = ep == 0 ? 0 : ep == 1 ? 3 : (ep - 2) * 3 + 7;
        return {first, last};
    }
    // Both ends belong to the range: sp and ep of 0 give 0 to 5, and 1 gives 6 to 8, so
    // neighbouring ranges meet without a gap. Only 0 spans six indexes; the others span three.
    return {sp == 0 ? 0 : sp * 3 + 3, ep * 3 + 5};
}

uint32_t TlcUnits(uint8_t layout, uint8_t wordLine) {
    if (layout != 3) return 3;
    // Only layout 3 has shorter word lines at the start: 0 has one unit, 1 and 2 have two, and
    // from 3 on there are three.
    return wordLine == 0 ? 1 : wordLine <= 2 ? 2 : 3;
}

}  // namespace flashcmp
