// "Bar code": the operator scans or types each port's identity values before
// a production run, one value per Enter press from one entry field (serial
// numbers, work-order numbers, or a serial number with a WWN and a PPID or a
// PSID and an MSID). A port can be picked for re-entry from the combo or, in
// the identity mode, by clicking its cell. Finish writes the entered values
// to log files and ends the dialog; the opener then reads the value tables.
// The status mode compares each drive's own serial number with the entered
// one. With [MES] ENABLEMES the identity mode asks the factory's MES client
// for each port's WWN instead of taking it from the operator.
#pragma once

#include <cstdint>
#include <string>

#include "pages/barcode_entry.h"
#include "pages/mes_query.h"
#include "state/limits.h"
#include "ui/dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace barcode {
enum : int {
    IDC_ENTRY = 1648,
    IDC_FINISH = 1649,
    IDC_BROWSE = 1650,
    IDC_LOG_FOLDER = 1651,
    IDC_COMPARE = 1652,
    IDC_PORT_LIST = 1653,
    IDC_INPUT_ITEM = 1654,
    IDC_ITEM_LABEL = 1808,
    IDC_CELL_EDITOR = 1874,
};
inline constexpr int kScanGapTimer = 1057;
inline constexpr int kScanGapMs = 800;

// Fixed when the dialog opens (the first that applies, in this order).
enum class Mode { kIdentity, kWorkOrder, kStatus, kSerial };
// What the identity mode asks for besides the SN and the WWN.
enum class Variant { kBasic, kPpid, kPsidMsid };
// The values of a port; the identity mode's item index maps to one of them.
enum class Item { kSerial, kWwn, kPpid, kPsid, kMsid, kWorkOrder };
}  // namespace barcode

// When 1, the single-item serial entry goes on where the last dialog stopped:
// its serial numbers are kept and its position (slot and row) lives here;
// only a change of the dialog's input item resets it. Nothing turns it on
// yet; 0 at start.
extern int32_t BarcodeResumeMode;
extern int32_t g_BarcodeResumeSlot;
extern int32_t g_BarcodeResumeRow;

// The MES query state (SettingFilePath, MesProgramPath, MesIniPath, MesHost,
// MesLogPath, MesTimeStamp, MesReport, MesError) is the dialog's own.
class CBarCodeDlg : public ui::Dialog, public mes::MesFields {
  public:
    explicit CBarCodeDlg(QWidget* parent = nullptr);
    ~CBarCodeDlg() override;

    void OnInitDialog();
    // OnInitDialog, then the modal run: IDOK after Finish, IDCANCEL from Cancel.
    int DoModal();

    // Enter or the OK button: hands the text to the mode's handler; never closes.
    bool OnOK() override;
    void OnSelchangeInputItem();
    // A click on the port list (row -1: outside every row).
    void OnClickList(int row, int column);
    void OnTimer(int id);
    void OnButtonBrowse();
    void OnButtonFinish();
    void OnButtonCompare();

    void AcceptSingleEntry();
    void AcceptIdentityEntry();
    void StepBackEntry();
    // No two rows hold the same non-empty serial (or work-order) text.
    int FirstRowsUnique() const;
    // 0 with *ownerPort when some port already holds text as its value of
    // the current item; 1 when none does.
    int FindItemOwner(const std::string& text, int* ownerPort) const;
    int ScanGapElapsed() const;

    // The MES WWN query of a row; 1 when its port got a WWN.
    int GetWWNFromMES(int row);
    int ParseMESLog(int port, const char* serial);
    int CheckFileExists(const char* path);

    barcode::Mode mode() const { return mode_; }
    barcode::Variant variant() const { return variant_; }
    // Values per identity-mode row: 2, 3 or 4.
    int ItemsPerRow() const;
    barcode::Item ItemOf(int itemIndex) const;
    QTableWidget* List() const { return list_; }
    QLineEdit* EntryField() const { return entry_; }
    QLineEdit* CellEditor() const { return cellEditor_; }
    QComboBox* InputItem() const { return inputItem_; }
    std::string CellText(int row, int column) const;

    // The dialog's state, read by its openers after the modal run (index
    // port - 1 in the value tables).
    int32_t SlotIndex = 0;
    int32_t RowIndex = 0;
    char SerialNumbers[kMaxPorts][barcode::kSerialSlot] = {};
    char WorkOrderNumbers[kMaxPorts][barcode::kWorkOrderSlot] = {};
    char Wwns[kMaxPorts][barcode::kWwnSlot] = {};
    uint8_t Ppids[kMaxPorts][barcode::kPpidSlot] = {};
    char Psids[kMaxPorts][barcode::kPsidSlot] = {};
    char Msids[kMaxPorts][barcode::kMsidSlot] = {};
    int32_t EnterCount = 0;
    uint8_t RowPort[kMaxPorts] = {};
    int32_t RowCount = 0;
    int32_t CellEditActive = 0;
    int32_t CurrentItem = 1;
    // What Finish found: 1 where a port has a serial (work-order) value, and
    // whether Finish completed.
    int32_t SerialGiven[kMaxPorts] = {};
    int32_t Entered = 0;

    // Status-mode scan gap: a burst of Enter presses closer than 800 ms
    // apart is one scan read twice.
    int32_t ScanGapCount = 0;
    int32_t ScanGapLastBlink = 0;
    int32_t ScanGapBlink = 0;

  private:
    void BuildControls();
    void AddRow(int port, bool comboItem);
    void SetCell(int row, int column, const std::string& text);
    std::string EntryText() const;
    void ClearEntryField();
    int SequentialLimit() const;
    bool ReadyPort(int port) const;
    // Selects a combo item the way the dialog itself does: without the
    // operator's selection handler.
    void SelectInputItem(int index);
    void ResetScanGap();
    // The message that the mode's repeat refusal shows.
    const char* RepeatText() const;
    const char* AssignFailText(bool reentry) const;
    // The stored value of the item for a port, as it was entered.
    std::string EnteredValue(barcode::Item item, int port) const;
    void StoreIdentityValue(barcode::Item item, int port, int row, const std::string& text);
    int LimitAfter(int item) const;
    void SetupMes();
    bool FinishStatusMode(const std::string& folder);
    bool FinishOtherModes(const std::string& folder);

    barcode::Mode mode_ = barcode::Mode::kSerial;
    barcode::Variant variant_ = barcode::Variant::kBasic;
    bool workOrderRows_ = false;  // rows of ports 1-8 and no re-entry items
    QLineEdit* entry_ = nullptr;
    QComboBox* inputItem_ = nullptr;
    QLabel* itemLabel_ = nullptr;
    QLineEdit* logFolder_ = nullptr;
    QPushButton* compare_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLineEdit* cellEditor_ = nullptr;
};
