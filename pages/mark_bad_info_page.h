// The "Mark BAD Info" tab page (`CMarkBadInfoPage`): the blocks a VX7081
// drive's firmware marked bad in use, with reason, position, erase count and
// time, and (with [FUNCTION] SHOW_UNCPageInfo) the pages its translation
// table marks uncorrectable. Each button opens the chosen port's drive, reads
// on a worker and closes the drive again.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "ui/dialog.h"

class QLineEdit;
class QTableWidget;
class PortCombo;

class CMarkBadInfoPage : public ui::Dialog {
  public:
    enum : int {
        IDC_DISK = 1570,
        IDC_TOTAL = 1571,
        IDC_LIST = 1575,
        IDC_SHOW_RESULT = 1576,
        IDC_UNC_PAGE = 1626,
        IDC_STATUS = 1628,
    };

    explicit CMarkBadInfoPage(QWidget* parent = nullptr);

    // Reads the UNC flag, shows "UNC Page" only with it and sets the columns.
    bool OnInitDialog();
    // The present ports, "Port %d" (with the drive letter), first chosen.
    void FillPortCombo();
    void OnShowResult();
    void OnUNCPage();
    bool OnOK() override { return false; }

    bool showUnc() const { return showUnc_; }
    PortCombo* DiskCombo() const;
    QTableWidget* List() const;
    QLineEdit* TotalEdit() const;
    QLineEdit* StatusEdit() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void AddRow(const std::vector<std::string>& cells, int firstColumn);

    bool showUnc_ = false;
    bool filled_ = false;
    // A handler's device work runs on a worker: the page's controls wait.
    bool busy_ = false;
};
