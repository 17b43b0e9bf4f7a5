#include "devio/page_scan.h"

#include "devio/drive_scan.h"
#include "state/setting_flags.h"

namespace {

// The tester type is cleared before the drives are found again, so that it
// names what this scan found.
void ClearScanTables() {
    g_TesterType = kTesterPlainDisk;
    g_FixtureFlagA = 0;
    g_FixtureFlagB = 0;
    ClearPortScanTables();
}

}  // namespace

bool WalkPageScanDisks(const PageDiskWalk& walk) {
    if (walk.clearFirst) ClearScanTables();
    RescanDrives();
    const bool fixedPorts = SettingFlags.ENABLESORTUSB != 0;
    if (fixedPorts && walk.slotUpdate != PageDiskWalk::kNoSlotUpdate) {
        SearchUsbPort(walk.slotUpdate);
        if (walk.afterSlotUpdate) walk.afterSlotUpdate();
    }
    if (!walk.clearFirst) ClearScanTables();
    const bool skipOwnDisks = !fixedPorts || walk.skipOwnDisksWhenFixed;
    int nextPort = 1;
    for (int disk = 0; disk < kMaxDisks && nextPort <= walk.lastPort; ++disk) {
        if (skipOwnDisks && (static_cast<uint32_t>(disk) == g_SystemDisk ||
                             static_cast<uint32_t>(disk) == g_ProgramDisk)) {
            continue;
        }
        const int letter = DiskDriveIdTable[disk] >= kFirstLetterDriveId
                               ? DiskDriveIdTable[disk]
                               : disk + kFirstLetterDriveId;
        // A drive that was found but failed keeps its port, so that its row
        // says why and the next drive does not take its number.
        if (ScanSingleUsbDeviceForPage(disk, letter, nextPort, nullptr) != 0 ||
            PortFoundFlags[nextPort]) {
            ++nextPort;
        }
        if (walk.fixedPortsPlainOnly && fixedPorts && g_TesterType.load() != kTesterPlainDisk) {
            ClearPortScanTables();
            return false;
        }
    }
    return true;
}
