// The Test page's drive scan.
#include "app/test_page_scan.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "app/port_rows.h"
#include "app/report_list_sink.h"
#include "app/run_preparation.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "controls/hover_button.h"
#include "controls/report_list.h"
#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/shared_helpers.h"
#include "devio/usb_port_map.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "state/scan_state.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

TestPageScanState g_TestPageScan;
char PortDriveSerialTable[kMaxPorts + 1][21];
uint8_t g_BarcodeFlagTable[64];

namespace {

constexpr uint32_t kTileColor = 0x80FFFF;
constexpr uint32_t kTileRed = 0xFF;
constexpr int kColorNeutral = 10;
constexpr int kColorFail = 6;
constexpr int kColorReady = 7;
constexpr int kFlashIdTableAt = 48;
constexpr int kFlashIdEntries = 32;

// Cleared at the start of every scan; nothing in this program reads them
// yet beyond the scan itself.
uint8_t g_ScanPortTableA[kMaxPorts + 1];
uint8_t g_ScanPortTableB[kMaxPorts];
uint8_t g_ScanPortTableC[kMaxPorts];
uint8_t g_ScanPortTableD[kMaxPorts + 1];
int32_t g_DiskUsable[kMaxDisks];
uint8_t g_PrevScanFlashIdentity[16];

// The scan under way began with the auto-handler host connected (one scan
// runs at a time): its marks are that host's.
bool g_scanForHost = false;

// A port's result mark from the scan: a mark the host's lot has taken (its
// time-out, or a start kept as the link went down) is what the host was
// told, and the scan never writes over it.
void ScanMark(int port, int stepCode, int errorCode) {
    ScanPortResultMark(port, stepCode, errorCode, g_scanForHost);
}

// Runs on the user-interface thread: at once there, queued from elsewhere
// (dropped when the page is gone first).
void OnUi(CTestPageDlg& page, std::function<void()> fn) {
    if (ui::IsUiThread()) {
        fn();
    } else {
        ui::post(&page, std::move(fn));
    }
}

void SetCell(int port, int column, const std::string& text, int colorIndex) {
    if (column <= 0 || g_pTestPageList == nullptr) return;
    PostCellText(g_pTestPageList, port - 1, column, text, colorIndex);
}

// The port's tile text centred, as the page draws its "N".
void SetTile(CTestPageDlg& page, int port, const std::string& text, uint32_t color, int size) {
    g_TestPageScan.tileText[port] = text;
    OnUi(page, [&page, port, text, color, size] {
        controls::CHoverButton* tile = page.PortTile(port);
        if (!tile) return;
        QFont font(controls::CHoverButton::DefaultFace());
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        const QString caption = QString::fromStdString(text);
        const int x = std::max(0, (tile->width() - metrics.horizontalAdvance(caption)) / 2);
        const int y = std::max(0, (tile->height() - size) / 2);
        const QColor qcolor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                            static_cast<int>((color >> 16) & 0xFF));
        tile->SetTextAndColors(caption, x, y, qcolor, size);
    });
}

// A row and tile update through the page's port updater, remembered.
void ShowPort(CTestPageDlg& page, int port, const std::string& row, int color,
              const std::string& tile, uint32_t tileColor, int tileSize) {
    g_TestPageScan.rowText[port] = row;
    g_TestPageScan.rowColor[port] = color;
    if (!tile.empty()) g_TestPageScan.tileText[port] = tile;
    UpdatePortItem(page, port, row, color, tile, tileColor, tileSize);
}

// The status cell alone (the other cells of the row stay).
void ShowStatus(int port, const std::string& text, int color) {
    g_TestPageScan.rowText[port] = text;
    g_TestPageScan.rowColor[port] = color;
    SetCell(port, g_StatusColumn, text, color);
}

void SetButtons(CTestPageDlg& page, bool enable, const char* caption) {
    const std::string text = caption;
    OnUi(page, [&page, enable, text] {
        page.EnableMainButtons(enable, false);
        page.SetText(tp::IDC_SCAN, QString::fromStdString(text));
    });
}

// A port a run is using (the auto test runs ports without the run flag, so
// its scans meet them): the run's from its start to its end. No scan resets
// it, sends its drive anything, or writes its tables, mark or row.
bool PortRunning(int port) {
    return g_PortLaunch[port].state.load() == 1;
}

