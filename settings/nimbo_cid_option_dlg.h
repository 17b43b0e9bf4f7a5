// The "Nimbo CID option" dialog: firmware options kept for the life of the
// process (g_NimboCidOptions), in one of two control sets chosen by
// g_NimboCidPageFlag. It writes no file.
#pragma once

#include "ui/dialog.h"

class CNimboCIDOptionDlg : public ui::Dialog {
  public:
    enum : int {
        // Set A.
        IDC_POWER_ON_REFRESH_TIME_TH = 1000,
        IDC_SCAN_PAGE_DIV,
        IDC_REFRESH_ERROR_BIT_TH,
        IDC_REFRESH_PAGE_CNT,
        IDC_CMD_NUM_TRIG_REFRESH,
        IDC_IDLE_TIME_TRIG_REFRESH,
        IDC_TRIG_LOOK_AHEAD_CONT_TH,
        IDC_CONTINUE_READ_LENGTH,
        IDC_MULTI_CHANNEL_DIV_PROG = 1020,
        IDC_ENABLE_PROGRAM_WRITE_PROTECT,
        IDC_ENABLE_DEBUG,
        IDC_LOOK_AHEAD,
        IDC_DMA_FOR_NCQ,
        IDC_ENABLE_PREREAD_IN_PAGE,
        // Set B.
        IDC_DATA_FLUSH_GPIO = 1100,
        IDC_DATA_FLUSH_4V,
        IDC_ENABLE_RTBB_REMAPPING,
        IDC_ENABLE_LBA48,
        IDC_SUPPORT_SYSTEM_BLOCK_CHECKSUM,
        IDC_SUPPORT_IDLE_SCAN,
        IDC_FILLWL_FLUSH_CACHE,
        IDC_CUSTOM_WEAR_LEVELING_DELTA,
        IDC_READ_THRESHOLD = 1120,
        IDC_DELAY_TIME_D2H,
        IDC_FLASH_MAX_PE,
        IDC_SMART_MAX_PE,
        IDC_SMART_MIN_SPARE,
        IDC_DRAM_CACHE_SIZE = 1130,
        IDC_WEAR_LEVELING_DELTA,
    };

    explicit CNimboCIDOptionDlg(QWidget* parent = nullptr);

    // Shows the set that g_NimboCidPageFlag names, with the stored values.
    bool OnInitDialog();
    void OnSupportIdleScan();
    void OnCustomWearLevelingDelta();
    // Stores the shown set's values; Cancel stores nothing.
    bool OnOK() override;

    // Runs the dialog modally; IDOK after OK, else IDCANCEL.
    int DoModal();

  private:
    void AddList(int id, const char* label, int row, int setB);
    void AddCheck(int id, const char* caption, int row, int setB);
    void AddEdit(int id, const char* label, const char* unit, int row);
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    int32_t EditNumber(int id) const;

    QWidget* setA_ = nullptr;
    QWidget* setB_ = nullptr;
};
