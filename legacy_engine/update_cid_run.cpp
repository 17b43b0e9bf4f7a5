#include "legacy_engine/update_cid_run.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_worker.h"
#include "legacy_engine/update_cid_scan.h"
#include "legacy_engine/update_cid_settings.h"
#include "platform/debug.h"
#include "state/run_state.h"
#include "state/setting_flags.h"

namespace {

constexpr int kStatusClear = 0;
constexpr int kStatusFail = 10;
constexpr uint32_t kPollMs = 200;
constexpr uint32_t kBuildSpacingMs = 1000;
constexpr size_t kReplySize = 1024;
constexpr uint32_t kTimeoutCode = 144;

void CopyText(char* target, size_t size, const char* source) {
    std::snprintf(target, size, "%s", source);
}

// A thread of the run, kept so that the page can join it before it goes.
// Threads that have ended are joined here as new ones start.
template <typename F>
void Spawn(UpdateCidRunState& state, F&& body) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> hold(state.ThreadLock);
    for (size_t i = 0; i < state.Threads.size();) {
        if (i < state.ThreadEnded.size() && state.ThreadEnded[i]->load()) {
            state.Threads[i].join();
            state.Threads.erase(state.Threads.begin() + static_cast<std::ptrdiff_t>(i));
            state.ThreadEnded.erase(state.ThreadEnded.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    state.Threads.emplace_back([ended, body = std::forward<F>(body)]() mutable {
        body();
        ended->store(true);
    });
    state.ThreadEnded.push_back(std::move(ended));
}

// The row of one port's job: it passes the job's events to the page until
// the run gives up on the job. A worker left running past its time-out
// must never reach a page that may be gone by the time it ends.
class PortRowRelay : public PortEventSink {
  public:
    explicit PortRowRelay(PortEventSink* target) : target_(target) {}
    // Once Cut returns, no event of the job reaches the page.
    void Cut() {
        std::lock_guard<std::mutex> hold(lock_);
        target_ = nullptr;
    }
    void Status(int port, const std::string& text, int colorIndex) override {
        std::lock_guard<std::mutex> hold(lock_);
        last_ = text;
        if (target_ != nullptr) target_->Status(port, text, colorIndex);
    }
    // The job's last status text: its result once it has ended.
    std::string LastStatus() {
        std::lock_guard<std::mutex> hold(lock_);
        return last_;
    }
    void Cell(int port, PortCell cell, const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_ != nullptr) target_->Cell(port, cell, text);
    }
    void ColumnText(int port, int column, const std::string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_ != nullptr) target_->ColumnText(port, column, text);
    }
    void ProgressDone(int port) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_ != nullptr) target_->ProgressDone(port);
    }
    void Finished(int port, uint32_t stepCode, uint32_t errorCode) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (target_ != nullptr) target_->Finished(port, stepCode, errorCode);
    }

  private:
    std::mutex lock_;
    PortEventSink* target_;
    std::string last_;
};

void SetVerdictText(UpdateCidRunState& state, int port, const std::string& text) {
    std::lock_guard<std::mutex> hold(state.VerdictLock);
    state.VerdictTexts[port] = text;
}

// The port's status cell and its verdict: why the port's run ended there.
void EndStatus(UpdateCidRunState& state, UpdateCidRunHost& host, int port,
               const std::string& text) {
    SetVerdictText(state, port, text);
    host.PortStatus(port, text, kStatusFail);
}

bool Running(const UpdateCidRunState& state, int port) {
    return state.Launch[port].State.load() == 1;
}

// FindPortSlot with the ports this scan round has already given away.
uint32_t FindPortSlotExcept(const UpdateCidRunState& state, uint32_t deviceIndex,
                            const bool taken[kUpdateCidPorts + 1]) {
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        if (state.DeviceMap[port].load() == deviceIndex && !taken[port]) {
            return static_cast<uint32_t>(port);
        }
    }
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        if (state.ReadyMarks[port].load() == 0 && !taken[port]) return static_cast<uint32_t>(port);
    }
    return 255;
}

// The device index the page keeps for a port's drive.
uint8_t DeviceIndexOf(uint8_t driveId) {
    if (driveId == kNoDriveId) return 0xFF;
    return driveId >= kFirstLetterDriveId ? static_cast<uint8_t>(driveId - kFirstLetterDriveId)
                                          : driveId;
}

}  // namespace

// ---- small helpers ----