// The port's tables empty for this scan. Its launch record stays: a port
// whose drive has had its run keeps that (in auto-test mode a drive that
// stays is not run again; Start and the host's start renew the records).
void ResetPort(int port) {
    if (PortRunning(port)) return;
    PortCardFlags[port] = 0;
    PortFoundFlags[port] = 0;
    PortDriveTable[port] = kNoDriveId;
    PortTransportModes[port] = 0;
}

// A drive another holder has (a page's device work): the scan sent it
// nothing, and the run books it failed without touching it (the host reads
// it as not opened).
void ShowPortInUse(CTestPageDlg& page, int port, int disk) {
    std::string holder;
    DriveHeld(disk, &holder);
    if (holder.empty()) holder = "other work";
    PortCardFlags[port] = 0;
    ScanMark(port, 0xFF, kErrorOpenFail);
    ShowPort(page, port, DriveInUseText(port, holder), kColorFail, "X", kTileRed, 40);
    g_TestPageScan.failed[port] = true;
}

// A drive on the port that failed the discovery: its reason, its mark and
// a failed tile, and the run books it.
void ShowScanFailure(CTestPageDlg& page, int port, uint8_t failure) {
    if (failure == kScanInUse) {
        ShowPortInUse(page, port, PortDiskTable[port]);
        return;
    }
    const bool otherModel = failure == kScanOtherModel;
    ScanMark(port, 0xFF, (otherModel ? kMarkOtherModel : kMarkFlashIdNotRead) & 0xFF);
    ShowPort(page, port, otherModel ? "Controller is not VX7092/VX7093 !!" : "Read FlashID Fail!!",
             kColorNeutral, "X", kTileRed, 40);
    g_TestPageScan.failed[port] = true;
}

bool BarcodeSerialMissing(int port) {
    if (!g_BarcodeTables.entered || !SettingFlags.ENABLEBARCODE) return false;
    if (g_BarcodeTables.serialWaived) return false;
    return g_BarcodeTables.serial[port - 1][0] == '\0';
}

