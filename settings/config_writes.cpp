/*
 * Turns the open rows of a key table into key writes and passes them to keys::WriteKeys together
 * with a load check. SaveConfigFile picks the table, SaveConfigKeys has ConfigKeyWrites collect
 * the rows, and WriteConfigKeys attaches the rules, so each save here ends in that one call. The
 * flags matter twice: they decide which gates are open, and the check loads the file under them.
 */
#include "settings/config_writes.h"

#include <cstdio>

#include "platform/error.h"
#include "platform/fs.h"
#include "ui/prompter.h"

namespace {

// The text a row writes.
std::string Formatted(const ConfigKey& row, const ConfigOptions& options) {
    switch (row.encoding) {
        case ConfigEncoding::kText:
        case ConfigEncoding::kSerial:
            // The cast is needed because textWord takes a mutable ConfigOptions; the buffer is
            // only read here and copied into the returned string.
            return row.textWord(const_cast<ConfigOptions&>(options));
        case ConfigEncoding::kPatternOrder:
            return options.*row.stringWord;
        default: {
            // Sixteen characters hold any 32-bit number: -2147483648 takes 11 and the terminator
            // one more.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%d", options.*row.intWord);
            return buffer;
        }
    }
}

}  // namespace

keys::LoadRules ConfigLoadRules(const SettingFlagsRecord& flags) {
    // The flags are captured by value, so the rules stay valid after the caller's record has
    // changed or gone.
    return [flags](std::string_view path, const platform::ini::IniFile& file) {
        // The load fills this throwaway record, so checking a file leaves the options in use
        // untouched.
        ConfigOptions scratch;
        std::vector<keys::KeyProblem> found;
        for (ConfigProblem& p :
             LoadConfigReading(keys::ConfigReading(path, file), scratch, flags)) {
            found.push_back(
                {{}, p.line, std::move(p.section), std::move(p.key), std::move(p.message)});
        }
        return found;
    };
}

int WriteConfigKeys(std::string_view path, std::span<const keys::KeyWrite> writes,
                    const SettingFlagsRecord& flags, std::string* failure) {
    return keys::WriteKeys(keys::FileKind::kConfig, path, writes, failure, ConfigLoadRules(flags));
}

int WriteNextSerialBegin(std::string_view path, std::string_view next,
                         const SettingFlagsRecord& flags, std::string* failure) {
    const keys::KeyWrite write(keys::Cfg::TEST_SERIALBEGIN, std::string(next));
    return WriteConfigKeys(path, std::span(&write, 1), flags, failure);
}

int WriteConfigKeysOrSay(std::string_view path, std::span<const keys::KeyWrite> writes,
                         const SettingFlagsRecord& flags) {
    std::string failure;
    if (WriteConfigKeys(path, writes, flags, &failure)) return 1;
    ui::MessageBox(NotSavedText(path, failure), "ERROR", ui::MB_ICONERROR);
    return 0;
}

std::vector<keys::KeyWrite> ConfigKeyWrites(std::span<const ConfigKey> keys,
                                            const ConfigOptions& options,
                                            const SettingFlagsRecord& flags,
                                            const std::vector<ConfigExtraKey>& extra,
                                            bool readRowsOnly) {
    std::vector<keys::KeyWrite> writes;
    for (const ConfigKey& row : keys) {
        // The row is asked whether it is written at all before its gate is called, since a Never
        // gate is a null pointer.
        if (!row.isWrittenBySave() || !row.write(flags, options)) continue;
        if (readRowsOnly && (!row.isReadByLoader() || !row.read(flags, options))) continue;
        writes.emplace_back(*row.field, Formatted(row, options), row.fieldIndex);
    }
    for (const ConfigExtraKey& k : extra) {
        // Extra keys pass no gate, and they follow the table's rows.
        writes.emplace_back(keys::Declared(keys::FileKind::kConfig, k.section, k.key), k.value);
    }
    return writes;
}

int SaveConfigKeys(std::string_view path, std::span<const ConfigKey> keys,
                   const ConfigOptions& options, const SettingFlagsRecord& flags,
                   std::string* failure, const std::vector<ConfigExtraKey>& extra) {
    // readRowsOnly keeps its default of false here, so rows that are written but not read are
    // saved too.
    return WriteConfigKeys(path, ConfigKeyWrites(keys, options, flags, extra), flags, failure);
}

int SaveConfigFile(std::string_view path, const ConfigOptions& options,
                   const SettingFlagsRecord& flags, std::string* failure,
                   const std::vector<ConfigExtraKey>& extra) {
    return SaveConfigKeys(path, ConfigKeyTable(), options, flags, failure, extra);
}
