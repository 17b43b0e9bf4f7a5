// The QC Tool page's "QC Setting" dialog (`CQCToolSettingDlg`): edits a QC
// settings file in the QC Tool dialect. It opens on the page's selected file
// (or "QCSetting.ini"), with the dialect's defaults for a file that does not
// exist yet, and saves from OK to a file the operator names.
//
// Nothing is written while a value is wrong: the bad-block limit must be a
// number, a checked item must hold a value of its list. A value the file
// holds that no list shows (an index past a list's end) is written back as
// it was unless the operator picks another.
#pragma once

#include <string>

#include "pages/qc_settings_file.h"
#include "ui/dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CQCToolSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_CHECK_MODEL_NAME = 1816,
        IDC_CHECK_SERIAL_NUMBER = 1817,
        IDC_CHECK_SATA_SPEED = 1818,
        IDC_CHECK_FW_VERSION = 1819,
        IDC_CHECK_CAPACITY = 1820,
        IDC_CHECK_BAD_BLOCK = 1821,
        IDC_CHECK_DRAM_SIZE = 1822,
        IDC_CHECK_FLASH_MODE = 1823,
        IDC_CHECK_NCQ = 1824,
        IDC_EDIT_MODEL_NAME = 1825,
        IDC_EDIT_SERIAL_NUMBER = 1826,
        IDC_COMBO_SATA_SPEED = 1827,
        IDC_EDIT_FW_VERSION = 1828,
        IDC_COMBO_CAPACITY = 1829,
        IDC_EDIT_BAD_BLOCK = 1830,
        IDC_COMBO_DRAM_SIZE = 1831,
        IDC_COMBO_FLASH_MODE = 1832,
        IDC_COMBO_NCQ = 1833,
        IDC_BUTTON_DEFAULT = 1834,
        IDC_BUTTON_IDEMA = 1835,
    };

    // programFolder and selectedName are the owning page's (selectedName
    // empty: no file selected).
    CQCToolSettingDlg(std::string programFolder, std::string selectedName,
                      QWidget* parent = nullptr);

    // Loads the file into the controls. Returns 1.
    int OnInitDialog();
    // Checks the values, asks where to save, writes the file. False keeps
    // the dialog open: the save question was cancelled or a value is wrong.
    bool OnOK() override;

    // The check-box rules: each value control is enabled exactly when its
    // item is checked.
    void OnButtonModelName();
    void OnButtonSerialNumber();
    void OnButtonFWVersion();
    void OnButtonBadBlock();
    void OnButtonSATASpeed();
    void OnButtonCapacity();
    void OnButtonDRAMSize();
    void OnButtonFlashMode();
    void OnButtonNCQ();
    // The two capacity lists; each empties the list, fills its own and
    // selects the first entry.
    void OnButtonDefault();
    void OnButtonIDEMA();

    // The file the dialog opened on.
    const std::string& LoadedPath() const { return loadedPath_; }
    // The name of the saved file as the page lists it (without ".ini");
    // empty until a save went through.
    const std::string& SavedTitle() const { return savedTitle_; }

  private:
    void Build();
    void EnableWhenChecked(int checkId, int valueId);
    // The settings the controls hold; false with *why when a value is wrong.
    bool Collect(qcfile::QcSettings& out, std::string* why) const;

    std::string programFolder_;
    std::string selectedName_;
    std::string loadedPath_;
    std::string savedTitle_;
    // What the file held, for the values no list shows.
    qcfile::QcSettings loaded_;
};