uint32_t FindPortSlot(const UpdateCidRunState& state, uint32_t deviceIndex) {
    const bool none[kUpdateCidPorts + 1] = {};
    return FindPortSlotExcept(state, deviceIndex, none);
}

std::string UpdateCidVerdictText(const UpdateCidRunState& state, uint32_t port) {
    if (port > static_cast<uint32_t>(kUpdateCidPorts)) return {};
    std::lock_guard<std::mutex> hold(state.VerdictLock);
    return state.VerdictTexts[port];
}

// ---- one port ----

int MP_START_UPT_CIDID(UpdateCidRunState& state, UpdateCidRunHost& host, uint32_t port) {
    const int portNumber = static_cast<int>(port);
    // The port's drive is this run's from its first command to its last;
    // a drive another holder has (a page's work, a scan) is left alone.
    const DriveHolder holder("the identity update");
    PortClaim claim;
    std::string heldBy;
    SetVerdictText(state, portNumber, "");
    if (!claim.Take(portNumber, holder, &heldBy)) {
        EndStatus(state, host, portNumber, DriveInUseText(portNumber, heldBy));
        return 0;
    }
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenDriveHandle(claim.pass(), portNumber, &handle, 1)) {
        EndStatus(state, host, portNumber, "Open handle fail !!");
        return 0;
    }

    CIDUpdatePortRecord record;
    record.DriveHandle = handle;
    record.IspUpdateMode = 1;
    const UpdateCidInputs& inputs = state.Inputs;
    for (int i = 0; i < kUpdateItemCount; ++i) record.UpdateItems[i] = inputs.UpdateItems[i];
    record.SnMethod = inputs.SnMethod;
    std::memcpy(record.ModelName, inputs.ModelName, sizeof record.ModelName);
    record.ModelName[sizeof record.ModelName - 1] = '\0';
    std::memcpy(record.VendorText, inputs.VendorText, sizeof record.VendorText);
    record.VendorText[sizeof record.VendorText - 1] = '\0';
    PadVendorPairs(record.VendorText);
    std::memcpy(record.FirmwareVersion, inputs.FirmwareVersion, sizeof record.FirmwareVersion);
    record.FirmwareVersion[sizeof record.FirmwareVersion - 1] = '\0';
    std::memcpy(record.CidBytes, inputs.CidBytes, sizeof record.CidBytes);

    std::string serial;
    if (state.Serials.Take(port, &serial) == UpdateCidSerials::kRangeStop) {
        CloseDriveHandle(portNumber, handle, 1);
        EndStatus(state, host, portNumber, "Stop action ....");
        return 0;
    }
    CopyText(record.SerialNumber, sizeof record.SerialNumber, serial.c_str());

    host.PortStatus(portNumber, "", kStatusClear);
    auto* job = new VRXTest7081;
    auto* row = new PortRowRelay(host.RowSink());
    job->InitFromScanRecord(record, port);
    job->Holder = holder;
    job->ListCtrl = row;
    job->PortNumber = port;
    job->PortIndex = port - 1;

    host.StartPortProgress(portNumber);
    int ended = 1;
    if (!job->Begin()) {
        EndStatus(state, host, portNumber, "Start thread fail !!");
    } else {
        ended = WaitForLegacyJob7081(job, state.PortLimitMs, state.PortGraceMs, kPollMs);
        // The job's last text is its result.
        if (ended) SetVerdictText(state, portNumber, row->LastStatus());
        if (!ended) {
            // The worker hangs on its drive: the port fails as a time-out and
            // the run goes on. The worker keeps the job and its row relay
            // (both left to it), but its row no longer reaches the page, and
            // its drive is closed below, so its next command fails.
            row->Cut();
            BookAbandonedJob7081(job);
            char text[32];
            std::snprintf(text, sizeof text, "Timeout Fail(%.2X)", kTimeoutCode);
            EndStatus(state, host, portNumber, text);
            platform::debug::OutputDebugStringF(
                "[MP_START_UPT_CIDID]: Port %u did not end within %u ms\n", port,
                state.PortLimitMs + state.PortGraceMs);
        }
    }
    CloseDriveHandle(portNumber, handle, 1);
    if (ended) {
        delete job;
        delete row;
    }
    host.ResetPortProgress(portNumber);
    return 1;
}

// ---- a START run ----

