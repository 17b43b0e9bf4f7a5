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
