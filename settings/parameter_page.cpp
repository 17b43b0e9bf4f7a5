#include "settings/parameter_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "devio/shared_helpers.h"
#include "devio/text_helpers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "settings/password_dlg.h"
#include "settings/settings_util.h"
#include "state/run_state.h"
#include "ui/prompter.h"

CParameterPage* g_pParameterPage = nullptr;
int g_ConfigIndex = 0;
int g_SelectedConfigIndex = 0;
char g_ConfigName[kConfigNameMax + 1] = {};

namespace {

using K = PageControl::Kind;
using R = SettingFlagsRecord;

constexpr const char* kAppCaption = "Mastrel";
constexpr const char* kIniFilter = "ini Files (*.ini);;All Files (*)";

// Which settings word a control's apply and read wait for (the controls that
// exist only under a flag).
enum class Gate : uint8_t { kNone, kStrongPage, kVarizi, kSataSignal, kTmp102, kL06B };

bool GateOpen(Gate g, const R& f) {
    switch (g) {
        case Gate::kNone:
            return true;
        case Gate::kStrongPage:
            return f.ShowWholeDriveStrongPage != 0;
        case Gate::kVarizi:
            return f.ShowVARIZIzozavuCustomization != 0;
        case Gate::kSataSignal:
            return f.ShowSataSignalAdjustment != 0;
        case Gate::kTmp102:
            return f.ShowTMP102 != 0;
        case Gate::kL06B:
            return f.IntelL06B != 0 && f.ShowL06BDirectWrite != 0;
    }
    return false;
}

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

const Binding kBindings[] = {
    {pp::IDC_TIMEOUT, "TEST", "TIMEOUT"},
    {pp::IDC_PRETEST, "TEST", "PRETEST"},
    {pp::IDC_PRETEST_OPTION, "TEST", "PRETEST_OPTION"},
    {pp::IDC_DOWNLOAD_ISP, "TEST", "DOWNLOADISP"},
    {pp::IDC_ISP_TYPE, "TEST", "ISP_TYPE"},
    {pp::IDC_NO_RAID_ISP, "TEST", "DownloadNoRaidISP"},
    {pp::IDC_DOWNLOAD_SPI, "TEST", "DOWNLOADSPI"},
    {pp::IDC_CHECK_RDT, "TEST", "CHECKRDT"},
    {pp::IDC_COPY_TEST, "TEST", "COPYCOMPARE"},
    {pp::IDC_QC, "TEST", "QC"},
    {pp::IDC_MODEL, "TEST", "MODELSTRING"},
    {pp::IDC_VENDOR_SPECIFIC, "TEST", "VENDORSPECIFIC"},
    {pp::IDC_FW_VERSION, "TEST", "FIRMWAREVERSION"},
    {pp::IDC_DISK_TYPE, "TEST", "DISKTYPE"},
    {pp::IDC_CAPACITY, "TEST", "CAPACITYTYPE"},
    {pp::IDC_MANUAL_CAP, "TEST", "MANUALCAP"},
    {pp::IDC_SN_RULE, "TEST", "SNRULE"},
    {pp::IDC_SN_LEN, "TEST", "SNLEN"},
    {pp::IDC_SERIAL_BEGIN, "TEST", "SERIALBEGIN"},
    {pp::IDC_SERIAL_END, "TEST", "SERIALEND"},
    {pp::IDC_SERIAL_MASK, "TEST", "SERIALMASK"},
    {pp::IDC_AUTO_DATE_MASK, "TEST", "AUTODATEMASK"},
    {pp::IDC_AUTO_DATE_ADJUST, "TEST", "AUTODATEADJUST"},
    {pp::IDC_MASK_START, "TEST", "STARTMASKCHAR"},
    {pp::IDC_MASK_END, "TEST", "ENDMASKCHAR"},
    {pp::IDC_HEX_CHAR, "TEST", "HEXCHAR"},
    {pp::IDC_STRONG_PAGE, "TEST", "STRONGPAGEMODE", Gate::kStrongPage},
    {pp::IDC_ADJ_FAIL_BYPASS, "TEST", "ADJUSTTRANNINGFAILBYPASS"},
    {pp::IDC_ADJ_CHANNEL_CE, "TEST", "AdjustChannelCE"},
    {pp::IDC_FORM_FACTOR, "TEST", "FormFactor"},
    {pp::IDC_MANUAL_DRIVING, "TEST", "ManualFlashDriving"},
    {pp::IDC_MANUAL_DRIVING_LIST, "TEST", "ManualFlashDrivingValue"},
    {pp::IDC_EXTEND_ERASE, "TEST", "ExtendEraseInterval"},
    {pp::IDC_RUN_2_PLANE, "TEST", "Run2Plane"},
    {pp::IDC_IGNORE_ERASE_FAIL, "TEST", "IgnoreEraseFailStatus"},
    {pp::IDC_TRAN_ADJ_MAX_ECC, "TEST", "TranAdjMaxECC"},
    {pp::IDC_SYNC_MODE, "TEST", "SyncMode"},
    {pp::IDC_ASYNC_MODE, "TEST", "AsyncMode"},
    {pp::IDC_PROGRAM_MTP, "TEST", "EnProgramMTP", Gate::kVarizi},
    {pp::IDC_DRAM_SETTING, "TEST", "DRAMSetting"},
    {pp::IDC_DRAM_VENDOR, "TEST", "DRAMVENDOR"},
    {pp::IDC_DRAM_CLOCK, "TEST", "DRAMCLOCK"},
    {pp::IDC_DRAM_SIZE, "TEST", "DRAMSize"},
    {pp::IDC_DRAM_LOOP, "TEST", "DRAMTESTLOOP"},
    {pp::IDC_DUAL_DRAM, "TEST", "DUALDRAM"},
    {pp::IDC_DRAM_ECC, "TEST", "EnableDramECC"},
    {pp::IDC_FORCE_DRAM_ECC, "TEST", "ForceDramECC"},
    {pp::IDC_NCQ, "CID", "ENNCQ"},
    {pp::IDC_PROGRAM_FAIL_HANDLE, "CID", "PROGRAMFAILHANDLE"},
    {pp::IDC_EARLY_MOVE, "CID", "ENEARLYMOVERETIRE"},
    {pp::IDC_RETURN_UNC, "CID", "ENUNC"},
    {pp::IDC_STANDBY, "CID", "STANDBY"},
    {pp::IDC_DIPM, "CID", "DIPM"},
    {pp::IDC_HIPM, "CID", "HIPM"},
    {pp::IDC_PARTIAL_SLUMBER, "CID", "FwPartialToSlumber"},
    {pp::IDC_OUTPUT_UART, "CID", "OutputUART"},
    {pp::IDC_MAX_SATA_SPEED, "CID", "MaxSATAspeed"},
    {pp::IDC_WRITE_CACHE, "CID", "EnATAWriteCache"},
    {pp::IDC_STAGE1, "CID", "ThermalThrottlingStage1"},
    {pp::IDC_STAGE2, "CID", "ThermalThrottlingStage2"},
    {pp::IDC_DEVICE_CATEGORY, "CID", "DeviceCategory"},
    {pp::IDC_NAND_PE_CYCLE, "CID", "NandPECycle"},
    {pp::IDC_FLASH_ODT, "CID", "FLASHODT"},
    {pp::IDC_ENABLE_SMART, "CID", "EnableSMART"},
    {pp::IDC_DARARAREZ_SECURITY, "CID", "EnDarararezATASecurity"},
    {pp::IDC_HW_WRITE_PROTECT, "CID", "HwWriteProtect"},
    {pp::IDC_STAGE3, "CID", "ThermalThrottlingStage3"},
    {pp::IDC_OUTPUT_STRENGTH, "CID", "OutputDriveStrength"},
    {pp::IDC_EARLY_MOVE_TH, "CID", "EarlyMoveTH"},
    {pp::IDC_EARLY_RETIRE_TH, "CID", "EarlyRetireTH"},
    {pp::IDC_LTS_SETUP_TIME, "CID", "LTSSetupTime"},
    {pp::IDC_LTS_TEST_TIME, "CID", "LTSTestTime"},
    {pp::IDC_FIX_TEMPERATURE, "CID", "FixDeviceTemperature"},
    {pp::IDC_DO_RDT, "CID", "DoRDT"},
    {pp::IDC_DO_LTS, "CID", "DoLTS"},
    {pp::IDC_SET_PEAK_TEMP, "CID", "SetPeakTemp"},
    {pp::IDC_DISABLE_SMART_C7, "CID", "DisableSmartC7"},
    {pp::IDC_SMART_C7_BE_0, "CID", "SmartC7Be0"},
    {pp::IDC_SCT, "CID", "SCT"},
    {pp::IDC_PHY_EVENT, "CID", "PHYEvent"},
    {pp::IDC_WWN16, "CID", "WWN16"},
    {pp::IDC_WWN, "CID", "WWN"},
    {pp::IDC_WWN_TEXT, "CID", "WWNStr"},
    {pp::IDC_DEVSLP, "CID", "SupportDEVSLP"},
    {pp::IDC_DISABLE_SMART_TEMP, "CID", "DisableSmartTemp"},
    {pp::IDC_TOGGLE_DASP, "CID", "ToggleDASP"},
    {pp::IDC_DISABLE_SSC, "CID", "DisableSSC"},
    {pp::IDC_FLUSH_DRAM, "CID", "FlushDRAM"},
    {pp::IDC_DEVSLP_NO_SLUMBER, "CID", "DevSlpNoSlb"},
    {pp::IDC_READ_RETRY, "CID", "ReadRetryIteration"},
    {pp::IDC_SMART_VENDOR_ID, "CID", "SmartVendorID"},
    {pp::IDC_TX_PRE_GEN1, "CID", "SataTxPreEmphasisGen1", Gate::kSataSignal},
    {pp::IDC_TX_PRE_GEN2, "CID", "SataTxPreEmphasisGen2", Gate::kSataSignal},
    {pp::IDC_TX_PRE_GEN3, "CID", "SataTxPreEmphasisGen3", Gate::kSataSignal},
    {pp::IDC_TX_AMP_GEN1, "CID", "SataTxAmplitudeGen1", Gate::kSataSignal},
    {pp::IDC_TX_AMP_GEN2, "CID", "SataTxAmplitudeGen2", Gate::kSataSignal},
    {pp::IDC_TX_AMP_GEN3, "CID", "SataTxAmplitudeGen3", Gate::kSataSignal},
    {pp::IDC_THRML_CLBRT_A, "CID", "ThrmlClbrtA", Gate::kVarizi},
    {pp::IDC_THRML_CLBRT_B, "CID", "ThrmlClbrtB", Gate::kVarizi},
    {pp::IDC_EARLY_RETIRE_PE, "CID", "EarlyRetirePE"},
    {pp::IDC_RX_EQUALIZER, "CID", "SataRxEqualizer", Gate::kSataSignal},
    {pp::IDC_TMP102, "CID", "TMP102", Gate::kTmp102},
    {pp::IDC_L06B_DIRECT_WRITE, "CID", "DisableL06BDirectWrite", Gate::kL06B},
    {pp::IDC_ODT_DIFF_CLOCK, "CID", "EnableODTandDiffClock"},
    {pp::IDC_LED_LOW_ACTIVE, "CID", "RDTLedLowActive"},
    {pp::IDC_FORCE_IM_SET_FEATURE, "CID", "ForceIMSetFeature"},
    {pp::IDC_ADJUST_TEMPERATURE, "CID", "AdjustTemperatureValue"},
    {pp::IDC_SSC_RANGE, "CID", "SSCRange"},
    {pp::IDC_THERMAL_THROTTLING, "CID", "EnThermalThrottling"},
    {pp::IDC_VAULTING_ZONE, "CID", "VaultingZoneThreshold", Gate::kVarizi},
};

const ConfigKey* FindKey(const char* section, const char* key) {
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (std::strcmp(row.section, section) == 0 && std::strcmp(row.key, key) == 0) return &row;
    }
    return nullptr;
}

bool IsIntegerEncoding(ConfigEncoding e) {
    return e != ConfigEncoding::kText && e != ConfigEncoding::kSerial &&
           e != ConfigEncoding::kPatternOrder;
}

// The decimal value of a text as the C run-time reads it (0 when none).
int32_t Decimal(const std::string& text) {
    return DecStrToInt(text.c_str());
}

using settings_util::Format;

