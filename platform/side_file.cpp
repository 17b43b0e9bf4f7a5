#include "platform/side_file.h"

#include <utility>

#include "platform/error.h"
#include "platform/text.h"

namespace platform::ini {
namespace {

// The last part of a path, and the folder it stands in, whatever the slashes.
std::string_view NameOf(std::string_view path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}
std::string_view FolderOf(std::string_view path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? std::string_view() : NameOf(path.substr(0, at));
}
bool EndsWith(std::string_view name, std::string_view ending) {
    return name.size() > ending.size() && EndsWithNoCase(name, ending);
}

// The files a person edits by their declared fields.
bool HandEdited(std::string_view path) {
    const std::string_view name = NameOf(path);
    const std::string_view folder = FolderOf(path);
    return EqualsNoCase(name, "Setting.set") || EqualsNoCase(name, "default.ini") ||
           EqualsNoCase(folder, "Config") || EqualsNoCase(folder, "CID");
}

}  // namespace

bool IsSideFile(SideFile file, std::string_view path) {
    if (HandEdited(path)) return false;
    const std::string_view name = NameOf(path);
    switch (file) {
        case SideFile::kFlashDatabase:
            return EqualsNoCase(name, "Flash.SET");
        case SideFile::kCssDefinition:
            return EqualsNoCase(name, "CSSDef.SET");
        case SideFile::kQcSettings:
            return EndsWith(name, ".ini");
        case SideFile::kBadBlocks:
            return EndsWith(name, ".bad");
        case SideFile::kAssembly:
            return EqualsNoCase(FolderOf(path), "DAD") && EndsWith(name, ".ini");
        case SideFile::kMesClient:
            return EqualsNoCase(name, "MESAPP.ini");
        case SideFile::kDebugArguments:
            return EqualsNoCase(name, "Arg.set");
        case SideFile::kDebugCommands:
            return EndsWith(name, ".CMD");
        case SideFile::kFixedPorts:
            return EqualsNoCase(name, "FixUsbPort.set");
        case SideFile::kWwnTable:
            return EqualsNoCase(name, "WWN.ini");
        case SideFile::kTcpIp:
            return EqualsNoCase(name, "TCPIP.def");
        case SideFile::kBypassMap:
            return EqualsNoCase(name, "BypassVol.map");
        case SideFile::kRig:
            return !name.empty();
    }
    return false;
}

SideFileReader::SideFileReader(SideFile file, std::string path, IniFile ini, uint32_t loadError)
    : file_(file), path_(std::move(path)), ini_(std::move(ini)), loadError_(loadError) {}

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
    const char* file = loadError_ != 0 || path_.empty() ? "" : path_.c_str();
    return GetPrivateProfileInt(ReadPass(), section, key, def, file);
}

}  // namespace platform::ini
