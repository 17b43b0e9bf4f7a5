// Four small modal dialogs that stand on their own: a caller builds one,
// runs it and reads the result. None of them touches a file. No control of
// the program opens them yet; the example program and the tests do.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/dialog.h"

// "Add New Config": asks for the list number of a new configuration, which
// goes to NewConfigListNo.
class CAddNewConfigDlg : public ui::Dialog {
  public:
    enum : int { IDD = 175, IDC_EDIT_LIST_NO = 1363 };
    explicit CAddNewConfigDlg(QWidget* parent = nullptr);
    // Keeps the dialog open with a notice while the edit is empty.
    bool OnOK() override;
};

// "QC setting": which configuration and ID-table items a QC run checks. Its
// creator points it at the 54 item flags and the six values before it runs.
class CQCCIDSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDD = 205,
        IDC_CHECK_FORM_FACTOR = 1716,
        IDC_CHECK_MAX_EXT_INTLV = 1718,
        IDC_CHECK_SPARE_RATIO = 1720,
        IDC_CHECK_SN_LENGTH = 1722,
        IDC_COMBO_SN_LENGTH = 1723,
        IDC_CHECK_ISP_FILE = 1735,
    };
    static constexpr int kItemCount = 54;
    static constexpr int kMaxSnLength = 20;

    struct Item {
        int id;
        const char* caption;
    };
    // The item check boxes, flag 1 first.
    static const Item kItems[kItemCount];

    explicit CQCCIDSettingDlg(QWidget* parent = nullptr);

    // Set by the creator; a null pointer leaves its box unchecked and disabled.
    uint8_t* ItemFlag[kItemCount] = {};
    int32_t* CheckFormFactor = nullptr;
    int32_t* CheckMaxExtIntlv = nullptr;
    int32_t* CheckSpareRatio = nullptr;
    int32_t* CheckSnLength = nullptr;
    int32_t* SnLength = nullptr;  // 1..20
    int32_t* CheckIspFile = nullptr;

    // The boxes and the length list from the pointed-to values.
    void OnInitDialog();
    // The length list is usable exactly while "Check SN Length" is checked.
    void OnButtonCheckSNLength();
    // Writes every value back. Refused, with a notice, while the length is
    // to be checked but none is chosen (a length of 0 fails every drive).
    bool OnOK() override;

  private:
    int32_t* value(int id) const;
};

// "RDT Result Set": the six RDT result thresholds of RDTResultThresholds.
class CRDTResultSetDlg : public ui::Dialog {
  public:
    enum : int {
        IDD = 217,
        IDC_NEW_BAD_TH1 = 1845,
        IDC_NEW_BAD_TH2 = 1846,
        IDC_ECC_TH1 = 1847,
        IDC_ECC_TH2 = 1848,
        IDC_SUM_BAD_TH1 = 1849,
        IDC_SUM_BAD_TH2 = 1850,
    };
    explicit CRDTResultSetDlg(QWidget* parent = nullptr);
    // Each edit shows its threshold in decimal.
    void OnInitDialog();
    // Each edit that holds a number sets its threshold; the others stay.
    bool OnOK() override;
};

// "Dialog": asks for a sector count.
class CSectorCountDlg : public ui::Dialog {
  public:
    enum : int { IDD = 146, IDC_EDIT_SECTOR_COUNT = 1000 };
    explicit CSectorCountDlg(QWidget* parent = nullptr);
    // The count, once OK took it.
    int32_t SectorCount = 0;
    // Shows SectorCount in the edit.
    void OnInitDialog();
    // Refused, with a notice, unless the edit holds a decimal count.
    bool OnOK() override;
};

// The number a "%d" scan takes from the front of text (blanks, a sign,
// digits); nullopt when none is there or it does not fit in 32 bits.
std::optional<int32_t> LeadingDecimal(std::string_view text);
