/*
 * Fills the fixture port table and its switch, and clears both.
 */
#include "state/tester_port_mapping.h"

#include "state/key_fields.h"

std::atomic<int32_t> TesterPortMapOn{0};
int32_t TesterPortMap[kMaxPorts + 1] = {};

void LoadTesterPortMapping(const char* settingFile) {
    using keys::Set;
    const keys::SettingReading file(settingFile);
    for (int port = 1; port <= kMaxPorts; ++port) {
        TesterPortMap[port] = file.Int(Set::TESTER_PORT_MAPPING_PORTN, port);
    }
    // The switch is stored last, so a reader that sees it turn on finds the table filled.
    TesterPortMapOn = file.Int(Set::TESTER_PORT_MAPPING_ENABLE_PORT_MAPPING);
}

void ResetTesterPortMapping() {
    TesterPortMapOn = 0;
    for (int32_t& port : TesterPortMap) port = 0;
}
