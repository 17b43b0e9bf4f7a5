// The Test page's production run: Start and the serial-number allocation,
// the per-port run driver, the image slots, the run's timers and the end of
// the run. The scan (test_page_scan.h), the run preparation
// (run_preparation.h) and the report writers (run_reports.h) have their own
// files.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_preparation.h"
#include "app/shell_globals.h"

class CTestPageDlg;

// Timer ids of the run (ids 2, 0x500 and 0x601 are in test_page_dlg.h).
namespace tp {
enum : int {
    kTimerProgressBase = 2,  // + port: 3..18
    kTimerPortTimeoutBase = 0x200,  // + port
    kTimerEndOfRun = 0x300,
    kTimerRunClock = 0x479,
    kTimerOverallTimeout = 0x600,
    kTimerAutoTest = 0x996,
    kTimerFixtureWait = 0x999,
    kTimerFixtureStart = 0x1000,
};
}  // namespace tp

// The Test page's state of a run. The user-interface thread owns it, except
// where a field says otherwise.
struct TestPageRunState {
    ImageSlot shim;
    ImageSlot mpisp;
    ImageSlot isp;
    ImageSlot spi;
    ImageSlot pretest;  // signed set ([OPTION] Vavira)
    ImageSlot dramSet;  // signed set ([OPTION] Vavira)
    RunPreparationState prep;

    // Bit (port - 1); updated by several port threads.
    std::atomic<uint32_t> notPassedMask{0};
    std::atomic<uint32_t> runningMask{0};
    // Numbers the report rows; taken by the port threads.
    std::atomic<uint32_t> reportRowCounter{0};

    // Run clock (seconds since Start) and its elapsed-time text.
    int32_t runClock = 0;
    std::string elapsedText;
    bool takeStartTime = true;
    std::string runStartTime;
    std::string runEndTime;
    bool overallTimeoutArmed = false;

    // Auto-test mode.
    bool autoTestMode = false;
    std::atomic<int32_t> detectRunning{0};
    int32_t animation = 0;

    // The port time-out timer's period; tests shorten it.
    int portTimeoutMs = 600000;
};

// Per port (index port): 1 pass, 2 fail, 0 not booked in this run.
extern std::atomic<uint8_t> PortPassFail[kMaxPorts + 1];

// Start (the button and every automatic start).
void OnBUTTONStart(CTestPageDlg& page);
// Fills the launch records and starts one port thread per ready port.
void AllocateSNAndStartPorts(CTestPageDlg& page);

// The page's timer handler for the run's ids.
void RunOnTimer(CTestPageDlg& page, int id);
