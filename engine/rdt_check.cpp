// The reliability-test result check and its report. Every count and index
// that the drive supplies (fail counts, block count, CE and channel numbers)
// is bounded by the buffer or table it reaches before it is used.
#include "engine/rdt_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/device_info.h"
#include "devio/shared_helpers.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "engine/port_object.h"
#include "engine/rdt_result.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "platform/debug.h"
#include "platform/fs.h"

namespace {

// Reads the result that a drive's RDT firmware left behind, turns it into a pass or fail verdict
// and writes a report of it. Check_RDT drives the sequence: the flash ID reply gives the result
// size and firmware state, then come the threshold page, the result page and the erase counts. The
// collected buffers go to WriteRDTReport7092, which has BuildReport format the text and names a
// text file and a raw copy after the drive's serial. The verdict comes from the result header
// alone, and the report does not change it.
constexpr uint8_t kRdtFwState = 4;
// This offset and the next one point into the flash ID reply, where each number takes two bytes,
// high byte first: 0x04 0x2A is 1066.
constexpr uint32_t kBlockCountAt = 16;
constexpr uint32_t kTlcStartAt = 636;

// Threshold page bytes.
constexpr uint32_t kTemperatureThreshold = 441;
constexpr uint32_t kEccCountThreshold = 445;
constexpr uint32_t kEraseCountThreshold = 446;
constexpr uint32_t kProgramCountThreshold = 447;
constexpr uint32_t kTlcBitThreshold = 451;
constexpr uint32_t kTotalCountThreshold = 459;
constexpr uint32_t kSlcBitThreshold = 491;

// Sectors of the result page: the unit of reply byte 43 (highest of bits 0
// to 3) times the plane multiplier of byte 45.
uint32_t RdtResultSectors(const uint8_t* reply) {
    // A product of 0 means that the reply names no page unit; Check_RDT takes that as having no
    // result to read.
    return rdt::PageUnitHighestBit(reply[rdt::kPageUnitAt]) * rdt::PlaneCount(reply);
}

// Collects the report in memory so that it can be saved in one write. Add is for short formatted
// lines, Column for table cells; neither ends a line by itself.
class ReportText {
  public:
    // The attribute has the compiler check arguments against the format. It counts the hidden
    // object pointer as argument 1, so the format is number 2.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list args;
        va_start(args, format);
        // Output beyond 511 characters is cut off, not overrun, so a text of unknown length
        // belongs in Column.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text_ += line;
    }
    // text, then blanks up to width (none when it is as long already).
    void Column(const std::string& text, size_t width) {
        text_ += text;
        if (text.size() < width) text_.append(width - text.size(), ' ');
    }
    void Rule(size_t dashes) {
        text_.append(dashes, '-');
        text_ += "\r\n";
    }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

std::string Number(uint32_t value) {
    return std::to_string(value);
}

// The texts for sources 0 to 5 are padded to 18 characters to keep the next column aligned. The
// two cache-read texts and the unknown one are longer and push the rest of their row to the right.
// An unlisted source is shown in hexadecimal, so 160 appears as A0.
std::string FailSourceText(uint8_t source) {
    switch (source) {
        case 0:
            return "ECC Fail          ";
        case 1:
            return "Program Fail      ";
        case 2:
            return "Erase Fail        ";
        case 3:
            return "Early Retire      ";
        case 4:
            return "0xFF Pattern      ";
        case 5:
            return "Read Flash ID Fail";
        case 240:
            return "ECC Fail(Cache Read)";
        case 243:
            return "Early Retire(Cache Read)";
        default: {
            char text[40];
            std::snprintf(text, sizeof text, "Unknown Fail Source: %X", source);
            return text;
        }
    }
}

// Formats the whole report without touching the drive. Missing thresholds print as zeros, and
// missing erase counts as a zero for each block.
std::string BuildReport(const uint8_t* result, uint32_t resultBytes, const uint8_t* info,
                        uint32_t infoBytes, const uint8_t* thresholds, uint32_t blockCount,
                        bool infoPresent, bool pass, uint32_t tlcStartBlock) {
    static const uint8_t kNoThresholds[kRdtThresholdPageSize] = {};
    const uint8_t* t = thresholds != nullptr ? thresholds : kNoThresholds;
    const rdt::Header h = rdt::ReadHeader(result, resultBytes);
    const std::vector<rdt::FailRecord> records = rdt::ReadFailRecords(result, resultBytes);
    ReportText r;

    // Without RDT info the pass argument is ignored, so the report cannot show a verdict that no
    // data supports.
    if (!infoPresent) {
        r.Add("RDT Info is not exist !\r\n\r\n");
    } else {
        r.Add(pass ? "RDT result ==> PASS!\r\n\r\n" : "RDT result ==> Fail!\r\n\r\n");
    }

    r.Add("<< RDT Threshold Setting >>\r\n");
    r.Rule(59);
    r.Add("TLC ECC Error Bit Threshold : %d\r\n", t[kTlcBitThreshold]);
    r.Add("SLC ECC Error Bit Threshold : %d\r\n", t[kSlcBitThreshold]);
    r.Add("ECC Fail Count Threshold    : %d\r\n", t[kEccCountThreshold]);
    r.Add("Program Fail Count Threshold: %d\r\n", t[kProgramCountThreshold]);
    r.Add("Erase Fail Count Threshold  : %d\r\n", t[kEraseCountThreshold]);
    r.Add("Total Fail Count Threshold  : %d\r\n", t[kTotalCountThreshold]);
    // A threshold byte of 255 means that no temperature limit applies, so it is not printed as a
    // number.
    if (t[kTemperatureThreshold] < 255) {
        r.Add("Temperature Threshold       : %d\r\n", t[kTemperatureThreshold]);
    } else {
        r.Add("Temperature Threshold       : Don't Care\r\n");
    }

    r.Add("\r\n<< RDT Result >>\r\n");
    r.Rule(59);
    r.Add("Total Run Time is %u seconds.\r\n", h.seconds());
    r.Add("ECC Fail Counts are %u.\r\n", h.ecc);
    r.Add("Program Fail Counts are %u.\r\n", h.program);
    r.Add("Erase Fail Counts are %u.\r\n", h.erase);
    r.Add("Total Fail Counts are %u.\r\n", h.total);
    r.Add("Hgihest Temperature is %d.\r\n", h.temperature);
    r.Add("TLC Start Block is %u\r\n", tlcStartBlock);

    const rdt::Grid perChannelCe = rdt::CountGrid(records);
    r.Add("\r\n<< Total Bad Count of each CH/CE >>\r\n");
    r.Rule(59);
    r.Add("       CE0    CE1    CE2    CE3    CE4    CE5    CE6    CE7\r\n");
    for (int ch = 0; ch < rdt::kGridChannels; ++ch) {
        const auto& c = perChannelCe[ch];
        // At least three digits are printed, so 7 appears as 007; a count of 1000 or more widens
        // its row.
        r.Add("CH%d    %.3u    %.3u    %.3u    %.3u    %.3u    %.3u    %.3u    %.3u\r\n", ch, c[0],
              c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }

    r.Add("\r\n<< Bad Block information >>\r\n");
    r.Rule(123);
    r.Add(
        "                                   Block       Page      Fail Source        ECC Fail "
        "Bits    Channel       CE       Plane\r\n");
    for (const rdt::FailRecord& f : records) {
        // The TLC region begins at tlcStartBlock itself: with a start of 100, block 99 is labelled
        // SLC and block 100 TLC.
        std::string label = f.block < tlcStartBlock ? "(SLC Region)" : "(TLC Region)";
        const bool eraseFail = f.category == 2;
        // Category 0 is an ECC failure and 2 an erase failure; every other value is labelled as a
        // program failure. The longest label has 12 + 13 characters and up to 10 digits, 35 in
        // all, so it fits the 37-wide column.
        label += f.category == 0 ? "ECC Fail " : !eraseFail ? "Program Fail " : "Erase Fail ";
        label += Number(f.numberInRun);
        r.Column(label, 37);
        r.Column(Number(f.block), 10);
        // An erase works on a whole block, so there is no page to name.
        r.Column(eraseFail ? "NA" : Number(f.page), 10);
        r.Column(FailSourceText(f.reason) + "   ", 0);
        r.Column(Number(f.eccBits), 19);
        r.Add("%d          %d          %d\r\n", f.channel, f.ce, f.plane);
    }

    r.Add(
        "\r\n=============================Erase Counts Info===================================="
        "\r\n");
    r.Add("Block       Erase Count\r\n");
    // Each count takes four bytes, so the buffer limits the rows that the drive's block count asks
    // for: 2000 blocks with 4096 bytes of info give 1024 rows.
    const uint32_t rows = info != nullptr ? std::min(blockCount, infoBytes / 4) : blockCount;
    for (uint32_t b = 0; b < rows; ++b) {
        r.Add("%05u           %u\r\n", b, info != nullptr ? Le32(info + 4 * b) : 0u);
    }
    return r.text();
}

bool SaveReportFile(VRXTest* test, const std::string& path, const std::string& bytes) {
    // Written whole or not at all: a port that ends at the same moment as
    // another one with the same serial never leaves a mixture.
    if (platform::fs::WriteFileAtomic(path, bytes)) return true;
    PortLogF(test, "[WriteRDTReport7092]: Can't create %s \r\n", path.c_str());
    platform::debug::OutputDebugStringF("[WriteRDTReport7092]: Port %d can't create %s",
                                        test->image.port, path.c_str());
    return false;
}

}  // namespace

// Takes the first unbroken run of characters: two blanks followed by "AB 12" give "AB", and "A/1"
// becomes "A_1". An all-blank or zeroed serial gives an empty name. The 20 bytes need no
// terminator, since the index stops at 20.
std::string SerialFileName(const char* serial20) {
    std::string name;
    int i = 0;
    // A right-aligned serial number begins with blanks.
    while (i < 20 && serial20[i] == ' ') ++i;
    for (; i < 20; ++i) {
        const char c = serial20[i];
        // The zero test must stay ahead of strchr below, which would find the terminator of its
        // list and report a zero byte as a forbidden character.
        if (c == ' ' || c == '\0') break;
        const bool unsafe = static_cast<unsigned char>(c) < 0x21 ||
                            static_cast<unsigned char>(c) > 0x7E ||
                            std::strchr("\\/:*?\"<>|", c) != nullptr;
        name += unsafe ? '_' : c;
    }
    return name;
}

// Delivers the 20 serial characters without a terminator. On a failed read serial20 is left
// untouched and the port's error is set, so a caller with an earlier error has to keep it.
int ReadIDTableWords(VRXTest* test, char* serial20) {
    CmdStatus status{};
    uint8_t identify[512] = {};
    const int read = ReadIdentify(&status, test->image.driveHandle, identify, test->transport);
    if (!read) {
        StepFail(test, kErrReadIdentify, &status);
        return read;
    }
    CopyIdentifySerial(identify, reinterpret_cast<uint8_t*>(serial20));
    return read;
}

int WriteRDTReport7092(VRXTest* test, const uint8_t* result, uint32_t resultBytes,
                       const uint8_t* info, uint32_t infoBytes, const uint8_t* thresholds,
                       uint32_t blockCount, int infoPresent, int pass, uint32_t tlcStartBlock) {
    const std::string text = BuildReport(result, resultBytes, info, infoBytes, thresholds,
                                         blockCount, infoPresent != 0, pass != 0, tlcStartBlock);

    // The files carry the drive's serial; a failed read names them without
    // one and must not replace the reason the check already failed for.
    char serial[20] = {};
    // Saved before the serial is read, because a failure there stores its own error in the port.
    const uint32_t heldError = test->errorCode;
    const int32_t heldValue = test->commandStatusValue;
    if (!ReadIDTableWords(test, serial)) {
        std::memset(serial, 0, sizeof serial);
        PortLog(test, "[WriteRDTReport7092]: Read serial number fail \r\n");
        if (heldError != 0) {
            test->errorCode = heldError;
            test->commandStatusValue = heldValue;
        }
    }
    const std::string name = SerialFileName(serial);

    const std::string folder = std::string(test->programFolder) + "\\RDT File";
    // Logged but not final: if the folder really is unusable, saving the file below fails and
    // returns 0.
    if (!platform::fs::CreateDirectories(folder)) {
        PortLogF(test, "[WriteRDTReport7092]: Can't create the folder %s \r\n", folder.c_str());
    }
    if (!SaveReportFile(test, folder + "\\" + name + ".txt",
                        rdt::TextModeBlock(text, kRdtReportTextBytes)))
        return 0;

    // The raw file has one fixed size: a shorter result is followed by zeros, a longer one is cut,
    // and a missing one leaves zeros throughout.
    std::string raw(kRdtResultFileBytes, '\0');
    if (result != nullptr) {
        std::memcpy(raw.data(), result, std::min(resultBytes, kRdtResultFileBytes));
    }
    if (!SaveReportFile(test, folder + "\\" + name + "_RDT.bin", raw)) return 0;
    return 1;
}

// Returns 1 only for a readable result whose header carries no failure flag. Every early return
// comes before the report, so files are written only when all reads succeeded.
int Check_RDT(VRXTest* test) {
    BeginStep(test, "Check RDT");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;

    // A drive that does not run its RDT firmware, or names no result page,
    // has no result to check: it fails with that said, never with no code.
    const uint32_t sectors = RdtResultSectors(reply);
    if (sectors == 0 || reply[kFlashIdFwStateByte] != kRdtFwState) {
        PortLogF(test, "[Check_RDT]: No RDT result to check (FW state %d, size flags 0x%02X) \r\n",
                 reply[kFlashIdFwStateByte], reply[rdt::kPageUnitAt]);
        return StepFail(test, kErrNoRdtInfo);
    }

    std::vector<uint8_t> thresholds(kRdtThresholdPageSize);
    if (!ReadSystemBlockPage(test, &status, reply, thresholds.data(), kRdtThresholdPageSize)) {
        return 0;
    }
    // A page of one byte throughout is an erased or unfilled read, not the
    // drive's limits.
    if (IsBlankReply(thresholds.data(), kRdtThresholdPageSize)) {
        PortLogF(test, "[Check_RDT]: The RDT threshold page reads all 0x%02X \r\n", thresholds[0]);
        return StepFail(test, kErrReadSystemBlock);
    }
    uint8_t parameter[512];
    if (!ReadParameter(&status, test->image.driveHandle, parameter, test->transport)) {
        return StepFail(test, kErrReadParam, &status);
    }

    // One read carries at most kVendorMaxDataLength: a larger page cannot be
    // asked for (its sector count does not fit the command).
    const uint32_t resultBytes = sectors * 512;
    if (resultBytes > kVendorMaxDataLength) {
        PortLogF(test, "[Check_RDT]: RDT result of %u sectors is more than one read \r\n", sectors);
        return StepFail(test, kErrReadRdtResult);
    }
    std::vector<uint8_t> result(resultBytes);
    PortLog(test, "[Check_RDT]: Start to Read RDT Result [0xBC] \r\n");
    if (!ReadRDTResult(&status, test->image.driveHandle, result.data(), resultBytes,
                       test->transport)) {
        return StepFail(test, kErrReadRdtResult, &status);
    }

    const rdt::Header header = rdt::ReadHeader(result.data(), resultBytes);
    // Has to come before the flags are judged: a page of zeros has no flags set and would
    // otherwise count as a pass.
    if (header.runTimeTenths == 0 || !header.signature) {
        PortLog(test, "[Check_RDT]: RDT Info is not exist \r\n");
        return StepFail(test, kErrNoRdtInfo);
    }
    // Counts that promise more records than the page holds: the page is
    // damaged, and so is its verdict.
    if (rdt::CountsBeyondPage(header, resultBytes)) {
        PortLogF(test, "[Check_RDT]: RDT result counts %u records, the page holds %u \r\n",
                 header.records(), rdt::RecordsInPage(header, resultBytes));
        return StepFail(test, kErrNoRdtInfo);
    }

    int passed = 1;
    // Any set bit fails the drive. The code goes on instead of returning, so that a failed drive
    // gets its report too.
    if (header.flags != 0) {
        PortLogF(test, "[Check_RDT]: RDT result is fail (0x%02X) \r\n", header.flags);
        test->errorCode = kErrRdtResultFail;
        passed = 0;
    }

    std::vector<uint8_t> info(kRdtInfoSize);
    // A failed read here ends the check without a report, even for a drive whose flags showed a
    // pass.
    if (!ReadRDTInfo(&status, test->image.driveHandle, info.data(), kRdtInfoSize,
                     test->transport)) {
        return StepFail(test, kErrReadRdtInfo, &status);
    }
    // The return value is not used: a report that cannot be saved is logged and leaves the verdict
    // as it is. The block count is passed on as the drive gave it, and BuildReport limits it to
    // the info buffer.
    WriteRDTReport7092(test, result.data(), resultBytes, info.data(), kRdtInfoSize,
                       thresholds.data(), GetBigEndian16(reply + kBlockCountAt), 1, passed,
                       GetBigEndian16(reply + kTlcStartAt));
    return passed;
}
