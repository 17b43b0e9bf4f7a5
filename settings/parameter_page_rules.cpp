// What enables, hides and checks what: the lock of the editor, the rules of
// the check boxes and lists, the controls shown by the settings flags, the
// lists that follow other controls and the checks of a save.
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/parameter_page.h"
#include "settings/parameter_page_internal.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

using namespace parameter_page_detail;

namespace {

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

// Controls that follow the pretest box. The channel CE and MTP set controls are absent because
// each depends on a further box, which PretestRule applies afterwards.
const int kPretestControls[] = {
    pp::IDC_PRETEST_OPTION, pp::IDC_STRONG_PAGE,         pp::IDC_ADJ_FAIL_BYPASS,
    pp::IDC_ADJ_CHANNEL_CE, pp::IDC_ODT_DIFF_CLOCK,      pp::IDC_FORM_FACTOR,
    pp::IDC_MANUAL_DRIVING, pp::IDC_MANUAL_DRIVING_LIST, pp::IDC_EXTEND_ERASE,
    pp::IDC_RUN_2_PLANE,    pp::IDC_IGNORE_ERASE_FAIL,   pp::IDC_TRAN_ADJ_MAX_ECC,
    pp::IDC_SHORT_STROKE,   pp::IDC_SYNC_MODE,           pp::IDC_ASYNC_MODE,
    pp::IDC_PROGRAM_MTP,
};

// The time edits with their labels. The labels are in neither lock table, so EnableConfigControls
// goes through this array as well.
const int kLtsControls[] = {pp::IDC_LTS_SETUP_LABEL, pp::IDC_LTS_SETUP_TIME, pp::IDC_LTS_TEST_LABEL,
                            pp::IDC_LTS_TEST_TIME};
// The stage edits together with their range labels, so ThermalRule turns a label on and off with
// its edit.
const int kStageControls[] = {pp::IDC_STAGE1,       pp::IDC_STAGE2,       pp::IDC_STAGE3,
                              pp::IDC_STAGE1_RANGE, pp::IDC_STAGE2_RANGE, pp::IDC_STAGE3_RANGE};

}  // namespace

// Decides visibility from the settings flags alone. Whether a shown control can be used is a
// separate matter, left to the lock and the rules below.
void CParameterPage::ShowByFlags() {
    using namespace pp;
    const R& f = flags_;
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) Show(id, on);
    };
    show({IDC_SET_PEAK_TEMP}, f.ShowSetPeakTemp);
    show({IDC_DISABLE_SMART_C7}, f.ShowDisableSmartC7Option);
    show({IDC_SMART_C7_BE_0}, f.ShowSmartC7Always0Option);
    // Two flags are needed here: the L06B setting itself and the one that shows its option.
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
    // One control serves two flags, and ShowSmartOption changes its caption. With both flags set
    // the caption is "Smart Option".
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
    // The async box is hidden under every setting, while the sync box above depends on B16.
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
    // The capacity type chooses the list, and DISKSIZE means something different in each: 3 is
    // 128GB under type 1, 64GB under type 4 and 512GB under the others. A change of type therefore
    // needs this refill.
    const int type = GetSel(IDC_CAPACITY);
    ResetContent(IDC_DISK_SIZE);
    if (type == 1) {
        // The number beside each name is the value DISKSIZE holds, and it does not follow the
        // order of the list. Changing one would give saved configurations another size.
        static const std::pair<const char*, int32_t> kIdema[] = {
            {"24GB", 17},   {"30GB", 18},  {"32GB", 19},  {"48GB", 20},   {"50GB", 21},
            {"56GB", 22},   {"60GB", 0},   {"64GB", 1},   {"120GB", 2},   {"128GB", 3},
            {"240GB", 4},   {"250GB", 5},  {"256GB", 6},  {"480GB", 7},   {"500GB", 8},
            {"512GB", 9},   {"720GB", 23}, {"750GB", 10}, {"768GB", 11},  {"960GB", 12},
            {"1000GB", 13}, {"1TB", 14},   {"1.5TB", 15}, {"2000GB", 24}, {"2TB", 16}};
        for (const auto& [name, data] : kIdema) AddString(IDC_DISK_SIZE, name, data);
        // Search by item data, not by position: DISKSIZE 9 is found at position 15, "512GB", while
        // position 9 is "128GB". A value that matches nothing leaves position 0, "24GB". The bound
        // of 25 must grow with the table.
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
            // Here the data counts up with the position, so DISKSIZE can be used below as a list
            // index.
            int32_t data = 0;
            for (const char* name : kZaz) AddString(IDC_DISK_SIZE, name, data++);
        } else {
            for (const char* name : {"Auto", "128GB", "256GB", "512GB", "1024GB", "2048GB"}) {
                AddString(IDC_DISK_SIZE, name);
            }
        }
        // In these lists DISKSIZE is the position. A value outside the list falls back to the
        // first item: 6 with the six items from "Auto" to "2048GB" selects "Auto".
        const int count = static_cast<int>(Control(IDC_DISK_SIZE).items.size());
        SetSel(IDC_DISK_SIZE,
               options_.DISKSIZE >= 0 && options_.DISKSIZE < count ? options_.DISKSIZE : 0);
    }
    Control(IDC_MANUAL_CAP_UNIT).caption = type == 3 ? "GB" : "sectors";
    Notify(IDC_MANUAL_CAP_UNIT);
}

