// The Self Test Result page: what one drive's reliability test left, read
// back by port: the fail records in a sortable list, the counts, the
// thresholds and settings of the ISP block, a channel/CE grid of fails and a
// coloured result line; on request the per-die retry tables. "Save File"
// writes the report set of every listed port, or the retry files. Every
// handler opens the port's drive and closes it before it returns. Showing a
// result handles the window's events between its steps, with the page's
// controls held still until it has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devio/transport.h"
#include "pages/rdt_records.h"
#include "ui/dialog.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace selftest {
enum : int {
    IDC_LIST = 1554,
    IDC_SHOW_RDT_RESULT = 1555,
    IDC_TOTAL_RUN_TIME = 1556,
    IDC_ECC_FAIL_COUNT = 1557,
    IDC_PROGRAM_FAIL_COUNT = 1558,
    IDC_ERASE_FAIL_COUNT = 1559,
    IDC_PORT = 1560,
    IDC_HIGHEST_TEMPERATURE = 1561,
    IDC_SAVE_FILE = 1565,
    IDC_RESULT = 1613,
    IDC_START_BLOCK_CAPTION = 1855,
    IDC_TOTAL_FAIL_COUNT = 2139,
    IDC_TLC_ECC_BITS_TH = 2171,
    IDC_ECC_FAIL_TH = 2172,
    IDC_PROGRAM_FAIL_TH = 2173,
    IDC_ERASE_FAIL_TH = 2174,
    IDC_COMPARE_FAIL_TH = 2175,
    IDC_SLC_ECC_BITS_TH = 2176,
    IDC_TEMPERATURE_TH = 2177,
    IDC_TOTAL_FAIL_TH = 2178,
    IDC_SHOW_RETRY = 2241,
    IDC_SAVE_RDT_RESULT = 2244,
    IDC_SAVE_RDT_RETRY = 2245,
    IDC_SETTINGS = 2420,
    IDC_START_BLOCK = 2445,
};
// The grid field of a channel (0-3) and CE (0-7).
int GridId(int channel, int ce);
}  // namespace selftest

class CSelfTestResultPage : public ui::Dialog {
  public:
    explicit CSelfTestResultPage(QWidget* parent = nullptr);
    ~CSelfTestResultPage() override;

    // The drive's serial as the Test page's scan read it (20 characters);
    // set by the page host, which owns that table.
    std::function<std::string(int port)> serialOfPort;

    void OnInitDialog();
    // The page host's refresh on a tab switch.
    void FillPortCombo();
    void OnSelchangePort();

    void OnShowRDTResult();
    void OnSaveFile();
    void OnShowRetryInformation();
    void OnSaveRDTResult();
    void OnSaveRDTRetry();
    void OnColumnClickList(int column);

    void InitRetryList();
    // 1 when every retry table of the selected drive was read and listed.
    int ReadRDTRetryInfo();
    int SaveRDTRetryInformation();
    // The report set of every port in the combo.
    void ReadPortRDTResult();
    // The run-time bad information of one block, plane by plane (each a
    // page unit of flash-ID byte 43, its lowest set bit, as the page view
    // reads it) into out, which holds planes x unit sectors; the ISP CID
    // block names the table block (bytes 560-561). 1, or 0 after its box.
    int ReadMarkBadInfo(DriveHandle handle, const uint8_t* flashId, const uint8_t* ispCid,
                        uint16_t block, uint8_t* out, size_t outBytes);

    // What the page shows (tests, screenshots).
    QTableWidget* list() const { return list_; }
    QComboBox* portCombo() const { return port_; }
    std::string FieldText(int id) const;
    bool resultNotPass() const { return resultNotPass_; }
    const std::vector<rdt::FailRecord>& records() const { return records_; }

  private:
    void Build();
    void InitRdtList();
    void ClearView();
    int SelectedPort() const;
    void SetField(int id, const std::string& text);
    void AddRecordRow(const rdt::FailRecord& r, bool rebuilt);
    void ShowResultColour();
    void ShowDecoded(const uint8_t* page, uint32_t pageBytes, const uint8_t* cid,
                     uint32_t startBlock);
    // Show RDT Result's reads, the page already held.
    void ShowRDTResult();

    QTableWidget* list_ = nullptr;
    QComboBox* port_ = nullptr;
    QLabel* result_ = nullptr;
    QPlainTextEdit* settings_ = nullptr;
    std::vector<rdt::FailRecord> records_;
    uint32_t counts_[3] = {};
    bool infoPresent_ = false;
    bool passed_ = false;
    bool resultNotPass_ = false;
    bool retryView_ = false;
    bool busy_ = false;  // a handler holds the page (PageBusy)
};
