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
#include <optional>
#include <string>
#include <vector>

#include "devio/transport.h"
#include "settings/config_file.h"
#include "settings/flash_db.h"
#include "settings/kept_values.h"
#include "settings/parameter_page_ids.h"
#include "state/setting_flags.h"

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
    // The controls into the words, then the save's value checks (0 after a box).
    int ReadControlsToOptions(ConfigOptions& options);
    // The controls into the words only; a typed number that is none gives 0
    // (after a box when tell).
    int ControlsToWords(ConfigOptions& options, bool tell);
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
    // The mask, begin and end edits into SERIALMASK, SERIALBEGIN and
    // SERIALEND (20 characters each).
    void ReadSerialEdits();
    // A mask typed to its full length that differs from SERIALMASK: the
    // three serial edits and the auto-date fields read, the range rebuilt.
    // The mask edit's own handler writes [TEST] SERIALMASK; this one is
    // not connected to it.
    void OnChangeSerialMask();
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
    // The stored values the controls could not show, which a save leaves as
    // they are until the person changes their control.
    const KeptValues& Kept() const { return kept_; }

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
    // The keys a save writes besides the table's (the chosen flash, the WWN
    // table's backup); flashName: the flash name the page then shows.
    std::vector<ConfigExtraKey> ExtraKeys(std::string* flashName) const;
    // What a save would write now of the keys read from the file, without a
    // word (no check, no box).
    std::vector<keys::KeyWrite> WritesNow();
    // Takes what the file holds against what a save would write now: every
    // value the controls could not show is kept (KeptValues).
    void KeepUnshownValues();
    // The person worked control id: the keys it shows are theirs to write.
    void ReleaseKept(int id);
    // Writes [INITIAL] key of the tool state file; a refusal is said in a box.
    void WriteSetting(keys::Set id, const std::string& value);
    // The option dialog behind a button, run modally on the configuration
    // (parameter_page_dialogs.cpp); a button without one does nothing.
    int RunOptionDialog(int buttonId);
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
    KeptValues kept_;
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

// The configuration a "Save Config As" answer names, on the Parameter and
// QC Setting pages alike: title is the file name less its last extension,
// and chosen the answer with ".ini" in place of that extension
// ("Line.v2.txt" is "Line.v2.ini", never "Line.ini", which may be another
// configuration). refusal is the box's text when the answer names none, else
// empty.
struct SaveConfigAsName {
    std::string title;
    std::string chosen;
    std::string refusal;
};
SaveConfigAsName NameOfSaveConfigAs(const std::optional<std::string>& answer);
// Asks the "Save Config As" file question in the program's Config folder;
// an answer that names no configuration is refused in a box (nullopt).
std::optional<SaveConfigAsName> AskSaveConfigAsName(const std::string& programFolder);

// Writes a "Save Config As" into the Config folder, on the Parameter and QC
// Setting pages alike. Unless `target` is the current configuration's file,
// that file is copied onto it first, so that the keys the page does not
// write come along; then `save` writes the page's values. A save that fails
// leaves `target` as it was: put back, or removed when it was new. A file
// that cannot be read or copied is said in a box. `replaceOther`, where the
// page asks one, is asked before another configuration that exists is
// replaced; false from it ends the save with nothing written. False when
// nothing was saved.
bool SaveConfigFileAs(const std::string& current, const std::string& target,
                      const std::function<bool()>& save,
                      const std::function<bool()>& replaceOther = nullptr);

// The box a load with problems shows, on the Parameter and QC Setting pages
// alike: each problem on its line, under the file's name.
std::string LoadProblemsText(const std::string& configPath,
                             const std::vector<ConfigProblem>& problems);