// The file name of a path without its folder (either separator).
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its last extension.
std::string TitleOf(const std::string& path) {
    std::string name = FileNameOf(path);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// What an edit holds of a text: cut to its limit, in upper case where it
// turns letters so.
std::string Fitted(const PageControl& c, const std::string& text) {
    std::string cut = c.limit > 0 ? text.substr(0, static_cast<size_t>(c.limit)) : text;
    if (c.upperCase) {
        for (char& ch : cut) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return cut;
}

bool SamePath(const std::string& a, const std::string& b) {
    return platform::fs::MapPath(a) == platform::fs::MapPath(b);
}

// Controls enabled and disabled with the editor.
const int kEditingControls[] = {
    pp::IDC_FLASH_LIST,
    pp::IDC_FLASH_AUTO,
    pp::IDC_FLASH_MANUAL,
    pp::IDC_SAVE_CONFIG,
    pp::IDC_SAVE_CONFIG_AS,
    pp::IDC_TIMEOUT,
    pp::IDC_PRETEST,
    pp::IDC_DOWNLOAD_ISP,
    pp::IDC_NO_RAID_ISP,
    pp::IDC_DOWNLOAD_SPI,
    pp::IDC_CHECK_RDT,
    pp::IDC_COPY_TEST,
    pp::IDC_COPY_TYPE0,
    pp::IDC_COPY_TYPE1,
    pp::IDC_COPY_PERCENT,
    pp::IDC_COPY_SIZE,
    pp::IDC_COPY_SET,
    pp::IDC_QC,
    pp::IDC_LTS_SETUP_TIME,
    pp::IDC_LTS_TEST_TIME,
    pp::IDC_DO_RDT,
    pp::IDC_DO_LTS,
    pp::IDC_MODEL,
    pp::IDC_VENDOR_SPECIFIC,
    pp::IDC_FW_VERSION,
    pp::IDC_DISK_TYPE,
    pp::IDC_CAPACITY,
    pp::IDC_SN_RULE,
    pp::IDC_SN_LEN,
    pp::IDC_SERIAL_BEGIN,
    pp::IDC_SERIAL_END,
    pp::IDC_SERIAL_MASK,
    pp::IDC_AUTO_DATE_MASK,
    pp::IDC_DRAM_SETTING,
    pp::IDC_DRAM_SIZE,
    pp::IDC_DRAM_VENDOR,
    pp::IDC_DRAM_CLOCK,
    pp::IDC_DRAM_LOOP,
    pp::IDC_DUAL_DRAM,
    pp::IDC_DRAM_ECC,
    pp::IDC_FORCE_DRAM_ECC,
    pp::IDC_NCQ,
    pp::IDC_PROGRAM_FAIL_HANDLE,
    pp::IDC_EARLY_MOVE,
    pp::IDC_RETURN_UNC,
    pp::IDC_PARTIAL_SLUMBER,
    pp::IDC_STANDBY,
    pp::IDC_HIPM,
    pp::IDC_DIPM,
    pp::IDC_OUTPUT_UART,
    pp::IDC_MAX_SATA_SPEED,
    pp::IDC_WRITE_CACHE,
    pp::IDC_ENABLE_SMART,
    pp::IDC_HW_WRITE_PROTECT,
    pp::IDC_SCT,
    pp::IDC_PHY_EVENT,
    pp::IDC_DEVSLP,
    pp::IDC_DISABLE_SMART_TEMP,
    pp::IDC_TOGGLE_DASP,
    pp::IDC_DISABLE_SSC,
    pp::IDC_FLUSH_DRAM,
    pp::IDC_DEVSLP_NO_SLUMBER,
    pp::IDC_READ_RETRY,
    pp::IDC_SMART_VENDOR_ID,
    pp::IDC_WWN16,
    pp::IDC_WWN,
    pp::IDC_WWN_TEXT,
    pp::IDC_FIX_TEMPERATURE,
    pp::IDC_ADJUST_TEMPERATURE,
    pp::IDC_DISABLE_SMART_C7,
    pp::IDC_SMART_C7_BE_0,
    pp::IDC_SET_PEAK_TEMP,
    pp::IDC_L06B_DIRECT_WRITE,
    pp::IDC_FLASH_SPEED,
    pp::IDC_ODT_DIFF_CLOCK,
    pp::IDC_LED_LOW_ACTIVE,
    pp::IDC_SSC_RANGE,
    pp::IDC_FORCE_IM_SET_FEATURE,
    pp::IDC_OUTPUT_STRENGTH,
    pp::IDC_FLASH_ODT,
    pp::IDC_TX_PRE_GEN1,
    pp::IDC_TX_PRE_GEN2,
    pp::IDC_TX_PRE_GEN3,
    pp::IDC_TX_AMP_GEN1,
    pp::IDC_TX_AMP_GEN2,
    pp::IDC_TX_AMP_GEN3,
    pp::IDC_RX_EQUALIZER,
    pp::IDC_DARARAREZ_SECURITY,
    pp::IDC_REREVUV_OPTION,
    pp::IDC_THERMAL_THROTTLING,
    pp::IDC_DEVICE_CATEGORY,
    pp::IDC_NAND_PE_CYCLE,
    pp::IDC_TMP102,
    pp::IDC_OTHER_SETTING,
    pp::IDC_POWER_ON_SWAP_ACT0,
    pp::IDC_SUPPORT_CFAST,
    pp::IDC_VAULTING_ZONE,
    pp::IDC_THRML_CLBRT_A,
    pp::IDC_THRML_CLBRT_B,
};

// Controls that their own rules enable; the lock disables them whatever the flag.
const int kDependentControls[] = {
    pp::IDC_PRETEST_OPTION,   pp::IDC_ISP_TYPE,        pp::IDC_QC_SETTING,
    pp::IDC_DISK_SIZE,        pp::IDC_MANUAL_CAP,      pp::IDC_HEX_CHAR,
    pp::IDC_MASK_START,       pp::IDC_MASK_END,        pp::IDC_AUTO_DATE_ADJUST,
    pp::IDC_STRONG_PAGE,      pp::IDC_ADJ_FAIL_BYPASS, pp::IDC_ADJ_CHANNEL_CE,
    pp::IDC_CHANNEL_CE_SET,   pp::IDC_PROGRAM_MTP,     pp::IDC_MTP_SET,
    pp::IDC_FORM_FACTOR,      pp::IDC_MANUAL_DRIVING,  pp::IDC_MANUAL_DRIVING_LIST,
    pp::IDC_EXTEND_ERASE,     pp::IDC_RUN_2_PLANE,     pp::IDC_IGNORE_ERASE_FAIL,
    pp::IDC_TRAN_ADJ_MAX_ECC, pp::IDC_SHORT_STROKE,    pp::IDC_SYNC_MODE,
    pp::IDC_ASYNC_MODE,       pp::IDC_EARLY_MOVE_TH,   pp::IDC_EARLY_RETIRE_TH,
    pp::IDC_EARLY_RETIRE_PE,  pp::IDC_STAGE1,          pp::IDC_STAGE2,
    pp::IDC_STAGE3,
};

const int kPretestControls[] = {
    pp::IDC_PRETEST_OPTION, pp::IDC_STRONG_PAGE,         pp::IDC_ADJ_FAIL_BYPASS,
    pp::IDC_ADJ_CHANNEL_CE, pp::IDC_ODT_DIFF_CLOCK,      pp::IDC_FORM_FACTOR,
    pp::IDC_MANUAL_DRIVING, pp::IDC_MANUAL_DRIVING_LIST, pp::IDC_EXTEND_ERASE,
    pp::IDC_RUN_2_PLANE,    pp::IDC_IGNORE_ERASE_FAIL,   pp::IDC_TRAN_ADJ_MAX_ECC,
    pp::IDC_SHORT_STROKE,   pp::IDC_SYNC_MODE,           pp::IDC_ASYNC_MODE,
    pp::IDC_PROGRAM_MTP,
};

const int kLtsControls[] = {pp::IDC_LTS_SETUP_LABEL, pp::IDC_LTS_SETUP_TIME, pp::IDC_LTS_TEST_LABEL,
                            pp::IDC_LTS_TEST_TIME};
const int kStageControls[] = {pp::IDC_STAGE1,       pp::IDC_STAGE2,       pp::IDC_STAGE3,
                              pp::IDC_STAGE1_RANGE, pp::IDC_STAGE2_RANGE, pp::IDC_STAGE3_RANGE};

}  // namespace

// --- Construction ----------------------------------------------------------

CParameterPage::CParameterPage(bool hasWindow, const SettingFlagsRecord& flags)
    : flags_(flags), hasWindow_(hasWindow), flash_("", "") {
    ResetConfigOptions(options_);
    BuildControls();
    BindHandlers();
}

CParameterPage::~CParameterPage() {
    if (g_pParameterPage == this) g_pParameterPage = nullptr;
}

void CParameterPage::Add(int id, K kind, const char* caption, const char* group, int limit) {
    PageControl c;
    c.kind = kind;
    c.caption = caption;
    c.group = group;
    c.limit = limit;
    controls_[id] = std::move(c);
    order_.push_back(id);
}

void CParameterPage::BuildControls() {
    using namespace pp;
    const char* g = "Configuration";
    Add(IDC_LIST_NO, K::kList, "List No.", g);
    Add(IDC_EDIT_CONFIG, K::kButton, "Edit Config", g);
    Add(IDC_SAVE_CONFIG, K::kButton, "Save Config", g);
    Add(IDC_SAVE_CONFIG_AS, K::kButton, "Save Config As", g);
    Add(IDC_LOAD_CONFIG_FROM, K::kCheck, "Load Config from", g);
    Add(IDC_LOAD_CONFIG_PATH, K::kEdit, "", g);
    Add(IDC_BROWSE_CONFIG, K::kButton, "...", g);
    Add(IDC_CREATE_CSS, K::kButton, "Create CSS File with All Parameter", g);
    g = "Flash";
    Add(IDC_FLASH_NAME, K::kEdit, "Flash", g, 63);
    Add(IDC_FLASH_LIST, K::kList, "Flash List", g);
    Add(IDC_FLASH_MANUAL, K::kButton, "Manual", g);
    Add(IDC_FLASH_AUTO, K::kButton, "Auto", g);
    Add(IDC_FLASH_SPEED, K::kList, "Flash Interface Speed", g);
    Add(IDC_ODT_DIFF_CLOCK, K::kCheck, "Enable ODT and Diff. Clock", g);
    Add(IDC_OUTPUT_STRENGTH, K::kList, "Output Drive Strength", g);
    Add(IDC_FLASH_ODT, K::kList, "Flash ODT", g);
    Add(IDC_SSC_RANGE, K::kList, "SSC Range", g);
    g = "Test Items";
    Add(IDC_TIMEOUT, K::kEdit, "Fail TimeOut", g, 6);
    Add(IDC_PRETEST, K::kCheck, "Pretest", g);
    Add(IDC_PRETEST_OPTION, K::kList, "Pretest Option", g);
    Add(IDC_DOWNLOAD_ISP, K::kCheck, "Download ISP", g);
    Add(IDC_ISP_TYPE, K::kList, "ISP Type", g);
    Add(IDC_NO_RAID_ISP, K::kCheck, "No RAID ISP", g);
    Add(IDC_DOWNLOAD_SPI, K::kCheck, "Download SPI", g);
    Add(IDC_CHECK_RDT, K::kCheck, "Check RDT", g);
    Add(IDC_DO_RDT, K::kCheck, "Do RDT", g);
    Add(IDC_RDT_SET, K::kButton, "RDT Set", g);
    Add(IDC_DO_LTS, K::kCheck, "Do LTS", g);
    Add(IDC_LTS_SETUP_LABEL, K::kLabel, "LTS Setup Time (mins)", g);
    Add(IDC_LTS_SETUP_TIME, K::kEdit, "", g, 3);
    Add(IDC_LTS_TEST_LABEL, K::kLabel, "LTS Test Time (mins)", g);
    Add(IDC_LTS_TEST_TIME, K::kEdit, "", g, 3);
    Add(IDC_QC, K::kCheck, "QC Procedure", g);
    Add(IDC_QC_SETTING, K::kButton, "QC Setting", g);
    g = "Copy Compare";
    Add(IDC_COPY_TEST, K::kCheck, "Copy Test", g);
    Add(IDC_COPY_SET, K::kButton, "Set", g);
    Add(IDC_COPY_TYPE0, K::kRadio, "Percentage", g);
    Add(IDC_COPY_TYPE1, K::kRadio, "Size", g);
    Add(IDC_COPY_PERCENT, K::kSlider, "", g);
    Add(IDC_COPY_PERCENT_TEXT, K::kLabel, "   0%", g);
    Add(IDC_COPY_SIZE, K::kSlider, "", g);
    Add(IDC_COPY_SIZE_TEXT, K::kLabel, "   0 MB", g);
    g = "Identity";
    Add(IDC_MODEL, K::kEdit, "Model Name", g, 40);
    Add(IDC_VENDOR_SPECIFIC, K::kEdit, "Vendor Specific", g, 62);
    Add(IDC_FW_VERSION, K::kEdit, "Firmware Version", g, 8);
    Add(IDC_DISK_TYPE, K::kList, "Disk Type", g);
    Add(IDC_CAPACITY, K::kList, "Capacity", g);
    Add(IDC_DISK_SIZE, K::kList, "Disk Size", g);
    Add(IDC_MANUAL_CAP, K::kEdit, "Setting Capacity manually", g, 10);
    Add(IDC_MANUAL_CAP_UNIT, K::kLabel, "sectors", g);
    Add(IDC_WWN, K::kCheck, "WWN", g);
    Add(IDC_WWN_TEXT, K::kEdit, "", g, 16);
    Add(IDC_WWN16, K::kCheck, "WWN 16byte", g);
    g = "Serial Number";
    Add(IDC_SN_RULE, K::kList, "SN Rule", g);
    Add(IDC_SN_LEN, K::kList, "SNLen", g);
    Add(IDC_SERIAL_BEGIN_LABEL, K::kLabel, "20", g);
    Add(IDC_SERIAL_BEGIN, K::kEdit, "Begin Serial", g, 20);
    Add(IDC_SERIAL_END_LABEL, K::kLabel, "20", g);
    Add(IDC_SERIAL_END, K::kEdit, "End Serial", g, 20);
    Add(IDC_SERIAL_MASK_LABEL, K::kLabel, "20", g);
    Add(IDC_SERIAL_MASK, K::kEdit, "Serial Mask", g, 20);
    Add(IDC_AUTO_DATE_MASK, K::kCheck, "Auto Date Mask", g);
    Add(IDC_AUTO_DATE_ADJUST, K::kCheck, "Auto Date Adjust", g);
    Add(IDC_HEX_CHAR, K::kEdit, "Hex Char:", g, 20);
    Add(IDC_MASK_START, K::kEdit, "Mask Start Pos", g, 3);
    Add(IDC_MASK_END, K::kEdit, "Mask End Pos", g, 3);
    g = "Pretest Options";
    Add(IDC_STRONG_PAGE, K::kCheck, "Whole Drive Strong Page", g);
    Add(IDC_ADJ_FAIL_BYPASS, K::kCheck, "Adj. Fail Bypass", g);
    Add(IDC_ADJ_CHANNEL_CE, K::kCheck, "Adj. Channel/CE Enable", g);
    Add(IDC_CHANNEL_CE_SET, K::kButton, "Set", g);
    Add(IDC_FORM_FACTOR, K::kList, "Form Factor", g);
    Add(IDC_MANUAL_DRIVING, K::kCheck, "Manual Driving", g);
    Add(IDC_MANUAL_DRIVING_LIST, K::kList, "", g);
    Add(IDC_EXTEND_ERASE, K::kList, "Extend Erase Interval", g);
    Add(IDC_RUN_2_PLANE, K::kCheck, "Run 2 Plane", g);
    Add(IDC_IGNORE_ERASE_FAIL, K::kCheck, "Ignore Erase Fail Status", g);
    Add(IDC_TRAN_ADJ_MAX_ECC, K::kList, "Tran Adj. Max ECC", g);
    Add(IDC_SHORT_STROKE, K::kCheck, "Short Stroke", g);
    Add(IDC_SYNC_MODE, K::kCheck, "Sync Mode", g);
    Add(IDC_ASYNC_MODE, K::kCheck, "Async Mode", g);
    Add(IDC_PROGRAM_MTP, K::kCheck, "Program MTP", g);
    Add(IDC_MTP_SET, K::kButton, "Set", g);
    g = "DRAM";
    Add(IDC_DRAM_SETTING, K::kList, "Setting", g);
    Add(IDC_DRAM_VENDOR, K::kList, "Vendor", g);
    Add(IDC_DRAM_CLOCK, K::kList, "Clock", g);
    Add(IDC_DRAM_SIZE, K::kList, "Size", g);
    Add(IDC_DRAM_LOOP, K::kList, "Loop", g);
    Add(IDC_DUAL_DRAM, K::kCheck, "Dual DRAM", g);
    Add(IDC_DRAM_ECC, K::kCheck, "Enable Dram ECC", g);
    Add(IDC_FORCE_DRAM_ECC, K::kCheck, "Force Dram ECC", g);
    g = "Firmware Options";
    Add(IDC_NCQ, K::kCheck, "NCQ", g);
    Add(IDC_PROGRAM_FAIL_HANDLE, K::kCheck, "Program Fail Handle", g);
    Add(IDC_RETURN_UNC, K::kCheck, "Return UNC", g);
    Add(IDC_STANDBY, K::kCheck, "Standby Mode", g);
    Add(IDC_PARTIAL_SLUMBER, K::kCheck, "Partial to Slumber", g);
    Add(IDC_HIPM, K::kCheck, "HIPM", g);
    Add(IDC_DIPM, K::kCheck, "DIPM", g);
    Add(IDC_OUTPUT_UART, K::kCheck, "Output UART", g);
    Add(IDC_WRITE_CACHE, K::kCheck, "ATA Write Cache", g);
    Add(IDC_ENABLE_SMART, K::kCheck, "Enable SMART", g);
    Add(IDC_HW_WRITE_PROTECT, K::kCheck, "HW Write Protect", g);
    Add(IDC_SCT, K::kCheck, "SCT", g);
    Add(IDC_PHY_EVENT, K::kCheck, "PHYEvent", g);
    Add(IDC_DEVSLP, K::kCheck, "Support DEVSLP", g);
    Add(IDC_DEVSLP_NO_SLUMBER, K::kCheck, "DEVSLP without Slumber", g);
    Add(IDC_DISABLE_SMART_TEMP, K::kCheck, "Disable SMART Temperature", g);
    Add(IDC_TOGGLE_DASP, K::kCheck, "Toggle DASP", g);
    Add(IDC_DISABLE_SSC, K::kCheck, "Disable SSC", g);
    Add(IDC_FLUSH_DRAM, K::kCheck, "Flush Dram as SPOR", g);
    Add(IDC_LED_LOW_ACTIVE, K::kCheck, "Enable LED Low Active", g);
    Add(IDC_FORCE_IM_SET_FEATURE, K::kCheck, "Force IM Set Feature", g);
    Add(IDC_DISABLE_SMART_C7, K::kCheck, "Disable Smart C7", g);
    Add(IDC_SMART_C7_BE_0, K::kCheck, "Smart C7 be 0", g);
    Add(IDC_DARARAREZ_SECURITY, K::kCheck, "Darararez ATA Security", g);
    Add(IDC_TMP102, K::kCheck, "TMP102(90)", g);
    Add(IDC_L06B_DIRECT_WRITE, K::kCheck, "Disable L06B Direct Write", g);
    Add(IDC_POWER_ON_SWAP_ACT0, K::kCheck, "PowerOn Swap ACT0", g);
    Add(IDC_SUPPORT_CFAST, K::kCheck, "Support CFast", g);
    Add(IDC_EARLY_MOVE, K::kCheck, "Enable Early Move and Retire", g);
    Add(IDC_EARLY_MOVE_TH, K::kList, "Early Move Threshold", g);
    Add(IDC_EARLY_RETIRE_TH, K::kList, "Early Retire Threshold", g);
    Add(IDC_EARLY_RETIRE_PE, K::kEdit, "Early Retire PE", g, 5);
    Add(IDC_READ_RETRY, K::kEdit, "Read retry iteration", g, 3);
    Add(IDC_SMART_VENDOR_ID, K::kEdit, "SMART Vendor ID", g, 3);
    Add(IDC_MAX_SATA_SPEED, K::kList, "Max SATA Speed", g);
    Add(IDC_DEVICE_CATEGORY, K::kEdit, "Device Category 0x", g, 2);
    Add(IDC_NAND_PE_CYCLE, K::kEdit, "Nand PE Cycle", g, 5);
    Add(IDC_NAND_PE_RANGE, K::kLabel, "(0~65535)", g);
    Add(IDC_VAULTING_ZONE, K::kEdit, "Vaulting Zone TH", g, 10);
    Add(IDC_THRML_CLBRT_A, K::kEdit, "ThrmlClbrtA 0x", g, 2);
    Add(IDC_THRML_CLBRT_B, K::kEdit, "ThrmlClbrtB 0x", g, 4);
    Add(IDC_REREVUV_OPTION, K::kButton, "Rerevuv Option", g);
    Add(IDC_FW_AUTHENTICATION, K::kButton, "FW Authentication", g);
    Add(IDC_OTHER_SETTING, K::kButton, "Other Setting", g);
    g = "SATA Signal Adjustment";
    Add(IDC_TX_PRE_GEN1, K::kEdit, "Tx Pre-emphasis Gen1", g, 2);
    Add(IDC_TX_PRE_GEN2, K::kEdit, "Tx Pre-emphasis Gen2", g, 2);
    Add(IDC_TX_PRE_GEN3, K::kEdit, "Tx Pre-emphasis Gen3", g, 2);
    Add(IDC_TX_PRE_RANGE, K::kLabel, "(<80)", g);
    Add(IDC_TX_AMP_GEN1, K::kEdit, "Tx Amplitude Gen1", g, 3);
    Add(IDC_TX_AMP_GEN2, K::kEdit, "Tx Amplitude Gen2", g, 3);
    Add(IDC_TX_AMP_GEN3, K::kEdit, "Tx Amplitude Gen3", g, 3);
    Add(IDC_TX_AMP_RANGE, K::kLabel, "(<128)", g);
    Add(IDC_RX_EQUALIZER, K::kList, "Rx Equalizer", g);
    g = "Temperature";
    Add(IDC_FIX_TEMPERATURE, K::kCheck, "Fix Device Temperature", g);
    Add(IDC_SET_PEAK_TEMP, K::kCheck, "Set Peak Temperature", g);
    Add(IDC_TEMPERATURE_LABEL, K::kLabel, "Adjust Temperature", g);
    Add(IDC_ADJUST_TEMPERATURE, K::kEdit, "", g, 3);
    Add(IDC_THERMAL_THROTTLING, K::kCheck, "Enable Thermal Throttling", g);
    Add(IDC_STAGE1, K::kEdit, "Stage1", g, 3);
    Add(IDC_STAGE1_RANGE, K::kLabel, "(20~100)", g);
    Add(IDC_STAGE2, K::kEdit, "Stage2", g, 3);
    Add(IDC_STAGE2_RANGE, K::kLabel, "(20~100)", g);
    Add(IDC_STAGE3, K::kEdit, "Stage3", g, 3);
    Add(IDC_STAGE3_RANGE, K::kLabel, "(20~120)", g);
    controls_[IDC_THRML_CLBRT_A].upperCase = true;
    controls_[IDC_THRML_CLBRT_B].upperCase = true;
    controls_[IDC_COPY_PERCENT].rangeMax = 100;
    controls_[IDC_COPY_SIZE].rangeMax = 100;
    controls_[IDC_LOAD_CONFIG_PATH].enabled = false;
    controls_[IDC_FLASH_NAME].enabled = false;
}

void CParameterPage::BindHandlers() {
    using namespace pp;
    Handle(IDC_LIST_NO, [this] { OnSelchangeConfigList(); });
    Handle(IDC_EDIT_CONFIG, [this] { OnButtonEditConfig(); });
    Handle(IDC_SAVE_CONFIG, [this] { OnButtonSaveConfig(); });
    Handle(IDC_SAVE_CONFIG_AS, [this] { OnButtonSaveConfigAs(); });
    Handle(IDC_LOAD_CONFIG_FROM, [this] {
        if (RefuseWhileRunning()) {
            SetCheck(IDC_LOAD_CONFIG_FROM, loadConfigAs_ != 0);
            return;
        }
        OnCheckLoadConfigFrom();
    });
    Handle(IDC_BROWSE_CONFIG, [this] { OnButtonBrowseLoadConfig(); });
    Handle(IDC_CREATE_CSS, [this] {
        FirmwareSetConfig config;
        config.options = options_;
        config.flashRecord = record_;
        std::snprintf(config.flashName, sizeof config.flashName, "%s",
                      GetText(IDC_FLASH_NAME).c_str());
        std::snprintf(config.flashDbInfo, sizeof config.flashDbInfo, "%s", flashDbInfo_.c_str());
        config.flags = LoadCssBuildFlags(settingFile_);
        config.driveFlashIdFirstByte = g_DriveFlashId[0];
        config.configPath = configPath_;
        config.configSaved = configSaved_ != 0;
        cssBuildRunning_ = 1;
        CreateCssFileWithAllParameter(config, options_.FIRMWAREVERSION);
        cssBuildRunning_ = 0;
    });
    Handle(IDC_FLASH_MANUAL, [this] { OnButtonManual(); });
    Handle(IDC_FLASH_AUTO, [this] { OnButtonAuto(); });
    Handle(IDC_FLASH_LIST, [this] { OnSelchangeFlashList(); });
    Handle(IDC_CAPACITY, [this] {
        FillDiskSizeList();
        SetSizeControls();
    });
    Handle(IDC_DO_RDT, [this] { RdtRule(); });
    Handle(IDC_DO_LTS, [this] { LtsRule(); });
    Handle(IDC_ISP_TYPE, [this] { IspTypeRule(); });
    Handle(IDC_DISABLE_SMART_C7, [this] {
        if (IsChecked(IDC_DISABLE_SMART_C7)) SetCheck(IDC_SMART_C7_BE_0, false);
    });
    Handle(IDC_SMART_C7_BE_0, [this] {
        if (IsChecked(IDC_SMART_C7_BE_0)) SetCheck(IDC_DISABLE_SMART_C7, false);
    });
    Handle(IDC_FLASH_SPEED, [this] { OdtRule(); });
    Handle(IDC_PRETEST, [this] { PretestRule(); });
    Handle(IDC_DOWNLOAD_ISP, [this] { DownloadIspRule(); });
    Handle(IDC_THERMAL_THROTTLING, [this] { ThermalRule(); });
    Handle(IDC_NO_RAID_ISP, [this] { NoRaidRule(); });
    Handle(IDC_FIX_TEMPERATURE, [this] {
        if (IsChecked(IDC_FIX_TEMPERATURE)) {
            Control(IDC_TEMPERATURE_LABEL).caption = "Fix Temperature";
            SetCheck(IDC_SET_PEAK_TEMP, false);
        } else {
            Control(IDC_TEMPERATURE_LABEL).caption = "Adjust Temperature";
        }
        Notify(IDC_TEMPERATURE_LABEL);
    });
    Handle(IDC_SET_PEAK_TEMP, [this] {
        if (IsChecked(IDC_SET_PEAK_TEMP)) {
            Control(IDC_TEMPERATURE_LABEL).caption = "Peak Temperature";
            SetCheck(IDC_FIX_TEMPERATURE, false);
        } else {
            Control(IDC_TEMPERATURE_LABEL).caption = "Adjust Temperature";
        }
        Notify(IDC_TEMPERATURE_LABEL);
    });
    Handle(IDC_SYNC_MODE, [this] {
        if (IsChecked(IDC_SYNC_MODE)) SetCheck(IDC_ASYNC_MODE, false);
    });
    Handle(IDC_ASYNC_MODE, [this] {
        if (IsChecked(IDC_ASYNC_MODE)) SetCheck(IDC_SYNC_MODE, false);
    });
    Handle(IDC_PROGRAM_MTP, [this] { MtpRule(); });
    Handle(IDC_OUTPUT_STRENGTH, [this] {
        if (GetSel(IDC_OUTPUT_STRENGTH) == 0) {
            ui::MessageBox("Please selected Flash Output Strength!", "Warning!!");
        }
    });
    Handle(IDC_COPY_TEST, [this] { OnCheckCopyTest(); });
    Handle(IDC_COPY_TYPE0, [this] { OnRadioCopyCompareType0(); });
    Handle(IDC_COPY_TYPE1, [this] { OnRadioCopyCompareType1(); });
    Handle(IDC_COPY_PERCENT, [this] { OnCustomDrawCopyPercent(); });
    Handle(IDC_COPY_SIZE, [this] { OnCustomDrawCopySize(); });
    Handle(IDC_QC, [this] { EnableQCSettingButton(); });
    Handle(IDC_EARLY_MOVE, [this] { EnableEarlyMoveControls(); });
    Handle(IDC_SN_LEN, [this] { OnSelchangeSNLen(); });
    Handle(IDC_SN_RULE, [this] { OnSelchangeSNLen(); });
    Handle(IDC_AUTO_DATE_MASK, [this] { OnCheckAutoDateMask(); });
    Handle(IDC_MASK_START, [this] { OnChangeMaskStartPos(); });
    Handle(IDC_MASK_END, [this] { OnChangeMaskEndPos(); });
    Handle(IDC_HEX_CHAR, [this] { OnChangeHexChar(); });
    Handle(IDC_WWN, [this] { OnCheckWWN(); });
    Handle(IDC_WWN16, [this] { OnCheckWWN16(); });
    Handle(IDC_ADJ_CHANNEL_CE, [this] { OnCheckAdjustChannelCE(); });
    // The option dialogs write their own keys into the configuration file.
    Handle(IDC_COPY_SET, [this] { OnButtonCopyCompareSet(); });
    for (int id : {IDC_QC_SETTING, IDC_REREVUV_OPTION, IDC_FW_AUTHENTICATION, IDC_OTHER_SETTING,
                   IDC_RDT_SET, IDC_MTP_SET, IDC_CHANNEL_CE_SET}) {
        Handle(id, [this, id] {
            if (RefuseWhileRunning()) return;
            if (links_.openOptionDialog) links_.openOptionDialog(id, configPath_);
        });
    }
}

// --- Control helpers --------------------------------------------------------

PageControl& CParameterPage::Control(int id) {
    return controls_[id];
}

const PageControl* CParameterPage::FindControl(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

void CParameterPage::Notify(int id) {
    if (observer_) observer_(id);
}

bool CParameterPage::IsChecked(int id) const {
    const PageControl* c = FindControl(id);
    return c && c->checked;
}

void CParameterPage::SetCheck(int id, bool on) {
    PageControl& c = Control(id);
    if (c.checked == on) return;
    c.checked = on;
    Notify(id);
}

void CParameterPage::Enable(int id, bool on) {
    PageControl& c = Control(id);
    if (c.enabled == on) return;
    c.enabled = on;
    Notify(id);
}

void CParameterPage::Show(int id, bool on) {
    PageControl& c = Control(id);
    if (c.visible == on) return;
    c.visible = on;
    Notify(id);
}

std::string CParameterPage::GetText(int id, size_t maxChars) const {
    const PageControl* c = FindControl(id);
    if (!c) return {};
    return c->text.substr(0, maxChars);
}

void CParameterPage::SetText(int id, const std::string& text) {
    PageControl& c = Control(id);
    std::string cut = Fitted(c, text);
    if (c.text == cut) return;
    c.text = std::move(cut);
    Notify(id);
}

int CParameterPage::GetSel(int id) const {
    const PageControl* c = FindControl(id);
    return c ? c->selection : -1;
}

void CParameterPage::SetSel(int id, int index) {
    PageControl& c = Control(id);
    // Like the list box: an index it does not hold leaves no selection.
    const int sel = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
    if (c.selection == sel) return;
    c.selection = sel;
    Notify(id);
}

int32_t CParameterPage::ItemData(int id, int index) const {
    const PageControl* c = FindControl(id);
    if (!c || index < 0 || index >= static_cast<int>(c->itemData.size())) return 0;
    return c->itemData[static_cast<size_t>(index)];
}

void CParameterPage::ResetContent(int id) {
    PageControl& c = Control(id);
    c.items.clear();
    c.itemData.clear();
    c.selection = -1;
    Notify(id);
}

void CParameterPage::AddString(int id, const std::string& text, int32_t data) {
    PageControl& c = Control(id);
    c.items.push_back(text);
    c.itemData.push_back(data);
    Notify(id);
}

void CParameterPage::SetLimit(int id, int limit) {
    PageControl& c = Control(id);
    c.limit = limit;
    if (limit > 0 && c.text.size() > static_cast<size_t>(limit))
        c.text.resize(static_cast<size_t>(limit));
    Notify(id);
}

void CParameterPage::SetPos(int id, int position) {
    PageControl& c = Control(id);
    const int pos = std::clamp(position, 0, c.rangeMax);
    if (c.position != pos) {
        c.position = pos;
        Notify(id);
    }
    // The value beside a slider follows it, as its custom-draw notice does.
    if (id == pp::IDC_COPY_PERCENT) OnCustomDrawCopyPercent();
    if (id == pp::IDC_COPY_SIZE) OnCustomDrawCopySize();
}

int CParameterPage::GetPos(int id) const {
    const PageControl* c = FindControl(id);
    return c ? c->position : 0;
}

// --- What the user does ------------------------------------------------------

void CParameterPage::Click(int id) {
    const PageControl* c = FindControl(id);
    if (!c || !c->enabled || !c->visible) return;
    if (c->kind == K::kCheck) {
        SetCheckByUser(id, !c->checked);
    } else if (c->kind == K::kRadio) {
        SetCheckByUser(id, true);
    } else if (auto it = handlers_.find(id); it != handlers_.end()) {
        it->second();
    }
}

void CParameterPage::SetCheckByUser(int id, bool checked) {
    PageControl& c = Control(id);
    c.checked = checked;
    if (auto it = handlers_.find(id); it != handlers_.end()) it->second();
}

void CParameterPage::SelectItem(int id, int index) {
    const PageControl* c = FindControl(id);
    if (!c || !c->enabled || !c->visible) return;
    Control(id).selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
    if (auto it = handlers_.find(id); it != handlers_.end()) it->second();
}

void CParameterPage::TypeText(int id, const std::string& text) {
    PageControl& c = Control(id);
    std::string cut = Fitted(c, text);
    const bool changed = c.text != cut;
    c.text = std::move(cut);
    // The widget may have shown a longer or lower-case text: show ours.
    if (c.text != text) Notify(id);
    if (!changed) return;
    if (auto it = handlers_.find(id); it != handlers_.end()) it->second();
}

void CParameterPage::MoveSlider(int id, int position) {
    SetPos(id, position);
}

void CParameterPage::LeaveField(int id) {
    // Zero padding of the two thermal-calibration fields.
    if (id != pp::IDC_THRML_CLBRT_A && id != pp::IDC_THRML_CLBRT_B) return;
    const size_t width = id == pp::IDC_THRML_CLBRT_A ? 2 : 4;
    std::string text = GetText(id, width);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    SetText(id, text);
}

// --- Page life ----------------------------------------------------------------

void CParameterPage::InitFilePaths() {
    programFolder_ = platform::fs::ProgramFolder();
    settingFile_ = programFolder_ + "\\VUV_IR\\Setting.set";
    flashSetPath_ = programFolder_ + "\\FlashDB\\7093\\Flash.SET";
    g_ConfigName[0] = '\0';
    configPath_.clear();
    if (g_ConfigIndex >= 0 && g_ConfigIndex < g_ConfigCount && g_ConfigList[g_ConfigIndex]) {
        SetConfigName(g_ConfigList[g_ConfigIndex]);
    }
    BuildConfigPath();
    flash_ = FlashDatabase(flashSetPath_, configPath_);
}

bool CParameterPage::SetConfigName(const std::string& name) {
    // g_ConfigName holds 63 characters: a longer name would name another file.
    if (name.size() > kConfigNameMax) {
        ui::MessageBox("The configuration name \"" + name +
                           "\" is longer than 63 characters. Please rename the file.",
                       "ERROR", ui::MB_ICONERROR);
        return false;
    }
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    BuildConfigPath();
    return true;
}

void CParameterPage::BuildConfigPath() {
    configPath_ = g_ConfigName[0] ? programFolder_ + "\\Config\\" + g_ConfigName + ".ini" : "";
    flash_.SetConfigPath(configPath_);
}

void CParameterPage::WriteListNo() {
    platform::WritePrivateProfileString("INITIAL", "LISTNO", g_ConfigName, settingFile_.c_str());
}

bool CParameterPage::RefuseWhileRunning() {
    if (g_MPRunning.load() == 0) return false;
    ui::MessageBox("Thread is running", "");
    return true;
}

void CParameterPage::OnInitDialog() {
    InitFilePaths();
    options_.OutputDriveStrength = 0;
    FillLists();
    ShowByFlags();
    // Flags derived from the flash are worked out by the load below; what the
    // load reads (DOWNLOADSPI, DownloadNoRaidISP) stands as read.
    b27b_ = 0;
    industrialFlash_ = 0;
    cssBuildRunning_ = 0;
    thermalShown_ = 0;

    loadConfigAs_ = 0;
    loadConfigAsPath_.clear();
    loadConfigAsTitle_.clear();
    const platform::ini::IniFile setting = platform::ini::IniFile::Load(settingFile_);
    loadConfigAs_ = setting.GetInt("INITIAL", "ISLOADCONFIGAS", 0);
    if (loadConfigAs_ != 0) {
        loadConfigAsPath_ = setting.GetString("INITIAL", "LOADCONFIGASFILENAMEPATH").substr(0, 519);
        loadConfigAsTitle_ =
            setting.GetString("INITIAL", "LOADCONFIGASFILENAMETITLE").substr(0, 259);
        if (!loadConfigAsTitle_.empty() && loadConfigAsTitle_.size() <= kConfigNameMax &&
            CopyLoadConfigAsFileToDefaultDir()) {
            FindConfigIndex();
        } else {
            loadConfigAs_ = 0;
            loadConfigAsPath_.clear();
            loadConfigAsTitle_.clear();
        }
    }
    SetCheck(pp::IDC_LOAD_CONFIG_FROM, loadConfigAs_ != 0);
    SetText(pp::IDC_LOAD_CONFIG_PATH, loadConfigAsPath_);
    FillConfigList();
    SetSel(pp::IDC_LIST_NO, g_ConfigIndex);
    useBetaDataBase_ = setting.GetInt("FUNCTION", "UseBetaDataBase", 0);
    flags_.UseBetaDataBase = useBetaDataBase_;

    if (GetSel(pp::IDC_LIST_NO) >= 0) {
        g_SelectedConfigIndex = GetSel(pp::IDC_LIST_NO);
        if (SetConfigName(
                Control(pp::IDC_LIST_NO).items[static_cast<size_t>(g_SelectedConfigIndex)])) {
            WriteListNo();
            if (links_.refreshTestPageConfig) links_.refreshTestPageConfig();
            LoadConfig();
        }
    }
    EnableConfigControls(0);
    configSaved_ = 1;
    if (flags_.IntelL06B) options_.DisableL06BDirectWrite = 1;
}

void CParameterPage::FillLists() {
    using namespace pp;
    auto fill = [this](int id, std::initializer_list<const char*> items) {
        ResetContent(id);
        for (const char* s : items) AddString(id, s);
    };
    fill(IDC_DISK_TYPE, {"SSD", "HDD", "Removable"});
    fill(IDC_CAPACITY, {"Default", "IDEMA", "Manual Sector", "Manual IDEMA"});
    if (flags_.ENHPESSDCAPA) AddString(IDC_CAPACITY, "ZAZ SSDs");
    fill(IDC_SN_RULE, {"20 Bytes", "No Increase", "Keep SN", "Random SN"});
    ResetContent(IDC_SN_LEN);
    for (int i = 10; i <= 20; ++i) AddString(IDC_SN_LEN, std::to_string(i));
    fill(IDC_PRETEST_OPTION,
         {"0. Reference Original Bad", "1. Don't Reference Original Bad",
          "2. Reference Runtime Bad", "3. Don't Reference and Skip Original Bad"});
    fill(IDC_FORM_FACTOR, {"EV Board", "2.5 inch", "M.2", "mSATA", "MO-297"});
    fill(IDC_MANUAL_DRIVING_LIST, {"66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF"});
    ResetContent(IDC_EXTEND_ERASE);
    AddString(IDC_EXTEND_ERASE, "Default");
    for (int i = 1; i <= 50; ++i) AddString(IDC_EXTEND_ERASE, Format("%d*100us", i));
    ResetContent(IDC_TRAN_ADJ_MAX_ECC);
    for (int i = 0; i <= 3; ++i) AddString(IDC_TRAN_ADJ_MAX_ECC, Format("%d bit", i));
    fill(IDC_DRAM_CLOCK, {"400MHz", "525MHz"});
    fill(IDC_DRAM_SETTING, {"DDR2", "DDR3"});
    fill(IDC_DRAM_VENDOR,
         {"Nanya", "Winbond", "Samsung", "Hynix", "Elpida", "Kingston", "Micron", "Mira"});
    fill(IDC_DRAM_SIZE, {"16MB", "32MB", "64MB", "128MB", "256MB", "512MB", "1-GB", "2-GB"});
    ResetContent(IDC_DRAM_LOOP);
    for (int i = 0; i <= 7; ++i) AddString(IDC_DRAM_LOOP, std::to_string(i));
    fill(IDC_ISP_TYPE, {"Normal - ISP7093.bin ", "RDT - SelfTest7093.bin "});
    if (flags_.ShowNoRAIDISP) AddString(IDC_ISP_TYPE, "NO RAID - ISP7093.bin ");
    for (int id : {IDC_EARLY_MOVE_TH, IDC_EARLY_RETIRE_TH}) {
        fill(id, {"Auto", "Disable"});
        for (int i = 1; i <= 66; ++i) AddString(id, Format("%02d", i));
    }
    fill(IDC_MAX_SATA_SPEED, {"Gen1 (1.5Gb)", "Gen2 (3Gb)", "Gen3 (6Gb)"});
    ResetContent(IDC_FLASH_SPEED);
    const std::vector<int32_t> speeds = FlashSpeedItemData(flags_);
    static const char* const kSpeedNames[] = {"DDR-200",   "DDR-300", "DDR-400",
                                              "DDR-325",   "DDR-350", "DDR-375",
                                              "DDR-387.5", "DDR-450", "DDR-500"};
    for (int32_t data : speeds) AddString(IDC_FLASH_SPEED, kSpeedNames[data], data);
    fill(IDC_SSC_RANGE, {"Default", "-4980 ppm", "-4492 ppm", "-4003 ppm", "-2000 ppm", "4980 ppm",
                         "4492 ppm", "4003 ppm", "2000 ppm"});
    fill(IDC_FLASH_ODT, {"Disable", "150 Ohms", "100 Ohms", "75 Ohms", "50 Ohms"});
    ResetContent(IDC_RX_EQUALIZER);
    for (int i = 0; i <= 7; ++i) AddString(IDC_RX_EQUALIZER, std::to_string(i));
    FillOutputStrengthList();
    for (int id : {IDC_SERIAL_BEGIN_LABEL, IDC_SERIAL_END_LABEL, IDC_SERIAL_MASK_LABEL}) {
        Control(id).caption = "20";
        Notify(id);
    }
}

void CParameterPage::ShowByFlags() {
    using namespace pp;
    const R& f = flags_;
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) Show(id, on);
    };
    show({IDC_SET_PEAK_TEMP}, f.ShowSetPeakTemp);
    show({IDC_DISABLE_SMART_C7}, f.ShowDisableSmartC7Option);
    show({IDC_SMART_C7_BE_0}, f.ShowSmartC7Always0Option);
    show({IDC_L06B_DIRECT_WRITE}, f.IntelL06B && f.ShowL06BDirectWrite);
    show({IDC_FORCE_DRAM_ECC}, f.ShowForceDramECC);
    show({IDC_ADJ_FAIL_BYPASS}, f.ShowAdjFailBypass);
    show({IDC_SSC_RANGE}, f.ShowSSCRange);
    show({IDC_MANUAL_DRIVING, IDC_MANUAL_DRIVING_LIST}, f.ShowManualFlashDriving);
    show({IDC_DOWNLOAD_SPI}, f.ShowDownloadSPI);
    show({IDC_OUTPUT_STRENGTH}, f.ShowOutputDriveStrength);
    show({IDC_FLASH_ODT}, f.ShowFLASHODT);
    show({IDC_TX_PRE_GEN1, IDC_TX_PRE_GEN2, IDC_TX_PRE_GEN3, IDC_TX_AMP_GEN1, IDC_TX_AMP_GEN2,
          IDC_TX_AMP_GEN3, IDC_RX_EQUALIZER, IDC_TX_PRE_RANGE, IDC_TX_AMP_RANGE},
         f.ShowSataSignalAdjustment);
    show({IDC_RUN_2_PLANE}, f.ShowRun2Plane);
    show({IDC_DARARAREZ_SECURITY}, f.ShowDarararezATASecurity);
    show({IDC_REREVUV_OPTION}, f.RerevuvLog || f.ShowSmartOption);
    if (f.ShowSmartOption) Control(IDC_REREVUV_OPTION).caption = "Smart Option";
    show({IDC_NO_RAID_ISP}, f.ShowNoRAIDISP);
    show({IDC_IGNORE_ERASE_FAIL}, f.ShowIgnoreEraseFailStatus);
    show({IDC_TRAN_ADJ_MAX_ECC}, f.ShowTranAdjMaxECC);
    show({IDC_DEVICE_CATEGORY}, f.ShowDeviceCategory);
    show({IDC_NAND_PE_CYCLE, IDC_NAND_PE_RANGE}, f.ShowNandPECycle);
    show({IDC_TMP102}, f.ShowTMP102);
    show({IDC_SHORT_STROKE}, f.ShowShortStroke);
    show({IDC_SYNC_MODE}, !f.B16);
    show({IDC_ASYNC_MODE}, false);
    show({IDC_POWER_ON_SWAP_ACT0}, f.ShowPowerOnSwapAct0);
    show({IDC_STRONG_PAGE}, f.ShowWholeDriveStrongPage);
    show({IDC_VAULTING_ZONE, IDC_PROGRAM_MTP, IDC_MTP_SET, IDC_THRML_CLBRT_A, IDC_THRML_CLBRT_B},
         f.ShowVARIZIzozavuCustomization);
    // The thermal controls only show: three options each show some of them.
    const bool stages = f.ShowThermalStage != 0;
    const bool basic = f.EnableBasicThermalThrottle != 0;
    show({IDC_THERMAL_THROTTLING}, stages || basic || f.ShowThermalThrottlingPolicy);
    show({IDC_STAGE1, IDC_STAGE1_RANGE}, stages || basic);
    show({IDC_STAGE2, IDC_STAGE2_RANGE, IDC_STAGE3, IDC_STAGE3_RANGE}, stages);
}

