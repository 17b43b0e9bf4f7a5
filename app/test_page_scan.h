// The Test page's drive scan: finds the drives, reads each one's flash ID,
// parameter block and IDENTIFY data, and fills the port rows and tiles.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "state/limits.h"
#include "state/scan_state.h"

class CTestPageDlg;

// Result marks of a port after a scan (high byte 0xFF, low byte the reason).
inline constexpr int kMarkOpenFailed = 0xFF50;
inline constexpr int kMarkFlashIdNotRead = 0xFF51;
inline constexpr int kMarkFlashIdEmpty = 0xFF52;
inline constexpr int kMarkOtherModel = 0xFF53;
inline constexpr int kMarkHostSkip = 0xFF00;
inline constexpr int kMarkHostNoDevice = 0xFFFF;

// What the last scan found and showed. The scan writes it (on its own
// thread when it was started on the user-interface thread); it is read
// after the scan has returned.
struct TestPageScanState {
    // Set while a scan runs; tested and set in one step. The window's one
    // scan flag, which the pages' scans take too.
    std::atomic<int32_t>& running = g_PortScanRunning;
    std::atomic<int32_t> done{0};
    // Fixed-port mode: the first scan after start-up records the slots.
    int32_t firstFixedScan = 1;
    // A scan started by the bar-code entry keeps the bar-code flags.
    int32_t pendingFromBarcode = 0;
    // Bit port - 1 for each port whose card flag is 1; the two fields
    // beside it are written only.
    uint32_t readyPortMask = 0;
    uint32_t readyMaskHigh = 0;
    uint32_t readyMaskLow = 0;
    // The port check boxes as the scan read them (index port).
    int32_t portEnable[kMaxPorts + 1] = {};
    // Ports the auto-handler host named in its last "@START_TEST" (bit
    // port - 1); written by the host client.
    std::atomic<uint32_t> hostNamedPorts{0};
    // The SATA tester's volume, when one answered.
    bool testerKnown = false;
    char testerPath[256] = {};
    // What each port's row and tile show (index port).
    std::string rowText[kMaxPorts + 1];
    int32_t rowColor[kMaxPorts + 1] = {};
    std::string tileText[kMaxPorts + 1];
    // A drive is on the port but failed the scan (it did not open or
    // answer, or is not our controller): the run books it failed.
    bool failed[kMaxPorts + 1] = {};
    // Bad-block count and capacity (MB) each ready port reported.
    int32_t badBlocks[kMaxPorts + 1] = {};
    int32_t capacityMB[kMaxPorts + 1] = {};
    // A ready drive was outside its ISP: no SN changer values this run.
    bool snChangerOff = false;
    // Milliseconds the per-port loop took.
    int64_t elapsedMs = 0;
};
extern TestPageScanState g_TestPageScan;

// The IDENTIFY serial number of each port (index port - 1): 20 characters
// and a terminator; the scan clears 17 entries.
extern char PortDriveSerialTable[kMaxPorts + 1][21];
// The 64 bar-code flags that a scan clears unless the bar-code entry asked
// for it.
extern uint8_t g_BarcodeFlagTable[64];

// Scan Drive, OpenScan and every other scan request. Returns when the scan
// has ended. On the user-interface thread the device work runs on a worker
// while the caller keeps handling events (the page stays responsive); on
// any other thread it runs on that thread and the rows are updated on the
// user-interface thread.
void OnButtonScanusb(CTestPageDlg& page);

// The volume of a SATA tester (an LED fixture board) among the disks'
// letters, into testerKnown and testerPath; with [FUNCTION]
// ENABLELEDFIXTURE only. The disk tables must be current (RescanDrives).
void SearchTesterVolume();
// Sends the found tester a 6-byte command (the first 6 of 16), holding its
// disk for it; nothing when no tester is known or its disk is held. The
// call's result.
int SendTesterCommand(const uint8_t* cdb16);

// The maker name of a flash-ID maker byte, or null for an unknown byte.
const char* FlashMakerName(uint8_t maker);
// The first valid flash ID (known maker, bytes 1-5 not 0xFF) among the 32
// entries of a 1024-byte flash-ID reply; null when there is none.
const uint8_t* FindValidFlashId(const uint8_t* reply);
