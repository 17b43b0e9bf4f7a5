// The flash database "\FlashDB\7093\Flash.SET": the list of supported NAND
// flashes (keys A0..A699, or B0..B699 for the beta list), each with an
// information line that parses into the 880-byte `FlashDBRecord`. The
// Parameter page's Manual and Auto buttons and its flash combo box call the
// operations of `FlashDatabase`; the chosen line goes into the configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "state/scan_state.h"
#include "state/setting_flags.h"

inline constexpr int kFlashListCapacity = 700;
inline constexpr size_t kFlashDBRecordSize = 880;
inline constexpr size_t kFlashNameSize = 64;     // 63 characters and a terminator
inline constexpr size_t kFlashDBInfoKept = 224;  // characters of FLASHDBINFO kept in memory
inline constexpr size_t kFlashDBValueSize = 2048;
inline constexpr const char* kFlashDBTag = "VX7093-DataBase";

struct FlashListEntry {
    int32_t keyIndex = 0;  // the number behind A or B
    char name[kFlashNameSize] = {};
};

// The selected flash: its name in bytes 0-63, then the fields of its
// information line at fixed offsets, little-endian, unaligned. Read by
// position (FlashId() is bytes 64-69, maker code first).
struct FlashDBRecord {
    uint8_t bytes[kFlashDBRecordSize] = {};

    const char* Name() const { return reinterpret_cast<const char*>(bytes); }
    const uint8_t* FlashId() const { return bytes + 64; }
    uint16_t U16(size_t offset) const;
    uint32_t U32(size_t offset) const;
};

// What is wrong with an information line: the first token that is no number
// of its base (or whose computed field overflows), or a line too short to
// hold the flash ID (token -1).
struct FlashDBLineProblem {
    int token = -1;
    std::string text;  // the token as written
    std::string why;   // "is not a decimal number", ...
};

// `ParseFlashDBInfo`: the tokens of line (separated by blanks, tabs or
// commas) into their fields of record; with idOnly set only tokens 0-5 (the
// flash ID). Tokens past 70 are ignored, missing ones leave their fields
// alone. A token that is not wholly a number stores what its leading digits
// give (0 when none); the result counts such tokens (0 for a clean line),
// and problem, when given, gets the first of them.
int ParseFlashDBInfo(FlashDBRecord& record, const char* line, int idOnly,
                     FlashDBLineProblem* problem = nullptr);

// Whether an information line can be taken for a flash: the six flash ID
// tokens at least, and every token a number of its base. When not, problem
// says why.
bool CheckFlashDBLine(const char* line, FlashDBLineProblem* problem);
// "The flash information of <flash> at line <n> of <file> is malformed:
// <why>."
std::string FlashDBLineProblemText(const std::string& flash, int line, const std::string& file,
                                   const FlashDBLineProblem& problem);

// The [TEST] FLASHDBINFO of a configuration, by the rule of CheckFlashDBLine:
// empty when it reads as a flash line (or is missing, which MissingRunKeys
// tells), else FlashDBLineProblemText for its FLASHNAME, the line of the key
// and the file. The command-line build and Start refuse such a file.
std::string ConfigFlashInfoProblem(const std::string& configPath);

class FlashDatabase {
  public:
    // flashSetPath: the database file; configPath: the configuration that
    // takes FLASHDBINFO when a flash is selected.
    FlashDatabase(std::string flashSetPath, std::string configPath);

    // The program folder's "\FlashDB\7093\Flash.SET" and "\Config\<name>.ini".
    static std::string DefaultFlashSetPath();
    static std::string ConfigPathFor(const std::string& configName);

    void SetConfigPath(std::string configPath) { configPath_ = std::move(configPath); }
    const std::string& FlashSetPath() const { return flashSetPath_; }
    const std::string& ConfigPath() const { return configPath_; }

    // `ReadFlashDBSection`: the section named on the first line that holds the
    // tag (up to 64 characters between its "[" and "]"). 1, or 0 after an
    // "ERROR" box.
    int ReadFlashDBSection(char section[kFlashNameSize + 1]);
    // The information line of flashName in `section` of the flash database.
    std::string InfoOf(const char* section, const std::string& flashName) const;
    // Its line in the flash database, counted from 1 (0: none).
    int LineOf(const char* section, const std::string& flashName) const;

    // `SearchAllFlashList`: lists every flash (listAll 1) or only those whose
    // flash ID equals driveFlashId (listAll 0; an all-zero ID, no drive read
    // yet, matches nothing). The beta list when [FUNCTION] UseBetaDataBase is
    // set. 1, or 0 when the section could not be read (list empty).
    int SearchAllFlashList(int listAll, const uint8_t driveFlashId[6] = g_DriveFlashId,
                           const SettingFlagsRecord& flags = SettingFlags);

    // `ParseFlashDataBaseInfo`: reads the selected entry again, parses its
    // information line into the emptied record and (with writeInfo) writes it
    // to the configuration as [TEST] FLASHDBINFO. 1, or 0 after an "ERROR" box.
    // The Parameter page passes writeInfo false and writes the line with its
    // save, so that choosing or loading never rewrites the configuration.
    int ParseFlashDataBaseInfo(const SettingFlagsRecord& flags = SettingFlags,
                               bool writeInfo = true);

    // The "Manual" button: every flash, the first one selected.
    int ListManual(const SettingFlagsRecord& flags = SettingFlags);
    // The "Auto" button: the flashes of the connected drive's ID, the first
    // one selected; says how many were found when more than one, and warns
    // when none. Returns the number listed.
    int ListAuto(const uint8_t driveFlashId[6] = g_DriveFlashId,
                 const SettingFlagsRecord& flags = SettingFlags);
    // A change of the flash combo box: the record is emptied and, when an
    // entry is selected (position >= 0), refilled from it. 1 on success.
    int SelectFlash(int position, const SettingFlagsRecord& flags = SettingFlags,
                    bool writeInfo = true);
    // A configuration was loaded: its [TEST] FLASHNAME, every flash listed
    // and the entry of that name selected (the first when none matches).
    // Returns FLASHNAME for the page's flash-name field.
    std::string LoadConfiguredFlash(const SettingFlagsRecord& flags = SettingFlags);

    const std::vector<FlashListEntry>& Entries() const { return entries_; }
    int Selected() const { return selected_; }
    const char* Section() const { return section_; }
    const FlashDBRecord& Record() const { return record_; }
    const char* FlashDBInfo() const { return flashDbInfo_; }
    // The whole information line of the selected flash (empty before a parse).
    const std::string& FlashDBInfoLine() const { return infoLine_; }
    // [TEST] FLASHNAME as the last configuration load read it.
    const char* FlashName() const { return flashName_; }

  private:
    std::string KeyFor(int32_t index, const SettingFlagsRecord& flags) const;

    std::string flashSetPath_;
    std::string configPath_;
    char section_[kFlashNameSize + 1] = {};
    std::vector<FlashListEntry> entries_;
    int selected_ = -1;
    char flashDbInfo_[kFlashDBInfoKept + 1] = {};
    std::string infoLine_;
    char flashName_[kFlashNameSize] = {};
    FlashDBRecord record_;
};
