// Writes into a production configuration "\Config\<name>.ini", checked as the
// next load will read them: every value by its key's field, and the file as
// the write would leave it by the same load the Test page, the build and the
// pages run (LoadConfigReading: the fields and the rules across keys). Every
// page and dialog that writes a configuration writes through here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"
#include "state/key_writes.h"
#include "state/setting_flags.h"

// The findings of a load of a configuration, for keys::WriteKeys.
keys::LoadRules ConfigLoadRules(const SettingFlagsRecord& flags = SettingFlags);

// keys::WriteKeys on a configuration, with ConfigLoadRules.
int WriteConfigKeys(std::string_view path, std::span<const keys::KeyWrite> writes,
                    const SettingFlagsRecord& flags = SettingFlags, std::string* failure = nullptr);

// The same, telling a refusal or a failed write in an "ERROR" box that names
// the file and, for each cause, the key and the field its value must fit.
int WriteConfigKeysOrSay(std::string_view path, std::span<const keys::KeyWrite> writes,
                         const SettingFlagsRecord& flags = SettingFlags);
using keys::NotSavedText;

// The next begin serial a run writes back once it has taken one, checked as
// every write of the configuration is: a number the next load would refuse
// (one that no longer gives the chosen rule's WWN, say) is not written, and
// failure says why, so no port takes a number the counter cannot pass on.
int WriteNextSerialBegin(std::string_view path, std::string_view next,
                         const SettingFlagsRecord& flags = SettingFlags,
                         std::string* failure = nullptr);

// What a save of the open rows of a key table writes: each row's text in
// table order, then the extra keys. With readRowsOnly, only the rows whose
// word a load took from the file (its read gate open): a row written but not
// read (a key saved as 0 while its option is off) is the save's own rule,
// never a stored value to keep.
std::vector<keys::KeyWrite> ConfigKeyWrites(std::span<const ConfigKey> keys,
                                            const ConfigOptions& options,
                                            const SettingFlagsRecord& flags = SettingFlags,
                                            const std::vector<ConfigExtraKey>& extra = {},
                                            bool readRowsOnly = false);
