// The Parameter page (`CParameterPage`): the editor of the production
// configuration "\Config\<name>.ini". Its state and rules live here, apart
// from any widget: every control of the page is a `PageControl` record (check
// state, text, list items, selection, enabled, shown) that the rules read and
// change by control id. The windowed page (`CParameterPageDlg`) shows these
// records as Qt widgets and hands user actions back through Click,
// SelectItem, TypeText and LeaveField; the command-line road builds the same
// object without a window. Both run one code path.
//
// Only "Save Config" and "Save Config As" write the configuration's keys:
// loading, browsing, unlocking the editor and typing never rewrite it.
// Commands that change the configuration are refused while a production run
// is going.
//
// The class is built in five files: parameter_page.cpp (construction, control
// helpers, user actions, page life, patchers), parameter_page_bindings.cpp
// (which control edits which key, the controls, their lists and handlers),
// parameter_page_rules.cpp (what enables, hides and checks what),
// parameter_page_fields.cpp (values between configuration and controls) and
// parameter_page_files.cpp (load, save, save as, load from, the list).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "devio/transport.h"
#include "settings/config_file.h"
#include "settings/flash_db.h"

// Control ids of the page.
namespace pp {
enum : int {
    // Configuration commands
    IDC_LIST_NO = 2092,
    IDC_LOAD_CONFIG_FROM = 2100,
    IDC_LOAD_CONFIG_PATH = 2101,
    IDC_BROWSE_CONFIG = 3004,
    IDC_EDIT_CONFIG = 3001,
    IDC_SAVE_CONFIG = 3002,
    IDC_SAVE_CONFIG_AS = 3003,
    IDC_CREATE_CSS = 3005,
    // Flash
    IDC_FLASH_LIST = 3010,
    IDC_FLASH_NAME = 3011,
    IDC_FLASH_MANUAL = 3012,
    IDC_FLASH_AUTO = 3013,
    // Test steps
    IDC_TIMEOUT = 3020,
    IDC_PRETEST = 1027,
    IDC_PRETEST_OPTION = 2104,
    IDC_DOWNLOAD_ISP = 1029,
    IDC_ISP_TYPE = 2108,
    IDC_NO_RAID_ISP = 2243,
    IDC_DOWNLOAD_SPI = 3021,
    IDC_CHECK_RDT = 3022,
    IDC_DO_RDT = 2156,
    IDC_DO_LTS = 2157,
    IDC_RDT_SET = 2371,
    IDC_LTS_SETUP_LABEL = 1582,
    IDC_LTS_SETUP_TIME = 1583,
    IDC_LTS_TEST_LABEL = 1584,
    IDC_LTS_TEST_TIME = 1585,
    IDC_QC = 3023,
    IDC_QC_SETTING = 1537,
    IDC_COPY_TEST = 3024,
    IDC_COPY_TYPE0 = 3025,
    IDC_COPY_TYPE1 = 3026,
    IDC_COPY_PERCENT = 3027,
    IDC_COPY_PERCENT_TEXT = 3028,
    IDC_COPY_SIZE = 3029,
    IDC_COPY_SIZE_TEXT = 3030,
    IDC_COPY_SET = 1036,
    // Identity
    IDC_MODEL = 3040,
    IDC_VENDOR_SPECIFIC = 3041,
    IDC_FW_VERSION = 3042,
    IDC_DISK_TYPE = 2109,
    IDC_CAPACITY = 2110,
    IDC_DISK_SIZE = 1382,
    IDC_MANUAL_CAP = 1547,
    IDC_MANUAL_CAP_UNIT = 2260,
    IDC_WWN = 1724,
    IDC_WWN_TEXT = 3043,
    IDC_WWN16 = 1760,
    // Serial numbers
    IDC_SN_RULE = 2106,
    IDC_SN_LEN = 1136,
    IDC_SERIAL_BEGIN = 1385,
    IDC_SERIAL_END = 1386,
    IDC_SERIAL_MASK = 2107,
    IDC_SERIAL_BEGIN_LABEL = 1134,
    IDC_SERIAL_END_LABEL = 1135,
    IDC_SERIAL_MASK_LABEL = 1169,
    IDC_AUTO_DATE_MASK = 3050,
    IDC_AUTO_DATE_ADJUST = 3051,
    IDC_HEX_CHAR = 3052,
    IDC_MASK_START = 3053,
    IDC_MASK_END = 3054,
    // Pretest options
    IDC_STRONG_PAGE = 3060,
    IDC_ADJ_FAIL_BYPASS = 3061,
    IDC_ADJ_CHANNEL_CE = 3062,
    IDC_CHANNEL_CE_SET = 3063,
    IDC_FORM_FACTOR = 1483,
    IDC_MANUAL_DRIVING = 3064,
    IDC_MANUAL_DRIVING_LIST = 2188,
    IDC_EXTEND_ERASE = 1568,
    IDC_RUN_2_PLANE = 3065,
    IDC_IGNORE_ERASE_FAIL = 3066,
    IDC_TRAN_ADJ_MAX_ECC = 2250,
    IDC_SHORT_STROKE = 3067,
    IDC_SYNC_MODE = 2267,
    IDC_ASYNC_MODE = 2272,
    IDC_PROGRAM_MTP = 1070,
    IDC_MTP_SET = 2120,
    // DRAM
    IDC_DRAM_SETTING = 1474,
    IDC_DRAM_SIZE = 1476,
    IDC_DRAM_VENDOR = 1480,
    IDC_DRAM_CLOCK = 1481,
    IDC_DRAM_LOOP = 1565,
    IDC_DUAL_DRAM = 3070,
    IDC_DRAM_ECC = 3071,
    IDC_FORCE_DRAM_ECC = 3072,
    // Firmware options
    IDC_NCQ = 3080,
    IDC_PROGRAM_FAIL_HANDLE = 3081,
    IDC_EARLY_MOVE = 3082,
    IDC_EARLY_MOVE_TH = 1503,
    IDC_EARLY_RETIRE_TH = 1504,
    IDC_EARLY_RETIRE_PE = 3083,
    IDC_RETURN_UNC = 3084,
    IDC_STANDBY = 1666,
    IDC_DIPM = 3085,
    IDC_HIPM = 3086,
    IDC_PARTIAL_SLUMBER = 3087,
    IDC_OUTPUT_UART = 3088,
    IDC_MAX_SATA_SPEED = 1533,
    IDC_WRITE_CACHE = 3089,
    IDC_ENABLE_SMART = 3090,
    IDC_HW_WRITE_PROTECT = 3091,
    IDC_SCT = 3092,
    IDC_PHY_EVENT = 3093,
    IDC_DEVSLP = 3094,
    IDC_DISABLE_SMART_TEMP = 3095,
    IDC_TOGGLE_DASP = 3096,
    IDC_DISABLE_SSC = 3097,
    IDC_FLUSH_DRAM = 3098,
    IDC_DEVSLP_NO_SLUMBER = 3099,
    IDC_READ_RETRY = 3100,
    IDC_SMART_VENDOR_ID = 3101,
    IDC_DISABLE_SMART_C7 = 2164,
    IDC_SMART_C7_BE_0 = 2165,
    IDC_LED_LOW_ACTIVE = 3102,
    IDC_FORCE_IM_SET_FEATURE = 3103,
    IDC_DARARAREZ_SECURITY = 3104,
    IDC_TMP102 = 3105,
    IDC_L06B_DIRECT_WRITE = 3106,
    IDC_POWER_ON_SWAP_ACT0 = 3107,
    IDC_SUPPORT_CFAST = 3108,
    IDC_DEVICE_CATEGORY = 3109,
    IDC_NAND_PE_CYCLE = 3110,
    IDC_NAND_PE_RANGE = 3111,
    IDC_VAULTING_ZONE = 3112,
    IDC_THRML_CLBRT_A = 2430,
    IDC_THRML_CLBRT_B = 2434,
    // Flash interface and SATA signal
    IDC_FLASH_SPEED = 2168,
    IDC_ODT_DIFF_CLOCK = 3120,
    IDC_SSC_RANGE = 2186,
    IDC_OUTPUT_STRENGTH = 1534,
    IDC_FLASH_ODT = 1535,
    IDC_TX_PRE_GEN1 = 3121,
    IDC_TX_PRE_GEN2 = 3122,
    IDC_TX_PRE_GEN3 = 3123,
    IDC_TX_AMP_GEN1 = 3124,
    IDC_TX_AMP_GEN2 = 3125,
    IDC_TX_AMP_GEN3 = 3126,
    IDC_RX_EQUALIZER = 2212,
    IDC_TX_PRE_RANGE = 3127,
    IDC_TX_AMP_RANGE = 3128,
    // Temperature
    IDC_FIX_TEMPERATURE = 1683,
    IDC_TEMPERATURE_LABEL = 1684,
    IDC_ADJUST_TEMPERATURE = 3130,
    IDC_SET_PEAK_TEMP = 2444,
    IDC_THERMAL_THROTTLING = 2218,
    IDC_STAGE1 = 3131,
    IDC_STAGE2 = 3132,
    IDC_STAGE3 = 3133,
    IDC_STAGE1_RANGE = 3134,
    IDC_STAGE2_RANGE = 3135,
    IDC_STAGE3_RANGE = 3136,
    // Option dialogs
    IDC_REREVUV_OPTION = 2216,
    IDC_FW_AUTHENTICATION = 2219,
    IDC_OTHER_SETTING = 2270,
};
}  // namespace pp

