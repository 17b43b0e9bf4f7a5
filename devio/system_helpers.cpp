/*
 * Answers questions about the machine through platform::sysinfo: the two version tests judge major
 * and minor numbers, and GetMacAddress turns six bytes into text.
 */
#include "devio/system_helpers.h"

#include <cstdint>
#include <cstdio>

#include "platform/debug.h"
#include "platform/sysinfo.h"
#include "ui/message_loop.h"

int IsVistaOrLater() {
    uint32_t major = 0, minor = 0;
    platform::sysinfo::GetOsVersion(&major, &minor);
    if (major >= 6) {
        platform::debug::OutputDebugString("Win vista or later version\n");
        return 1;
    }
    platform::debug::OutputDebugString("Win XP or previous version\n");
    return 0;
}

int IsWin8OrLater() {
    uint32_t major = 0, minor = 0;
    platform::sysinfo::GetOsVersion(&major, &minor);
    platform::debug::OutputDebugStringF("OS Major=%d, Minor=%d, bSuccess=%d\n",
                                        static_cast<int>(major), static_cast<int>(minor), 1);
    // Version 6.2 is Windows 8, hence the minor test for major 6 alone.
    return (major == 10 || (major == 6 && minor >= 2)) ? 1 : 0;
}

void PumpMessages() {
    ui::PumpPendingMessages();
}

int GetMacAddress(char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    // Emptied before the checks, so a failure leaves an empty string even when the buffer is too
    // small for the twelve digits and NUL.
    out[0] = '\0';
    uint8_t mac[6] = {};
    if (size < 13 || !platform::sysinfo::GetMacAddress(mac)) return 0;
    std::snprintf(out, size, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return 1;
}
