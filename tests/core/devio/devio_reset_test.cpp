/*
 * Fills the shared devio tables and globals with values a fresh program would not hold, calls
 * ResetDevioState once and then reads them back. Plain data is compared directly. The drive link
 * record and the vendor wait hook are checked through behaviour instead, by asking for a handle's
 * road and by counting waits. The marks must all be in place before the reset, and the wait
 * counter is cleared before its hook is installed.
 */
#include "devio/devio_reset.h"

#include <gtest/gtest.h>

#include <cstring>

#include "devio/config_list.h"
#include "devio/drive_link.h"
#include "devio/drive_scan.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "devio/wwn_table.h"
#include "state/setting_flags.h"

namespace {

int g_sleeps = 0;
void CountSleep(uint32_t) {
    ++g_sleeps;
}

// Every table devio shares, written as a scan and a run would leave them,
// comes back to what a fresh program starts with.
TEST(DevioReset, EveryTableComesBackToItsStartValue) {
    // Runs up to and including kMaxPorts, because ports count from 1 and entry 0 exists as well.
    for (int port = 0; port <= kMaxPorts; ++port) {
        PortDriveTable[port] = 3;
        PortDiskTable[port] = 3;
        PortFoundFlags[port] = 1;
        PortCardFlags[port] = 1;
        PortTransportModes[port] = kTransportAta;
        PortScanFailures[port] = kScanNoAnswer;
    }
    g_PortFoundCount = 7;
    std::memset(DiskDriveIdTable, 'K', sizeof DiskDriveIdTable);
    for (DiskLetterRecord& record : DiskLetterTable) record = {9, {'K', 'L', 'M', 'N'}};
    std::memset(g_ReservedLetterTable, 'Q', sizeof g_ReservedLetterTable);
    std::memset(g_AssignedLetterTable, 'R', sizeof g_AssignedLetterTable);
    g_SystemDisk = g_ProgramDisk = 2;
    g_TesterType = kTesterGenesys;
    g_FixtureFlagA = g_FixtureFlagB = g_BridgeType = 1;
    std::memset(g_UsbSlotValid, 1, sizeof g_UsbSlotValid);
    UsbDiskTable.count = 4;
    std::snprintf(UsbDiskTable.names[0], kDevicePathSize, "%s", "\\\\?\\usb#disk");
    std::memset(UsbPortSlotTable, 5, sizeof UsbPortSlotTable);
    UsbWalkPortCounter = 12;
    std::snprintf(UsbWalkPath, sizeof UsbWalkPath, "%s", "hub");
    static char name[kConfigNameSize] = "Config A";
    // The buffer is static because its address stays in g_ConfigList after the test returns. An
    // entry that already has a buffer keeps it. The reset must empty the text but leave the
    // pointer usable, since the check below reads through it.
    if (g_ConfigList[0] == nullptr) g_ConfigList[0] = name;
    std::snprintf(g_ConfigList[0], kConfigNameSize, "%s", "Config A");
    g_ConfigCount = 1;
    std::memset(g_WwnTable, 0x77, sizeof g_WwnTable);
    DetectedController = kDetectedChip7093;
    AttachDriveLink(2, MakeDriveLink(31, kTransportScsi));
    g_sleeps = 0;
    SetVendorSleep(CountSleep);

    ResetDevioState();

    EXPECT_EQ(PortDriveTable[1], kNoDriveId);
    EXPECT_EQ(PortDiskTable[16], -1);
    for (int port = 0; port <= kMaxPorts; ++port) {
        // The OR is zero only when all four entries are zero, so one check covers the port.
        EXPECT_EQ(PortFoundFlags[port] | PortCardFlags[port] | PortTransportModes[port] |
                      PortScanFailures[port],
                  0)
            << port;
    }
    EXPECT_EQ(g_PortFoundCount, 0u);
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        EXPECT_EQ(DiskDriveIdTable[disk], disk);
        EXPECT_EQ(DiskLetterTable[disk].disk, disk);
        // An unused letter slot holds 0xFF, while an unassigned entry of g_AssignedLetterTable
        // holds 0.
        EXPECT_EQ(DiskLetterTable[disk].letters[3], 0xFF);
        EXPECT_EQ(g_ReservedLetterTable[disk][0], 0xFF);
        EXPECT_EQ(g_AssignedLetterTable[disk], 0);
    }
    EXPECT_EQ(g_SystemDisk, 255u);
    EXPECT_EQ(g_ProgramDisk, 255u);
    EXPECT_EQ(g_TesterType.load(), kTesterPlainDisk);
    EXPECT_EQ(g_FixtureFlagA | g_FixtureFlagB | g_BridgeType, 0u);
    EXPECT_EQ(g_UsbSlotValid[15], 0u);
    EXPECT_EQ(UsbDiskTable.count, 0);
    EXPECT_EQ(UsbDiskTable.names[0][0], '\0');
    EXPECT_EQ(UsbPortSlotTable[0], 0u);
    EXPECT_EQ(UsbWalkPortCounter, 0u);
    EXPECT_EQ(UsbWalkPath[0], '\0');
    EXPECT_EQ(g_ConfigCount, 0);
    EXPECT_EQ(g_ConfigList[0][0], '\0');
    EXPECT_EQ(g_WwnTable[0], 0);
    EXPECT_EQ(DetectedController.load(), -1);
    // The record of port 2 is gone: the handle reads the settings again.
    SettingFlags.Vavira = 1;
    EXPECT_EQ(LinkForHandle(31, kTransportScsi).vendorRoad, VendorRoad::kDirectAta);
    VendorWait(0);
    EXPECT_EQ(g_sleeps, 0) << "the test's wait hook outlived the reset";
}

}  // namespace
