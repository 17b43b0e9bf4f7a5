// The "MTP Setting" dialog: the register bytes that MTP programming writes
// into the drive, each two hexadecimal digits in [CID] of one production
// configuration, and the capacitor-health choice.
#pragma once

#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/kept_controls.h"
#include "ui/dialog.h"

class CMTPSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_FIELD_FIRST = 1000,  // + the field's row in MtpFields()
        IDC_CAP_HEALTH_FAIL = 1100,
    };

    struct Field {
        const char* label;
        const char* key;
        const char* messageName;  // how the field's messages name it
    };
    static const std::vector<Field>& MtpFields();
    // Every key OK writes.
    static std::vector<const char*> SavedKeys();
    // Each control and the key it shows.
    static const std::vector<KeyControl>& KeyControls();

    explicit CMTPSettingDlg(QWidget* parent = nullptr);

    // Runs the dialog modally on configPath; IDOK after OK, else IDCANCEL.
    int ShowWithConfig(const std::string& configPath);

    void SetConfigPath(const std::string& configPath) { configPath_ = configPath; }
    // A stored value its field refuses is told, shown as its default (the
    // list with no choice) and kept in the file until its control is changed.
    bool OnInitDialog();
    // A field left with fewer than two characters is pointed out at once.
    void OnFieldKillFocus(int row);
    // Writes the twelve keys in one go, each checked as the next load reads
    // it, or nothing when a field it writes is not two hexadecimal digits
    // (the dialog then stays open).
    bool OnOK() override;

    const std::vector<ConfigProblem>& Problems() const { return problems_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<keys::KeyWrite> Writes() const;

    std::string configPath_;
    std::vector<ConfigProblem> problems_;
    KeptValues kept_;
};
