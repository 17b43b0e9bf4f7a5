// The configuration's files: load, edit and save, save as, "Load Config
// from" an outside file, the configuration list, and the flash of a
// configuration for the command-line road.
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "devio/shared_helpers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_writes.h"
#include "settings/firmware_set.h"
#include "settings/parameter_page.h"
#include "settings/parameter_page_internal.h"
#include "settings/password_dlg.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

using namespace parameter_page_detail;

// --- Load ------------------------------------------------------------------------

void CParameterPage::LoadConfig() {
    // The order of the load matters: the path comes first because everything after it reads that
    // file, the flash list is filled before its selection is set, and the controls are filled only
    // after LoadConfigFile has put the file's values into options_.
    BuildConfigPath();
    SetText(pp::IDC_FLASH_NAME, flash_.LoadConfiguredFlash(flags_));
    ResetContent(pp::IDC_FLASH_LIST);
    for (const FlashListEntry& e : flash_.Entries())
        AddString(pp::IDC_FLASH_LIST, e.name, e.keyIndex);
    SetSel(pp::IDC_FLASH_LIST, flash_.Selected());
    TakeSelectedFlash(flash_.Selected());
    std::function<void(ConfigOptions&)> rebuild;
    // The callback stays empty on a page without a window, so LoadConfigFile then runs without the
    // auto date serial step.
    if (hasWindow_) rebuild = [this](ConfigOptions&) { ApplyAutoDateSerial(); };
    loadProblems_ = LoadConfigFile(configPath_, options_, flags_, rebuild);
    // The strength list takes its selection from options_.OutputDriveStrength, so it is filled
    // after the file is read. With no flash selected the list is left as it is.
    if (flash_.Selected() >= 0) FillOutputStrengthList();
    ApplyConfigToControls();
    // This must follow ApplyConfigToControls: it compares the file with what the controls would
    // write now, and before that call they still hold the previous configuration.
    KeepUnshownValues();
    // A hand-edited file with odd values loads anyway; the operator is told
    // what was read differently before saving it back.
    if (hasWindow_ && !loadProblems_.empty()) {
        ui::MessageBox(LoadProblemsText(configPath_, loadProblems_), "WARNING", ui::MB_ICONWARNING);
    }
}

// --- Edit and save ---------------------------------------------------------------

int CParameterPage::AskEditPassword() {
    // A linked askPassword takes the place of the dialog. Either way the caller reads zero as a
    // refusal and any other number as consent.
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
    // The lock state is taken before EnableConfigControls changes it. Pressing Edit a second time
    // while unlocked must not call KeepUnshownValues again, or edits made in between would become
    // the new baseline and no longer count as the person's changes.
    const bool wasLocked = editorUnlocked_ == 0;
    EnableConfigControls(1);
    // Values the unlocking rules change on a stored combination they do not
    // allow are no one's choice either: they are written only once the
    // person changes their control. Unlocked, what the controls show is the
    // person's.
    if (wasLocked) KeepUnshownValues();
}

// Collects the keys a save writes that do not come from the key table. It also hands back through
// flashName the name to show: the selected list entry's, or the text already in the edit when the
// selection is negative or past the entries.
std::vector<ConfigExtraKey> CParameterPage::ExtraKeys(std::string* flashName) const {
    std::vector<ConfigExtraKey> extra;
    const int flash = GetSel(pp::IDC_FLASH_LIST);
    *flashName = GetText(pp::IDC_FLASH_NAME, 63);
    if (flash >= 0 && flash < static_cast<int>(flash_.Entries().size())) {
        *flashName = flash_.Entries()[static_cast<size_t>(flash)].name;
        extra.push_back({"TEST", "FLASHNAME", *flashName});
        // The info line is written only when there is one, so an empty line from the database does
        // not blank the FLASHDBINFO already in the file.
        if (!flash_.FlashDBInfoLine().empty()) {
            extra.push_back({"TEST", "FLASHDBINFO", flash_.FlashDBInfoLine()});
        }
    }
    // The backup is tied to the WWN16 box: with the box clear, or with no backup held, the key is
    // left out of the writes and the file's value is not touched by them.
    if (IsChecked(pp::IDC_WWN16) && !wwn16Backup_.empty()) {
        extra.push_back({"CID", "WWN16StrBackup", wwn16Backup_});
    }
    return extra;
}

