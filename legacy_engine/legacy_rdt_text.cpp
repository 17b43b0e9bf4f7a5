/*
 * Turns the raw RDT result block, the erase-count table and the original-bad image into one text
 * report and writes it to a file. BuildReport does the formatting for both report forms; the
 * public builders differ in the older flag and the plane count they hand it, and each writer calls
 * its builder before it opens a file. The fail records are used twice, once as rows and once to
 * overwrite cells of the erase table, so both passes must use the same record count. The only
 * shared state is the mutex around the appended day file.
 */
#include "legacy_engine/legacy_rdt_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

#include "devio/byte_helpers.h"
#include "legacy_engine/legacy_safe_name.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"

namespace {

// The block is a 64-byte header followed by 32-byte records. The header's second half, from byte
// 32, is read with the same offsets as a record: block at +2, page at +4, ECC count at +7, CE at
// +8, channel at +9 and plane at +16.
constexpr uint32_t kRecordsAt = 64;
constexpr uint32_t kRecordBytes = 32;
constexpr uint32_t kMaxEccAt = 32;
// The erase counts cover fewer blocks than kMaxBlocks, so a higher block shows 0 instead of
// reading past the table.
constexpr uint32_t kEraseTableBlocks = 8192;
constexpr uint32_t kBadImageBytes = 262144;
// The original-bad image: 4 bytes a CE, 8 CEs a block; in a CE's group byte
// k carries channel 2k under the low mask and channel 2k + 1 under the high.
constexpr uint32_t kBadBytesPerCe = 4;
constexpr uint32_t kBadBytesPerBlock = 8 * kBadBytesPerCe;
// BuildReport clamps its counts to these. Eight channels at two a byte just fill a CE's 4 bytes,
// and single-digit CE and channel numbers keep each erase-table heading 10 characters wide.
constexpr uint32_t kMaxCes = 8;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxBlocks = 16384;

// For single cells and short lines only, since the buffer is 256 bytes; the full report is built
// by appending. A formatting error gives an empty string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buffer));
}

// Blanks after the text up to width; a wider text is kept whole.
void Padded(std::string& out, const std::string& text, size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

// Each text is 19 characters with its blanks, the width of the Fail source column, because the
// caller appends it without padding. Codes above 3 all read as the 0xFF pattern.
const char* SourceText(uint8_t source) {
    switch (source) {
        case 0:
            return "ECC Fail           ";
        case 1:
            return "Program Fail       ";
        case 2:
            return "Erase Fail         ";
        case 3:
            return "Early Retire       ";
        default:
            return "0xFF Pattern       ";
    }
}

struct Masks {
    uint8_t low;
    uint8_t high;
};
// One bit a plane in each nibble, so 4 planes give 0x0F and 0xF0. Counts other than 1 and 4 are
// treated as 2 planes.
Masks PlaneMasks(uint32_t planes) {
    switch (planes) {
        case 1:
            return {0x01, 0x10};
        case 4:
            return {0x0F, 0xF0};
        default:
            return {0x03, 0x30};
    }
}

// True when any plane of the block is marked. Block 2, CE 1, channel 3 reads byte 2 * 32 + 1 * 4 +
// 1 = 69 with the high mask, as 3 is odd. A null image or an offset past its end counts as not
// bad.
bool OriginallyBad(const uint8_t* image, uint32_t block, uint32_t ce, uint32_t channel,
                   Masks masks) {
    const uint64_t at = uint64_t{block} * kBadBytesPerBlock + ce * kBadBytesPerCe + channel / 2;
    if (image == nullptr || at >= kBadImageBytes) return false;
    return (image[at] & ((channel % 2) == 0 ? masks.low : masks.high)) != 0;
}

// Four channels share a byte here: block 2, CE 1, channel 5 reads byte 32 + 2 + 1 = 35 and shifts
// by 2, so bits 2 and 3 decide.
bool OriginallyBadOlder(const uint8_t* image, uint32_t block, uint32_t ce, uint32_t channel) {
    const uint64_t at = uint64_t{block} * 16 + ce * 2 + channel / 4;
    if (image == nullptr || at >= kBadImageBytes) return false;
    return ((image[at] >> (2 * (channel % 4))) & 0x03) != 0;
}

// Ports finish their RDT checks at the same moment; one report is written
// at a time so that each stays whole in the day's file.
std::mutex g_reportFileLock;

}  // namespace

