/*
 * Reads a finished drive's replies, decodes them at fixed offsets and judges the values against a
 * settings file. ReadQcDrive fills a QcDriveReplies, DecodeQcReplies turns those buffers into
 * QcDriveValues, and CheckQcDrive compares them with the expected record and marks each failed
 * item. The CID part is optional: cidRead tells whether the buffer holds a reply, and decoding
 * takes null when it does not. The remaining functions turn expected and measured values into text
 * for display. No changing state is kept here between calls.
 */
#include "pages/qc_checks.h"

#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"
#include "devio/byte_helpers.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/reply_agreement.h"
#include "devio/vendor_reply.h"
#include "devio/vendor_wrappers.h"

namespace qccheck {
namespace {

using qcfile::QcCheck;

constexpr uint32_t kFlashIdStateAt = 4;
constexpr uint32_t kFlashIdCidFlagsAt = 9;
constexpr uint8_t kCidAtFirst = 0x04;
constexpr uint8_t kCidAtSecond = 0x08;
constexpr uint32_t kFlashIdCidFirstAt = 564;
constexpr uint32_t kFlashIdCidSecondAt = 566;
constexpr uint32_t kFlashIdDramAt = 12;
constexpr uint32_t kFlashIdSectorsAt = 20;
constexpr uint32_t kParameterBadAt = 70;
constexpr uint32_t kParameterSecondBadAt = 138;
constexpr uint32_t kCidSataAt = 386;
constexpr uint8_t kCidSataGen1 = 0x04;
constexpr uint8_t kCidSataGen2 = 0x08;
// IDENTIFY is counted in two-byte words, so these offsets are twice the word number: serial at
// word 10, firmware at 23, model at 27. Byte 153 is the high byte of word 76, which makes bit 8 of
// that word bit 0 here.
constexpr uint32_t kIdentifySerialAt = 20;
constexpr uint32_t kIdentifyFirmwareAt = 46;
constexpr uint32_t kIdentifyModelAt = 54;
constexpr uint32_t kIdentifyNcqAt = 153;

bool IsPadding(char c) {
    return c == ' ' || c == '\0';
}

// The drive of a port, closed (and unlocked) whatever the reads did, and
// held for the QC reads meanwhile: a drive a production run holds is not
// opened.
class OpenPort {
  public:
    explicit OpenPort(int port) : port_(port) {}
    bool Open() { return drive_.Open(port_); }
    DriveHandle handle() const { return drive_.handle(); }

