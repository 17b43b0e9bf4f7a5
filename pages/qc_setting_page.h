// The "QC Setting" tab page (`CQCSettingPage`) of the QC mode: the option
// words of the chosen production configuration ("\Config\<name>.ini"), a
// "List No." combo to choose another, and, after a password, editing with
// "Save Config" and "Save Config As". The keys and their gates are the QC key
// table (qc_setting_keys.h); each keyed control is a row of the page's
// binding table, so load, collect and save go through one list.
//
// Nothing is written until every check of a save has passed; the Test page
// is refreshed only once the file holds what was saved; unsaved edits are
// not dropped without asking.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/kept_controls.h"
#include "state/setting_flags.h"
#include "ui/dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;

// What the page calls beyond itself. Empty functions are skipped.
struct QCSettingPageLinks {
    // The Test page's FillConfigCombo + ReloadCurrentConfig.
    std::function<void()> refreshTestPageConfig;
    // The password question (`CPasswordDlg`, default mode): 1 accepted.
    std::function<int()> askPassword;
    // The customer SMART option dialog on a configuration file.
    std::function<void(const std::string& configPath)> openSmartOption;
};

class CQCSettingPage : public ui::Dialog {
  public:
    enum : int {
        IDC_LIST_NO = 2092,
        IDC_EDIT_CONFIG = 2097,
        IDC_SAVE_CONFIG = 2098,
        IDC_SAVE_CONFIG_AS = 2099,
        IDC_REREVUV_OPTION = 2216,
        IDC_WWN = 1724,
        IDC_WWN16 = 1760,
        IDC_THERMAL_THROTTLING = 2218,
        IDC_FIX_TEMPERATURE = 1683,
        IDC_PEAK_TEMPERATURE = 2166,
        IDC_AES = 1927,
        IDC_OPAL = 1928,
        IDC_EARLY_MOVE_RETIRE = 1502,
        // Controls without a fixed number elsewhere.
        IDC_MODEL_NAME = 3001,
        IDC_VENDOR_SPECIFIC,
        IDC_FW_VERSION,
        IDC_ISP_VERSION,
        IDC_DISK_TYPE,
        IDC_CAPACITY,
        IDC_DISK_SIZE,
        IDC_MANUAL_CAP,
        IDC_SN_LENGTH,
        IDC_CID_SETTING,
        IDC_FORM_FACTOR,
        IDC_MANUAL_DRIVING,
        IDC_MANUAL_DRIVING_VALUE,
        IDC_EXTEND_ERASE,
        IDC_IGNORE_ERASE_FAIL,
        IDC_DRAM_TYPE,
        IDC_DRAM_SIZE,
        IDC_DRAM_VENDOR,
        IDC_DRAM_CLOCK,
        IDC_DUAL_DRAM,
        IDC_ENABLE_DRAM_ECC,
        IDC_FORCE_DRAM_ECC,
        IDC_EARLY_MOVE_TH,
        IDC_EARLY_RETIRE_TH,
        IDC_EARLY_RETIRE_PE,
        IDC_NCQ,
        IDC_PROGRAM_FAIL,
        IDC_RETURN_UNC,
        IDC_PARTIAL_SLUMBER,
        IDC_STANDBY,
        IDC_HIPM,
        IDC_DIPM,
        IDC_OUTPUT_UART,
        IDC_MAX_SATA_SPEED,
        IDC_WRITE_CACHE,
        IDC_ENABLE_SMART,
        IDC_HW_WRITE_PROTECT,
        IDC_SCT,
        IDC_PHY_EVENT,
        IDC_DEVSLP,
        IDC_DISABLE_SMART_TEMP,
        IDC_TOGGLE_DASP,
        IDC_DISABLE_SSC,
        IDC_FLUSH_DRAM,
        IDC_DEVSLP_NO_SLUMBER,
        IDC_READ_RETRY,
        IDC_SMART_VENDOR_ID,
        IDC_EDRIVE,
        IDC_OPALITE,
        IDC_PYRITE,
        IDC_PSID,
        IDC_MSID,
        IDC_WWN_STR,
        IDC_TEMPERATURE_LABEL,
        IDC_ADJUST_TEMPERATURE,
        IDC_DISABLE_SMART_C7,
        IDC_SMART_C7_BE0,
        IDC_DISABLE_L06B,
        IDC_FLASH_SPEED,
        IDC_ODT_DIFF_CLOCK,
        IDC_LED_LOW_ACTIVE,
        IDC_SSC_RANGE_LABEL,
        IDC_SSC_RANGE,
        IDC_FORCE_IM_SET_FEATURE,
        IDC_OUTPUT_STRENGTH_LABEL,
        IDC_OUTPUT_STRENGTH,
        IDC_SATA_GROUP,
        IDC_PRE_EMPHASIS_GEN1,
        IDC_PRE_EMPHASIS_GEN2,
        IDC_PRE_EMPHASIS_GEN3,
        IDC_AMPLITUDE_GEN1,
        IDC_AMPLITUDE_GEN2,
        IDC_AMPLITUDE_GEN3,
        IDC_RX_EQUALIZER,
        IDC_ATA_SECURITY,
        IDC_STAGE1_LABEL,
        IDC_STAGE2_LABEL,
        IDC_STAGE3_LABEL,
        IDC_STAGE1,
        IDC_STAGE2,
        IDC_STAGE3,
        IDC_STAGE1_RANGE,
        IDC_STAGE2_RANGE,
        IDC_STAGE3_RANGE,
        IDC_SECURITY_GROUP,
    };