// Types 2 and 3 take a typed size and the others a size from the list, so just one of the two
// controls is enabled. While the editor is locked both are off.
void CParameterPage::SetSizeControls() {
    const int type = GetSel(pp::IDC_CAPACITY);
    const bool manual = type == 2 || type == 3;
    const bool unlocked = editorUnlocked_ != 0;
    Enable(pp::IDC_DISK_SIZE, unlocked && !manual);
    Enable(pp::IDC_MANUAL_CAP, unlocked && manual);
    // The caption is assigned straight to the control, so Notify has to follow. Type 3 counts in
    // GB, the others in sectors.
    Control(pp::IDC_MANUAL_CAP_UNIT).caption = type == 3 ? "GB" : "sectors";
    Notify(pp::IDC_MANUAL_CAP_UNIT);
}

void CParameterPage::FillOutputStrengthList() {
    const int sel = flash_.Selected();
    // No selection gives an empty name, which matches none of the searches below and ends in the
    // general list.
    const std::string name = sel >= 0 && sel < static_cast<int>(flash_.Entries().size())
                                 ? flash_.Entries()[static_cast<size_t>(sel)].name
                                 : std::string();
    const int kind = name.find("B27B") != std::string::npos   ? 2
                     : name.find("B27A") != std::string::npos ? 1
                                                              : 0;
    // Industrial needs both sides to agree: the name of the selected entry, and bytes 0 and 5 of
    // the ID in g_DriveFlashId.
    industrialFlash_ = name.find("B27B_Industrial") != std::string::npos &&
                               g_DriveFlashId[0] == 0x2C && g_DriveFlashId[5] == 1
                           ? 1
                           : 0;
    ResetContent(pp::IDC_OUTPUT_STRENGTH);
    AddString(pp::IDC_OUTPUT_STRENGTH, "Not support", 0);
    // The B27B list has no 25 Ohms item, so the same position carries different data: position 1
    // holds 2 here and 1 in the other list.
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
    // OutputDriveStrength is a position, and the value used for the flash is that item's data. A
    // stored 1 gives "37.5 Ohms(Default)" with data 2 for B27B, and "25 Ohms(Over)" with data 1
    // otherwise. The lists must be filled before this lookup.
    SetSel(pp::IDC_OUTPUT_STRENGTH, options_.OutputDriveStrength);
    options_.OutputStrengthItemData =
        ItemData(pp::IDC_OUTPUT_STRENGTH, GetSel(pp::IDC_OUTPUT_STRENGTH));
    // The maker byte comes from record_, not from g_DriveFlashId used above. For other makers
    // ODS_VALUE is 0, whatever the list shows.
    const uint8_t maker = record_.FlashId()[0];
    options_.ODS_VALUE =
        maker == 0x2C || maker == 0x89 || maker == 0xB5 ? options_.OutputStrengthItemData : 0;
}

// --- Checks --------------------------------------------------------------------------

