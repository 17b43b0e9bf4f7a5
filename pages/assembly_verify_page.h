// "Assembly Verification": for up to 8 ports it checks that an assembled
// drive carries the serial number entered by bar code, and the capacity,
// firmware version, run-time bad-block count and DRAM clock that a
// verification file of the customer folder DAD names. Each port has a
// coloured status line and a box with the drive's details. The page scans
// its ports itself (on its button, at the first mouse move over it, and
// after a bar-code entry that asks for it) and reads the drives through the
// older vendor transport. Device work runs off the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pages/assembly_verify.h"
#include "ui/dialog.h"

namespace assemblypage {
enum : int {
    IDC_COMPARE_ALL = 1797,
    IDC_BAR_CODE = 1798,
    IDC_INI_FILE = 1799,
    IDC_SCAN_DRIVE = 1800,
    IDC_CLEAR_SCREEN = 1809,
};
// The detail box and the status line of port 1-8.
inline int DetailId(int port) {
    return 1360 + port;
}
inline int StatusId(int port) {
    return 1800 + port;
}
inline constexpr int kSerialChars = 32;
}  // namespace assemblypage

class CAssemblyVerifyPage : public ui::Dialog {
  public:
    explicit CAssemblyVerifyPage(QWidget* parent = nullptr);

    void OnInitDialog();
    bool OnOK() override { return false; }  // Enter does nothing on a page

    void OnButtonScanDrive();
    void OnButtonCompareAll();
    void OnButtonBarCode();
    void OnButtonClearScreen();
    void OnSelchangeIniFile() {}
    void OnMouseMove();
    // Lists the verification files again, keeping the one selected while it
    // is still there (the page host calls it when the page is shown).
    void ListVerificationFiles();
    // The drive walk of the scan.
    void OnBUTTONAsseVeriScanDrive();

    static uint8_t FrequencyToPllCode(int32_t mhz) { return assembly::FrequencyToPllCode(mhz); }
    static int32_t PllCodeToFrequency(uint8_t code) { return assembly::PllCodeToFrequency(code); }

    // Runs the bar-code entry and hands back the serial number it holds for
    // each of ports 1-8; the default runs the bar-code dialog modally.
    std::function<void(char (&serials)[assembly::kPorts][assemblypage::kSerialChars])>
        runBarCodeDialog;

    // What the page shows (tests, screenshots).
    std::string StatusText(int port) const;
    std::string DetailText(int port) const;
    int ResultValue(int port) const {
        return port >= 1 && port <= assembly::kPorts ? result_[port] : 0;
    }
    bool BarcodeEntered() const { return barcodeEntered_; }
    std::string SelectedFile() const;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void Build();
    void SetStatus(int port, int result, const std::string& text);
    void SetDetail(int port, const std::string& text);
    void ClearPorts();
    // Keeps the buttons and the file list away while device work runs.
    void SetBusy(bool busy);
    // What Compare All would be without device work running.
    void EnableCompare(bool on);
    std::string VerificationPath(const std::string& name) const;

    int result_[assembly::kPorts + 1] = {};
    char barcodeSerials_[assembly::kPorts][assemblypage::kSerialChars] = {};
    bool barcodeEntered_ = false;
    bool initialScan_ = true;
    bool busy_ = false;
    bool compareEnabled_ = false;
};
