#include "legacy_engine/legacy_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_bad_tables.h"
#include "legacy_engine/legacy_capacity.h"
#include "legacy_engine/legacy_check_pretest.h"
#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_copy_compare.h"
#include "legacy_engine/legacy_disk_format.h"
#include "legacy_engine/legacy_dram.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_id_table.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_isp_update.h"
#include "legacy_engine/legacy_job_settings.h"
#include "legacy_engine/legacy_lts.h"
#include "legacy_engine/legacy_modes.h"
#include "legacy_engine/legacy_mpisp.h"
#include "legacy_engine/legacy_pretest.h"
#include "legacy_engine/legacy_pretest_poll.h"
#include "legacy_engine/legacy_qc.h"
#include "legacy_engine/legacy_rdt.h"
#include "legacy_engine/legacy_rdt_ecc.h"
#include "legacy_engine/legacy_results.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "legacy_engine/legacy_tester_update.h"
#include "platform/debug.h"
#include "state/legacy_state.h"
#include "state/run_state.h"

namespace {

LegacyWorkerSteps7081 RealSteps() {
    LegacyWorkerSteps7081 steps{};
    steps.UpdateIspProcedure = UpdateISPProcedure7081;
    steps.CardReset = CardReset7081;
    steps.ReadSerialToList = ReadSerialToList7081;
    steps.ForceRom = DoForceToROMcode7081;
    steps.ClearSmart = ClearSmartAndFormat7081;
    steps.EraseSystemBlock = EraseSystemBlock7081;
    steps.UpdateIspSerial = UpdateISPSerialNumber7081;
    steps.Qc = DoQCProcedure7081;
    steps.DramTest = DramTest7081;
    steps.CompareFlashId = CompareFlashId7081;
    steps.CheckFlashMaker = CheckFlashMaker7081;
    steps.CheckSerialNumber = CheckSerialNumber7081;
    steps.CheckRdt = Check_RDT7081;
    steps.SaveRdtEcc = SaveRDTEccFiles7081;
    steps.CheckLts = CheckLTS7081;
    steps.KeepIdTable = KeepIDTable7081;
    steps.Pretest = Pretest7081;
    steps.CheckPretest = CheckPretest7081;
    steps.Mpisp = DL_MPISP7081;
    steps.WriteIdTable = WriteIDTable7081;
    steps.WriteCid = WriteCID7081;
    steps.DownloadIsp = DL_ISP7081;
    steps.ResetCpu = DoResetCPU7081;
    steps.TestUnitReady = DoTestUnitReady7081;
    steps.VerifyDiskSize = VerifyDiskSize7081;
    steps.CheckAes = CheckAES7081;
    steps.SaveOriginalBad = SaveOriginalBad7081;
    steps.ShowCapacity = ShowPortCapacity7081;
    steps.CheckIdTable = CheckIDTable7081;
    steps.CopyCompare = DoCopyCompare7081;
    steps.CleanCopyCompare = DoCleanCopyCompare7081;
    steps.FormatDisk = FormatDiskAfterMP;
    return steps;
}

LegacyWorkerSteps7081 g_steps = RealSteps();
// Held across each call of the owner, so that once the owner withdraws no
// worker (even one its run gave up on) is still calling it.
std::mutex g_ownerLock;
LegacyOwnerWindow* g_owner = nullptr;

// Wakes the waiters of WaitForLegacyJob7081 when a worker ends. Only these
// are touched after DoneFlag is up: the job may be gone by then. They are
// never destroyed, since a worker its owner gave up on may still be ending
// while the program exits.
std::mutex& g_doneMutex = *new std::mutex;
std::condition_variable& g_doneSignal = *new std::condition_variable;

uint32_t RealJobWait(const VRXTest7081* job, uint32_t milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(g_doneMutex);
    g_doneSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                          [job] { return job->DoneFlag != 0; });
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return static_cast<uint32_t>(passed.count());
}
std::atomic<LegacyJobWaitFunction> g_jobWait{RealJobWait};

