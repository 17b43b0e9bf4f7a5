/*
 * Posts cell texts, progress and timer kills to the user-interface thread, doing nothing when the
 * list or page is null, and keeps the timer page in one atomic pointer shared between threads.
 */
#include "engine/engine_ui.h"

#include <atomic>

#include "controls/report_list.h"
#include "ui/dialog.h"
#include "ui/ui_thread.h"

namespace {
std::atomic<ui::Dialog*> g_timerOwner{nullptr};
}

void PostCellText(controls::CReportListCtrl* list, int row, int column, std::string text,
                  int colorIndex) {
    if (list == nullptr) return;
    ui::post(list, [list, row, column, text = std::move(text), colorIndex] {
        if (colorIndex >= 0) list->SetCellTextColor(colorIndex, row, column);
        list->SetItemText(row, column, text);
    });
}

void PostCellProgress(controls::CReportListCtrl* list, int row, int position) {
    if (list == nullptr) return;
    ui::post(list, [list, row, position] { list->SetCellProgress(row, position); });
}

void SetPortTimerOwner(ui::Dialog* page) {
    g_timerOwner.store(page, std::memory_order_release);
}

ui::Dialog* PortTimerOwner() {
    return g_timerOwner.load(std::memory_order_acquire);
}

void PostKillPortTimer(int timerId) {
    // The owner is read once, so the null test and the post use the same page even if another
    // thread replaces it in between.
    ui::Dialog* page = PortTimerOwner();
    if (page == nullptr) return;
    ui::post(page, [page, timerId] { page->killTimer(timerId); });
}