// One ready port: open it, read what it tells about itself, fill its row.
void ScanReadyPort(CTestPageDlg& page, int port) {
    // The drive is the scan's while it reads it: a page's work that took it
    // since the discovery keeps it.
    PortClaim claim;
    if (!claim.Take(port, DriveHolder("the scan"))) {
        ShowPortInUse(page, port, PortPhysicalDrive(port));
        return;
    }
    DriveHandle handle = INVALID_HANDLE_VALUE;
    bool opened = false;
    if (PortCardFlags[port] == 1 && PortDriveTable[port] != kNoDriveId) {
        TraceLog("[OnButtonScanusb] : ( %d ) Open handle again -----------\n", port);
        opened = OpenDriveHandle(claim.pass(), port, &handle, 1) != 0;
        if (opened) {
            TraceLog("[OnButtonScanusb] : ( %d ) Handle = 0x%lx -----------\n", port,
                     static_cast<unsigned long>(handle));
        }
    }
    if (!opened) {
        TraceLog("[OnButtonScanusb] : ( %d ) Open handle fail -----------\n", port);
        PortCardFlags[port] = 0;
        g_TestPageScan.failed[port] = true;
        ScanMark(port, 0xFF, 0x50);
        ShowPort(page, port, "Card Fail !", kColorFail, "X", kTileRed, 40);
        return;
    }

    // Cells this drive does not fill (a drive outside its ISP has no serial
    // number to show) must not keep what an earlier drive showed.
    OnUi(page, [&page, port] { page.ClearPortRowCells(port); });
    const bool barcodeMissing = BarcodeSerialMissing(port);
    if (barcodeMissing) {
        ShowStatus(port, "No Serial Number in Barcode!", kColorNeutral);
    } else {
        ShowStatus(port, "Ready", kColorReady);
    }
    SetTile(page, port, "", kTileColor, 15);

    const TransportMode mode = PortTransportModes[port];
    CmdStatus status{};
    uint8_t reply[1024] = {};
    TraceLog("[OnButtonScanusb] : ( %d ) Read FlashID to get some information -----------\n", port);
    if (!ReadFlashID(&status, handle, reply, sizeof reply, mode)) {
        ShowPort(page, port, "Read FlashID Fail!!", kColorNeutral, "X", kTileRed, 40);
        PortCardFlags[port] = 0;
        g_TestPageScan.failed[port] = true;
        ScanMark(port, 0xFF, 0x51);
        CloseDriveHandle(port, handle, 1);
        return;
    }
    const uint8_t fwState = reply[4];
    if (fwState != 2 && !SettingFlags.EnInitCardWithSNChanger) {
        g_TestPageScan.snChangerOff = true;
    }
    const uint8_t* flashId = FindValidFlashId(reply);
    if (flashId == nullptr) {
        ShowPort(page, port, "WARNING! FlashID Empty!", kColorNeutral, "X", kTileRed, 40);
        PortCardFlags[port] = 0;
        g_TestPageScan.failed[port] = true;
        ScanMark(port, 0xFF, 0x52);
        CloseDriveHandle(port, handle, 1);
        return;
    }
    // The Parameter page's channel/CE choice offers the flash of the drive
    // the scan read last.
    KeepScanFlashIdReply(reply);
    ++g_ScanDeviceCount;
    // The first valid ID of the scan is the one the run compares.
    static const uint8_t kNone[6] = {};
    if (std::memcmp(g_DriveFlashId, kNone, 6) == 0) std::memcpy(g_DriveFlashId, flashId, 6);

    const uint32_t sectors = static_cast<uint32_t>(reply[20]) << 24 |
                             static_cast<uint32_t>(reply[21]) << 16 |
                             static_cast<uint32_t>(reply[22]) << 8 | reply[23];
    const int32_t megabytes = static_cast<int32_t>(sectors >> 11);
    g_TestPageScan.capacityMB[port] = megabytes;
    SetCell(port, g_CapacityColumn, CapacityCellText(sectors), -1);
    char text[64];

    TraceLog("[OnButtonScanusb] : ( %d ) Read parameter to get bad block count -----------\n",
             port);
    int32_t badBlocks = 0;
    const bool ispRunning = fwState == 2 || fwState == 4;
    if (ispRunning) {
        uint8_t parameter[1024] = {};
        if (ReadParameter(&status, handle, parameter, mode))
            badBlocks = parameter[54] | parameter[55] << 8;
    }
    g_TestPageScan.badBlocks[port] = badBlocks;
    std::snprintf(text, sizeof text, "%d", badBlocks);
    SetCell(port, g_ColumnIndex[7], text, -1);

    if (ispRunning) {
        TraceLog("[OnButtonScanusb] : ( %d ) Read ID Table to get Serial Number -----------\n",
                 port);
        uint8_t identify[512] = {};
        // A reply the drive did not fill fails the read (IDENTIFY comes only
        // as its kind's answer): the cell says nothing was read, so Keep SN
        // cannot give it to the drive.
        if (ReadIdentify(&status, handle, identify, mode)) {
            char serial[21] = {};
            for (int word = 0; word < 10; ++word) {
                // ATA strings keep the first character in each word's high byte.
                serial[2 * word] = static_cast<char>(identify[20 + 2 * word + 1]);
                serial[2 * word + 1] = static_cast<char>(identify[20 + 2 * word]);
            }
            std::memcpy(PortDriveSerialTable[port - 1], serial, 21);
            SetCell(port, g_SerialColumn, std::string(serial, 20), -1);
        } else {
            SetCell(port, g_SerialColumn, " - ", -1);
        }
    }

    // The last probe that names a maker wins; none leaves the cell empty
    // rather than showing an earlier drive's maker.
    const char* maker = nullptr;
    for (int i = 0; i < 8; ++i) {
        if (const char* name = FlashMakerName(reply[32 + 16 * i])) maker = name;
    }
    SetCell(port, g_ColumnIndex[6], maker ? maker : "", -1);

    CloseDriveHandle(port, handle, 1);
    std::snprintf(text, sizeof text, "%d M", megabytes);
    SetTile(page, port, text, kTileColor, 13);

    // A port still missing its bar-code serial number must not run.
    if (barcodeMissing) PortCardFlags[port] = 0;
}