// --- Lists that follow other controls --------------------------------------

void CParameterPage::FillDiskSizeList() {
    using namespace pp;
    const int type = GetSel(IDC_CAPACITY);
    ResetContent(IDC_DISK_SIZE);
    if (type == 1) {
        static const std::pair<const char*, int32_t> kIdema[] = {
            {"24GB", 17},   {"30GB", 18},  {"32GB", 19},  {"48GB", 20},   {"50GB", 21},
            {"56GB", 22},   {"60GB", 0},   {"64GB", 1},   {"120GB", 2},   {"128GB", 3},
            {"240GB", 4},   {"250GB", 5},  {"256GB", 6},  {"480GB", 7},   {"500GB", 8},
            {"512GB", 9},   {"720GB", 23}, {"750GB", 10}, {"768GB", 11},  {"960GB", 12},
            {"1000GB", 13}, {"1TB", 14},   {"1.5TB", 15}, {"2000GB", 24}, {"2TB", 16}};
        for (const auto& [name, data] : kIdema) AddString(IDC_DISK_SIZE, name, data);
        int pos = 0;
        for (int i = 0; i < 25; ++i) {
            if (ItemData(IDC_DISK_SIZE, i) == options_.DISKSIZE) {
                pos = i;
                break;
            }
        }
        options_.DiskSizeListIndex = pos;
        SetSel(IDC_DISK_SIZE, pos);
    } else {
        if (type == 4) {
            static const char* const kZaz[] = {"32GB",  "50GB",  "60GB",   "64GB",  "100GB",
                                               "120GB", "150GB", "200GB",  "240GB", "300GB",
                                               "340GB", "350GB", "400GB",  "480GB", "700GB",
                                               "800GB", "960GB", "1600GB", "1920GB"};
            int32_t data = 0;
            for (const char* name : kZaz) AddString(IDC_DISK_SIZE, name, data++);
        } else {
            for (const char* name : {"Auto", "128GB", "256GB", "512GB", "1024GB", "2048GB"}) {
                AddString(IDC_DISK_SIZE, name);
            }
        }
        const int count = static_cast<int>(Control(IDC_DISK_SIZE).items.size());
        SetSel(IDC_DISK_SIZE,
               options_.DISKSIZE >= 0 && options_.DISKSIZE < count ? options_.DISKSIZE : 0);
    }
    Control(IDC_MANUAL_CAP_UNIT).caption = type == 3 ? "GB" : "sectors";
    Notify(IDC_MANUAL_CAP_UNIT);
}

