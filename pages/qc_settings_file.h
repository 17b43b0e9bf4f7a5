// The QC settings files "<program folder>\QC\<name>.ini": which items a QC
// check compares on a finished drive and the value each must have. Two pages
// write them in two dialects that share the key names but not all meanings:
// the QC Test dialect (8 items) and the QC Tool dialect (9 items, with a
// flash mode; its ITEM7/ITEM8 and CAPACITY mean other things). One table of
// keys drives both the reader and the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qcfile {

enum class QcDialect : uint8_t { kTest, kTool };

inline constexpr int kTestItemCount = 8;
inline constexpr int kToolItemCount = 9;
inline constexpr int kMaxItemCount = kToolItemCount;
int ItemCount(QcDialect dialect);
// "QC Test" or "QC Tool", for messages.
const char* DialectName(QcDialect dialect);

// Characters kept of the texts (the buffers hold one more for the terminator).
inline constexpr int kModelNameChars = 40;
inline constexpr int kSerialChars = 20;
inline constexpr int kFwVersionChars = 8;

// What a drive is checked for; ItemNumber tells which [QCCHECK] ITEMn
// switches each check on in a dialect.
enum class QcCheck : uint8_t {
    kModelName,
    kSerialNumber,
    kFwVersion,
    kBadBlocks,
    kSataSpeed,
    kCapacity,
    kNcq,
    kDramSize,
    kFlashMode,  // QC Tool dialect only
};
// 1-based ITEM number of the check, or 0 when the dialect has no such item.
int ItemNumber(QcDialect dialect, QcCheck check);

// `QCItemFlags`: ITEM1.. of [QCCHECK], 1 checked and 0 not. The QC Test
// dialect uses the first 8 entries; the 9th is the QC Tool dialect's NCQ.
struct QCItemFlags {
    int32_t Item[kMaxItemCount] = {};
};

// `QCConfigRecord`: the expected values ([QCCONFIG]), in the order the QC
// Test page and its dialog copy them as one block.
struct QCConfigRecord {
    char ModelName[kModelNameChars + 1] = {};
    char SerialNumber[kSerialChars + 1] = {};  // "#" matches any character
    char FwVersion[kFwVersionChars + 1] = {};
    // QC Test: 0 CAPACITY is an IDEMA capacity code, 1 a sector count.
    // QC Tool: 0 CAPACITY indexes the default size list, 1 the IDEMA list.
    uint8_t DiskSizeType = 0;
    uint32_t Capacity = 0;
    int32_t BadBlockLimit = 0;  // a drive passes while its count is below it
    int32_t SataSpeed = 0;      // 0 Gen1 (1.5 Gb/s), 1 Gen2 (3 Gb/s), 2 Gen3 (6 Gb/s)
    int32_t Ncq = 0;            // 0 Disable, 1 Enable
    int32_t DramSize = 0;       // 0..7 = 16 MB .. 2 GB
};

// One QC settings file as a page holds it.
struct QcSettings {
    QcDialect Dialect = QcDialect::kTest;
    QCItemFlags Items;
    QCConfigRecord Config;
    int32_t FlashMode = 0;  // QC Tool only: 0 SDR, 1 DDR

    // Whether the file switches the check on (an item out of the dialect is off).
    bool IsChecked(QcCheck check) const;
};

// Copies text into a record field, cut to its size; true when it fitted.
bool SetModelName(QCConfigRecord& record, std::string_view text);
bool SetSerialNumber(QCConfigRecord& record, std::string_view text);
bool SetFwVersion(QCConfigRecord& record, std::string_view text);

// Something a load or a save found about a value: a number outside what its
// key allows, a text cut to its field, a file of the other dialect.
struct QcProblem {
    std::string key;  // "[QCCONFIG] CAPACITY"; empty for the file as a whole
    std::string message;
};

struct QcLoadResult {
    bool fileFound = false;
    // The dialect whose page wrote the file, when its keys show it: the QC
    // Tool page writes ITEM9 and FLASHMODE, the QC Test page ITEM8 without
    // them. nullopt for a file made by hand that shows neither.
    std::optional<QcDialect> writtenIn;
    // The file was written in the other dialect: its values load, but items
    // 7 and 8 and CAPACITY mean other things there, so a check must not run
    // on them unseen.
    bool dialectMismatch = false;
    std::vector<QcProblem> problems;
};

// Reads the file in the given dialect into settings: every field is cleared
// first (or set to *defaults, for the QC Tool dialog's first look at a new
// file); a missing file or key reads as that. Values out of range load as
// written and are named in the problems; texts are cut to their fields.
QcLoadResult LoadQcSettings(std::string_view path, QcDialect dialect, QcSettings& settings,
                            const QcSettings* defaults = nullptr);

// The problems of settings as they would be written: items not 0 or 1 and
// values out of their dialect's range. Empty when all is well.
std::vector<QcProblem> CheckQcSettings(const QcSettings& settings);

// Writes the file in settings.Dialect's keys and order, creating it, in one
// atomic replacement (keys it does not write stay). Refuses settings that
// CheckQcSettings finds fault with, writing nothing. 1 on success; 0 with a
// line in failure saying why, the file as it was.
int SaveQcSettings(std::string_view path, const QcSettings& settings,
                   std::string* failure = nullptr);

// The QC Tool dialog's values for a file that does not exist yet.
QcSettings QcToolDialogDefaults();

// --- Capacities ---------------------------------------------------------------

inline constexpr uint32_t kFirstIdemaCode = 1;
inline constexpr uint32_t kLastIdemaCode = 31;
bool IsIdemaCode(uint32_t code);
// The size in decimal gigabytes of an IDEMA capacity code; 0 outside 1..31.
uint32_t IdemaCodeGigabytes(uint32_t code);
// The IDEMA sector count of a code: 97,696,368 + 1,953,504 x (GB - 50); 0
// outside 1..31, which no drive has, so such a code never passes.
uint32_t IdemaCodeSectors(uint32_t code);
// "IDEMA-128GB" for code 1; a code outside 1..31 says so rather than
// showing a size it does not stand for.
std::string IdemaCodeText(uint32_t code);

// The two size lists of the QC Tool dialect; CAPACITY is an index into one.
inline constexpr int kToolSizeListLength = 14;
// Default list: 0 "Auto" (0 MB here), 1 512 MB, 2 1 GB, doubling to 13 2048 GB.
uint32_t ToolDefaultSizeMegabytes(int index);
// IDEMA list: 16, 32, 48, 60, 64, 80, 120, 128, 240, 250, 256, 480, 500, 512 GB.
uint32_t ToolIdemaSizeGigabytes(int index);

// --- The QC folder ------------------------------------------------------------

// "<program folder>\QC" and "<program folder>\QC\<name>.ini".
std::string QcFolder();
std::string QcSettingsPath(std::string_view name);
// A file name as the pages show it: cut at its last ".".
std::string QcSettingsName(std::string_view fileName);

enum class QcListing : uint8_t { kListed, kNoFolder, kNoFiles };
// The names of the "*.ini" files of the QC folder, cut at their last ".", in
// name order (folders that match are left out).
QcListing ListQcSettingNames(std::vector<std::string>& names);

}  // namespace qcfile
