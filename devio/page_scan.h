// The disk walk of a page's Scan Drive: the disk tables rebuilt, the
// fixed-port slots brought up to date where the page asks for it, the port
// tables cleared, then each disk 0-23 scanned onto the next free port. What
// a page then does with each port it found stays with the page.
//
// It runs on one thread at a time, under the guard the page holds (the
// window's one scan flag, or no production run on the ports), as every
// scan does (drive_scan.h).
#pragma once

#include <functional>

#include "state/limits.h"

// Shown by a page whose fixed-port mode found a test fixture.
inline constexpr const char* kFixedPortTesterRefusal =
    "[Fix Usb Port] function only support 'Not VRX Tester' device.";

struct PageDiskWalk {
    // The last port a found drive may take.
    int lastPort = kMaxPorts;
    // In fixed-port mode the slots are updated first with this argument to
    // SearchUsbPort (1 learns new disks, 0 only finds the known ones);
    // kNoSlotUpdate leaves them as the last scan left them.
    static constexpr int kNoSlotUpdate = -1;
    int slotUpdate = kNoSlotUpdate;
    // Called after the slot update, before the port tables are cleared.
    std::function<void()> afterSlotUpdate;
    // The port tables are cleared before the disk tables are rebuilt and the
    // slots updated, so that the disk numbers the slot update gives the
    // ports stand; otherwise they are cleared after the slot update.
    bool clearFirst = false;
    // The system and program disks are skipped in fixed-port mode too (where
    // a disk number otherwise names a slot).
    bool skipOwnDisksWhenFixed = false;
    // Fixed-port mode takes plain disks only: a test fixture ends the walk
    // with the port tables cleared again.
    bool fixedPortsPlainOnly = false;
};

// false when the walk stopped at a test fixture (fixedPortsPlainOnly); the
// page tells the user (kFixedPortTesterRefusal).
bool WalkPageScanDisks(const PageDiskWalk& walk);
