#include "settings/config_across_keys.h"

#include <cstring>
#include <optional>
#include <string>

#include "devio/serial_numbers.h"
#include "devio/wwn_builders.h"

namespace {

constexpr size_t kSerialColumns = kSerialMaxLength;

class Rules {
  public:
    Rules(const keys::ConfigReading& config, const ConfigOptions& options,
          const SettingFlagsRecord& flags, const keys::SettingReading* setting)
        : config_(config), options_(options), flags_(flags), setting_(setting) {}

    // The serial keys a rule takes its numbers from hold serials of the
    // length SNLEN gives: another length would be cut, or padded, on its
    // way to the drives.
    void SerialLengths() {
        if (options_.SNRULE != 0 && options_.SNRULE != 1) return;
        const size_t length = static_cast<size_t>(options_.SerialLength);
        for (keys::Cfg id :
             {keys::Cfg::TEST_SERIALBEGIN, keys::Cfg::TEST_SERIALEND, keys::Cfg::TEST_SERIALMASK}) {
            const keys::Field& field = keys::FieldOf(id);
            const std::optional<std::string> raw = config_.Raw(id);
            if (!raw || !field.Refusal(*raw).empty() || raw->size() == length) continue;
            Add(id, "\"" + keys::ShownValue(*raw) + "\" holds " + std::to_string(raw->size()) +
                        " characters; SNLEN " + std::to_string(options_.SNLEN) +
                        " gives serials of " + std::to_string(length));
        }
    }

    // Rule 0 steps the begin serial at the mask's '#' positions.
    void CounterDigits() {
        const size_t at =
            FirstUncountableDigit(options_.SERIALBEGIN, options_.SERIALMASK, flags_.SN16 != 0);
        if (options_.SNRULE != 0 || at == std::string::npos ||
            !UnprintableSerialText(options_.SERIALBEGIN).empty()) {
            return;
        }
        Add(keys::Cfg::TEST_SERIALBEGIN,
            "\"" + std::string(options_.SERIALBEGIN) + "\" holds '" + options_.SERIALBEGIN[at] +
                "' at position " + std::to_string(at + 1) +
                ", where SERIALMASK counts ('#'); the serial counter steps digits only");
    }

    // The key is shared with the VX7081 jobs, whose DRAM byte keeps four
    // bits of it; this generation's DRAM set-up and its QC keep three.
    void DramBits() {
        if (options_.DRAMSize <= 7) return;
        Add(keys::Cfg::TEST_DRAMSize,
            std::to_string(options_.DRAMSize) +
                " is more than the DRAM set-up's three bits hold (0 to 7)");
    }

    // Two copies of one word must say the same: the set is built from the
    // [TEST] words and the QC reads the [CID] copies the save writes beside
    // them; and older readers take from [TEST] the words this program reads
    // from [CID].
    void Copies() {
        CheckCopy(keys::Cfg::CID_ExtendEraseInterval, 0, options_.ExtendEraseInterval, "TEST",
                  false, "which the firmware set is built with");
        if (flags_.ShowIgnoreEraseFailStatus != 0) {
            CheckCopy(keys::Cfg::CID_IgnoreEraseFailStatus, 0, options_.IgnoreEraseFailStatus,
                      "TEST", true, "which the firmware set is built with");
        }
        const int32_t restrict[4] = {options_.RestrictCH0CE, options_.RestrictCH1CE,
                                     options_.RestrictCH2CE, options_.RestrictCH3CE};
        for (int channel = 0; channel < 4; ++channel) {
            CheckCopy(keys::Cfg::TEST_RestrictCHNCE, channel, restrict[channel], "CID", false,
                      "which the build and the run take");
        }
        CheckCopy(keys::Cfg::TEST_WWN16, 0, options_.WWN16, "CID", true,
                  "which the build and the run take");
        CheckCopy(keys::Cfg::TEST_EnLoadPSIDFile, 0, options_.EnLoadPSIDFile, "CID", true,
                  "which the run takes (behind [CID] AES and TCG and [OPTION] EnableLoadPSID)");
    }