void ScanWork(CTestPageDlg& page, int portCount, bool hostConnected) {
    g_scanForHost = hostConnected;
    // Nothing of the previous scan is kept.
    g_TestPageScan.done = 0;
    g_ScanDeviceCount = 0;
    std::memset(PortDriveSerialTable, 0, sizeof PortDriveSerialTable);
    for (auto& entry : PortPassFail) entry = 0;
    std::memset(g_ScanPortTableA, 0, sizeof g_ScanPortTableA);
    std::memset(g_ScanPortTableB, 0, sizeof g_ScanPortTableB);
    std::memset(g_ScanPortTableC, 0, sizeof g_ScanPortTableC);
    std::memset(g_ScanPortTableD, 0, sizeof g_ScanPortTableD);
    for (int32_t& usable : g_DiskUsable) usable = 1;
    for (int port = 1; port <= kMaxPorts; ++port) {
        g_TestPageScan.rowText[port].clear();
        g_TestPageScan.rowColor[port] = 0;
        g_TestPageScan.tileText[port].clear();
        g_TestPageScan.badBlocks[port] = 0;
        g_TestPageScan.capacityMB[port] = 0;
        g_TestPageScan.failed[port] = false;
    }

    // The disk tables, and in fixed-port mode the USB slots.
    ClearPortScanTables();
    RescanDrives();
    const bool fixed = SettingFlags.ENABLESORTUSB != 0;
    if (fixed) {
        if (!SearchUsbPort(g_TestPageScan.firstFixedScan)) {
            g_TestPageScan.firstFixedScan = 0;
            for (int port = 1; port <= kMaxPorts; ++port) {
                if (!PortRunning(port)) ShowPort(page, port, "", 10, "", 0, 0);
            }
            if (!hostConnected) SetButtons(page, true, "Scan Drive");
            return;
        }
        if (g_TestPageScan.firstFixedScan) {
            // The ports this scan fixed go where the next start-up reads them;
            // a write that failed is tried again by the next scan.
            if (SaveFixedUsbPortSlots(SettingFlags.FixUsbPortFile)) {
                g_TestPageScan.firstFixedScan = 0;
            } else {
                ui::MessageBox(std::string("Can't write file = ") + SettingFlags.FixUsbPortFile +
                                   "\r\nThe fixed USB ports are not saved.",
                               "ERROR", ui::MB_OK | ui::MB_ICONERROR);
            }
        }
    }

    // Every port starts empty.
    for (int port = 1; port <= portCount; ++port) ResetPort(port);
    SearchTesterVolume();

    // Every disk that is not this machine's own or set aside.
    int nextPort = 1;
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        if (!fixed && (static_cast<uint32_t>(disk) == g_SystemDisk ||
                       static_cast<uint32_t>(disk) == g_ProgramDisk)) {
            continue;
        }
        if (SettingFlags.SETTINGBYPASSVOLUMES) {
            bool bypassed = false;
            for (uint8_t letter : DiskLetterTable[disk].letters) {
                if (letter == 0xFF) break;
                if (letter >= 'C' && letter < 'C' + kMaxDisks &&
                    VolumeBypassTable[letter - 'C'].skip) {
                    bypassed = true;
                }
            }
            if (bypassed) continue;
        }
        const int letter = DiskDriveIdTable[disk] >= 'C' ? DiskDriveIdTable[disk] : 'C' + disk;
        // A running port keeps its drive: the next drive takes the port after.
        while (!fixed && nextPort <= kMaxPorts && PortRunning(nextPort)) ++nextPort;
        if (nextPort > kMaxPorts && !fixed) break;
        const bool nextFree = !fixed && PortFoundFlags[nextPort] == 0;
        if (ScanSingleUsbDevice(disk, letter, nextPort, nullptr) != 0) {
            if (fixed && g_TesterType == kTesterFixture) {
                for (int port = 1; port <= portCount; ++port) ResetPort(port);
                ui::MessageBox("[Fix Usb Port] function only support 'Not VRX Tester' device.", "");
                break;
            }
            ++nextPort;
        } else if (nextFree && PortFoundFlags[nextPort] != 0) {
            // A drive that failed the scan keeps its port: the next drive
            // does not take its number.
            ++nextPort;
        }
    }

    // Ports whose box is cleared, or that the auto-handler host did not name, sit out.
    const auto started = std::chrono::steady_clock::now();
    const uint32_t named = g_TestPageScan.hostNamedPorts.load();
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (PortRunning(port)) continue;
        if (!g_TestPageScan.portEnable[port]) PortCardFlags[port] = 0;
        if (!hostConnected) continue;
        ScanMark(port, 0xFF, 0);
        if (!(named & (1u << (port - 1)))) {
            if (!PortCardFlags[port]) {
                ScanMark(port, 0, 0);
            } else {
                PortCardFlags[port] = 0;
            }
        } else if (!PortCardFlags[port]) {
            ScanMark(port, 0xFF, 0xFF);
        }
    }

    // The flash ID of this scan is the first valid one it reads.
    std::memset(g_PrevScanFlashIdentity, 0, sizeof g_PrevScanFlashIdentity);
    std::memset(g_DriveFlashId, 0, sizeof g_DriveFlashId);

    // Each port's row.
    for (int port = 1; port <= portCount; ++port) {
        if (PortRunning(port)) continue;
        if (!PortFoundFlags[port]) {
            const bool missing = hostConnected && PortResultMark(port) == kMarkHostNoDevice;
            ShowPort(page, port, missing ? "Can't find device !" : "", kColorNeutral, "N",
                     kTileColor, 40);
        } else if (!PortCardFlags[port]) {
            const bool skipped = hostConnected && PortResultMark(port) == kMarkHostSkip;
            // Only a port this run takes: its box checked, and named by the
            // host when one is connected.
            const bool taken = g_TestPageScan.portEnable[port] != 0 &&
                               (!hostConnected || (named & (1u << (port - 1))) != 0);
            const uint8_t failure = PortScanFailures[port];
            if (failure != kScanOk && taken) {
                ShowScanFailure(page, port, failure);
            } else {
                ShowPort(page, port, skipped ? "AutoHandler Skip !" : "No Card !", kColorNeutral,
                         "N", kTileColor, 40);
            }
        } else {
            ScanReadyPort(page, port);
        }
    }
    g_TestPageScan.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count();

    // The ready ports, for Start and for the tester's LEDs.
    uint32_t mask = 0;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (PortCardFlags[port] == 1) mask |= 1u << (port - 1);
    }
    g_TestPageScan.readyPortMask = mask;
    g_TestPageScan.readyMaskHigh = 0xFFFF;
    g_TestPageScan.readyMaskLow = 0;
    if (g_TestPageScan.testerKnown) {
        uint8_t cdb[16] = {
            0xF0, 0x50, 0x01, static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask), 0x00};
        SendTesterCommand(cdb);
    }

    // The buttons back, and the scan's reading is over (the scan flag goes
    // once its caller has written what it found into the settings).
    if (!hostConnected) SetButtons(page, true, "Scan Drive");
    g_TestPageScan.done = 1;
}

}  // namespace

