// The "LTS Info" tab page (`CLTSInfoPage`): whether a drive's firmware
// recorded a passed long-time self test (LTS), and how long the test ran.
// Each press of "Show LTS Info Result" opens the chosen port's drive, reads
// its mark-bad/LTS information and closes it again.
#pragma once

#include <QString>
#include <cstdint>

#include "ui/dialog.h"

class QLabel;
class QLineEdit;
class PortCombo;
class PortDrive;

class CLTSInfoPage : public ui::Dialog {
  public:
    enum : int {
        IDC_DISK = 1603,
        IDC_RUN_TIME = 1604,
        IDC_SHOW_LTS_INFO_RESULT = 1605,
        IDC_RESULT = 1612,
    };
    static constexpr uint32_t kInfoBytes = 1024;

    // What one LTS information block says.
    struct Reading {
        bool present = false;  // bytes 12-14 are "LTS"
        bool passed = false;   // byte 0 non-zero
        uint32_t seconds = 0;  // bytes 4-7, tenths of a second, in whole seconds
        QString result;        // the result label's text
    };
    static Reading Decode(const uint8_t* info1024);

    explicit CLTSInfoPage(QWidget* parent = nullptr);

    bool OnInitDialog();
    void OnButtonShowLTSInfoResult();
    // Refills the disk combo from the last scan (the page does so when it is
    // first shown and each time the combo drops down).
    void FillDiskCombo();
    // Enter does not close the page.
    bool OnOK() override { return false; }

    bool ltsPresent() const { return present_; }
    bool ltsPassed() const { return passed_; }
    PortCombo* DiskCombo() const;
    QLabel* ResultLabel() const;
    QLineEdit* RunTimeEdit() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // 1 with the chosen port's drive open in `drive`; else 0, said in a box.
    int ReadLTSInfo(PortDrive& drive);
    void SetResult(const QString& text);
    // The result label's colours follow the two flags.
    void ColourResult();

    bool present_ = false;
    bool passed_ = false;
    bool filled_ = false;
};
