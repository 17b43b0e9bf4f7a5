// The "Debug/Setting" dialog: the flash-access options of the engineering
// debug dialog, edited in a record that its opener fills before and reads
// after. Nothing is written to a file.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

struct DebugSettingRecord {
    uint8_t channel = 0;      // 0 to 3
    uint8_t intlvOddA = 0;    // 0 to 7
    uint8_t programMode = 0;  // 0 auto, 1 TLC, 3 SLC
    uint8_t planeSwitch = 0;  // list position 0 to 3 in bits 6 and 7
    uint32_t planeMode = 0;   // 1 force one plane, 0 multi-plane
    uint32_t eccMode = 0;     // 1 enable, 0 disable
    uint32_t strongPage = 0;  // 1 enable, 0 disable
    uint32_t scramble = 0;    // 1 enable, 0 disable
    uint32_t disableOrphanTable = 0;
};

class CDebugSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_CHANNEL = 1001,
        IDC_INTLV_ODD_A = 1002,
        IDC_PLANE_SWITCH = 1003,
        IDC_MODE_AUTO = 1010,
        IDC_MODE_TLC = 1011,
        IDC_MODE_SLC = 1012,
        IDC_PLANE_FORCE_ONE = 1020,
        IDC_PLANE_MULTI = 1021,
        IDC_ECC_ENABLE = 1022,
        IDC_ECC_DISABLE = 1023,
        IDC_STRONG_ENABLE = 1024,
        IDC_STRONG_DISABLE = 1025,
        IDC_SCRAMBLE_ENABLE = 1026,
        IDC_SCRAMBLE_DISABLE = 1027,
        IDC_DISABLE_ORPHAN = 1030,
    };

    explicit CDebugSettingDlg(QWidget* parent = nullptr);

    // Fills the controls from m_Record.
    void OnInitDialog();
    // Stores the controls into m_Record.
    bool OnOK() override;
    // OnInitDialog, then modal; m_Record holds the result after OK.
    int DoModal();

    DebugSettingRecord m_Record;
};
