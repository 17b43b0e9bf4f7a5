/*
 * Returns devio's shared state to its program-start values by calling the reset of each owner; the
 * WWN table and the detected controller are written here directly.
 */
#include "devio/devio_reset.h"

#include <cstring>

#include "devio/config_list.h"
#include "devio/drive_link.h"
#include "devio/drive_scan.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "devio/wwn_table.h"

void ResetDevioState() {
    ResetDriveScanTables();
    ResetUsbPortMap();
    ResetConfigList();
    std::memset(g_WwnTable, 0, sizeof g_WwnTable);
    DetectedController.store(-1);
    ResetDriveLinks();
    SetVendorSleep(nullptr);
    ForgetVendorReplies(INVALID_HANDLE_VALUE);
    SetVendorReplyObserver(nullptr);
}
