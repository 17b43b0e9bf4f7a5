// The two numbers a port run ends with: the step code (which step ran last)
// and the error code (why it failed). The engine sets them; the Test page, the
// reports and the exit code read them.
#pragma once

#include <cstdint>

inline constexpr uint32_t kStepPass = 255;
inline constexpr uint32_t kStepStopped = 240;

// Step codes the workers set.
enum StepCode : uint32_t {
    kStepDebugLog = 1,
    kStepDeviceInfo = 2,
    kStepCompareFlashId = 3,
    kStepCeBalance = 4,
    kStepEraseSystemBlock = 5,
    kStepClearSmart = 6,
    kStepMixedFlash = 7,
    kStepForceRom = 16,
    kStepCheckRdt = 17,
    kStepShim = 32,
    kStepMpPackage = 33,
    kStepFlashIdChange = 34,
    kStepUnlock = 37,
    kStepDramSet = 38,
    kStepRunPretest = 48,
    kStepCheckPretest = 49,
    kStepIsp = 64,
    kStepEfuse = 65,
    kStepCheckIsp = 68,
    kStepSnChanger = 69,
    kStepPsidChanger = 70,
    kStepResetCpu = 80,
    kStepIspRunning = 81,
    kStepWritePpid = 83,
    kStepBackupCap = 84,
    kStepVerifyDiskSize = 96,
    kStepCopyCompare = 112,
    kStepCleanCopyCompare = 113,
    kStepQc = 128,
};

// Error codes of the download and pretest steps and of the checks they share.
enum ErrorCode : uint32_t {
    kErrNone = 0,
    kErrNotRomCode = 1,
    kErrNotShim = 2,
    kErrNotMpisp = 3,
    kErrPretestResult = 4,
    kErrNotIsp = 5,
    kErrCardSize = 6,
    kErrFlashIdMismatch = 7,
    kErrFlashIdCompare = 8,
    kErrCeLayout = 10,
    kErrCeUnbalance = 15,
    kErrIspBothFail = 37,
    kErrIsp0Fail = 38,
    kErrIsp1Fail = 39,
    kErrCidMismatch = 53,
    kErrSecureStatus = 128,
    kErrGetFwStatus = 160,
    kErrForceRomCmd = 161,
    kErrMoveCode = 162,
    kErrActiveShim = 163,
    kErrActiveCode = 164,
    kErrRunPretestCmd = 165,
    kErrGetPretestResult = 166,
    kErrResetCmd = 168,
    kErrTestUnitReady = 169,
    kErrReadFlashId = 170,
    kErrReadIdentify = 171,
    kErrEfuseKey = 172,
    kErrEfuseWrite = 173,
    kErrProductFlag = 174,
    kErrReadParam = 175,
    kErrReadSystemBlock = 180,
    kErrIspStatus = 181,
    kErrHardReset = 182,
    kErrSuperBlockBad = 186,
};

// Error codes of the secure unlock.
enum UnlockErrorCode : uint32_t {
    kErrUnlockSign = 44,
    kErrUnlockState = 45,
    kErrUnlockChallenge = 195,
    kErrUnlockAnswer = 196,
};

// Error codes of the copy-compare steps.
enum CopyCompareError : uint32_t {
    kErrBufferAlloc = 16,
    kErrCustomAlloc = 17,
    kErrCustomOpen = 18,
    kErrPatternAlloc = 19,
    kErrCopyWrite = 20,
    kErrCopyRead = 21,
    kErrCopyCompare = 22,
    kErrCopyCompareBytes = 23,
};

// Error codes of the QC procedure (53, the CID mismatch, is shared above).
enum QcErrorCode : uint32_t {
    kErrIdTable = 48,
    kErrModelName = 49,
    kErrVendorSpecific = 50,
    kErrSerial = 51,
    kErrFirmwareVersion = 52,
    kErrWwn = 54,
    kErrPsid = 64,
    kErrMsid = 65,
    kErrFormFactor = 67,
    kErrIspVersion = 68,
    kErrPretestOption = 69,
    kErrDiskType = 72,
    kErrSerialLength = 73,
};

// Error codes of the identity, check and MPISP steps.
enum IdentityErrorCode : uint32_t {
    kErrIntelIdDifferent = 9,
    kErrNotRomCodeFail = 11,
    kErrNotIspCode = 12,
    kErrModifySn = 24,
    kErrModifyWwn = 25,
    kErrModifyModel = 26,
    kErrReadIsp1Compare = 32,
    kErrReadIsp2Compare = 33,
    kErrChannelDieZero = 36,
    kErrPpidMismatch = 42,
    kErrBackupCapResult = 43,
    kErrDramSize = 55,
    kErrDualDram = 56,
    kErrDramVendor = 57,
    kErrDramClock = 58,
    kErrDiskSize = 66,
    kErrEnableDramEcc = 70,
    kErrForceDramEcc = 71,
    kErrMixedGrade = 112,
    kErrReadFlash = 176,
    kErrFindInfoBlock = 178,
    kErrIntelTypeCmd = 183,
    kErrEraseFlash = 184,
    kErrClearSmart = 185,
    kErrWritePpid = 189,
    kErrReadPpid = 190,
    kErrMicronB16 = 191,
    kErrIntelB16 = 192,
    kErrBackupCapRun = 193,
    kErrBackupCapResultCmd = 194,
    kErrWritePsid = 197,
    kErrUpdatePsid = 198,
    kErrReadPsid = 199,
    kErrWriteIdTable = 200,
    kErrReadCid = 201,
    kErrNoTcg = 202,
};
