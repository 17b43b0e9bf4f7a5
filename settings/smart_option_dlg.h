// The SMART option dialog ("Rerevuv Setting", or "Smart Option"): four
// attributes that the firmware reports as always 0, [CID] Smart5Be0,
// SmartC3Be0, SmartC4Be0 and SmartC7Be0 of the configuration.
#pragma once

#include <string>
#include <vector>

#include "settings/kept_controls.h"
#include "state/setting_flags.h"
#include "ui/dialog.h"

class CSmartOptionDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_SMART_5 = 1001,  // "0x5 Disable Marked Bad Count"
        IDC_SMART_C3 = 1002,
        IDC_SMART_C4 = 1003,
        IDC_SMART_C7 = 1004,
    };

    explicit CSmartOptionDlg(QWidget* parent = nullptr,
                             const SettingFlagsRecord& flags = SettingFlags);

    // Each box and the key it shows, in the order OK writes them.
    static const std::vector<KeyControl>& KeyControls();

    // Copies the configuration path, opens and runs the dialog modally.
    int ShowWithConfig(const std::string& configPath);
    // Reads the four keys into the boxes; a stored value its field refuses is
    // told and kept in the file until its box is changed.
    void OnInitDialog();
    // Writes the four keys, checked as the next load reads them; false
    // (dialog stays open) when that is refused or the file could not be written.
    bool OnOK() override;

    std::string m_ConfigPath;
    int32_t m_Smart5Be0 = 0, m_SmartC3Be0 = 0, m_SmartC4Be0 = 0, m_SmartC7Be0 = 0;

  private:
    std::vector<keys::KeyWrite> Writes() const;

    SettingFlagsRecord flags_;
    KeptValues kept_;
};
