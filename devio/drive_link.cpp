/*
 * Keeps one DriveLink per port under a mutex, so that a command knowing only its handle finds the
 * roads chosen when the drive was opened. Attach and detach write one port's entry; LinkForHandle
 * searches them all and returns a copy, so a status set on that copy does not reach the table.
 */
#include "devio/drive_link.h"

#include <mutex>

#include "state/limits.h"
#include "state/setting_flags.h"

namespace {

// By port (entry 0 unused). Port threads attach and detach their own entry
// while the workers of other ports look theirs up.
std::mutex g_linksLock;
DriveLink g_links[kMaxPorts + 1];

bool ValidLinkPort(int port) {
    return port >= 1 && port <= kMaxPorts;
}

}  // namespace

DriveLink MakeDriveLink(DriveHandle handle, TransportMode transportMode) {
    DriveLink link;
    link.handle = handle;
    link.transportMode = transportMode;
    link.ataPassThrough = SettingFlags.ENABLEPATAPASSTHROUGHUDMA != 0;
    link.vendorRoad = SettingFlags.Vavira != 0 ? VendorRoad::kDirectAta : VendorRoad::kMailbox;
    return link;
}

void AttachDriveLink(int port, const DriveLink& link) {
    if (!ValidLinkPort(port) || link.handle == INVALID_HANDLE_VALUE) return;
    std::lock_guard<std::mutex> lock(g_linksLock);
    g_links[port] = link;
}

void DetachDriveLink(int port, DriveHandle handle) {
    if (!ValidLinkPort(port)) return;
    std::lock_guard<std::mutex> lock(g_linksLock);
    // A detach that comes late must not wipe the record of a drive opened since on the same port.
    if (g_links[port].handle == handle) g_links[port] = DriveLink{};
}

DriveLink LinkForHandle(DriveHandle handle, TransportMode transportMode) {
    // Empty entries hold INVALID_HANDLE_VALUE, so searching for it would match an unused port
    // instead of reading the settings.
    if (handle != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> lock(g_linksLock);
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (g_links[port].handle != handle) continue;
            DriveLink link = g_links[port];
            link.transportMode = transportMode;
            return link;
        }
    }
    return MakeDriveLink(handle, transportMode);
}

void ResetDriveLinks() {
    std::lock_guard<std::mutex> lock(g_linksLock);
    for (DriveLink& link : g_links) link = DriveLink{};
}
