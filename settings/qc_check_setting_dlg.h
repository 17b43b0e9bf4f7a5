// The "QC Setting" dialog: which identity items the QC procedure checks on a
// finished drive, and the ID-table file the ID-table check compares against.
// It edits the [QC] section of the configuration the Parameter page has open
// and writes it itself on OK, all keys at once.
#pragma once

#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/kept_controls.h"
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

    // Each control and the key it writes, in the order OK writes them.
    static const std::vector<KeyControl>& KeyControls();

    // Each box from its key, the edit from CheckIDTableFilePath; a stored
    // value its field refuses is told in a box, shown as the default and kept
    // in the file until its control is changed.
    void OnInitDialog();
    // "....": a file question in "<program folder>\QC\"; the answer goes
    // into the edit only (nothing is written until OK).
    void OnButtonBrowse();
    // Writes every key in one replacement of the file, each checked as the
    // next load reads it; the dialog stays open, and the file as it was,
    // when that fails.
    bool OnOK() override;

    // What the last opening found unusable in the file.
    const std::vector<ConfigProblem>& Problems() const { return problems_; }

  private:
    // What OK writes, from the controls as they stand.
    std::vector<keys::KeyWrite> Writes() const;

    std::string configPath_;
    std::vector<ConfigProblem> problems_;
    KeptValues kept_;
};
