// The QC Setting page's configuration: which control edits which key, the
// configuration list, loading a configuration into the controls, and the
// edit mode with its checks and saves.
#include <QComboBox>
#include <QSignalBlocker>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "devio/config_list.h"
#include "devio/diagnostics.h"
#include "pages/qc_setting_keys.h"
#include "pages/qc_setting_page.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_writes.h"
#include "settings/parameter_page.h"
#include "settings/password_dlg.h"
#include "settings/smart_option_dlg.h"
#include "state/run_state.h"
#include "ui/prompter.h"

namespace {

using R = SettingFlagsRecord;
using P = CQCSettingPage;

constexpr const char* kAppCaption = "Mastrel";

enum class Kind : uint8_t { kCheck, kCombo, kEdit };
// Controls that exist only under settings words are read only under them.
enum class Gate : uint8_t { kNone, kSataSignal, kL06B };

// Which control edits which key. DISKSIZE and FlashDDRSpeed carry codes in
// their lists' item data; every other combo stores its position.
struct Binding {
    int id;
    Kind kind;
    const char* section;
    const char* key;
    Gate gate = Gate::kNone;
};

// Each section and key here must exist in QCSettingKeyTable, because KeyOf aborts on one that
// doesn't. The row order is also the order of the states in Snapshot. A new row is loaded,
// compared and collected by the loops below, but its control follows the edit mode only when its
// id is also in kEditModeControls or is handled among kDrivenControls.
constexpr Binding kBindings[] = {
    {P::IDC_MODEL_NAME, Kind::kEdit, "TEST", "MODELSTRING"},
    {P::IDC_VENDOR_SPECIFIC, Kind::kEdit, "TEST", "VENDORSPECIFIC"},
    {P::IDC_FW_VERSION, Kind::kEdit, "TEST", "FIRMWAREVERSION"},
    {P::IDC_ISP_VERSION, Kind::kEdit, "TEST", "ISPVersion"},
    {P::IDC_DISK_TYPE, Kind::kCombo, "TEST", "DISKTYPE"},
    {P::IDC_CAPACITY, Kind::kCombo, "TEST", "CAPACITYTYPE"},
    {P::IDC_DISK_SIZE, Kind::kCombo, "TEST", "DISKSIZE"},
    {P::IDC_MANUAL_CAP, Kind::kEdit, "TEST", "MANUALCAP"},
    {P::IDC_SN_LENGTH, Kind::kCombo, "TEST", "SNLEN"},
    {P::IDC_CID_SETTING, Kind::kCombo, "TEST", "PRETEST_OPTION"},
    {P::IDC_FORM_FACTOR, Kind::kCombo, "TEST", "FormFactor"},
    {P::IDC_MANUAL_DRIVING, Kind::kCheck, "TEST", "ManualFlashDriving"},
    {P::IDC_MANUAL_DRIVING_VALUE, Kind::kCombo, "TEST", "ManualFlashDrivingValue"},
    {P::IDC_EXTEND_ERASE, Kind::kCombo, "TEST", "ExtendEraseInterval"},
    {P::IDC_IGNORE_ERASE_FAIL, Kind::kCheck, "TEST", "IgnoreEraseFailStatus"},
    {P::IDC_DRAM_TYPE, Kind::kCombo, "TEST", "DRAMSetting"},
    {P::IDC_DRAM_SIZE, Kind::kCombo, "TEST", "DRAMSize"},
    {P::IDC_DRAM_VENDOR, Kind::kCombo, "TEST", "DRAMVENDOR"},
    {P::IDC_DRAM_CLOCK, Kind::kCombo, "TEST", "DRAMCLOCK"},
    {P::IDC_DUAL_DRAM, Kind::kCheck, "TEST", "DUALDRAM"},
    {P::IDC_ENABLE_DRAM_ECC, Kind::kCheck, "TEST", "EnableDramECC"},
    {P::IDC_FORCE_DRAM_ECC, Kind::kCheck, "TEST", "ForceDramECC"},
    {P::IDC_EARLY_MOVE_RETIRE, Kind::kCheck, "CID", "ENEARLYMOVERETIRE"},
    {P::IDC_EARLY_MOVE_TH, Kind::kCombo, "CID", "EarlyMoveTH"},
    {P::IDC_EARLY_RETIRE_TH, Kind::kCombo, "CID", "EarlyRetireTH"},
    {P::IDC_EARLY_RETIRE_PE, Kind::kEdit, "CID", "EarlyRetirePE"},
    {P::IDC_NCQ, Kind::kCheck, "CID", "ENNCQ"},
    {P::IDC_PROGRAM_FAIL, Kind::kCheck, "CID", "PROGRAMFAILHANDLE"},
    {P::IDC_RETURN_UNC, Kind::kCheck, "CID", "ENUNC"},
    {P::IDC_PARTIAL_SLUMBER, Kind::kCheck, "CID", "FwPartialToSlumber"},
    {P::IDC_STANDBY, Kind::kCheck, "CID", "STANDBY"},
    {P::IDC_HIPM, Kind::kCheck, "CID", "HIPM"},
    {P::IDC_DIPM, Kind::kCheck, "CID", "DIPM"},
    {P::IDC_OUTPUT_UART, Kind::kCheck, "CID", "OutputUART"},
    {P::IDC_MAX_SATA_SPEED, Kind::kCombo, "CID", "MaxSATAspeed"},
    {P::IDC_WRITE_CACHE, Kind::kCheck, "CID", "EnATAWriteCache"},
    {P::IDC_ENABLE_SMART, Kind::kCheck, "CID", "EnableSMART"},
    {P::IDC_HW_WRITE_PROTECT, Kind::kCheck, "CID", "HwWriteProtect"},
    {P::IDC_SCT, Kind::kCheck, "CID", "SCT"},
    {P::IDC_PHY_EVENT, Kind::kCheck, "CID", "PHYEvent"},
    {P::IDC_DEVSLP, Kind::kCheck, "CID", "SupportDEVSLP"},
    {P::IDC_DISABLE_SMART_TEMP, Kind::kCheck, "CID", "DisableSmartTemp"},
    {P::IDC_TOGGLE_DASP, Kind::kCheck, "CID", "ToggleDASP"},
    {P::IDC_DISABLE_SSC, Kind::kCheck, "CID", "DisableSSC"},
    {P::IDC_FLUSH_DRAM, Kind::kCheck, "CID", "FlushDRAM"},
    {P::IDC_DEVSLP_NO_SLUMBER, Kind::kCheck, "CID", "DevSlpNoSlb"},
    {P::IDC_READ_RETRY, Kind::kEdit, "CID", "ReadRetryIteration"},
    {P::IDC_SMART_VENDOR_ID, Kind::kEdit, "CID", "SmartVendorID"},
    {P::IDC_AES, Kind::kCheck, "CID", "AES"},
    {P::IDC_OPAL, Kind::kCheck, "CID", "TCG"},
    {P::IDC_EDRIVE, Kind::kCheck, "CID", "IEEE1667"},
    {P::IDC_OPALITE, Kind::kCheck, "CID", "Opalite"},
    {P::IDC_PYRITE, Kind::kCheck, "CID", "Pyrite"},
    {P::IDC_PSID, Kind::kEdit, "CID", "PSID"},
    {P::IDC_MSID, Kind::kEdit, "CID", "MSID"},
    {P::IDC_WWN16, Kind::kCheck, "CID", "WWN16"},
    {P::IDC_WWN, Kind::kCheck, "CID", "WWN"},
    {P::IDC_WWN_STR, Kind::kEdit, "CID", "WWNStr"},
    {P::IDC_FIX_TEMPERATURE, Kind::kCheck, "CID", "FixDeviceTemperature"},
    {P::IDC_ADJUST_TEMPERATURE, Kind::kEdit, "CID", "AdjustTemperatureValue"},
    {P::IDC_PEAK_TEMPERATURE, Kind::kCheck, "CID", "SetPeakTemp"},
    {P::IDC_DISABLE_SMART_C7, Kind::kCheck, "CID", "DisableSmartC7"},
    {P::IDC_SMART_C7_BE0, Kind::kCheck, "CID", "SmartC7Be0"},
    {P::IDC_DISABLE_L06B, Kind::kCheck, "CID", "DisableL06BDirectWrite", Gate::kL06B},
    {P::IDC_FLASH_SPEED, Kind::kCombo, "CID", "FlashDDRSpeed"},
    {P::IDC_ODT_DIFF_CLOCK, Kind::kCheck, "CID", "EnableODTandDiffClock"},
    {P::IDC_LED_LOW_ACTIVE, Kind::kCheck, "CID", "RDTLedLowActive"},
    {P::IDC_SSC_RANGE, Kind::kCombo, "CID", "SSCRange"},
    {P::IDC_FORCE_IM_SET_FEATURE, Kind::kCheck, "CID", "ForceIMSetFeature"},
    {P::IDC_OUTPUT_STRENGTH, Kind::kCombo, "CID", "OutputDriveStrength"},
    {P::IDC_PRE_EMPHASIS_GEN1, Kind::kEdit, "CID", "SataTxPreEmphasisGen1", Gate::kSataSignal},
    {P::IDC_PRE_EMPHASIS_GEN2, Kind::kEdit, "CID", "SataTxPreEmphasisGen2", Gate::kSataSignal},
    {P::IDC_PRE_EMPHASIS_GEN3, Kind::kEdit, "CID", "SataTxPreEmphasisGen3", Gate::kSataSignal},
    {P::IDC_AMPLITUDE_GEN1, Kind::kEdit, "CID", "SataTxAmplitudeGen1", Gate::kSataSignal},
    {P::IDC_AMPLITUDE_GEN2, Kind::kEdit, "CID", "SataTxAmplitudeGen2", Gate::kSataSignal},
    {P::IDC_AMPLITUDE_GEN3, Kind::kEdit, "CID", "SataTxAmplitudeGen3", Gate::kSataSignal},
    {P::IDC_RX_EQUALIZER, Kind::kCombo, "CID", "SataRxEqualizer", Gate::kSataSignal},
    {P::IDC_ATA_SECURITY, Kind::kCheck, "CID", "EnDarararezATASecurity"},
    {P::IDC_THERMAL_THROTTLING, Kind::kCheck, "CID", "EnThermalThrottling"},
    {P::IDC_STAGE1, Kind::kEdit, "CID", "ThermalThrottlingStage1"},
    {P::IDC_STAGE2, Kind::kEdit, "CID", "ThermalThrottlingStage2"},
    {P::IDC_STAGE3, Kind::kEdit, "CID", "ThermalThrottlingStage3"},
};

// CollectControls passes over a binding whose gate is closed, so that option keeps the value it
// already had instead of one read from a control. The L06B box needs both of its settings words.
bool GateOpen(Gate g, const R& f) {
    switch (g) {
        case Gate::kSataSignal:
            return f.ShowSataSignalAdjustment != 0;
        case Gate::kL06B:
            return f.IntelL06B != 0 && f.ShowL06BDirectWrite != 0;
        case Gate::kNone:
            break;
    }
    return true;
}

// Searches the key table for the exact section and key, case included. Stopping the program on a
// missing row makes a mistake in kBindings show the first time the bindings are walked, rather
// than losing a setting silently. The callers can therefore use the reference without a check.
const ConfigKey& KeyOf(const Binding& b) {
    for (const ConfigKey& row : QCSettingKeyTable()) {
        if (std::strcmp(row.section, b.section) == 0 && std::strcmp(row.key, b.key) == 0) {
            return row;
        }
    }
    std::fprintf(stderr, "[CQCSettingPage]: no key [%s] %s\n", b.section, b.key);
    std::abort();
}

bool IsInteger(const ConfigKey& row) {
    return row.encoding == ConfigEncoding::kInteger;
}

// The whole text as a signed decimal number; nullopt when it is not one.
std::optional<int32_t> WholeDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    const std::string s = text.substr(i, end - i);
    // Eleven characters are enough for the longest 32-bit value, -2147483648, and few enough that
    // std::stoll below can't overflow.
    if (s.empty() || s.size() > 11) return std::nullopt;
    size_t digits = s[0] == '-' || s[0] == '+' ? 1 : 0;
    // A sign with nothing after it is no number; std::stoll would throw on it.
    if (digits == s.size()) return std::nullopt;
    for (size_t k = digits; k < s.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return std::nullopt;
    }
    const long long v = std::stoll(s);
    // Text that passed the length test can still be too large: 9999999999 is refused here.
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Windows file names ignore case, so both paths are mapped and lowered before they are compared.
// "C:\Config\A.ini" and "c:\config\a.ini" count as one file, which lets the saving code skip a
// second question and a copy of a file onto itself.
bool SamePath(const std::string& a, const std::string& b) {
    return Lower(platform::fs::MapPath(a)) == Lower(platform::fs::MapPath(b));
}

// The edits in edit mode follow the mode; the rest are set by their drivers.
constexpr int kEditModeControls[] = {
    P::IDC_SAVE_CONFIG,
    P::IDC_SAVE_CONFIG_AS,
    P::IDC_MODEL_NAME,
    P::IDC_VENDOR_SPECIFIC,
    P::IDC_FW_VERSION,
    P::IDC_ISP_VERSION,
    P::IDC_DISK_TYPE,
    P::IDC_CAPACITY,
    P::IDC_SN_LENGTH,
    P::IDC_DRAM_TYPE,
    P::IDC_DRAM_VENDOR,
    P::IDC_DRAM_SIZE,
    P::IDC_DRAM_CLOCK,
    P::IDC_DUAL_DRAM,
    P::IDC_ENABLE_DRAM_ECC,
    P::IDC_FORCE_DRAM_ECC,
    P::IDC_NCQ,
    P::IDC_PROGRAM_FAIL,
    P::IDC_EARLY_MOVE_RETIRE,
    P::IDC_RETURN_UNC,
    P::IDC_PARTIAL_SLUMBER,
    P::IDC_STANDBY,
    P::IDC_HIPM,
    P::IDC_DIPM,
    P::IDC_OUTPUT_UART,
    P::IDC_MAX_SATA_SPEED,
    P::IDC_WRITE_CACHE,
    P::IDC_ENABLE_SMART,
    P::IDC_HW_WRITE_PROTECT,
    P::IDC_SCT,
    P::IDC_PHY_EVENT,
    P::IDC_DEVSLP,
    P::IDC_DISABLE_SMART_TEMP,
    P::IDC_TOGGLE_DASP,
    P::IDC_DISABLE_SSC,
    P::IDC_FLUSH_DRAM,
    P::IDC_DEVSLP_NO_SLUMBER,
    P::IDC_READ_RETRY,
    P::IDC_SMART_VENDOR_ID,
    P::IDC_AES,
    P::IDC_OPAL,
    P::IDC_WWN16,
    P::IDC_WWN,
    P::IDC_WWN_STR,
    P::IDC_FIX_TEMPERATURE,
    P::IDC_ADJUST_TEMPERATURE,
    P::IDC_DISABLE_SMART_C7,
    P::IDC_SMART_C7_BE0,
    P::IDC_PEAK_TEMPERATURE,
    P::IDC_DISABLE_L06B,
    P::IDC_FLASH_SPEED,
    P::IDC_ODT_DIFF_CLOCK,
    P::IDC_LED_LOW_ACTIVE,
    P::IDC_SSC_RANGE,
    P::IDC_FORCE_IM_SET_FEATURE,
    P::IDC_OUTPUT_STRENGTH,
    P::IDC_PRE_EMPHASIS_GEN1,
    P::IDC_PRE_EMPHASIS_GEN2,
    P::IDC_PRE_EMPHASIS_GEN3,
    P::IDC_AMPLITUDE_GEN1,
    P::IDC_AMPLITUDE_GEN2,
    P::IDC_AMPLITUDE_GEN3,
    P::IDC_RX_EQUALIZER,
    P::IDC_ATA_SECURITY,
    P::IDC_REREVUV_OPTION,
    P::IDC_THERMAL_THROTTLING,
};
// EnableEditControls disables all of these at every change of mode and then enables again the ones
// that the mode, the capacity type and the box handlers allow. A control belongs here when being
// in edit mode is not enough to decide its state.
constexpr int kDrivenControls[] = {
    P::IDC_CID_SETTING,
    P::IDC_FORM_FACTOR,
    P::IDC_MANUAL_DRIVING,
    P::IDC_MANUAL_DRIVING_VALUE,
    P::IDC_EXTEND_ERASE,
    P::IDC_IGNORE_ERASE_FAIL,
    P::IDC_DISK_SIZE,
    P::IDC_MANUAL_CAP,
    P::IDC_EARLY_MOVE_TH,
    P::IDC_EARLY_RETIRE_TH,
    P::IDC_EARLY_RETIRE_PE,
    P::IDC_EDRIVE,
    P::IDC_PSID,
    P::IDC_MSID,
    P::IDC_OPALITE,
    P::IDC_PYRITE,
    P::IDC_STAGE1_LABEL,
    P::IDC_STAGE2_LABEL,
    P::IDC_STAGE3_LABEL,
    P::IDC_STAGE1,
    P::IDC_STAGE2,
    P::IDC_STAGE3,
    P::IDC_STAGE1_RANGE,
    P::IDC_STAGE2_RANGE,
    P::IDC_STAGE3_RANGE,
};

}  // namespace

