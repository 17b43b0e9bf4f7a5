// The frame every production step shares. Each step is an operation on the
// port object that returns 1 to go on or 0 to stop, having set the error code
// and, for a failed command, the command status value (the error class of
// its CmdStatus). The steps themselves are declared by their files:
// download_steps.h, check_steps.h, identity_steps.h, mpisp_steps.h,
// secure_unlock.h, rdt_check.h, copy_compare.h and qc_procedure.h.
#pragma once

#include <cstdint>

#include "devio/transport.h"

class VRXTest;

// Common frame of a step: status text set and shown, error code and command
// status value cleared.
void BeginStep(VRXTest* test, const char* statusText);
// Sets the status text and reports it as the port's status.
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
// Page 0 of the system block that a flash-ID reply names (length bytes into
// out); on failure error 180.
bool ReadSystemBlockPage(VRXTest* test, CmdStatus* status, const uint8_t* reply, uint8_t* out,
                         uint32_t length);
