/*
 * Holds the shared fixture state and resets it field by field, since its atomics cannot be copied.
 */
#include "state/fixture_state.h"

FixtureState g_Fixture;

void ResetFixtureState() {
    g_Fixture.comOpen = 0;
    g_Fixture.busy = 0;
    g_Fixture.multiPort = 0;
    g_Fixture.portCount = kMaxPorts;
    for (auto& flag : g_Fixture.ready) flag = 0;
    for (auto& flag : g_Fixture.hubStatus) flag = 0;
    g_Fixture.startPending = 0;
}
