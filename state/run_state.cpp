/*
 * Holds what the threads of a production run share and answers whether a run still has a given
 * port. Pages ask RunHoldsPort or RunHoldsAnyPort, which combine the running-port mask, the launch
 * record's state and the run flag. Launch records and progress use the port number itself as
 * index, while step codes, error codes and pass marks use port - 1.
 */
#include "state/run_state.h"

#include <chrono>
#include <cstring>
#include <memory>

PortLaunchRecord g_PortLaunch[kMaxPorts + 1];

std::atomic<uint32_t> PortStepCodes[kMaxPorts];
std::atomic<uint32_t> PortErrorCodes[kMaxPorts];
std::atomic<int32_t> g_PortPassMark[kMaxPorts];
std::atomic<uint32_t> g_PassCount{0};
std::atomic<uint32_t> g_FailCount{0};
std::atomic<uint32_t> g_TotalCount{0};
std::atomic<uint32_t> g_RunningPortMask{0};
std::atomic<int32_t> g_PortProgress[kMaxPorts + 1];
std::atomic<int32_t> g_AutoHandlerConnected{0};
int32_t g_AutoRunToggle = 0;

std::atomic<int32_t> StopAllFlag{0};
std::atomic<int32_t> g_MPRunning{0};
int32_t g_CommandLineMode = 0;

ReportSemaphore ReportLock;

char g_RunWwnText[17] = {};
int32_t g_EraseSystemBlockMode = 0;
int32_t g_ClearSmartMode = 0;
int32_t g_DramTestRequest = 0;
std::atomic<int32_t> g_ForceRomCodeFlag{0};
int32_t g_BarcodeMode = 0;
int32_t g_BarcodePendingScan = 0;
int32_t g_BarcodeRunning = 0;

// Both waits test held_ under the mutex, so a spurious wake-up does not take the lock. A timeout
// of 0 looks once and returns false if it is held; a thread that acquires twice without a release
// waits on itself.
bool ReportSemaphore::Acquire(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs < 0) {
        released_.wait(lock, [this] { return !held_; });
    } else if (!released_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return !held_; })) {
        return false;
    }
    held_ = true;
    return true;
}

void ReportSemaphore::Release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Notified after the mutex is dropped, so the woken thread need not wait for it.
    released_.notify_one();
}

bool RunHoldsPort(int port) {
    if (port < 1 || port > kMaxPorts) return false;
    // Port 3 shifts the mask right by 2, so a mask of 0x4 gives 1.
    if ((g_RunningPortMask.load() >> (port - 1) & 1u) != 0) return true;
    const int32_t state = g_PortLaunch[port].state.load();
    // 1: its thread runs, or the auto test has taken it for the next start;
    // 0 while a run goes: Start took it and its turn has not come yet (the
    // ports start one after another).
    return state == 1 || (state == 0 && g_MPRunning.load() != 0);
}

bool RunHoldsAnyPort() {
    if (g_MPRunning.load() != 0) return true;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (RunHoldsPort(port)) return true;
    }
    return false;
}

std::string RunHoldsPortText(int port) {
    return "Port" + std::to_string(port) + " is in a production run !!";
}

void ResetRunState() {
    // A record holds atomics, so it is made anew in place rather than assigned.
    for (PortLaunchRecord& record : g_PortLaunch) {
        std::destroy_at(&record);
        std::construct_at(&record);
    }
    for (int i = 0; i < kMaxPorts; ++i) {
        PortStepCodes[i] = 0;
        PortErrorCodes[i] = 0;
        g_PortPassMark[i] = 0;
    }
    for (auto& progress : g_PortProgress) progress = 0;
    g_PassCount = 0;
    g_FailCount = 0;
    g_TotalCount = 0;
    g_RunningPortMask = 0;
    g_AutoHandlerConnected = 0;
    g_AutoRunToggle = 0;
    StopAllFlag = 0;
    g_MPRunning = 0;
    g_CommandLineMode = 0;
    // Release checks no owner: this frees the lock whoever holds it, so no report may be in
    // progress here.
    ReportLock.Release();
    std::memset(g_RunWwnText, 0, sizeof g_RunWwnText);
    g_EraseSystemBlockMode = 0;
    g_ClearSmartMode = 0;
    g_DramTestRequest = 0;
    g_ForceRomCodeFlag = 0;
    g_BarcodeMode = 0;
    g_BarcodePendingScan = 0;
    g_BarcodeRunning = 0;
}
