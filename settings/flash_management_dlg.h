// The "Flash Management" dialog: a flash maker choice and a CE and channel
// mask, both held by the caller and written back through its pointers on OK.
// Nothing in the program opens it; tests and the screenshot example do.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

class CFlashManagementDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_MAKER = 1643,
        IDC_DONT_CARE = 1644,
        IDC_CE_FIRST = 1646,  // "CE0" to "CE7": 1646 to 1653, mask bits 0 to 7
        IDC_CH_FIRST = 1655,  // "CH 0" to "CH 7": 1655 to 1662, mask bits 8 to 15
    };
    static constexpr uint32_t kDontCare = 0xFFFFFFFF;
    static constexpr int kMakerCount = 11;
    static const char* const kMakers[kMakerCount];

    explicit CFlashManagementDlg(QWidget* parent = nullptr);

    // Keeps the two pointers and runs the dialog modally; the modal result
    // (IDCANCEL at once when a pointer is missing).
    int ShowWithSettings(uint32_t* maker, uint32_t* mask);
    // ShowWithSettings without the modal loop.
    void Open(uint32_t* maker, uint32_t* mask);

    void OnInitDialog();
    // "Don't Care": checked clears and disables every CE and CH box; cleared
    // enables them and checks them from the caller's mask again.
    void OnCheckDontCare();
    bool OnOK() override;

  private:
    void SetBoxesFromMask(uint32_t mask);
    void EnableBoxes(bool on);

    uint32_t* maker_ = nullptr;
    uint32_t* mask_ = nullptr;
};