// One control of the page as the rules see it.
struct PageControl {
    enum class Kind : uint8_t { kCheck, kRadio, kList, kEdit, kButton, kLabel, kSlider };
    Kind kind = Kind::kLabel;
    std::string caption;  // the control's own text (check boxes, buttons, labels) or its label
    std::string group;    // the frame it sits in
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::string text;  // edits
    int limit = 0;     // edits: characters, 0 for no limit
    bool upperCase = false;
    std::vector<std::string> items;  // lists
    std::vector<int32_t> itemData;
    int selection = -1;
    int dropDowns = 0;  // lists: how often the page asked to show the list dropped down
    int position = 0;   // sliders
    int rangeMax = 100;
};

// The four copy-compare values that the copy-compare dialog edits in place.
struct CopyCompareValues {
    std::string patternOrder;
    int32_t failCount = 0;
    int32_t random = 0;
    int32_t lbaCount = 0;
};

// What the page calls beyond itself: the Test page's configuration list, the
// option dialogs of the page's buttons and the password question. Empty
// functions are skipped (no Test page, a window-less page). The password
// question answers 1 for accepted.
struct ParameterPageLinks {
    std::function<void()> refreshTestPageConfig;  // FillConfigCombo + ReloadCurrentConfig
    std::function<void(const std::string&)> showTestPageSummary;  // the Test page's LoadConfigFile
    std::function<int(int modeA, int modeB)> askPassword;
    std::function<void(int buttonId, const std::string& configPath)> openOptionDialog;
    // `CCopyCompareDlg::ShowWithSettings`: 1 when the dialog was confirmed.
    std::function<int(CopyCompareValues&, const std::string& configPath)> copyCompareDialog;
};

