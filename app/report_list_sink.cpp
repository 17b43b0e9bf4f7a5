/*
 * Routes a port's events to the page by posting, so the calling thread touches no widget itself.
 * Status and Cell turn port and column into a list position and share PostCellText. ProgressDone
 * instead goes through PostKillPortTimer to the page registered in the one shared atomic pointer.
 */
#include "app/report_list_sink.h"

#include <atomic>

#include "app/shell_globals.h"
#include "app/test_page_run.h"
#include "controls/report_list.h"
#include "ui/dialog.h"
#include "ui/ui_thread.h"

namespace {
std::atomic<ui::Dialog*> g_timerOwner{nullptr};

// A result below 1 means the cell has no column, and Cell then drops the update.
int CellColumn(PortCell cell) {
    switch (cell) {
        case PortCell::kCapacity:
            return g_CapacityColumn;
        case PortCell::kSerial:
            return g_SerialColumn;
        case PortCell::kParameter:
            return g_ParameterColumn;
        case PortCell::kModel:
        case PortCell::kFirmware:
            return 0;  // the Test page's list has no such columns
    }
    return 0;
}
}  // namespace

void PostCellText(controls::CReportListCtrl* list, int row, int column, std::string text,
                  int colorIndex) {
    if (list == nullptr) return;
    ui::post(list, [list, row, column, text = std::move(text), colorIndex] {
        if (colorIndex >= 0) list->SetCellTextColor(colorIndex, row, column);
        list->SetItemText(row, column, text);
    });
}

void SetPortTimerOwner(ui::Dialog* page) {
    g_timerOwner.store(page, std::memory_order_release);
}

ui::Dialog* PortTimerOwner() {
    return g_timerOwner.load(std::memory_order_acquire);
}

void PostKillPortTimer(int timerId) {
    // Read once, so the null check and the post use the same page even if the owner changes in
    // between.
    ui::Dialog* page = PortTimerOwner();
    if (page == nullptr) return;
    ui::post(page, [page, timerId] { page->killTimer(timerId); });
}

void ReportListSink::Status(int port, const std::string& text, int colorIndex) {
    if (port < 1 || g_StatusColumn < 1) return;
    // Ports count from 1 and rows from 0: port 3 writes row 2.
    PostCellText(list_, port - 1, g_StatusColumn, text, colorIndex);
}

void ReportListSink::Cell(int port, PortCell cell, const std::string& text) {
    const int column = CellColumn(cell);
    if (port < 1 || column < 1) return;
    PostCellText(list_, port - 1, column, text, -1);
}

void ReportListSink::ProgressDone(int port) {
    if (port < 1) return;
    // Each port has its own timer id, the base plus its number.
    PostKillPortTimer(tp::kTimerProgressBase + port);
}

void ReportListSink::Finished(int, uint32_t, uint32_t) {}
