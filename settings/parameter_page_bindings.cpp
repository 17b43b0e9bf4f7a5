// Which control edits which key of the configuration, the controls the page
// is made of, the lists they offer and the handler each one runs.
#include <cstring>
#include <string>
#include <vector>

#include "settings/adjust_channel_ce_dlg.h"
#include "settings/firmware_set.h"
#include "settings/mtp_setting_dlg.h"
#include "settings/option_dialog_keys.h"
#include "settings/parameter_page.h"
#include "settings/parameter_page_internal.h"
#include "settings/qc_check_setting_dlg.h"
#include "settings/rdt_setting_dlg.h"
#include "state/scan_state.h"
#include "ui/prompter.h"

namespace parameter_page_detail {

// Tells whether a gated control or key applies under the given flags. A flag counts as set when it
// is nonzero, not just when it is 1, and kL06B needs two of them at once: IntelL06B = 1 with
// ShowL06BDirectWrite = 0 stays closed. The switch has no default, so a Gate value without a case
// falls through to false, which keeps a newly added gate shut until it gets its own case.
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

namespace {

// One row per control whose value maps to one key: control id, section, key and, where needed, the
// gate that must be open. Rows that name no gate keep the member's default. The section is part of
// the identity, and FindKey compares both strings case-sensitively, so a row resolves only if its
// spelling equals the key table's exactly, mixed case such as "DownloadNoRaidISP" included.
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

using keys::Cfg;
// Links between controls and keys that don't fit one control to one key. The relation is many to
// many: IDC_FLASH_LIST has three rows, and TEST_DISKSIZE is reached from both IDC_CAPACITY and
// IDC_DISK_SIZE, so a search must go on after its first match. A control may also stand in
// kBindings: IDC_EXTEND_ERASE has its TEST key there and its CID key here.
const HandBinding kHandBindings[] = {
    {pp::IDC_CAPACITY, Cfg::TEST_DISKSIZE},
    {pp::IDC_DISK_SIZE, Cfg::TEST_DISKSIZE},
    {pp::IDC_FLASH_SPEED, Cfg::CID_FlashDDRSpeed},
    {pp::IDC_COPY_TYPE0, Cfg::TEST_COPYCOMPARETYPE},
    {pp::IDC_COPY_TYPE1, Cfg::TEST_COPYCOMPARETYPE},
    {pp::IDC_COPY_TEST, Cfg::TEST_COPYCOMPAREPERCENTAGE},
    {pp::IDC_COPY_TEST, Cfg::TEST_COPYCOMPAREPERCENTAGEMB},
    {pp::IDC_COPY_PERCENT, Cfg::TEST_COPYCOMPAREPERCENTAGE},
    {pp::IDC_COPY_SIZE, Cfg::TEST_COPYCOMPAREPERCENTAGEMB},
    {pp::IDC_OUTPUT_STRENGTH, Cfg::CID_ODS_VALUE},
    {pp::IDC_FLASH_LIST, Cfg::CID_ODS_VALUE},
    {pp::IDC_FLASH_LIST, Cfg::TEST_FLASHNAME},
    {pp::IDC_FLASH_LIST, Cfg::TEST_FLASHDBINFO},
    {pp::IDC_FLASH_MANUAL, Cfg::TEST_FLASHNAME},
    {pp::IDC_FLASH_MANUAL, Cfg::TEST_FLASHDBINFO},
    {pp::IDC_FLASH_AUTO, Cfg::TEST_FLASHNAME},
    {pp::IDC_FLASH_AUTO, Cfg::TEST_FLASHDBINFO},
    {pp::IDC_WWN16, Cfg::CID_WWN16StrBackup},
    {pp::IDC_EXTEND_ERASE, Cfg::CID_ExtendEraseInterval},
    {pp::IDC_IGNORE_ERASE_FAIL, Cfg::CID_IgnoreEraseFailStatus},
};

}  // namespace

// Gives a view of the static table, not a copy. The array lives as long as the program, so the
// span may be kept.
std::span<const Binding> Bindings() {
    return kBindings;
}

// Like Bindings, a view of static storage. The two tables overlap in controls, so whoever needs
// all the keys of one control has to look through both.
std::span<const HandBinding> HandBindings() {
    return kHandBindings;
}

// Scans the key table from the front and returns the first row whose section and key both match.
// Matching the key alone would not do, since a name may occur under TEST and under CID. The result
// points at the row itself, so it is valid only as long as the table's storage, and it is null
// when nothing matches, which callers must test. Both arguments must be non-null because strcmp
// reads them.
const ConfigKey* FindKey(const char* section, const char* key) {
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (std::strcmp(row.section, section) == 0 && std::strcmp(row.key, key) == 0) return &row;
    }
    return nullptr;
}