    explicit CQCSettingPage(QWidget* parent = nullptr,
                            const SettingFlagsRecord& flags = SettingFlags);
    ~CQCSettingPage() override;

    QCSettingPageLinks& Links() { return links_; }

    bool OnInitDialog();
    // Enter and Escape do not close a page.
    bool OnOK() override { return false; }

    // --- Configuration ---------------------------------------------------------
    void BuildPaths();
    void FillOptionLists();
    void FillConfigList();
    void FillDiskSizeList();
    void LoadAndShowConfig();
    void LoadConfigFile();
    void ApplyConfigToControls();
    // Each keyed control and the key it shows.
    static const std::vector<KeyControl>& KeyControls();
    // Every keyed control into options; 0 (with its message shown when tell)
    // when a number field does not hold a number.
    int CollectControls(ConfigOptions& options, bool tell = true);
    void OnSelchangeConfigList();
    // From the Test page after its configuration combo changed.
    void ReloadSelectedConfig();
    void EnableEditControls(int mode);
    void OnButtonEditConfig();
    int CheckPassword();
    // 1 saved, 0 refused or failed (the file is then as it was).
    int OnButtonSaveConfig();
    int OnButtonSaveConfigAs();
    int CheckSataSignal();
    // The checks of a save on the controls; 1 with options filled.
    int Validate(ConfigOptions& options);
    // Validate, then write options into path; 1 when the file holds them.
    int ValidateAndSave(const std::string& path);
    int SaveConfigFile(const std::string& path, const ConfigOptions& options);
    // The keys a save writes besides the table's (the WWN table's backup).
    std::vector<ConfigExtraKey> ExtraKeys(const ConfigOptions& options) const;
    // Takes what the file holds against what a save would write now.
    void KeepUnshownValues();
    void RefreshConfigList(const std::string& title);
    int CopyLoadConfigAsFileToDefaultDir();
    void OnButtonRerevuvOption();

    // --- Dependent controls -------------------------------------------------------
    void OnButtonWWN();
    void OnButtonWWN16byte();
    // 1 with the 16-byte WWN read from "\WWN.ini", else 0 after its message.
    int LoadWWN16();
    void OnButtonEnableThermalThrottling();
    void OnButtonFixDeviceTemperature();
    void OnButtonSetPeakTemperature();
    void OnCheckAES();
    void OnCheckOpal();
    void OnCheckEarlyMoveRetire();
    void OnSelchangeCapacity();

    // --- State ------------------------------------------------------------------
    const ConfigOptions& Options() const { return options_; }
    const std::string& ConfigPath() const { return configPath_; }
    const std::string& ShownName() const { return shownName_; }
    bool EditMode() const { return editMode_; }
    // Whether a control differs from what the last load showed.
    bool HasUnsavedEdits() const;
    const uint8_t* Wwn16() const { return wwn16_.data(); }
    const std::vector<ConfigProblem>& LoadProblems() const { return loadProblems_; }

  private:
    void BuildControls();
    void BindHandlers();
    void ApplyVisibility();
    bool IsChecked(int id) const;
    void SetCheck(int id, bool on);
    void Enable(int id, bool on);
    void Show(int id, bool on);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    QComboBox* Combo(int id) const;
    std::vector<std::string> Snapshot() const;
    void TakeSnapshot();
    bool ConfirmDiscard(const std::string& question);
    bool RefuseWhileRunning();
    void WriteListNo();
    void SelectListNo(int index);
    int IndexOfConfig(const std::string& name) const;
    void SetTemperatureLabel();

    SettingFlagsRecord flags_;
    QCSettingPageLinks links_;
    std::string programFolder_;
    std::string settingFile_;
    std::string configPath_;
    std::string shownName_;  // the configuration the controls show (and a save writes)
    std::string saveAsPath_;
    std::string saveAsTitle_;
    ConfigOptions options_;
    std::vector<ConfigProblem> loadProblems_;
    // Per combo: the position the load showed, and whether the stored value
    // had no entry (it is then kept unless the operator picks another).
    std::map<int, int> shownIndex_;
    std::map<int, bool> unlisted_;
    std::vector<std::string> snapshot_;
    std::array<uint8_t, 16> wwn16_{};
    std::string wwn16Backup_;  // [CID] WWN16StrBackup, written by the next save
    // Stored values the controls could not show: a save leaves them as they
    // are until the person changes their control.
    KeptValues kept_;
    bool editMode_ = false;
};

// The QC Setting page while it exists; cleared by the page host when it starts.
extern CQCSettingPage* g_pQCSettingPage;
