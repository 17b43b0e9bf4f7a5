// Auto-test mode: the repeated scan on its worker and the launcher timer.
#include "app/auto_detect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/port_rows.h"
#include "app/report_list_sink.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/byte_helpers.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/random_ids.h"
#include "devio/serial_numbers.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "settings/config_writes.h"
#include "state/drive_owners.h"
#include "state/scan_state.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

constexpr uint32_t kTileColor = 0x80FFFF;
constexpr uint32_t kTileRed = 0xFF;
constexpr int kColorNeutral = 10;
constexpr int kColorReady = 7;
constexpr size_t kReplySize = 1024;
constexpr int kNoPort = 255;

// A row and tile through the page's port updater, remembered as the button
// scan remembers them.
void ShowPort(CTestPageDlg& page, int port, const std::string& row, int color,
              const std::string& tile, uint32_t tileColor, int tileSize, int bitmap) {
    g_TestPageScan.rowText[port] = row;
    g_TestPageScan.rowColor[port] = color;
    g_TestPageScan.tileText[port] = tile;
    UpdatePortItem(page, port, row, color, tile, tileColor, tileSize, bitmap);
}

void ShowStatus(int port, const std::string& text, int color) {
    g_TestPageScan.rowText[port] = text;
    g_TestPageScan.rowColor[port] = color;
    if (g_StatusColumn > 0 && g_pTestPageList != nullptr) {
        PostCellText(g_pTestPageList, port - 1, g_StatusColumn, text, color);
    }
}

void SetCell(int port, int column, const std::string& text) {
    if (column <= 0 || g_pTestPageList == nullptr) return;
    PostCellText(g_pTestPageList, port - 1, column, text, -1);
}

bool Running(int port) {
    return g_PortLaunch[port].state.load() == 1;
}

// A drive the scan found ready on a port it did not hold before: opened,
// read, shown; left not ready when it fails.
void ShowNewDrive(CTestPageDlg& page, int port, const uint8_t* reply) {
    // The scan's while it reads it; a drive another holder took since the
    // discovery is left to it.
    PortClaim claim;
    std::string holder;
    if (!claim.Take(port, DriveHolder("the scan"), &holder)) {
        PortCardFlags[port] = 0;
        ShowPort(page, port, DriveInUseText(port, holder), kColorNeutral, "N", kTileColor, 40,
                 kTileBitmapReady);
        return;
    }
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenDriveHandle(claim.pass(), port, &handle, 1)) {
        PortCardFlags[port] = 0;
        ShowPort(page, port, "Card Fail !", kColorNeutral, "X", kTileRed, 40, kTileBitmapReady);
        return;
    }
    ShowStatus(port, "Ready", kColorReady);
    const uint8_t* flashId = reply ? FindValidFlashId(reply) : nullptr;
    if (flashId == nullptr) {
        // Whether or not the list shows a status column: a drive without a
        // valid flash ID is never run.
        CloseDriveHandle(port, handle, 1);
        PortCardFlags[port] = 0;
        ShowPort(page, port, "FlashID is invalid!!", kColorNeutral, "X", kTileRed, 40,
                 kTileBitmapReady);
        return;
    }
    static const uint8_t kNone[6] = {};
    if (std::memcmp(g_DriveFlashId, kNone, 6) == 0) std::memcpy(g_DriveFlashId, flashId, 6);

    const uint32_t sectors = static_cast<uint32_t>(reply[20]) << 24 |
                             static_cast<uint32_t>(reply[21]) << 16 |
                             static_cast<uint32_t>(reply[22]) << 8 | reply[23];
    const int32_t megabytes = static_cast<int32_t>(sectors / 2048);
    g_TestPageScan.capacityMB[port] = megabytes;
    char text[32];
    std::snprintf(text, sizeof text, "%d M", megabytes);
    ShowPort(page, port, "Ready", kColorReady, text, kTileColor, 15, kTileBitmapReady);
    if (g_CapacityColumn > 0) {
        if (megabytes == 0) ShowStatus(port, "Can't Detect Drive!!", kColorNeutral);
        SetCell(port, g_CapacityColumn, text);
    }
    SetCell(port, g_ColumnIndex[6], FlashMakerText(g_DriveFlashId[0], reply));
    SetCell(port, g_ColumnIndex[7], "0");

    CmdStatus status{};
    uint8_t identify[512] = {};
    // What an earlier drive on the port gave is never this drive's serial.
    std::memset(PortDriveSerialTable[port - 1], 0, sizeof PortDriveSerialTable[port - 1]);
    if (ReadIdentify(&status, handle, identify, PortTransportModes[port])) {
        char serial[21] = {};
        for (int word = 0; word < 10; ++word) {
            // ATA strings keep the first character in each word's high byte.
            serial[2 * word] = static_cast<char>(identify[20 + 2 * word + 1]);
            serial[2 * word + 1] = static_cast<char>(identify[20 + 2 * word]);
        }
        std::memcpy(PortDriveSerialTable[port - 1], serial, sizeof serial);
        SetCell(port, g_SerialColumn, std::string(serial, 20));
    }
    CloseDriveHandle(port, handle, 1);
}

