// The Test page's production run: Start and the serial-number allocation,
// the per-port run driver, the image slots, the run's timers and the end of
// the run. The scan (test_page_scan.h), the run preparation
// (run_preparation.h) and the report writers (run_reports.h) have their own
// files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/auto_detect.h"
#include "app/autorun.h"
#include "app/run_preparation.h"
#include "devio/port_claim.h"
#include "state/run_state.h"

class CTestPageDlg;

// Timer ids of the run (ids 2, 0x500 and 0x601 are in test_page_dlg.h).
namespace tp {
enum : int {
    kTimerProgressBase = 2,         // + port: 3..18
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
    TestPageRunState() = default;
    // Waits for the run's threads: they write into this state to their end.
    ~TestPageRunState();
    TestPageRunState(const TestPageRunState&) = delete;
    TestPageRunState& operator=(const TestPageRunState&) = delete;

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
    // Set while Start's own steps run: the page handles events meanwhile,
    // and a second press (a key, a timer) must not start another.
    bool starting = false;

    // The QC button started a run that its next press stops (until then, or
    // until that run ends).
    bool qcRunActive = false;
    // Auto-test mode.
    bool autoTestMode = false;
    std::atomic<int32_t> detectRunning{0};
    int32_t animation = 0;
    AutoTestState autoTest;
    AutoRunState autoRun;

    // The port time-out timer's period; tests shorten it.
    int portTimeoutMs = 600000;
    // The wait between two port starts, and how often a port thread passes a
    // stop or its time-out on (its worker's end wakes it at once).
    int portStartStaggerMs = 500;
    int portPollMs = 200;
    // A port waits port x this before it takes the report writers' lock, so
    // the ports write in port order; tests shorten it.
    int reportStaggerMsPerPort = 100;

    // Switches a timed-out port off at the fixture; set while the fixture
    // link is open (called on the port's thread).
    std::function<void(int port)> fixturePowerOff;
    // Closes the program at the end of an OpenMP run with FinishClose; unset,
    // the page's window is closed.
    std::function<void()> closeProgram;

    // The thread that starts the allocated ports one by one, and the port
    // threads; joined when the run has ended or the page goes. The run does
    // not end while the launcher still starts or books ports.
    std::thread launcher;
    std::atomic<bool> launching{false};
    // Each port's hold on its drive (index port), from the moment the run
    // takes the port until its thread ends: a page's device work never
    // meets it. Taken by the launcher (or the port's thread), released by
    // the port's thread.
    PortClaim runClaims[kMaxPorts + 1];
    std::mutex threadsMutex;
    std::vector<std::thread> portThreads;
};

// Per port (index port): 1 pass, 2 fail, 0 not booked in this run.
extern std::atomic<uint8_t> PortPassFail[kMaxPorts + 1];

// Start (the button and every automatic start).
void OnBUTTONStart(CTestPageDlg& page);
// Fills the launch records and starts one port thread per ready port.
void AllocateSNAndStartPorts(CTestPageDlg& page);

// What Start and the QC button refuse before anything else of a run: a tool
// state file or tool defaults file holding a value its field refuses (or a
// key or section the program does not know), a configuration that lacks a
// key a run needs, or whose [TEST] FLASHDBINFO does not read as a flash line
// (the file and the line said). 1, or 0 after an "ERROR" box.
int CheckRunConfig(CTestPageDlg& page, const std::string& configPath);
// The first of those: the tool state file and the tool defaults as they are
// now, read once for the run (the page's RunPreparationState::words). 1, or 0
// after an "ERROR" box naming each refused value.
int CheckSettingFiles(CTestPageDlg& page);
// Start's reading of the tool state file, when it made one.
const ToolStateWords* StartWords(CTestPageDlg& page);
// [CID] WWN16 of the configuration (as Start reads it) checked (list chosen, "\WWN.ini"
// loaded) and the image set loaded; 1, or 0 after its message.
int CheckWWN16(CTestPageDlg& page);
// Loads the run's image set (the signed one with [OPTION] Vavira); a missing
// image is said, the images freed and the run clock and the overall time-out
// stopped, and 0 returned.
int LoadRunImages(CTestPageDlg& page);

// The plain image set into the page's slots; 1 when every image the run
// needs is loaded (the Start reports a missing one by its slot).
int LoadPlainImageSet(CTestPageDlg& page);
// Frees the page's image buffers.
void FreePageImages(CTestPageDlg& page);
// Marks every slot empty (the page's initialisation).
void ResetImageSlots(CTestPageDlg& page);

// The run counts as begun (g_MPRunning) for the window's other handlers
// while Start's long steps run with the page handling events: a scan, a
// configuration choice or a close meanwhile would take the run's files and
// tables from under it. A start that stops early takes the mark back.
class RunBeginning {
  public:
    RunBeginning() { g_MPRunning = 1; }
    ~RunBeginning() {
        if (!kept_) g_MPRunning = 0;
    }
    RunBeginning(const RunBeginning&) = delete;
    RunBeginning& operator=(const RunBeginning&) = delete;
    // The ports are starting: the mark stays until the end of the run.
    void Keep() { kept_ = true; }

  private:
    bool kept_ = false;
};

// One port's thread: marks the port running, runs MP_START, marks it done.
int AUTO_BUILD_THREAD(PortLaunchRecord* record);
// One port's run: 1 after the engine ran, 0 when it stopped before.
int MP_START(CTestPageDlg& page, PortLaunchRecord& record);
// The row colour of a failed port, and the result mark's error code of a
// port that could not be given its images or identity.
inline constexpr int kRowFail = 10;
inline constexpr int kErrorAllocFail = 0x58;
// A port refused under Keep SN: its row cell holds no serial read from its drive.
inline constexpr const char* kSerialNotReadText = "the serial could not be read from the drive";
// The result mark's error code of a port whose drive could not be had (not
// opened, or held by a page's device work).
inline constexpr int kErrorOpenFail = 0x50;
// Takes the port's drive for the run, or books the port failed, its row
// naming the page's work that holds the drive (the port is not run). Each
// launcher takes it once, before the port's serial number and thread; a
// claim an earlier run of the port still holds refuses it.
bool TakePortForRun(CTestPageDlg& page, int port);
// A port that failed before its engine ran: row text, result mark, counters,
// tile, masks, as any failed port.
void BookEarlyFailure(CTestPageDlg& page, int port, const std::string& text, int errorCode);
// A drive that failed the scan on its port: booked failed with the scan's
// mark and row, with its report row (on a thread that may wait for the
// report lock).
void BookScanFailure(CTestPageDlg& page, int port);
// Joins the run's threads that have ended (all of them once the run ended).
void JoinRunThreads(TestPageRunState& state);
// Stops the ports that still run (as the overall time-out does) and waits
// for their threads.
void StopRunThreads(TestPageRunState& state);

// The page's timer handler for the run's ids.
void RunOnTimer(CTestPageDlg& page, int id);
// "%.2d hrs, %.2d mins, %.2d secs" of a count of seconds.
std::string FormatElapsed(int32_t seconds);