void SearchTesterVolume() {
    g_TestPageScan.testerKnown = false;
    g_TestPageScan.testerPath[0] = '\0';
    // Only read from the tool state file in fixed-port mode.
    if (!SettingFlags.ENABLELEDFIXTURE) return;
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        const uint8_t letter = DiskDriveIdTable[disk];
        if (letter < 'C' || letter > 'Z') continue;
        char path[16];
        std::snprintf(path, sizeof path, "\\\\.\\%c:", letter);
        // A disk another holder has (a running port's drive) is asked nothing.
        PortClaim claim;
        if (!claim.TakeDisk(disk, 0, DriveHolder("the tester search"))) continue;
        DriveHandle handle = OpenDevicePath(claim.pass(), path);
        if (handle == INVALID_HANDLE_VALUE) continue;
        const bool tester = IsLedBoardInquiry(handle) != 0;
        platform::storage::CloseDrive(handle);
        if (tester) {
            std::snprintf(g_TestPageScan.testerPath, sizeof g_TestPageScan.testerPath, "%s", path);
            g_TestPageScan.testerKnown = true;
            return;
        }
    }
}

int SendTesterCommand(const uint8_t* cdb16) {
    if (!g_TestPageScan.testerKnown) return 0;
    const char* path = g_TestPageScan.testerPath;
    PortClaim claim;
    std::string holder;
    if (!claim.TakeDisk(GetDeviceNumber(path), 0, DriveHolder("the tester's lights"), &holder)) {
        TraceLog("[SendTesterCommand]: %s is held by %s; not sent\n", path, holder.c_str());
        return 0;
    }
    return SendScsiCmdByPath(claim.pass(), path, cdb16);
}