// The port's serial number by the page's rule; false (the port booked
// failed) when the rule gives none.
bool TakeAutoTestSerial(CTestPageDlg& page, PortLaunchRecord& r) {
    SerialRuleRecord& rule = page.RunSettings().serialRule;
    const int port = r.port;
    std::memset(r.serialNumber, 0, sizeof r.serialNumber);
    switch (rule.snRule) {
        case 0:
        case 1:
            // As Start's allocation: no number at or beyond the end of the
            // range is handed out.
            if (CompareBytesOrdered(reinterpret_cast<const uint8_t*>(rule.serialBegin),
                                    reinterpret_cast<const uint8_t*>(rule.serialEnd),
                                    sizeof rule.serialBegin)) {
                static constexpr const char* kEndText =
                    "Caution! Current serial number is same as end serial number!  ";
                BookEarlyFailure(page, port, kEndText, kErrorAllocFail);
                AutoTestState& at = page.RunState().autoTest;
                if (!at.serialEndSaid) {
                    at.serialEndSaid = true;
                    // After this tick: a box inside it would let the next
                    // tick run under it.
                    ui::post(&page, [] {
                        ui::MessageBox(kEndText, "Please check the serial number setting",
                                       ui::MB_OK);
                    });
                }
                return false;
            }
            std::memcpy(r.serialNumber, rule.serialBegin, 20);
            if (rule.snRule == 0) {
                char next[21];
                std::memcpy(next, rule.serialBegin, sizeof next);
                // A counter that wraps, or one not written back, would hand
                // the next drives numbers already given.
                if (!IncrementSerialNumber(0, next, rule.serialMask) ||
                    !WriteNextSerialBegin(page.ConfigPath(), next)) {
                    BookEarlyFailure(page, port, "Can't take the next serial number !!",
                                     kErrorAllocFail);
                    return false;
                }
                std::memcpy(rule.serialBegin, next, sizeof next);
            }
            break;
        case 2: {
            // Only the serial the scan read from this drive is kept.
            controls::CReportListCtrl* list = page.PortList();
            const std::string cell =
                list && g_SerialColumn > 0 ? list->GetItemText(port - 1, g_SerialColumn) : "";
            const std::string read(PortDriveSerialTable[port - 1],
                                   strnlen(PortDriveSerialTable[port - 1], 20));
            const std::string why =
                KeptSerialProblem(cell, read, static_cast<size_t>(std::max(rule.snLen, 0)));
            if (!why.empty()) {
                TraceLog("[AUTO_DETECT_THREAD]: port %d: %s", port, why.c_str());
                BookEarlyFailure(page, port, kSerialNotReadText, kErrorAllocFail);
                return false;
            }
            std::snprintf(r.serialNumber, sizeof r.serialNumber, "%.20s", cell.c_str());
            break;
        }
        case 3:
            if (rule.snLen >= 21) {
                BookEarlyFailure(page, port, "Caution! SN length > 20 over standard!  ",
                                 kErrorAllocFail);
                return false;
            }
            MakeRandomString(r.serialNumber, rule.snLen, port);
            break;
        default:
            break;
    }
    if (SettingFlags.SNALIGNRIGHT) AlignSerialRight(r.serialNumber);
    return true;
}