void CParameterPage::SetSizeControls() {
    const int type = GetSel(pp::IDC_CAPACITY);
    const bool manual = type == 2 || type == 3;
    const bool unlocked = editorUnlocked_ != 0;
    Enable(pp::IDC_DISK_SIZE, unlocked && !manual);
    Enable(pp::IDC_MANUAL_CAP, unlocked && manual);
    Control(pp::IDC_MANUAL_CAP_UNIT).caption = type == 3 ? "GB" : "sectors";
    Notify(pp::IDC_MANUAL_CAP_UNIT);
}

void CParameterPage::FillOutputStrengthList() {
    const int sel = flash_.Selected();
    const std::string name = sel >= 0 && sel < static_cast<int>(flash_.Entries().size())
                                 ? flash_.Entries()[static_cast<size_t>(sel)].name
                                 : std::string();
    const int kind = name.find("B27B") != std::string::npos   ? 2
                     : name.find("B27A") != std::string::npos ? 1
                                                              : 0;
    industrialFlash_ = name.find("B27B_Industrial") != std::string::npos &&
                               g_DriveFlashId[0] == 0x2C && g_DriveFlashId[5] == 1
                           ? 1
                           : 0;
    ResetContent(pp::IDC_OUTPUT_STRENGTH);
    AddString(pp::IDC_OUTPUT_STRENGTH, "Not support", 0);
    if (kind == 2) {
        b27b_ = 1;
        AddString(pp::IDC_OUTPUT_STRENGTH, "37.5 Ohms(Default)", 2);
        AddString(pp::IDC_OUTPUT_STRENGTH, "50 Ohms(Under)", 3);
    } else {
        b27b_ = 0;
        AddString(pp::IDC_OUTPUT_STRENGTH, "25 Ohms(Over)", 1);
        AddString(pp::IDC_OUTPUT_STRENGTH, "35 Ohms(Default)", 2);
        AddString(pp::IDC_OUTPUT_STRENGTH, "50 Ohms(Under)", 3);
    }
    SetSel(pp::IDC_OUTPUT_STRENGTH, options_.OutputDriveStrength);
    options_.OutputStrengthItemData =
        ItemData(pp::IDC_OUTPUT_STRENGTH, GetSel(pp::IDC_OUTPUT_STRENGTH));
    const uint8_t maker = record_.FlashId()[0];
    options_.ODS_VALUE =
        maker == 0x2C || maker == 0x89 || maker == 0xB5 ? options_.OutputStrengthItemData : 0;
}