// --- The configuration list -----------------------------------------------------------

void CQCSettingPage::FillConfigList() {
    QComboBox* list = Combo(IDC_LIST_NO);
    // Clearing and refilling moves the list's current row. Without the blocker the selection
    // handler would run in the middle of the refill and could load a configuration nobody picked.
    const QSignalBlocker block(list);
    list->clear();
    for (int i = 0; i < g_ConfigCount; ++i) {
        // Empty slots are skipped, while g_SelectedConfigIndex is used both as a row of this list
        // and as an index into g_ConfigList. The two agree only as long as no slot before the
        // entry is empty.
        if (g_ConfigList[i]) list->addItem(QString::fromLocal8Bit(g_ConfigList[i]));
    }
}

// Moves the selection without running OnSelchangeConfigList, so callers can put the list back
// after a refusal. An index out of range, such as the -1 of IndexOfConfig, leaves nothing
// selected.
void CQCSettingPage::SelectListNo(int index) {
    QComboBox* list = Combo(IDC_LIST_NO);
    const QSignalBlocker block(list);
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int CQCSettingPage::IndexOfConfig(const std::string& name) const {
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (g_ConfigList[i] && name == g_ConfigList[i]) return i;
    }
    return -1;
}

// Stores the current g_ConfigName, so callers set that name first. A failed write is reported in a
// box and nothing more: the caller goes on with the chosen configuration.
void CQCSettingPage::WriteListNo() {
    std::string failure;
    if (!keys::WriteKey(keys::Set::INITIAL_LISTNO, g_ConfigName, settingFile_, &failure)) {
        ui::MessageBox("Can't write [INITIAL] LISTNO to " + platform::fs::MapPath(settingFile_) +
                           ":\r\n" + failure,
                       "ERROR", ui::MB_ICONERROR);
    }
}

