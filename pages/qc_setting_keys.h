// The keys of the production configuration that the QC Setting page edits:
// a subset of "\Config\<name>.ini" on the same key rows (word, encoding,
// default) as the Parameter page, under the QC page's own read and write
// gates. One table drives the page's load and its save.
//
// A key read only under an option is also written only under it, so a save
// with the option off leaves what the file holds (the Parameter page or a
// line with the option on may rely on it); ADJUSTTRANNINGFAILBYPASS is saved
// as the Parameter page saves it, always, 0 when its option is off.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"
#include "state/setting_flags.h"

// The QC Setting page's rows, in the order it reads them.
std::span<const ConfigKey> QCSettingKeyTable();

// Reads the page's keys of path into options (its other words untouched) and
// works out the Flash Interface Speed position. Problems are returned.
std::vector<ConfigProblem> LoadQCSettingKeys(std::string_view path, ConfigOptions& options,
                                             const SettingFlagsRecord& flags = SettingFlags);
// Writes the page's open rows (and extra) in one replacement of path; the
// file's other keys stay. 1, or 0 with failure saying why.
int SaveQCSettingKeys(std::string_view path, const ConfigOptions& options,
                      const SettingFlagsRecord& flags = SettingFlags,
                      std::string* failure = nullptr,
                      const std::vector<ConfigExtraKey>& extra = {});

// The lists of the page's combos whose stored value is not the position.
struct QCListEntry {
    const char* text;
    int32_t code;
};
// Disk Size with capacity "IDEMA": the size code of each entry (none has 16).
std::span<const QCListEntry> QCIdemaDiskSizes();
// Disk Size with capacity "Default" or "Manual": the position is the value.
std::span<const char* const> QCPlainDiskSizes();
// Flash Interface Speed: the speed code of each entry.
std::vector<QCListEntry> QCFlashSpeeds(const SettingFlagsRecord& flags = SettingFlags);
