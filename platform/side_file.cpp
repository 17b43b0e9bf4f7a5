/*
 * Decides by file name, ending and folder whether a path is the side file of a given kind, and
 * reads values from such a file. IsSideFile checks the path against a rule table; a SideFileReader
 * built from a path applies that check first and, when it fails, holds empty contents and an
 * error. String and Int pass the path to the profile calls on each use, while the other lookups
 * ask the IniFile held since construction.
 */
#include "platform/side_file.h"

#include <utility>

#include "platform/error.h"
#include "platform/text.h"

namespace platform::ini {
namespace {

// The last part of a path, and the folder it stands in, whatever the slashes.
std::string_view NameOf(std::string_view path) {
    // Both slashes count, so D:\DAD\a.ini and D:/DAD/a.ini both give a.ini. The result points into
    // the caller's characters and must not outlive them.
    const size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}
std::string_view FolderOf(std::string_view path) {
    const size_t at = path.find_last_of("\\/");
    // Only the innermost folder: D:\x\Config\a.ini is cut to D:\x\Config, whose last part is
    // Config. A path without a slash has none.
    return at == std::string_view::npos ? std::string_view() : NameOf(path.substr(0, at));
}
bool EndsWith(std::string_view name, std::string_view ending) {
    // Strictly longer, so a file called just .ini, with nothing before the ending, does not match.
    return name.size() > ending.size() && EndsWithNoCase(name, ending);
}

// The files a person edits by their declared fields.
bool HandEdited(std::string_view path) {
    // Either the file name or the folder is enough, so any file directly in Config or CID counts.
    const std::string_view name = NameOf(path);
    const std::string_view folder = FolderOf(path);
    return EqualsNoCase(name, "Setting.set") || EqualsNoCase(name, "default.ini") ||
           EqualsNoCase(folder, "Config") || EqualsNoCase(folder, "CID");
}

// What each side file's path is: its file name, or (for files named by their
// owner) its ending and the folder it stands in, when the rule has one.
struct PathRule {
    // The kind asked for. IsSideFile decides on the first row that has it, so a second row for the
    // same kind would not be reached.
    SideFile file;
    // When set, the whole name must match and ending is not looked at; when null, ending must be
    // set.
    const char* name;
    const char* ending;
    const char* folder;
};
constexpr PathRule kPathRules[] = {
    {SideFile::kFlashDatabase, "Flash.SET", nullptr, nullptr},
    {SideFile::kCssDefinition, "CSSDef.SET", nullptr, nullptr},
    {SideFile::kQcSettings, nullptr, ".ini", nullptr},
    {SideFile::kBadBlocks, nullptr, ".bad", nullptr},
    {SideFile::kAssembly, nullptr, ".ini", "DAD"},
    {SideFile::kMesClient, "MESAPP.ini", nullptr, nullptr},
    {SideFile::kDebugArguments, "Arg.set", nullptr, nullptr},
    {SideFile::kDebugCommands, nullptr, ".CMD", nullptr},
    {SideFile::kFixedPorts, "FixUsbPort.set", nullptr, nullptr},
    {SideFile::kWwnTable, "WWN.ini", nullptr, nullptr},
    {SideFile::kTcpIp, "TCPIP.def", nullptr, nullptr},
    {SideFile::kBypassMap, "BypassVol.map", nullptr, nullptr},
    {SideFile::kRig, nullptr, "", nullptr},
};

}  // namespace

bool IsSideFile(SideFile file, std::string_view path) {
    // This refusal comes before the rules: WWN.ini in a Config folder is turned down for kWwnTable
    // although its name fits.
    if (HandEdited(path)) return false;
    const std::string_view name = NameOf(path);
    for (const PathRule& rule : kPathRules) {
        if (rule.file != file) continue;
        if (rule.folder != nullptr && !EqualsNoCase(FolderOf(path), rule.folder)) return false;
        if (rule.name != nullptr) return EqualsNoCase(name, rule.name);
        return EndsWith(name, rule.ending);
    }
    // A kind without a row in the table matches no path.
    return false;
}

SideFileReader::SideFileReader(SideFile file, std::string path, IniFile ini, uint32_t loadError)
    : file_(file), path_(std::move(path)), ini_(std::move(ini)), loadError_(loadError) {}

// A path that fails the check is not loaded: the reader gets empty text and kErrorInvalidParameter
// instead.
SideFileReader::SideFileReader(SideFile file, std::string_view path)
    : SideFileReader(file, std::string(path),
                     IsSideFile(file, path) ? IniFile::Load(path) : IniFile::FromText(""),
                     IsSideFile(file, path) ? 0u : static_cast<uint32_t>(kErrorInvalidParameter)) {}

SideFileReader SideFileReader::FromText(SideFile file, std::string text) {
    return SideFileReader(file, std::string(), IniFile::FromText(std::move(text)), 0);
}

std::optional<std::string> SideFileReader::Get(std::string_view section,
                                               std::string_view key) const {
    return ini_.Get(ReadPass(), section, key);
}

std::string SideFileReader::GetString(std::string_view section, std::string_view key,
                                      std::string_view def) const {
    return ini_.GetString(ReadPass(), section, key, def);
}

int32_t SideFileReader::GetInt(std::string_view section, std::string_view key, int32_t def) const {
    return ini_.GetInt(ReadPass(), section, key, def);
}

int SideFileReader::LineOf(std::string_view section, std::string_view key) const {
    return ini_.LineOf(ReadPass(), section, key);
}

std::vector<std::string> SideFileReader::Sections() const {
    return ini_.Sections(ReadPass());
}

std::vector<std::string> SideFileReader::Keys(std::string_view section) const {
    return ini_.Keys(ReadPass(), section);
}

std::vector<IniFile::Entry> SideFileReader::Entries() const {
    return ini_.Entries(ReadPass());
}

uint32_t SideFileReader::String(const char* section, const char* key, const char* def, char* out,
                                uint32_t size) const {
    // Not the side file: it reads as a missing one, the default.
    const char* file = loadError_ != 0 || path_.empty() ? "" : path_.c_str();
    return GetPrivateProfileString(ReadPass(), section, key, def, out, size, file);
}

int32_t SideFileReader::Int(const char* section, const char* key, int32_t def) const {
    // As in String, a path that failed the check is not passed on, so a file of another kind is
    // not read through this reader.
    const char* file = loadError_ != 0 || path_.empty() ? "" : path_.c_str();
    return GetPrivateProfileInt(ReadPass(), section, key, def, file);
}

}  // namespace platform::ini
