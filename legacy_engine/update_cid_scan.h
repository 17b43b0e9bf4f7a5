// The identity-update page's drive scan without its widgets: finding the
// drives of the 24 device slots, then for each port 1 to 16 opening its
// drive, bringing a tester's port out of its busy state, reading the flash-ID
// reply and showing what the drive holds (status, capacity, bad blocks,
// IDENTIFY texts, flash maker). The first ready port's identity is handed
// back so that the page fills its inputs from it.
//
// Everything here may run on a worker thread: it writes the rows only
// through UpdateCidRunHost, whose calls post to the page's thread.
#pragma once

#include <cstdint>
#include <string>

#include "devio/vendor.h"
#include "legacy_engine/update_cid_run.h"

// The columns of the page's report list.
enum UpdateCidColumn : int {
    kCidColItem = 0,
    kCidColProgress,
    kCidColStatus,
    kCidColCapacity,
    kCidColSerial,
    kCidColModel,
    kCidColFlash,
    kCidColBadBlock,
    kCidColFwVer,
    kCidColSpare,  // no heading
    kCidColumnCount
};

// Report-list colour indexes of the scan's texts.
inline constexpr int kCidScanColorNeutral = 10;
inline constexpr int kCidScanColorFail = 6;
inline constexpr int kCidScanColorReady = 7;

// The flash-ID reply's firmware state of a drive running its ISP firmware.
inline constexpr uint8_t kCidIspState = 2;

// IDENTIFY words first..last (inclusive) as text, each word's two bytes
// swapped; trailing blanks and NULs dropped.
std::string IdentifyWordsText(const uint8_t* identify512, int firstWord, int lastWord);

// What the first ready port gives the page's inputs.
struct UpdateCidScanFill {
    bool Filled = false;
    int Port = 0;
    std::string ModelName;        // IDENTIFY words 27-46
    std::string VendorText;       // words 129-159
    std::string FirmwareVersion;  // words 23-26
    std::string Serial;           // words 10-19
    bool CidRead = false;
    uint8_t Cid[128] = {};  // CID read reply bytes 384-511
};

struct UpdateCidScanResult {
    UpdateCidScanFill Fill;
    // The first flash ID the scan found (the one the run expects); all zero
    // when none.
    uint8_t ExpectedFlashId[6] = {};
    int ReadyPorts = 0;
};

// Whether the drive the discovery found on port is one to read: its card
// answered, or it answered as a controller of the family that the newer
// generation's model check refuses (a VX7081 names itself so); the legacy
// flash-ID read then decides.
bool UpdateCidPortHasCard(int port);
// The legacy flash-ID read (F0 20, 1024 bytes) on an open drive; 1 or 0.
int ReadUpdateCidFlashId(DriveHandle handle, uint8_t* reply1024);

// Clears the port map (no port present, drive 0xFF) and finds the drives of
// the device slots again; a found drive's port gets its present and ready
// marks and its device index. The system and program disks are skipped
// unless the fixed-port mode is on.
void EnumerateUpdateCidDrives(UpdateCidRunState& state);

// The per-port part of the scan for ports 1 to 16, after the enumeration:
// each port's row is written through host, the ready marks of ports that
// fail are cleared, the expected flash ID is set from the first port that
// has one (g_LegacyScanFlashId too), and the first ready ISP port's
// identity and CID are returned in Fill.
UpdateCidScanResult ScanUpdateCidPorts(UpdateCidRunState& state, UpdateCidRunHost& host);

// The cells of a ready ISP port from its open drive and its flash-ID reply:
// capacity (reply bytes 20-23 in sectors, shown in MB followed by capacityUnit: " MB" in
// the page's scan, " M" in the auto scan),
// bad blocks (F0 04 bytes 54-55), the Serial, Model and FW Ver cells from
// IDENTIFY (F0 3F) and the flash cell (maker of the expected flash ID, or of
// the port's own first ID when the scan has none, and the cell type).
void ShowUpdateCidPortInfo(UpdateCidRunHost& host, int port, DriveHandle handle,
                           const uint8_t* reply1024, const char* capacityUnit = " MB");
