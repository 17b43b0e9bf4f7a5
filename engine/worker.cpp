#include "engine/worker.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/transport.h"
#include "engine/check_steps.h"
#include "engine/copy_compare.h"
#include "engine/download_steps.h"
#include "engine/identity_steps.h"
#include "engine/port_object.h"
#include "engine/qc_procedure.h"
#include "engine/rdt_check.h"
#include "engine/result_codes.h"
#include "engine/secure_unlock.h"
#include "engine/step_frame.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/run_state.h"
#include "state/setting_flags.h"

namespace {

std::atomic<EngineSleepFunction> g_sleep{nullptr};
std::atomic<StepObserver> g_stepObserver{nullptr};

void SetStep(VRXTest* test, uint32_t stepCode) {
    test->stepCode = stepCode;
    StepObserver observer = g_stepObserver.load(std::memory_order_acquire);
    if (observer != nullptr) observer(test, stepCode);
}

void Banner(VRXTest* test, const char* label, const char* line) {
    char text[128];
    std::snprintf(text, sizeof text, "\r\n ------------ %s ---------------- \r\n", label);
    PortLog(test, text);
    PortLog(test, line);
}

void Pass(VRXTest* test) {
    test->stepCode = kStepPass;
    test->errorCode = 0;
    test->report.result = kReportPass;
}

// The tester's command of the prologue; the drive's answer does not matter.
void SendTesterCommand(VRXTest* test) {
    const uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x04, 0x00, 0x00, 0x01};
    CmdStatus status{};
    SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 0, nullptr, 30, test->image.driveHandle);
}

// Opens the port's debug log; false when it cannot be created.
bool OpenDebugLog(VRXTest* test) {
    test->stepCode = kStepDebugLog;
    const std::string path = PortDebugLogPath(test->programFolder, test->image.port);
    platform::fs::CreateDirectories(std::string(test->programFolder) + "\\Log file");
    test->debugLog = platform::fs::CreateFile(path, platform::fs::Disposition::kCreateAlways);
    return test->debugLog != platform::fs::kInvalidFileHandle;
}

