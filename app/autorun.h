// The Test page's helpers around a run that its own buttons start: AutoRun
// (button 2084, repeated scan and Start on a worker), Force ROM Code (1920)
// and Debug (1004).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CTestPageDlg;

// The AutoRun worker of a page. The toggle (g_AutoRunToggle) is its only
// stop signal; closing the page aborts it.
struct AutoRunState {
    AutoRunState() = default;
    // Aborts a worker still going and waits for it.
    ~AutoRunState();
    AutoRunState(const AutoRunState&) = delete;
    AutoRunState& operator=(const AutoRunState&) = delete;

    // The worker's waits: after Start, between polls of the run, between rounds.
    int afterStartMs = 2000;
    int pollMs = 1000;
    int betweenRoundsMs = 1000;

    std::thread worker;
    std::atomic<bool> running{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool abort = false;

    // Ends the worker at its next wait and joins it.
    void Abort();
    // Waits ms unless aborted; false when aborted.
    bool Wait(int ms);
};

// The AutoRun toggle (g_AutoRunToggle), set by the button and read by the
// worker.
int32_t AutoRunToggle();
void SetAutoRunToggle(int32_t on);

// Button 2084: starts AutoRun, or asks it to end after its current round.
void OnBUTTONStandby(CTestPageDlg& page);
// The worker's rounds ([FUNCTION] EnAutoRunTest of them). Returns 1.
int AutoRunThread(CTestPageDlg* page);

// Button 1920: after a finished scan, Start with the controller forced into
// its ROM code.
void OnButtonForceRomCode(CTestPageDlg& page);
// Button 1004: the password in its debug mode, then the debug dialog.
void OnButtonDebug(CTestPageDlg& page);

// The page's Standby, Force ROM Code and Debug buttons to their handlers.
void ConnectRunHelperButtons(CTestPageDlg& page);
