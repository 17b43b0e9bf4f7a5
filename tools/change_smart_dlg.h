// "Change Smart Data" (`CChangeSmartDataDlg`): a child of the debug dialog
// that sets one SMART attribute's raw value on the debug dialog's port with
// one vendor command (0x3E, byte 3 0xFF, the ID in byte 4, the six raw
// bytes most significant first in bytes 5-10).
#pragma once

#include <optional>
#include <string_view>

#include "devio/vendor.h"
#include "ui/dialog.h"

class CViewCidDlg;

namespace smartchange {

// The update block for the typed ID (one or two hex digits) and raw value
// (one to twelve hex digits, padded on the left with zeros); nullopt when
// either is empty or not hex, so that a typing error never overwrites an
// attribute.
std::optional<VendorCmdBlock> UpdateBlock(std::string_view id, std::string_view value);

}  // namespace smartchange

class CChangeSmartDataDlg : public ui::Dialog {
  public:
    enum : int { IDC_ID = 1729, IDC_VALUE = 1730, IDC_RUN = 1731 };

    explicit CChangeSmartDataDlg(QWidget* parent = nullptr);

    // Set by the opener before the dialog runs.
    CViewCidDlg* owner = nullptr;

    int DoModal();
    bool OnInitDialog();
    // "Run": sends the update on the owner's port; the dialog stays open.
    void OnButtonRun();
    // 1 when the owner opened its port (its handle is then this dialog's).
    int OpenDevice();
    int CloseDevice();
    DriveHandle Handle() const { return handle_; }

  private:
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
};
