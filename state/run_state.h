// The state of a production run that the Test page, the engine and the
// reports share: each port's launch record, its step and error codes, the
// counters, the stop and running flags and the report writers' lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "state/limits.h"

// Filled by the Test page before a run; entry 0 stays empty. Each port's
// threads touch only their own entry.
struct PortLaunchRecord {
    int32_t port = 0;
    // Written by the port's threads, polled by the end-of-run timer.
    std::atomic<int32_t> state{0};   // 0 waiting, 1 running, 2 done or skipped
    std::atomic<int32_t> result{0};  // 1 pass, written by MP_START
    int32_t timeoutTimerId = 0;
    std::atomic<int32_t> timedOut{0};  // set by the UI thread's timer, read by the port thread
    // Whose verdict the port's result mark carries, decided once per run:
    // 0 none yet, 1 the port's own run booked it, 2 the host's time-out came
    // first (its FFFF stands).
    std::atomic<int32_t> verdict{0};
    char serialNumber[21] = {};
    char wwn[33] = {};
    char model[41] = {};
    char psid[33] = {};
    char ppid[25] = {};
    char msid[17] = {};
    // Values given for this drive (bar codes or builders) instead of the configuration's.
    uint8_t givenModel = 0;
    uint8_t givenWwn = 0;
    uint8_t givenWwnB = 0;
    uint8_t givenWwnC = 0;
    uint8_t givenPsid = 0;
    uint8_t givenMsid = 0;
    uint8_t givenOther = 0;
    uint8_t transportMode = 0;
    uint8_t portType = 0;
    void* ownerPage = nullptr;
};
extern PortLaunchRecord g_PortLaunch[kMaxPorts + 1];

// Last step and error code of each port (index port - 1), written by the
// engine's epilogue, read by the Test page, the reports and the exit code.
extern std::atomic<uint32_t> PortStepCodes[kMaxPorts];
extern std::atomic<uint32_t> PortErrorCodes[kMaxPorts];
// Pass/fail mark per port (index port - 1) and the counters; updated whole by
// several port threads.
extern std::atomic<int32_t> g_PortPassMark[kMaxPorts];
extern std::atomic<uint32_t> g_PassCount;
extern std::atomic<uint32_t> g_FailCount;
extern std::atomic<uint32_t> g_TotalCount;
// Bit (port - 1) while the port's threads run.
extern std::atomic<uint32_t> g_RunningPortMask;

// Set by the stop-all timer and the host's "@TIME_OUT+", cleared by Start.
extern std::atomic<int32_t> StopAllFlag;
// Non-zero while a production run's threads are running.
extern std::atomic<int32_t> g_MPRunning;
// Set on the command-line road (firmware-set build without a window).
extern int32_t g_CommandLineMode;

// The report writers' lock: a process-wide semaphore of count 1.
class ReportSemaphore {
  public:
    // Waits up to timeoutMs (negative: forever); true when taken.
    bool Acquire(int timeoutMs = -1);
    bool TryAcquire() { return Acquire(0); }
    void Release();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};
extern ReportSemaphore ReportLock;

// Taken for a scope.
class ReportLockGuard {
  public:
    ReportLockGuard() { ReportLock.Acquire(); }
    ~ReportLockGuard() { ReportLock.Release(); }
    ReportLockGuard(const ReportLockGuard&) = delete;
    ReportLockGuard& operator=(const ReportLockGuard&) = delete;
};

// Progress of each port's bar (index port), 0-100.
extern std::atomic<int32_t> g_PortProgress[kMaxPorts + 1];
// The auto-handler host is connected; the AutoRun toggle is on.
extern std::atomic<int32_t> g_AutoHandlerConnected;
extern int32_t g_AutoRunToggle;

// 16 hexadecimal digits of the run's WWN.
extern char g_RunWwnText[17];
// The Test page's "Erase System Block" and "Clear S.M.A.R.T. and Un-format" boxes.
extern int32_t g_EraseSystemBlockMode;
extern int32_t g_ClearSmartMode;
// The Test page's "DRAM TEST" button asks the next run for the DRAM test;
// the engine that runs it clears the request.
extern int32_t g_DramTestRequest;
// Force ROM Code pressed: the next run forces the controller into its ROM
// code (read by the legacy engine).
extern std::atomic<int32_t> g_ForceRomCodeFlag;
// Set by the bar-code entry dialogs: their entries are the run's (mode), and
// the Test page scans at its next mouse move (pending scan). Running while
// the SN and WWN entry dialog is open.
extern int32_t g_BarcodeMode;
extern int32_t g_BarcodePendingScan;
extern int32_t g_BarcodeRunning;

// The one check every page and dialog makes before it sends anything to a
// port's drive: true while a production run holds the port (1-16), from the
// moment Start or the auto test takes it until its thread has ended. A
// command of a page between the run's own would break both.
bool RunHoldsPort(int port);
// What a page shows in the port's line (or box) when it leaves such a port alone.
std::string RunHoldsPortText(int port);
// A production run is going or holds any port (the auto test runs its ports
// without the run flag).
bool RunHoldsAnyPort();

// Back to the state before any run (for tests): no port launched, counters
// zero, no stop asked, the report lock free.
void ResetRunState();