void SignalJobEnded() {
    std::lock_guard lock(g_doneMutex);
    g_doneSignal.notify_all();
}

constexpr uint32_t kIspPollRounds = 6;
constexpr uint32_t kIspPollWaitMs = 2000;
constexpr uint32_t kDetailResetFailed = 1;
constexpr uint32_t kDetailTurFailed = 2;
constexpr uint32_t kDetailNotInIsp = 3;
constexpr uint32_t kDetailAesFailed = 145;
constexpr uint32_t kErrorNotInIsp = 80;
constexpr uint32_t kErrorTestUnitReady = 88;
constexpr uint32_t kErrorFormat = 166;
constexpr uint32_t kPhaseTurFailed = 33;
constexpr uint32_t kPhaseCopyCompare = 42;
constexpr uint32_t kPhaseQc = 43;
constexpr uint32_t kPhaseFormat = 44;

// The fixture's result lamps: F1 81 01 04 and the three status bytes.
void SendFixtureStatus(VRXTest7081* job, uint8_t s0, uint8_t s1, uint8_t s2) {
    const uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x04, s0, s1, s2};
    SendPortCDB(job, cdb, nullptr, 0, 0);
}

// A step failed: it should have left its cause. One that did not is
// booked under the step's own code, never as a pass.
bool Failed(VRXTest7081* job) {
    if (job->ErrorCode == 0) job->ErrorCode = job->StepCode;
    return false;
}

// A step whose result the sequence does not test must not leave its error
// behind for the epilogue to find.
template <typename Call>
void Ignored(VRXTest7081* job, Call call) {
    const uint32_t error = job->ErrorCode;
    const uint32_t sub = job->SubCode;
    call();
    job->ErrorCode = error;
    job->SubCode = sub;
}

bool Stopped(VRXTest7081* job) {
    return CheckPortTimeout7081(job) != 0;
}

void Mark(VRXTest7081* job, LegacyStepMark mark, uint8_t value) {
    job->StepMarks[mark] = value;
}

// A mode's outcome: a success clears ErrorCode, a failure keeps its cause.
bool Settle(VRXTest7081* job, bool ok) {
    if (!ok) return Failed(job);
    job->ErrorCode = 0;
    return true;
}

// The reset after the downloads and the wait for the controller to come back
// in its ISP firmware.
bool ResetAndCheckIsp(VRXTest7081* job, const LegacyWorkerSteps7081& s) {
    Ignored(job, [&] { s.CompareFlashId(job, 0); });
    if (!s.ResetCpu(job)) {
        job->DetailCode = kDetailResetFailed;
        return Failed(job);
    }
    if (!s.TestUnitReady(job)) {
        // The drive did not come back: a failure like any other, so that
        // the port is booked and its owner sees DoneFlag.
        job->DetailCode = kDetailTurFailed;
        job->PhaseCode = kPhaseTurFailed;
        job->ErrorCode = kErrorTestUnitReady;
        return false;
    }
    job->PhaseCode = 0;
    SetPortStatusText7081(job, "Check ISP running");
    for (uint32_t round = 0; round < kIspPollRounds; ++round) {
        if (s.CompareFlashId(job, 0) && job->IspRunning) return true;
        VendorWait(kIspPollWaitMs);
        s.CompareFlashId(job, 0);
        if (job->IspRunning) return true;
        if (round == kIspPollRounds - 1) {
            job->DetailCode = kDetailNotInIsp;
            job->ErrorCode = kErrorNotInIsp;
            return false;
        }
        VendorWait(kIspPollWaitMs);
    }
    return false;
}

// Before the first command of a run that reads the job's settings files
// (the full run, the QC alone, the DRAM test): files that hold what their
// fields refuse fail the job, which sends nothing. Its steps would read the
// defaults instead, build them into the drive and pass it by them.
bool SettingsRefused(VRXTest7081* job) {
    const std::string problems = LegacyJobSettingsProblems7081(job);
    if (problems.empty()) return false;
    platform::debug::OutputDebugStringF("[VX7081Thread]: settings refused:\r\n%s\r\n",
                                        problems.c_str());
    job->SettingsProblem = problems.substr(0, problems.find("\r\n"));
    job->ErrorCode = kStepSettings;
    return true;
}

