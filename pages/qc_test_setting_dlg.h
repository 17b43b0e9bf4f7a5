// The modal "QC Setting" dialog of the QC Test page (`CQCTestSettingDlg`):
// which of the eight QC items a file checks and the value each expects,
// saved as a QC settings file in the QC Test dialect wherever the operator
// points the save question (normally the QC folder).
//
// Nothing is saved that could not be read back as typed: numbers must be
// decimal and in range, a capacity code the list does not offer stays as
// stored, and a name keeps every dot but its last extension.
#pragma once

#include <string>

#include "pages/qc_settings_file.h"
#include "ui/dialog.h"

class CQCTestSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_CHECK_MODEL_NAME = 1816,
        IDC_CHECK_SERIAL = 1817,
        IDC_CHECK_SATA_SPEED = 1818,
        IDC_CHECK_FW_VERSION = 1819,
        IDC_CHECK_CAPACITY = 1820,
        IDC_CHECK_BAD_BLOCK = 1821,
        IDC_CHECK_DRAM_SIZE = 1822,
        IDC_CHECK_NCQ = 1824,
        IDC_MODEL_NAME = 1825,
        IDC_SERIAL = 1826,
        IDC_SATA_SPEED = 1827,
        IDC_FW_VERSION = 1828,
        IDC_BAD_BLOCK = 1830,
        IDC_DRAM_SIZE = 1831,
        IDC_NCQ = 1833,
        IDC_IDEMA_LIST = 1834,
        IDC_IDEMA = 2320,
        IDC_MANUAL = 2321,
        IDC_SECTORS = 2322,
        IDC_OK = 2323,
    };
    // The IDEMA sizes the combo offers, in its order.
    static constexpr int kListedCapacities = 26;

    explicit CQCTestSettingDlg(QWidget* parent = nullptr);

    // Given by the page before OnInitDialog; filled from the controls on OK.
    std::string programFolder;
    qcfile::QCItemFlags items;
    qcfile::QCConfigRecord config;
    // The name of the file saved (without its extension); empty until then.
    std::string savedTitle;

    bool OnInitDialog();
    // Runs the dialog; ui::IDOK once a file was saved, else ui::IDCANCEL.
    int DoModal();

    void OnButtonIDEMA();
    void OnButtonManual();
    void OnButtonModelName();
    void OnButtonSerialNumber();
    void OnButtonFWVersion();
    void OnButtonBadBlock();
    void OnButtonSATASpeed();
    void OnButtonNCQ();
    void OnButtonDRAMSize();
    void OnButtonCapacity();
    // Collects, saves and closes with OK once saved; stays open otherwise.
    void OnButtonOK();

    void FillCapacityList();
    // The entry whose code is the stored one; 0 when none is.
    int FindCapacityIndex(uint32_t code) const;
    // The controls into items and config; false (after saying why) when a
    // number is not one the file can hold.
    bool CollectSettings();
    // 1 saved, 0 stay open; -1 skipped (the operator chose not to save).
    int SaveQCSetting();

    // Enter closes nothing: only the dialog's own OK saves.
    bool OnOK() override { return false; }

  private:
    void Build();
    int IndexOfCode(uint32_t code) const;  // -1 when no entry has it
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    void Enable(int id, bool on);
    void FollowCheck(int checkId, int valueId);
};
