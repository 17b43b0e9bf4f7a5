// A port's list row and tile during a scan or a run.
#include "app/port_rows.h"

#include <atomic>

#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "controls/hover_button.h"
#include "controls/report_list.h"
#include "state/run_state.h"
#include "ui/ui_thread.h"

namespace {
// Indexed by port number, so entry 0 stays unused. Atomic because PortResultMark reads without
// taking the booking lock.
std::atomic<int> g_ResultMarks[kMaxPorts + 1];

// Red is in the lowest byte: 0x0000FF gives (255, 0, 0).
QColor FromColorRef(uint32_t ref) {
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}
}  // namespace

void UpdatePortItem(CTestPageDlg& page, int port, const std::string& rowText, int rowColor,
                    const std::string& tileText, uint32_t tileColor, int tileSize, int tileBitmap) {
    if (port < 1 || port > kMaxPorts) return;
    CTestPageDlg* target = &page;
    // The strings are captured by value because the posted work may run after the caller has
    // returned.
    ui::post(target, [target, port, rowText, rowColor, tileText, tileColor, tileSize, tileBitmap] {
        controls::CReportListCtrl* list = target->PortList();
        const int statusColumn = g_ColumnIndex[2];
        // A negative rowColor leaves the list row alone. List rows count from 0, so port 1 is row
        // 0.
        if (rowColor >= 0 && list != nullptr && statusColumn > 0 && port <= list->GetItemCount()) {
            target->ClearPortRowCells(port);
            list->SetCellTextColor(rowColor, port - 1, statusColumn);
            list->SetItemText(port - 1, statusColumn, rowText);
        }
        controls::CHoverButton* tile = target->PortTile(port);
        // Size 0 with an empty text leaves the tile as it is.
        if (tile != nullptr && (tileSize != 0 || !tileText.empty())) {
            if (const QPixmap* bitmap = target->TileBitmapById(tileBitmap))
                tile->SetBitmaps(bitmap);
            tile->SetTextAndColors(QString::fromStdString(tileText), tile->width() / 2,
                                   tile->height() / 2, FromColorRef(tileColor), tileSize);
        }
    });
}

void SetPortResultMark(int port, int stepCode, int errorCode) {
    if (port < 1 || port > kMaxPorts) return;
    // Step 2 with error 5 is stored as 2 * 256 + 5 = 517; the two stay separable only while the
    // error code is within 0 to 255.
    g_ResultMarks[port] = stepCode * 256 + errorCode;
}

// The caller holds the booking for as long as it keeps the returned lock. The mutex is recursive
// because TimeOutPortResultMark holds it while HostLotPortResultMark takes it again.
std::unique_lock<std::recursive_mutex> HoldResultMarkBooking() {
    static std::recursive_mutex booking;
    return std::unique_lock<std::recursive_mutex>(booking);
}

bool BookPortResultMark(int port, int stepCode, int errorCode) {
    if (port < 1 || port > kMaxPorts) return false;
    const auto booking = HoldResultMarkBooking();
    int32_t open = 0;
    // Only the first verdict on a port counts: the exchange succeeds from 0 alone, so a later
    // booking returns false and leaves the mark untouched.
    if (!g_PortLaunch[port].verdict.compare_exchange_strong(open, 1)) return false;
    // A negative code claims the verdict but keeps the present mark.
    if (stepCode >= 0 && errorCode >= 0) SetPortResultMark(port, stepCode, errorCode);
    return true;
}

bool HostLotPortResultMark(int port) {
    if (port < 1 || port > kMaxPorts) return false;
    const auto booking = HoldResultMarkBooking();
    int32_t open = 0;
    // Verdict 2 closes the port to BookPortResultMark and to host scan marks; the mark becomes
    // 0xFFFF.
    if (!g_PortLaunch[port].verdict.compare_exchange_strong(open, 2)) return false;
    SetPortResultMark(port, 0xFF, 0xFF);
    return true;
}

bool TimeOutPortResultMark(int port) {
    // Held across both steps, so another holder of the booking never finds the verdict taken here
    // without timedOut.
    const auto booking = HoldResultMarkBooking();
    if (!HostLotPortResultMark(port)) return false;
    g_PortLaunch[port].timedOut = 1;
    return true;
}

void ScanPortResultMark(int port, int stepCode, int errorCode, bool forHost) {
    if (port < 1 || port > kMaxPorts) return;
    const auto booking = HoldResultMarkBooking();
    // A host scan must not overwrite the mark that came with verdict 2; other scans may.
    if (forHost && g_PortLaunch[port].verdict.load() == 2) return;
    SetPortResultMark(port, stepCode, errorCode);
}

int PortResultMark(int port) {
    return port < 1 || port > kMaxPorts ? 0 : g_ResultMarks[port].load();
}
