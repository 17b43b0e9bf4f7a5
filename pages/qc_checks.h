// What the QC pages read from a finished drive and how they judge it
// against a QC settings file. The reading is split from the judging: the
// QC Test page reads through the current vendor wrappers (ReadQcDrive), an
// older page may fill the same QcDriveValues through its own transport, and
// both compare with the same rules (trimmed serials, unsigned 64-bit
// capacities, a SATA speed that must have been measured).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pages/qc_settings_file.h"

namespace qccheck {

// Reply sizes of the four reads.
inline constexpr uint32_t kFlashIdBytes = 1024;
inline constexpr uint32_t kParameterBytes = 512;
inline constexpr uint32_t kCidBytes = 2560;
inline constexpr uint32_t kIdentifyBytes = 512;
// The system-data kind and page of the CID block.
inline constexpr uint8_t kCidKind = 17;
// The controller state that says the ISP firmware runs (flash-ID byte 4).
inline constexpr uint8_t kIspState = 2;

// Everything a check compares, as the drive reported it.
struct QcDriveValues {
    // IDENTIFY texts with each byte pair swapped back, as the drive pads them.
    char ModelName[qcfile::kModelNameChars] = {};
    char SerialNumber[qcfile::kSerialChars] = {};
    char FwVersion[qcfile::kFwVersionChars] = {};
    uint16_t BadBlocks = 0;        // parameter bytes 70-71
    uint16_t SecondBadBlocks = 0;  // parameter bytes 138-139
    // The CID block was read: without it the SATA speed is unknown.
    bool SataMeasured = false;
    int32_t SataSpeed = -1;  // 0 Gen1, 1 Gen2, 2 Gen3; -1 not measured
    uint64_t Sectors = 0;    // flash-ID bytes 20-23
    int32_t Ncq = 0;         // IDENTIFY word 76 bit 8
    int32_t DramSize = 0;    // flash-ID byte 12 bits 0-2

    // What the bad-block check compares (and the page shows).
    uint32_t BadBlockSum() const { return uint32_t{BadBlocks} + SecondBadBlocks; }
    std::string_view Model() const { return {ModelName, sizeof ModelName}; }
    std::string_view Serial() const { return {SerialNumber, sizeof SerialNumber}; }
    std::string_view Firmware() const { return {FwVersion, sizeof FwVersion}; }
};

// The raw replies of one drive.
struct QcDriveReplies {
    uint8_t flashId[kFlashIdBytes] = {};
    uint8_t parameter[kParameterBytes] = {};
    uint8_t cid[kCidBytes] = {};
    bool cidRead = false;
    uint8_t identify[kIdentifyBytes] = {};
    // Why the reply whose read failed is not the drive's answer (a reply
    // it did not fill, one that disagrees with another), or nullptr when
    // the command itself failed.
    const char* problem = nullptr;
};

// Where the flash-ID reply says the CID block is: byte 9 bit 2 names the
// block at bytes 564-565, else bit 3 the one at 566-567. False when neither.
bool CidBlockOf(const uint8_t* flashId, uint16_t* block);

// The values of the replies; cid may be null (not read).
QcDriveValues DecodeQcReplies(const uint8_t* flashId, const uint8_t* parameter, const uint8_t* cid,
                              const uint8_t* identify);

// Why a drive could not be read, in the order the reads go.
enum class QcReadError : uint8_t {
    kNone,
    kGetHandle,
    kReadFlashId,
    kNotIsp,
    kReadParameter,
    kReadCid,
    kReadIdentify,
};
// "Get handle fail", "ReadFlashID Fail", "Not ISP mode", "Read Parameter
// Fail", "Read CID Fail", "Read IDtable Fail"; empty for kNone.
const char* QcReadErrorText(QcReadError error);

// Opens the drive of port 1-16 (locked), reads flash ID, parameter block,
// CID block (where the flash ID names one) and IDENTIFY, and closes it
// again, whatever happened. Each reply comes only as its kind's answer
// (devio/reply_kinds.inc): one that is not fails its read, with the reason
// in replies.problem, and so does a parameter page whose ISP copies lie
// outside the flash-ID reply's system blocks. Changes nothing on the
// drive. Any thread.
QcReadError ReadQcDrive(int port, QcDriveReplies& replies);
// What the row says of a reply refused as no answer of the drive's, beside
// its read's failure text: "reply blank", "reply echoed", ...
std::string QcRefusedReplyText(const char* problem);

// --- Comparisons -----------------------------------------------------------------------

// An expected text padded with blanks to width (zero bytes become blanks),
// as a drive pads its IDENTIFY texts.
std::string PadExpected(std::string_view expected, size_t width);
// The text without leading and trailing blanks and zero bytes.
std::string_view TrimPadding(std::string_view text);
// Model name and firmware version: the drive's field equals the expectation
// padded to the field's width.
bool MatchPaddedText(std::string_view expected, std::string_view drive);
// Both serials trimmed of their padding, then the same length and every
// expected character "#" or the drive's character at that place.
bool MatchSerialNumber(std::string_view expected, std::string_view drive);
// The sum stays below the limit (a limit of 0 or less passes nothing).
bool BadBlocksPass(int64_t limit, uint32_t driveSum);
// Only a measured speed can match.
bool SataSpeedPass(int32_t expected, const QcDriveValues& drive);
// The sector count a QC Test file expects: the stored count (type 1), the
// IDEMA count of the code (type 0; 0 outside 1..31), 0 for another type.
uint64_t ExpectedSectors(const qcfile::QCConfigRecord& config);

// The outcome of each check of a QC Test file (indexed by qcfile::QcCheck);
// an unchecked item passes.
inline constexpr int kCheckCount = 9;
struct QcVerdict {
    bool failed[kCheckCount] = {};
    bool Failed(qcfile::QcCheck check) const { return failed[static_cast<int>(check)]; }
    bool Passed() const;
};
QcVerdict CheckQcDrive(const qcfile::QcSettings& settings, const QcDriveValues& drive);

// The settings check something. A file with no item on would pass every
// drive, so neither QC page checks drives by it; NothingCheckedText says why
// (file: the file's name as the page shows it, "<name>.ini").
bool AnyItemChecked(const qcfile::QcSettings& settings);
std::string NothingCheckedText(const std::string& file);

// --- Texts ------------------------------------------------------------------------------

// "Gen1 (1.5Gb/s)", "Gen2 (3Gb/s)", "Gen3 (6Gb/s)"; empty for another index.
std::string SataSpeedText(int32_t index);
// A drive's speed: its Gen text, or "Not measured" when no CID was read.
std::string DriveSataSpeedText(const QcDriveValues& drive);
// "16MB" .. "2GB" for 0..7; "16MB" for another index.
std::string DramSizeText(int32_t index);
// "Disable" 0, "Enable" 1, empty otherwise.
std::string NcqText(int32_t value);
// Row 0's capacity: "%u Sectors" (type 1), the IDEMA text (type 0), empty.
std::string ExpectedCapacityText(const qcfile::QCConfigRecord& config);
// A drive's capacity in megabytes of 2^20 bytes: "%llu MB".
std::string CapacityMbText(uint64_t sectors);
// A drive text field for the list: printable characters, zero bytes as blanks.
std::string FieldText(std::string_view field);

}  // namespace qccheck