// Works out the writes a save would make from the controls as they stand, without writing. It
// fills a copy, so options_ stays as loaded, and gives an empty list when the controls do not
// convert to words.
std::vector<keys::KeyWrite> CParameterPage::WritesNow() {
    ConfigOptions candidate = options_;
    if (!ControlsToWords(candidate, false)) return {};
    std::string flashName;
    return ConfigKeyWrites(ConfigKeyTable(), candidate, flags_, ExtraKeys(&flashName), true);
}

// Takes the baseline that SaveConfig later filters against: the file's own text beside the writes
// the controls would give at this moment. Call it whenever the page, not the person, has changed
// the controls. Without a path there is no file to compare, and the old baseline is dropped.
void CParameterPage::KeepUnshownValues() {
    if (configPath_.empty()) {
        kept_.Clear();
        return;
    }
    kept_.Open(keys::ConfigReading(configPath_), WritesNow());
}

// Saves the controls to configPath_ and returns 1, or 0 when a check or the write refuses. All
// work is done on a copy, so after a refusal options_ still holds the values of the last load or
// save.
int CParameterPage::SaveConfig() {
    // Every check runs on the values about to be saved, and nothing is
    // written until all have passed.
    ConfigOptions candidate = options_;
    // This check runs before the controls are read because it also changes things: OdtRule inside
    // it sets the ODT box from the flash speed, and AES and TCG may be taken from the file into
    // the candidate.
    if (!CheckSataSignalValues(candidate)) return 0;
    const int ok = ReadControlsToOptions(candidate);
    if (!ok) return 0;
    // ISP type 1 goes with RDT or LTS, and their rules select it. The list can also be set to 1 by
    // hand, so DOWNLOADISP 1 with ISP_TYPE 1 and both DoRDT and DoLTS at 0 is refused here.
    if (candidate.DOWNLOADISP != 0 && candidate.ISP_TYPE == 1 && candidate.DoRDT == 0 &&
        candidate.DoLTS == 0) {
        ui::MessageBox("Please check do RDT or do LTS because download RDT FW!", kAppCaption);
        return 0;
    }
    // The stages are checked only where their controls are shown, and DoNotCheckThermalStage turns
    // the check off even then.
    if (flags_.ShowThermalStage && !flags_.DoNotCheckThermalStage &&
        !CheckThermalStages(candidate)) {
        ui::MessageBox(
            "Stage1/Stage2 value must 20~100;Stage3 value must 20~120\nStage2 >= Stage1 and Stage3 "
            ">= "
            "Stage1/Stage2!",
            kAppCaption);
        return 0;
    }
    std::string flashName;
    const std::vector<ConfigExtraKey> extra = ExtraKeys(&flashName);
    // A value the controls could not show stays in the file as it was,
    // unless the person changed its control.
    const std::vector<keys::KeyWrite> writes =
        kept_.Filter(ConfigKeyWrites(ConfigKeyTable(), candidate, flags_, extra));
    if (!WriteConfigKeysOrSay(configPath_, writes, flags_)) return 0;
    // The page takes over the new values only after the file has them, so memory does not run
    // ahead of a failed write.
    options_ = candidate;
    SetText(pp::IDC_FLASH_NAME, flashName);
    return 1;
}

