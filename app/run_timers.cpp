// The Test page's run timers and the end of the run.
#include <cstdio>

#include "app/auto_detect.h"
#include "app/auto_handler.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/drive_scan.h"

namespace {

void ProgressTick(CTestPageDlg& page, int port) {
    if (g_ColumnIndex[1] <= 0) return;
    int value = g_PortProgress[port].load() + 10;
    if (value > 100) value = 0;
    g_PortProgress[port] = value;
    if (controls::CReportListCtrl* list = page.PortList()) list->SetCellProgress(port - 1, value);
}

void RunClockTick(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    page.SetText(tp::IDC_SPEND_TIME, QString::asprintf("%d Secs", state.runClock));
    ++state.runClock;
    state.elapsedText = FormatElapsed(state.runClock);
}

void EndOfRunCheck(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    // Ports still to be started or booked belong to this run.
    if (state.launching.load()) return;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (PortCardFlags[port] == 1 && g_PortLaunch[port].state.load() != 2) return;
    }
    // Every port thread has set its last state: they end at once.
    JoinRunThreads(state);
    g_MPRunning = 0;
    // The next press of the QC button starts a new QC run.
    state.qcRunActive = false;
    page.killTimer(tp::kTimerRunClock);
    page.SetText(tp::IDC_SPEND_TIME, QString::fromStdString(state.elapsedText));
    page.killTimer(tp::kTimerEndOfRun);
    // The overall time-out belongs to this run: left armed it would stop the
    // next one.
    if (state.overallTimeoutArmed) {
        page.killTimer(tp::kTimerOverallTimeout);
        state.overallTimeoutArmed = false;
    }
    AutoHandlerRunEnded(page);
    if (SettingFlags.OpenMP && SettingFlags.FinishClose) {
        if (state.closeProgram) {
            state.closeProgram();
        } else if (QWidget* top = page.window()) {
            top->close();
        }
    }
}

}  // namespace

std::string FormatElapsed(int32_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2d hrs, %.2d mins, %.2d secs", seconds / 3600,
                  (seconds / 60) % 60, seconds % 60);
    return text;
}

void RunOnTimer(CTestPageDlg& page, int id) {
    TestPageRunState& state = page.RunState();
    if (id > tp::kTimerProgressBase && id <= tp::kTimerProgressBase + kMaxPorts) {
        ProgressTick(page, id - tp::kTimerProgressBase);
    } else if (id > tp::kTimerPortTimeoutBase && id <= tp::kTimerPortTimeoutBase + kMaxPorts) {
        g_PortLaunch[id - tp::kTimerPortTimeoutBase].timedOut = 1;
    } else if (id == tp::kTimerRunClock) {
        RunClockTick(page);
    } else if (id == tp::kTimerEndOfRun) {
        EndOfRunCheck(page);
    } else if (id == tp::kTimerOverallTimeout) {
        StopAllFlag = 1;
        page.killTimer(tp::kTimerRunClock);
        page.SetText(tp::IDC_SPEND_TIME, QString::fromStdString(state.elapsedText));
    } else if (id == tp::kTimerOpenMP) {
        // A scan the operator started first is still filling the port
        // tables: try again at the next tick.
        if (g_TestPageScan.running.load() != 0) return;
        page.killTimer(tp::kTimerOpenMP);
        if (page.scanHandler) page.scanHandler();
        OnBUTTONStart(page);
    } else if (id == tp::kTimerAutoTest) {
        AutoTestTick(page);
    } else if (id == tp::kTimerAutoConnect) {
        // The auto-connect timer fires once.
        page.killTimer(tp::kTimerAutoConnect);
        OnButtonConnect(page);
    }
}
