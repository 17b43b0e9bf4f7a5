#include "state/tester_port_mapping.h"

#include <cstdio>

#include "platform/ini.h"

std::atomic<int32_t> TesterPortMapOn{0};
int32_t TesterPortMap[kMaxPorts + 1] = {};

void LoadTesterPortMapping(const char* settingFile) {
    for (int port = 1; port <= kMaxPorts; ++port) {
        char key[16];
        std::snprintf(key, sizeof key, "PORT%d", port);
        TesterPortMap[port] =
            platform::GetPrivateProfileInt("TESTER_PORT_MAPPING", key, 0, settingFile);
    }
    TesterPortMapOn = platform::GetPrivateProfileInt("TESTER_PORT_MAPPING", "ENABLE_PORT_MAPPING",
                                                     0, settingFile);
}

void ResetTesterPortMapping() {
    TesterPortMapOn = 0;
    for (int32_t& port : TesterPortMap) port = 0;
}
