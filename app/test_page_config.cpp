// The Test page's configuration choice: the combo of the Config folder's
// files, the one the settings name at start, and the summary of the chosen one.
#include <QComboBox>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/test_page_dlg.h"
#include "devio/config_list.h"
#include "devio/shared_helpers.h"
#include "pages/qc_setting_page.h"
#include "platform/fs.h"
#include "settings/parameter_page.h"
#include "state/key_fields.h"
#include "state/run_state.h"
#include "ui/prompter.h"

using namespace tp;

// --- Configuration choice -------------------------------------------------------------

namespace {

// The Parameter page loads the configuration too, so that it shows and
// keeps (as [INITIAL] LISTNO) what the Test page runs.
void LoadIntoParameterPage(const std::string& name) {
    CParameterPage* parameter = g_pParameterPage;
    if (parameter == nullptr || name == g_ConfigName) return;
    const std::vector<std::string>& items = parameter->Control(pp::IDC_LIST_NO).items;
    const auto at = std::find(items.begin(), items.end(), name);
    if (at == items.end()) return;
    g_SelectedConfigIndex = static_cast<int>(at - items.begin());
    parameter->ReloadSelectedConfig();
}

}  // namespace

void CTestPageDlg::FillConfigCombo() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    if (!combo) return;
    const QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (g_ConfigList[i]) combo->addItem(QString::fromLocal8Bit(g_ConfigList[i]));
    }
}

std::string CTestPageDlg::GetSelectedConfigName() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    configComboIndex_ = combo ? combo->currentIndex() : -1;
    if (configComboIndex_ < 0) return {};
    return combo->itemText(configComboIndex_).toLocal8Bit().toStdString().substr(0, 260);
}

bool CTestPageDlg::MakeConfigCurrent(const std::string& name) {
    // g_ConfigName holds 63 characters: a longer name would name another file.
    if (name.size() > kConfigNameMax) {
        ui::MessageBox("The configuration name \"" + name +
                           "\" is longer than 63 characters. Please rename the file.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    LoadIntoParameterPage(name);
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    BuildConfigPath();
    return true;
}

void CTestPageDlg::OnSelchangeConfigCombo() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    if (!combo) return;
    const int previous = configComboIndex_;
    // The ports of a run read its configuration to their end, and Start
    // reads it while it readies them.
    if (g_MPRunning || runState_.starting) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(previous);
        ui::MessageBox("Thread is running", "");
        return;
    }
    const std::string name = GetSelectedConfigName();
    if (name.empty()) {
        SetText(IDC_CONFIG_SUMMARY, "");
        return;
    }
    fetchedConfigPath_.clear();
    if (!MakeConfigCurrent(name)) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(previous);
        configComboIndex_ = previous;
        return;
    }
    LoadConfigFile(name);
    // The QC mode edits the configuration on the QC Setting page: it shows what runs.
    if (SettingFlags.BeQCTool != 0 && g_pQCSettingPage != nullptr) {
        g_SelectedConfigIndex = configComboIndex_;
        g_pQCSettingPage->ReloadSelectedConfig();
    }
}

void CTestPageDlg::ReloadCurrentConfig() {
    auto* combo = control<QComboBox>(IDC_CONFIG_COMBO);
    if (!combo) return;
    const std::string name = g_ConfigName;
    const int index = name.empty() ? -1
                                   : combo->findText(QString::fromLocal8Bit(name),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
    {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    }
    configComboIndex_ = index;
    if (index < 0) {
        // Never the summary of a configuration that is not the one chosen.
        SetText(IDC_CONFIG_SUMMARY, "");
        return;
    }
    BuildConfigPath();
    LoadConfigFile(name);
}

bool CTestPageDlg::UseSelectedConfig() {
    const std::string name = GetSelectedConfigName();
    if (name.empty() || !MakeConfigCurrent(name)) return false;
    // A file gone since the list was made would read as defaults and be
    // written anew by the serial-number counter.
    if (!platform::fs::Exists(configPath_)) {
        ui::MessageBox("The configuration \"" + name + "\" is gone: " + configPath_ +
                           " does not exist. Please choose another configuration.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}

void CTestPageDlg::LoadConfigFile(const std::string& name) {
    if (name.empty()) return;
    const std::string file = std::string(paths_.programFolder) + "\\Config\\" + name + ".ini";
    const keys::ConfigReading config(file);
    const std::string flashName = config.Text(keys::Cfg::TEST_FLASHNAME);
    const char* flash = flashName.c_str();
    const int ispType = config.Int(keys::Cfg::TEST_ISP_TYPE);
    const char* firmware = ispType == 0 ? "ISP7093.bin" : "";
    char summary[1024];
    std::snprintf(summary, sizeof summary,
                  "                       == Current Parameter setting ==\r\nFlash:   %s\r\n"
                  "Firmware:   %s\n",
                  flash, firmware);
    QString text = QString::fromLocal8Bit(summary);
    text.replace("\r\n", "\n");
    // The heading's leading blanks centre it over the lines below.
    while (text.endsWith('\n')) text.chop(1);
    SetText(IDC_CONFIG_SUMMARY, text);
}

void CTestPageDlg::BuildConfigPath() {
    // The port threads of a run read the path; a tab switch during the run
    // rebuilds the same one and must not write it under them.
    std::string path = std::string(paths_.programFolder) + "\\Config\\" + g_ConfigName + ".ini";
    // A configuration the fixture sent stays the run's until the operator
    // chooses another.
    if (!fetchedConfigPath_.empty()) path = fetchedConfigPath_;
    if (path != configPath_) configPath_ = std::move(path);
}

bool CTestPageDlg::ChooseConfiguration() {
    if (!ListConfigIniFiles() || g_ConfigCount <= 0) return false;
    FillConfigCombo();
    const char* key = "[OPTION] DEFAULT_INI_SELECT";
    const keys::SettingReading setting(paths_.settingFile);
    std::string wanted = setting.Text(keys::Set::OPTION_DEFAULT_INI_SELECT);
    if (wanted.empty()) {
        key = "[INITIAL] LISTNO";
        wanted = setting.Text(keys::Set::INITIAL_LISTNO);
    }
    int index = -1;
    for (int i = 0; i < g_ConfigCount && !wanted.empty(); ++i) {
        if (g_ConfigList[i] && wanted == g_ConfigList[i]) {
            index = i;
            break;
        }
    }
    if (setting.Int(keys::Set::OPTION_ENABLEPNYMODE)) {
        index = -1;
    } else if (index < 0) {
        // Another configuration in its place would program the drives with
        // other settings and spend its serial numbers: the operator chooses.
        const std::string where = std::string(key) + " of " + paths_.settingFile;
        ui::MessageBox(wanted.empty()
                           ? "No configuration is chosen: " + where +
                                 " is missing. Please choose one in the configuration list."
                           : "The configuration \"" + std::string(wanted) + "\" that " + where +
                                 " names is not in the Config folder. Please choose one in the "
                                 "configuration list.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    }
    g_ConfigIndex = index;
    g_SelectedConfigIndex = index;
    std::string name;
    if (index >= 0 && g_ConfigList[index]) name = g_ConfigList[index];
    // A name too long for the configuration name is not taken.
    if (name.size() > kConfigNameMax) {
        TraceLog("[CTestPageDlg]: configuration name too long: %s", name.c_str());
        name.clear();
    }
    std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name.c_str());
    ReloadCurrentConfig();
    return true;
}
