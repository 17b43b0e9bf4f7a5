// The "FW Authentication" dialog: 32 one-byte offsets that the firmware's
// authentication uses, [FWAuth] FWAuthenticationOffset1 to 32 of the
// configuration, all different, and whether each drive gets random ones.
#pragma once

#include <string>
#include <vector>

#include "settings/kept_controls.h"
#include "ui/dialog.h"

class CFWAuthenticationDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_OFFSET_FIRST = 1001,  // edits "1 0x" to "32 0x": + 0 to + 31
        IDC_GENERATE_RANDOM = 1040,
        IDC_EACH_DEVICE_RANDOM = 1041,
    };
    static constexpr int kOffsets = 32;

    explicit CFWAuthenticationDlg(QWidget* parent = nullptr);

    // Every control and the key it shows, in the order Save writes them.
    static const std::vector<KeyControl>& KeyControls();

    // Copies the configuration path, opens and runs the dialog modally.
    int ShowWithConfig(const std::string& configPath);
    // A stored value its field refuses is told, shown as the default and
    // kept in the file until its control is changed.
    void OnInitDialog();
    // "Generate Random": 32 distinct bytes as two hexadecimal digits each.
    void OnGenerateRandom();
    // "Save": refused (dialog stays open, nothing written) while an offset is
    // not hexadecimal or two offsets give the same byte.
    bool OnOK() override;

    std::string m_ConfigPath;
    int32_t m_EachDeviceRandom = 0;

  private:
    std::vector<keys::KeyWrite> Writes() const;

    KeptValues kept_;
};
