// The windowed Parameter page: a page of the page host that shows each
// control record of its `CParameterPage` as a Qt widget under the same id and
// hands the user's clicks, choices and typing back to it. It holds no state
// of its own; g_pParameterPage points at its page object while it exists.
#pragma once

#include <map>

#include "settings/parameter_page.h"
#include "ui/dialog.h"

class QLabel;

class CParameterPageDlg : public ui::Dialog {
  public:
    explicit CParameterPageDlg(QWidget* parent = nullptr,
                               const SettingFlagsRecord& flags = SettingFlags);
    ~CParameterPageDlg() override;

    // `OnInitDialog`: loads the page (configuration list, the configuration,
    // the locked editor) and shows it.
    void OnInitDialog();
    // Enter does not close the page.
    bool OnOK() override { return false; }

    CParameterPage& Page() { return page_; }

    // `CParameterPage::SwapControlPositions`: the two controls change places
    // on the page, each taking the other's cell (and its frame); a label
    // beside an edit or list stays where it is.
    void SwapControlPositions(int first, int second);

  private:
    void BuildWidgets();
    QWidget* MakeWidget(int id, const PageControl& c, QWidget* parent);
    void Connect(int id, const PageControl& c);
    void SyncControl(int id);
    void SyncAll();

    CParameterPage page_;
    std::map<int, QLabel*> captions_;    // the label beside an edit or list
    std::map<int, int> dropDownsShown_;  // the page's drop-down requests already shown
    bool syncing_ = false;
};