const char* FlashMakerName(uint8_t maker) {
    switch (maker) {
        case 0x07:
            return "RENESES";
        case 0x20:
            return "ST";
        case 0x2C:
            return "MICRON";
        case 0xB5:
            return "MICRON";
        case 0x45:
            return "SANDISK";
        case 0x98:
            return "TOSHIBA";
        case 0xAD:
            return "HYNIX";
        case 0xC1:
            return "INFINEON";
        case 0xEC:
            return "SAMSUNG";
        case 0x89:
            return "INTEL";
        case 0x9B:
            return "YMTC";
        default:
            return nullptr;
    }
}

const uint8_t* FindValidFlashId(const uint8_t* reply) {
    for (int i = 0; i < kFlashIdEntries; ++i) {
        const uint8_t* entry = reply + kFlashIdTableAt + 8 * i;
        if (FlashMakerName(entry[0]) == nullptr) continue;
        if (std::none_of(entry + 1, entry + 6, [](uint8_t b) { return b == 0xFF; })) return entry;
    }
    return nullptr;
}

void OnButtonScanusb(CTestPageDlg& page) {
    TraceLog("Hello VEDido");
    // One scan at a time, and none while a run uses the drives or Start
    // readies one.
    // Nor beside the auto-test scan, which fills the same tables.
    if (g_MPRunning || page.RunState().starting || page.RunState().detectRunning.load() != 0)
        return;
    int32_t idle = 0;
    if (!g_TestPageScan.running.compare_exchange_strong(idle, 1)) return;
    if (g_MPRunning) {
        g_TestPageScan.running = 0;
        return;
    }

    const bool hostConnected = g_AutoHandlerConnected != 0;
    const int portCount = std::clamp(page.Layout().portCount, 1, kMaxPorts);

    // On the page's own thread, before the device work begins.
    auto prepare = [&page, hostConnected, portCount] {
        page.Show(tp::IDC_SPEND_TIME, true);
        page.SetText(tp::IDC_SPEND_TIME, "Initial Card Spend Time");
        if (!hostConnected) {
            page.EnableMainButtons(false, false);
            page.SetText(tp::IDC_SCAN, "Scanning..");
        }
        g_TestPageScan.portEnable[0] = 0;
        // A port without its button and row is never run, whatever its box.
        for (int port = 1; port <= kMaxPorts; ++port) {
            g_TestPageScan.portEnable[port] =
                port <= portCount && page.PortEnable(port) != 0 &&
                        page.IsChecked(tp::IDC_PORT_CHECK_BASE + port - 1)
                    ? 1
                    : 0;
        }
    };
    if (ui::IsUiThread()) {
        prepare();
    } else {
        ui::send(prepare);
    }
    if (!g_TestPageScan.pendingFromBarcode && SettingFlags.ENABLEBARCODE)
        std::memset(g_BarcodeFlagTable, 0, sizeof g_BarcodeFlagTable);
    g_TestPageScan.pendingFromBarcode = 0;

    // The tool state file's SN changer switches, read here so that the
    // settings are only written on the caller's thread. Ports still running
    // (the auto test's) read them: they keep those their run began with.
    const bool portsRun = RunHoldsAnyPort();
    if (!portsRun) LoadSnChangerOptions(page);
    g_TestPageScan.snChangerOff = false;

    // Whether a controller answers is this scan's finding alone.
    DetectedController = -1;
    ui::RunOffUiThread(
        [&page, portCount, hostConnected] { ScanWork(page, portCount, hostConnected); });
    if (DetectedController.load() == -1)
        TraceLog("[OnButtonScanusb] : Not detected any Controller!\n");

    // A drive outside its ISP cannot take SN changer values in this run.
    if (g_TestPageScan.snChangerOff && !portsRun) {
        SettingFlags.ENPSIDChange = 0;
        SettingFlags.ENSNINDICATOR = 0;
    }
    // Last: until now no auto-test tick starts a port that would read the
    // settings written above.
    g_TestPageScan.running = 0;
}