namespace {

// The older report has no plane column and reads the original-bad image in
// its older form: 2 bytes a CE, 16 a block, two bits a channel.
std::string BuildReport(const uint8_t* rdt, uint32_t rdtBytes, const uint8_t* eraseCounts,
                        const uint8_t* originalBadImage, uint32_t ceCount, uint32_t channelCount,
                        uint32_t planeCount, uint32_t blocksPerCe, uint32_t tagFound,
                        uint32_t passed, bool older) {
    // The clamps come before any sizing, so the cell table holds at most 8 * 8 * 16384 = 1048576
    // entries whatever the caller passes.
    ceCount = std::min(ceCount, kMaxCes);
    channelCount = std::min(channelCount, kMaxChannels);
    blocksPerCe = std::min(blocksPerCe, kMaxBlocks);
    std::string text;
    if (tagFound == 0) {
        text += "RDT Info is not exist !\r\n";
    } else {
        text += passed != 0 ? "RDT result ==> PASS!\r\n" : "RDT result ==> Fail!\r\n";
    }
    const uint32_t eccFails = Le16(rdt + 4);
    const uint32_t programFails = Le16(rdt + 6);
    const uint32_t eraseFails = Le16(rdt + 8);
    text += Format("Total Run Time is %d seconds.\r\n", static_cast<int>(Le32(rdt)));
    text += Format("ECC fail Counts are %d.\r\n", eccFails);
    text += Format("Program fail Counts are %d.\r\n", programFails);
    text += Format("Erase fail Counts are %d.\r\n", eraseFails);
    text += Format("Hgihest Temperature is %d.\r\n", rdt[31]);
    text += "\r\nMaximum Correctable ECC is as below:\r\n";
    const uint8_t* maxEcc = rdt + kMaxEccAt;
    text += Format("Block:%d  Page:%d  ECC error Count:%d  CE:%d  Channel:%d", Le16(maxEcc + 2),
                   Le16(maxEcc + 4), maxEcc[7], maxEcc[8], maxEcc[9]);
    text += older ? "\r\n" : Format("  Plane:%d\r\n", maxEcc[16]);
    text.append(90, '-');
    text += "\r\n";
    text +=
        "                    Block     Page      Fail source        ECC fail counts    CE    "
        "Channel";
    text += older ? "\r\n" : "    Plane\r\n";

    // The records the counts announce, as far as the block holds them.
    const uint32_t announced = eccFails + programFails + eraseFails;
    // Only whole records count: 4096 bytes hold (4096 - 64) / 32 = 126. The comparison keeps the
    // unsigned subtraction from wrapping when the block is no longer than its header.
    const uint32_t held = rdtBytes > kRecordsAt ? (rdtBytes - kRecordsAt) / kRecordBytes : 0;
    const uint32_t records = std::min(announced, held);
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = rdt + kRecordsAt + kRecordBytes * i;
        // The kind follows from the record's position, not from a field: ECC records come first,
        // then program, then erase. With counts 2, 1 and 1, index 2 is the program fail, and its
        // row reads Program Fail 3, as the numbering runs on across kinds.
        const char* kind = i < eccFails                  ? "ECC Fail "
                           : i < eccFails + programFails ? "Program Fail "
                                                         : "Erase Fail ";
        Padded(text, Format("%s%u", kind, i + 1), 20);
        Padded(text, Format("%d", Le16(r + 2)), 10);
        Padded(text, Format("%d", Le16(r + 4)), 10);
        text += SourceText(r[6]);
        Padded(text, Format("%d", r[7]), 19);
        if (older) {
            text += Format("%d     %d      \r\n", r[8], r[9]);
        } else {
            text += Format("%d     %d     %d      \r\n", r[8], r[9], r[16]);
        }
    }

    text +=
        "\r\n=============================Erase Counts "
        "Info====================================\r\n";
    text += "Block     ";
    for (uint32_t c = 0; c < ceCount; ++c) {
        for (uint32_t h = 0; h < channelCount; ++h) text += Format("CE%d/CH%d   ", c, h);
    }
    text += "\r\n";