// True means that the action was refused and the operator has been told, so callers return at
// once.
bool CQCSettingPage::RefuseWhileRunning() {
    if (g_MPRunning.load() == 0) return false;
    ui::MessageBox("Thread is running", "");
    return true;
}

bool CQCSettingPage::ConfirmDiscard(const std::string& question) {
    return ui::MessageBox(question, "Question", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES;
}

void CQCSettingPage::OnSelchangeConfigList() {
    QComboBox* list = Combo(IDC_LIST_NO);
    const int sel = list->currentIndex();
    if (sel < 0) return;
    const std::string name = list->itemText(sel).toLocal8Bit().toStdString();
    // The same name picked again is ignored, which keeps the edits on the page. RefreshConfigList
    // clears both the name and the snapshot to get past this line and force a fresh load.
    if (name == shownName_ && !snapshot_.empty()) return;
    // Remembered for the refusals below, which put the list back on the configuration the page
    // still shows.
    const int shown = IndexOfConfig(shownName_);
    // The ports of a run read the configuration the Test page shows.
    if (!shownName_.empty() && RefuseWhileRunning()) {
        SelectListNo(shown);
        return;
    }
    if (editMode_ && HasUnsavedEdits() &&
        !ConfirmDiscard("The changes to \"" + shownName_ +
                        "\" are not saved. Discard them and show \"" + name + "\"?")) {
        SelectListNo(shown);
        return;
    }
    // g_ConfigName holds 63 characters: a longer name would name another file.
    if (name.size() > kConfigNameMax) {
        ui::MessageBox("The configuration name \"" + name +
                           "\" is longer than 63 characters. Please rename the file.",
                       "ERROR", ui::MB_ICONERROR);
        SelectListNo(shown);
        return;
    }
    // From here on the choice is accepted. The shared index and name are set before WriteListNo,
    // which stores g_ConfigName, and before LoadAndShowConfig, which builds the file path from it.
    // An earlier change would leave the globals on a configuration the operator was refused.
    g_SelectedConfigIndex = sel;
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    WriteListNo();
    if (links_.refreshTestPageConfig) links_.refreshTestPageConfig();
    LoadAndShowConfig();
}

// Brings the page to the configuration that g_SelectedConfigIndex points at, where
// OnSelchangeConfigList starts from the row picked in this page's own list. An index outside the
// list or a name too long for g_ConfigName changes nothing.
void CQCSettingPage::ReloadSelectedConfig() {
    QComboBox* list = Combo(IDC_LIST_NO);
    if (g_SelectedConfigIndex < 0 || g_SelectedConfigIndex >= list->count()) return;
    const std::string name = list->itemText(g_SelectedConfigIndex).toLocal8Bit().toStdString();
    if (name.size() > kConfigNameMax) return;
    // The configuration being edited again: the edits stay.
    if (editMode_ && HasUnsavedEdits() && name == shownName_) return;
    if (editMode_ && HasUnsavedEdits() &&
        !ConfirmDiscard("The QC Setting page holds unsaved changes to \"" + shownName_ +
                        "\". Discard them and show \"" + name + "\"?")) {
        // The page keeps showing (and would save) what it was editing.
        SelectListNo(IndexOfConfig(shownName_));
        return;
    }
    SelectListNo(g_SelectedConfigIndex);
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    WriteListNo();
    LoadAndShowConfig();
}

void CQCSettingPage::RefreshConfigList(const std::string& title) {
    ListConfigIniFiles();
    const int index = IndexOfConfig(title);
    // A title that is no longer listed falls back to the first configuration. With an empty list
    // SelectListNo selects nothing, and the handler called below returns at once.
    g_ConfigIndex = g_SelectedConfigIndex = index < 0 ? 0 : index;
    FillConfigList();
    SelectListNo(g_SelectedConfigIndex);
    shownName_.clear();  // what the page showed was just saved
    snapshot_.clear();
    // Called directly because SelectListNo blocks the signal that would otherwise run it. With the
    // name and snapshot just cleared, it does not stop for a run and loads the file again.
    OnSelchangeConfigList();
    // Comes after the load, because LoadAndShowConfig enables the edit controls again while edit
    // mode is still on.
    EnableEditControls(0);
}

// --- Load and show ----------------------------------------------------------------------

void CQCSettingPage::LoadAndShowConfig() {
    configPath_ = programFolder_ + "\\Config\\" + g_ConfigName + ".ini";
    shownName_ = g_ConfigName;
    LoadConfigFile();
    // The controls take their values from options_, so the file has to be loaded first.
    // KeepUnshownValues then reads the controls back, which only makes sense while they show
    // exactly what was loaded. The snapshot comes last, after EnableEditControls, so that values
    // changed by the box handlers don't count as edits.
    ApplyConfigToControls();
    wwn16Backup_.clear();
    KeepUnshownValues();
    // Another configuration chosen while editing is edited in turn.
    if (editMode_) EnableEditControls(1);
    TakeSnapshot();
    // A hand-edited file with odd values loads anyway; the operator is told
    // what was read differently before saving it back.
    if (!loadProblems_.empty()) {
        ui::MessageBox(LoadProblemsText(configPath_, loadProblems_), "WARNING", ui::MB_ICONWARNING);
    }
}

void CQCSettingPage::LoadConfigFile() {
    loadProblems_ = LoadQCSettingKeys(configPath_, options_, flags_);
}

void CQCSettingPage::FillDiskSizeList() {
    QComboBox* size = Combo(IDC_DISK_SIZE);
    const QSignalBlocker block(size);
    size->clear();
    const int32_t stored = options_.DISKSIZE;
    int pos = -1;
    // Capacity position 1 means the IDEMA list, where DISKSIZE is a code kept in the item data.
    // For every other position DISKSIZE is simply the row in the plain list. This is why Capacity
    // must be set before this runs.
    if (Combo(IDC_CAPACITY)->currentIndex() == 1) {
        for (const QCListEntry& e : QCIdemaDiskSizes()) {
            if (e.code == stored && pos < 0) pos = size->count();
            size->addItem(e.text, e.code);
        }
    } else {
        for (const char* text : QCPlainDiskSizes()) size->addItem(text);
        if (stored >= 0 && stored < size->count()) pos = stored;
    }
    // A stored size that the list doesn't have shows the first row, but is marked as unlisted
    // together with the row shown. CollectControls then keeps the stored value until another row
    // is picked, so saving doesn't turn it into the first size.
    unlisted_[IDC_DISK_SIZE] = pos < 0;
    size->setCurrentIndex(pos < 0 ? 0 : pos);
    shownIndex_[IDC_DISK_SIZE] = size->currentIndex();
}

void CQCSettingPage::ApplyConfigToControls() {
    ConfigOptions& o = options_;
    for (const Binding& b : kBindings) {
        // The key row tells where the value lives: intWord is a pointer to an integer member of
        // ConfigOptions, and textWord returns the text buffer inside it.
        const ConfigKey& row = KeyOf(b);
        switch (b.kind) {
            case Kind::kCheck:
                SetCheck(b.id, o.*row.intWord != 0);
                break;
            case Kind::kEdit:
                SetText(b.id, IsInteger(row) ? std::to_string(o.*row.intWord)
                                             : std::string(row.textWord(o)));
                break;
            case Kind::kCombo: {
                if (b.id == IDC_DISK_SIZE) break;  // after Capacity, below
                QComboBox* c = Combo(b.id);
                // Setting the position from the file must not run the handlers meant for a choice
                // by the operator.
                const QSignalBlocker block(c);
                const int32_t value = o.*row.intWord;
                int pos = -1;
                if (b.id == IDC_FLASH_SPEED) {
                    // The flash speed is looked up by its code in the item data. An unknown code
                    // shows the row FlashSpeedIndex names, or the first row if that lies beyond
                    // the list, and is marked as unlisted so that the stored code survives a save.
                    pos = c->findData(value);
                    unlisted_[b.id] = pos < 0;
                    if (pos < 0) pos = o.FlashSpeedIndex < c->count() ? o.FlashSpeedIndex : 0;
                } else {
                    // Other combos store their position. With four entries, a stored 3 selects the
                    // last one, while 4 or -1 selects nothing and is marked as unlisted.
                    unlisted_[b.id] = value < 0 || value >= c->count();
                    pos = unlisted_[b.id] ? -1 : value;
                }
                c->setCurrentIndex(pos);
                shownIndex_[b.id] = c->currentIndex();
                break;
            }
        }
    }
    // Runs after the loop because the list to fill depends on the Capacity position, which the
    // loop sets.
    FillDiskSizeList();
    SetTemperatureLabel();
}

// Takes one text per binding, in table order: "1" or "0" for a box, the text of an edit, the
// position of a combo. Two snapshots can therefore be compared as whole vectors, and an edit that
// is undone by hand counts as no change.
std::vector<std::string> CQCSettingPage::Snapshot() const {
    std::vector<std::string> states;
    for (const Binding& b : kBindings) {
        switch (b.kind) {
            case Kind::kCheck:
                states.push_back(IsChecked(b.id) ? "1" : "0");
                break;
            case Kind::kEdit:
                states.push_back(Text(b.id));
                break;
            case Kind::kCombo:
                states.push_back(std::to_string(Combo(b.id)->currentIndex()));
                break;
        }
    }
    return states;
}

void CQCSettingPage::TakeSnapshot() {
    snapshot_ = Snapshot();
}

bool CQCSettingPage::HasUnsavedEdits() const {
    // A pending WWN16 backup counts as an edit by itself, even when the controls match the
    // snapshot. An empty snapshot means no configuration has been shown yet, so there is nothing
    // to compare with.
    return !wwn16Backup_.empty() || (!snapshot_.empty() && Snapshot() != snapshot_);
}

const std::vector<KeyControl>& CQCSettingPage::KeyControls() {
    // Built once on the first call and then shared. That is enough because kBindings is constant.
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        for (const Binding& b : kBindings) out.emplace_back(b.id, *KeyOf(b).field);
        return out;
    }();
    return controls;
}