// The full run. Each failed step ends it at once with its codes in place.
void FullRun(VRXTest* test) {
    PortImageRecord& im = test->image;
    PortReportRecord& rep = test->report;
    uint8_t* stage = rep.stage;

    SetStep(test, kStepCompareFlashId);
    if (!CompareFlashId(test)) return;
    if (!im.AdjustChannelCE) {
        SetStep(test, kStepCeBalance);
        if (!CheckFlashCEBalace(test)) return;
    }
    if (im.CHECKRDT) {
        SetStep(test, kStepCheckRdt);
        Banner(test, "STEP 0-0", "Check RDT. ");
        if (!Check_RDT(test) || CheckPortTimeout(test)) return;
    }
    if (im.PRETEST) {
        SetStep(test, kStepForceRom);
        Banner(test, "STEP 1", "VX7092 Force to RomCode first. ");
        stage[kStagePretestRoad] = kStageStarted;
        if (!DoForceToROMcode(test)) return;
        SetStep(test, kStepShim);
        Banner(test, "STEP 2", "Download Shim7092.bin ");
        if (!DL_Shim(test) || CheckPortTimeout(test)) return;
        SetStep(test, kStepMpPackage);
        Banner(test, "STEP 3", "Download MP7092.bin ");
        if (!DL_MP_Package(test)) return;
        if (!test->IntelL06B) {
            SetStep(test, kStepFlashIdChange);
            if (!Check_MicronIntel_WillnotChangeByRomCode(test)) return;
        }
        SetStep(test, kStepRunPretest);
        Banner(test, "STEP 4", "Run Pretest ");
        if (!RunPretest(test)) return;
        stage[kStagePretestRoad] = kStageFinished;
        stage[kStagePretestCheck] = kStageStarted;
        if (CheckPortTimeout(test)) return;
        SetStep(test, kStepCheckPretest);
        Banner(test, "STEP 5", "Check Pretest ");
        if (!CheckPretest(test)) return;
        stage[kStagePretestCheck] = kStageFinished;
    }
    if (im.DOWNLOADISP) {
        SetStep(test, kStepIsp);
        Banner(test, "STEP 6", "Download ISP7092.bin ");
        stage[kStageIspDownload] = kStageStarted;
        if (CheckPortTimeout(test) || !DL_ISP(test)) return;
        stage[kStageIspDownload] = kStageFinished;
        stage[kStageIspCheck] = kStageStarted;
        SetStep(test, kStepCheckIsp);
        PortLog(test, "Check Download ISP7092.bin Status ");
        if (!Check_ISPDownloadSuccess(test)) return;
        stage[kStageIspCheck] = kStageFinished;
        if (im.PROGRAMEFUSE) {
            SetStep(test, kStepEfuse);
            Banner(test, "STEP 6-1", "Program eFuse ");
            if (!Program_eFuse(test) || CheckPortTimeout(test)) return;
        }
        SetStep(test, kStepResetCpu);
        Banner(test, "STEP 7", "Reset CPU ");
        if (!DoResetCPU(test) || CheckPortTimeout(test)) return;
        if (QuerySecureFwState(test) == 2) {
            SetStep(test, kStepUnlock);
            if (!DoAuthenticateUnlock(test)) return;
        }
        SetStep(test, kStepIspRunning);
        Banner(test, "STEP 7-1", "Reset CPU ");
        if (!DoCheckISPRunning(test)) return;
        if (test->b17Flash && test->DoBackupCapTest) {
            SetStep(test, kStepBackupCap);
            if (!DoBackupCapTestAndCheckResult(test)) return;
        }
        if (CheckPortTimeout(test)) return;
        if (QuerySecureFwState(test) == 2 && !UpdatePSIDMSID(test)) return;
        if (test->ShowPPID && test->ISP_TYPE != 1) {
            SetStep(test, kStepWritePpid);
            rep.ppidState = 2;
            if (!DoWritePPID(test)) return;
            rep.ppidState = 1;
        }
    }
    SetStep(test, kStepDeviceInfo);
    Banner(test, "STEP 8", "Get Device information ");
    if (!DoGetDeviceInfo(test) || CheckPortTimeout(test)) return;
    if (test->firmwareState == 2 || test->firmwareState == 4) {
        SetStep(test, kStepVerifyDiskSize);
        Banner(test, "STEP 8-1", "Verify Disk Size ");
        if (!VerifyDiskSize(test) || CheckPortTimeout(test)) return;
    }
    if (im.COPYCOMPARE) {
        SetStep(test, kStepCopyCompare);
        Banner(test, "STEP 9", "Copy Compare ");
        stage[kStageCopyCompare] = kStageStarted;
        if (!DoCopyCompare(test, 0)) return;
        stage[kStageCopyCompare] = kStageFinished;
        if (CheckPortTimeout(test)) return;
        SetStep(test, kStepCleanCopyCompare);
        stage[kStageCleanCopyCompare] = kStageStarted;
        if (!DoCleanCopyCompare(test, 0)) return;
        stage[kStageCleanCopyCompare] = kStageFinished;
        if (CheckPortTimeout(test)) return;
    }
    if (im.QC) {
        SetStep(test, kStepQc);
        Banner(test, "STEP 10", "QC ");
        stage[kStageQc] = kStageStarted;
        if (!DoQCProcedure(test)) return;
        stage[kStageQc] = kStageFinished;
        if (CheckPortTimeout(test)) return;
    }
    ShowPortCapacity(test);
    Pass(test);
}