void StartDetectThread(CTestPageDlg& page) {
    AutoTestState& at = page.RunState().autoTest;
    if (at.detectThread.joinable()) at.detectThread.join();
    at.portCount = std::clamp(page.Layout().portCount, 1, kMaxPorts);
    // The window's one scan flag: a page's scan and this one never fill the
    // port tables at once (the next tick tries again).
    int32_t idle = 0;
    if (!g_TestPageScan.running.compare_exchange_strong(idle, 1)) return;
    page.RunState().detectRunning = 1;
    at.detectThread = std::thread(AUTO_DETECT_THREAD, &page);
}

// The tester's LEDs: which ports run and which have not passed.
void ShowTesterLeds(const TestPageRunState& state) {
    const uint32_t running = state.runningMask.load();
    const uint32_t notPassed = state.notPassedMask.load();
    uint8_t cdb[16] = {0xF0,
                       0x55,
                       static_cast<uint8_t>(running >> 8),
                       static_cast<uint8_t>(running),
                       static_cast<uint8_t>(notPassed >> 8),
                       static_cast<uint8_t>(notPassed)};
    SendTesterCommand(cdb);
}

// Starts the ports one by one away from the page's thread: a drive's power
// and bridge come up before the next one's.
void LaunchPorts(CTestPageDlg& page, std::vector<PortLaunchRecord*> records) {
    TestPageRunState& state = page.RunState();
    if (state.launcher.joinable()) state.launcher.join();
    state.launching = true;
    const int stagger = state.portStartStaggerMs;
    state.launcher = std::thread([&state, records = std::move(records), stagger] {
        for (size_t i = 0; i < records.size(); ++i) {
            if (i > 0) platform::sysinfo::Sleep(static_cast<uint32_t>(stagger));
            std::lock_guard lock(state.threadsMutex);
            state.portThreads.emplace_back(AUTO_BUILD_THREAD, records[i]);
        }
        state.launching = false;
    });
}

// Joins the port threads once none runs, so that a long auto-test session
// does not pile up ended threads.
void ReapPortThreads(TestPageRunState& state) {
    if (state.launching.load() || state.runningMask.load() != 0) return;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (Running(port)) return;
    }
    JoinRunThreads(state);
}

}  // namespace

std::string FlashMakerText(uint8_t maker, const uint8_t* reply) {
    const char* name = FlashMakerName(maker);
    std::string text = name ? name : "";
    if (reply[9] & 0x80) {
        text += "-";
        if (reply[42] & 0x40) {
            text += " (MLC)";
        } else if (reply[42] & 0x80) {
            text += " (TLC)";
        } else {
            text += " (SLC)";
        }
    }
    return text;
}

AutoTestState::~AutoTestState() {
    if (detectThread.joinable()) detectThread.join();
}

void AutoTestState::Clear() {
    std::fill(std::begin(detected), std::end(detected), 0);
    std::fill(std::begin(present), std::end(present), 0);
    std::fill(std::begin(driveId), std::end(driveId), kNoDriveId);
    std::fill(std::begin(disk), std::end(disk), -1);
    allReady = 0;
    serialEndSaid = false;
}

int PortForDrive(const CTestPageDlg& page, int disk) {
    const AutoTestState& at = page.RunState().autoTest;
    const int count = std::clamp(at.portCount, 1, kMaxPorts);
    for (int port = 1; port <= count; ++port) {
        if (at.disk[port] == disk) return port;
    }
    // A free port that no other drive held at the last scan: that drive
    // finds its own port again when its turn comes.
    for (int port = 1; port <= count; ++port) {
        if (!PortCardFlags[port] && !Running(port) && at.disk[port] < 0) return port;
    }
    for (int port = 1; port <= count; ++port) {
        if (!PortCardFlags[port] && !Running(port) && !PortFoundFlags[port]) return port;
    }
    return kNoPort;
}