// Decides by exclusion: whatever is not text, serial or pattern order counts as an integer. A new
// ConfigEncoding is therefore treated as an integer unless it is also listed here.
bool IsIntegerEncoding(ConfigEncoding e) {
    return e != ConfigEncoding::kText && e != ConfigEncoding::kSerial &&
           e != ConfigEncoding::kPatternOrder;
}

}  // namespace parameter_page_detail

using namespace parameter_page_detail;

// Stores a control under its id and appends the id to order_, which keeps the sequence of the
// calls. Each id should be added once: a second call would replace the control in controls_ but
// leave the id in order_ twice. Members not set here, such as enabled, upperCase and rangeMax,
// keep their defaults until BuildControls changes them.
void CParameterPage::Add(int id, K kind, const char* caption, const char* group, int limit) {
    PageControl c;
    c.kind = kind;
    c.caption = caption;
    c.group = group;
    c.limit = limit;
    // The control is moved into the map, so c must not be read after this line; the id is pushed
    // separately from the parameter.
    controls_[id] = std::move(c);
    order_.push_back(id);
}

// Creates the controls without looking at any flag or gate, so later code can address the gated
// ones by id whatever the configuration. The call order becomes the order kept in order_. List
// items come from FillLists and behaviour from BindHandlers; both refer to ids added here.
void CParameterPage::BuildControls() {
    using namespace pp;
    // g is the group for the Add calls that follow, up to its next assignment. Moving an Add
    // across such an assignment moves the control to another group as well as to another place in
    // the order.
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
    // The last argument is the limit stored with the control. For edits it fits the number of
    // characters the widest value needs, for instance 5 for the Nand PE Cycle, whose range label
    // ends at 65535.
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
    // The time edits have empty captions; their text is a label control of its own, with its own
    // id, so label and edit can be addressed separately.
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
    // Sixteen characters are what a 64-bit WWN takes when written in hexadecimal, two digits for
    // each of its eight bytes.
    Add(IDC_WWN_TEXT, K::kEdit, "", g, 16);
    Add(IDC_WWN16, K::kCheck, "WWN 16byte", g);
    g = "Serial Number";
    Add(IDC_SN_RULE, K::kList, "SN Rule", g);
    Add(IDC_SN_LEN, K::kList, "SNLen", g);
    // The three serial labels start at "20", the same figure as the limit of the edits beside
    // them. FillLists puts them back to this text whenever it runs.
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
    // Both threshold lists are filled by one loop in FillLists, so they share the same indexes.
    // The Early Move check box above runs EnableEarlyMoveControls when it changes.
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
    // Range labels are only text shown to the user. The limits are chosen to let the top values
    // in: 79 takes two characters, matching the pre-emphasis edits, and 127 takes three, matching
    // the amplitude edits.
    Add(IDC_TX_PRE_RANGE, K::kLabel, "(<80)", g);
    Add(IDC_TX_AMP_GEN1, K::kEdit, "Tx Amplitude Gen1", g, 3);
    Add(IDC_TX_AMP_GEN2, K::kEdit, "Tx Amplitude Gen2", g, 3);
    Add(IDC_TX_AMP_GEN3, K::kEdit, "Tx Amplitude Gen3", g, 3);
    Add(IDC_TX_AMP_RANGE, K::kLabel, "(<128)", g);
    Add(IDC_RX_EQUALIZER, K::kList, "Rx Equalizer", g);
    g = "Temperature";
    Add(IDC_FIX_TEMPERATURE, K::kCheck, "Fix Device Temperature", g);
    Add(IDC_SET_PEAK_TEMP, K::kCheck, "Set Peak Temperature", g);
    // This label is a separate control because its caption changes: the handlers of the two check
    // boxes above switch it between "Fix Temperature", "Peak Temperature" and "Adjust
    // Temperature", all for the single edit that follows.
    Add(IDC_TEMPERATURE_LABEL, K::kLabel, "Adjust Temperature", g);
    Add(IDC_ADJUST_TEMPERATURE, K::kEdit, "", g, 3);
    Add(IDC_THERMAL_THROTTLING, K::kCheck, "Enable Thermal Throttling", g);
    Add(IDC_STAGE1, K::kEdit, "Stage1", g, 3);
    Add(IDC_STAGE1_RANGE, K::kLabel, "(20~100)", g);
    Add(IDC_STAGE2, K::kEdit, "Stage2", g, 3);
    Add(IDC_STAGE2_RANGE, K::kLabel, "(20~100)", g);
    Add(IDC_STAGE3, K::kEdit, "Stage3", g, 3);
    Add(IDC_STAGE3_RANGE, K::kLabel, "(20~120)", g);
    // These adjustments must come after the Add calls, since Add stores a fresh PageControl and
    // would wipe them. The two fields hold hexadecimal digits, as the 0x in their captions shows,
    // with limits of 2 and 4 digits, that is one and two bytes.
    controls_[IDC_THRML_CLBRT_A].upperCase = true;
    controls_[IDC_THRML_CLBRT_B].upperCase = true;
    // Both sliders get 100 as their upper end, including the size slider, although its text is
    // shown in MB.
    controls_[IDC_COPY_PERCENT].rangeMax = 100;
    controls_[IDC_COPY_SIZE].rangeMax = 100;
    // The load path and the flash name start out disabled, so they show text but take no typing
    // until other code enables them.
    controls_[IDC_LOAD_CONFIG_PATH].enabled = false;
    controls_[IDC_FLASH_NAME].enabled = false;
}