std::vector<ConfigExtraKey> CQCSettingPage::ExtraKeys(const ConfigOptions& options) const {
    // The backup of a WWN.ini value goes with the save that uses it.
    if (options.WWN16 != 0 && !wwn16Backup_.empty()) {
        return {{"CID", "WWN16StrBackup", wwn16Backup_}};
    }
    return {};
}

void CQCSettingPage::KeepUnshownValues() {
    // Works on a copy, so that reading the controls back doesn't change the loaded options.
    ConfigOptions now = options_;
    // Asks without boxes, since this runs on loading and not on a request to save. When the
    // temperature text isn't a number there is no usable baseline, and the one of the
    // configuration before is dropped so that it can't be applied to this file.
    if (!CollectControls(now, false)) {
        kept_.Clear();
        return;
    }
    // Pairs what the file holds with what the untouched controls would write. SaveConfigFile
    // passes its writes through kept_.Filter, which relies on this baseline to leave unshown
    // values alone.
    kept_.Open(keys::ConfigReading(configPath_),
               ConfigKeyWrites(QCSettingKeyTable(), now, flags_, ExtraKeys(now), true));
}

// Copies the controls into o and returns 0 when an integer edit holds no number. By then o may be
// partly filled, so callers hand in a copy of options_ and use it only on success. With tell false
// the failure stays silent.
int CQCSettingPage::CollectControls(ConfigOptions& o, bool tell) {
    for (const Binding& b : kBindings) {
        if (!GateOpen(b.gate, flags_)) continue;
        const ConfigKey& row = KeyOf(b);
        switch (b.kind) {
            case Kind::kCheck:
                o.*row.intWord = IsChecked(b.id) ? 1 : 0;
                break;
            case Kind::kEdit: {
                const std::string text = Text(b.id);
                if (IsInteger(row)) {
                    // The Adjust Temperature edit: a signed decimal.
                    const std::optional<int32_t> v = WholeDecimal(text.substr(0, 10));
                    if (!v) {
                        if (!tell) return 0;
                        ui::MessageBox(
                            "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n",
                            "ERROR", ui::MB_ICONERROR);
                        return 0;
                    }
                    o.*row.intWord = *v;
                } else {
                    // The text is cut to textLength before the copy, and the terminator goes right
                    // behind it, so the buffer must hold textLength + 1 bytes.
                    const std::string kept = text.substr(0, row.textLength);
                    char* out = row.textWord(o);
                    std::memcpy(out, kept.data(), kept.size());
                    out[kept.size()] = '\0';
                }
                break;
            }
            case Kind::kCombo: {
                QComboBox* c = Combo(b.id);
                const int pos = c->currentIndex();
                // A stored value with no entry stays unless another is picked.
                if (pos < 0 || (unlisted_[b.id] && pos == shownIndex_[b.id])) break;
                const QVariant item = c->itemData(pos);
                // Lists with codes return the item's code, the others the position itself. This
                // undoes the lookup made in ApplyConfigToControls and FillDiskSizeList.
                o.*row.intWord = item.isValid() ? item.toInt() : pos;
                break;
            }
        }
    }
    // SNLEN is a position in the length list, so position 0 stands for kMinSerialLength characters
    // and each further row for one more. It is derived after the loop, when SNLEN has its new
    // value.
    o.SerialLength = o.SNLEN + kMinSerialLength;
    return 1;
}