class CParameterPage {
  public:
    // hasWindow: the page is shown (the serial range is rebuilt at every load);
    // the command-line road builds it without.
    explicit CParameterPage(bool hasWindow = true, const SettingFlagsRecord& flags = SettingFlags);
    virtual ~CParameterPage();
    CParameterPage(const CParameterPage&) = delete;
    CParameterPage& operator=(const CParameterPage&) = delete;

    // --- Controls ---------------------------------------------------------
    PageControl& Control(int id);
    const PageControl* FindControl(int id) const;
    const std::map<int, PageControl>& Controls() const { return controls_; }
    // Ids in the page's order.
    const std::vector<int>& ControlOrder() const { return order_; }
    // Called with a control's id whenever a rule changes that control.
    void SetObserver(std::function<void(int)> observer) { observer_ = std::move(observer); }
    ParameterPageLinks& Links() { return links_; }

    // What the user does; each runs the control's handler as a click,
    // selection or edit would. Ignored for a disabled or hidden control.
    void Click(int id);
    void SetCheckByUser(int id, bool checked);  // a check box or radio the widget already toggled
    void SelectItem(int id, int index);
    void TypeText(int id, const std::string& text);
    void MoveSlider(int id, int position);
    void LeaveField(int id);

    // --- Page life --------------------------------------------------------
    // `OnInitDialog`: paths, lists, load-as state, the configuration list, the
    // configuration loaded, the editor locked.
    void OnInitDialog();
    // `CParameterPage::InitFilePaths`.
    void InitFilePaths();