// Saves under the name selected in List No, then locks the editor. A 0 can also mean that the save
// itself succeeded and only the later copy to the outside file failed; the editor is locked by
// then.
int CParameterPage::OnButtonSaveConfig() {
    if (RefuseWhileRunning()) return 0;
    const PageControl& list = Control(pp::IDC_LIST_NO);
    // The index is global and the list can be refilled apart from it, so both ends are checked
    // before it is used on the items.
    if (g_SelectedConfigIndex < 0 || g_SelectedConfigIndex >= static_cast<int>(list.items.size())) {
        ui::MessageBox("No configuration is selected in List No.", "ERROR", ui::MB_ICONERROR);
        return 0;
    }
    const std::string name = list.items[static_cast<size_t>(g_SelectedConfigIndex)];
    if (links_.showTestPageSummary) links_.showTestPageSummary(name);
    // Taken as a string before SetConfigName changes the global, so that a refused save can put
    // the old name back.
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

// Builds one message from all problems, one line each, under a heading that names the file. The
// caller checks for an empty list, since the heading is written regardless.
std::string LoadProblemsText(const std::string& configPath,
                             const std::vector<ConfigProblem>& problems) {
    std::string text =
        "Some values of " + platform::fs::MapPath(configPath) + " were not used as written:\n";
    for (const ConfigProblem& p : problems) {
        text += p.Text();
        text += "\n";
    }
    return text;
}

// Turns the dialog's answer into a path ending in .ini and a bare title, or sets refusal.
// "disk.txt" gives the title "disk" and the file "disk.ini". Callers must look at refusal first,
// because chosen and title are filled even when the length is refused.
SaveConfigAsName NameOfSaveConfigAs(const std::optional<std::string>& answer) {
    SaveConfigAsName name;
    if (!answer || answer->empty()) {
        name.refusal = "Not selected any file to save new setting.";
        return name;
    }
    name.chosen = *answer;
    const size_t nameAt = name.chosen.find_last_of("/\\") == std::string::npos
                              ? 0
                              : name.chosen.find_last_of("/\\") + 1;
    const size_t dot = name.chosen.rfind('.');
    // A dot counts as an extension only inside the file name. In "C:\cfg.v2\disk" the name starts
    // at 10 and the last dot is at 6, so nothing is cut and the result is "C:\cfg.v2\disk.ini".
    if (dot != std::string::npos && dot >= nameAt) name.chosen.resize(dot);
    name.title = FileNameOf(name.chosen);
    name.chosen += ".ini";
    // The length is checked after the extension is cut. An answer of ".ini" leaves an empty title
    // and is refused here.
    if (name.title.empty() || name.title.size() > kConfigNameMax) {
        name.refusal = "The configuration name \"" + name.title +
                       "\" must have 1 to 63 characters. Please choose another name.";
    }
    return name;
}

// Any refusal, a cancelled dialog included, has been shown by the time nullopt comes back, so a
// caller can simply return.
std::optional<SaveConfigAsName> AskSaveConfigAsName(const std::string& programFolder) {
    SaveConfigAsName name = NameOfSaveConfigAs(
        ui::AskSaveFile("Save Config As", programFolder + "\\Config\\", kIniFilter));
    if (!name.refusal.empty()) {
        ui::MessageBox(name.refusal, "ERROR", ui::MB_ICONERROR);
        return std::nullopt;
    }
    return name;
}

// Saves to target through the save callback and undoes the target when that fails. The callback is
// responsible for pointing its own state at target, and for putting it back before it returns
// false.
bool SaveConfigFileAs(const std::string& current, const std::string& target,
                      const std::function<bool()>& save,
                      const std::function<bool()>& replaceOther) {
    // The name may differ from the current one in case only: it is the same file.
    const bool sameAsCurrent = !current.empty() && SamePath(target, current);
    // Asked before the copy below, which creates the target; afterwards a new file could not be
    // told from a replaced one.
    const bool targetExisted = platform::fs::Exists(target);
    if (targetExisted && !sameAsCurrent && replaceOther && !replaceOther()) return false;
    // A refused save must leave a configuration it was about to replace as it was.
    std::string targetBefore;
    if (targetExisted && !sameAsCurrent && !platform::fs::ReadFile(target, targetBefore)) {
        ui::MessageBox("Can't read " + platform::fs::MapPath(target) + ", error " +
                           std::to_string(platform::GetLastError()),
                       "ERROR", ui::MB_ICONERROR);
        return false;
    }
    // The current file is copied first because a save writes a filtered set of keys. Values the
    // controls could not show, and keys the page does not write, reach the new file only through
    // this copy.
    if (!sameAsCurrent && !current.empty() && platform::fs::Exists(current) &&
        !platform::fs::CopyFile(current, target, false)) {
        ui::MessageBox("Can't copy " + platform::fs::MapPath(current) + " to " +
                           platform::fs::MapPath(target) + ", error " +
                           std::to_string(platform::GetLastError()),
                       "ERROR", ui::MB_ICONERROR);
        return false;
    }
    if (save()) return true;
    // Undo a failed save: a replaced file gets its old content back, a new one is removed. When
    // the target is the current file there was no copy to undo.
    if (!sameAsCurrent) {
        if (targetExisted) {
            platform::fs::WriteFileAtomic(target, targetBefore);
        } else {
            platform::fs::DeleteFile(target);
        }
    }
    return false;
}

// Saves into the Config folder under the chosen title, and copies the result to the chosen place
// if that lies elsewhere. The list is then rebuilt and the saved configuration loaded back through
// it.
int CParameterPage::OnButtonSaveConfigAs() {
    if (RefuseWhileRunning()) return 0;
    const std::optional<SaveConfigAsName> name = AskSaveConfigAsName(programFolder_);
    if (!name) return 0;
    const std::string& chosen = name->chosen;
    const std::string& title = name->title;
    const std::string target = programFolder_ + "\\Config\\" + title + ".ini";
    const std::string previousName = g_ConfigName;
    // The name and path must point at the target before SaveConfig runs, since it writes to
    // configPath_.
    const bool saved = SaveConfigFileAs(configPath_, target, [&] {
        std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", title.c_str());
        configPath_ = target;
        flash_.SetConfigPath(configPath_);
        if (SaveConfig()) return true;
        SetConfigName(previousName);
        return false;
    });
    if (!saved) return 0;
    loadConfigAsPath_ = chosen;
    // The title is set before FindConfigIndex, which searches the list for it.
    loadConfigAsTitle_ = title;
    const bool outside = !SamePath(chosen, target);
    // The configuration is saved in the Config folder either way; a copy that
    // fails is told, and the load-as state is not pointed at it.
    const bool copied = !outside || platform::fs::CopyFile(target, chosen, false);
    // The error code is kept at once, because the file and list work below may change the last
    // error before the message is shown.
    const uint32_t copyError = copied ? 0 : platform::GetLastError();
    const bool wasLoadAs = loadConfigAs_ != 0;
    FindConfigIndex();
    FillConfigList();
    SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
    OnSelchangeConfigList();
    // Saving inside the Config folder with the load-from option off leaves that option off. An
    // outside file, or an option already on, makes the chosen file the one to load from.
    if (copied && (outside || wasLoadAs)) {
        SetText(pp::IDC_LOAD_CONFIG_PATH, chosen);
        WriteSetting(keys::Set::INITIAL_LOADCONFIGASFILENAMEPATH, chosen);
        WriteSetting(keys::Set::INITIAL_LOADCONFIGASFILENAMETITLE, title);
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
    // The browse button and the configuration list exclude each other: with the option on the file
    // decides, with it off the list does. The setting is stored as "1" or "0".
    Enable(pp::IDC_BROWSE_CONFIG, loadConfigAs_ != 0);
    Enable(pp::IDC_LIST_NO, loadConfigAs_ == 0);
    WriteSetting(keys::Set::INITIAL_ISLOADCONFIGAS, Format("%d", loadConfigAs_));
}

void CParameterPage::ClearLoadConfigFrom() {
    SetCheck(pp::IDC_LOAD_CONFIG_FROM, false);
    OnCheckLoadConfigFrom();
}

// Takes an outside file as the configuration: its path and title are stored, the file is copied
// into the Config folder, and the copy is selected and loaded through the list.
void CParameterPage::OnButtonBrowseLoadConfig() {
    if (RefuseWhileRunning()) return;
    loadConfigAsPath_.clear();
    const std::optional<std::string> answer =
        ui::AskOpenFile("Load Config from", programFolder_ + "\\Config\\", kIniFilter);
    // A cancelled dialog also turns the option off, which gives the choice back to List No.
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
    WriteSetting(keys::Set::INITIAL_LOADCONFIGASFILENAMEPATH, *answer);
    WriteSetting(keys::Set::INITIAL_LOADCONFIGASFILENAMETITLE, title);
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

// Brings the load-from file into the Config folder under its title. It relies on loadConfigAsPath_
// and loadConfigAsTitle_ being set by the caller, and counts a file already in place as done.
int CParameterPage::CopyLoadConfigAsFileToDefaultDir() {
    const std::string target = programFolder_ + "\\Config\\" + loadConfigAsTitle_ + ".ini";
    if (SamePath(loadConfigAsPath_, target)) return 1;
    if (platform::fs::CopyFile(loadConfigAsPath_, target, false)) return 1;
    TraceLog("[CopyLoadConfigAsFileToDefaultDir]: errorcode = %u\n", platform::GetLastError());
    return 0;
}

// Reads the folder again, then selects the entry that equals loadConfigAsTitle_. When none
// matches, the index is 0, so the first configuration is selected.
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

// Loads the configuration at g_SelectedConfigIndex again. It has no check for a running test,
// unlike OnSelchangeConfigList.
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
        // The control already shows the person's new choice, so a refusal has to put the old
        // selection back.
        SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
        return;
    }
    const int sel = GetSel(pp::IDC_LIST_NO);
    if (sel < 0) return;
    if (!SetConfigName(Control(pp::IDC_LIST_NO).items[static_cast<size_t>(sel)])) {
        SetSel(pp::IDC_LIST_NO, g_SelectedConfigIndex);
        return;
    }
    // The index moves only once the name is accepted, so the restore above always has the
    // configuration in use to go back to.
    g_SelectedConfigIndex = sel;
    WriteListNo();
    if (links_.refreshTestPageConfig) links_.refreshTestPageConfig();
    LoadConfig();
}

// --- Command-line road ---------------------------------------------------------

int32_t CParameterPage::LoadFlashConfig(const std::string& fileName) {
    programFolder_ = platform::fs::ProgramFolder();
    configPath_ = programFolder_ + "\\Config\\" + fileName;
    // The earlier flash is cleared before anything can fail, so a -1 does not leave a record from
    // a previous call behind.
    record_ = FlashDBRecord{};
    flashDbInfo_.clear();
    const keys::ConfigReading file(configPath_);
    const std::string name = file.Text(keys::Cfg::TEST_FLASHNAME);
    const std::string info = file.Text(keys::Cfg::TEST_FLASHDBINFO);
    SetText(pp::IDC_FLASH_NAME, name);
    flash_ = FlashDatabase(programFolder_ + "\\FlashDB\\7093\\Flash.SET", configPath_);
    options_.Run2Plane = file.Int(keys::Cfg::TEST_Run2Plane);
    // No flash, or a line that does not read as numbers: nothing to build for.
    if (name.empty() || info.empty()) {
        ui::MessageBox("Can't find [TEST] FLASHNAME and FLASHDBINFO at " +
                           platform::fs::MapPath(configPath_) + " file",
                       "ERROR");
        return -1;
    }
    if (const std::string why = ConfigFlashInfoProblem(configPath_); !why.empty()) {
        ui::MessageBox(why, "ERROR");
        return -1;
    }
    // The new record is built aside and assigned when complete. The name goes in after the parse,
    // over a zeroed name field, so no bytes of an older text remain behind a short name.
    FlashDBRecord record;
    ParseFlashDBInfo(record, info.c_str(), 0);
    std::memset(record.bytes, 0, kFlashNameSize);
    std::memcpy(record.bytes, name.data(), name.size());
    record_ = record;
    flashDbInfo_ = info.substr(0, kFlashDBInfoKept);
    // Success returns the Run2Plane word as read from the file; the failures above return -1.
    return options_.Run2Plane;
}