// --- Edit and save ----------------------------------------------------------------------

void CQCSettingPage::EnableEditControls(int mode) {
    // Only 1 turns editing on; any other mode turns it off.
    editMode_ = mode == 1;
    for (int id : kEditModeControls) Enable(id, editMode_);
    // Everything driven goes off first, so that a control enabled under earlier choices can't stay
    // on when its condition no longer holds. The steps below enable only what applies now.
    for (int id : kDrivenControls) Enable(id, false);
    // The WWN text is switched on with the rest of the edit controls above and narrowed here: it
    // also needs its box to be checked.
    Enable(IDC_WWN_STR, editMode_ && IsChecked(IDC_WWN));
    if (!editMode_) return;
    for (int id : {IDC_CID_SETTING, IDC_FORM_FACTOR, IDC_MANUAL_DRIVING, IDC_MANUAL_DRIVING_VALUE,
                   IDC_EXTEND_ERASE, IDC_IGNORE_ERASE_FAIL}) {
        Enable(id, true);
    }
    // Capacity position 2 is the manual capacity: the typed value and the size list exclude each
    // other, so exactly one of them is enabled.
    const bool manual = Combo(IDC_CAPACITY)->currentIndex() == 2;
    Enable(IDC_MANUAL_CAP, manual);
    Enable(IDC_DISK_SIZE, !manual);
    // The box handlers are run as if their boxes had been clicked, to bring the controls that
    // depend on them in line. They must follow the blanket disabling above, which would undo their
    // work.
    OnCheckEarlyMoveRetire();
    OnCheckAES();
    OnButtonEnableThermalThrottling();
}

