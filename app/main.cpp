#include <cstdio>
#include <string>

#include "app/mass_production_app.h"
#include "sim/drive/rig.h"

namespace {

// The drives are the simulated rig MASTREL_SIM names when it is set, else
// this machine's own (SG_IO).
bool InstallDrives() {
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) == sim::RigInstall::kFailed) {
        std::fprintf(stderr, "Error!MASTREL_SIM: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CMassProductionApp app;
    return app.Run(argc, argv, InstallDrives);
}
