// devio's own shared tables (the scan tables, the USB port map, the
// configuration list, the WWN table, the detected controller, the drive links
// of opened ports, the protocol's wait hook and this thread's last replies) in one reset, as a
// fresh program has them. Tests call it before each test, with ResetSharedState.
#pragma once

void ResetDevioState();

// Its parts, one per file that owns the tables.
void ResetDriveScanTables();  // drive_scan.cpp: every scan table as at program start
void ResetUsbPortMap();       // usb_port_map.cpp: the slot and disk tables, the walk
void ResetConfigList();       // config_list.cpp: no configuration listed