// --- Flash selection -----------------------------------------------------------

void CParameterPage::OnButtonManual() {
    if (RefuseWhileRunning()) return;
    Enable(pp::IDC_FLASH_AUTO, false);
    Enable(pp::IDC_FLASH_MANUAL, false);
    flash_.ListManual(flags_);
    OnSelchangeFlashList();
    Enable(pp::IDC_FLASH_AUTO, true);
    Enable(pp::IDC_FLASH_MANUAL, true);
}

void CParameterPage::OnButtonAuto() {
    if (RefuseWhileRunning()) return;
    Enable(pp::IDC_FLASH_AUTO, false);
    Enable(pp::IDC_FLASH_MANUAL, false);
    const int found = flash_.ListAuto(g_DriveFlashId, flags_);
    OnSelchangeFlashList();
    Enable(pp::IDC_FLASH_AUTO, true);
    Enable(pp::IDC_FLASH_MANUAL, true);
    // The flashes found wait for the operator's choice.
    if (found > 0) ShowDropDown(pp::IDC_FLASH_LIST);
}

void CParameterPage::ShowDropDown(int id) {
    ++Control(id).dropDowns;
    Notify(id);
}

void CParameterPage::OnSelchangeFlashList() {
    // Lists refilled by Manual and Auto arrive here with the database's own
    // selection; a user's choice arrives with the list's.
    PageControl& list = Control(pp::IDC_FLASH_LIST);
    const bool refilled =
        list.items.size() != flash_.Entries().size() ||
        !std::equal(list.items.begin(), list.items.end(), flash_.Entries().begin(),
                    [](const std::string& a, const FlashListEntry& b) { return a == b.name; });
    int position = refilled ? flash_.Selected() : list.selection;
    if (refilled) {
        ResetContent(pp::IDC_FLASH_LIST);
        for (const FlashListEntry& e : flash_.Entries())
            AddString(pp::IDC_FLASH_LIST, e.name, e.keyIndex);
    }
    SetSel(pp::IDC_FLASH_LIST, position);
    position = GetSel(pp::IDC_FLASH_LIST);
    TakeSelectedFlash(position);
    FillOutputStrengthList();
}

