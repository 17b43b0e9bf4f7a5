// The "QC Setting" dialog: which identity items the QC procedure checks on a
// finished drive, and the ID-table file the ID-table check compares against.
// It edits the [QC] section of the configuration the Parameter page has open
// and writes it itself on OK, all keys at once.
#pragma once

#include <string>

#include "ui/dialog.h"

class CQCCheckSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_CHECK_ID_TABLE = 1806,
        IDC_ID_TABLE_PATH = 1540,
        IDC_BROWSE_ID_TABLE = 1539,
        IDC_CHECK_MODEL_NAME = 1881,
        IDC_CHECK_VENDOR_SPECIFIC = 1882,
        IDC_CHECK_SN = 1024,
        IDC_CHECK_FW_VER = 1048,
        IDC_CHECK_CID = 1069,
        IDC_CHECK_DRAM_SETTING = 2100,
        IDC_CHECK_DISK_SIZE = 2167,
        IDC_CHECK_FORM_FACTOR = 2168,
    };
    // Characters of CheckIDTableFilePath that a reader keeps.
    static constexpr int kPathChars = 255;

    explicit CQCCheckSettingDlg(QWidget* parent = nullptr);

    // Takes the configuration path and runs the dialog modally; the modal result.
    int ShowWithConfig(const std::string& configPath);
    // Takes the configuration path and shows its values (ShowWithConfig's
    // first half, for a dialog shown without a modal loop).
    void Open(const std::string& configPath);

    // Each box from its key, the edit from CheckIDTableFilePath.
    void OnInitDialog();
    // "....": a file question in "<program folder>\QC\"; the answer goes
    // into the edit only (nothing is written until OK).
    void OnButtonBrowse();
    // Writes every key in one replacement of the file; the dialog stays open,
    // and the file as it was, when that fails.
    bool OnOK() override;

  private:
    std::string configPath_;
};
