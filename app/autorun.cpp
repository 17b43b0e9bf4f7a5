// AutoRun, Force ROM Code and Debug.
#include "app/autorun.h"

#include <QAbstractButton>
#include <chrono>
#include <memory>

#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "devio/drive_scan.h"
#include "platform/debug.h"
#include "settings/password_dlg.h"
#include "state/run_state.h"
#include "tools/view_cid_dlg.h"
#include "ui/ui_thread.h"

int32_t AutoRunToggle() {
    return std::atomic_ref<int32_t>(g_AutoRunToggle).load();
}

void SetAutoRunToggle(int32_t on) {
    std::atomic_ref<int32_t>(g_AutoRunToggle).store(on);
}

namespace {

// Runs fn on the page's thread and waits for it, like a press of one of its
// buttons; false when the page goes first (the call is then dropped).
bool PressOnPage(CTestPageDlg& page, AutoRunState& run, std::function<void()> fn) {
    auto done = std::make_shared<bool>(false);
    ui::post(&page, [&run, fn = std::move(fn), done] {
        fn();
        std::lock_guard lock(run.mutex);
        *done = true;
        run.wake.notify_all();
    });
    std::unique_lock lock(run.mutex);
    run.wake.wait(lock, [&] { return *done || run.abort; });
    return *done;
}

int FoundDrives() {
    int count = 0;
    for (int port = 1; port <= kMaxPorts; ++port) count += PortFoundFlags[port] != 0;
    return count;
}

}  // namespace

AutoRunState::~AutoRunState() {
    Abort();
}

void AutoRunState::Abort() {
    {
        std::lock_guard lock(mutex);
        abort = true;
    }
    wake.notify_all();
    if (worker.joinable()) {
        worker.join();
        // No worker is left to see the toggle.
        SetAutoRunToggle(0);
    }
    std::lock_guard lock(mutex);
    abort = false;
}

bool AutoRunState::Wait(int ms) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return abort; });
}

int AutoRunThread(CTestPageDlg* page) {
    AutoRunState& run = page->RunState().autoRun;
    namespace dbg = platform::debug;
    for (int round = 0; round < SettingFlags.EnAutoRunTest; ++round) {
        dbg::OutputDebugStringF("[AutoRun]: Test %d ----------\n", round + 1);
        dbg::OutputDebugString("[AutoRun]: Start to Scan device\n");
        // The drives found are counted on the page's thread as the scan
        // ends: another scan (a key, a disk arrival) may fill the tables next.
        // A scan that could not begin beside another one still under way (the
        // auto test's) is tried again: those tables are not yet filled.
        // (Shared: a call left queued by an abort still has it.)
        auto found = std::make_shared<int>(0);
        if (!PressOnPage(*page, run, [page, found] {
                OnButtonScanusb(*page);
                const bool busy = g_TestPageScan.running.load() != 0 ||
                                  page->RunState().detectRunning.load() != 0;
                *found = busy ? -1 : FoundDrives();
            })) {
            break;
        }
        if (*found < 0) {
            if (AutoRunToggle() == 0 || !run.Wait(run.pollMs)) break;
            --round;
            continue;
        }
        if (*found == 0) {
            dbg::OutputDebugString("[AutoRun]: Can't find device\n");
            break;
        }
        dbg::OutputDebugString("[AutoRun]: Start to initial card\n");
        if (!PressOnPage(*page, run, [page] { OnBUTTONStart(*page); })) break;
        if (!run.Wait(run.afterStartMs)) break;
        bool aborted = false;
        while (g_MPRunning.load() != 0) {
            dbg::OutputDebugString("[AutoRun]: Waiting .....\n");
            if (!run.Wait(run.pollMs)) {
                aborted = true;
                break;
            }
        }
        if (aborted || AutoRunToggle() == 0) break;
        if (!run.Wait(run.betweenRoundsMs)) break;
    }
    // However the rounds ended, one press of the button starts AutoRun
    // again. Done on the page's thread, where the button is handled.
    ui::post(page, [page] {
        SetAutoRunToggle(0);
        page->SetText(tp::IDC_AUTORUN, "AutoRun Test");
        page->RunState().autoRun.running = false;
    });
    return 1;
}

void OnBUTTONStandby(CTestPageDlg& page) {
    AutoRunState& run = page.RunState().autoRun;
    if (AutoRunToggle() != 0) {
        // The worker sees it at the end of its round.
        SetAutoRunToggle(0);
        page.SetText(tp::IDC_AUTORUN, "Wait to exit ...");
        return;
    }
    SetAutoRunToggle(1);
    page.SetText(tp::IDC_AUTORUN, "STOP");
    // Pressed again before the worker's round ended: that worker goes on.
    if (run.running.load()) return;
    if (run.worker.joinable()) run.worker.join();
    run.running = true;
    run.worker = std::thread(AutoRunThread, &page);
}

void OnButtonForceRomCode(CTestPageDlg& page) {
    // The run takes the ports the last scan found; none has ended yet.
    if (g_TestPageScan.done.load() != 1) return;
    g_ForceRomCodeFlag = 1;
    OnBUTTONStart(page);
}

void OnButtonDebug(CTestPageDlg& page) {
    CPasswordDlg password(&page);
    password.m_ModeA = 0;
    password.m_ModeB = 1;
    if (password.DoModal() != 1) return;
    CViewCidDlg dlg(&page);
    // Its firmware buttons build and sign for the configuration the page shows.
    dlg.configName = page.GetSelectedConfigName();
    dlg.DoModal();
}

void ConnectRunHelperButtons(CTestPageDlg& page) {
    CTestPageDlg* target = &page;
    const std::pair<int, void (*)(CTestPageDlg&)> buttons[] = {
        {tp::IDC_AUTORUN, OnBUTTONStandby},
        {tp::IDC_FORCE_ROM_CODE, OnButtonForceRomCode},
        {tp::IDC_DEBUG, OnButtonDebug},
    };
    for (const auto& [id, handler] : buttons) {
        if (auto* button = page.control<QAbstractButton>(id)) {
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [target, handler] { handler(*target); });
        }
    }
}