// Attaches a handler to each control that has to react to a change. The lambdas capture this, so
// the page object must stay at its address and outlive its handlers. Members such as configPath_
// and options_ are read when a handler runs, not when it is bound, so a handler works with the
// configuration in use at that moment.
void CParameterPage::BindHandlers() {
    using namespace pp;
    Handle(IDC_LIST_NO, [this] { OnSelchangeConfigList(); });
    Handle(IDC_EDIT_CONFIG, [this] { OnButtonEditConfig(); });
    Handle(IDC_SAVE_CONFIG, [this] { OnButtonSaveConfig(); });
    Handle(IDC_SAVE_CONFIG_AS, [this] { OnButtonSaveConfigAs(); });
    // By the time this runs the box already shows the user's click. If a test is running the click
    // is refused, and the box has to be set back by hand from loadConfigAs_, which holds the state
    // last accepted: with loadConfigAs_ at 0, a fresh tick is removed again. Without this the
    // display and the state would disagree.
    Handle(IDC_LOAD_CONFIG_FROM, [this] {
        if (RefuseWhileRunning()) {
            SetCheck(IDC_LOAD_CONFIG_FROM, loadConfigAs_ != 0);
            return;
        }
        OnCheckLoadConfigFrom();
    });
    Handle(IDC_BROWSE_CONFIG, [this] { OnButtonBrowseLoadConfig(); });
    // Gathers the page's present state into one FirmwareSetConfig and builds from that. The
    // options come from options_ in memory, not from the file, so edits that have reached options_
    // but are not yet saved take part; configPath and configSaved travel along to tell the builder
    // how the file stands.
    Handle(IDC_CREATE_CSS, [this] {
        FirmwareSetConfig config;
        config.options = options_;
        config.flashRecord = record_;
        // snprintf cuts a name that is too long and still ends it with a zero, so the fixed array
        // can't overflow. The name is read from the control, whereas the matching database text
        // comes from flashDbInfo_; the two must describe the same flash.
        std::snprintf(config.flashName, sizeof config.flashName, "%s",
                      GetText(IDC_FLASH_NAME).c_str());
        std::snprintf(config.flashDbInfo, sizeof config.flashDbInfo, "%s", flashDbInfo_.c_str());
        // The flags are loaded from the setting file at each click, separately from the flags_ the
        // page itself uses.
        config.flags = LoadCssBuildFlags(settingFile_);
        config.driveFlashIdFirstByte = g_DriveFlashId[0];
        config.configPath = configPath_;
        config.configSaved = configSaved_ != 0;
        // Raised for exactly the duration of the call, so code that runs from inside the build can
        // see that one is under way. Any new exit between the two assignments must lower it again.
        cssBuildRunning_ = 1;
        CreateCssFileWithAllParameter(config, options_.FIRMWAREVERSION);
        cssBuildRunning_ = 0;
    });
    Handle(IDC_FLASH_MANUAL, [this] { OnButtonManual(); });
    Handle(IDC_FLASH_AUTO, [this] { OnButtonAuto(); });
    Handle(IDC_FLASH_LIST, [this] { OnSelchangeFlashList(); });
    // The order matters: the disk sizes are rebuilt for the new capacity type first, so
    // SetSizeControls runs with the new list in place rather than the one from the previous
    // choice.
    Handle(IDC_CAPACITY, [this] {
        FillDiskSizeList();
        SetSizeControls();
    });
    Handle(IDC_DO_RDT, [this] { RdtRule(); });
    Handle(IDC_DO_LTS, [this] { LtsRule(); });
    Handle(IDC_ISP_TYPE, [this] { IspTypeRule(); });
    // The two C7 options exclude each other, but not like radio buttons: ticking one clears the
    // other, while unticking leaves the other alone, so both may be off. The next handler is the
    // mirror image, and the pair must be changed together.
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
    // Fix and Peak exclude each other and share one temperature edit, so the label says which
    // meaning the number has. Ticking Fix while Peak is on gives "Fix Temperature" and clears
    // Peak; unticking it gives "Adjust Temperature", which is right because Peak can't have been
    // on at the same time.
    Handle(IDC_FIX_TEMPERATURE, [this] {
        if (IsChecked(IDC_FIX_TEMPERATURE)) {
            Control(IDC_TEMPERATURE_LABEL).caption = "Fix Temperature";
            SetCheck(IDC_SET_PEAK_TEMP, false);
        } else {
            Control(IDC_TEMPERATURE_LABEL).caption = "Adjust Temperature";
        }
        // The caption was written straight into the control, which reports nothing by itself, so
        // the change has to be announced here.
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
    // Sync and async mode follow the same pattern as the C7 pair: at most one is ticked after a
    // click, and neither is a valid state.
    Handle(IDC_SYNC_MODE, [this] {
        if (IsChecked(IDC_SYNC_MODE)) SetCheck(IDC_ASYNC_MODE, false);
    });
    Handle(IDC_ASYNC_MODE, [this] {
        if (IsChecked(IDC_ASYNC_MODE)) SetCheck(IDC_SYNC_MODE, false);
    });
    Handle(IDC_PROGRAM_MTP, [this] { MtpRule(); });
    // Index 0 is taken to mean that no strength has been chosen. The handler only warns; the
    // selection stays at 0, so other code can still meet that value.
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
    // Length and rule share one handler, since either of them can change what the serial fields
    // must look like. OnSelchangeSNLen therefore has to work from the current state of both lists
    // and can't assume which one was touched.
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
    // The option dialogs open on the configuration in use (a host's link,
    // when set, opens them instead). After an OK the page's words of the keys
    // the dialog wrote follow the file, so that neither a set built next nor
    // the page's own save brings back the values from before the dialog.
    const auto optionDialog = [this](int id, std::function<int()> run) {
        Handle(id, [this, id, run = std::move(run)] {
            // The refusal comes before the link test, so a running test blocks the host's dialogs
            // as well as the built-in ones.
            if (RefuseWhileRunning()) return;
            // A host link receives the control id and the path and takes over completely: neither
            // the reading below nor the refresh is reached.
            if (links_.openOptionDialog) return links_.openOptionDialog(id, configPath_);
            // Must be taken before run, because the dialog writes to the same file; read
            // afterwards, it would already hold the new values and no change could be told. On any
            // result other than OK, options_ is left as it was.
            const keys::ConfigReading before(configPath_);
            if (run() == ui::IDOK)
                option_dialog::RefreshChangedWords(options_, before, configPath_, flags_);
        });
    };
    // The dialog is a temporary built at each click, so nothing typed into an earlier, cancelled
    // one carries over.
    optionDialog(IDC_QC_SETTING,
                 [this] { return CQCCheckSettingDlg().ShowWithConfig(configPath_); });
    // The three buttons share RunOptionDialog, which tells them apart by id. The id is captured by
    // value because the loop variable is gone long before a button is pressed.
    for (int id : {IDC_REREVUV_OPTION, IDC_FW_AUTHENTICATION, IDC_OTHER_SETTING}) {
        optionDialog(id, [this, id] { return RunOptionDialog(id); });
    }
    optionDialog(IDC_RDT_SET,
                 [this] { return CRDTSettingDlg(nullptr, flags_).ShowWithConfig(configPath_); });
    // Each click takes its own copy of the scan reply, so the dialog shows the flash ids known at
    // that moment. The buffer starts uninitialised and must be filled before it is passed on; it
    // lives until ShowWithConfig returns, which is as long as the dialog needs it.
    optionDialog(IDC_CHANNEL_CE_SET, [this] {
        uint8_t reply[1024];
        CopyScanFlashIdReply(reply);
        return CAdjustChannelCEDlg(nullptr, flags_).ShowWithConfig(reply, configPath_);
    });
    optionDialog(IDC_MTP_SET, [this] { return CMTPSettingDlg().ShowWithConfig(configPath_); });
}

// Fills the lists whose items are fixed or depend on flags_. Each list is emptied first, so the
// method can run again without doubling items. For most lists the position of an item is its
// meaning, so inserting or reordering items would change what an existing selection stands for;
// new ones belong at the end.
void CParameterPage::FillLists() {
    using namespace pp;
    auto fill = [this](int id, std::initializer_list<const char*> items) {
        ResetContent(id);
        for (const char* s : items) AddString(id, s);
    };
    fill(IDC_DISK_TYPE, {"SSD", "HDD", "Removable"});
    fill(IDC_CAPACITY, {"Default", "IDEMA", "Manual Sector", "Manual IDEMA"});
    // The optional entry is appended last, at index 4, so indexes 0 to 3 mean the same whether or
    // not the flag is set.
    if (flags_.ENHPESSDCAPA) AddString(IDC_CAPACITY, "ZAZ SSDs");
    fill(IDC_SN_RULE, {"20 Bytes", "No Increase", "Keep SN", "Random SN"});
    ResetContent(IDC_SN_LEN);
    // Index and length differ by ten: index 0 is "10" and index 10 is "20", eleven items in all.
    for (int i = 10; i <= 20; ++i) AddString(IDC_SN_LEN, std::to_string(i));
    fill(IDC_PRETEST_OPTION,
         {"0. Reference Original Bad", "1. Don't Reference Original Bad",
          "2. Reference Runtime Bad", "3. Don't Reference and Skip Original Bad"});
    fill(IDC_FORM_FACTOR, {"EV Board", "2.5 inch", "M.2", "mSATA", "MO-297"});
    // Each step raises both hex digits by one, so index 4 is "AA" and index 9 is "FF".
    fill(IDC_MANUAL_DRIVING_LIST, {"66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF"});
    ResetContent(IDC_EXTEND_ERASE);
    // "Default" takes index 0, which makes the index the factor of the items after it: index 1 is
    // 100us and index 50 is 5000us.
    AddString(IDC_EXTEND_ERASE, "Default");
    for (int i = 1; i <= 50; ++i) AddString(IDC_EXTEND_ERASE, Format("%d*100us", i));
    ResetContent(IDC_TRAN_ADJ_MAX_ECC);
    for (int i = 0; i <= 3; ++i) AddString(IDC_TRAN_ADJ_MAX_ECC, Format("%d bit", i));
    fill(IDC_DRAM_CLOCK, {"400MHz", "525MHz"});
    fill(IDC_DRAM_SETTING, {"DDR2", "DDR3"});
    fill(IDC_DRAM_VENDOR,
         {"Nanya", "Winbond", "Samsung", "Hynix", "Elpida", "Kingston", "Micron", "Mira"});
    // Each size doubles the one before, so index n stands for 16MB shifted left by n: index 3 is
    // 128MB and index 7 is 2048MB, shown as "2-GB".
    fill(IDC_DRAM_SIZE, {"16MB", "32MB", "64MB", "128MB", "256MB", "512MB", "1-GB", "2-GB"});
    ResetContent(IDC_DRAM_LOOP);
    for (int i = 0; i <= 7; ++i) AddString(IDC_DRAM_LOOP, std::to_string(i));
    // The trailing space belongs to each item's text, so a search by exact text has to include it.
    // The optional NO RAID entry goes last, at index 2, and leaves the first two in place.
    fill(IDC_ISP_TYPE, {"Normal - ISP7093.bin ", "RDT - SelfTest7093.bin "});
    if (flags_.ShowNoRAIDISP) AddString(IDC_ISP_TYPE, "NO RAID - ISP7093.bin ");
    // "Auto" and "Disable" come first, so a numeric threshold sits one index above its own value:
    // "01" is index 2 and "66" is index 67.
    for (int id : {IDC_EARLY_MOVE_TH, IDC_EARLY_RETIRE_TH}) {
        fill(id, {"Auto", "Disable"});
        for (int i = 1; i <= 66; ++i) AddString(id, Format("%02d", i));
    }
    fill(IDC_MAX_SATA_SPEED, {"Gen1 (1.5Gb)", "Gen2 (3Gb)", "Gen3 (6Gb)"});
    ResetContent(IDC_FLASH_SPEED);
    // FlashSpeedItemData picks the offered speeds and their order from the flags, so here the list
    // index does not identify the speed; the item data does, and code reading the selection must
    // use that.
    const std::vector<int32_t> speeds = FlashSpeedItemData(flags_);
    // Indexed by item data, not by list position, and not sorted by speed: data 2 is "DDR-400" but
    // data 3 is "DDR-325". The order must stay as it is. Values have to lie between 0 and 8, since
    // the lookup below has no bounds check; a new speed code needs a name here first.
    static const char* const kSpeedNames[] = {"DDR-200",   "DDR-300", "DDR-400",
                                              "DDR-325",   "DDR-350", "DDR-375",
                                              "DDR-387.5", "DDR-450", "DDR-500"};
    for (int32_t data : speeds) AddString(IDC_FLASH_SPEED, kSpeedNames[data], data);
    // After "Default" come four negative ranges and then the same four magnitudes as positive
    // ones, so adding 4 to an index flips the sign: index 1 is -4980 ppm and index 5 is 4980 ppm.
    fill(IDC_SSC_RANGE, {"Default", "-4980 ppm", "-4492 ppm", "-4003 ppm", "-2000 ppm", "4980 ppm",
                         "4492 ppm", "4003 ppm", "2000 ppm"});
    fill(IDC_FLASH_ODT, {"Disable", "150 Ohms", "100 Ohms", "75 Ohms", "50 Ohms"});
    ResetContent(IDC_RX_EQUALIZER);
    for (int i = 0; i <= 7; ++i) AddString(IDC_RX_EQUALIZER, std::to_string(i));
    FillOutputStrengthList();
    // Puts the serial labels back to 20, the longest length IDC_SN_LEN offers, whatever length is
    // selected. As with the temperature label, writing the caption directly makes the Notify call
    // necessary.
    for (int id : {IDC_SERIAL_BEGIN_LABEL, IDC_SERIAL_END_LABEL, IDC_SERIAL_MASK_LABEL}) {
        Control(id).caption = "20";
        Notify(id);
    }
}