void CParameterPage::TakeSelectedFlash(int position) {
    record_ = FlashDBRecord{};
    flashDbInfo_.clear();
    if (position < 0) return;
    if (flash_.SelectFlash(position, flags_, false)) {
        record_ = flash_.Record();
        flashDbInfo_ = flash_.FlashDBInfo();
    }
}

// --- Load ------------------------------------------------------------------------

void CParameterPage::LoadConfig() {
    BuildConfigPath();
    SetText(pp::IDC_FLASH_NAME, flash_.LoadConfiguredFlash(flags_));
    ResetContent(pp::IDC_FLASH_LIST);
    for (const FlashListEntry& e : flash_.Entries())
        AddString(pp::IDC_FLASH_LIST, e.name, e.keyIndex);
    SetSel(pp::IDC_FLASH_LIST, flash_.Selected());
    TakeSelectedFlash(flash_.Selected());
    std::function<void(ConfigOptions&)> rebuild;
    if (hasWindow_) rebuild = [this](ConfigOptions&) { ApplyAutoDateSerial(); };
    loadProblems_ = LoadConfigFile(configPath_, options_, flags_, rebuild);
    if (flash_.Selected() >= 0) FillOutputStrengthList();
    ApplyConfigToControls();
    // A hand-edited file with odd values loads anyway; the operator is told
    // what was read differently before saving it back.
    if (hasWindow_ && !loadProblems_.empty()) {
        std::string text =
            "Some values of " + platform::fs::MapPath(configPath_) + " were not used as written:\n";
        for (const ConfigProblem& p : loadProblems_) {
            text +=
                p.section.empty() ? p.message : "[" + p.section + "] " + p.key + ": " + p.message;
            text += "\n";
        }
        ui::MessageBox(text, "WARNING", ui::MB_ICONWARNING);
    }
}

void CParameterPage::ApplyConfigToControls() {
    using namespace pp;
    for (const Binding& b : kBindings) {
        if (!GateOpen(b.gate, flags_)) continue;
        const ConfigKey* row = FindKey(b.section, b.key);
        if (!row) continue;
        const PageControl& c = Control(b.id);
        if (c.kind == K::kCheck) {
            SetCheck(b.id, options_.*row->intWord != 0);
        } else if (c.kind == K::kList) {
            SetSel(b.id, options_.*row->intWord);
        } else if (IsIntegerEncoding(row->encoding)) {
            SetText(b.id, std::to_string(options_.*row->intWord));
        } else {
            SetText(b.id, row->textWord(options_));
        }
        if (b.id == IDC_CAPACITY) FillDiskSizeList();
        if (b.id == IDC_HEX_CHAR) OnSelchangeSNLen();
    }
    if (options_.COPYCOMPARETYPE != 0) {
        SetCheck(IDC_COPY_TYPE1, true);
    } else {
        SetCheck(IDC_COPY_TYPE0, true);
    }
    SetPos(IDC_COPY_PERCENT, options_.COPYCOMPAREPERCENTAGE);
    SetPos(IDC_COPY_SIZE, options_.COPYCOMPAREPERCENTAGEMB);
    if (options_.COPYCOMPARE == 0) {
        Enable(IDC_COPY_SET, false);
        Enable(IDC_COPY_PERCENT, false);
        Enable(IDC_COPY_SIZE, false);
    }
    SetSel(IDC_FLASH_SPEED, options_.FlashSpeedIndex);
    SetSel(IDC_OUTPUT_STRENGTH, options_.OutputDriveStrength);
}

int CParameterPage::ReadControlsToOptions(ConfigOptions& o) {
    using namespace pp;
    for (const Binding& b : kBindings) {
        if (!GateOpen(b.gate, flags_)) continue;
        const ConfigKey* row = FindKey(b.section, b.key);
        if (!row) continue;
        const PageControl& c = Control(b.id);
        if (c.kind == K::kCheck) {
            o.*row->intWord = c.checked ? 1 : 0;
        } else if (c.kind == K::kList) {
            // A list without a choice keeps the word it had.
            if (c.selection >= 0) o.*row->intWord = c.selection;
        } else if (IsIntegerEncoding(row->encoding)) {
            o.*row->intWord = Decimal(c.text.substr(0, 31));
        } else {
            const size_t room =
                row->encoding == ConfigEncoding::kSerial ? kSerialBufferSize - 1 : row->textLength;
            char* out = row->textWord(o);
            const std::string text = c.text.substr(0, room);
            std::memcpy(out, text.data(), text.size());
            out[text.size()] = '\0';
        }
    }
    o.SNLEN = std::clamp(o.SNLEN, 0, kMaxSerialLength - kMinSerialLength);
    o.SerialLength = o.SNLEN + kMinSerialLength;
    for (char* serial : {o.SERIALBEGIN, o.SERIALEND, o.SERIALMASK}) {
        serial[std::min<size_t>(std::strlen(serial), static_cast<size_t>(o.SerialLength))] = '\0';
    }
    o.COPYCOMPARETYPE = IsChecked(IDC_COPY_TYPE0) ? 0 : 1;
    // Unchecked, the sliders show 0 while the words keep the stored values.
    if (IsChecked(IDC_COPY_TEST)) {
        o.COPYCOMPAREPERCENTAGE = GetPos(IDC_COPY_PERCENT);
        o.COPYCOMPAREPERCENTAGEMB = GetPos(IDC_COPY_SIZE);
    }
    const int diskSize = GetSel(IDC_DISK_SIZE);
    if (diskSize >= 0) {
        o.DISKSIZE = o.CAPACITYTYPE == 1 ? ItemData(IDC_DISK_SIZE, diskSize) : diskSize;
        o.DiskSizeListIndex = diskSize;
    }
    const int speed = GetSel(IDC_FLASH_SPEED);
    if (speed >= 0) {
        o.FlashSpeedIndex = speed;
        o.FlashDDRSpeed = ItemData(IDC_FLASH_SPEED, speed);
    }
    const int strength = GetSel(IDC_OUTPUT_STRENGTH);
    o.OutputStrengthItemData = ItemData(IDC_OUTPUT_STRENGTH, strength);
    const uint8_t maker = record_.FlashId()[0];
    o.ODS_VALUE = maker == 0x2C || maker == 0x89 || maker == 0xB5 ? o.OutputStrengthItemData : 0;
    return CheckConfigValues(o);
}

// --- Checks --------------------------------------------------------------------------

int CParameterPage::CheckSataSignalValues(ConfigOptions& o) {
    OdtRule();
    static const int kPre[3] = {pp::IDC_TX_PRE_GEN1, pp::IDC_TX_PRE_GEN2, pp::IDC_TX_PRE_GEN3};
    static const int kAmp[3] = {pp::IDC_TX_AMP_GEN1, pp::IDC_TX_AMP_GEN2, pp::IDC_TX_AMP_GEN3};
    for (int i = 0; i < 3; ++i) {
        if (Decimal(GetText(kPre[i], 3)) > 79) {
            ui::MessageBox("Sata Tx PreEmphasis > 80!", kAppCaption);
            return 0;
        }
        if (Decimal(GetText(kAmp[i], 3)) > 127) {
            ui::MessageBox("Sata Tx Amplitude > 128!", kAppCaption);
            return 0;
        }
    }
    if (flags_.ShowBarcodePSIDMSID == 1) {
        const platform::ini::IniFile file = platform::ini::IniFile::Load(configPath_);
        o.AES = file.GetInt("CID", "AES", 0);
        o.TCG = file.GetInt("CID", "TCG", 0);
        if (o.AES == 0) {
            ui::MessageBox("Please check AES because you turn on ShowBarcodePSIDMSID!",
                           kAppCaption);
            return 0;
        }
        if (o.TCG == 0) {
            ui::MessageBox("Please check Opal because you turn on ShowBarcodePSIDMSID!",
                           kAppCaption);
            return 0;
        }
    }
    return 1;
}

int CParameterPage::CheckThermalStages(const ConfigOptions& o) {
    if (o.EnThermalThrottling == 0) return 1;
    const int s1 = Decimal(o.ThermalThrottlingStage1);
    const int s2 = Decimal(o.ThermalThrottlingStage2);
    const int s3 = Decimal(o.ThermalThrottlingStage3);
    return s1 >= 20 && s1 <= 100 && s2 >= 20 && s2 <= 100 && s3 >= 20 && s3 <= 120 && s1 <= s2 &&
           s2 <= s3;
}

int CParameterPage::CheckConfigValues(const ConfigOptions& o) {
    if (o.AdjustTemperatureValue < -99 || o.AdjustTemperatureValue > 127) {
        ui::MessageBox("Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n",
                       "ERROR");
        return 0;
    }
    if (flags_.ShowNandPECycle && std::strtoul(o.NandPECycle, nullptr, 10) > 65535) {
        ui::MessageBox("Please Check Nand PE Value(Only support 0 ~ 65535) !!\n", "ERROR");
        return 0;
    }
    if (flags_.ShowOutputDriveStrength && o.OutputDriveStrength == 0) {
        ui::MessageBox("Please selected Flash Output Strength!", "Warning!!");
        return 0;
    }
    if ((o.CAPACITYTYPE == 2 || o.CAPACITYTYPE == 3) && Decimal(o.MANUALCAP) <= 0) {
        ui::MessageBox("Manual Disk Size, it must > 0 !!\n", "ERROR");
        return 0;
    }
    return 1;
}

// --- Edit and save ---------------------------------------------------------------

int CParameterPage::AskEditPassword() {
    if (links_.askPassword) return links_.askPassword(0, 0);
    CPasswordDlg dlg;
    return dlg.DoModal();
}

void CParameterPage::OnButtonEditConfig() {
    if (RefuseWhileRunning()) return;
    if (!AskEditPassword()) {
        ui::MessageBox("Password error!", kAppCaption);
        return;
    }
    configSaved_ = 0;
    EnableConfigControls(1);
}

