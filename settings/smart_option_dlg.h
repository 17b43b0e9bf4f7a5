// The SMART option dialog ("Rerevuv Setting", or "Smart Option"): four
// attributes that the firmware reports as always 0, [CID] Smart5Be0,
// SmartC3Be0, SmartC4Be0 and SmartC7Be0 of the configuration.
#pragma once

#include <string>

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

    // Copies the configuration path, opens and runs the dialog modally.
    int ShowWithConfig(const std::string& configPath);
    // Reads the four keys into the boxes.
    void OnInitDialog();
    // Writes the four keys; false (dialog stays open) when the file could not be written.
    bool OnOK() override;

    std::string m_ConfigPath;
    int32_t m_Smart5Be0 = 0, m_SmartC3Be0 = 0, m_SmartC4Be0 = 0, m_SmartC7Be0 = 0;

  private:
    SettingFlagsRecord flags_;
};