  private:
    int port_;
    PortDrive drive_{"the QC check"};
};

}  // namespace

// The first flag wins when both are set: flags 0x0C take the block at 564. Bytes 0x01 0x2C there
// give block 300. When neither flag is set, *block is left untouched, so the caller must look at
// the result first.
bool CidBlockOf(const uint8_t* flashId, uint16_t* block) {
    const uint8_t flags = flashId[kFlashIdCidFlagsAt];
    if (flags & kCidAtFirst) {
        *block = GetBigEndian16(flashId + kFlashIdCidFirstAt);
        return true;
    }
    if (flags & kCidAtSecond) {
        *block = GetBigEndian16(flashId + kFlashIdCidSecondAt);
        return true;
    }
    return false;
}

QcDriveValues DecodeQcReplies(const uint8_t* flashId, const uint8_t* parameter, const uint8_t* cid,
                              const uint8_t* identify) {
    QcDriveValues v;
    // The flash-ID count is big-endian, while the parameter counters below are little-endian:
    // bytes 0x34 0x12 there read as 0x1234.
    v.Sectors = GetBigEndian32(flashId + kFlashIdSectorsAt);
    // The mask keeps the index within 0 to 7, the range of the table in DramSizeText.
    v.DramSize = flashId[kFlashIdDramAt] & 0x07;
    v.BadBlocks = Le16(parameter + kParameterBadAt);
    v.SecondBadBlocks = Le16(parameter + kParameterSecondBadAt);
    // With a null cid the defaults stay, SataMeasured false and SataSpeed -1, so a checked SATA
    // speed fails rather than matching by chance.
    if (cid != nullptr) {
        v.SataMeasured = true;
        const uint8_t bits = cid[kCidSataAt];
        // The Gen1 bit is tested first and no bit at all means Gen3: 0x04 gives 0, 0x08 gives 1,
        // 0x0C gives 0 and 0x00 gives 2.
        v.SataSpeed = (bits & kCidSataGen1) ? 0 : (bits & kCidSataGen2) ? 1 : 2;
    }
    // ATA texts arrive with the two characters of each word exchanged, so "AB" comes as "BA". The
    // fields are filled to their full size with no terminator; use them through Model(), Serial()
    // and Firmware(), which carry the length.
    SwapBytePairs(identify + kIdentifySerialAt, v.SerialNumber, sizeof v.SerialNumber);
    SwapBytePairs(identify + kIdentifyModelAt, v.ModelName, sizeof v.ModelName);
    SwapBytePairs(identify + kIdentifyFirmwareAt, v.FwVersion, sizeof v.FwVersion);
    v.Ncq = identify[kIdentifyNcqAt] & 0x01;
    return v;
}

const char* QcReadErrorText(QcReadError error) {
    switch (error) {
        case QcReadError::kNone:
            return "";
        case QcReadError::kGetHandle:
            return "Get handle fail";
        case QcReadError::kReadFlashId:
            return "ReadFlashID Fail";
        case QcReadError::kNotIsp:
            return "Not ISP mode";
        case QcReadError::kReadParameter:
            return "Read Parameter Fail";
        case QcReadError::kReadCid:
            return "Read CID Fail";
        case QcReadError::kReadIdentify:
            return "Read IDtable Fail";
    }
    return "";
}

QcReadError ReadQcDrive(int port, QcDriveReplies& replies) {
    // Clears what an earlier drive left in the buffers, so an early return can't leave old values,
    // an old cidRead or an old problem behind.
    replies = QcDriveReplies{};
    if (port < 1 || port > kMaxPorts) return QcReadError::kGetHandle;
    OpenPort drive(port);
    if (!drive.Open()) return QcReadError::kGetHandle;
    const TransportMode mode = GetTransportMode(drive.handle());
    CmdStatus status{};
    // A read fails with its reply when the one way in refused it as no
    // answer of its kind: the row says why.
    auto failed = [&replies](QcReadError error) {
        replies.problem = LastRefusedVendorReply();
        return error;
    };
    if (!ReadFlashID(&status, drive.handle(), replies.flashId, kFlashIdBytes, mode)) {
        return failed(QcReadError::kReadFlashId);
    }
    // The state byte is part of the flash-ID reply, so this can be asked only after that read. It
    // is checked before the other reads, and problem stays null because the reply itself was
    // accepted.
    if (replies.flashId[kFlashIdStateAt] != kIspState) return QcReadError::kNotIsp;
    if (!ReadParameter(&status, drive.handle(), replies.parameter, mode)) {
        return failed(QcReadError::kReadParameter);
    }
    // Copies outside the blocks the flash-ID reply gives the system are no
    // page of this drive's.
    if (const char* why = ParameterCopiesProblem(replies.parameter, replies.flashId)) {
        replies.problem = why;
        return QcReadError::kReadParameter;
    }
    // A flash ID that names no CID block is not an error: the read is skipped, cidRead stays false
    // and IDENTIFY is still read.
    uint16_t block = 0;
    if (CidBlockOf(replies.flashId, &block)) {
        if (!ReadSystemDataAs(ReplyKind::kCidPage7093, &status, drive.handle(), block, 0, 0,
                              kCidKind, replies.cid, kCidBytes, mode)) {
            return failed(QcReadError::kReadCid);
        }
        replies.cidRead = true;
    }
    if (!ReadIdentify(&status, drive.handle(), replies.identify, mode)) {
        return failed(QcReadError::kReadIdentify);
    }
    return QcReadError::kNone;
}

std::string QcRefusedReplyText(const char* problem) {
    return std::string("reply ") + problem;
}

std::string PadExpected(std::string_view expected, size_t width) {
    // The text is cut to width first, then zero bytes become blanks, then the rest is filled: "AB"
    // at width 4 gives "AB" and two blanks.
    std::string padded(expected.substr(0, width));
    for (char& c : padded) {
        if (c == '\0') c = ' ';
    }
    padded.resize(width, ' ');
    return padded;
}

std::string_view TrimPadding(std::string_view text) {
    while (!text.empty() && IsPadding(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsPadding(text.back())) text.remove_suffix(1);
    return text;
}

bool MatchPaddedText(std::string_view expected, std::string_view drive) {
    return PadExpected(expected, drive.size()) == drive;
}

// Only a "#" in the expected text is a wildcard: "AB##12" matches "ABX912" but not "ABX9123",
// whose length differs. The lengths are compared after trimming, so blanks around either text
// don't count. Two blank texts match.
bool MatchSerialNumber(std::string_view expected, std::string_view drive) {
    expected = TrimPadding(expected);
    drive = TrimPadding(drive);
    if (expected.size() != drive.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != '#' && expected[i] != drive[i]) return false;
    }
    return true;
}

bool BadBlocksPass(int64_t limit, uint32_t driveSum) {
    // Widening the unsigned sum to 64 bits keeps the comparison signed, so a negative limit stays
    // below every sum. A limit of 10 passes 9 and fails 10.
    return int64_t{driveSum} < limit;
}

bool SataSpeedPass(int32_t expected, const QcDriveValues& drive) {
    return drive.SataMeasured && drive.SataSpeed == expected;
}

uint64_t ExpectedSectors(const qcfile::QCConfigRecord& config) {
    if (config.DiskSizeType == 1) return config.Capacity;
    if (config.DiskSizeType == 0) return qcfile::IdemaCodeSectors(config.Capacity);
    return 0;
}

bool QcVerdict::Passed() const {
    for (bool f : failed) {
        if (f) return false;
    }
    return true;
}

QcVerdict CheckQcDrive(const qcfile::QcSettings& settings, const QcDriveValues& drive) {
    const qcfile::QCConfigRecord& c = settings.Config;
    QcVerdict verdict;
    // Each item is judged even after one has failed, so the verdict shows all the failures at
    // once. An item that is switched off is still compared, but its result is dropped.
    auto judge = [&](QcCheck check, bool pass) {
        if (settings.IsChecked(check) && !pass) verdict.failed[static_cast<int>(check)] = true;
    };
    judge(QcCheck::kModelName, MatchPaddedText(std::string_view(c.ModelName), drive.Model()));
    judge(QcCheck::kSerialNumber, MatchSerialNumber(c.SerialNumber, drive.Serial()));
    judge(QcCheck::kFwVersion, MatchPaddedText(std::string_view(c.FwVersion), drive.Firmware()));
    judge(QcCheck::kBadBlocks, BadBlocksPass(c.BadBlockLimit, drive.BadBlockSum()));
    judge(QcCheck::kSataSpeed, SataSpeedPass(c.SataSpeed, drive));
    // A capacity nobody can have (0: an unknown code or type) never passes.
    const uint64_t expected = ExpectedSectors(c);
    judge(QcCheck::kCapacity, expected != 0 && drive.Sectors == expected);
    judge(QcCheck::kNcq, drive.Ncq == c.Ncq);
    judge(QcCheck::kDramSize, drive.DramSize == c.DramSize);
    return verdict;
}

bool AnyItemChecked(const qcfile::QcSettings& settings) {
    // Only the items that the file's dialect has are looked at.
    for (int i = 0; i < qcfile::ItemCount(settings.Dialect); ++i) {
        if (settings.Items.Item[i] != 0) return true;
    }
    return false;
}

std::string NothingCheckedText(const std::string& file) {
    return file +
           " checks no item, so every drive would pass. Choose the items with \"QC "
           "Setting\".";
}

std::string SataSpeedText(int32_t index) {
    switch (index) {
        case 0:
            return "Gen1 (1.5Gb/s)";
        case 1:
            return "Gen2 (3Gb/s)";
        case 2:
            return "Gen3 (6Gb/s)";
        default:
            return "";
    }
}

std::string DriveSataSpeedText(const QcDriveValues& drive) {
    return drive.SataMeasured ? SataSpeedText(drive.SataSpeed) : "Not measured";
}

std::string DramSizeText(int32_t index) {
    static const char* const kTexts[] = {"16MB",  "32MB",  "64MB", "128MB",
                                         "256MB", "512MB", "1GB",  "2GB"};
    return index >= 0 && index < 8 ? kTexts[index] : kTexts[0];
}

std::string NcqText(int32_t value) {
    return value == 0 ? "Disable" : value == 1 ? "Enable" : "";
}

std::string ExpectedCapacityText(const qcfile::QCConfigRecord& config) {
    if (config.DiskSizeType == 1) return std::to_string(config.Capacity) + " Sectors";
    if (config.DiskSizeType == 0) return qcfile::IdemaCodeText(config.Capacity);
    return "";
}

std::string CapacityMbText(uint64_t sectors) {
    // A megabyte is 2048 sectors of 512 bytes, hence the shift by 11, which rounds down: 234441648
    // sectors show as 114473 MB.
    return std::to_string(sectors >> 11) + " MB";
}

std::string FieldText(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (char c : field) {
        const auto u = static_cast<unsigned char>(c);
        text += u == 0 ? ' ' : (u < 0x20 || u > 0x7E) ? '?' : c;
    }
    return text;
}

}  // namespace qccheck