void ScanDevice(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    AutoTestState& at = state.autoTest;
    const int count = std::clamp(at.portCount, 1, kMaxPorts);
    const bool fixed = SettingFlags.ENABLESORTUSB != 0;

    ClearPortScanTables();
    RescanDrives();
    if (fixed) SearchUsbPort(0);

    // A running port keeps its drive and its tables; the others start empty.
    bool inUse[kMaxDisks] = {};
    int32_t driveCount = 0;
    for (int port = 1; port <= count; ++port) {
        if (Running(port)) {
            const int disk = fixed ? port - 1 : PortDiskTable[port];
            if (disk >= 0 && disk < kMaxDisks) inUse[disk] = true;
            ++driveCount;
            continue;
        }
        PortFoundFlags[port] = 0;
        PortCardFlags[port] = 0;
        PortDriveTable[port] = kNoDriveId;
        PortScanFailures[port] = kScanOk;
        PortTransportModes[port] = 0;
        // A finished port keeps its result until a new drive starts there.
        if (g_PortLaunch[port].state.load() == 0) {
            PortStepCodes[port - 1] = 0;
            PortErrorCodes[port - 1] = 0;
        }
    }
    g_ScanDeviceCount = driveCount;

    uint8_t reply[kReplySize];
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        if (inUse[disk]) continue;
        if (!fixed && (static_cast<uint32_t>(disk) == g_SystemDisk ||
                       static_cast<uint32_t>(disk) == g_ProgramDisk)) {
            continue;
        }
        const int letter = DiskDriveIdTable[disk] > 'B' ? DiskDriveIdTable[disk] : 'C' + disk;
        // In fixed-port mode the drive number is the slot and names its own
        // port; the scan refuses a slot beyond the ports.
        const int port = fixed ? disk + 1 : PortForDrive(page, disk);
        if (port < 1 || port > count) continue;
        std::memset(reply, 0, sizeof reply);
        const int found = ScanSingleUsbDevice(disk, letter, port, reply);
        if (found >= 1 && found <= count && PortCardFlags[found] == 1) {
            auto& buffer = at.reply[static_cast<size_t>(found)];
            if (!buffer) buffer = std::make_unique<uint8_t[]>(kReplySize);
            std::memcpy(buffer.get(), reply, kReplySize);
            // The Parameter page's channel/CE choice offers this drive's flash.
            KeepScanFlashIdReply(reply);
            ++driveCount;
        }
    }
    g_ScanDeviceCount = driveCount;

    for (int port = 1; port <= count; ++port) {
        if (Running(port)) continue;
        const bool present = PortFoundFlags[port] != 0;
        const bool ready = PortCardFlags[port] == 1;
        const bool wasPresent = at.present[port] != 0;
        const bool wasDetected = at.detected[port] != 0;
        if (!present) {
            if (wasPresent) {
                ShowPort(page, port, "", kColorNeutral, "N", kTileColor, 40, kTileBitmapEmpty);
            }
            g_PortLaunch[port].state = 0;
        } else if (!ready && PortScanFailures[port] == kScanInUse) {
            // Another holder has the drive: not started, and said.
            std::string holder;
            DriveHeld(PortDiskTable[port], &holder);
            ShowPort(page, port, DriveInUseText(port, holder), kColorNeutral, "N", kTileColor, 40,
                     kTileBitmapReady);
            g_PortLaunch[port].state = 0;
        } else if (!ready) {
            if (!wasPresent || wasDetected) {
                ShowPort(page, port, "No Card !", kColorNeutral, "N", kTileColor, 40,
                         kTileBitmapReady);
            }
            g_PortLaunch[port].state = 0;
        } else if (!wasDetected) {
            ShowNewDrive(page, port, at.reply[static_cast<size_t>(port)].get());
        }
    }

    // What the launcher reads once this scan has ended.
    for (int port = 1; port <= count; ++port) {
        if (Running(port)) continue;
        at.detected[port] = PortCardFlags[port] == 1 ? 1 : 0;
        at.present[port] = PortFoundFlags[port] != 0 ? 1 : 0;
        at.driveId[port] = PortDriveTable[port];
        at.disk[port] = at.present[port] ? PortDiskTable[port] : -1;
    }
}

int AUTO_DETECT_THREAD(CTestPageDlg* page) {
    ScanDevice(*page);
    g_TestPageScan.running = 0;
    page->RunState().detectRunning = 0;
    return 1;
}

