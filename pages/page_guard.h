// What the result, diagnosis and QC pages share before they reach a drive:
// the window's one scan flag for their scans, and the lock that keeps a
// page's own controls still while its device work runs on a worker. (The
// check that a production run does not hold the port is RunHoldsPort, in
// state/run_state.h, which every page and dialog calls.)
#pragma once

#include <QPointer>
#include <utility>
#include <vector>

class QWidget;
namespace ui {
class Dialog;
}

// A page's scan takes the window's scan flag (BeginPageScan). A production
// run keeping the drives is said in a box; another scan that holds the flag
// ends soon and is not.
bool BeginPageScanOrSay();

// While it lives, every button, combo box and check box of the page is
// disabled (each gets back the state it had) and the page's busy flag is
// set, so that no second handler starts while one's device work runs on a
// worker (the window keeps handling events meanwhile).
class PageBusy {
  public:
    PageBusy(ui::Dialog& page, bool& busy);
    ~PageBusy();
    PageBusy(const PageBusy&) = delete;
    PageBusy& operator=(const PageBusy&) = delete;

  private:
    bool& busy_;
    std::vector<std::pair<QPointer<QWidget>, bool>> controls_;
};
