/*
 * Drives the identity-update page from a command line: the arguments become options, a
 * timer-driven state machine clicks the page's buttons and polls its state, and the ended run
 * becomes a mask of failed ports, messages and log lines. Ports count from 1 and list rows from 0;
 * in each mask port p is bit p - 1. Once the page is idle again, Finish builds the failed mask
 * first, because the log lines depend on it, then writes the verdicts and calls the callback last.
 */
#include "app/update_cid_command.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "app/run_logs.h"
#include "controls/report_list.h"
#include "devio/program_files.h"
#include "legacy_engine/update_cid_run.h"
#include "legacy_pages/update_cid_page.h"
#include "platform/fs.h"
#include "state/legacy_state.h"
#include "state/run_state.h"

namespace updatecid {
namespace {

// How often the autopilot looks at the page, and how many looks in a row an
// auto test must show nothing left to start before it counts as ended: a
// drive found by the detect thread is started only at the page's next tick.
constexpr int kTickMs = 200;
// At 200 ms a tick, ten quiet looks in a row take about two seconds; one busy look starts the
// count again.
constexpr int kSettledTicks = 10;

// The error code the port's job booked in the per-error table (a time-out
// the run gave up on among them), 0 when none.
uint32_t BookedErrorCode(uint32_t port) {
    // Row 0 is left out because 0 is the answer for no error; with several codes booked for the
    // port, the lowest is returned.
    for (uint32_t code = 1; code < kLegacyErrorRows; ++code) {
        if (g_LegacyErrorCounts[code][port].load() != 0) return code;
    }
    return 0;
}

}  // namespace

const char* Usage() {
    return "usage: mastrel-update-cid <program folder> [--rig FILE] [--start] [--auto] [--close]\n"
           "  --rig FILE  the rig of simulated drives (else MASTREL_SIM's)\n"
           "  --start     scan and press START: the ready ports one after another\n"
           "  --auto      tick Auto Test, then START: each drive runs as it is found\n"
           "  --close     close once the run has ended (with --start or --auto); the\n"
           "              exit code is then the failed ports (bit port - 1), 255\n"
           "              when no port ran; each failed port's status is said on\n"
           "              standard error as \"[PortN] text\", and every run's\n"
           "              verdicts end \"Log file/UpdateCID.log\" in the folder\n"
           "  --help      this text\n";
}

bool ParseCommandLine(int argc, char** argv, CommandOptions* options, std::string* error) {
    *options = CommandOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--rig") == 0) {
            if (i + 1 >= argc) {
                *error = "--rig needs a file";
                return false;
            }
            // The word after --rig is taken as it stands, even one that begins with a dash, and
            // ++i keeps the loop from reading it again.
            options->rig = argv[++i];
        } else if (std::strcmp(arg, "--start") == 0) {
            options->start = true;
        } else if (std::strcmp(arg, "--close") == 0) {
            options->close = true;
        } else if (std::strcmp(arg, "--auto") == 0) {
            options->autoTest = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
            return true;
        } else if (arg[0] == '-' || !options->folder.empty()) {
            *error = std::string("unknown argument ") + arg;
            return false;
        } else {
            // Once a folder is set, a second plain word is refused above as an unknown argument.
            options->folder = arg;
        }
    }
    if (options->folder.empty()) {
        *error = "no program folder";
        return false;
    }
    // A window that closes only after a run must have a run to wait for:
    // off screen nobody could close it otherwise.
    if (options->close && !options->start && !options->autoTest) {
        *error = "--close needs --start or --auto (without a run the window never closes)";
        return false;
    }
    // An auto test is started by START too.
    if (options->autoTest) options->start = true;
    return true;
}

uint32_t FailedPortMask(CUpdateCIDPage& page, uint32_t runPorts) {
    uint32_t mask = 0;
    controls::CReportListCtrl* list = page.List();
    for (uint32_t port = 1; port <= kUpdateCidPorts; ++port) {
        // A booked error fails the port even when runPorts lacks it, so the result can hold bits
        // outside runPorts. With runPorts 0x5, no booked errors and the pass text only in row 0,
        // port 3 fails and the mask is 0x4.
        bool failed = BookedErrorCode(port) != 0;
        if ((runPorts & (1u << (port - 1))) != 0 && list != nullptr &&
            list->GetItemText(static_cast<int>(port) - 1, StatusColumnIndex.load()) != kPassText) {
            failed = true;
        }
        if (failed) mask |= 1u << (port - 1);
    }
    return mask;
}

std::string RunLogPath() {
    return platform::fs::ProgramFolder() + "\\Log file\\UpdateCID.log";
}

