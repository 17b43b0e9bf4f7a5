// What the key tables share (the Parameter page's in config_file.cpp and the
// QC Setting page's in pages/qc_setting_keys.cpp): the gates that decide
// whether a row is read or written, and the builders of rows.
#pragma once

#include <cstdint>
#include <utility>

#include "settings/config_file.h"
#include "state/setting_flags.h"

// Open always, never, or under one settings flag set (On) or clear (Off),
// and the gates that both tables put on the same keys.
namespace config_gates {
inline bool Always(const SettingFlagsRecord&, const ConfigOptions&) {
    return true;
}
inline constexpr ConfigGate Never = nullptr;
template <int32_t SettingFlagsRecord::*F>
bool On(const SettingFlagsRecord& f, const ConfigOptions&) {
    return f.*F != 0;
}
template <int32_t SettingFlagsRecord::*F>
bool Off(const SettingFlagsRecord& f, const ConfigOptions&) {
    return f.*F == 0;
}
// The L06B direct write is offered only on that flash with its option shown.
inline bool L06BDirectWrite(const SettingFlagsRecord& f, const ConfigOptions&) {
    return f.IntelL06B != 0 && f.ShowL06BDirectWrite != 0;
}
// Stage 1 is the one stage that the basic thermal throttle uses too: it is
// shown (and so read and written) under either option.
inline bool ThermalStage1(const SettingFlagsRecord& f, const ConfigOptions&) {
    return f.ShowThermalStage != 0 || f.EnableBasicThermalThrottle != 0;
}
// SmartC7Be0 where its check box is shown. The Parameter page also reads it
// under its SMART option dialog, which the QC Setting page does not have.
inline bool SmartC7Shown(const SettingFlagsRecord& f, const ConfigOptions&) {
    return f.ShowSmartC7Always0Option != 0 || f.RerevuvLog != 0;
}
}  // namespace config_gates

// A text row (kText, or kSerial) for the ConfigOptions buffer Word, keeping
// the characters the buffer holds; section, key and default are the
// declaration's of key `id`.
template <auto Word>
ConfigKey TextConfigKey(keys::Cfg id, ConfigGate read, ConfigGate write,
                        ConfigEncoding encoding = ConfigEncoding::kText) {
    ConfigKey row = ConfigKeyOf(id, encoding, read, write);
    row.textWord = [](ConfigOptions& o) -> char* { return o.*Word; };
    row.textLength = static_cast<uint16_t>(sizeof(std::declval<ConfigOptions&>().*Word) - 1);
    return row;
}

// The Parameter page's row of [section] key (its word, encoding and default)
// under other gates, so that another table defines none of them twice. A key
// the Parameter page's table lacks is a fault of the caller's table: it stops
// the program, naming the key.
ConfigKey RegatedConfigKey(const char* section, const char* key, ConfigGate read, ConfigGate write);