// The fixed sequence of the second command path: signed firmware, DRAMSET
// and pretest loads checked by the secure status; one stop check only.
void SignedRun(VRXTest* test) {
    uint8_t* stage = test->report.stage;
    SetStep(test, kStepCompareFlashId);
    if (!CompareFlashId(test)) return;
    if (!test->image.AdjustChannelCE) {
        SetStep(test, kStepCeBalance);
        if (!CheckFlashCEBalace(test)) return;
    }
    if (test->image.CHECKRDT) {
        SetStep(test, kStepCheckRdt);
        Banner(test, "STEP 0-0", "Check RDT. ");
        if (!Check_RDT(test) || CheckPortTimeout(test)) return;
    }
    SetStep(test, kStepForceRom);
    Banner(test, "STEP 0-1", "Force to RomCode first. ");
    if (!DoForceToROMcode(test)) return;
    SetStep(test, kStepMpPackage);
    Banner(test, "STEP 1", "Download MPISP");
    if (!DL_MP_Package(test)) return;
    SetStep(test, kStepDramSet);
    Banner(test, "STEP 2", "Download DramSet");
    if (!DL_DramSet(test)) return;
    SetStep(test, kStepRunPretest);
    Banner(test, "STEP 3", "Download Pretest");
    stage[kStagePretestRoad] = kStageStarted;
    if (!DL_Pretest(test)) return;
    EngineSleep(8000);
    stage[kStagePretestRoad] = kStageFinished;
    stage[kStagePretestCheck] = kStageStarted;
    SetStep(test, kStepCheckPretest);
    Banner(test, "STEP 4", "Check Pretest ");
    if (!CheckPretest(test)) return;
    stage[kStagePretestCheck] = kStageFinished;
    stage[kStageIspDownload] = kStageStarted;
    SetStep(test, kStepIsp);
    Banner(test, "STEP 5", "Download ISP7092.bin ");
    if (!DL_ISP(test)) return;
    EngineSleep(5000);
    stage[kStageIspDownload] = kStageFinished;
    stage[kStageIspCheck] = kStageStarted;
    SetStep(test, kStepResetCpu);
    Banner(test, "STEP 6", "Reset CPU ");
    if (!DoResetCPU(test)) return;
    SetStep(test, kStepIspRunning);
    Banner(test, "STEP 6-1", "Reset CPU ");
    if (!DoCheckISPRunning(test)) return;
    SetStep(test, kStepVerifyDiskSize);
    Banner(test, "STEP 6-2", "Verify Disk Size ");
    if (!VerifyDiskSize(test)) return;
    SetStep(test, kStepDeviceInfo);
    Banner(test, "STEP 7", "Get Device information ");
    if (!DoGetDeviceInfo(test)) return;
    ShowPortCapacity(test);
    Pass(test);
}

void QcOnlyRun(VRXTest* test) {
    uint8_t* stage = test->report.stage;
    SetStep(test, kStepQc);
    Banner(test, "STEP 10", "QC ");
    stage[kStageQc] = kStageStarted;
    if (!DoQCProcedure(test)) return;
    stage[kStageQc] = kStageFinished;
    if (CheckPortTimeout(test)) return;
    if (!DoGetDeviceInfo(test) || !VerifyDiskSize(test)) {
        stage[kStageQc] = kStageStarted;
        return;
    }
    ShowPortCapacity(test);
    Pass(test);
}

void ChangerRun(VRXTest* test) {
    // Each write waits for no stop: a port stopped before it writes nothing.
    if (CheckPortTimeout(test)) return;
    SetStep(test, kStepSnChanger);
    if (test->snChangerFlag && !UpdateIDTable(test)) return;
    if (CheckPortTimeout(test)) return;
    SetStep(test, kStepPsidChanger);
    if (test->psidChangerFlag) {
        if (test->snChangerFlag && QuerySecureFwState(test) == 2) {
            SetStep(test, kStepUnlock);
            if (!DoAuthenticateUnlock(test)) return;
        }
        if (!UpdatePSIDMSID(test)) return;
    }
    if (!DoGetDeviceInfo(test) || !VerifyDiskSize(test)) return;
    ShowPortCapacity(test);
    Pass(test);
}

// A single-step mode: the step, pass on success, the capacity cells either way.
void ServiceRun(VRXTest* test, uint32_t stepCode, int (*step)(VRXTest*)) {
    SetStep(test, stepCode);
    if (step(test)) Pass(test);
    ShowPortCapacity(test);
}