    // The begin serial as the run will shape it: right-aligned with [OPTION]
    // SNALIGNRIGHT, made a WWN of by the chosen rule, counted by the QC.
    void SerialShape() {
        if (SerialsFromElsewhere()) return;
        const size_t length = static_cast<size_t>(options_.SerialLength);
        const bool fromBegin = options_.SNRULE == 0 || options_.SNRULE == 1;
        char shaped[kSerialColumns + 1] = {};
        std::string source;
        if (fromBegin) {
            // A begin serial the load could not take as written is told already.
            const std::optional<std::string> raw = config_.Raw(keys::Cfg::TEST_SERIALBEGIN);
            if (!raw || raw->size() != length ||
                !keys::FieldOf(keys::Cfg::TEST_SERIALBEGIN).Refusal(*raw).empty()) {
                return;
            }
            std::memcpy(shaped, raw->data(), length);
            source = "\"" + *raw + "\"";
        } else if (options_.SNRULE == 3) {
            // What a random serial may be: letters and digits, up to Z.
            std::memset(shaped, 'Z', length);
            source = "a random serial (SNRULE 3) such as \"" + std::string(shaped) + "\"";
        } else {
            // The drive's own serial (SNRULE 2), of the length SNLEN gives.
            std::memset(shaped, 'X', length);
            source = "a kept serial (SNRULE 2) of " + std::to_string(length) + " characters";
        }
        if (flags_.SNALIGNRIGHT != 0) {
            AlignSerialRight(shaped);
            source += ", right-aligned in 20 columns by [OPTION] SNALIGNRIGHT,";
        }
        const keys::Cfg at = fromBegin ? keys::Cfg::TEST_SERIALBEGIN : keys::Cfg::TEST_SNRULE;
        if (std::string why = QcCountProblem(shaped, length); !why.empty()) {
            Add(at, source + why);
        }
        if (options_.SNRULE == 2) return;
        if (std::string why = WwnProblem(shaped, length); !why.empty()) Add(at, source + why);
    }

    // The SN changer's serials of the tool state file reach the drives as
    // they stand: each is "DEFAULT" (the port is skipped), empty (the drive
    // keeps a blank one) or a serial of the length SNLEN gives, which the
    // run's WWN rule makes a WWN of and the QC counts whole.
    void ChangerSerials() {
        if (setting_ == nullptr ||
            (flags_.ENSNINDICATOR == 0 && flags_.EnInitCardWithSNChanger == 0))
            return;
        const keys::Field& field = keys::FieldOf(keys::Set::SNINDICATOR_PHYSICALDRIVEN_SN);
        const size_t length = static_cast<size_t>(options_.SerialLength);
        for (int port = 1; port <= 16; ++port) {
            const std::optional<std::string> raw = setting_->Raw(field, port);
            if (!raw || !field.Refusal(*raw).empty()) continue;  // the default, or told already
            if (*raw == "DEFAULT" || raw->empty()) continue;
            const std::string source = "\"" + *raw + "\"";
            if (raw->size() != length) {
                AddSetting(field, port,
                           source + " holds " + std::to_string(raw->size()) +
                               " characters; SNLEN " + std::to_string(options_.SNLEN) + " of " +
                               config_.ShownName() + " gives serials of " + std::to_string(length));
                continue;
            }
            char serial[kSerialColumns + 1] = {};
            std::memcpy(serial, raw->data(), length);
            if (std::string why = QcCountProblem(serial, length); !why.empty()) {
                AddSetting(field, port, source + why);
            }
            if (std::string why = WwnProblem(serial, length); !why.empty()) {
                AddSetting(field, port, source + why);
            }
        }
    }

    std::vector<ConfigProblem> Take() { return std::move(problems_); }