void UpdateCIDStartAllThread(UpdateCidRunState& state, UpdateCidRunHost& host) {
    state.RunFlag = 1;
    state.Serials.ClearRangeStop();
    const bool autoDate = state.Serials.CurrentSettings().AutoDate;
    for (uint32_t port = 1; port <= kUpdateCidPorts; ++port) {
        if (state.ReadyMarks[port].load() == 0) continue;
        state.Launch[port].State = 0;
        state.Launch[port].Port = port;
        if (MP_START_UPT_CIDID(state, host, port) == 0 && state.Serials.RangeStop() && !autoDate) {
            host.ShowMessage("The begin serial is already larger than end serial, please check it.",
                             "ERROR");
            break;
        }
    }
    host.StampEndTime();
    state.RunFlag = 0;
}

// ---- the auto test ----

void UpdateCIDAutoScan(UpdateCidRunState& state, UpdateCidRunHost& host) {
    const bool fixed = SettingFlags.ENABLESORTUSB != 0;

    // The scan tables of running ports are never touched: their drivers
    // open their drives by port number at any moment. The other ports
    // forget the last round.
    bool running[kUpdateCidPorts + 1] = {};
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        if (Running(state, port) || g_PortLaunch[port].state.load() == 1) {
            running[port] = true;
            platform::debug::OutputDebugStringF("Idx %d is Running MP now\n", port);
            continue;
        }
        ClearPortScanEntry(port);
    }
    g_PortFoundCount = 0;
    RescanDrives();
    if (fixed) SearchUsbPort(1);

    bool taken[kUpdateCidPorts + 1] = {};
    for (int port = 1; port <= kUpdateCidPorts; ++port) taken[port] = running[port];
    for (int disk = 0; disk < kMaxDisks; ++disk) {
        // A running port's drive gets no command from the scan.
        bool held = false;
        for (int port = 1; port <= kUpdateCidPorts; ++port) {
            if (running[port] && (PortDiskTable[port] == disk || PortDriveTable[port] == disk ||
                                  PortDriveTable[port] == DiskDriveIdTable[disk])) {
                held = true;
            }
        }
        if (held) continue;
        if (!fixed && (static_cast<uint32_t>(disk) == g_SystemDisk ||
                       static_cast<uint32_t>(disk) == g_ProgramDisk)) {
            continue;
        }
        const int letter = DiskDriveIdTable[disk] >= 'C' ? DiskDriveIdTable[disk] : 'C' + disk;
        const int want =
            fixed ? disk + 1
                  : static_cast<int>(FindPortSlotExcept(state, static_cast<uint32_t>(disk), taken));
        if (want < 1 || want > kUpdateCidPorts || taken[want]) continue;
        ScanSingleUsbDevice(disk, letter, want, nullptr);
        // Whatever port the drive went to (a fixture names its own), it
        // holds it for the rest of this round.
        for (int port = 1; port <= kUpdateCidPorts; ++port) {
            if (PortFoundFlags[port] != 0) taken[port] = true;
        }
    }

    // Read the ready ports, show what changed since the last round, then
    // keep this round's marks.
    for (int port = 1; port <= kUpdateCidPorts; ++port) {
        if (running[port]) continue;
        const uint8_t wasPresent = state.PresentMarks[port].load();
        const uint8_t wasReady = state.ReadyMarks[port].load();
        const uint8_t present = PortFoundFlags[port] != 0 ? 1 : 0;
        uint8_t ready = present && UpdateCidPortHasCard(port) ? 1 : 0;
        if (ready) {
            const bool changed = wasReady == 0;
            DriveHandle handle = INVALID_HANDLE_VALUE;
            PortClaim claim;
            std::string heldBy;
            if (!claim.Take(port, DriveHolder("the scan"), &heldBy)) {
                if (changed) host.PortStatus(port, DriveInUseText(port, heldBy), kStatusFail);
                ready = 0;
            } else if (!OpenDriveHandle(claim.pass(), port, &handle, 1)) {
                if (changed) host.PortStatus(port, "Card Fail !", kStatusFail);
                ready = 0;
            } else {
                if (!state.FlashIdReplies[port]) {
                    state.FlashIdReplies[port].reset(new uint8_t[kReplySize]());
                }
                uint8_t* reply = state.FlashIdReplies[port].get();
                if (changed) host.PortStatus(port, "Ready", kCidScanColorReady);
                if (!ReadUpdateCidFlashId(handle, reply)) {
                    if (changed) host.PortStatus(port, "Read FlashID fail!", kStatusFail);
                    ready = 0;
                } else if (changed) {
                    uint8_t id[6];
                    if (!SelectFlashIdEntry7081(reply, id)) {
                        host.PortStatus(port, "FlashID is Empty!!", kCidScanColorReady);
                    }
                    if (reply[4] != kCidIspState) {
                        host.PortStatus(port, "Not ISP Mode", kStatusFail);
                    } else {
                        ShowUpdateCidPortInfo(host, port, handle, reply, " M");
                    }
                }
                CloseDriveHandle(port, handle, 1);
            }
        } else if (wasPresent && !present) {
            host.PortStatus(port, "No Card !", kStatusFail);
        }
        state.PresentMarks[port] = present;
        state.ReadyMarks[port] = ready;
        state.DeviceMap[port] = present ? DeviceIndexOf(PortDriveTable[port]) : 0xFF;
    }
}