// The full run's steps in their order; true when the run passed.
bool FullRun(VRXTest7081* job, const LegacyWorkerSteps7081& s) {
    const bool noDevice = g_LegacyNoDevice != 0;
    job->StepCode = kStepSettings;
    if (SettingsRefused(job)) return false;
    job->StepCode = kStepFlashIdFirst;
    if (!s.CompareFlashId(job, 0)) return Failed(job);
    if (job->CheckFlashMaker) {
        job->StepCode = kStepFlashMaker;
        if (!s.CheckFlashMaker(job)) return Failed(job);
    }
    if (!noDevice && !job->NoInitialText) SetPortStatusText7081(job, "Initial");
    if (g_TesterType == kTesterFixture) SendFixtureStatus(job, 0x00, 0x00, 0x01);

    if (job->CheckRdt) {
        job->StepCode = kStepRdt;
        if (job->RdtOnly) {
            if (!s.CheckRdt(job, 1)) return Failed(job);
        } else if (g_BridgeType == 0) {
            if (!job->SkipSerialCheck && !s.CheckSerialNumber(job)) return Failed(job);
            if (!s.CheckRdt(job, 0)) return Failed(job);
            if (job->SaveRdtEcc && !s.SaveRdtEcc(job)) return Failed(job);
            if (Stopped(job)) return false;
        }
    }
    if (job->CheckLts) {
        job->StepCode = kStepLts;
        if (g_BridgeType == 0) {
            if (!job->SkipSerialCheck && !s.CheckSerialNumber(job)) return Failed(job);
            if (!s.CheckLts(job)) return Failed(job);
            if (Stopped(job)) return false;
        }
    }
    if (job->KeepIdTable && job->IspRunning) {
        job->StepCode = kStepKeepIdTable;
        if (!s.KeepIdTable(job)) return Failed(job);
        if (Stopped(job)) return false;
    }
    if (job->DoPretest) {
        Mark(job, kMarkPretest, kMarkRunning);
        job->StepCode = kStepPretest;
        if (!s.Pretest(job)) return Failed(job);
        if (Stopped(job)) return false;
        Mark(job, kMarkPretest, kMarkDone);
        Mark(job, kMarkCheckPretest, kMarkRunning);
        job->StepCode = kStepCheckPretest;
        if (!s.CheckPretest(job)) return Failed(job);
        if (Stopped(job)) return false;
        Mark(job, kMarkCheckPretest, kMarkDone);
    }
    job->StepCode = kStepFlashIdAfterPretest;
    Ignored(job, [&] { s.CompareFlashId(job, 0); });
    CountPretestTime7081(job);

    job->StepCode = kStepMpisp;
    if (!s.Mpisp(job)) return Failed(job);
    if (job->WriteIdTable) {
        job->StepCode = kStepIdTableWrite;
        if (!s.WriteIdTable(job)) return Failed(job);
        if (Stopped(job)) return false;
    }
    const bool downloads = job->WriteCid || job->DownloadIsp || job->SaveOriginalBad;
    if (downloads) {
        Mark(job, kMarkCidIsp, kMarkRunning);
        job->StepCode = kStepCid;
        if (!s.WriteCid(job)) return Failed(job);
        job->StepCode = kStepIsp;
        if (!s.DownloadIsp(job)) return Failed(job);
        if (Stopped(job)) return false;
        Mark(job, kMarkCidIsp, kMarkDone);
    }
    // Without a drive there is nothing to reset or to check.
    if (noDevice) return false;

    if (downloads) {
        Mark(job, kMarkResetIspCheck, kMarkRunning);
        job->StepCode = kStepResetIspCheck;
        if (!ResetAndCheckIsp(job, s)) return false;
        if (Stopped(job)) return false;
        Mark(job, kMarkResetIspCheck, kMarkDone);
    }
    if (job->IspRunning) {
        job->StepCode = kStepCapacity;
        if (!s.VerifyDiskSize(job)) return Failed(job);
        if (job->CheckAes == 1 && !s.CheckAes(job)) {
            job->DetailCode = kDetailAesFailed;
            return Failed(job);
        }
    }
    if (job->SaveOriginalBad) {
        job->StepCode = kStepSaveOriginalBad;
        if (!s.SaveOriginalBad(job)) return Failed(job);
    }
    Ignored(job, [&] { s.ShowCapacity(job); });
    if (job->WriteIdTable && g_BridgeType == 0) {
        job->StepCode = kStepIdTableCheck;
        if (!s.CheckIdTable(job)) return Failed(job);
        if (Stopped(job)) return false;
    }
    if (job->DoCopyCompare) {
        job->StepCode = kStepCopyCompare;
        job->PhaseCode = kPhaseCopyCompare;
        Mark(job, kMarkCopyCompare, kMarkRunning);
        if (!s.CopyCompare(job)) return Failed(job);
        if (Stopped(job)) return false;
        Mark(job, kMarkCopyCompare, kMarkDone);
        if (!job->SkipCleanCopyCompare) {
            job->StepCode = kStepCleanCopyCompare;
            Mark(job, kMarkCleanCopyCompare, kMarkRunning);
            if (!s.CleanCopyCompare(job)) return Failed(job);
            if (Stopped(job)) return false;
            Mark(job, kMarkCleanCopyCompare, kMarkDone);
        }
    }
    if (job->QcCheck1 || job->QcCheck2) {
        job->StepCode = kStepQc;
        job->PhaseCode = kPhaseQc;
        Mark(job, kMarkQc, kMarkRunning);
        if (!s.Qc(job)) return Failed(job);
        Mark(job, kMarkQc, kMarkDone);
    }
    if (job->FormatAfterRun) {
        job->StepCode = kStepFormat;
        job->PhaseCode = kPhaseFormat;
        if (!s.FormatDisk(job)) return Failed(job);
        if (Stopped(job)) return false;
    }
    job->ErrorCode = 0;
    job->StepCode = kStepRunPassed;
    job->PhaseCode = 0;
    Mark(job, kMarkFinal, kMarkDone);
    return true;
}

