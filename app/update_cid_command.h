// mastrel-update-cid: the identity-update page of the VX7081 generation in a
// window of its own on a program folder and a rig, for a person to watch a
// legacy run and for the scripts and tests that drive it unattended. It
// presses the page's own buttons, as an operator does, and reads the run's
// outcome from what the page shows.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class CUpdateCIDPage;

namespace updatecid {

// The page's control ids the command presses.
inline constexpr int kIdStart = 1936;
inline constexpr int kIdScanDrive = 1937;
inline constexpr int kIdAutoTest = 1359;
inline constexpr int kIdUpdateSerial = 1072;

// The text a port's status cell shows when its drive took the update.
inline constexpr const char* kPassText = "Update Success!";

struct CommandOptions {
    std::string folder;     // the program folder (MASTREL_HOME)
    std::string rig;        // the rig file (MASTREL_SIM); empty: the environment's
    bool start = false;     // scan and press START
    bool close = false;     // close when the run has ended; exit with the failed ports
    bool autoTest = false;  // tick Auto Test before START: the ports run in parallel
    bool help = false;      // print the usage and exit 0
};
// false with *error set for an unknown option, a missing folder or --close
// without a run to wait for (--start or --auto); --help
// ends the parse with help set (no folder needed).
bool ParseCommandLine(int argc, char** argv, CommandOptions* options, std::string* error);
const char* Usage();

// Ports (bit port - 1) whose job booked an error in the legacy per-error
// table, or that were run and whose status cell does not show the pass text.
uint32_t FailedPortMask(CUpdateCIDPage& page, uint32_t runPorts);

// The log the command keeps of its runs: "<program folder>\Log file\UpdateCID.log".
std::string RunLogPath();
// Keeps why each port of a run ended as it did, for a run nobody watched:
// each failed port's status text is said on standard error as "[PortN]
// text" (when nobody is at the screen), and the run is appended to
// RunLogPath: a line with its end, then one verdict line per port it took or
// that failed ("[PortN] Verdict: Fail  Step Code: ..  Error Code: ..  text"),
// so that the log ends with this run's verdicts. false when the log could
// not be written.
bool KeepRunVerdicts(CUpdateCIDPage& page, uint32_t runPorts, uint32_t failed);

// Drives a page as an operator does, on the user-interface thread: Scan
// Drive (the first drive fills the inputs), then START once the scan has
// ended, with the Serial Number item ticked so that every drive takes the
// next serial of the range (and Auto Test when asked); then waits for the run to
// end: a START run when the run flag is clear and the page is idle again, an
// auto test when every port it started is done (it then presses START to
// stop it). Calls finished once: ran is false when the page refused START
// (no drive, empty inputs), else failed holds the failed-port mask.
class Autopilot : public QObject {
  public:
    using Finished = std::function<void(bool ran, uint32_t failed)>;
    Autopilot(CUpdateCIDPage& page, bool autoTest, Finished finished);
    void Start();
    // The ports the run took (ready at START, or started by the auto test).
    uint32_t RunPorts() const { return runPorts_; }

  private:
    enum class Stage { kScanning, kRunning, kStopping, kDone };
    void Tick();
    bool PageIdle() const;
    bool Press(int id);
    void Finish(bool ran);

    CUpdateCIDPage& page_;
    bool autoTest_;
    Finished finished_;
    QTimer timer_;
    Stage stage_ = Stage::kScanning;
    uint32_t runPorts_ = 0;
    int idleTicks_ = 0;
    bool sawRun_ = false;
};

}  // namespace updatecid
