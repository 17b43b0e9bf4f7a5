// The run side of the identity-update page: START's two ways of running
// (every ready port one after another, or the auto test that keeps looking
// for drives and starts each one as it is found), the per-port driver that
// builds a port's job, gives it its serial number, starts the legacy worker
// and waits for it, and the serial range those drivers share.
//
// Nothing here touches a widget: the page stands behind UpdateCidRunHost,
// whose calls come from worker threads and post to the page's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "legacy_engine/legacy_job.h"

inline constexpr int kUpdateCidPorts = 16;
// Timer ids of the page: a port's progress timer is port + 2 (3 to 18).
inline constexpr int kUpdateCidEndRunTimer = 2304;    // 2000 ms, ends a START run
inline constexpr int kUpdateCidAutoTestTimer = 2454;  // 1000 ms, the auto test
inline constexpr int kUpdateCidProgressTimerBase = 2;

// The serial-number methods of the page's first combo, by index.
enum UpdateCidSnMethod : uint32_t {
    kSnFromRange = 0,   // from the begin serial, increased per drive
    kSnKeep = 1,        // no serial is written
    kSnNoIncrease = 2,  // the begin serial for every drive
    kSnNone = 3,        // no serial is written
    kSnRandom = 4,      // a random text per drive
};

// The serial range of a run, shared by every port's driver: a serial is
// checked against the end and the next one made in one step under one lock,
// so no two drives get the same serial and none is given past the end.
class UpdateCidSerials {
  public:
    enum Outcome { kTaken, kRangeStop };
    struct Settings {
        uint32_t Method = kSnFromRange;
        int32_t SnLen = 20;  // 10 to 20
        std::string Begin;   // also the fixed serial
        std::string End;
        std::string Mask;
        bool Sn16 = false;      // hexadecimal stepping at the mask's "#" positions
        bool AutoDate = false;  // an exceeded range does not stop the run
        bool Increase = true;   // the serial-number update item is on
    };
    void Start(const Settings& settings);
    // The serial for the drive on port: *serial is set (empty for the
    // methods that write none). kRangeStop when the range is used up.
    Outcome Take(uint32_t port, std::string* serial);
    std::string Current() const;
    bool RangeStop() const;
    void ClearRangeStop();
    // The settings of the last Start.
    Settings CurrentSettings() const;

  private:
    mutable std::mutex lock_;
    Settings settings_;
    std::string current_;
    bool exhausted_ = false;
    bool rangeStop_ = false;
};

// A port's launch record, handed to the port's thread.
struct UpdateCidLaunchRecord {
    std::atomic<uint32_t> Port{0};
    std::atomic<uint32_t> State{0};  // 0 idle, 1 running, 2 done
};

// What a START takes from the page's inputs (a worker never reads a widget).
struct UpdateCidInputs {
    char ModelName[41] = {};
    char VendorText[63] = {};  // the run's VendorBytes
    char FirmwareVersion[9] = {};
    uint8_t CidBytes[128] = {};
    uint32_t UpdateItems[kUpdateItemCount] = {};
    uint32_t SnMethod = kSnFromRange;
};

// What the run needs of its page. Called from the run's threads.
class UpdateCidRunHost {
  public:
    virtual ~UpdateCidRunHost() = default;
    // The port's status cell in a report-list colour index.
    virtual void PortStatus(int port, const std::string& text, int colorIndex) = 0;
    // Where the port's job writes its row.
    virtual PortEventSink* RowSink() = 0;
    // Arms the port's progress timer (port + 2, 1000 ms) / sets its bar to 0.
    virtual void StartPortProgress(int port) = 0;
    virtual void ResetPortProgress(int port) = 0;
    // A message box with a caption, shown on the page's thread.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The end-time text of the run is stamped with the local time.
    virtual void StampEndTime() = 0;
    // A cell of the port's row by list column (Flash, Bad Block... that the
    // job's row sink has no kind for).
    virtual void PortCellText(int port, int column, const std::string& text) = 0;
};

