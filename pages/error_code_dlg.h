// "Error Code Define": a modal reference of every code a production run can
// report, one table at a time (main codes, other sub codes, pretest sub
// codes, QC check-CID sub codes), each 256 rows with the row index as code.
#pragma once

#include <string>

#include "ui/dialog.h"

class QLabel;
class QTableWidget;

namespace errcode {
enum : int {
    IDC_SHOW_OTHER_SUB = 1718,
    IDC_SHOW_MAIN = 1719,
    IDC_CODE_LIST = 1499,
    IDC_SHOW_PRETEST_SUB = 2145,
    IDC_TABLE_NAME = 2146,
    IDC_SHOW_CHECK_CID_SUB = 2180,
    IDC_CANCEL = 2,
};
enum class Table { kMain, kOtherSub, kPretestSub, kCheckCidSub };
// The description of a code in a table; "" when the table has none.
std::string CodeDescription(Table table, int code);
}  // namespace errcode

class CErrorCodeDlg : public ui::Dialog {
  public:
    explicit CErrorCodeDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    void ShowMainErrorCodes();
    void ShowOtherSubErrorCodes();
    void ShowPretestSubErrorCodes();
    void ShowCheckCIDSubErrorCodes();

    QTableWidget* List() const { return list_; }

  private:
    void ShowTable(errcode::Table table, const char* codeTitle, const char* name);

    QTableWidget* list_ = nullptr;
    QLabel* tableName_ = nullptr;
};
