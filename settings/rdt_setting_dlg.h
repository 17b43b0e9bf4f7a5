// The "RDT Setting" dialog: the reliability-test settings of one production
// configuration, kept in its [CID] section. Opening reads them, Save writes
// them all (shown, hidden or disabled), Cancel writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"
#include "settings/kept_controls.h"
#include "state/setting_flags.h"
#include "ui/dialog.h"

class CRDTSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_LIST_FIRST = 1000,   // + the list's row in RdtLists()
        IDC_CHECK_FIRST = 1100,  // + the box's row in RdtChecks()
        IDC_ONE_BLOCK_WRITE_READ = 1200,
        IDC_WRITE_ALL_THEN_READ = 1201,
        IDC_LABEL_FIRST = 1300,  // the label of list IDC_LIST_FIRST + i
        IDC_ONE_PLANE_LABEL = 1399,
        IDC_GROUP_THERMAL = 1400,
        IDC_GROUP_OPTIONS = 1401,
        IDC_GROUP_DELAYS = 1402,
        IDC_GROUP_CLOCKS = 1403,
    };

    struct ListRow {
        const char* label;
        const char* key;
        bool b27Only;       // shown only with [OPTION] B27RDT
        bool engineerOnly;  // enabled only with [OPTION] ENGINEERMODE
    };
    struct CheckRow {
        const char* caption;
        const char* key;
    };
    // In the order Save writes them.
    static const std::vector<ListRow>& RdtLists();
    static const std::vector<CheckRow>& RdtChecks();
    // The control of a [CID] key (a list or a check box); -1 for none.
    static int IdOfKey(std::string_view key);
    // Every key Save writes.
    static std::vector<const char*> SavedKeys();
    // Each control and the key it shows.
    static const std::vector<KeyControl>& KeyControls();
    // The 36 clocks of MT1 System Clock and MT1 LDPC Clock.
    static const std::vector<std::string>& ClockList();

    explicit CRDTSettingDlg(QWidget* parent = nullptr,
                            const SettingFlagsRecord& flags = SettingFlags);

    // Runs the dialog modally on configPath; IDOK after Save, else IDCANCEL.
    int ShowWithConfig(const std::string& configPath);

    // Fills, loads and shows for configPath (ShowWithConfig does it before
    // the dialog shows; tests call it on a dialog they drive).
    void SetConfigPath(const std::string& configPath) { configPath_ = configPath; }
    bool OnInitDialog();
    void FillLists();
    void LoadSettings();
    void ShowOptionControls();

    void OnMode1();
    void OnScanSLCMode();
    void OnOneBlockWriteRead();
    void OnWriteAllThenRead();
    // Save: every key in one write, each checked as the next load reads it;
    // the dialog stays open when that is refused or fails. A control still
    // showing what it showed for a value the file held and it could not show
    // (a list with no choice, a box given 2) keeps that value.
    bool OnOK() override;

    // What the last opening found unusable in the file.
    const std::vector<ConfigProblem>& Problems() const { return problems_; }

  private:
    void BuildControls();
    void SetChecked(int id, bool on);
    bool Checked(int id) const;
    void EnableControl(int id, bool on);
    void ShowControl(int id, bool on);
    std::vector<keys::KeyWrite> Writes() const;

    SettingFlagsRecord flags_;
    std::string configPath_;
    ConfigOptions values_;  // the [CID] words as opened, corrected as the loader does
    std::vector<ConfigProblem> problems_;
    KeptValues kept_;
};
