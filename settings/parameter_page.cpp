/*
 * Holds the page's state as control records and changes them on two roads. The rules' setters
 * change a record and tell the observer, but do not run the control's handler; the user actions
 * release the kept values behind the control, store the new state and then run its handler.
 * OnInitDialog starts the page: paths first, then lists, the load-as file, the selected
 * configuration and finally the locked editor. The current configuration is shared through
 * g_ConfigName, from which the path for the page and its flash database is built.
 */
#include "settings/parameter_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "settings/parameter_page_internal.h"
#include "settings/password_dlg.h"
#include "settings/settings_util.h"
#include "state/key_fields.h"
#include "state/key_writes.h"
#include "state/run_state.h"
#include "ui/prompter.h"

CParameterPage* g_pParameterPage = nullptr;
int g_ConfigIndex = 0;
int g_SelectedConfigIndex = 0;
char g_ConfigName[kConfigNameMax + 1] = {};

namespace parameter_page_detail {

// The decimal value of a text as the C run-time reads it (0 when none).
int32_t Decimal(const std::string& text) {
    return DecStrToInt(text.c_str());
}

// The file name of a path without its folder (either separator).
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its last extension.
std::string TitleOf(const std::string& path) {
    std::string name = FileNameOf(path);
    // A dot in first place is no extension: ".ini" stays ".ini", while "Line.v2.txt" becomes
    // "Line.v2".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// What an edit holds of a text: cut to its limit, in upper case where it
// turns letters so.
std::string Fitted(const PageControl& c, const std::string& text) {
    std::string cut = c.limit > 0 ? text.substr(0, static_cast<size_t>(c.limit)) : text;
    if (c.upperCase) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char above 127 can be.
        for (char& ch : cut) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return cut;
}

bool SamePath(const std::string& a, const std::string& b) {
    return platform::fs::MapPath(a) == platform::fs::MapPath(b);
}

}  // namespace parameter_page_detail

using namespace parameter_page_detail;

// --- Construction ----------------------------------------------------------

CParameterPage::CParameterPage(bool hasWindow, const SettingFlagsRecord& flags)
    : flags_(flags), hasWindow_(hasWindow), flash_("", "") {
    // flash_ has empty paths until InitFilePaths runs, so nothing can be looked up in it before
    // then.
    ResetConfigOptions(options_);
    BuildControls();
    BindHandlers();
}

CParameterPage::~CParameterPage() {
    // Another page may own the pointer: a window-less page that ends must leave the windowed one
    // reachable.
    if (g_pParameterPage == this) g_pParameterPage = nullptr;
}

// --- Control helpers --------------------------------------------------------

PageControl& CParameterPage::Control(int id) {
    // An id not yet known gets a default record here, an enabled and visible label; FindControl is
    // the way to ask without adding one. References stay valid when others are added, as the map
    // does not move its entries.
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
    // Nothing is told when nothing changed, which also ends the round when a widget echoes the
    // change back.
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
    // Compared after fitting, so a text that differs only beyond the limit counts as unchanged.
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
    // 0 stands for a missing item too, so a caller for whom 0 is a real value must check the
    // selection first.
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
    // items and itemData grow together; the same index must name the same entry in both.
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
    // With a rangeMax of 100, 130 becomes 100 and -5 becomes 0. rangeMax must not be negative, as
    // clamp needs ordered bounds.
    const int pos = std::clamp(position, 0, c.rangeMax);
    if (c.position != pos) {
        c.position = pos;
        Notify(id);
    }
    // The value beside a slider follows it, as its custom-draw notice does.
    if (id == pp::IDC_COPY_PERCENT) OnCustomDrawCopyPercent();
    // Runs even when the position stayed, so the shown value is also refreshed after its other
    // inputs changed.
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
    ReleaseKept(id);
    if (c->kind == K::kCheck) {
        SetCheckByUser(id, !c->checked);
    } else if (c->kind == K::kRadio) {
        // A click on a radio that is already set leaves it set and still runs its handler. The
        // other radios of the group are not cleared here.
        SetCheckByUser(id, true);
    } else if (auto it = handlers_.find(id); it != handlers_.end()) {
        it->second();
    }
}

void CParameterPage::SetCheckByUser(int id, bool checked) {
    ReleaseKept(id);
    PageControl& c = Control(id);
    // No notice to the observer, since the widget already shows the state. The record is changed
    // before the handler runs, because the rules read it from there.
    c.checked = checked;
    if (auto it = handlers_.find(id); it != handlers_.end()) it->second();
}

void CParameterPage::SelectItem(int id, int index) {
    const PageControl* c = FindControl(id);
    if (!c || !c->enabled || !c->visible) return;
    ReleaseKept(id);
    // An index outside the list clears the selection. The handler runs even when the same item is
    // chosen again.
    Control(id).selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
    if (auto it = handlers_.find(id); it != handlers_.end()) it->second();
}

void CParameterPage::TypeText(int id, const std::string& text) {
    PageControl& c = Control(id);
    // With a limit of 4 and upper case, "ab12x" is kept as "AB12" and the widget is told to show
    // that. Typing "ab12" next changes nothing in the record, so the handler does not run again.
    std::string cut = Fitted(c, text);
    const bool changed = c.text != cut;
    c.text = std::move(cut);
    // The widget may have shown a longer or lower-case text: show ours.
    if (c.text != text) Notify(id);
    // Typed, even as it was shown: the text is the person's now.
    ReleaseKept(id);
    if (!changed) return;
    if (auto it = handlers_.find(id); it != handlers_.end()) it->second();
}

void CParameterPage::MoveSlider(int id, int position) {
    // Only the user's road releases the kept value; a rule that calls SetPos directly leaves it
    // kept.
    ReleaseKept(id);
    SetPos(id, position);
}

void CParameterPage::ReleaseKept(int id) {
    // Goes through all rows, since one control may stand for several keys. If a row were missed, a
    // save would go on leaving that key at its old value despite the person's change.
    for (const Binding& b : Bindings()) {
        if (b.id != id) continue;
        if (const ConfigKey* row = FindKey(b.section, b.key)) kept_.Release(*row->field);
    }
    for (const HandBinding& b : HandBindings()) {
        if (b.id == id) kept_.Release(b.key);
    }
}

void CParameterPage::LeaveField(int id) {
    // Zero padding of the two thermal-calibration fields.
    if (id != pp::IDC_THRML_CLBRT_A && id != pp::IDC_THRML_CLBRT_B) return;
    // "7" becomes "07" in the first field and "0007" in the second; an empty field becomes all
    // zeros.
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
    // The index is shared state and may be stale or out of range; the name then stays empty and no
    // configuration is current.
    if (g_ConfigIndex >= 0 && g_ConfigIndex < g_ConfigCount && g_ConfigList[g_ConfigIndex]) {
        SetConfigName(g_ConfigList[g_ConfigIndex]);
    }
    // Needed for the case without a name, where SetConfigName has not built the path.
    BuildConfigPath();
    flash_ = FlashDatabase(flashSetPath_, configPath_);
}

// On refusal the former name and path stay in force, so a caller that goes on to load must check
// the result.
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
    // The flash database must follow every change of name, or it would go on working with the
    // former configuration.
    flash_.SetConfigPath(configPath_);
}

