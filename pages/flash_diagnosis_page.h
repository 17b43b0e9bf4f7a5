// The "Flash Diagnosis" tab page (`CFlashDiagnosisPage`) for VX7081 drives:
// bad-block counts per CE and channel from the drive's own records (the
// original factory bitmap, the original-plus-new bitmap, the run-time
// mark-bad records and their causes), the original bitmap saved to and
// restored from a ".Bad" file, and the erase-count reports. Each button
// opens the chosen port's drive, does the device work on a worker with the
// progress bar moving, and closes the drive on every path.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/flash_diagnosis.h"
#include "ui/dialog.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class PortCombo;

class CFlashDiagnosisPage : public ui::Dialog {
  public:
    enum : int {
        IDC_FLASH = 1041,
        IDC_DISK = 1182,
        IDC_PROGRESS = 1443,
        IDC_SAVE_BIN_ORIGINAL = 1448,
        IDC_RESTORE_BAD = 1449,
        IDC_SAVE_BIN_ALL = 1450,
        IDC_ORIGINAL_DIAGNOSIS = 1483,
        IDC_ALL_DIAGNOSIS = 1484,
        IDC_RUNTIME_DIAGNOSIS = 1485,
        IDC_TOTAL = 1487,
        IDC_SAVE_ERASE_COUNT = 1497,
        IDC_SAVE_ERASE_COUNT_ALL = 1498,
        IDC_LIST = 1551,
        IDC_CAUSE_DIAGNOSIS = 1553,
        IDC_SELECT_FLASH = 2076,
    };
    // The grid's edits, row by row (CE 0-7), columns A-H.
    static const std::array<std::array<int, 8>, 8> kGridIds;
    // Where the MPISP the restore runs comes from.
    static constexpr const char* kMpispFile = "\\Firmware\\7081AA\\MPISP7081.bin";

    explicit CFlashDiagnosisPage(QWidget* parent = nullptr);

    bool OnInitDialog();
    // The present ports, "Port %d" (with the drive letter), first chosen.
    void FillDiskCombo();
    // Lists the flash the drive reports; the restore needs one chosen.
    void OnSelectFlash();
    void OnOriginalDiagnosis();
    void OnAllDiagnosis();
    void OnRunTimeDiagnosis();
    void OnCauseDiagnosis();
    void OnSaveBinOriginal();
    void OnSaveBinAll();
    void OnRestoreBadFromBin();
    void OnSaveEraseCount();
    void OnSaveEraseCountAll();
    bool OnOK() override { return false; }

    PortCombo* DiskCombo() const;
    QComboBox* FlashCombo() const;
    QLineEdit* GridEdit(int ce, int column) const;
    QLineEdit* TotalEdit() const;
    QTableWidget* List() const;
    QProgressBar* Progress() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // The messages of one kind of bitmap or record read.
    struct ReadTexts {
        const char* open;
        const char* noInfoBlock;
        const char* noBitmap;
        const char* infoBlock;
        const char* page;
    };
    void Diagnose(bool secondHalf, const ReadTexts& texts);
    void DiagnoseRunTime(bool byCause);
    void SaveBin(bool secondHalf);
    void SaveEraseCount(bool allBlocks);
    void ShowGrid(const flashdiag::Grid& grid);
    void SetProgress(int percent);

    bool filled_ = false;
    // A handler's device work runs on a worker: the page's controls wait.
    bool busy_ = false;
};
