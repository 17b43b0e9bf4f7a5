// mastrel-kit <folder> [--rigs] [--run-options] [--mes] [--legacy]: writes a sample program
// folder for the demo and the end-to-end tests: settings, firmware pieces,
// keys, libraries and the signed package, all made from the DEMO key set.
// --rigs adds the rig files of a production run ("rig-healthy.ini",
// "rig-faulty.ini") and of the VX7081 generation ("rig-vx7081.ini"), --run-options
// sets the options that make the program scan, start and close by itself. --mes
// installs the stand-in MES client (answering every rig drive with a WWN) and turns
// the MES query on. --legacy makes it a folder of the VX7081 generation: its
// firmware pieces, the identity-update settings and the rigs
// "rig-update-cid.ini" and "rig-update-cid-faulty.ini" of eight produced drives.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/kit/firmware_kit.h"
#include "sim/kit/legacy_kit.h"
#include "sim/kit/mes_kit.h"
#include "sim/kit/run_kit.h"

namespace {

int Usage() {
    std::fprintf(
        stderr,
        "usage: mastrel-kit <program folder> [--rigs] [--run-options] [--mes] [--legacy]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return Usage();
    bool rigs = false, runOptions = false, mes = false, legacy = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rigs") == 0) {
            rigs = true;
        } else if (std::strcmp(argv[i], "--run-options") == 0) {
            runOptions = true;
        } else if (std::strcmp(argv[i], "--mes") == 0) {
            mes = true;
        } else if (std::strcmp(argv[i], "--legacy") == 0) {
            legacy = true;
        } else {
            return Usage();
        }
    }
    const std::string folder = argv[1];
    std::string failure;
    if (!simkit::WriteKit(folder, simkit::DefaultFirmwareKitSources(), &failure) ||
        (rigs && !simkit::WriteRigs(folder, &failure)) ||
        (runOptions && !simkit::SetRunOptions(folder, &failure)) ||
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
    if (legacy) {
        std::printf("VX7081 rigs: %s/%s, %s/%s\n", folder.c_str(), simkit::kLegacyHealthyRig,
                    folder.c_str(), simkit::kLegacyFaultyRig);
    }
    if (mes)
        std::printf("MES client: %s/%s/MIDShell.exe\n", folder.c_str(), simkit::kMesFolderName);
    return 0;
}
