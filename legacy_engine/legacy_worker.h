// The worker of one legacy job: it picks the job's mode, runs that mode's
// steps in their fixed order and, on every way out, tells the fixture,
// books the counters and the port's tables, writes the port's result and
// raises DoneFlag. One worker per port; the ports' workers run at once.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The window that owns the legacy jobs of a run (the identity-update page):
// each job stops its port's per-second timer on it when it ends. Called on
// the worker's thread; an implementation posts to its own thread.
class LegacyOwnerWindow {
  public:
    virtual ~LegacyOwnerWindow() = default;
    virtual void KillPortTimer(uint32_t timerId) = 0;
};
// The page publishes itself at its start and withdraws (nullptr) at its end.
void SetLegacyOwnerWindow(LegacyOwnerWindow* owner);
LegacyOwnerWindow* GetLegacyOwnerWindow();

// The step codes the worker leaves in StepCode.
enum LegacyStepCode7081 : uint32_t {
    kStepFlashIdFirst = 2,
    kStepFlashIdAfterPretest = 3,
    kStepFlashMaker = 5,
    // The job's settings files hold what their fields refuse (also the job's
    // ErrorCode then): nothing was sent.
    kStepSettings = 7,
    kStepPretest = 48,
    kStepCheckPretest = 49,
    kStepMpisp = 54,
    kStepCid = 64,
    kStepIsp = 65,
    kStepResetIspCheck = 81,
    kStepCapacity = 96,
    kStepIdTableWrite = 112,
    kStepIdTableCheck = 113,
    kStepKeepIdTable = 122,
    kStepCopyCompare = 128,
    kStepCleanCopyCompare = 129,
    kStepFormat = 166,
    kStepClearSmartMode = 177,
    kStepUpdateIspSnMode = 178,
    kStepQcOnlyMode = 179,
    kStepDramTestMode = 180,
    kStepRdt = 181,
    kStepLts = 182,
    kStepSaveOriginalBad = 183,
    kStepForceRomMode = 184,
    kStepIspUpdateMode = 185,
    kStepQc = 208,
    kStepRunPassed = 240,
};

// The thread function of a job; its result is 0 and nobody reads it.
int VX7081Thread(VRXTest7081* job);

// Waits for a started job's worker: polls DoneFlag every pollMs. Past
// limitMs it sets StopFlag (the worker ends at its next stop check) and
// waits up to graceMs more. 1 when the worker ended (its thread joined and
// freed); 0 when it did not: the thread is left to finish on its own and
// the job must not be freed by the caller (it still writes it).
int WaitForLegacyJob7081(VRXTest7081* job, uint32_t limitMs, uint32_t graceMs,
                         uint32_t pollMs = 200);

// The steps the worker calls, each through this table so that a test can put
// recording stand-ins in their place. Every entry returns nonzero on success
// and leaves its cause in the job (ErrorCode and the rest) on failure.
struct LegacyWorkerSteps7081 {
    using Step = int (*)(VRXTest7081* job);
    // The modes' own steps.
    Step UpdateIspProcedure;
    Step CardReset;
    Step ReadSerialToList;
    Step ForceRom;
    Step ClearSmart;
    Step EraseSystemBlock;
    Step UpdateIspSerial;
    Step Qc;
    Step DramTest;
    // The full run's steps, in their order.
    int (*CompareFlashId)(VRXTest7081* job, uint32_t unused);
    Step CheckFlashMaker;
    Step CheckSerialNumber;
    int (*CheckRdt)(VRXTest7081* job, uint32_t checkOnly);
    uint32_t (*SaveRdtEcc)(VRXTest7081* job);
    uint32_t (*CheckLts)(VRXTest7081* job);
    Step KeepIdTable;
    Step Pretest;
    Step CheckPretest;
    Step Mpisp;
    Step WriteIdTable;
    Step WriteCid;
    Step DownloadIsp;
    Step ResetCpu;
    Step TestUnitReady;
    Step VerifyDiskSize;
    Step CheckAes;
    Step SaveOriginalBad;
    Step ShowCapacity;
    Step CheckIdTable;
    Step CopyCompare;
    Step CleanCopyCompare;
    Step FormatDisk;
};
// The table the workers call through; a test changes entries and puts the
// real steps back with ResetLegacyWorkerSteps (no worker may run meanwhile).
LegacyWorkerSteps7081& LegacyWorkerSteps();
void ResetLegacyWorkerSteps();

// The wait of WaitForLegacyJob7081 between two looks at DoneFlag: it may
// return early when a job ends, and returns the milliseconds that passed.
// Tests replace it to count time without waiting; nullptr puts the real
// one back.
using LegacyJobWaitFunction = uint32_t (*)(const VRXTest7081* job, uint32_t milliseconds);
void SetLegacyJobWait(LegacyJobWaitFunction wait);

// The error a job its owner gave up on is booked under.
inline constexpr uint32_t kErrorTimeout7081 = 144;
// Books a job whose wait returned 0 as a failed time-out (144) in the
// counters and the per-error table, unless its worker booked its own end
// first; its worker's epilogue then books nothing. 1 when booked here.
// Reads only the job's port number, which its worker never writes.
int BookAbandonedJob7081(VRXTest7081* job);
