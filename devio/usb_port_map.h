// The USB port map of fixed-port mode ([FUNCTION] ENABLESORTUSB): a walk over
// every host controller and every hub below it numbers the hub ports in a
// fixed order (all ports of a hub, then its hubs depth-first, controller
// after controller) and finds the USB disks that answer the vendor knock;
// the fixed-port file keeps the walk port id of each of the 16 slots so that
// a drive keeps its port number across re-plugging. Runs on the scanning
// thread; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devio/drive_scan.h"
#include "state/limits.h"

// The disks of the last walk, entry i at slot i.
struct UsbDiskTableRecord {
    int32_t count;
    uint32_t portIds[kMaxPorts];
    char names[kMaxPorts][kDevicePathSize];
};
extern UsbDiskTableRecord UsbDiskTable;
// The walk port id of each slot (slot i is port i + 1); 0 free.
extern uint32_t UsbPortSlotTable[kMaxPorts];
extern uint32_t UsbWalkPortCounter;
// The hub being walked, or the disk just found on it.
extern char UsbWalkPath[kDevicePathSize];

// The full walk: clears the disk table and the slots, walks controllers 0
// to 9 and returns the number of disks taken (0-16); entry i of names (each
// kDevicePathSize bytes) and portIds receives the disk table's entry i.
int EnumerateUsbDisks(char* const* names, uint32_t* portIds, int useRegistryOnNt4);
// Walks the root hub of one controller (index into the USB tree).
int EnumerateHostControllerSearch(int controller);
// The interface path of the disk behind the device with this driver key
// (the whole key); 1, or 0 with path unchanged.
int CM_Get_DevNode(char* path, size_t size, const char* driverKey);

// The walk without clearing the tables first; each disk of the table that
// no caller entry names (same name and port id) is added at the first
// caller entry without a name. The disk table's count.
int EnumerateUsbDisksKeepSlots(char* const* names, uint32_t* portIds, int useRegistryOnNt4);
// The disk interface path of the device named `device` in the tree being
// walked; 1, or 0 with path unchanged.
int GetDeviceInterfacePath(char* path, size_t size, const char* device);
// The present interfaces of a class, in walk order (only the disk class has
// any here): up to capacity paths of size bytes each; their number.
int GetDeviceInterfacePaths(const char* classGuid, char* const* paths, int capacity, size_t size);

// Windows versions this machine is not: always 0.
int IsWindowsMajor4();
int IsWin2000();
int IsWinVistaFamily();

// Hubs are named as the walk names them: "\\.\" and the hub's driver key
// (a root hub's too).
// Configuration descriptor `index` (from 0) of the device on a hub port,
// with its interfaces and endpoints; empty when the port holds no device or
// the device has no such configuration.
std::vector<uint8_t> GetConnectionDescriptor(const char* hubPath, int port, int index);
// Walks ports 1 to portCount of a hub, then the hubs on them: 1 as soon as
// a device's first interface is bulk-only mass storage (class 8, subclass
// 6, protocol 0x50) whose first endpoint carries 64-byte packets (a
// full-speed disk), else 0. depth is 0 for a root hub.
int EnumerateHubPortsDescriptors(const char* hubPath, int portCount, int depth);
// The same walk over the root hub of controller 0-9, and of the first.
int EnumerateRootHubDevices(int controller);
int EnumerateFirstControllerDevices();
// The instance number in the driver key of the device on a hub port: the
// number after the key's first backslash, or for a key without one (a
// Linux device name) the device's number on its bus; 0 when the port holds
// no device.
uint32_t GetDeviceConnectionDriverKey(const char* hubPath, int port);

// 1 when a text of at least 16 characters holds "2.0", one character, then
// "Enhanced" (a USB 2.0 enhanced host controller's description).
int IsEnhancedHostController(const char* text, size_t length);
// 1 when a configuration descriptor (length bytes with its interfaces)
// names a configuration string or an interface string.
int ParseConfigDescriptor(const uint8_t* descriptor, size_t length);

// The fixed-port file "<PortInfo_RootPath>:\VRX_Port_Info\FixUsbPort.set",
// [INITIAL] "PORTINDEX%d" for slots 0-15. Loading fills UsbPortSlotTable and
// returns the number of fixed ports; a slot whose value is not a walk port
// id (negative, not a number) or repeats an earlier slot's id is left free
// and reported in the debugger output. Saving writes every non-zero slot;
// 1, or 0 when the file could not be written.
int LoadFixedUsbPortSlots(const char* fixedPortFile);
int SaveFixedUsbPortSlots(const char* fixedPortFile);

// "\USBPort.Set" in the program folder; the length copied.
int GetUsbPortSetPath(char* out, size_t size);
