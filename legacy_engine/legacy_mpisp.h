// The MPISP download of the VX7081 generation: the MPISP image is loaded
// into the controller's RAM and started, which takes the controller from ROM
// code to MPISP.
#pragma once

#include "legacy_engine/legacy_job.h"

// 1 when the MPISP image was loaded and started, else 0 with ErrorCode 54
// and the SubCode, DetailCode and PhaseCode of the failure.
int DL_MPISP7081(VRXTest7081* job);
