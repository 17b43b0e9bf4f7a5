// "Device Detail Information": a modeless window that explains why one port
// of the last run failed: the port's status text, the step it failed in and
// what its error code means. It is filled once when it opens and does not
// follow the run afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/dialog.h"

class QPlainTextEdit;

namespace devdetail {
enum : int {
    IDC_STATUS_TEXT = 1880,
    IDC_INFORMATION = 1881,
};
// "STEP : <text>  (0x%02X)\r\n" of a step code, "" for a step without text.
std::string StepLine(uint32_t stepCode);
// "ERROR : <text>  (0x%02X)\r\n\r\n" of an error code, "" for a code without text.
std::string ErrorLine(uint32_t errorCode);
}  // namespace devdetail

class CDeviceDetailDlg : public ui::Dialog {
  public:
    explicit CDeviceDetailDlg(QWidget* owner = nullptr);

    // Filled by the owner before OnInitDialog.
    int row = 0;  // port - 1
    std::string statusText;
    uint32_t errorCode = 0;
    uint32_t stepCode = 0;
    // Told when the operator closes the window (it is hidden, not destroyed).
    std::function<void(int row)> onClosed;

    void OnInitDialog();
    // The report: the step line, then the error line.
    void ShowStep();
    bool OnCancel() override;

    std::string ReportText() const;

  private:
    QPlainTextEdit* status_ = nullptr;
    QPlainTextEdit* information_ = nullptr;
};
