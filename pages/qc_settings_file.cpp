/*
 * Loads, judges and writes the INI file of QC settings in its two dialects, QC Test and QC Tool,
 * and holds the capacity tables and folder helpers that go with it. One static key table drives
 * everything: RowsOf picks a dialect's rows in write order, and load, check and save walk that
 * same list. Whether a value is judged depends on the item that switches its check on, so a load
 * fills the whole settings record before it reports problems. A save runs the same range checks
 * first and writes nothing if one fails.
 */
#include "pages/qc_settings_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"

namespace qcfile {
namespace {

using platform::ini::IniFile;

constexpr const char* kCheckSection = "QCCHECK";
constexpr const char* kConfigSection = "QCCONFIG";

// Item numbers of each check, QC Test then QC Tool (0: no such item).
constexpr int kItemOf[][2] = {
    {1, 1},  // model name
    {2, 2},  // serial number
    {3, 3},  // firmware version
    {4, 4},  // bad blocks
    {5, 5},  // SATA speed
    {6, 6},  // capacity
    {7, 9},  // NCQ
    {8, 7},  // DRAM size
    {0, 8},  // flash mode
};

// Gives the column used both in kItemOf and in KeyRow::position, so the two must keep the order
// Test, Tool.
int DialectIndex(QcDialect dialect) {
    return dialect == QcDialect::kTest ? 0 : 1;
}

// Selects which members of a KeyRow are filled: kItem uses item, kText uses chars and text,
// kNumber uses get, set and range. The others stay null or zero and must not be called.
enum class Kind : uint8_t { kItem, kText, kNumber };

// Both ends are allowed values. The ends are 64 bits wide so that negative input and a full
// unsigned 32-bit sector count compare correctly.
struct Range {
    int64_t low;
    int64_t high;
};

// One key of the file. Positions give the order each dialect writes its keys
// in (-1: the dialect has no such key); the check is the item whose value the
// key holds, so a value is judged only when its item is switched on.
struct KeyRow {
    const char* section;
    const char* key;
    Kind kind;
    int item;  // kItem: 0-based item index
    // Longest text without its terminator; a load treats the field as one byte larger than this.
    int chars;
    char* (*text)(QcSettings&);
    int64_t (*get)(const QcSettings&);
    // Narrows to the field's own type, so a range check made after it can miss an oversized
    // number; the load keeps the wide value for that reason.
    void (*set)(QcSettings&, int64_t);
    // Takes the settings because the limits of some keys depend on the dialect or on another
    // value.
    Range (*range)(const QcSettings&);
    // In a load this also decides that the 32 bits read for the key are taken as unsigned in the
    // QC Test dialect.
    bool writeUnsigned;  // "%u" rather than "%d" in the QC Test dialect
    // Empty for the item rows, which makes Judged accept them unconditionally.
    std::optional<QcCheck> check;
    std::array<int, 2> position;
};

Range Fixed(int64_t low, int64_t high) {
    return {low, high};
}

// CAPACITY has three meanings: a list index in the QC Tool dialect, an IDEMA code in QC Test when
// DiskSizeType is 0, and otherwise a sector count. DiskSizeType must therefore be set before this
// is asked.
Range CapacityRange(const QcSettings& s) {
    if (s.Dialect == QcDialect::kTool) return Fixed(0, kToolSizeListLength - 1);
    if (s.Config.DiskSizeType == 0) return Fixed(kFirstIdemaCode, kLastIdemaCode);
    return Fixed(1, std::numeric_limits<uint32_t>::max());  // a sector count
}

// Builds the rows in no particular order, since RowsOf sorts them by position. Within one dialect
// the positions must be distinct, or the write order of two keys becomes undefined.
std::vector<KeyRow> BuildTable() {
    std::vector<KeyRow> rows;
    for (int i = 0; i < kMaxItemCount; ++i) {
        static const char* const kNames[] = {"ITEM1", "ITEM2", "ITEM3", "ITEM4", "ITEM5",
                                             "ITEM6", "ITEM7", "ITEM8", "ITEM9"};
        KeyRow row{};
        row.section = kCheckSection;
        row.key = kNames[i];
        row.kind = Kind::kItem;
        row.item = i;
        // Items lead the file in both dialects. An item past the QC Test count gets -1 there, so
        // that dialect neither reads nor writes it.
        row.position = {i < kTestItemCount ? i : -1, i};
        rows.push_back(row);
    }
    auto text = [&](const char* key, int chars, char* (*field)(QcSettings&), QcCheck check,
                    int position) {
        KeyRow row{};
        row.section = kConfigSection;
        row.key = key;
        row.kind = Kind::kText;
        row.chars = chars;
        row.text = field;
        row.check = check;
        // The QC Tool dialect has one more item in front, which shifts the texts by one: MODELNAME
        // is at 8 in QC Test and at 9 in QC Tool.
        row.position = {position, position + 1};
        rows.push_back(row);
    };
    text(
        "MODELNAME", kModelNameChars, [](QcSettings& s) { return s.Config.ModelName; },
        QcCheck::kModelName, 8);
    text(
        "SN", kSerialChars, [](QcSettings& s) { return s.Config.SerialNumber; },
        QcCheck::kSerialNumber, 9);
    text(
        "FWVERSION", kFwVersionChars, [](QcSettings& s) { return s.Config.FwVersion; },
        QcCheck::kFwVersion, 10);
    auto number = [&](const char* key, int64_t (*get)(const QcSettings&),
                      void (*set)(QcSettings&, int64_t), Range (*range)(const QcSettings&),
                      std::optional<QcCheck> check, std::array<int, 2> position) {
        KeyRow row{};
        row.section = kConfigSection;
        row.key = key;
        row.kind = Kind::kNumber;
        row.get = get;
        row.set = set;
        row.range = range;
        row.check = check;
        row.position = position;
        rows.push_back(row);
    };
    number(
        "BADBLOCK", [](const QcSettings& s) -> int64_t { return s.Config.BadBlockLimit; },
        [](QcSettings& s, int64_t v) { s.Config.BadBlockLimit = static_cast<int32_t>(v); },
        // The QC Tool dialog keeps three digits; a negative limit would
        // compare unsigned and pass every drive.
        [](const QcSettings& s) { return Fixed(0, s.Dialect == QcDialect::kTool ? 999 : 9999); },
        QcCheck::kBadBlocks, {11, 12});
    number(
        "SATASPEED", [](const QcSettings& s) -> int64_t { return s.Config.SataSpeed; },
        [](QcSettings& s, int64_t v) { s.Config.SataSpeed = static_cast<int32_t>(v); },
        [](const QcSettings&) { return Fixed(0, 2); }, QcCheck::kSataSpeed, {12, 13});
    // Shares the capacity check with CAPACITY, so both are judged or skipped together.
    number(
        "DISKSIZETYPE", [](const QcSettings& s) -> int64_t { return s.Config.DiskSizeType; },
        [](QcSettings& s, int64_t v) { s.Config.DiskSizeType = static_cast<uint8_t>(v); },
        [](const QcSettings&) { return Fixed(0, 1); }, QcCheck::kCapacity, {13, 14});
    number(
        "CAPACITY", [](const QcSettings& s) -> int64_t { return s.Config.Capacity; },
        [](QcSettings& s, int64_t v) { s.Config.Capacity = static_cast<uint32_t>(v); },
        CapacityRange, QcCheck::kCapacity, {14, 15});
    // Applies to the row added last, so it has to stay directly behind the CAPACITY call.
    rows.back().writeUnsigned = true;
    // The dialects differ in order here: QC Test writes NCQ before DRAMSIZE, QC Tool writes it
    // last, after FLASHMODE.
    number(
        "NCQ", [](const QcSettings& s) -> int64_t { return s.Config.Ncq; },
        [](QcSettings& s, int64_t v) { s.Config.Ncq = static_cast<int32_t>(v); },
        [](const QcSettings&) { return Fixed(0, 1); }, QcCheck::kNcq, {15, 18});
    number(
        "DRAMSIZE", [](const QcSettings& s) -> int64_t { return s.Config.DramSize; },
        [](QcSettings& s, int64_t v) { s.Config.DramSize = static_cast<int32_t>(v); },
        [](const QcSettings&) { return Fixed(0, 7); }, QcCheck::kDramSize, {16, 16});
    number(
        "FLASHMODE", [](const QcSettings& s) -> int64_t { return s.FlashMode; },
        [](QcSettings& s, int64_t v) { s.FlashMode = static_cast<int32_t>(v); },
        [](const QcSettings&) { return Fixed(0, 1); }, QcCheck::kFlashMode, {-1, 17});
    return rows;
}

// Built once, on the first call, and never changed afterwards. RowsOf hands out pointers into this
// vector, and they stay valid because it does not grow.
const std::vector<KeyRow>& Table() {
    static const std::vector<KeyRow> table = BuildTable();
    return table;
}

// The rows a dialect reads and writes, in its write order.
std::vector<const KeyRow*> RowsOf(QcDialect dialect) {
    const int d = DialectIndex(dialect);
    std::vector<const KeyRow*> rows;
    for (const KeyRow& row : Table()) {
        if (row.position[d] >= 0) rows.push_back(&row);
    }
    std::sort(rows.begin(), rows.end(),
              [d](const KeyRow* a, const KeyRow* b) { return a->position[d] < b->position[d]; });
    return rows;
}

// Gives for example "[QCCONFIG] CAPACITY", used both as the key of a problem and inside its
// message.
std::string KeyName(const KeyRow& row) {
    return std::string("[") + row.section + "] " + row.key;
}

// Whether a row's value matters: items always, values while their item is on.
bool Judged(const KeyRow& row, const QcSettings& s) {
    // A value whose item is off may be out of range without being reported, and it does not block
    // a save.
    return !row.check || s.IsChecked(*row.check);
}

// A plain decimal number, as the dialogs write them.
bool IsDecimal(std::string_view text) {
    // One leading sign is skipped. Empty text and a lone "-" fail on the next line, and a blank
    // anywhere fails in the loop. Length is not limited, so a long run of digits still counts as
    // decimal.
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The problem of a number outside what its key allows, if it is one.
std::optional<QcProblem> RangeProblem(const KeyRow& row, const QcSettings& s, int64_t value) {
    // Item rows have no range function, so their 0..1 must be chosen before row.range is called.
    // As an example, a BADBLOCK of 1000 is reported in the QC Tool dialect (0..999) but accepted
    // in QC Test (0..9999).
    const Range r = row.kind == Kind::kItem ? Fixed(0, 1) : row.range(s);
    if (value >= r.low && value <= r.high) return std::nullopt;
    return QcProblem{KeyName(row), KeyName(row) + " " + std::to_string(value) + " is outside " +
                                       std::to_string(r.low) + ".." + std::to_string(r.high) + "."};
}

int64_t ValueOf(const KeyRow& row, const QcSettings& s) {
    return row.kind == Kind::kItem ? s.Items.Item[row.item] : row.get(s);
}

// Copies what fits and returns false when text was cut. With a size of 9, "ABCDEFGHIJ" is stored
// as "ABCDEFGH". The rest of the field is zeroed, which ends the string and removes the tail of a
// longer earlier value. The size must be at least 1, because size - 1 would wrap at 0.
bool CopyText(char* field, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
    return n == text.size();
}

std::string MismatchText(QcDialect dialect, QcDialect writtenIn) {
    // The writing dialect alone decides the wording: the caller asks only on a mismatch, so the
    // reader is then the other one.
    if (writtenIn == QcDialect::kTool) {
        return "written by the QC Tool page: there ITEM7 is the DRAM size check, ITEM8 the "
               "flash mode check and CAPACITY a size list index, not what the QC Test page "
               "takes them for";
    }
    (void)dialect;
    return "written by the QC Test page: there ITEM7 is the NCQ check, ITEM8 the DRAM size "
           "check and CAPACITY an IDEMA code or a sector count, not what the QC Tool page "
           "takes them for";
}

}  // namespace

int ItemCount(QcDialect dialect) {
    return dialect == QcDialect::kTest ? kTestItemCount : kToolItemCount;
}

const char* DialectName(QcDialect dialect) {
    return dialect == QcDialect::kTest ? "QC Test" : "QC Tool";
}

int ItemNumber(QcDialect dialect, QcCheck check) {
    // The check's enumerator is the row index, so the rows of kItemOf must follow the order of
    // QcCheck. The result counts from 1, and 0 means the dialect has no such item; NCQ is 7 in QC
    // Test and 9 in QC Tool.
    return kItemOf[static_cast<int>(check)][DialectIndex(dialect)];
}

// The n > 0 test keeps a check the dialect lacks, such as flash mode in QC Test, from indexing
// Item[-1]; it counts as switched off.
bool QcSettings::IsChecked(QcCheck check) const {
    const int n = ItemNumber(Dialect, check);
    return n > 0 && Items.Item[n - 1] != 0;
}

// Returns false when the text was cut to fit; the shortened name is stored even then. The same
// holds for the two setters below.
bool SetModelName(QCConfigRecord& record, std::string_view text) {
    return CopyText(record.ModelName, sizeof record.ModelName, text);
}
bool SetSerialNumber(QCConfigRecord& record, std::string_view text) {
    return CopyText(record.SerialNumber, sizeof record.SerialNumber, text);
}
bool SetFwVersion(QCConfigRecord& record, std::string_view text) {
    return CopyText(record.FwVersion, sizeof record.FwVersion, text);
}

// Starts from the defaults, or from an empty record, and overwrites only what the file holds, so a
// missing key keeps its starting value. Bad values are still loaded and are listed in the result's
// problems; the caller decides what to do with them.
QcLoadResult LoadQcSettings(std::string_view path, QcDialect dialect, QcSettings& settings,
                            const QcSettings* defaults) {
    QcLoadResult result;
    settings = defaults ? *defaults : QcSettings{};
    settings.Dialect = dialect;
    // Only recorded for the caller; a missing file does not end the load at this point.
    result.fileFound = platform::fs::Exists(path);
    const platform::ini::SideFileReader file(platform::ini::SideFile::kQcSettings, path);
    if (file.loadError() != 0) {
        result.problems.push_back({"", "Can't read " + std::string(path) + " (error " +
                                           std::to_string(file.loadError()) +
                                           "); nothing of it is checked."});
        settings = defaults ? *defaults : QcSettings{};
        settings.Dialect = dialect;
        return result;
    }

    // ITEM9 and FLASHMODE exist only in the QC Tool rows, so either one settles the dialect. This
    // has to be tested before ITEM8, which both dialects write. With none of the three present,
    // writtenIn stays empty and no mismatch is reported.
    const bool hasToolKeys =
        file.Get(kCheckSection, "ITEM9").has_value() || file.Get(kConfigSection, "FLASHMODE");
    if (hasToolKeys) {
        result.writtenIn = QcDialect::kTool;
    } else if (file.Get(kCheckSection, "ITEM8")) {
        result.writtenIn = QcDialect::kTest;
    }
    // A mismatch is a problem entry and a flag, not a stop: the keys are still read by the rules
    // of the requested dialect.
    if (result.writtenIn && *result.writtenIn != dialect) {
        result.dialectMismatch = true;
        result.problems.push_back(
            {"", std::string(path) + " was " + MismatchText(dialect, *result.writtenIn) + "."});
    }

    const std::vector<const KeyRow*> rows = RowsOf(dialect);
    // Values first, then the judgement: whether a value counts depends on
    // items and on DISKSIZETYPE, which may come later in the file.
    std::vector<std::pair<const KeyRow*, std::string>> cut;
    std::vector<std::pair<const KeyRow*, std::string>> notNumbers;
    // Numbers as the file holds them, before they narrow into their fields.
    std::map<const KeyRow*, int64_t> read;
    for (const KeyRow* row : rows) {
        const std::optional<std::string> raw = file.Get(row->section, row->key);
        switch (row->kind) {
            case Kind::kItem:
                if (raw) settings.Items.Item[row->item] = file.GetInt(row->section, row->key, 0);
                // An empty value is not reported as a bad number; only the range check further
                // down judges it.
                if (raw && !raw->empty() && !IsDecimal(*raw)) notNumbers.emplace_back(row, *raw);
                break;
            case Kind::kText: {
                if (!raw) break;
                // The added byte is the terminator's place in the field.
                if (!CopyText(row->text(settings), static_cast<size_t>(row->chars) + 1, *raw)) {
                    cut.emplace_back(row, *raw);
                }
                break;
            }
            case Kind::kNumber: {
                if (!raw) break;
                // The 32-bit profile rule; CAPACITY keeps all 32 bits unsigned.
                const int32_t value = file.GetInt(row->section, row->key, 0);
                // Undoes the sign of large sector counts: a GetInt result of -294169936 becomes
                // 4000797360 again. In the QC Tool dialect the value stays signed, so a negative
                // index is caught by the range check.
                const int64_t wide = row->writeUnsigned && dialect == QcDialect::kTest
                                         ? int64_t{static_cast<uint32_t>(value)}
                                         : int64_t{value};
                row->set(settings, wide);
                // Without this copy a DISKSIZETYPE of 256 would narrow to 0 in its field and pass
                // as valid; the map still holds 256, which is reported.
                read[row] = wide;
                if (!raw->empty() && !IsDecimal(*raw)) notNumbers.emplace_back(row, *raw);
                break;
            }
        }
    }
    // The items are all loaded by now, so Judged gives the final answer regardless of the key
    // order.
    for (const auto& [row, raw] : notNumbers) {
        if (!Judged(*row, settings)) continue;
        result.problems.push_back(
            {KeyName(*row), KeyName(*row) + " \"" + raw +
                                "\" is not a decimal number; it reads as " +
                                std::to_string(file.GetInt(row->section, row->key, 0)) + "."});
    }
    for (const auto& [row, raw] : cut) {
        if (!Judged(*row, settings)) continue;
        result.problems.push_back(
            {KeyName(*row), KeyName(*row) + " \"" + raw + "\" is longer than " +
                                std::to_string(row->chars) + " characters; only the first " +
                                std::to_string(row->chars) + " are kept."});
    }
    // A missing key counts as the value it loads as (0 or the default).
    for (const KeyRow* row : rows) {
        if (row->kind == Kind::kText || !Judged(*row, settings)) continue;
        const auto found = read.find(row);
        // The wide number from the file is preferred. Items, and keys the file lacks, are judged
        // by what the record holds.
        const int64_t value = found != read.end() ? found->second : ValueOf(*row, settings);
        if (auto problem = RangeProblem(*row, settings, value)) result.problems.push_back(*problem);
    }
    return result;
}

// Judges the record alone, without a file, so numbers are seen as already narrowed into their
// fields. Texts have no range and are skipped, as in a load.
std::vector<QcProblem> CheckQcSettings(const QcSettings& settings) {
    std::vector<QcProblem> problems;
    for (const KeyRow* row : RowsOf(settings.Dialect)) {
        if (row->kind == Kind::kText || !Judged(*row, settings)) continue;
        if (auto problem = RangeProblem(*row, settings, ValueOf(*row, settings))) {
            problems.push_back(*problem);
        }
    }
    return problems;
}

// Returns 1 when written and 0 when refused or failed. One problem refuses the whole save before
// the file is touched, and failure, which may be null, then lists them all.
int SaveQcSettings(std::string_view path, const QcSettings& settings, std::string* failure) {
    const std::vector<QcProblem> problems = CheckQcSettings(settings);
    if (!problems.empty()) {
        if (failure) {
            *failure = "The QC settings are not saved:";
            for (const QcProblem& p : problems) *failure += "\r\n" + p.message;
        }
        // No file call has failed at this point, so the refusal sets an error code itself for
        // callers that look at the last error.
        platform::SetLastError(87);
        return 0;
    }
    QcSettings copy = settings;  // the text accessors hand out writable fields
    const int ok = platform::ini::Update(path, [&](IniFile& file) {
        // Values whose item is off are written too, so they are still there when the check is
        // switched on again.
        for (const KeyRow* row : RowsOf(settings.Dialect)) {
            switch (row->kind) {
                case Kind::kItem:
                    file.Set(row->section, row->key,
                             std::to_string(settings.Items.Item[row->item]));
                    break;
                case Kind::kText: {
                    const char* field = row->text(copy);
                    // The length is bounded by chars, so a field filled to its end without a
                    // terminator is not read past it.
                    file.Set(row->section, row->key,
                             std::string(field, strnlen(field, static_cast<size_t>(row->chars))));
                    break;
                }
                case Kind::kNumber:
                    // CAPACITY of either dialect is in range of both forms.
                    file.Set(row->section, row->key, std::to_string(row->get(settings)));
                    break;
            }
        }
    });
    if (!ok) {
        if (failure) {
            *failure = "Can't write " + std::string(path) + " (error " +
                       std::to_string(platform::GetLastError()) +
                       "); the QC settings are not saved.";
        }
        return 0;
    }
    return 1;
}

// Only the dialect and the three texts differ from a plain QcSettings; items and numbers keep
// their initial values.
QcSettings QcToolDialogDefaults() {
    QcSettings s;
    s.Dialect = QcDialect::kTool;
    SetModelName(s.Config, "USB DISK");
    SetSerialNumber(s.Config, "AA0123456789999");
    SetFwVersion(s.Config, "20080112");
    return s;
}

// --- Capacities -------------------------------------------------------------------------

namespace {

// Indexed by code - 1 and in code order, not by size: code 1 is 128 GB, code 5 is 2048 GB and code
// 31 is 220 GB. Reordering it would change the meaning of stored CAPACITY codes.
constexpr uint32_t kIdemaGigabytes[] = {
    128, 256, 512, 1024, 2048, 120, 60, 64,  240, 250, 480, 500, 720, 750, 960, 1000,
    160, 320, 360, 30,   384,  768, 80, 100, 640, 32,  16,  90,  15,  460, 220,
};
// Ties the table to the range IsIdemaCode accepts, so a new last code cannot index past the end.
static_assert(std::size(kIdemaGigabytes) == kLastIdemaCode);

// Indexed by the CAPACITY list position that the QC Tool dialect stores, so its order is part of
// the file format.
constexpr uint32_t kToolIdemaGigabytes[kToolSizeListLength] = {16,  32,  48,  60,  64,  80,  120,
                                                               128, 240, 250, 256, 480, 500, 512};

}  // namespace

bool IsIdemaCode(uint32_t code) {
    return code >= kFirstIdemaCode && code <= kLastIdemaCode;
}

// Returns 0 for an invalid code, which no table entry uses.
uint32_t IdemaCodeGigabytes(uint32_t code) {
    return IsIdemaCode(code) ? kIdemaGigabytes[code - 1] : 0;
}

uint32_t IdemaCodeSectors(uint32_t code) {
    if (!IsIdemaCode(code)) return 0;
    // Sizes below 50 GB make the second term negative; 2048 GB needs all 32 bits.
    const int64_t gb = IdemaCodeGigabytes(code);
    // The arithmetic is done in 64 bits. Code 1 (128 GB) gives 97696368 + 1953504 * 78 = 250069680
    // sectors; 16 GB gives 97696368 - 66419136 = 31277232. The largest, 2048 GB, gives 4000797360,
    // which fits uint32_t but not a signed 32-bit integer.
    return static_cast<uint32_t>(97'696'368 + 1'953'504 * (gb - 50));
}

std::string IdemaCodeText(uint32_t code) {
    if (!IsIdemaCode(code)) return "Invalid IDEMA code " + std::to_string(code);
    return "IDEMA-" + std::to_string(IdemaCodeGigabytes(code)) + "GB";
}

// Sizes double with each position: index 1 is 512 MB, index 2 is 1024 MB, index 3 is 2048 MB.
// Index 0 has no size of its own and returns 0, like an index outside the list.
uint32_t ToolDefaultSizeMegabytes(int index) {
    if (index < 1 || index >= kToolSizeListLength) return 0;
    return 512u << (index - 1);
}

// Unlike the default sizes, index 0 is a real entry here (16 GB); 0 is returned only outside the
// list.
uint32_t ToolIdemaSizeGigabytes(int index) {
    if (index < 0 || index >= kToolSizeListLength) return 0;
    return kToolIdemaGigabytes[index];
}

// --- The QC folder ----------------------------------------------------------------------

std::string QcFolder() {
    return platform::fs::ProgramFolder() + "\\QC";
}

// Expects the name without its extension and does not check it for path characters.
std::string QcSettingsPath(std::string_view name) {
    return QcFolder() + "\\" + std::string(name) + ".ini";
}

// Cuts at the last dot only, so "A.B.ini" becomes "A.B"; a name without a dot is returned whole.
std::string QcSettingsName(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

// The list is emptied first, so old names never remain when the folder is absent. The result tells
// an absent folder from one without settings files, and a directory whose name ends in .ini is not
// listed.
QcListing ListQcSettingNames(std::vector<std::string>& names) {
    names.clear();
    if (!platform::fs::IsDirectory(QcFolder())) return QcListing::kNoFolder;
    for (const platform::fs::DirEntry& entry : platform::fs::FindFiles(QcFolder() + "\\*.ini")) {
        if (!entry.isDirectory) names.push_back(QcSettingsName(entry.name));
    }
    return names.empty() ? QcListing::kNoFiles : QcListing::kListed;
}

}  // namespace qcfile
