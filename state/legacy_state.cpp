#include "state/legacy_state.h"

std::atomic<int32_t> g_LegacySmartSwitchA{0};
std::atomic<int32_t> g_LegacyLongTimeoutSwitch{0};
std::atomic<int32_t> g_LegacyNoDevice{0};
std::atomic<uint32_t> g_SingleRunBusy{0};
std::atomic<uint8_t> g_SingleRunSlots[17] = {};

void ResetLegacyState() {
    g_LegacySmartSwitchA = 0;
    g_LegacyLongTimeoutSwitch = 0;
    g_LegacyNoDevice = 0;
    g_SingleRunBusy = 0;
    for (auto& slot : g_SingleRunSlots) slot = 0;
}
