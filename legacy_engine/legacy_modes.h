// The one-shot modes of the VX7081 run that the worker runs instead of the
// production sequence: force the controller back into its boot ROM code,
// erase the system blocks, clear SMART and unformat. Each sets its own error
// code, shows its name as the port's status and ends with a controller
// reset; 1 on success, 0 on failure with the failing command in SubCode.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The controller register that holds the force-ROM bit (bit 6 of its first
// byte): F0 2A reads it, F1 2B writes it. The address argument is not used:
// both always address that register. length is a multiple of 512.
int VendorRead2A7081(VRXTest7081* job, uint32_t address, uint32_t length, void* buffer);
int VendorWrite2B7081(VRXTest7081* job, uint32_t address, uint32_t length, const void* buffer);
// F0 2C with nothing around it (no error code, no wait of its own).
int SendResetCPU7081(VRXTest7081* job);

// ErrorCode 25 "Force ROM Code Fail".
int DoForceToROMcode7081(VRXTest7081* job);
// ErrorCode 23 "Erase System Block Fail": SubCode 2 when the flash-ID read
// fails or its reply names blocks no ISP copy can be (nothing erased).
int EraseSystemBlock7081(VRXTest7081* job);
// ErrorCode 21 "Clear S.M.A.R.T. and UnFormat Fail".
int ClearSmartAndFormat7081(VRXTest7081* job);