void AUTO_DETECT_THREAD_UPT_CIDID(UpdateCidRunState& state, UpdateCidRunHost& host) {
    platform::debug::OutputDebugString(" -----  AUTO_DETECT_THREAD_UPT_CIDID START  ----- \n");
    UpdateCIDAutoScan(state, host);
    state.AutoBuildStarted = 0;
    platform::debug::OutputDebugString(" -----  AUTO_DETECT_THREAD_UPT_CIDID END  ----- \n");
}

void AUTO_BUILD_THREAD_UPT_CIDID(UpdateCidRunState& state, UpdateCidRunHost& host, uint32_t port) {
    platform::debug::OutputDebugStringF(
        " -----PORT : %d,  AUTO_BUILD_THREAD_UPT_CIDID START  ----- \n", static_cast<int>(port));
    state.Launch[port].State = 1;
    MP_START_UPT_CIDID(state, host, port);
    state.Launch[port].State = 2;
    platform::debug::OutputDebugStringF(
        " -----PORT : %d,  AUTO_BUILD_THREAD_UPT_CIDID END  ----- \n", static_cast<int>(port));
}

// ---- the run's threads ----

void StartUpdateCidStartAll(UpdateCidRunState& state, UpdateCidRunHost& host) {
    // Set before the thread runs, so that a second START and the end-of-run
    // timer already see the run.
    state.RunFlag = 1;
    Spawn(state, [&state, &host] { UpdateCIDStartAllThread(state, host); });
}

void StartUpdateCidAutoDetect(UpdateCidRunState& state, UpdateCidRunHost& host) {
    // The auto-test timer starts no second scan while this one runs.
    state.AutoBuildStarted = 1;
    Spawn(state, [&state, &host] { AUTO_DETECT_THREAD_UPT_CIDID(state, host); });
}

void UpdateCidAutoTick(UpdateCidRunState& state, UpdateCidRunHost& host) {
    if (state.AutoTestRunning.load() == 0 || state.AutoBuildStarted.load() != 0) return;
    state.AutoBuildStarted = 1;
    std::vector<uint32_t> ports;
    for (uint32_t port = 1; port <= kUpdateCidPorts; ++port) {
        if (state.ReadyMarks[port].load() != 1 || state.Launch[port].State.load() != 0) continue;
        // Taken now, so that no later round starts the port twice.
        state.Launch[port].Port = port;
        state.Launch[port].State = 1;
        ports.push_back(port);
    }
    // The build threads start a second apart, off the page's thread.
    Spawn(state, [&state, &host, ports] {
        for (size_t i = 0; i < ports.size(); ++i) {
            if (i != 0) VendorWait(kBuildSpacingMs);
            const uint32_t port = ports[i];
            if (state.AutoTestRunning.load() == 0) {
                state.Launch[port].State = 0;  // stopped before its turn
                continue;
            }
            Spawn(state, [&state, &host, port] { AUTO_BUILD_THREAD_UPT_CIDID(state, host, port); });
        }
        if (state.AutoTestRunning.load() != 0) {
            StartUpdateCidAutoDetect(state, host);
        } else {
            state.AutoBuildStarted = 0;
        }
    });
}

bool UpdateCidThreadsRunning(UpdateCidRunState& state) {
    std::lock_guard<std::mutex> hold(state.ThreadLock);
    for (const auto& ended : state.ThreadEnded) {
        if (!ended->load()) return true;
    }
    return false;
}

void JoinUpdateCidThreads(UpdateCidRunState& state) {
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(state.ThreadLock);
            threads.swap(state.Threads);
            state.ThreadEnded.clear();
        }
        if (threads.empty()) return;
        for (std::thread& thread : threads) {
            if (thread.joinable()) thread.join();
        }
    }
}
