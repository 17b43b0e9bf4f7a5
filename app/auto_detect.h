// Auto-test mode: the Test page scans again and again on a worker
// (AUTO_DETECT_THREAD, ScanDevice) while its launcher timer starts each idle
// port whose drive the last scan found. Drives come and go one by one; a
// port that runs is left alone by every scan.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "state/limits.h"

class CTestPageDlg;

// What ScanDevice hands the page at its end (index port): the user-interface
// thread reads it only while no ScanDevice runs (detectRunning is 0).
struct AutoTestState {
    AutoTestState() = default;
    // A scan still going is waited for.
    ~AutoTestState();
    AutoTestState(const AutoTestState&) = delete;
    AutoTestState& operator=(const AutoTestState&) = delete;

    // The drive answered with a valid flash ID (the scan's ready flag).
    int32_t detected[kMaxPorts + 1] = {};
    // A drive was on the port.
    int32_t present[kMaxPorts + 1] = {};
    // The port's drive as the scan recorded it: its DriveId (0xFF none) and
    // its physical drive number (-1 none), by which a drive finds its port
    // again at the next scan.
    uint8_t driveId[kMaxPorts + 1] = {};
    int32_t disk[kMaxPorts + 1] = {};
    // The flash-ID reply of the port's drive (1024 bytes, made on first use).
    std::array<std::unique_ptr<uint8_t[]>, kMaxPorts + 1> reply;
    // The port boxes as auto-test mode began (auto batch mode waits for all).
    int32_t portEnable[kMaxPorts + 1] = {};
    int32_t allReady = 0;
    // The end of the serial range was said in a box this auto-test session.
    bool serialEndSaid = false;
    // How many ports the page shows, read on its thread for the worker.
    int portCount = kMaxPorts;
    std::thread detectThread;

    // Forgets every port (auto-test mode begins).
    void Clear();
};

// The worker's entry: ScanDevice, then the page's detect-running flag
// cleared. Returns 1.
int AUTO_DETECT_THREAD(CTestPageDlg* page);
// One auto-test scan (on the worker): refreshes the ports that do not run
// and shows what changed. The caller has set detectRunning.
void ScanDevice(CTestPageDlg& page);
// The port a drive goes to: the port that had it at the last scan, else the
// first free port the page shows, else 255.
int PortForDrive(const CTestPageDlg& page, int disk);

// Start's road in auto-test mode: buttons, tester, images, the first scan
// and the launcher timer. False, with the page as before, when the images
// do not load.
bool StartAutoTestMode(CTestPageDlg& page);
// Start pressed again: the launcher stops and the scan still running ends;
// ports already started run to their end.
void StopAutoTestMode(CTestPageDlg& page);
// The launcher timer's tick (on the user-interface thread).
void AutoTestTick(CTestPageDlg& page);

// The flash maker column of a new drive: the maker's name and, when the
// flash-ID reply marks it (byte 9 bit 7), its cell type from byte 42.
std::string FlashMakerText(uint8_t maker, const uint8_t* reply);

// Empties the run's cells (every list column shown) of all 16 rows.
void ClearRunColumns(CTestPageDlg& page);
