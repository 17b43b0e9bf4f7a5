// The state that several subsystems share, in one include, with the reset
// that puts every piece of it back as a fresh program has it.
#pragma once

#include "state/fixture_state.h"
#include "state/limits.h"
#include "state/option_dialog_state.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "state/step_codes.h"
#include "state/tester_port_mapping.h"

// Every piece of shared state back to its start value (for tests, between
// one test and the next).
void ResetSharedState();
