// What the Parameter page's source files share: which control edits which
// configuration key, and the small text helpers of its fields. Only the
// page's own files include it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "settings/config_file.h"
#include "settings/parameter_page.h"
#include "settings/settings_util.h"

namespace parameter_page_detail {

using K = PageControl::Kind;
using R = SettingFlagsRecord;
using settings_util::Format;

inline constexpr const char* kAppCaption = "Mastrel";
inline constexpr const char* kIniFilter = "ini Files (*.ini);;All Files (*)";

// Which settings word a control's apply and read wait for (the controls that
// exist only under a flag).
enum class Gate : uint8_t { kNone, kStrongPage, kVarizi, kSataSignal, kTmp102, kL06B };

bool GateOpen(Gate g, const R& f);

// A control that edits one key of the configuration. Lists, check boxes and
// sliders carry integer words; edits carry texts or integers as the key's
// encoding says. Keys handled by hand (DISKSIZE, FlashDDRSpeed,
// COPYCOMPARETYPE, the copy sliders) are not in this table.
struct Binding {
    int id;
    const char* section;
    const char* key;
    Gate gate = Gate::kNone;
};

// The keyed controls in the page's order.
std::span<const Binding> Bindings();

// The keys a save writes from controls the binding table does not hold (the
// disk size, the flash, the copy-compare sliders, the [CID] copies of [TEST]
// words): a control and one key it gives, for telling which keys the person
// changed.
struct HandBinding {
    int id;
    keys::Cfg key;
};
std::span<const HandBinding> HandBindings();

// The row of the configuration's key table, or nullptr.
const ConfigKey* FindKey(const char* section, const char* key);
bool IsIntegerEncoding(ConfigEncoding e);

// The decimal value of a text as the C run-time reads it (0 when none).
int32_t Decimal(const std::string& text);
// The file name of a path without its folder (either separator).
std::string FileNameOf(const std::string& path);
// The name without its last extension.
std::string TitleOf(const std::string& path);
// What an edit holds of a text: cut to its limit, in upper case where it
// turns letters so.
std::string Fitted(const PageControl& c, const std::string& text);
bool SamePath(const std::string& a, const std::string& b);

}  // namespace parameter_page_detail