int CParameterPage::CheckSataSignalValues(ConfigOptions& o) {
    // Called for its effect on the ODT box, which follows the flash speed. SaveConfig reads the
    // controls after this check, so the box is saved as the speed dictates.
    OdtRule();
    static const int kPre[3] = {pp::IDC_TX_PRE_GEN1, pp::IDC_TX_PRE_GEN2, pp::IDC_TX_PRE_GEN3};
    static const int kAmp[3] = {pp::IDC_TX_AMP_GEN1, pp::IDC_TX_AMP_GEN2, pp::IDC_TX_AMP_GEN3};
    // The texts are read from the controls, not from o. Pre-emphasis passes up to 79 and amplitude
    // up to 127, and an empty edit reads as 0 and passes.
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
    // With this flag on, AES and TCG come from the file rather than from controls of this page,
    // and are put into o for the save. Both must be nonzero; AES is reported first.
    if (flags_.ShowBarcodePSIDMSID == 1) {
        const keys::ConfigReading file(configPath_);
        o.AES = file.Int(keys::Cfg::CID_AES);
        o.TCG = file.Int(keys::Cfg::CID_TCG);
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
    // With throttling off the stage texts are not looked at, so old or empty values do not block a
    // save.
    if (o.EnThermalThrottling == 0) return 1;
    const int s1 = Decimal(o.ThermalThrottlingStage1);
    const int s2 = Decimal(o.ThermalThrottlingStage2);
    const int s3 = Decimal(o.ThermalThrottlingStage3);
    // The stages must not fall from one to the next, and each has its range. 70, 80, 90 passes;
    // 80, 70, 90 does not. An empty text reads as 0 and fails the lower limit of 20. The message
    // is left to the caller.
    return s1 >= 20 && s1 <= 100 && s2 >= 20 && s2 <= 100 && s3 >= 20 && s3 <= 120 && s1 <= s2 &&
           s2 <= s3;
}

// Checks values already read into o and stops at the first one out of range with a message. The
// limits are inclusive: -99 and 127 both pass for the temperature.
int CParameterPage::CheckConfigValues(const ConfigOptions& o) {
    if (o.AdjustTemperatureValue < -99 || o.AdjustTemperatureValue > 127) {
        ui::MessageBox("Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n",
                       "ERROR");
        return 0;
    }
    // Checked only where the control is shown. The text is read as unsigned, so "-1" wraps to a
    // huge number and is refused, while a text without digits reads as 0 and passes.
    if (flags_.ShowNandPECycle && std::strtoul(o.NandPECycle, nullptr, 10) > 65535) {
        ui::MessageBox("Please Check Nand PE Value(Only support 0 ~ 65535) !!\n", "ERROR");
        return 0;
    }
    // Position 0 is "Not support", so where the list is shown a real strength has to be chosen.
    if (flags_.ShowOutputDriveStrength && o.OutputDriveStrength == 0) {
        ui::MessageBox("Please selected Flash Output Strength!", "Warning!!");
        return 0;
    }
    // Read wide: a size past 32 bits is not "<= 0"; its field tells it at the save.
    if ((o.CAPACITYTYPE == 2 || o.CAPACITYTYPE == 3) &&
        std::strtoll(o.MANUALCAP, nullptr, 10) <= 0) {
        ui::MessageBox("Manual Disk Size, it must > 0 !!\n", "ERROR");
        return 0;
    }
    return 1;
}

// --- Lock and rules ------------------------------------------------------------

void CParameterPage::EnableConfigControls(int enable) {
    // Set before anything else, because the rules called below read it to decide whether a control
    // may be enabled.
    editorUnlocked_ = enable != 0 ? 1 : 0;
    // These two follow the load-from option and not the lock, so a configuration can be chosen
    // while the editor is locked.
    Enable(pp::IDC_BROWSE_CONFIG, loadConfigAs_ != 0);
    Enable(pp::IDC_LIST_NO, loadConfigAs_ == 0);
    for (int id : kEditingControls) Enable(id, enable != 0);
    // Dependent controls start disabled on both paths. On unlocking, the rules then enable those
    // whose conditions hold, so a control whose rule stays silent remains off.
    for (int id : kDependentControls) Enable(id, false);
    Enable(pp::IDC_RDT_SET, false);
    // The LTS time edits are in the editing table as well, so on unlocking they have just been
    // enabled; this turns them off until LtsRule decides.
    for (int id : kLtsControls) Enable(id, false);
    if (enable == 0) return;
    // These rules can change values as well as enable controls, which is why OnButtonEditConfig
    // takes a new baseline after unlocking.
    PretestRule();
    DownloadIspRule();
    EnableCopyTestSet();
    EnableQCSettingButton();
    // This comes after DownloadIspRule, which may have cleared the RDT box. With the box clear
    // nothing is left to do, since the RDT set button was disabled above.
    if (IsChecked(pp::IDC_DO_RDT)) RdtRule();
    LtsRule();
    SetSizeControls();
    OnCheckAutoDateMask();
    EnableEarlyMoveControls();
    ThermalRule();
}

// Enables the pretest group by the box alone, without asking the lock, so it is meant for an
// unlocked editor. EnableConfigControls returns before reaching it when locking.
void CParameterPage::PretestRule() {
    const bool on = IsChecked(pp::IDC_PRETEST);
    for (int id : kPretestControls) Enable(id, on);
    if (!on) return;
    // Enabling the group covers the two boxes but not the set controls behind them, so those are
    // worked out again here.
    OnCheckAdjustChannelCE();
    MtpRule();
}

void CParameterPage::DownloadIspRule() {
    using namespace pp;
    if (IsChecked(IDC_DOWNLOAD_ISP)) {
        // Download ISP and No RAID ISP exclude each other. The option word is cleared along with
        // the box, so both agree before the next save.
        SetCheck(IDC_NO_RAID_ISP, false);
        options_.DownloadNoRaidISP = 0;
        // Type 0 is the plain choice, but RDT and LTS need type 1, so a ticked box of theirs keeps
        // the selection.
        if (!IsChecked(IDC_DO_RDT) && !IsChecked(IDC_DO_LTS)) SetSel(IDC_ISP_TYPE, 0);
        Enable(IDC_ISP_TYPE, true);
        Enable(IDC_DO_RDT, true);
        Enable(IDC_DO_LTS, true);
    } else {
        // The boxes are cleared first so that both rules take their off branch. That disables
        // their set controls and leaves the ISP type at 2 if No RAID is ticked, otherwise at 0.
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        RdtRule();
        LtsRule();
        Enable(IDC_ISP_TYPE, false);
        Enable(IDC_DO_RDT, false);
        Enable(IDC_DO_LTS, false);
    }
}

// RDT and LTS share the ISP type: either one selects type 1 and ticks Standby. Clearing RDT resets
// the type only if LTS is not ticked, and Standby stays ticked.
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

// The mirror of RdtRule: the type is reset only when RDT does not need it. The time controls also
// require an unlocked editor.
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

// Leaving type 1 clears RDT and LTS, and their rules then set the type themselves. Picking 2 by
// hand with No RAID clear therefore ends at 0.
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

// Both images are needed, and the first that cannot be opened ends the search. Opening them for
// reading also catches a file that exists but cannot be read.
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
        // Tested before other controls are touched, so with an image missing just the tick is
        // taken back and the rest of the page stays as it was.
        if (!NoRaidImagesPresent()) {
            SetCheck(IDC_NO_RAID_ISP, false);
            ui::MessageBox("Please Check Package!\r\nThere is No RAID ISP bin in the package\r\n",
                           kAppCaption);
            return;
        }
        // Ticking No RAID takes Download ISP off and selects type 2. The type list and the RDT and
        // LTS boxes stay available, so the person can still change to type 1.
        SetCheck(IDC_DOWNLOAD_ISP, false);
        SetSel(IDC_ISP_TYPE, 2);
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        for (int id : kLtsControls) Enable(id, false);
        Enable(IDC_ISP_TYPE, true);
        Enable(IDC_DO_RDT, true);
        Enable(IDC_DO_LTS, true);
    } else {
        // No RAID is already clear here, so the two rules bring the ISP type back to 0 before the
        // controls are disabled.
        SetCheck(IDC_DO_RDT, false);
        SetCheck(IDC_DO_LTS, false);
        RdtRule();
        LtsRule();
        Enable(IDC_ISP_TYPE, false);
        Enable(IDC_DO_RDT, false);
        Enable(IDC_DO_LTS, false);
    }
}