    // Cells: the block's erase count, 0 where the block came bad, and the
    // erase count a fail record saw at its failure.
    const size_t perBlock = size_t{ceCount} * channelCount;
    // One flat array, ordered by block, then CE, then channel, to match the heading. With 2 CEs
    // and 4 channels, block 3, CE 1, channel 2 is cell 3 * 8 + 1 * 4 + 2 = 30.
    std::vector<uint32_t> cells(perBlock * blocksPerCe, 0);
    const Masks masks = PlaneMasks(planeCount);
    for (uint32_t b = 0; b < blocksPerCe; ++b) {
        const uint32_t count =
            b < kEraseTableBlocks && eraseCounts != nullptr ? Le32(eraseCounts + 4 * b) : 0;
        for (uint32_t c = 0; c < ceCount; ++c) {
            for (uint32_t h = 0; h < channelCount; ++h) {
                const bool bad = older ? OriginallyBadOlder(originalBadImage, b, c, h)
                                       : OriginallyBad(originalBadImage, b, c, h, masks);
                cells[b * perBlock + c * channelCount + h] = bad ? 0 : count;
            }
        }
    }
    // This pass must follow the fill above, which would otherwise overwrite the recorded counts.
    // When several records name one cell the last wins, even on a block marked bad.
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = rdt + kRecordsAt + kRecordBytes * i;
        const uint32_t block = Le16(r + 2), ce = r[8], channel = r[9];
        if (block >= blocksPerCe || ce >= ceCount || channel >= channelCount) continue;
        cells[block * perBlock + ce * channelCount + channel] = Le16(r + 14);
    }
    text.reserve(text.size() + (perBlock * 10 + 12) * blocksPerCe);
    for (uint32_t b = 0; b < blocksPerCe; ++b) {
        Padded(text, Format("%d", b), 10);
        for (size_t k = 0; k < perBlock; ++k)
            Padded(text, Format("%u", cells[b * perBlock + k]), 10);
        text += "\r\n";
    }
    return text;
}

}  // namespace

std::string BuildRDTReport7081(const uint8_t* rdt, uint32_t rdtBytes, const uint8_t* eraseCounts,
                               const uint8_t* originalBadImage, uint32_t ceCount,
                               uint32_t channelCount, uint32_t planeCount, uint32_t blocksPerCe,
                               uint32_t tagFound, uint32_t passed) {
    return BuildReport(rdt, rdtBytes, eraseCounts, originalBadImage, ceCount, channelCount,
                       planeCount, blocksPerCe, tagFound, passed, false);
}

std::string BuildRDTReportAlt7081(const uint8_t* rdt, uint32_t rdtBytes, const uint8_t* eraseCounts,
                                  const uint8_t* originalBadImage, uint32_t ceCount,
                                  uint32_t channelCount, uint32_t blocksPerCe, uint32_t tagFound,
                                  uint32_t passed) {
    // The plane count is 0 because the older form neither prints it nor uses the masks derived
    // from it.
    return BuildReport(rdt, rdtBytes, eraseCounts, originalBadImage, ceCount, channelCount, 0,
                       blocksPerCe, tagFound, passed, true);
}

std::string RDTReportFolder7081() {
    return platform::fs::ProgramFolder() + "\\Log file\\RDT";
}

std::string RDTReportPath7081() {
    const std::tm now = platform::sysinfo::LocalTime();
    return RDTReportFolder7081() +
           Format("\\RDTResult_%.4d%.2d%.2d.txt", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

int WriteRDTReport7081(VRXTest7081*, const uint8_t* rdtResult, uint32_t rdtBytes,
                       const uint8_t* eraseCounts, const uint8_t* originalBadImage,
                       uint32_t ceCount, uint32_t channelCount, uint32_t planeCount,
                       uint32_t blocksPerCe, uint32_t tagFound, uint32_t passed) {
    const std::string path = RDTReportPath7081();
    const std::string text =
        BuildRDTReport7081(rdtResult, rdtBytes, eraseCounts, originalBadImage, ceCount,
                           channelCount, planeCount, blocksPerCe, tagFound, passed);
    std::lock_guard<std::mutex> hold(g_reportFileLock);
    platform::fs::CreateDirectories(RDTReportFolder7081());
    // Appended: the day's file keeps the report of every drive checked that day.
    FILE* file = platform::fs::OpenFile(path, "ab");
    if (file == nullptr) return 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs first in the condition, so the file is closed after a short write too, and
    // buffered data that fails to go out on closing also gives 0.
    return std::fclose(file) == 0 && written ? 1 : 0;
}

int WriteRDTReportAlt7081(VRXTest7081* job, const uint8_t* rdtResult, uint32_t rdtBytes,
                          const uint8_t* eraseCounts, const uint8_t* originalBadImage,
                          uint32_t ceCount, uint32_t channelCount, uint32_t blocksPerCe,
                          uint32_t tagFound, uint32_t passed) {
    // A serial number names the file: separators in it must not name a folder.
    const std::string serial = SafeFileNamePart7081(
        std::string_view(job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)));
    const std::string text =
        BuildRDTReportAlt7081(rdtResult, rdtBytes, eraseCounts, originalBadImage, ceCount,
                              channelCount, blocksPerCe, tagFound, passed);
    platform::fs::CreateDirectories(RDTReportFolder7081());
    FILE* file = platform::fs::OpenFile(RDTReportFolder7081() + "\\" + serial + "_rdt.txt", "wb");
    if (file == nullptr) return 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written ? 1 : 0;
}
