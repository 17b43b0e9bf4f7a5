#include "app/test_page_spare.h"

#include <QFont>
#include <QPainter>
#include <vector>

#include "app/port_rows.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "state/run_state.h"
#include "ui/ui_thread.h"

namespace {

constexpr int kColorPass = 7;
constexpr int kColorNoHandle = 10;

}  // namespace

void DrawBigText(QPainter& painter, int x, int y, const QString& text, uint32_t colorRef,
                 int height) {
    painter.save();
    QFont font("Arial");
    font.setPixelSize(height > 0 ? height : (height < 0 ? -height : 16));
    font.setWeight(QFont::Black);
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setFixedPitch(false);
    painter.setFont(font);
    painter.setPen(QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF));
    painter.setBackgroundMode(Qt::TransparentMode);
    // The position is the text's top-left corner, as on a device context.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
    painter.restore();
}

ui::ButtonTexts MessageBoxHookTexts() {
    return ui::ButtonTexts("Continue", "Exit", "&Yes", "&No");
}

void InstallMessageBoxHook() {
    ui::RenameNextBoxButtons(MessageBoxHookTexts());
}

void CTestPageDlg::CheckPortHandles() {
    // The ports of a run or a scan hold their drives: a second open would
    // fail for them and call sound drives bad.
    if (g_MPRunning.load() != 0 || g_TestPageScan.running.load() != 0 || runState_.starting) {
        TraceLog("[CheckPortHandles]: a scan or run is going, not checked");
        return;
    }
    EnableMainButtons(false, false);
    std::vector<int> ports;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (PortCardFlags[port] != 0) ports.push_back(port);
    }
    std::vector<bool> opened(ports.size(), false);
    // A drive in a page's device work is not opened: its holder is named.
    std::vector<std::string> heldBy(ports.size());
    // Opening a drive may take its time-out: the page keeps answering.
    ui::RunOffUiThread([&ports, &opened, &heldBy] {
        for (size_t i = 0; i < ports.size(); ++i) {
            PortClaim claim;
            if (!claim.Take(ports[i], DriveHolder("the handle check"), &heldBy[i])) continue;
            DriveHandle handle = INVALID_HANDLE_VALUE;
            if (!OpenDriveHandle(claim.pass(), ports[i], &handle, 1)) continue;
            opened[i] = true;
            CloseDriveHandle(ports[i], handle, 1);
        }
    });
    const int column = g_ColumnIndex[2];
    for (size_t i = 0; i < ports.size() && list_ != nullptr && column > 0; ++i) {
        const int row = ports[i] - 1;
        if (row >= list_->GetItemCount()) continue;
        list_->SetCellTextColor(opened[i] ? kColorPass : kColorNoHandle, row, column);
        const std::string text = opened[i]           ? "PASS !"
                                 : heldBy[i].empty() ? "Can't get device handle !"
                                                     : DriveInUseText(ports[i], heldBy[i]);
        list_->SetItemText(row, column, text);
    }
    EnableMainButtons(true, false);
}