// The modes that replace the full run; false when the job runs the full run.
bool RunMode(VRXTest7081* job, const LegacyWorkerSteps7081& s) {
    if (job->IspUpdateMode) {
        job->StepCode = kStepIspUpdateMode;
        // A stop request (the run's time-out) ends it between its steps.
        if (Settle(job, s.UpdateIspProcedure(job) && !CheckPortTimeout7081(job) &&
                            s.CardReset(job) && !CheckPortTimeout7081(job) &&
                            s.ReadSerialToList(job)))
            job->SubCode = 0;
    } else if (job->ForceRomMode) {
        g_ForceRomCodeFlag = 0;
        job->StepCode = kStepForceRomMode;
        Settle(job, s.ForceRom(job));
    } else if (job->ClearSmartMode) {
        job->StepCode = kStepClearSmartMode;
        Settle(job, s.ClearSmart(job));
    } else if (job->EraseSystemBlockMode) {
        job->StepCode = kStepForceRomMode;
        Settle(job, s.EraseSystemBlock(job));
    } else if (job->UpdateIspSnMode) {
        job->StepCode = kStepUpdateIspSnMode;
        if (s.UpdateIspSerial(job) && s.CardReset(job) && s.CompareFlashId(job, 0)) {
            s.ShowCapacity(job);
            job->ErrorCode = 0;
            job->SubCode = 0;
        } else {
            Failed(job);
        }
    } else if (job->QcOnlyMode) {
        job->StepCode = kStepQcOnlyMode;
        g_LegacyQcOnlyRequest = 0;
        if (Settle(job, !SettingsRefused(job) && s.Qc(job))) job->QcOnlyPassed = 1;
    } else if (job->DramTestMode) {
        job->StepCode = kStepDramTestMode;
        job->DramTestPassed = 0;
        job->DramFailKind = 0;
        const bool passed = !SettingsRefused(job) && s.DramTest(job) != 0;
        g_DramTestRequest = 0;
        if (Settle(job, passed)) job->DramTestPassed = 1;
    } else {
        return false;
    }
    return true;
}