    // --- Configuration (load, save, save as, load from) --------------------
    void LoadConfig();
    void ApplyConfigToControls();
    int ReadControlsToOptions(ConfigOptions& options);
    void OnButtonEditConfig();
    int AskEditPassword();
    // 1 saved, 0 refused (nothing written then).
    int OnButtonSaveConfig();
    int SaveConfig();
    int OnButtonSaveConfigAs();
    void OnCheckLoadConfigFrom();
    void ClearLoadConfigFrom();
    void OnButtonBrowseLoadConfig();
    int CopyLoadConfigAsFileToDefaultDir();
    void FindConfigIndex();
    void FillConfigList();
    void ReloadSelectedConfig();
    void OnSelchangeConfigList();
    void EnableConfigControls(int enable);

    // --- Checks of the save -------------------------------------------------
    int CheckSataSignalValues(ConfigOptions& options);
    int CheckThermalStages(const ConfigOptions& options);
    int CheckConfigValues(const ConfigOptions& options);

    // --- Serial, copy-test, WWN fields --------------------------------------
    void OnSelchangeSNLen();
    void ApplyAutoDateSerial();
    void OnCheckAutoDateMask();
    void ReadAutoDateControls();
    void OnChangeMaskStartPos();
    void OnChangeMaskEndPos();
    void OnChangeHexChar();
    int IsHexCharAdded(const std::string& newText) const;
    void EnableCopyTestSet();
    void EnableQCSettingButton();
    void EnableEarlyMoveControls();
    void OnCheckCopyTest();
    void OnRadioCopyCompareType0();
    void OnRadioCopyCompareType1();
    void OnCustomDrawCopyPercent();
    void OnCustomDrawCopySize();
    void OnButtonCopyCompareSet();
    void OnCheckWWN();
    void OnCheckWWN16();
    void OnCheckAdjustChannelCE();
    // 1, or 0 after "Please Check the WWN.ini file!\n".
    int LoadWWN16();

    // --- Control rules: which controls a check box or list enables ----------
    void PretestRule();
    void DownloadIspRule();
    void RdtRule();
    void LtsRule();
    void IspTypeRule();
    void NoRaidRule();
    void OdtRule();
    void MtpRule();
    void ThermalRule();
    void SetNoRaidISP(int on);
    void FillDiskSizeList();
    void SetSizeControls();
    void FillOutputStrengthList();

    // --- Flash selection ------------------------------------------------------
    void OnButtonManual();
    void OnButtonAuto();
    void OnSelchangeFlashList();

    // --- Command-line road -------------------------------------------------
    // `CParameterPage::LoadFlashConfig`: the flash of "\Config\<fileName>"
    // from its [TEST] FLASHNAME and FLASHDBINFO; returns its Run2Plane word,
    // or -1 after an "ERROR" box when the file names no flash or its line is
    // malformed (the record then stays empty).
    int32_t LoadFlashConfig(const std::string& fileName);

    // --- Image patchers (per drive, on port threads) -------------------------
    static int PatchImageWWN(uint8_t* image, uint32_t size, const char* wwnText);
    static int PatchImageModelName(uint8_t* image, uint32_t size, const char* model);
    static int SetParamBlockFlag(uint8_t* image, uint32_t size);
    static int PatchImageFromDrive(CmdStatus* status, DriveHandle handle,
                                   TransportMode transportMode, uint8_t* image, uint32_t size);
    static int PatchImageVendor32(uint8_t* image, uint32_t size, const uint8_t psid[32]);
    static int PatchImageField16(uint8_t* image, uint32_t size, const uint8_t msid[16]);
    static int CopyISPForLinuxTool(const uint8_t* image, uint32_t size);
    static int UpdateCSSISPFile();
    void CopyFlashInfoToBin(uint8_t* binData) const;