int CParameterPage::SaveConfig() {
    // Every check runs on the values about to be saved, and nothing is
    // written until all have passed.
    ConfigOptions candidate = options_;
    if (!CheckSataSignalValues(candidate)) return 0;
    const int ok = ReadControlsToOptions(candidate);
    if (!ok) return 0;
    if (candidate.DOWNLOADISP != 0 && candidate.ISP_TYPE == 1 && candidate.DoRDT == 0 &&
        candidate.DoLTS == 0) {
        ui::MessageBox("Please check do RDT or do LTS because download RDT FW!", kAppCaption);
        return 0;
    }
    if (flags_.ShowThermalStage && !flags_.DoNotCheckThermalStage &&
        !CheckThermalStages(candidate)) {
        ui::MessageBox(
            "Stage1/Stage2 value must 20~100;Stage3 value must 20~120\nStage2 >= Stage1 and Stage3 "
            ">= "
            "Stage1/Stage2!",
            kAppCaption);
        return 0;
    }
    std::vector<ConfigExtraKey> extra;
    const int flash = GetSel(pp::IDC_FLASH_LIST);
    std::string flashName = GetText(pp::IDC_FLASH_NAME, 63);
    if (flash >= 0 && flash < static_cast<int>(flash_.Entries().size())) {
        flashName = flash_.Entries()[static_cast<size_t>(flash)].name;
        extra.push_back({"TEST", "FLASHNAME", flashName});
        if (!flash_.FlashDBInfoLine().empty()) {
            extra.push_back({"TEST", "FLASHDBINFO", flash_.FlashDBInfoLine()});
        }
    }
    if (IsChecked(pp::IDC_WWN16) && !wwn16Backup_.empty()) {
        extra.push_back({"CID", "WWN16StrBackup", wwn16Backup_});
    }
    std::string failure;
    if (!SaveConfigFile(configPath_, candidate, flags_, &failure, extra)) {
        ui::MessageBox(failure, "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    options_ = candidate;
    SetText(pp::IDC_FLASH_NAME, flashName);
    return 1;
}

int CParameterPage::OnButtonSaveConfig() {
    if (RefuseWhileRunning()) return 0;
    const PageControl& list = Control(pp::IDC_LIST_NO);
    if (g_SelectedConfigIndex < 0 || g_SelectedConfigIndex >= static_cast<int>(list.items.size())) {
        ui::MessageBox("No configuration is selected in List No.", "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    const std::string name = list.items[static_cast<size_t>(g_SelectedConfigIndex)];
    if (links_.showTestPageSummary) links_.showTestPageSummary(name);
    const std::string previousName = g_ConfigName;
    if (!SetConfigName(name)) return 0;
    if (!SaveConfig()) {
        SetConfigName(previousName);
        return 0;
    }
    WriteListNo();
    configSaved_ = 1;
    EnableConfigControls(0);
    // The start-up copies the "Load Config from" file over this configuration:
    // that file must hold what was just saved, or the next start undoes it.
    if (loadConfigAs_ != 0 && loadConfigAsTitle_ == g_ConfigName && !loadConfigAsPath_.empty() &&
        !SamePath(loadConfigAsPath_, configPath_) &&
        !platform::fs::CopyFile(configPath_, loadConfigAsPath_, false)) {
        ui::MessageBox("Can't copy " + platform::fs::MapPath(configPath_) + " to " +
                           loadConfigAsPath_ + ", error " +
                           std::to_string(platform::GetLastError()) +
                           ". The next start will load that file as it was.",
                       "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    return 1;
}

int CParameterPage::OnButtonSaveConfigAs() {
    if (RefuseWhileRunning()) return 0;
    const std::optional<std::string> answer =
        ui::AskSaveFile("Save Config As", programFolder_ + "\\Config\\", kIniFilter);
    if (!answer || answer->empty()) {
        ui::MessageBox("Not selected any file to save new setting.", "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    // Only the last extension gives way to ".ini": "a.b.cfg" is saved as "a.b.ini".
    std::string chosen = *answer;
    const size_t nameAt =
        chosen.find_last_of("/\\") == std::string::npos ? 0 : chosen.find_last_of("/\\") + 1;
    const size_t dot = chosen.rfind('.');
    if (dot != std::string::npos && dot > nameAt) chosen.resize(dot);
    chosen += ".ini";
    const std::string title = TitleOf(chosen);
    if (title.empty() || title.size() > kConfigNameMax) {
        ui::MessageBox("The configuration name \"" + title +
                           "\" must have 1 to 63 characters. Please choose another name.",
                       "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    const std::string target = programFolder_ + "\\Config\\" + title + ".ini";
    const std::string previousPath = configPath_;
    const std::string previousName = g_ConfigName;
    const bool targetExisted = platform::fs::Exists(target);
    // A refused save must leave a configuration it was about to replace as it was.
    std::string targetBefore;
    if (targetExisted && previousPath != target && !platform::fs::ReadFile(target, targetBefore)) {
        ui::MessageBox("Can't read " + platform::fs::MapPath(target) + ", error " +
                           std::to_string(platform::GetLastError()),
                       "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    // Keys the save does not write come along from the current configuration.
    if (!previousPath.empty() && previousPath != target && platform::fs::Exists(previousPath) &&
        !platform::fs::CopyFile(previousPath, target, false)) {
        ui::MessageBox("Can't copy " + platform::fs::MapPath(previousPath) + " to " +
                           platform::fs::MapPath(target) + ", error " +
                           std::to_string(platform::GetLastError()),
                       "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", title.c_str());
    configPath_ = target;
    flash_.SetConfigPath(configPath_);
    if (!SaveConfig()) {
        if (previousPath != target) {
            if (!targetExisted) {
                platform::fs::DeleteFile(target);
            } else {
                platform::fs::WriteFileAtomic(target, targetBefore);
            }
        }
        SetConfigName(previousName);
        return 0;
    }
    loadConfigAsPath_ = chosen;
    loadConfigAsTitle_ = title;
    const bool outside = !SamePath(chosen, target);
    // The configuration is saved in the Config folder either way; a copy that
    // fails is told, and the load-as state is not pointed at it.
    const bool copied = !outside || platform::fs::CopyFile(target, chosen, false);
    const uint32_t copyError = copied ? 0 : platform::GetLastError();
    const bool wasLoadAs = loadConfigAs_ != 0;
    FindConfigIndex();
    FillConfigList();
    SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
    OnSelchangeConfigList();
    if (copied && (outside || wasLoadAs)) {
        SetText(pp::IDC_LOAD_CONFIG_PATH, chosen);
        platform::WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH", chosen.c_str(),
                                            settingFile_.c_str());
        platform::WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE", title.c_str(),
                                            settingFile_.c_str());
        SetCheck(pp::IDC_LOAD_CONFIG_FROM, true);
        OnCheckLoadConfigFrom();
        CopyLoadConfigAsFileToDefaultDir();
    }
    configSaved_ = 1;
    EnableConfigControls(0);
    if (!copied) {
        ui::MessageBox("Can't copy " + platform::fs::MapPath(target) + " to " + chosen +
                           ", error " + std::to_string(copyError),
                       "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    return 1;
}

// --- Load Config from ----------------------------------------------------------

void CParameterPage::OnCheckLoadConfigFrom() {
    loadConfigAs_ = IsChecked(pp::IDC_LOAD_CONFIG_FROM) ? 1 : 0;
    Enable(pp::IDC_BROWSE_CONFIG, loadConfigAs_ != 0);
    Enable(pp::IDC_LIST_NO, loadConfigAs_ == 0);
    platform::WritePrivateProfileString("INITIAL", "ISLOADCONFIGAS",
                                        Format("%d", loadConfigAs_).c_str(), settingFile_.c_str());
}

void CParameterPage::ClearLoadConfigFrom() {
    SetCheck(pp::IDC_LOAD_CONFIG_FROM, false);
    OnCheckLoadConfigFrom();
}

void CParameterPage::OnButtonBrowseLoadConfig() {
    if (RefuseWhileRunning()) return;
    loadConfigAsPath_.clear();
    const std::optional<std::string> answer =
        ui::AskOpenFile("Load Config from", programFolder_ + "\\Config\\", kIniFilter);
    if (!answer || answer->empty()) {
        SetText(pp::IDC_LOAD_CONFIG_PATH, "");
        ClearLoadConfigFrom();
        ui::MessageBox("Not selected any file. Changed to use Config folder content.", "ERROR",
                       ui::MB_ICONERROR);
        return;
    }
    const std::string title = TitleOf(*answer);
    if (title.empty() || title.size() > kConfigNameMax) {
        ui::MessageBox("The configuration name \"" + title +
                           "\" must have 1 to 63 characters. Please rename the file.",
                       "ERROR", ui::MB_ICONERROR);
        return;
    }
    SetText(pp::IDC_LOAD_CONFIG_PATH, *answer);
    platform::WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH", answer->c_str(),
                                        settingFile_.c_str());
    platform::WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE", title.c_str(),
                                        settingFile_.c_str());
    loadConfigAsPath_ = *answer;
    loadConfigAsTitle_ = title;
    if (!CopyLoadConfigAsFileToDefaultDir()) {
        ui::MessageBox("Can't copy selected file to Config folder", "ERROR", ui::MB_ICONERROR);
        return;
    }
    FindConfigIndex();
    FillConfigList();
    SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
    OnSelchangeConfigList();
    configSaved_ = 1;
    EnableConfigControls(0);
}

int CParameterPage::CopyLoadConfigAsFileToDefaultDir() {
    const std::string target = programFolder_ + "\\Config\\" + loadConfigAsTitle_ + ".ini";
    if (SamePath(loadConfigAsPath_, target)) return 1;
    if (platform::fs::CopyFile(loadConfigAsPath_, target, false)) return 1;
    TraceLog("[CopyLoadConfigAsFileToDefaultDir]: errorcode = %u\n", platform::GetLastError());
    return 0;
}

void CParameterPage::FindConfigIndex() {
    ListConfigIniFiles();
    g_ConfigIndex = 0;
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (g_ConfigList[i] && loadConfigAsTitle_ == g_ConfigList[i]) {
            g_ConfigIndex = i;
            break;
        }
    }
    g_SelectedConfigIndex = g_ConfigIndex;
}

void CParameterPage::FillConfigList() {
    ResetContent(pp::IDC_LIST_NO);
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (g_ConfigList[i]) AddString(pp::IDC_LIST_NO, g_ConfigList[i]);
    }
}

void CParameterPage::ReloadSelectedConfig() {
    SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
    const int sel = GetSel(pp::IDC_LIST_NO);
    if (sel < 0) return;
    if (!SetConfigName(Control(pp::IDC_LIST_NO).items[static_cast<size_t>(sel)])) return;
    WriteListNo();
    LoadConfig();
}

void CParameterPage::OnSelchangeConfigList() {
    if (RefuseWhileRunning()) {
        SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
        return;
    }
    const int sel = GetSel(pp::IDC_LIST_NO);
    if (sel < 0) return;
    if (!SetConfigName(Control(pp::IDC_LIST_NO).items[static_cast<size_t>(sel)])) {
        SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
        return;
    }
    g_SelectedConfigIndex = sel;
    WriteListNo();
    if (links_.refreshTestPageConfig) links_.refreshTestPageConfig();
    LoadConfig();
}

// --- Lock and rules ------------------------------------------------------------

void CParameterPage::EnableConfigControls(int enable) {
    editorUnlocked_ = enable != 0 ? 1 : 0;
    Enable(pp::IDC_BROWSE_CONFIG, loadConfigAs_ != 0);
    Enable(pp::IDC_LIST_NO, loadConfigAs_ == 0);
    for (int id : kEditingControls) Enable(id, enable != 0);
    for (int id : kDependentControls) Enable(id, false);
    Enable(pp::IDC_RDT_SET, false);
    for (int id : kLtsControls) Enable(id, false);
    if (enable == 0) return;
    PretestRule();
    DownloadIspRule();
    EnableCopyTestSet();
    EnableQCSettingButton();
    if (IsChecked(pp::IDC_DO_RDT)) RdtRule();
    LtsRule();
    SetSizeControls();
    OnCheckAutoDateMask();
    EnableEarlyMoveControls();
    ThermalRule();
}

void CParameterPage::PretestRule() {
    const bool on = IsChecked(pp::IDC_PRETEST);
    for (int id : kPretestControls) Enable(id, on);
    if (!on) return;
    OnCheckAdjustChannelCE();
    MtpRule();
}

void CParameterPage::DownloadIspRule() {
    using namespace pp;
    if (IsChecked(IDC_DOWNLOAD_ISP)) {
        SetCheck(IDC_NO_RAID_ISP, false);
        options_.DownloadNoRaidISP = 0;
        if (!IsChecked(IDC_DO_RDT) && !IsChecked(IDC_DO_LTS)) SetSel(IDC_ISP_TYPE, 0);
        Enable(IDC_ISP_TYPE, true);
        Enable(IDC_DO_RDT, true);
        Enable(IDC_DO_LTS, true);
    } else {
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        RdtRule();
        LtsRule();
        Enable(IDC_ISP_TYPE, false);
        Enable(IDC_DO_RDT, false);
        Enable(IDC_DO_LTS, false);
    }
}

void CParameterPage::RdtRule() {
    using namespace pp;
    if (IsChecked(IDC_DO_RDT)) {
        Enable(IDC_RDT_SET, editorUnlocked_ != 0);
        SetSel(IDC_ISP_TYPE, 1);
        SetCheck(IDC_STANDBY, true);
    } else {
        Enable(IDC_RDT_SET, false);
        if (!IsChecked(IDC_DO_LTS)) SetSel(IDC_ISP_TYPE, IsChecked(IDC_NO_RAID_ISP) ? 2 : 0);
    }
}

void CParameterPage::LtsRule() {
    using namespace pp;
    if (IsChecked(IDC_DO_LTS)) {
        SetSel(IDC_ISP_TYPE, 1);
        for (int id : kLtsControls) Enable(id, editorUnlocked_ != 0);
        SetCheck(IDC_STANDBY, true);
    } else {
        if (!IsChecked(IDC_DO_RDT)) SetSel(IDC_ISP_TYPE, IsChecked(IDC_NO_RAID_ISP) ? 2 : 0);
        for (int id : kLtsControls) Enable(id, false);
    }
}

void CParameterPage::IspTypeRule() {
    using namespace pp;
    if (GetSel(IDC_ISP_TYPE) == 1) {
        Enable(IDC_DO_RDT, true);
        Enable(IDC_DO_LTS, true);
    } else {
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        RdtRule();
        LtsRule();
    }
}

bool CParameterPage::NoRaidImagesPresent() const {
    for (const char* name : {"ISP7093NR.bin", "PTEST7093NR.bin"}) {
        FILE* f =
            platform::fs::OpenFile(programFolder_ + "\\Firmware\\7093\\OriginalFW\\" + name, "rb");
        if (!f) return false;
        std::fclose(f);
    }
    return true;
}

void CParameterPage::NoRaidRule() {
    using namespace pp;
    if (IsChecked(IDC_NO_RAID_ISP)) {
        if (!NoRaidImagesPresent()) {
            SetCheck(IDC_NO_RAID_ISP, false);
            ui::MessageBox("Please Check Package!\r\nThere is No RAID ISP bin in the package\r\n",
                           kAppCaption);
            return;
        }
        SetCheck(IDC_DOWNLOAD_ISP, false);
        SetSel(IDC_ISP_TYPE, 2);
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        for (int id : kLtsControls) Enable(id, false);
        Enable(IDC_ISP_TYPE, true);
        Enable(IDC_DO_RDT, true);
        Enable(IDC_DO_LTS, true);
    } else {
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        RdtRule();
        LtsRule();
        Enable(IDC_ISP_TYPE, false);
        Enable(IDC_DO_RDT, false);
        Enable(IDC_DO_LTS, false);
    }
}

void CParameterPage::SetNoRaidISP(int on) {
    if (on) {
        SetCheck(pp::IDC_NO_RAID_ISP, true);
        NoRaidRule();
        SetCheck(pp::IDC_DOWNLOAD_ISP, false);
        Enable(pp::IDC_DOWNLOAD_ISP, false);
        DownloadIspRule();
    } else {
        Enable(pp::IDC_DOWNLOAD_ISP, true);
    }
}

void CParameterPage::OdtRule() {
    const int sel = GetSel(pp::IDC_FLASH_SPEED);
    if (sel < 0) return;
    const bool on = ItemData(pp::IDC_FLASH_SPEED, sel) != 0;
    Enable(pp::IDC_ODT_DIFF_CLOCK, on && editorUnlocked_ != 0);
    SetCheck(pp::IDC_ODT_DIFF_CLOCK, on);
}

void CParameterPage::MtpRule() {
    Enable(pp::IDC_MTP_SET, IsChecked(pp::IDC_PROGRAM_MTP) && editorUnlocked_ != 0);
}

void CParameterPage::ThermalRule() {
    const bool on = IsChecked(pp::IDC_THERMAL_THROTTLING);
    for (int id : kStageControls) Enable(id, on && editorUnlocked_ != 0);
    thermalShown_ = on ? 1 : 0;
}

// --- Serial number, copy test and WWN fields -------------------------------------

void CParameterPage::OnSelchangeSNLen() {
    using namespace pp;
    const int rule = GetSel(IDC_SN_RULE);
    const int length = GetSel(IDC_SN_LEN);
    if (length < 0) return;
    options_.SNRULE = rule;
    options_.SNLEN = length;
    options_.SerialLength = length + kMinSerialLength;
    const int n = options_.SerialLength;
    ResetContent(IDC_SN_RULE);
    for (const std::string& s : {Format("%d Bytes", n), std::string("No Increase"),
                                 std::string("Keep SN"), std::string("Random SN")}) {
        AddString(IDC_SN_RULE, s);
    }
    SetSel(IDC_SN_RULE, options_.SNRULE);
    for (int id : {IDC_SERIAL_BEGIN, IDC_SERIAL_END, IDC_SERIAL_MASK, IDC_HEX_CHAR})
        SetLimit(id, n);
    for (int id : {IDC_SERIAL_BEGIN_LABEL, IDC_SERIAL_END_LABEL, IDC_SERIAL_MASK_LABEL}) {
        Control(id).caption = std::to_string(n);
        Notify(id);
    }
    std::string mask = GetText(IDC_SERIAL_MASK, 20);
    if (mask.size() < static_cast<size_t>(n))
        mask.append(static_cast<size_t>(n) - mask.size(), '#');
    mask.resize(static_cast<size_t>(n));
    std::snprintf(options_.SERIALMASK, sizeof options_.SERIALMASK, "%s", mask.c_str());
    SetText(IDC_SERIAL_MASK, mask);
    ApplyAutoDateSerial();
}

void CParameterPage::ApplyAutoDateSerial() {
    ConfigOptions& o = options_;
    if (o.SERIALMASK[0] == '\0') return;
    const int hex = flags_.SN16 ? 1 : 0;
    const int letters = static_cast<int>(strnlen(o.HEXCHAR, sizeof o.HEXCHAR));
    FormatSerialNumber(o.SERIALBEGIN, sizeof o.SERIALBEGIN, o.SERIALMASK, o.SerialLength,
                       o.STARTMASKCHAR, o.ENDMASKCHAR, o.AUTODATEMASK, hex, '0', letters,
                       o.HEXCHAR);
    SetText(pp::IDC_SERIAL_BEGIN, o.SERIALBEGIN);
    SetText(pp::IDC_SERIAL_MASK, o.SERIALMASK);
    FormatSerialNumber(o.SERIALEND, sizeof o.SERIALEND, o.SERIALMASK, o.SerialLength,
                       o.STARTMASKCHAR, o.ENDMASKCHAR, o.AUTODATEMASK, hex, hex ? 'F' : '9',
                       letters, o.HEXCHAR);
    SetText(pp::IDC_SERIAL_END, o.SERIALEND);
}

void CParameterPage::OnCheckAutoDateMask() {
    using namespace pp;
    const bool on = IsChecked(IDC_AUTO_DATE_MASK) && editorUnlocked_ != 0;
    for (int id : {IDC_HEX_CHAR, IDC_MASK_START, IDC_MASK_END, IDC_AUTO_DATE_ADJUST})
        Enable(id, on);
    ReadAutoDateControls();
    ApplyAutoDateSerial();
}

void CParameterPage::ReadAutoDateControls() {
    using namespace pp;
    options_.AUTODATEMASK = IsChecked(IDC_AUTO_DATE_MASK) ? 1 : 0;
    options_.AUTODATEADJUST = IsChecked(IDC_AUTO_DATE_ADJUST) ? 1 : 0;
    std::snprintf(options_.HEXCHAR, sizeof options_.HEXCHAR, "%s",
                  GetText(IDC_HEX_CHAR, 20).c_str());
    options_.STARTMASKCHAR = Decimal(GetText(IDC_MASK_START, 2));
    options_.ENDMASKCHAR = Decimal(GetText(IDC_MASK_END, 2));
}

// The auto-date fields count only while the mask is on and both positions
// hold text; then a change that matters rebuilds the range.
void CParameterPage::RebuildRangeWhen(bool changed) {
    using namespace pp;
    if (!IsChecked(IDC_AUTO_DATE_MASK) || GetText(IDC_MASK_START).empty() ||
        GetText(IDC_MASK_END).empty() || !changed) {
        return;
    }
    ReadAutoDateControls();
    ApplyAutoDateSerial();
}

void CParameterPage::OnChangeMaskStartPos() {
    RebuildRangeWhen(Decimal(GetText(pp::IDC_MASK_START, 2)) != options_.STARTMASKCHAR);
}

void CParameterPage::OnChangeMaskEndPos() {
    RebuildRangeWhen(Decimal(GetText(pp::IDC_MASK_END, 2)) != options_.ENDMASKCHAR);
}

void CParameterPage::OnChangeHexChar() {
    RebuildRangeWhen(IsHexCharAdded(GetText(pp::IDC_HEX_CHAR, 20)) != 0);
}

int CParameterPage::IsHexCharAdded(const std::string& newText) const {
    const std::string current = options_.HEXCHAR;
    if (current.empty() || newText.empty() || newText.size() <= current.size()) return 1;
    return current.find(newText.back()) != std::string::npos ? 0 : 1;
}

void CParameterPage::EnableCopyTestSet() {
    Enable(pp::IDC_COPY_SET, IsChecked(pp::IDC_COPY_TEST) && editorUnlocked_ != 0);
}

void CParameterPage::EnableQCSettingButton() {
    Enable(pp::IDC_QC_SETTING, IsChecked(pp::IDC_QC) && editorUnlocked_ != 0);
}

void CParameterPage::EnableEarlyMoveControls() {
    const bool on = IsChecked(pp::IDC_EARLY_MOVE) && editorUnlocked_ != 0;
    for (int id : {pp::IDC_EARLY_MOVE_TH, pp::IDC_EARLY_RETIRE_TH, pp::IDC_EARLY_RETIRE_PE}) {
        Enable(id, on);
    }
}

void CParameterPage::OnCheckCopyTest() {
    using namespace pp;
    const bool on = IsChecked(IDC_COPY_TEST);
    Enable(IDC_COPY_PERCENT, on);
    Enable(IDC_COPY_SIZE, on);
    Enable(IDC_COPY_SET, on);
    SetPos(IDC_COPY_PERCENT, on ? options_.COPYCOMPAREPERCENTAGE : 0);
    SetPos(IDC_COPY_SIZE, on ? options_.COPYCOMPAREPERCENTAGEMB : 0);
}

void CParameterPage::OnRadioCopyCompareType0() {
    SetCheck(pp::IDC_COPY_TYPE0, true);
    SetCheck(pp::IDC_COPY_TYPE1, false);
}

void CParameterPage::OnRadioCopyCompareType1() {
    SetCheck(pp::IDC_COPY_TYPE1, true);
    SetCheck(pp::IDC_COPY_TYPE0, false);
}

void CParameterPage::OnCustomDrawCopyPercent() {
    Control(pp::IDC_COPY_PERCENT_TEXT).caption = Format(" %3d%%", GetPos(pp::IDC_COPY_PERCENT));
    Notify(pp::IDC_COPY_PERCENT_TEXT);
}

void CParameterPage::OnCustomDrawCopySize() {
    Control(pp::IDC_COPY_SIZE_TEXT).caption = Format(" %3d MB", 10 * GetPos(pp::IDC_COPY_SIZE));
    Notify(pp::IDC_COPY_SIZE_TEXT);
}

void CParameterPage::OnButtonCopyCompareSet() {
    if (RefuseWhileRunning() || !links_.copyCompareDialog) return;
    // The dialog edits copies; only a confirmed dialog changes the words,
    // which the save then writes.
    CopyCompareValues values{options_.COPYCOMPAREPATTERNORDER, options_.COPYCOMPAREFAILCOUNT,
                             options_.COPYCOMPARERANDOM, options_.COPYCOMPARELBACOUNT};
    if (links_.copyCompareDialog(values, configPath_) != 1) return;
    options_.COPYCOMPAREPATTERNORDER = values.patternOrder.empty() ? "0" : values.patternOrder;
    options_.COPYCOMPAREFAILCOUNT = values.failCount;
    options_.COPYCOMPARERANDOM = values.random;
    options_.COPYCOMPARELBACOUNT = values.lbaCount;
}

void CParameterPage::OnCheckWWN() {
    if (IsChecked(pp::IDC_WWN)) {
        Enable(pp::IDC_WWN_TEXT, editorUnlocked_ != 0);
        SetCheck(pp::IDC_WWN16, false);
    } else {
        Enable(pp::IDC_WWN_TEXT, false);
    }
}

void CParameterPage::OnCheckWWN16() {
    LoadWWN16();
}

int CParameterPage::LoadWWN16() {
    std::memset(wwn16_, 0, sizeof wwn16_);
    wwn16Backup_.clear();
    if (!IsChecked(pp::IDC_WWN16)) {
        options_.WWN16 = 0;
        return 1;
    }
    SetCheck(pp::IDC_WWN, false);
    Enable(pp::IDC_WWN_TEXT, false);
    // Exactly 16 comma-separated pairs: anything else would put a wrong WWN on drives.
    if (!LoadWWNTable()) {
        ui::MessageBox("Please Check the WWN.ini file!\n", kAppCaption);
        return 0;
    }
    std::memcpy(wwn16_, g_WwnTable, sizeof wwn16_);
    options_.WWN16 = 1;
    for (uint8_t b : wwn16_) wwn16Backup_ += Format("%02X", b);
    return 1;
}

void CParameterPage::OnCheckAdjustChannelCE() {
    Enable(pp::IDC_CHANNEL_CE_SET, IsChecked(pp::IDC_ADJ_CHANNEL_CE) && editorUnlocked_ != 0);
}

// --- Command-line road ---------------------------------------------------------

int32_t CParameterPage::LoadFlashConfig(const std::string& fileName) {
    programFolder_ = platform::fs::ProgramFolder();
    configPath_ = programFolder_ + "\\Config\\" + fileName;
    record_ = FlashDBRecord{};
    flashDbInfo_.clear();
    const platform::ini::IniFile file = platform::ini::IniFile::Load(configPath_);
    const std::string name = file.GetString("TEST", "FLASHNAME").substr(0, kFlashNameSize - 1);
    const std::string info = file.GetString("TEST", "FLASHDBINFO").substr(0, 2047);
    SetText(pp::IDC_FLASH_NAME, name);
    flash_ = FlashDatabase(programFolder_ + "\\FlashDB\\7093\\Flash.SET", configPath_);
    options_.Run2Plane = file.GetInt("TEST", "Run2Plane", 0);
    // No flash, or a line that does not read as numbers: nothing to build for.
    if (name.empty() || info.empty()) {
        ui::MessageBox("Can't find [TEST] FLASHNAME and FLASHDBINFO at " +
                           platform::fs::MapPath(configPath_) + " file",
                       "ERROR");
        return -1;
    }
    if (FlashDBLineProblem problem; !CheckFlashDBLine(info.c_str(), &problem)) {
        ui::MessageBox(FlashDBLineProblemText(name, file.LineOf("TEST", "FLASHDBINFO"),
                                              platform::fs::MapPath(configPath_), problem),
                       "ERROR");
        return -1;
    }
    FlashDBRecord record;
    ParseFlashDBInfo(record, info.c_str(), 0);
    std::memset(record.bytes, 0, kFlashNameSize);
    std::memcpy(record.bytes, name.data(), name.size());
    record_ = record;
    flashDbInfo_ = info.substr(0, kFlashDBInfoKept);
    return options_.Run2Plane;
}

// --- Patchers --------------------------------------------------------------------

int CParameterPage::PatchImageWWN(uint8_t* image, uint32_t size, const char* wwnText) {
    return ::PatchImageWWN(image, size, wwnText);
}
int CParameterPage::PatchImageModelName(uint8_t* image, uint32_t size, const char* model) {
    return ::PatchImageModelName(image, size, model);
}
int CParameterPage::SetParamBlockFlag(uint8_t* image, uint32_t size) {
    return ::SetParamBlockFlag(image, size);
}
int CParameterPage::PatchImageFromDrive(CmdStatus* status, DriveHandle handle,
                                        TransportMode transportMode, uint8_t* image,
                                        uint32_t size) {
    return ::PatchImageFromDrive(status, handle, transportMode, image, size);
}
int CParameterPage::PatchImageVendor32(uint8_t* image, uint32_t size, const uint8_t psid[32]) {
    return ::PatchImageVendor32(image, size, psid);
}
int CParameterPage::PatchImageField16(uint8_t* image, uint32_t size, const uint8_t msid[16]) {
    return ::PatchImageField16(image, size, msid);
}
int CParameterPage::CopyISPForLinuxTool(const uint8_t* image, uint32_t size) {
    return ::CopyISPForLinuxTool(image, size);
}
int CParameterPage::UpdateCSSISPFile() {
    return ::UpdateCSSISPFile(g_RunWwnText);
}
void CParameterPage::CopyFlashInfoToBin(uint8_t* binData) const {
    char name[kFlashNameSize] = {};
    std::snprintf(name, sizeof name, "%s", GetText(pp::IDC_FLASH_NAME, 63).c_str());
    ::CopyFlashInfoToBin(binData, name, flashDbInfo_.c_str());
}