// Tells the fixture, books the result and raises DoneFlag: every way out of
// the worker ends here.
void Epilogue(VRXTest7081* job, int32_t statusColumn, int32_t serialColumn) {
    bool reachable = true;
    if (job->ErrorCode == kErrorFormat) {
        // The format closed the drive; the fixture and the tester are told
        // through a handle of our own.
        platform::storage::DriveHandle handle = platform::storage::kInvalidDriveHandle;
        PortClaim claim;
        if (claim.Take(static_cast<int>(job->PortNumber), job->Holder) &&
            OpenDriveHandle(claim.pass(), static_cast<int>(job->PortNumber), &handle, 0)) {
            job->DriveHandle = handle;
        } else {
            reachable = false;
        }
    }
    if (reachable) {
        if (g_TesterType == kTesterFixture) {
            if (job->ErrorCode == 0) {
                SendFixtureStatus(job, 0x01, 0x00, 0x00);
            } else {
                SendFixtureStatus(job, 0x00, 0x01, 0x00);
            }
        }
        if (g_LegacyStartedUp != 0 && g_TesterType == kTesterGenesys) {
            EndPretestPolling7081(job->DriveHandle);
        }
    }
    if (g_LegacyDailyLog != 0) WriteDailyLog7081(job);
    {
        std::lock_guard<std::mutex> hold(g_ownerLock);
        if (g_owner != nullptr) g_owner->KillPortTimer(job->PortIndex + 3);
    }

    if (g_LegacyNoDevice == 0) {
        if (job->Booked.Exchange(1) != 0) {
            // Its owner gave up on it and booked it as a time-out already.
        } else if (job->ErrorCode != 0) {
            g_LegacyLastResult = 1;
            CountLegacyError(job->ErrorCode, job->PortNumber);
            g_FailCount.fetch_add(1);
            Mark(job, kMarkFinal, kMarkRunning);
            g_TotalCount.fetch_add(1);
        } else {
            g_LegacyLastResult = 0;
            g_PassCount.fetch_add(1);
            g_TotalCount.fetch_add(1);
        }
        ReportPortResult7081(job, job->ErrorCode, job->SubCode);
        if (job->PortIndex < static_cast<uint32_t>(kMaxPorts)) {
            PortStepCodes[job->PortIndex].store(job->StepCode);
            PortErrorCodes[job->PortIndex].store(job->PhaseCode);
        }
        job->EndTime = GetPortLocalTime();
        job->DoneFlag = 1;
    } else {
        StatusColumnIndex = statusColumn;
        SerialColumnIndex = serialColumn;
        job->DoneFlag = 1;
        g_LegacyNoDevice = 0;
        g_LegacyLastResult = 0;
    }
}

// The thread body: the worker, then the waiters' wake-up. A worker that
// threw never reached its own DoneFlag; the owner must still see it end.
void RunWorker(int (*worker)(VRXTest7081*), VRXTest7081* job) {
    try {
        worker(job);
    } catch (...) {
        platform::debug::OutputDebugString("Legacy worker ended by an exception\n");
        if (job->ErrorCode == 0) job->ErrorCode = job->StepCode != 0 ? job->StepCode : 1;
        job->DoneFlag = 1;
    }
    SignalJobEnded();
}

}  // namespace

void SetLegacyOwnerWindow(LegacyOwnerWindow* owner) {
    std::lock_guard<std::mutex> hold(g_ownerLock);
    g_owner = owner;
}