// The prologue; false when the run ends before a mode runs.
bool Prologue(VRXTest* test, const char* logLine, const char* debugLine, bool askUnlock) {
    test->ResetPortRun();
    if (SettingFlags.ENDEBUGLOG) {
        if (!OpenDebugLog(test)) return false;
        PortLog(test, logLine);
    }
    platform::debug::OutputDebugString(debugLine);
    ShowStatus(test, "Initial");
    if (g_TesterType == 1) SendTesterCommand(test);
    // A stop that came after the port's driver last looked, before this
    // thread began: no command goes to the drive.
    if (CheckPortTimeout(test)) return false;
    if (askUnlock && QuerySecureFwState(test) == 2) {
        SetStep(test, kStepUnlock);
        if (!DoAuthenticateUnlock(test)) return false;
    }
    return true;
}

}  // namespace

std::string PortDebugLogPath(const std::string& programFolder, int port) {
    return programFolder + "\\Log file\\VX7092_Port" + std::to_string(port) + ".log";
}

void SetStepObserver(StepObserver observer) {
    g_stepObserver.store(observer, std::memory_order_release);
}

void SetEngineSleep(EngineSleepFunction sleep) {
    g_sleep.store(sleep, std::memory_order_release);
}

void EngineSleep(uint32_t milliseconds) {
    EngineSleepFunction sleep = g_sleep.load(std::memory_order_acquire);
    if (sleep != nullptr) {
        sleep(milliseconds);
    } else {
        platform::sysinfo::Sleep(milliseconds);
    }
}

bool CheckPortTimeout(VRXTest* test) {
    // The stop-all reaches the worker here at once, not only when the port's
    // driver next passes it on.
    if (StopAllFlag.load(std::memory_order_acquire) != 0) test->RequestStop();
    if (test->timeoutFlag.load(std::memory_order_acquire) == 0) return false;
    test->stepCode = kStepStopped;
    return true;
}

void EndPortRun(VRXTest* test) {
    if (test->debugLog != platform::fs::kInvalidFileHandle) {
        platform::fs::CloseHandle(test->debugLog);
        test->debugLog = platform::fs::kInvalidFileHandle;
    }
    test->events->ProgressDone(test->image.port);
    const int index = test->image.port - 1;
    if (index >= 0 && index < kMaxPorts) {
        PortStepCodes[index].store(test->stepCode, std::memory_order_release);
        PortErrorCodes[index].store(test->errorCode, std::memory_order_release);
    }
    ReportPortResult(test);
    test->report.endTime = GetPortLocalTime();
    test->events->Finished(test->image.port, test->stepCode, test->errorCode);
    test->MarkFinished();
}

int VX7092Thread(VRXTest* test) {
    if (Prologue(test, "Start to VX7092 thread !!\r\n", "Into VX7092 Thread!!", true)) {
        if (test->eraseSystemBlockMode) {
            ServiceRun(test, kStepEraseSystemBlock, EraseSystemBlock);
        } else if (!test->clearSmartMode &&
                   (test->snChangerFlag == 1 || test->psidChangerFlag == 1) &&
                   !test->EnInitCardWithSNChanger) {
            ChangerRun(test);
        } else if (!test->clearSmartMode && !test->QCTestOnly && test->OnlyCheckIfMixedFlash) {
            ServiceRun(test, kStepMixedFlash, CheckIfMixedFlash);
        } else if (!test->clearSmartMode && !test->QCTestOnly) {
            FullRun(test);
        } else if (!test->clearSmartMode) {
            QcOnlyRun(test);
        } else {
            ServiceRun(test, kStepClearSmart, ClearSmartAndFormat);
        }
    }
    EndPortRun(test);
    return 0;
}

int GVX7092Thread(VRXTest* test) {
    if (Prologue(test, "Start to G VX7092 thread !!\r\n", "Into G VX7092 Thread!!", false)) {
        SignedRun(test);
    }
    EndPortRun(test);
    return 0;
}