bool KeepRunVerdicts(CUpdateCIDPage& page, uint32_t runPorts, uint32_t failed) {
    controls::CReportListCtrl* list = page.List();
    // Appended in text mode: each "\n" is written as CR LF.
    std::string text = "\nRun ended " + page.EndTimeText() + "\n";
    for (uint32_t port = 1; port <= kUpdateCidPorts; ++port) {
        const uint32_t bit = 1u << (port - 1);
        // The union is needed because a port can have failed without being in runPorts.
        if (((runPorts | failed) & bit) == 0) continue;
        const bool passed = (failed & bit) == 0;
        // What the port's run ended with; a later scan round may have
        // written over the status cell since (a drive that dropped off).
        std::string status = UpdateCidVerdictText(page.RunState(), port);
        // The text is looked for in order: the run's own verdict, the status cell, then a fixed
        // text, so no port is logged without one.
        if (status.empty() && list != nullptr) {
            status = list->GetItemText(static_cast<int>(port) - 1, StatusColumnIndex.load());
        }
        if (status.empty()) status = passed ? kPassText : "(no status shown)";
        const int number = static_cast<int>(port);
        SayFailedPort(number, passed, status);
        // Step codes are indexed from 0, while the error table takes the port number itself.
        const uint32_t step = PortStepCodes[port - 1].load();
        text += "[Port" + std::to_string(number) + "] " +
                PortVerdictLine(passed, step, passed ? 0 : BookedErrorCode(port), status) + "\n";
    }
    platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\Log file");
    return AppendTextToFile(RunLogPath().c_str(), text.c_str()) != 0;
}

Autopilot::Autopilot(CUpdateCIDPage& page, bool autoTest, Finished finished)
    : page_(page), autoTest_(autoTest), finished_(std::move(finished)) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void Autopilot::Start() {
    stage_ = Stage::kScanning;
    Press(kIdScanDrive);
    // Started after the click has returned, so the first look at the page comes about one interval
    // later.
    timer_.start();
}

bool Autopilot::Press(int id) {
    auto* button = page_.control<QAbstractButton>(id);
    // click() does nothing on a disabled button, so this test lets the caller tell a refused press
    // from a made one. True does not say that the page acted on it.
    if (button == nullptr || !button->isEnabled()) return false;
    button->click();
    return true;
}

// The run flag alone is not enough: the end-of-run timer must have stopped and both buttons must
// be usable, with START showing its own caption again. A missing button counts as not idle.
bool Autopilot::PageIdle() const {
    UpdateCidRunState& state = page_.RunState();
    auto* start = page_.control<QAbstractButton>(kIdStart);
    auto* scan = page_.control<QAbstractButton>(kIdScanDrive);
    return state.RunFlag.load() == 0 && state.AutoTestRunning.load() == 0 &&
           !page_.timerActive(kUpdateCidEndRunTimer) && start != nullptr && start->isEnabled() &&
           start->text() == "START" && scan != nullptr && scan->isEnabled();
}

void Autopilot::Finish(bool ran) {
    // The stage and timer are settled before anything else is called, so a later tick cannot
    // finish the run a second time.
    stage_ = Stage::kDone;
    timer_.stop();
    const uint32_t failed = ran ? FailedPortMask(page_, runPorts_) : 0;
    if (ran && !KeepRunVerdicts(page_, runPorts_, failed)) {
        std::fprintf(stderr, "mastrel-update-cid: the run's verdicts could not be written to %s\n",
                     platform::fs::MapPath(RunLogPath()).c_str());
    }
    finished_(ran, failed);
}

void Autopilot::Tick() {
    UpdateCidRunState& state = page_.RunState();
    switch (stage_) {
        case Stage::kScanning:
            if (!PageIdle()) return;
            // A click toggles the item, so one that is already ticked must be left alone.
            if (auto* serial = page_.control<QAbstractButton>(kIdUpdateSerial);
                serial != nullptr && !serial->isChecked()) {
                serial->click();
            }
            if (autoTest_) {
                auto* box = page_.control<QAbstractButton>(kIdAutoTest);
                if (box != nullptr && !box->isChecked()) box->click();
            } else {
                for (uint32_t port = 1; port <= kUpdateCidPorts; ++port) {
                    // Recorded before START is pressed and not read again: ports 1 and 3 ready
                    // give 0x5.
                    if (state.ReadyMarks[port].load() == 1) runPorts_ |= 1u << (port - 1);
                }
            }
            if (!Press(kIdStart)) return Finish(false);
            stage_ = Stage::kRunning;
            idleTicks_ = 0;
            // The page is looked at straight after the click, so a started run must already show
            // as not idle here.
            sawRun_ = !PageIdle();
            // START refused (a box said why): nothing runs.
            if (!sawRun_) return Finish(false);
            return;
        case Stage::kRunning:
            if (autoTest_) {
                if (state.AutoTestRunning.load() == 0) {
                    stage_ = Stage::kStopping;
                    return;
                }
                bool busy = false;
                uint32_t done = 0;
                for (uint32_t port = 1; port <= kUpdateCidPorts; ++port) {
                    const uint32_t launch = state.Launch[port].State.load();
                    if (launch == 1) busy = true;
                    if (launch == 0 && state.ReadyMarks[port].load() == 1) busy = true;
                    if (launch == 2) done |= 1u << (port - 1);
                }
                // A ready port not yet launched counts as busy, like a running one, and with
                // nothing done the count stays 0, so an auto test without drives keeps waiting. If
                // ports 1 and 2 are done and nothing else is ready, done is 0x3 and the tenth such
                // tick ends the test.
                idleTicks_ = (busy || done == 0) ? 0 : idleTicks_ + 1;
                if (idleTicks_ < kSettledTicks) return;
                runPorts_ = done;
                Press(kIdStart);  // stops the auto test
                stage_ = Stage::kStopping;
                return;
            }
            // A plain START run has no settling count; it ends as soon as the page is idle.
            [[fallthrough]];
        case Stage::kStopping:
            if (!PageIdle()) return;
            return Finish(true);
        // A tick that still arrives after Finish changes nothing.
        case Stage::kDone:
            return;
    }
}

}  // namespace updatecid