  private:
    // The drives' serials come from scanned labels or the SN changer, not
    // from this configuration (a QC station gives none).
    bool SerialsFromElsewhere() const {
        return flags_.ENABLEBARCODE == 1 || flags_.ENABLEBARCODEWWN == 1 ||
               flags_.ENSNINDICATOR != 0 || flags_.EnInitCardWithSNChanger != 0 ||
               flags_.BeQCTool != 0;
    }

    // The QC counts a drive's serial up to its first blank: what it counts of
    // this one, when that is not the length SNLEN gives.
    std::string QcCountProblem(const char* serial, size_t length) const {
        if (options_.QC == 0 || flags_.BarcodeSNRightJustify != 0) return {};
        const size_t counted = CountedSerialLength(serial, kSerialColumns);
        if (counted == length) return {};
        return " is counted by the QC ([TEST] QC) as " + std::to_string(counted) +
               " characters where SNLEN " + std::to_string(options_.SNLEN) + " gives " +
               std::to_string(length) + ": every drive would fail \"SN Length Mismatch\"";
    }

    // What the run's WWN rule says of this serial, when it makes no WWN of it.
    std::string WwnProblem(const char* serial, size_t length) const {
        const WwnRule rule = ChosenWwnRule(flags_.ENABLEAVANTWWN != 0, flags_.ENABLECPGWWN != 0,
                                           flags_.ENABLEVARAVUWWN != 0, options_.EnVARAVUWWN != 0,
                                           options_.EnCISCOWWN != 0);
        char wwn[kWwnTextBufferSize] = {};
        if (rule == WwnRule::kNone ||
            BuildWwnByRule(rule, serial, static_cast<int>(length), wwn) == 1) {
            return {};
        }
        return std::string(" gives no WWN by ") + WwnRuleKeys(rule) + " (" + WwnRuleText(rule) +
               "): every drive would fail \"Make WWN from serial number fail !!\"";
    }

    // The copy `id` (entry index), when the file holds it as its field takes
    // it, against the word the program takes from [otherSection] (flag: only
    // whether each is 0 counts).
    void CheckCopy(keys::Cfg id, int index, int32_t used, const char* otherSection, bool flag,
                   const char* why) {
        const keys::Field& field = keys::FieldOf(id);
        const std::optional<std::string> stored = config_.Raw(field, index);
        if (!stored || !field.Refusal(*stored).empty()) return;
        const int32_t value = config_.Int(field, index);
        if (flag ? (value != 0) == (used != 0) : value == used) return;
        Add(id,
            "\"" + *stored + "\" differs from [" + otherSection + "] " + field.KeyName(index) +
                " " + std::to_string(used) + ", " + why + "; the two must hold the same value",
            index);
    }

    void Add(keys::Cfg id, std::string message, int index = 0) {
        const keys::Field& field = keys::FieldOf(id);
        const std::string key = field.KeyName(index);
        problems_.push_back({field.section, key, std::move(message), config_.LineOf(field, index)});
    }
    void AddSetting(const keys::Field& field, int index, std::string message) {
        const std::string key = field.KeyName(index);
        ConfigProblem p{field.section, key, std::move(message), setting_->LineOf(field, index)};
        p.file = setting_->ShownName();
        problems_.push_back(std::move(p));
    }

    const keys::ConfigReading& config_;
    const ConfigOptions& options_;
    const SettingFlagsRecord& flags_;
    const keys::SettingReading* setting_;
    std::vector<ConfigProblem> problems_;
};

}  // namespace

std::vector<ConfigProblem> CheckConfigAcrossKeys(const keys::ConfigReading& config,
                                                 const ConfigOptions& options,
                                                 const SettingFlagsRecord& flags,
                                                 const keys::SettingReading* setting) {
    Rules rules(config, options, flags, setting);
    rules.SerialLengths();
    rules.CounterDigits();
    rules.DramBits();
    rules.Copies();
    rules.SerialShape();
    rules.ChangerSerials();
    return rules.Take();
}
