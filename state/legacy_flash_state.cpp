/*
 * Holds the flash identification values and resets them one by one, so a thread reading meanwhile
 * can see old and new values mixed.
 */
#include "state/legacy_flash_state.h"

std::atomic<uint8_t> g_LegacyScanFlashId[5] = {};
std::atomic<uint8_t> g_LegacyExpectedFlashId[6] = {};
std::atomic<uint32_t> g_LegacyFlashMakerIndex{0};
std::atomic<uint32_t> g_LegacyChCeMask{kLegacyNoLayoutCheck};
std::atomic<uint32_t> g_LegacyCapacityMb{0};

void ResetLegacyFlashState() {
    for (auto& byte : g_LegacyScanFlashId) byte = 0;
    for (auto& byte : g_LegacyExpectedFlashId) byte = 0;
    g_LegacyFlashMakerIndex = 0;
    // Zero would not turn the layout check off; only the full mask does.
    g_LegacyChCeMask = kLegacyNoLayoutCheck;
    g_LegacyCapacityMb = 0;
}
