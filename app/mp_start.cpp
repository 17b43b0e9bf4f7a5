// The per-port run driver and the page's image slots.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "app/port_rows.h"
#include "app/report_list_sink.h"
#include "app/run_logs.h"
#include "app/run_reports.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/device_info.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/port_object.h"
#include "engine/qc_procedure.h"
#include "engine/result_codes.h"
#include "engine/worker.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "settings/linux_tool_packages.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"
#include "ui/ui_thread.h"

namespace {

constexpr uint32_t kTileBusy = 0x80FFFF;
constexpr uint32_t kTileFail = 0xFF;
constexpr uint32_t kTilePass = 0xFF00;
constexpr int kErrorPretestResult = 4;
constexpr const char* kMpispPatchFail = "Patch parameter block of MPISP fail !!";

std::string FolderFile(const CTestPageDlg& page, const char* name) {
    return std::string(page.Paths().programFolder) + name;
}

// Reads the whole file into the slot, whose buffer takes the file's size: a
// file that grew since the last load never overruns the old buffer. A file
// that does not open leaves the slot as it was.
void FreeSlot(ImageSlot& slot) {
    slot.data.clear();
    slot.data.shrink_to_fit();
    slot.loaded = false;
}

// A file that no longer reads empties its slot: an image of an earlier load
// must never be sent in its place.
void LoadSlot(ImageSlot& slot, const std::string& path) {
    std::string bytes;
    if (!platform::fs::ReadFile(path, bytes)) {
        FreeSlot(slot);
        return;
    }
    slot.data.assign(bytes.begin(), bytes.end());
    slot.loaded = true;
}

// The configuration's name: its file name without the folder and ".ini".
std::string ConfigName(const CTestPageDlg& page) {
    std::string name = page.ConfigPath();
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The port's own copy of a page image; false when memory runs out.
bool CopyImage(const ImageSlot& slot, std::vector<uint8_t>& out) {
    try {
        out.assign(slot.data.begin(), slot.data.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

struct PortImages {
    std::vector<uint8_t> shim, mp, spi, dramSet, pretest, isp, ispSecond;
    uint8_t dramSetOption[2] = {};
    uint8_t pretestKey[kCodeKeyRecordSize] = {};
};

void SetStatusPanes(CTestPageDlg& page) {
    CTestPageDlg* target = &page;
    // The counts are read when the panes are drawn: ports book at the same
    // time, and a value read earlier could arrive after a newer one.
    ui::post(target, [target] {
        ui::StatusBar* bar = target->StatusBarCtrl();
        if (bar == nullptr) return;
        const uint32_t total = g_TotalCount.load();
        const uint32_t pass = g_PassCount.load();
        const uint32_t fail = g_FailCount.load();
        bar->setPaneText(0, QString::asprintf("Test Count : %u", total));
        bar->setPaneText(1, QString::asprintf("Pass : %u", pass));
        bar->setPaneText(2, QString::asprintf("Fail : %u", fail));
    });
}

void BookResult(CTestPageDlg& page, int port, bool passed) {
    TestPageRunState& state = page.RunState();
    const uint32_t bit = 1u << (port - 1);
    if (passed) {
        PortPassFail[port] = 1;
        g_PassCount.fetch_add(1);
        state.notPassedMask.fetch_and(~bit);
        UpdatePortItem(page, port, "", -1, "O", kTilePass, 50);
    } else {
        PortPassFail[port] = 2;
        g_FailCount.fetch_add(1);
        state.notPassedMask.fetch_or(bit);
        UpdatePortItem(page, port, "", -1, "X", kTileFail, 50);
    }
    g_TotalCount.fetch_add(1);
    SetStatusPanes(page);
}

// Why the port ended as it did, kept where it is found after a run nobody
// watched: a failed port's row text on standard error, and the verdict as
// the last line of the port's own debug log (made anew when the engine
// never ran for the port, so no earlier run's log stands in for it).
void KeepPortVerdict(CTestPageDlg& page, int port, bool passed, uint32_t stepCode,
                     uint32_t errorCode, const std::string& text, bool engineRan) {
    SayFailedPort(port, passed, text);
    if (!SettingFlags.ENDEBUGLOG) return;
    const std::string folder = page.Paths().programFolder;
    platform::fs::CreateDirectories(folder + "\\Log file");
    const std::string path = PortDebugLogPath(folder, port);
    const platform::fs::FileHandle log =
        platform::fs::CreateFile(path,
                                 engineRan ? platform::fs::Disposition::kOpenAlways
                                           : platform::fs::Disposition::kCreateAlways,
                                 engineRan);
    const std::string line = std::string(engineRan ? "\r\n" : "") +
                             PortVerdictLine(passed, stepCode, errorCode, text) + "\r\n";
    if (!WritePortLog(log, line.data(), static_cast<uint32_t>(line.size()))) {
        TraceLog("[MP_START]: Port %d: the verdict could not be written to %s\n", port,
                 path.c_str());
    }
    if (log != platform::fs::kInvalidFileHandle) platform::fs::CloseHandle(log);
}

void PostKillTimer(CTestPageDlg& page, int id) {
    CTestPageDlg* target = &page;
    ui::post(target, [target, id] { target->killTimer(id); });
}

void PostArmTimer(CTestPageDlg& page, int id, int ms) {
    CTestPageDlg* target = &page;
    ui::post(target, [target, id, ms] {
        target->onTimer(id, ms, [target, id] { RunOnTimer(*target, id); });
    });
}

bool AnyReportKept(const CTestPageDlg& page) {
    return SettingFlags.ENADATA || SettingFlags.ENABLE_MP_LOG || SettingFlags.ENABLEBARCODEWWN ||
           page.SaveLogFileFlag() || SettingFlags.RerevuvLog;
}

void WriteReports(CTestPageDlg& page, VRXTest& test, int port) {
    const bool dailyLog =
        SettingFlags.ENADATA || SettingFlags.ENABLEBARCODEWWN || page.SaveLogFileFlag();
    if (!AnyReportKept(page)) return;
    test.report.reportNumber = page.RunState().reportRowCounter.fetch_add(1) + 1;
    test.report.port = static_cast<uint8_t>(port);
    // Orders the ports' attempts at the lock.
    platform::sysinfo::Sleep(static_cast<uint32_t>(port * page.RunState().reportStaggerMsPerPort));
    ReportLockGuard lock;
    // The day's log name changes under the lock, so no other port writes
    // with a half-changed path.
    if (dailyLog && IsNewDay()) page.SwitchDataLogDay();
    int written = 1;
    if (SettingFlags.ENADATA || SettingFlags.ENABLEBARCODEWWN) {
        written = RunReportTab(page, test);
    } else if (SettingFlags.ENABLE_MP_LOG) {
        written = RunReportText(page, test, 1);
        written = RunReportCsv(page, test) && written;
    } else if (SettingFlags.RerevuvLog) {
        written = DriveResultLog(page, test);
        written = BadBlockSummary(page, test) && written;
    } else {
        written = RunReportText(page, test, 0);
    }
    if (!written) TraceLog("[MP_START]: Port %d: the run report could not be written\n", port);
}

// The port's copies of the page's images, with the MPISP patches; false
// after the row message and the result mark (the caller closes the drive).
bool CopyPortImages(CTestPageDlg& page, const PortLaunchRecord& record, DriveHandle handle,
                    PortImages& images) {
    TestPageRunState& state = page.RunState();
    const bool vavira = SettingFlags.Vavira != 0;
    const int port = record.port;
    auto fail = [&](const char* text) {
        BookEarlyFailure(page, port, text, kErrorAllocFail);
        return false;
    };
    if (!vavira && !CopyImage(state.shim, images.shim)) return fail("Allocate Shim memory fail !!");
    if (!CopyImage(state.mpisp, images.mp)) return fail("Allocate MPISP memory fail !!");
    // The signed set is a package whose signature covers it: never patched.
    if (!vavira) {
        const auto size = static_cast<uint32_t>(images.mp.size());
        if (state.prep.settings.PRETEST_OPTION == 2) {
            CmdStatus status{};
            const auto mode = static_cast<TransportMode>(record.transportMode);
            std::string problem;
            if (!PatchImageFromDrive(&status, handle, mode, images.mp.data(), size, &problem)) {
                const std::string text = "Read drive setting for MPISP fail !!" +
                                         (problem.empty() ? "" : " (" + problem + ")");
                return fail(text.c_str());
            }
            if (!UpdateCSSDigests(images.mp.data(), size)) return fail(kMpispPatchFail);
        }
        if (!SetParamBlockFlag(images.mp.data(), size) ||
            !UpdateCSSDigests(images.mp.data(), size)) {
            return fail(kMpispPatchFail);
        }
    }
    if (SettingFlags.ShowDownloadSPI && !CopyImage(state.spi, images.spi)) {
        return fail("Allocate SPI Flash memory fail !!");
    }
    if (vavira) {
        if (!CopyImage(state.dramSet, images.dramSet)) {
            return fail("Allocate G Dramset memory fail !!");
        }
        if (!CopyImage(state.pretest, images.pretest)) {
            return fail("Allocate G Pretest memory fail !!");
        }
        // The pretest's key record parameterises the drive: without it the
        // drive would get zeros.
        // The run's configuration file: a fixture's fetched one lives outside
        // "\Config\".
        FirmwareSetConfig config;
        if (!LoadFirmwareSetConfigFile(page.ConfigPath(), config, StartWords(page))) {
            return fail(("Load configuration " + ConfigName(page) + " fail !!").c_str());
        }
        switch (BuildSignedRunRecords(config, images.dramSetOption, images.pretestKey)) {
            case RunRecords::kBuilt:
                break;
            case RunRecords::kNoCapacity:
                return fail("The capacity setting gives no sector count !!");
            case RunRecords::kNoIspSource:
                return fail("Read signal values from ISP7093.bin fail !!");
        }
    }
    if (!CopyImage(state.isp, images.isp) || !CopyImage(state.isp, images.ispSecond)) {
        return fail("Allocate ISP memory fail !!");
    }
    return true;
}

// The port's identity written into its ISP copy, with the digests renewed
// after each write (its ISP's own too: a drive's ISP must read back whole by
// what it carries of itself); null, or what could not be done (the drive's own ISP
// parts not read, a patch the image refused).
const char* WriteIspIdentity(const PortLaunchRecord& record, DriveHandle handle,
                             PortImages& images) {
    std::vector<uint8_t>& isp = images.isp;
    const auto size = static_cast<uint32_t>(isp.size());
    std::fill(images.ispSecond.begin(), images.ispSecond.end(), 0);
    if (SettingFlags.ENSNINDICATOR == 1 && !SettingFlags.EnInitCardWithSNChanger) {
        // The drive's own ISP parts go into the new image; the read takes a
        // full ISP's room whatever the size of the image.
        std::vector<uint8_t> drive(kIspImageSize, 0);
        uint32_t read = 0;
        // Zeros in place of the drive's own parts would wipe them.
        if (!SaveReadIspImage(handle, drive.data(), 0, &read)) return "Read ISP from drive fail !!";
        const uint32_t needed = DriveIspBytesNeeded(isp.data(), size);
        if (needed == 0) return "Merge ISP from drive fail !!";
        // The read-back ends at page 63: on small pages with few planes it
        // holds only the front of the drive's ISP code, and the rest of the
        // buffer is no part of the drive.
        if (read < needed) {
            TraceLog("[MP_START]: Port %d: the drive's ISP read back %u of the %u bytes needed\n",
                     record.port, static_cast<unsigned>(read), static_cast<unsigned>(needed));
            return "Read ISP from drive fail !!";
        }
        // Reads that went through can still carry no ISP (erased pages,
        // noise, a copy cut off): merged, it would go down with renewed
        // digests, and with a PSID into the station's own ISP files.
        if (const char* problem = DriveIspReadBackProblem(isp.data(), size, drive.data(), read)) {
            TraceLog("[MP_START]: Port %d: the drive's ISP read back is not valid: %s\n",
                     record.port, problem);
            return "ISP read from drive is not valid !!";
        }
        std::copy_n(drive.begin(), std::min<size_t>(read, images.ispSecond.size()),
                    images.ispSecond.begin());
        // Into the bins' data by the image's own table: fixed offsets would
        // write over the bins' headers of a set whose headers are larger.
        if (!MergeDriveIspParts(isp.data(), size, drive.data(), read)) {
            return "Merge ISP from drive fail !!";
        }
    }
    // A patch the image refuses would leave the drive without that value.
    if (!PatchImageSerialNumber(isp.data(), size, record.serialNumber) ||
        !RenewImageDigests(isp.data(), size)) {
        return "Patch serial number into ISP fail !!";
    }
    const bool wwn = record.givenWwnB || record.givenOther || record.givenWwn;
    if (wwn && !SettingFlags.SkipWWN &&
        (!PatchImageWWN(isp.data(), size, record.wwn) || !RenewImageDigests(isp.data(), size))) {
        return "Patch WWN into ISP fail !!";
    }
    if (record.givenModel && (!PatchImageModelName(isp.data(), size, record.model) ||
                              !RenewImageDigests(isp.data(), size))) {
        return "Patch model name into ISP fail !!";
    }
    if (record.givenPsid) {
        if (!PatchImageVendor32(isp.data(), size, reinterpret_cast<const uint8_t*>(record.psid)) ||
            !RenewImageDigests(isp.data(), size)) {
            return "Patch PSID into ISP fail !!";
        }
        CopyISPForLinuxTool(isp.data(), size);
    }
    if (record.givenMsid) {
        if (!PatchImageField16(isp.data(), size, reinterpret_cast<const uint8_t*>(record.msid)) ||
            !RenewImageDigests(isp.data(), size)) {
            return "Patch MSID into ISP fail !!";
        }
        CopyISPForLinuxTool(isp.data(), size);
    }
    return nullptr;
}

void FillImageRecord(CTestPageDlg& page, const PortLaunchRecord& record, DriveHandle handle,
                     PortImages& images, PortImageRecord& image) {
    const PageRunSettings& settings = page.RunState().prep.settings;
    TestPageRunSettings& run = page.RunSettings();
    FillImageRecordSettings(image, settings.options, page.EfuseChecked());
    image.port = record.port;
    image.row = record.port - 1;
    image.driveHandle = handle;
    auto put = [](const std::vector<uint8_t>& v, const uint8_t*& data, uint32_t& size) {
        data = v.empty() ? nullptr : v.data();
        size = static_cast<uint32_t>(v.size());
    };
    put(images.shim, image.shimImage, image.shimSize);
    put(images.mp, image.mpImage, image.mpSize);
    put(images.isp, image.ispImage, image.ispSize);
    put(images.spi, image.spiImage, image.spiSize);
    if (SettingFlags.Vavira) {
        put(images.dramSet, image.dramSetImage, image.dramSetSize);
        put(images.pretest, image.pretestImage, image.pretestSize);
        image.dramSetOptionRecord = images.dramSetOption;
        image.pretestKeyRecord = images.pretestKey;
    }
    const CopyCompareRecord& copy = run.copyCompare;
    for (int i = 0; i < kCopyPatternCount; ++i) {
        image.patternValues[i] = static_cast<uint32_t>(copy.patterns[i]);
    }
    std::snprintf(image.configPath, sizeof image.configPath, "%s", page.ConfigPath().c_str());
    FillQcSettings(image, run.qcCheck, run.cidCheck);
    char* serial = reinterpret_cast<char*>(image.runSettings + kRunSettingsSerialWord);
    std::memset(serial, 0, 21);
    std::memcpy(serial, record.serialNumber, 20);
}

void FillPortObject(CTestPageDlg& page, const PortLaunchRecord& record, VRXTest& test,
                    PortEventSink& events) {
    const PageRunSettings& settings = page.RunState().prep.settings;
    CopyRunSettings(test, settings.options, &record);
    test.events = &events;
    test.timeoutFlag.store(0);
    std::memcpy(test.selectedFlashId, page.RunSettings().flashId, 6);
    std::memcpy(test.databaseFlashId, page.RunState().prep.build.flashId, 6);
    test.transport = static_cast<TransportMode>(record.transportMode);
    test.ENABLEADATARESULTFORMAT = SettingFlags.ENABLEADATARESULTFORMAT;
    test.snChangerFlag = SettingFlags.ENSNINDICATOR;
    test.EnInitCardWithSNChanger = SettingFlags.EnInitCardWithSNChanger;
    test.ENABLEDEFAULTWWN = SettingFlags.ENABLEDEFAULTWWN;
    test.OnlyCheckIfMixedFlash = SettingFlags.OnlyCheckIfMixedFlash;
    test.AllowSLCNum = SettingFlags.AllowSLCNum;
    test.FrontBlockAddress = SettingFlags.FrontBlockAddress;
    test.ShowPPID = SettingFlags.ShowPPID;
    test.CheckFlashIdCount = SettingFlags.CheckFlashIdCount;
    test.b17Flash = settings.flashNameB16B17;
    test.OnlyCheckIfB16MixedFlash = SettingFlags.OnlyCheckIfB16MixedFlash;
    test.DoNotCheckB16Mix = SettingFlags.DoNotCheckB16Mix;
    test.DoBackupCapTest = page.DoBackupCapTestFlag();
}

}  // namespace

// --- The page's image slots -----------------------------------------------------

int LoadPlainImageSet(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    LoadSlot(state.shim, FolderFile(page, "\\CSS\\Shim7093.bin"));
    LoadSlot(state.mpisp,
             FolderFile(page, SettingFlags.OnlyCheckIfMixedFlash ? "\\CSS\\MPISP7093_Debug.bin"
                                                                 : "\\CSS\\MP7093.bin"));
    if (SettingFlags.ShowDownloadSPI) LoadSlot(state.spi, FolderFile(page, "\\CSS\\SPI7093.bin"));
    LoadSlot(state.isp,
             FolderFile(page, state.prep.settings.ISP_TYPE == 1 ? "\\CSS\\SelfTest7093.bin"
                                                                : "\\CSS\\ISP7093.bin"));
    std::vector<const char*> copies = {"Shim7093.bin", "MP7093.bin", "ISP7093.bin",
                                       "SelfTest7093.bin"};
    if (SettingFlags.IntelL06B) copies.push_back("ISP7093_ori.bin");
    platform::fs::CreateDirectories(FolderFile(page, "\\File For Linux Tool"));
    for (const char* name : copies) {
        // A missing piece only matters to the Linux tool: the run goes on.
        platform::fs::CopyFile(FolderFile(page, "\\CSS\\") + name,
                               FolderFile(page, "\\File For Linux Tool\\") + name, false);
    }
    CopyIspForLinuxTool();
    return state.shim.loaded && state.mpisp.loaded && state.isp.loaded;
}

void FreePageImages(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    for (ImageSlot* slot :
         {&state.shim, &state.mpisp, &state.isp, &state.spi, &state.pretest, &state.dramSet}) {
        FreeSlot(*slot);
    }
}

void ResetImageSlots(CTestPageDlg& page) {
    FreePageImages(page);
}

// --- The port's run ---------------------------------------------------------------

namespace {

// The report row of a port that failed before its engine ran: what its
// launch record holds, no step run, and the error code of its result.
void WriteEarlyFailureReport(CTestPageDlg& page, int port, int errorCode) {
    if (!AnyReportKept(page)) return;
    const PortLaunchRecord& record = g_PortLaunch[port];
    auto test = std::make_unique<VRXTest>();
    test->image.port = port;
    test->image.row = port - 1;
    std::snprintf(test->image.configPath, sizeof test->image.configPath, "%s",
                  page.ConfigPath().c_str());
    char* serial = reinterpret_cast<char*>(test->image.runSettings + kRunSettingsSerialWord);
    std::memcpy(serial, record.serialNumber, 20);
    serial[20] = 0;
    CopyRunSettings(*test, page.RunState().prep.settings.options, &record);
    test->ShowPPID = SettingFlags.ShowPPID;
    test->ENABLEDEFAULTWWN = SettingFlags.ENABLEDEFAULTWWN;
    test->SetReportInfo(record.wwn, record.model);
    // Packed: copied by value through a local, never bound by reference.
    const PortTime started = GetPortLocalTime();
    test->report.startTime = started;
    test->report.endTime = started;
    test->report.result = kReportFail;
    test->stepCode = 0;
    test->errorCode = static_cast<uint32_t>(errorCode);
    WriteReports(page, *test, port);
}

}  // namespace

void BookEarlyFailure(CTestPageDlg& page, int port, const std::string& text, int errorCode) {
    BookPortResultMark(port, 0, errorCode);
    UpdatePortItem(page, port, text, kRowFail, "", 0, 0);
    BookResult(page, port, false);
    KeepPortVerdict(page, port, false, 0, static_cast<uint32_t>(errorCode), text, false);
    WriteEarlyFailureReport(page, port, errorCode);
}

void BookScanFailure(CTestPageDlg& page, int port) {
    // The scan's mark is this port's verdict.
    BookPortResultMark(port, -1, -1);
    BookResult(page, port, false);
    const auto mark = static_cast<uint32_t>(PortResultMark(port));
    KeepPortVerdict(page, port, false, mark >> 8, mark & 0xFF, g_TestPageScan.rowText[port], false);
    WriteEarlyFailureReport(page, port, PortResultMark(port) & 0xFF);
}

int MP_START(CTestPageDlg& page, PortLaunchRecord& record) {
    TestPageRunState& state = page.RunState();
    const int port = record.port;
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenDriveHandle(state.runClaims[port].pass(), port, &handle, 1)) {
        BookEarlyFailure(page, port, "Open handle fail !!", kErrorOpenFail);
        return 0;
    }
    UpdatePortItem(page, port, "", -1, "", kTileBusy, 15);

    PortImages images;
    if (!CopyPortImages(page, record, handle, images)) {
        CloseDriveHandle(port, handle, 1);
        return 0;
    }
    if (!SettingFlags.Vavira) {
        if (const char* failed = WriteIspIdentity(record, handle, images)) {
            BookEarlyFailure(page, port, failed, kErrorAllocFail);
            CloseDriveHandle(port, handle, 1);
            return 0;
        }
    }

    // Outlives the port object, whose worker reports into it to its end.
    ReportListSink events(page.PortList());
    auto test = std::make_unique<VRXTest>();
    {
        auto image = std::make_unique<PortImageRecord>();
        FillImageRecord(page, record, handle, images, *image);
        test->LoadPortSettings(image.get(), port);
    }
    FillPortObject(page, record, *test, events);

    PostArmTimer(page, tp::kTimerProgressBase + port, 1000);
    UpdatePortItem(page, port, "", -1, "Init", kTileBusy, 15);
    record.timeoutTimerId = tp::kTimerPortTimeoutBase + port;
    PostArmTimer(page, record.timeoutTimerId, state.portTimeoutMs);

    test->SetReportInfo(record.wwn, record.model);
    // A stop asked for while the port was being readied (the host's
    // time-out while the drive's ISP was read back, the stop-all, the port's
    // own time-out): its engine never starts, so nothing is written to a
    // drive the host has been told about already.
    if (StopAllFlag.load() != 0 || record.timedOut.load() != 0) {
        TraceLog("[MP_START]: Port %d: stopped before its engine started\n", port);
        test->stepCode = kStepStopped;
        EndPortRun(test.get());
    } else {
        test->Begin();
    }

    bool timeoutHandled = false;
    for (;;) {
        // Looked at before the end: a time-out that stopped the port before
        // its engine began still switches its fixture port off.
        if (!timeoutHandled && record.timedOut.load() != 0) {
            // The port's own time-out ends this port alone, and its fixture
            // port is switched off once.
            timeoutHandled = true;
            PostKillTimer(page, record.timeoutTimerId);
            TraceLog("InitCard Thread TimeOut");
            test->RequestStop();
            if (state.fixturePowerOff) {
                TraceLog("Send the Power Off Message");
                state.fixturePowerOff(port);
            }
        }
        if (test->Finished()) break;
        if (StopAllFlag.load() != 0) test->RequestStop();
        // The worker's end wakes this wait; the poll only bounds how late a
        // stop or a time-out is passed on.
        test->WaitFinished(static_cast<uint32_t>(state.portPollMs));
    }
    // A time-out timer left armed would mark the next run of this port.
    PostKillTimer(page, record.timeoutTimerId);

    // The verdict is booked here, before the stagger and the report lock:
    // from now on a host's time-out leaves this port's mark alone.
    const bool passed = test->stepCode == kStepPass;
    const uint32_t low = passed                                   ? 0
                         : test->errorCode == kErrorPretestResult ? test->pretestResultCode
                                                                  : test->errorCode;
    if (passed) {
        record.result = 1;
        BookPortResultMark(port, 0, 0);
    } else {
        record.result = 0;
        BookPortResultMark(port, static_cast<int>(test->stepCode), static_cast<int>(low & 0xFF));
    }
    BookResult(page, port, passed);
    KeepPortVerdict(page, port, passed, test->stepCode, low, PortResultText(*test), true);
    WriteReports(page, *test, port);

    CloseDriveHandle(port, handle, 1);
    test.reset();
    images = PortImages{};

    if (g_PortProgress[port].load() > 0 && g_ColumnIndex[1] > 0) {
        controls::CReportListCtrl* list = page.PortList();
        CTestPageDlg* target = &page;
        ui::post(target, [list, port] {
            if (list != nullptr) list->SetCellProgress(port - 1, 0);
        });
    }
    g_PortProgress[port] = 0;
    return 1;
}

bool TakePortForRun(CTestPageDlg& page, int port) {
    PortClaim& claim = page.RunState().runClaims[port];
    // A claim an earlier run of the port still holds is that run's: this
    // start is refused, never handed its drive.
    std::string holder;
    if (claim.Take(port, DriveHolder("the production run"), &holder)) return true;
    TraceLog("[AUTO_BUILD_THREAD]: Port %d: its drive is in %s's work; not run\n", port,
             holder.c_str());
    BookEarlyFailure(page, port, DriveInUseText(port, holder), kErrorOpenFail);
    return false;
}

int AUTO_BUILD_THREAD(PortLaunchRecord* record) {
    auto* page = static_cast<CTestPageDlg*>(record->ownerPage);
    TestPageRunState& state = page->RunState();
    const uint32_t bit = 1u << (record->port - 1);
    // The launcher took the drive for this run before it started the
    // thread (a drive other work held was booked there and not started).
    if (!state.runClaims[record->port].held()) {
        BookEarlyFailure(*page, record->port, "Open handle fail !!", kErrorOpenFail);
        record->state = 2;
        return 0;
    }
    // The run's fields are cleared before the port shows as running: a
    // time-out booked against a running port must never be wiped by its own start.
    record->result = 0;
    record->timedOut = 0;
    record->state = 1;
    // The moment a port starts, for whoever reads the trace (a handler's
    // start-to-port time is measured from it).
    TraceLog("[AUTO_BUILD_THREAD]: Port %d starts", record->port);
    PortStepCodes[record->port - 1] = 0;
    PortErrorCodes[record->port - 1] = 0;
    state.notPassedMask.fetch_or(bit);
    state.runningMask.fetch_or(bit);
    // The process-wide mask too: the pages and dialogs leave such a port alone.
    g_RunningPortMask.fetch_or(bit);
    MP_START(*page, *record);
    state.runClaims[record->port].Release();
    g_RunningPortMask.fetch_and(~bit);
    state.runningMask.fetch_and(~bit);
    // Last: the end-of-run check reads it.
    record->state = 2;
    return 1;
}

void JoinRunThreads(TestPageRunState& state) {
    if (state.launcher.joinable()) state.launcher.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state.threadsMutex);
        threads.swap(state.portThreads);
    }
    for (std::thread& t : threads) {
        if (t.joinable()) t.join();
    }
}

void StopRunThreads(TestPageRunState& state) {
    bool running = state.launcher.joinable();
    {
        std::lock_guard lock(state.threadsMutex);
        running = running || !state.portThreads.empty();
    }
    if (running) {
        StopAllFlag = 1;
        JoinRunThreads(state);
    }
}

TestPageRunState::~TestPageRunState() {
    // The workers that press the page's buttons end before the ports do.
    autoRun.Abort();
    if (autoTest.detectThread.joinable()) autoTest.detectThread.join();
    // A page that goes while ports run stops them first.
    StopRunThreads(*this);
}
