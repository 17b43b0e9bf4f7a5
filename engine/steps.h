// The production steps: each is an operation on the port object that returns
// 1 to go on or 0 to stop, having set the error code and, for a failed
// command, the command status value (the error class of its CmdStatus).
#pragma once

#include <cstdint>
#include <string>

#include "devio/transport.h"

class VRXTest;

// Common frame of a step: status text set and shown, error code and command
// status value cleared.
void BeginStep(VRXTest* test, const char* statusText);
// Sets the status text and shows it in the port's status cell.
void ShowStatus(VRXTest* test, const char* statusText);
// A trace line into the port's debug log (when it is open).
void PortLog(VRXTest* test, const char* text);
void PortLogF(VRXTest* test, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends a step as failed: the error code and, for a failed command, the error
// class of its status as the command status value. Returns 0.
int StepFail(VRXTest* test, uint32_t error, const CmdStatus* status = nullptr);
// A 1024-byte flash-ID read into reply; on failure the step's error.
bool ReadFlashIdReply(VRXTest* test, CmdStatus* status, uint8_t* reply, uint32_t error);
// The same through the retrying read, for the steps that wait out a restarting drive.
bool RetryFlashIdReply(VRXTest* test, CmdStatus* status, uint8_t* reply, uint32_t error);

// Download and pretest steps.
int DoForceToROMcode(VRXTest* test);
int DL_Shim(VRXTest* test);
int DL_MP_Package(VRXTest* test);
int RunPretest(VRXTest* test);
int CheckPretest(VRXTest* test);
int DL_ISP(VRXTest* test);
int Check_ISPDownloadSuccess(VRXTest* test);
int Program_eFuse(VRXTest* test);
int DoResetCPU(VRXTest* test);
int DoTestUnitReady(VRXTest* test);
int DoCheckISPRunning(VRXTest* test);
int DoGetDeviceInfo(VRXTest* test);
int DoGetSuperBlockBadNum(VRXTest* test, const uint8_t* parameter512);
int VerifyDiskSize(VRXTest* test);
void ShowPortCapacity(VRXTest* test);
// The error-4 text of a pretest result code.
std::string PretestResultText(uint8_t code);

// Flash checks of the full run.
int CompareFlashId(VRXTest* test);
int CheckFlashCEBalace(VRXTest* test);
int Check_MicronIntel_WillnotChangeByRomCode(VRXTest* test);
// 2 when an unlock is due, the firmware state otherwise (4 for a drive marked
// by its system block), 0 after a failed read.
int QuerySecureFwState(VRXTest* test);

// The reliability-test result check (rdt_check.h): 1 when the drive's test
// passed; its report files are written either way once the result is read.
int Check_RDT(VRXTest* test);

// Steps of later build stages: each fails with the "not built" error so that
// a configuration that reaches one can never pass.
int DoAuthenticateUnlock(VRXTest* test);
int EraseSystemBlock(VRXTest* test);
int ClearSmartAndFormat(VRXTest* test);
int CheckIfMixedFlash(VRXTest* test);
int UpdateIDTable(VRXTest* test);
int UpdatePSIDMSID(VRXTest* test);
int DoWritePPID(VRXTest* test);
int DoBackupCapTestAndCheckResult(VRXTest* test);
int DoCopyCompare(VRXTest* test, int argument);
int DoCleanCopyCompare(VRXTest* test, int argument);
int DoQCProcedure(VRXTest* test);