int CQCSettingPage::CheckPassword() {
    // A supplied askPassword replaces the dialog. Either way zero means refused.
    if (links_.askPassword) return links_.askPassword();
    CPasswordDlg dlg(this);
    return dlg.DoModal();
}

void CQCSettingPage::OnButtonEditConfig() {
    if (RefuseWhileRunning()) return;
    if (!CheckPassword()) {
        ui::MessageBox("Password error!", kAppCaption);
        return;
    }
    const bool wasEditing = editMode_;
    EnableEditControls(1);
    // What the rules of the boxes changed is not an edit of the operator's,
    // nor a value anyone chose for the file.
    TakeSnapshot();
    // When the button is pressed again during editing, the controls may already hold the
    // operator's values, and these must not become the baseline of untouched values.
    if (!wasEditing) KeepUnshownValues();
}

// Checks the pre-emphasis and then the amplitude of each generation, and stops at the first bad
// field with one box. The maximum itself is allowed: 79 and 127 pass, 80 and 128 don't. An empty
// text is no number and is refused as well.
int CQCSettingPage::CheckSataSignal() {
    const int pre[] = {IDC_PRE_EMPHASIS_GEN1, IDC_PRE_EMPHASIS_GEN2, IDC_PRE_EMPHASIS_GEN3};
    const int amp[] = {IDC_AMPLITUDE_GEN1, IDC_AMPLITUDE_GEN2, IDC_AMPLITUDE_GEN3};
    for (int gen = 0; gen < 3; ++gen) {
        struct Field {
            int id;
            int32_t max;
            const char* name;
            const char* over;
        };
        const Field fields[] = {
            {pre[gen], 79, "Tx PreEmphasis", "Sata Tx PreEmphasis > 80!"},
            {amp[gen], 127, "Tx Amplitude", "Sata Tx Amplitude > 128!"},
        };
        for (const Field& f : fields) {
            const std::optional<int32_t> v = WholeDecimal(Text(f.id));
            if (!v || *v < 0) {
                ui::MessageBox("Sata " + std::string(f.name) + " Gen" + std::to_string(gen + 1) +
                                   " must be a number from 0 to " + std::to_string(f.max) + "!",
                               kAppCaption);
                return 0;
            }
            if (*v > f.max) {
                ui::MessageBox(f.over, kAppCaption);
                return 0;
            }
        }
    }
    return 1;
}

