// "Only Update CID/Identify": the page that rewrites the identity of
// finished VX7081-generation drives (model name, vendor text, firmware
// version, serial number and CID bytes, each chosen by its check box). The
// operator scans the ports (the first ready drive's values fill the inputs),
// edits them and presses START; the run then updates every ready port, one
// after another, or with "Auto Test" each drive as it is found.
//
// The page is the run's host: the run's threads write the rows, arm the
// progress timers and show boxes only through posts to the page's thread.
#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/port_events.h"
#include "legacy_engine/legacy_worker.h"
#include "legacy_engine/update_cid_run.h"
#include "legacy_engine/update_cid_scan.h"
#include "legacy_engine/update_cid_settings.h"
#include "state/key_fields.h"
#include "ui/dialog.h"

namespace controls {
class CReportListCtrl;
}

class CUpdateCIDPage : public ui::Dialog,
                       public UpdateCidRunHost,
                       public LegacyOwnerWindow,
                       public PortEventSink {
  public:
    enum : int {
        IDC_LIST = 1000,
        IDC_LOAD_VENDOR_FILE = 1024,
        IDC_AUTODATE = 1048,
        IDC_UPDATE_MODEL = 1069,
        IDC_UPDATE_VENDOR = 1070,
        IDC_UPDATE_FIRMWARE = 1071,
        IDC_UPDATE_SERIAL = 1072,
        IDC_UPDATE_CID = 1073,
        IDC_SNLEN_LABEL1 = 1134,
        IDC_SNLEN_LABEL2 = 1135,
        IDC_SNLEN = 1136,
        IDC_MASK_START = 1137,
        IDC_MASK_END = 1140,
        IDC_HEX_CHARS = 1141,
        IDC_SNLEN_LABEL3 = 1169,
        IDC_MODEL = 1355,
        IDC_AUTO_TEST = 1359,
        IDC_VENDOR = 1384,
        IDC_BEGIN_SERIAL = 1385,
        IDC_END_SERIAL = 1386,
        IDC_SERIAL_MASK = 1387,
        IDC_FIRMWARE = 1439,
        IDC_SN_METHOD = 1672,
        IDC_START = 1936,
        IDC_SCAN = 1937,
        IDC_QUIT = 1938,
        IDC_KEEP_SN = 1939,
        IDC_AUTODATE_ADJUST = 1940,
        IDC_CID_GROUP = 2005,
        IDC_UPDATE_GROUP = 2006,
        // The CID section: byte i's edit, row r's label, column c's label.
        IDC_CID_BYTE_FIRST = 3000,  // to 3127
        IDC_CID_ROW_LABEL_FIRST = 3200,
        IDC_CID_COLUMN_LABEL_FIRST = 3300,
    };

    explicit CUpdateCIDPage(QWidget* parent = nullptr);
    // Stops an auto test, waits for the run and its threads, and withdraws
    // the page as the engine's owner window.
    ~CUpdateCIDPage() override;

    // False when the package is not the VX7081 generation's: the page then
    // stays with every control disabled.
    bool OnInitDialog();
    bool Initialised() const { return initialised_; }

    UpdateCidRunState& RunState() { return state_; }
    controls::CReportListCtrl* List() { return list_; }
    const UpdateCidPageSettings& Settings() const { return settings_; }
    // The end-time text of the last run, "" before any.
    std::string EndTimeText() const;

    // Handlers (the page's own buttons call them).
    void Scanusb();
    void OnStart();
    void OnQuit();
    // The page's timers by id: a port's progress (port + 2), the end of a
    // START run (kUpdateCidEndRunTimer) and the auto test's round
    // (kUpdateCidAutoTestTimer).
    void OnTimer(int id);

    // UpdateCidRunHost (any thread).
    void PortStatus(int port, const std::string& text, int colorIndex) override;
    PortEventSink* RowSink() override { return this; }
    void StartPortProgress(int port) override;
    void ResetPortProgress(int port) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void StampEndTime() override;
    void PortCellText(int port, int column, const std::string& text) override;
    // LegacyOwnerWindow (any thread).
    void KillPortTimer(uint32_t timerId) override;
    // PortEventSink: the jobs' rows (any thread).
    void Status(int port, const std::string& text, int colorIndex) override;
    void Cell(int port, PortCell cell, const std::string& text) override;
    void ProgressDone(int port) override;
    void Finished(int port, uint32_t stepCode, uint32_t errorCode) override;
    void ColumnText(int port, int column, const std::string& text) override;

  protected:
    // The serial edits refresh the serial fields when they lose focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first show sizes the list's columns on the laid-out page.
    void showEvent(QShowEvent* event) override;

  private:
    void Build();
    void BuildList();
    void SizeListColumns();
    void FitColumn(int column, const std::string& text);
    void SetupCidSection();
    void ConnectHandlers();
    // A key of "\default.ini" the page keeps at once; a refusal is said in a box.
    void WriteDefaultsKey(keys::Def id, const std::string& value);
    void EnableInputs(bool enable);
    void ShowScanningState();
    void RestoreIdleState();
    void ShowSerialSettings();
    void FillMethodCombo();
    void RefreshSerialFields();
    void ApplyScanFill(const UpdateCidScanFill& fill);
    bool ReadInputs();
    bool LoadVendorFile();
    void ShowCurrentSerial();
    void EndRunTidy();
    void StopAutoTest();
    void OnTimerPort(int port);
    void OnTimerEndRun();
    void OnTimerAutoTest();
    void OnSnLenChange();
    void OnMethodChange();
    void OnMaskPosChanged(int id);
    void PostCell(int port, int column, const std::string& text, int colorIndex);
    std::string EditText(int id) const;
    // The serial edits' length: the SN length, 20 while none is chosen.
    size_t EditLength() const;
    void SetEditText(int id, const std::string& text);
    bool Checked(int id) const;

    controls::CReportListCtrl* list_ = nullptr;
    UpdateCidRunState state_;
    UpdateCidPageSettings settings_;
    std::string stateFile_;
    std::string defaultIni_;
    bool initialised_ = false;
    bool scanning_ = false;
    bool columnsSized_ = false;
    // A stopped auto test waits for its started ports, then stamps the end time.
    bool stampWhenIdle_ = false;
    uint32_t loadVendorFile_ = 0;
    uint32_t updateItems_[kUpdateItemCount] = {};
    // The begin serial as the serial fields' refresh last stored it.
    std::string storedBegin_;
    // The serial the last scan filled in, and the port of its drive.
    std::string scannedSerial_;
    int scannedPort_ = 0;
    uint32_t animationStep_ = 0;
    int progress_[kUpdateCidPorts + 1] = {};
    mutable std::mutex endTimeLock_;
    std::string endTime_;
};
