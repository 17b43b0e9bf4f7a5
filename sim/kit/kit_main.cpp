// mastrel-kit <folder>: writes a sample program folder for the demo and the
// end-to-end tests: settings, firmware pieces, keys, libraries and the signed
// package, all made from the DEMO key set.
#include <cstdio>
#include <string>

#include "sim/kit/firmware_kit.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mastrel-kit <program folder>\n");
        return 2;
    }
    std::string failure;
    if (!simkit::WriteKit(argv[1], simkit::DefaultFirmwareKitSources(), &failure)) {
        std::fprintf(stderr, "mastrel-kit: %s\n", failure.c_str());
        return 1;
    }
    std::printf("Kit written to %s\n", argv[1]);
    return 0;
}
