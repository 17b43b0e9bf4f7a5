// mastrel-kit <folder> [--rigs] [--run-options] [--com N] [--mes] [--legacy]:
// writes a sample program folder for the demo and the end-to-end tests:
// settings, firmware pieces, keys, libraries and the signed package, all made
// from the DEMO key set. --rigs adds the rig files of a production run
// ("rig-healthy.ini", "rig-faulty.ini") and of the VX7081 generation
// ("rig-vx7081.ini"), --run-options sets the options that make the program
// scan, start and close by itself. --com N turns the fixture serial link on at
// COM port N (the port a fixture double's MASTREL_COM<N> names). --mes
// installs the stand-in MES client (answering every rig drive with a WWN) and
// turns the MES query on. --legacy makes it a folder of the VX7081 generation:
// its firmware pieces, the identity-update settings and the rigs
// "rig-update-cid.ini" and "rig-update-cid-faulty.ini" of eight produced
// drives. A folder that already holds a program folder's reports is refused:
// the kit would set the serial counter back below serials those reports have
// given out.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "sim/kit/firmware_kit.h"
#include "sim/kit/legacy_kit.h"
#include "sim/kit/mes_kit.h"
#include "sim/kit/run_kit.h"
#include "sim/kit/tool_arguments.h"

namespace {

constexpr const char* kUsage =
    "usage: mastrel-kit <program folder> [--rigs] [--run-options] [--com N] [--mes] "
    "[--legacy]\n"
    "  --rigs         the rig files of sixteen simulated drives (healthy, faulty, VX7081)\n"
    "  --run-options  scan, press Start and close by itself ([OPTION] OpenScan, OpenMP,\n"
    "                 FinishClose)\n"
    "  --com N        the fixture serial link on at COM port N, 1 to 20 ([EXTRA]\n"
    "                 ENABLECOMPORT=1, COMPORTIDX=N-1 in default.ini)\n"
    "  --mes          the stand-in MES client, and the MES query on\n"
    "  --legacy       a folder of the VX7081 generation with its identity-update rigs\n"
    "  --help         this text\n"
    "A folder that already holds reports (\"Log file/\") is refused.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A folder some program has already run in: its reports name serials that a
// new kit's counter would give out again.
bool HoldsReports(const std::string& folder) {
    const std::string logs = folder + "/Log file";
    if (!platform::fs::IsDirectory(logs)) return false;
    const auto entries = platform::fs::FindFiles(logs + "/*");
    return !entries.empty();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // An empty name or "/" (an unset shell variable before it) would write the
    // kit into the file system's root.
    if (argc < 2) return Usage();
    if (const auto refusal = simkit::ProgramFolderRefusal(argv[1])) {
        std::fprintf(stderr, "mastrel-kit: %s\n", refusal->c_str());
        return Usage();
    }
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "mastrel-kit: %s where the program folder belongs\n", argv[1]);
        return Usage();
    }
    bool rigs = false, runOptions = false, mes = false, legacy = false;
    int com = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rigs") == 0) {
            rigs = true;
        } else if (std::strcmp(argv[i], "--run-options") == 0) {
            runOptions = true;
        } else if (std::strcmp(argv[i], "--com") == 0 && i + 1 == argc) {
            std::fputs("mastrel-kit: --com needs a COM port number\n", stderr);
            return Usage();
        } else if (std::strcmp(argv[i], "--com") == 0) {
            const auto port = simkit::ParseComPort(argv[++i]);
            if (!port) {
                std::fprintf(stderr, "mastrel-kit: --com %s: a COM port from %d to %d\n", argv[i],
                             simkit::kFirstComPort, simkit::kLastComPort);
                return Usage();
            }
            com = *port;
        } else if (std::strcmp(argv[i], "--mes") == 0) {
            mes = true;
        } else if (std::strcmp(argv[i], "--legacy") == 0) {
            legacy = true;
        } else {
            std::fprintf(stderr, "mastrel-kit: unknown argument %s\n", argv[i]);
            return Usage();
        }
    }
    const std::string folder = argv[1];
    if (HoldsReports(folder)) {
        std::fprintf(stderr,
                     "mastrel-kit: %s already holds a program folder's reports (\"Log file/\"); "
                     "a new kit there would count serials from the start again. Use a new "
                     "folder, or remove the old one first.\n",
                     folder.c_str());
        return 1;
    }
    std::string failure;
    if (!simkit::WriteKit(folder, simkit::DefaultFirmwareKitSources(), &failure) ||
        (rigs && !simkit::WriteRigs(folder, &failure)) ||
        (runOptions && !simkit::SetRunOptions(folder, &failure)) ||
        (com != 0 && !simkit::SetFixtureLink(folder, com, &failure)) ||
        (mes && !simkit::WriteMesClient(folder, simkit::DefaultMesTable(), true, &failure)) ||
        (legacy && !simkit::WriteLegacyKit(folder, &failure))) {
        std::fprintf(stderr, "mastrel-kit: %s\n", failure.c_str());
        return 1;
    }
    std::printf("Kit written to %s\n", folder.c_str());
    if (rigs) {
        std::printf("Rigs: %s/rig-healthy.ini, %s/rig-faulty.ini, %s/rig-vx7081.ini\n",
                    folder.c_str(), folder.c_str(), folder.c_str());
    }
    if (com != 0) {
        std::printf("Fixture link: COM%d (start the program with MASTREL_COM%d set)\n", com, com);
    }
    if (legacy) {
        std::printf("VX7081 rigs: %s/%s, %s/%s\n", folder.c_str(), simkit::kLegacyHealthyRig,
                    folder.c_str(), simkit::kLegacyFaultyRig);
    }
    if (mes)
        std::printf("MES client: %s/%s/MIDShell.exe\n", folder.c_str(), simkit::kMesFolderName);
    return 0;
}