    // --- State ---------------------------------------------------------------
    ConfigOptions& Options() { return options_; }
    const ConfigOptions& Options() const { return options_; }
    const std::string& ConfigPath() const { return configPath_; }
    const std::string& SettingFile() const { return settingFile_; }
    FlashDatabase& Flash() { return flash_; }
    const FlashDBRecord& Record() const { return record_; }
    const std::string& FlashDBInfo() const { return flashDbInfo_; }
    bool HasWindow() const { return hasWindow_; }
    int ConfigSaved() const { return configSaved_; }
    int EditorUnlocked() const { return editorUnlocked_; }
    int LoadConfigAs() const { return loadConfigAs_; }
    const std::string& LoadConfigAsPath() const { return loadConfigAsPath_; }
    const std::string& LoadConfigAsTitle() const { return loadConfigAsTitle_; }
    const uint8_t* Wwn16() const { return wwn16_; }
    int ThermalThrottlingShown() const { return thermalShown_; }
    int B27BFlag() const { return b27b_; }
    int IndustrialFlashFlag() const { return industrialFlash_; }
    const SettingFlagsRecord& Flags() const { return flags_; }
    // Problems the last load found in the configuration (odd values).
    const std::vector<ConfigProblem>& LoadProblems() const { return loadProblems_; }

  private:
    // Tells the observer (the windowed page) that a control's record changed.
    void Notify(int id);

    void BuildControls();
    void Add(int id, PageControl::Kind kind, const char* caption, const char* group, int limit = 0);
    void Handle(int id, std::function<void()> fn) { handlers_[id] = std::move(fn); }
    void BindHandlers();
    void FillLists();
    void ShowByFlags();

    // Control helpers in the dialog code's words.
    bool IsChecked(int id) const;
    void SetCheck(int id, bool on);
    void Enable(int id, bool on);
    void Show(int id, bool on);
    std::string GetText(int id, size_t maxChars = 255) const;
    void SetText(int id, const std::string& text);
    int GetSel(int id) const;
    void SetSel(int id, int index);
    int32_t ItemData(int id, int index) const;
    void ResetContent(int id);
    // Like ShowDropDown of a combo box: the windowed page opens the list.
    void ShowDropDown(int id);
    void AddString(int id, const std::string& text, int32_t data = 0);
    void SetLimit(int id, int limit);
    void SetPos(int id, int position);
    int GetPos(int id) const;

    bool RefuseWhileRunning();
    bool SetConfigName(const std::string& name);
    void BuildConfigPath();
    void WriteListNo();
    bool NoRaidImagesPresent() const;
    void TakeSelectedFlash(int position);
    void RebuildRangeWhen(bool changed);

    SettingFlagsRecord flags_;
    bool hasWindow_;
    std::map<int, PageControl> controls_;
    std::vector<int> order_;
    std::map<int, std::function<void()>> handlers_;
    std::function<void(int)> observer_;
    ParameterPageLinks links_;

    std::string programFolder_;
    std::string settingFile_;
    std::string flashSetPath_;
    std::string configPath_;
    int32_t loadConfigAs_ = 0;
    std::string loadConfigAsPath_;
    std::string loadConfigAsTitle_;
    int32_t useBetaDataBase_ = 0;

    FlashDatabase flash_;
    FlashDBRecord record_;     // the selected flash, parsed
    std::string flashDbInfo_;  // its FLASHDBINFO, 224 characters kept
    ConfigOptions options_;
    std::vector<ConfigProblem> loadProblems_;
    int configSaved_ = 1;
    int editorUnlocked_ = 0;
    int thermalShown_ = 0;
    int b27b_ = 0;
    int industrialFlash_ = 0;
    int cssBuildRunning_ = 0;
    uint8_t wwn16_[16] = {};
    std::string wwn16Backup_;  // [CID] WWN16StrBackup, written by the next save
};

// The windowed page's object while it exists (the port threads, the Test
// page and the engineering dialogs reach the patchers and loaders through
// it); nullptr otherwise. Window-less pages never set it.
extern CParameterPage* g_pParameterPage;

// Configuration list state shared with the Test page and the page host.
extern int g_ConfigIndex;
extern int g_SelectedConfigIndex;
inline constexpr size_t kConfigNameMax = 63;
extern char g_ConfigName[kConfigNameMax + 1];
