// The raw reads of a settings file, for the tests and benchmarks that check
// what a file holds as written (the program reads its files through their
// declared fields or their side-file readers only: platform::ini::ReadPass).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini.h"

namespace testsupport {

struct RawReads {
    static platform::ini::ReadPass Pass() { return platform::ini::ReadPass(); }
};

inline uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def,
                                        char* out, uint32_t size, const char* file) {
    return platform::GetPrivateProfileString(RawReads::Pass(), section, key, def, out, size, file);
}
inline int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def,
                                    const char* file) {
    return platform::GetPrivateProfileInt(RawReads::Pass(), section, key, def, file);
}
inline uint32_t GetPrivateProfileSection(const char* section, char* out, uint32_t size,
                                         const char* file) {
    return platform::GetPrivateProfileSection(RawReads::Pass(), section, out, size, file);
}
inline uint32_t GetPrivateProfileSectionNames(char* out, uint32_t size, const char* file) {
    return platform::GetPrivateProfileSectionNames(RawReads::Pass(), out, size, file);
}

// An IniFile whose reads need no pass: a test's look at a file as written.
class RawIni : public platform::ini::IniFile {
  public:
    RawIni(platform::ini::IniFile file) : IniFile(std::move(file)) {}  // NOLINT: the same file
    static RawIni Load(std::string_view file) { return RawIni(IniFile::Load(file)); }
    static RawIni FromText(std::string text) { return RawIni(IniFile::FromText(std::move(text))); }

    std::optional<std::string> Get(std::string_view section, std::string_view key) const {
        return IniFile::Get(RawReads::Pass(), section, key);
    }
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view def = {}) const {
        return IniFile::GetString(RawReads::Pass(), section, key, def);
    }
    int32_t GetInt(std::string_view section, std::string_view key, int32_t def) const {
        return IniFile::GetInt(RawReads::Pass(), section, key, def);
    }
    int LineOf(std::string_view section, std::string_view key) const {
        return IniFile::LineOf(RawReads::Pass(), section, key);
    }
    std::vector<std::string> Sections() const { return IniFile::Sections(RawReads::Pass()); }
    std::vector<std::string> Keys(std::string_view section) const {
        return IniFile::Keys(RawReads::Pass(), section);
    }
    std::vector<Entry> Entries() const { return IniFile::Entries(RawReads::Pass()); }
};

}  // namespace testsupport