// The state the page and its run share.
struct UpdateCidRunState {
    UpdateCidSerials Serials;
    UpdateCidInputs Inputs;
    std::atomic<int> RunFlag{0};  // set while a START run goes through the ports
    std::atomic<uint32_t> AutoTestRunning{0};
    std::atomic<uint32_t> AutoBuildStarted{0};
    // By port 1-16 (entry 0 unused): marks of the last scan and the device
    // index of the port's drive (0xFF none).
    std::atomic<uint8_t> ReadyMarks[kUpdateCidPorts + 1] = {};
    std::atomic<uint8_t> PresentMarks[kUpdateCidPorts + 1] = {};
    std::atomic<uint8_t> DeviceMap[kUpdateCidPorts + 1] = {};
    UpdateCidLaunchRecord Launch[kUpdateCidPorts + 1];
    // How long a port's job may run before it is stopped (TIMEOUT setting).
    uint32_t PortLimitMs = 600 * 1000;
    // The threads the run started (JoinUpdateCidThreads).
    std::mutex ThreadLock;
    std::vector<std::thread> Threads;
    // By entry of Threads: set when that thread's function has returned, so
    // that a long auto test joins its finished threads as it goes.
    std::vector<std::shared_ptr<std::atomic<bool>>> ThreadEnded;
    // How long a port's worker, once asked to stop, may take to end.
    uint32_t PortGraceMs = 30 * 1000;
    // By port 1-16: the flash-ID reply (1024 bytes) the auto scan read from
    // the port's drive, allocated on first use.
    std::unique_ptr<uint8_t[]> FlashIdReplies[kUpdateCidPorts + 1];
    // By port 1-16: the text the port's last run ended with (its job's
    // result, or why no job ran), kept apart from the status cell, which a
    // later scan round overwrites when the drive has gone.
    mutable std::mutex VerdictLock;
    std::string VerdictTexts[kUpdateCidPorts + 1];
};

// The text port's last run ended with; "" before any.
std::string UpdateCidVerdictText(const UpdateCidRunState& state, uint32_t port);

// The per-port driver: 1 when the port's job ran (pass or fail), 0 when the
// drive could not be opened or the serial range is used up.
int MP_START_UPT_CIDID(UpdateCidRunState& state, UpdateCidRunHost& host, uint32_t port);
// A START run: the ready ports one after another (on the caller's thread).
void UpdateCIDStartAllThread(UpdateCidRunState& state, UpdateCidRunHost& host);
// The port (1 to 16) whose device map holds deviceIndex, else the first port
// without a ready mark, else 255.
uint32_t FindPortSlot(const UpdateCidRunState& state, uint32_t deviceIndex);
// The vendor text of a port record: a pair of bytes at an even offset up to
// 60 whose first byte is set and second is 0 gets a blank as second byte.
void PadVendorPairs(char vendor[63]);

// The auto test (timer kUpdateCidAutoTestTimer drives it from the page).
// One scan round that leaves running ports alone.
void UpdateCIDAutoScan(UpdateCidRunState& state, UpdateCidRunHost& host);
// Runs UpdateCIDAutoScan once, then clears AutoBuildStarted.
void AUTO_DETECT_THREAD_UPT_CIDID(UpdateCidRunState& state, UpdateCidRunHost& host);
// One port's build thread: state 1, the driver, state 2.
void AUTO_BUILD_THREAD_UPT_CIDID(UpdateCidRunState& state, UpdateCidRunHost& host, uint32_t port);

// The threads a page's run starts, joined before the page goes.
// StartAllThread: UpdateCIDStartAllThread on a thread of its own.
// AutoTick: what the auto-test timer does once AutoBuildStarted is 0 (a build
// thread per ready idle port, 1000 ms apart, then AutoBuildStarted = 1 and
// the detect thread again). JoinAll waits for every thread started.
void StartUpdateCidStartAll(UpdateCidRunState& state, UpdateCidRunHost& host);
void StartUpdateCidAutoDetect(UpdateCidRunState& state, UpdateCidRunHost& host);
void UpdateCidAutoTick(UpdateCidRunState& state, UpdateCidRunHost& host);
void JoinUpdateCidThreads(UpdateCidRunState& state);
// Whether a thread the run started has not ended yet.
bool UpdateCidThreadsRunning(UpdateCidRunState& state);