int CQCSettingPage::Validate(ConfigOptions& candidate) {
    // Starting from the loaded options keeps every value that has no control or whose gate is
    // closed. options_ itself stays as it was, so a refused save changes nothing in memory.
    candidate = options_;
    if (!CollectControls(candidate)) return 0;
    if (IsChecked(IDC_OPAL) && flags_.SkipFillPSID == 0 && std::strlen(candidate.PSID) != 32) {
        ui::MessageBox("Please check PSID length whether is 32!!\n", "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    if (IsChecked(IDC_OPAL) && std::strlen(candidate.MSID) != 16) {
        ui::MessageBox("Please check MSID length whether is 16!!\n", "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    if (candidate.AdjustTemperatureValue < -99 || candidate.AdjustTemperatureValue > 127) {
        ui::MessageBox("Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n",
                       "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    return 1;
}

int CQCSettingPage::SaveConfigFile(const std::string& path, const ConfigOptions& options) {
    // What the next load takes, and a value the controls could not show
    // left as it was unless the person changed its control.
    const std::vector<keys::KeyWrite> writes =
        kept_.Filter(ConfigKeyWrites(QCSettingKeyTable(), options, flags_, ExtraKeys(options)));
    return WriteConfigKeysOrSay(path, writes, flags_);
}

int CQCSettingPage::ValidateAndSave(const std::string& path) {
    // options_ takes the new values only after the file is written. After a failed check or write
    // it still describes the configuration as last loaded or saved, and the page keeps the edits
    // for another try.
    ConfigOptions candidate;
    if (!Validate(candidate)) return 0;
    if (!SaveConfigFile(path, candidate)) return 0;
    options_ = candidate;
    return 1;
}

int CQCSettingPage::OnButtonSaveConfig() {
    if (RefuseWhileRunning()) return 0;
    if (shownName_.empty()) {
        ui::MessageBox("No configuration is selected in List No.", "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    if (!CheckSataSignal()) return 0;
    // The path comes from the name the page shows, not from g_ConfigName, so the edits go to the
    // file they were made for even if the global name has moved on.
    const std::string path = programFolder_ + "\\Config\\" + shownName_ + ".ini";
    if (!ValidateAndSave(path)) return 0;
    // The configuration just written becomes the current one everywhere,
    // and the Test page reads it only now that it holds the saved values.
    configPath_ = path;
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", shownName_.c_str());
    if (const int index = IndexOfConfig(shownName_); index >= 0) g_SelectedConfigIndex = index;
    SelectListNo(g_SelectedConfigIndex);
    WriteListNo();
    if (links_.refreshTestPageConfig) links_.refreshTestPageConfig();
    // The backup is dropped only after the save that wrote it, because ExtraKeys reads it there.
    // While it is set, HasUnsavedEdits stays true.
    wwn16Backup_.clear();
    TakeSnapshot();
    EnableEditControls(0);
    return 1;
}

int CQCSettingPage::OnButtonSaveConfigAs() {
    if (RefuseWhileRunning()) return 0;
    const std::optional<SaveConfigAsName> name = AskSaveConfigAsName(programFolder_);
    if (!name) return 0;
    const std::string& chosen = name->chosen;
    const std::string& title = name->title;
    // Every check before a file is made: a refused save leaves nothing behind.
    ConfigOptions candidate;
    if (!Validate(candidate)) return 0;
    // The configuration is always written to the Config folder under the chosen title. If the
    // operator picked another place, that file becomes a copy made further down.
    const std::string target = programFolder_ + "\\Config\\" + title + ".ini";
    // The file question asked about the chosen file; another configuration of
    // that name in the Config folder is asked about here.
    const bool saved = SaveConfigFileAs(
        configPath_, target, [&] { return SaveConfigFile(target, candidate) != 0; },
        [&] {
            // The same file needs no second question, as its replacement was already asked about
            // when the name was chosen.
            return SamePath(chosen, target) ||
                   ConfirmDiscard("The configuration \"" + title +
                                  "\" already exists in the Config folder. Replace it?");
        });
    if (!saved) return 0;
    options_ = candidate;
    saveAsPath_ = chosen;
    saveAsTitle_ = title;
    configPath_ = target;
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", title.c_str());
    // Must come before RefreshConfigList: edit mode is still on there, and a pending backup would
    // make the selection handler ask whether to discard changes that were just saved.
    wwn16Backup_.clear();
    const bool copied = SamePath(chosen, target) || platform::fs::CopyFile(target, chosen, false);
    // The error is fetched right after the copy, since the file work in RefreshConfigList could
    // replace it.
    const uint32_t copyError = copied ? 0 : platform::GetLastError();
    RefreshConfigList(title);
    if (!copied) {
        ui::MessageBox("The configuration is saved as " + platform::fs::MapPath(target) +
                           ", but it can't be copied to " + chosen + ", error " +
                           std::to_string(copyError),
                       "ERROR", ui::MB_ICONERROR);
        // Returns 0 although the configuration in the Config folder is saved and already selected;
        // only the copy at the chosen place failed.
        return 0;
    }
    return 1;
}

// Copies the file chosen in the last save-as into the Config folder, the opposite direction of the
// copy in OnButtonSaveConfigAs. It uses saveAsPath_ and saveAsTitle_, so a save-as must have set
// them. A file that is already in place counts as success, and a failed copy is only traced.
int CQCSettingPage::CopyLoadConfigAsFileToDefaultDir() {
    const std::string target = programFolder_ + "\\Config\\" + saveAsTitle_ + ".ini";
    if (SamePath(saveAsPath_, target)) return 1;
    if (platform::fs::CopyFile(saveAsPath_, target, false)) return 1;
    TraceLog("[CopyLoadConfigAsFileToDefaultDir]: errorcode = %u\n", platform::GetLastError());
    return 0;
}

// Works on the file at configPath_, not on the edits in the controls. A supplied openSmartOption
// takes the place of the dialog.
void CQCSettingPage::OnButtonRerevuvOption() {
    if (links_.openSmartOption) {
        links_.openSmartOption(configPath_);
        return;
    }
    CSmartOptionDlg dlg(this, flags_);
    dlg.ShowWithConfig(configPath_);
}