LegacyOwnerWindow* GetLegacyOwnerWindow() {
    std::lock_guard<std::mutex> hold(g_ownerLock);
    return g_owner;
}

LegacyWorkerSteps7081& LegacyWorkerSteps() {
    return g_steps;
}

void ResetLegacyWorkerSteps() {
    g_steps = RealSteps();
}

void SetLegacyJobWait(LegacyJobWaitFunction wait) {
    g_jobWait = wait != nullptr ? wait : RealJobWait;
}

int VX7081Thread(VRXTest7081* job) {
    const LegacyWorkerSteps7081 steps = g_steps;
    const int32_t statusColumn = StatusColumnIndex;
    const int32_t serialColumn = SerialColumnIndex;
    job->PretestBad = 0;
    job->DramTestPassed = 0;
    job->QcOnlyPassed = 0;
    job->DramFailKind = 0;
    job->DramFailed = 0;
    job->ErrorCode = 0;
    job->ErrorDetail = 0;
    job->SubCode = 0;
    job->DramResult = 0;
    job->DetailCode = 0;
    job->StepCode = 0;
    job->PhaseCode = 0;
    job->CapacitySectors = 0;
    job->PretestSeconds = 0;
    job->FlashIdSaved = 0;
    job->SettingsProblem.clear();
    platform::debug::OutputDebugString("Into VX7081 thread!!");
    // The drive stays the job's while its worker runs, even once the run
    // that started it has given up on a worker hung in a command.
    PortClaim drive;
    drive.Take(static_cast<int>(job->PortNumber), job->Holder);
    if (g_LegacyNoDevice != 0) {
        StatusColumnIndex = 0;
        SerialColumnIndex = 0;
    }
    try {
        if (!RunMode(job, steps)) FullRun(job, steps);
    } catch (const std::exception& e) {
        // A step that threw failed: the port is booked like any failure.
        platform::debug::OutputDebugStringF("[VX7081Thread]: step %u ended by %s\n", job->StepCode,
                                            e.what());
        if (job->ErrorCode == 0) Failed(job);
    }
    Epilogue(job, statusColumn, serialColumn);
    return 0;
}

int VRXTest7081::Begin() {
    DoneFlag = 0;
    Booked = 0;
    int (*worker)(VRXTest7081*) = g_LegacyUpdateTester != 0 ? UpdateTesterThread : VX7081Thread;
    try {
        Thread = new std::thread(RunWorker, worker, this);
    } catch (const std::exception&) {
        // No worker will raise it: the owner must not wait for one.
        Thread = nullptr;
        DoneFlag = 1;
        return 0;
    }
    return 1;
}

int WaitForLegacyJob7081(VRXTest7081* job, uint32_t limitMs, uint32_t graceMs, uint32_t pollMs) {
    if (pollMs == 0) pollMs = 1;
    uint64_t passed = 0;
    bool stopAsked = false;
    const uint64_t deadline = static_cast<uint64_t>(limitMs) + graceMs;
    while (job->DoneFlag == 0) {
        if (!stopAsked && passed >= limitMs) {
            job->StopFlag = 1;
            stopAsked = true;
        }
        if (passed >= deadline) break;
        passed += g_jobWait.load()(job, pollMs);
    }
    std::thread* thread = job->Thread;
    if (job->DoneFlag == 0) {
        // The worker overstays: it keeps the job; nobody may free it now.
        if (thread != nullptr) {
            thread->detach();
            delete thread;
            job->Thread = nullptr;
        }
        return 0;
    }
    if (thread != nullptr) {
        if (thread->joinable()) thread->join();
        delete thread;
        job->Thread = nullptr;
    }
    return 1;
}

int BookAbandonedJob7081(VRXTest7081* job) {
    if (job->Booked.Exchange(1) != 0) return 0;
    g_LegacyLastResult = 1;
    CountLegacyError(kErrorTimeout7081, job->PortNumber);
    g_FailCount.fetch_add(1);
    g_TotalCount.fetch_add(1);
    return 1;
}
