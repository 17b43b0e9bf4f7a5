// A port's list row and tile during a scan or a run.
#include "app/port_rows.h"

#include <atomic>

#include "app/shell_globals.h"
#include "app/test_page_dlg.h"

namespace {
std::atomic<int> g_ResultMarks[kMaxPorts + 1];
}

void UpdatePortItem(CTestPageDlg&, int, const std::string&, int, const std::string&, uint32_t,
                    int) {}

void SetPortResultMark(int port, int stepCode, int errorCode) {
    if (port < 1 || port > kMaxPorts) return;
    g_ResultMarks[port] = stepCode * 256 + errorCode;
}

int PortResultMark(int port) {
    return port < 1 || port > kMaxPorts ? 0 : g_ResultMarks[port].load();
}
