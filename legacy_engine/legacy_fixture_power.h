// A power cycle of the drive through its fixture, waiting until the drive
// answers again. No step of a run calls it; it stands for the tools that do.
#pragma once

#include "legacy_engine/legacy_job.h"

// The fixture cuts the port's power (F1 81 01 06), then up to six power
// requests 5 s apart ask whether the drive is back. 1 when a request came
// back with the fixture's signature and the drive ready, 0 when the power
// could not be cut or the drive never came back.
int ForceIDPower7081(VRXTest7081* job);