void CParameterPage::WriteListNo() {
    WriteSetting(keys::Set::INITIAL_LISTNO, g_ConfigName);
}

// A failed write is told in the box only; the caller goes on as if it had been saved.
void CParameterPage::WriteSetting(keys::Set id, const std::string& value) {
    std::string failure;
    if (keys::WriteKey(id, value, settingFile_, &failure)) return;
    ui::MessageBox(keys::NotSavedText(settingFile_, failure), "ERROR", ui::MB_ICONERROR);
}

// True means the caller must stop; the box has been shown by then.
bool CParameterPage::RefuseWhileRunning() {
    if (g_MPRunning.load() == 0) return false;
    ui::MessageBox("Thread is running", "");
    return true;
}

void CParameterPage::OnInitDialog() {
    // Comes first because the settings read below need settingFile_.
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
    using keys::Set;
    const keys::SettingReading setting(settingFile_);
    loadConfigAs_ = setting.Int(Set::INITIAL_ISLOADCONFIGAS);
    if (loadConfigAs_ != 0) {
        loadConfigAsPath_ = setting.Text(Set::INITIAL_LOADCONFIGASFILENAMEPATH);
        loadConfigAsTitle_ = setting.Text(Set::INITIAL_LOADCONFIGASFILENAMETITLE);
        // The tests run left to right, so nothing is copied for a title that is empty or too long
        // for g_ConfigName.
        if (!loadConfigAsTitle_.empty() && loadConfigAsTitle_.size() <= kConfigNameMax &&
            CopyLoadConfigAsFileToDefaultDir()) {
            FindConfigIndex();
        } else {
            // Falls back to the ordinary list for this session; the settings file is not changed
            // here.
            loadConfigAs_ = 0;
            loadConfigAsPath_.clear();
            loadConfigAsTitle_.clear();
        }
    }
    // SetCheck runs no handler, so restoring the tick does not act as a click on it.
    SetCheck(pp::IDC_LOAD_CONFIG_FROM, loadConfigAs_ != 0);
    SetText(pp::IDC_LOAD_CONFIG_PATH, loadConfigAsPath_);
    // The list must be filled before the selection, as SetSel turns an index the list does not
    // hold into none.
    FillConfigList();
    SetSel(pp::IDC_LIST_NO, g_ConfigIndex);
    useBetaDataBase_ = setting.Int(Set::FUNCTION_UseBetaDataBase);
    // Set before the load, in this page's own copy of the flags; the record it was built from
    // stays as it was.
    flags_.UseBetaDataBase = useBetaDataBase_;

    // With no selection nothing is loaded, but the editor is locked all the same.
    if (GetSel(pp::IDC_LIST_NO) >= 0) {
        g_SelectedConfigIndex = GetSel(pp::IDC_LIST_NO);
        if (SetConfigName(
                Control(pp::IDC_LIST_NO).items[static_cast<size_t>(g_SelectedConfigIndex)])) {
            // The name is stored and the Test page refreshed before the load, so both already
            // stand for the new configuration while it runs.
            WriteListNo();
            if (links_.refreshTestPageConfig) links_.refreshTestPageConfig();
            LoadConfig();
        }
    }
    EnableConfigControls(0);
    configSaved_ = 1;
    // Set after the load, so that it holds whatever value the load left there.
    if (flags_.IntelL06B) options_.DisableL06BDirectWrite = 1;
}

// --- Patchers --------------------------------------------------------------------

int CParameterPage::PatchImageWWN(uint8_t* image, uint32_t size, const char* wwnText) {
    // The leading colons reach the free function; without them the member would call itself
    // without end. The same goes for the patchers below.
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
    // The buffer starts zeroed, so the bytes behind a short name are zero, and snprintf cuts a
    // longer one and keeps the terminator.
    char name[kFlashNameSize] = {};
    std::snprintf(name, sizeof name, "%s", GetText(pp::IDC_FLASH_NAME, 63).c_str());
    ::CopyFlashInfoToBin(binData, name, flashDbInfo_.c_str());
}
