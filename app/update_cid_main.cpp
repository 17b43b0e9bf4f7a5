// mastrel-update-cid <program folder> [--rig FILE] [--start] [--auto] [--close]
// Opens the identity-update page ("Only Update CID/Identify") on a program
// folder and a rig of simulated drives. --start scans and presses START
// (the ready ports one after another); --auto ticks Auto Test first, so
// that every port's drive runs as soon as it is found, in parallel; --close
// closes the window once the run has ended and exits with the failed ports
// (bit port - 1; 0 when all passed; 255 when no run took place, which it
// also says on standard error, or a port past 8 failed; 2 for a bad command
// line, --close without a run among them). Each failed port's status is said
// on standard error as "[PortN] text", and the run's verdicts are appended to
// "Log file/UpdateCID.log" of the folder. --help prints the usage.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/update_cid_command.h"
#include "legacy_pages/update_cid_page.h"
#include "sim/drive/rig.h"
#include "ui/prompter.h"
#include "ui/qt_prompter.h"

namespace {
// The exit code when no run took place (the page refused the package or START).
constexpr int kNoRun = 255;
}  // namespace

int main(int argc, char** argv) {
    updatecid::CommandOptions options;
    std::string error;
    if (!updatecid::ParseCommandLine(argc, argv, &options, &error)) {
        std::fprintf(stderr, "mastrel-update-cid: %s\n%s", error.c_str(), updatecid::Usage());
        return 2;
    }
    if (options.help) {
        std::printf("%s", updatecid::Usage());
        return 0;
    }
    ::setenv("MASTREL_HOME", options.folder.c_str(), 1);
    if (!options.rig.empty()) ::setenv("MASTREL_SIM", options.rig.c_str(), 1);

    QApplication app(argc, argv);
    if (sim::InstallRigFromEnvironment(&error) == sim::RigInstall::kFailed) {
        std::fprintf(stderr, "mastrel-update-cid: MASTREL_SIM: %s\n", error.c_str());
        return 2;
    }
    // Unattended, a box is said on standard error and answered at once.
    ui::SetNobodyAtScreen(options.close);
    ui::QtPrompter prompter("Mastrel");

    CUpdateCIDPage page(nullptr);
    page.setWindowTitle("Only Update CID/Identify");
    const bool ready = page.OnInitDialog();
    page.resize(1180, 1000);
    page.show();

    int exitCode = 0;
    updatecid::Autopilot pilot(page, options.autoTest, [&](bool ran, uint32_t failed) {
        if (ran && pilot.RunPorts() != 0) {
            std::printf("mastrel-update-cid: run ended, failed ports 0x%04X\n", failed);
            // Ports 9-16 do not fit an exit code.
            exitCode = failed > 254 ? 255 : static_cast<int>(failed);
        } else {
            // 255 is also eight failed ports: say which it is where errors go.
            std::fprintf(stderr, "mastrel-update-cid: no port ran (%s)\n",
                         ran ? "no drive was started" : "the page did not start a run");
            exitCode = kNoRun;
        }
        std::fflush(stdout);
        if (options.close) {
            page.close();
            app.quit();
        }
    });
    if (!ready) {
        // The page said why (a package of another generation); nothing to run.
        if (options.close) {
            std::fprintf(stderr, "mastrel-update-cid: no port ran (the page did not open)\n");
            return kNoRun;
        }
    } else if (options.start) {
        pilot.Start();
    }
    const int loop = app.exec();
    return loop != 0 ? loop : exitCode;
}
