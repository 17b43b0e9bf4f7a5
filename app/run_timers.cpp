// The Test page's run timers and the end of the run.
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"

void RunOnTimer(CTestPageDlg& page, int id) {
    // The auto-connect timer fires once.
    if (id == tp::kTimerAutoConnect) page.killTimer(tp::kTimerAutoConnect);
}
