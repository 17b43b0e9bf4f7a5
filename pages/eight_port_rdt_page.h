// The "8P RDT Result" page of an 8-port test fixture: it scans the ports,
// shows per port 1-8 a coloured status line and, on request, what the
// drive's reliability test left, and saves one summary file per drive, the
// RDT summary or the LTS summary as the two exclusive settings choose.
// Every handler opens each drive and closes it before it returns. All Port
// Detail handles the window's events between its steps and holds the page's
// controls still until it has read the last port.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

namespace eightport {
enum : int {
    IDC_ALL_PORT_DETAIL = 1784,
    IDC_SCAN_DRIVE = 1802,
    IDC_RDT_RESULT = 1803,
    IDC_SAVE_LTS_RESULT = 1804,
    IDC_SAVE_RESULT = 1805,
};
inline constexpr int kPorts = 8;
// The detail edit and status line of port 1-8.
int DetailId(int port);
int StatusId(int port);
// Status of a port's line: its colour.
enum Status : uint8_t { kCleared = 0, kFailed = 1, kPassed = 2, kReady = 3 };
}  // namespace eightport

class C8PortRDTResultPage : public ui::Dialog {
  public:
    explicit C8PortRDTResultPage(QWidget* parent = nullptr);

    int32_t SaveRDTResult = 0;
    int32_t SaveLTSResult = 0;

    void OnInitDialog();
    bool OnOK() override { return false; }  // Enter does nothing

    void OnAllPortDetail();
    void OnScanDrive();
    void OnRDTResult();
    void OnSaveLTSResult();
    void OnSaveRDTLTSResult();
    // 1 when the port's detail was shown.
    int ShowPortRDTResult(int port);

    // What the page shows (tests, screenshots).
    std::string DetailText(int port) const;
    std::string StatusText(int port) const;
    uint8_t PortStatus(int port) const { return status_[port]; }
    bool RdtPresent(int port) const { return present_[port]; }
    bool RdtPassed(int port) const { return passed_[port]; }

  private:
    void Build();
    // The port's line with its text and the colour of its status.
    void SetStatus(int port, uint8_t status, const std::string& text);
    void SetDetail(int port, const std::string& text);
    void ScanPorts();
    void ShowChecks();
    void WriteChecks();
    bool SavePort(int port, std::string* failure);

    uint8_t status_[eightport::kPorts + 1] = {};
    bool present_[eightport::kPorts + 1] = {};
    bool passed_[eightport::kPorts + 1] = {};
    bool busy_ = false;  // All Port Detail holds the page (PageBusy)
};
