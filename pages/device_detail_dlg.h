// "Device Detail Information": a modeless window that explains why one port
// of the last run failed: the port's status text, the step it failed in,
// what its error code means and, for some codes, what the drive itself says
// when it is read again (the pretest's DRAM records, the backup-capacitor
// timer, the die map, the bad-block totals). It is filled once when it opens
// and does not follow the run afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devio/port_claim.h"
#include "devio/transport.h"
#include "pages/device_detail_analyses.h"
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
    // The Test page's configuration: its file (empty: the program folder's
    // "\Config\" file of the selected name), the flash ID of its flash and
    // whether that flash is a B16/B17 part.
    std::string configPath;
    uint8_t selectedFlashId[6] = {};
    bool flashB16B17 = false;
    // The user's flash choice (maker and CH/CE layout) when one is made; the
    // ID it expects is selectedFlashId.
    bool flashSelectionActive = false;
    uint32_t flashMakerIndex = 0;
    uint32_t flashLayoutMask = 0;
    // The position PlaceFirstIdAtSelectedPosition moves a table's first ID to,
    // and whether it does.
    bool placeFirstIdEnabled = false;
    int selectedChannel = 0;
    int selectedCe = 0;

    void OnInitDialog();
    // The report: the step line, then the error line and its analyses.
    void ShowStep();
    void AnalyzeError(std::string& report);
    std::string GetConfigPath() const;
    bool OnCancel() override;

    // The analyses; each appends its text, or the line of its failure.
    void AnalyzePretestError(std::string& report);
    void ShowCapTimer(std::string& report);
    void ShowDieMap(std::string& report);
    void AnalyzeItems(std::string& report);
    // The drive's flash-ID table laid out by channel and CE, after the user's
    // flash choice when one is made. No error code asks for it.
    void AnalyzeFlashID(std::string& report);
    // With placeFirstIdEnabled: table[0] moved to the selected position of the
    // 32-entry table, every other entry cleared.
    void PlaceFirstIdAtSelectedPosition(uint8_t (&table)[32]) const;
    // count sectors of controller memory from address, in 64 KiB pieces.
    int ReadDramData(DriveHandle handle, uint32_t address, uint32_t sectors, uint8_t* buffer);
    int BuildChannelCeMaps(DriveHandle handle);

    // The report as shown (line ends as the edit shows them), and as built.
    std::string ReportText() const;
    const std::string& ReportBytes() const { return report_; }

  private:
    int Port() const { return row + 1; }
    // Opens the port's drive, or says in the report why it cannot (the
    // analysis' own closing line after the reason).
    bool OpenPort(std::string& report, DriveHandle* handle, const char* cannot = nullptr);
    void ClosePort();

    QPlainTextEdit* status_ = nullptr;
    QPlainTextEdit* information_ = nullptr;
    std::string report_;
    devdetail::ChannelMap channelMap_{};
    devdetail::CeMap ceMap_{};
    TransportMode transport_ = 0;
    // Open, and held against other work, from OpenPort to ClosePort.
    PortDrive drive_{"Device Detail Information"};
};