// Sets No RAID from code and takes Download ISP away from the person. Turning it off only makes
// Download ISP available again; the No RAID box and the ISP type are left as they are.
void CParameterPage::SetNoRaidISP(int on) {
    if (on) {
        SetCheck(pp::IDC_NO_RAID_ISP, true);
        // This may untick the box again when the images are missing. Download ISP is cleared and
        // disabled below in either case.
        NoRaidRule();
        SetCheck(pp::IDC_DOWNLOAD_ISP, false);
        Enable(pp::IDC_DOWNLOAD_ISP, false);
        // Runs with Download ISP clear, so it disables the type list and the RDT and LTS boxes
        // that NoRaidRule had enabled. Type 2 survives because No RAID is still ticked; if the
        // images were missing it becomes 0.
        DownloadIspRule();
    } else {
        Enable(pp::IDC_DOWNLOAD_ISP, true);
    }
}

// The box follows the data of the selected speed: nonzero ticks it, zero clears it, replacing what
// the person had set. With no speed selected nothing changes. PretestRule enables the same box by
// its own condition, so the rule that runs last decides.
void CParameterPage::OdtRule() {
    const int sel = GetSel(pp::IDC_FLASH_SPEED);
    if (sel < 0) return;
    const bool on = ItemData(pp::IDC_FLASH_SPEED, sel) != 0;
    Enable(pp::IDC_ODT_DIFF_CLOCK, on && editorUnlocked_ != 0);
    SetCheck(pp::IDC_ODT_DIFF_CLOCK, on);
}

// The set control needs both the MTP box and an unlocked editor, so this can be called in either
// lock state.
void CParameterPage::MtpRule() {
    Enable(pp::IDC_MTP_SET, IsChecked(pp::IDC_PROGRAM_MTP) && editorUnlocked_ != 0);
}

void CParameterPage::ThermalRule() {
    const bool on = IsChecked(pp::IDC_THERMAL_THROTTLING);
    for (int id : kStageControls) Enable(id, on && editorUnlocked_ != 0);
    // This records the box alone, without the lock, so it stays 1 for a ticked box in a locked
    // editor.
    thermalShown_ = on ? 1 : 0;
}