bool StartAutoTestMode(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    if (state.overallTimeoutArmed) {
        page.killTimer(tp::kTimerOverallTimeout);
        state.overallTimeoutArmed = false;
    }
    state.notPassedMask = 0xFFFF;
    state.runningMask = 0;
    RescanDrives();
    SearchTesterVolume();
    const uint8_t cdb[16] = {0xF0, 0x50, 0x01, 0x00, 0x00, 0x00};
    SendTesterCommand(cdb);
    // The images first: a port started on a set that did not load would be
    // programmed with nothing.
    if (!LoadRunImages(page)) return false;

    state.autoTestMode = true;
    page.EnableMainButtons(false, true);
    page.SetText(tp::IDC_START, "STOP");
    page.SetText(tp::IDC_SCAN, "");
    ClearRunColumns(page);
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);
    AutoTestState& at = state.autoTest;
    at.Clear();
    for (int port = 1; port <= kMaxPorts; ++port) {
        at.portEnable[port] =
            page.PortEnable(port) != 0 && page.IsChecked(tp::IDC_PORT_CHECK_BASE + port - 1) ? 1
                                                                                             : 0;
    }
    LoadSerialRule(page.ConfigPath().c_str(), page.RunSettings().serialRule, nullptr, nullptr);
    // The QC tool checks finished drives: as in Start's allocation, it takes
    // no serial numbers.
    if (SettingFlags.BeQCTool) page.RunSettings().serialRule.snRule = 4;

    StartDetectThread(page);
    state.animation = 0;
    CTestPageDlg* target = &page;
    page.onTimer(tp::kTimerAutoTest, 1000, [target] { RunOnTimer(*target, tp::kTimerAutoTest); });
    return true;
}

void StopAutoTestMode(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    state.autoTestMode = false;
    page.killTimer(tp::kTimerAutoTest);
    // The scan still going ends first: it writes the tables the next scan
    // and the next run read.
    AutoTestState& at = state.autoTest;
    if (at.detectThread.joinable()) {
        ui::RunOffUiThread([&at] { at.detectThread.join(); });
    }
    state.detectRunning = 0;
}

void AutoTestTick(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    static const char* const kFrames[10] = {"S",      "Sc",      "Sca",      "Scan",       "Scann",
                                            "Scanni", "Scannin", "Scanning", "Scanning !", ""};
    page.SetText(tp::IDC_SCAN, kFrames[state.animation % 10]);
    state.animation = (state.animation + 1) % 10;
    if (!state.autoTestMode) return;
    // The last scan is still running, or Scan Drive's own scan is.
    if (state.detectRunning.load() != 0 || g_TestPageScan.running.load() != 0) return;

    ReapPortThreads(state);
    AutoTestState& at = state.autoTest;
    at.allReady = 1;
    if (SettingFlags.ENAUTOBATCHMODE) {
        // A batch starts together: every chosen port holds a new drive.
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (at.portEnable[port] != 1) continue;
            if (!at.detected[port] || g_PortLaunch[port].state.load() != 0) {
                at.allReady = 0;
                break;
            }
        }
    }
    // Ports still being started by the last tick wait for the next one.
    if (at.allReady && !state.launching.load()) {
        std::vector<PortLaunchRecord*> starting;
        for (int port = 1; port <= kMaxPorts; ++port) {
            PortLaunchRecord& r = g_PortLaunch[port];
            // A port a run still holds (its thread not yet ended) is its run's.
            if (!at.detected[port] || r.state.load() != 0 || RunHoldsPort(port)) continue;
            ResetLaunchRecord(r, port, &page);
            // The drive is the run's before the port takes a serial number:
            // a drive another holder has is left alone, booked failed, and
            // costs none. From now on the next scan's knock never reaches it.
            if (!TakePortForRun(page, port)) {
                r.state = 2;
                continue;
            }
            if (!TakeAutoTestSerial(page, r)) {
                state.runClaims[port].Release();
                r.state = 2;
                continue;
            }
            // Running from here on: the next scan, which starts before the
            // port's thread does, leaves the port alone.
            r.state = 1;
            starting.push_back(&r);
        }
        if (!starting.empty()) LaunchPorts(page, std::move(starting));
    }
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (!at.detected[port]) state.notPassedMask.fetch_or(1u << (port - 1));
    }
    StartDetectThread(page);
    ShowTesterLeds(state);
}

void ClearRunColumns(CTestPageDlg& page) {
    controls::CReportListCtrl* list = page.PortList();
    if (list == nullptr) return;
    const int rows = std::min(kMaxPorts, list->GetItemCount());
    for (int row = 0; row < rows; ++row) {
        for (int column = 1; column <= 9; ++column) {
            if (g_ColumnIndex[column] > 0) list->SetItemText(row, g_ColumnIndex[column], "");
        }
    }
}
