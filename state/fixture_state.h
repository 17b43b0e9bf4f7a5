// The fixture serial link's shared state: what the link's reader marks, what
// the start logic and its timers read, and the flags the port threads test
// before they switch a fixture port off.
#pragma once

#include <atomic>
#include <cstdint>

#include "state/limits.h"

struct FixtureState {
    // 1 while the link is open; read by the port threads.
    std::atomic<int32_t> comOpen{0};
    // 1 while a send is in progress; taken by one atomic test-and-set.
    std::atomic<uint32_t> busy{0};
    // The framed replies ("#...%") and the all-ports reading of "#START%".
    // Nothing selects it: the fixtures in use are single-port.
    std::atomic<int32_t> multiPort{0};
    // Ports the fixture counts (1..portCount).
    int32_t portCount = kMaxPorts;
    // By port (entry 0 unused): seated and powered, as the fixture said.
    // Written by the reader, read and cleared by the user-interface thread.
    std::atomic<uint8_t> ready[kMaxPorts + 1] = {};
    // By port: the hub's own view of the port (nothing fills it yet).
    uint8_t hubStatus[kMaxPorts + 1] = {};
    // A fixture start waits for its missing ports (timers 0x1000 and 0x999).
    int32_t startPending = 0;
};
extern FixtureState g_Fixture;

void ResetFixtureState();
