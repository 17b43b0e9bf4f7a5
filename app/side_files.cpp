// The Test page's readers of its small side files, which are no settings file
// of the declared kinds: the auto-handler address "\TCPIP.def" and the volume
// bypass map.
#include <algorithm>
#include <cstdio>

#include "app/test_page_settings.h"
#include "platform/ini.h"
#include "platform/side_file.h"

void ReadTcpIpSetting(const char* tcpIpFile, TcpIpSetting& setting) {
    const platform::ini::SideFileReader file(platform::ini::SideFile::kTcpIp, tcpIpFile);
    file.String("TCPIP", "HOST_IP_ADDR", "0.0.0.0", setting.hostIp, sizeof setting.hostIp);
    setting.hostPort = file.Int("TCPIP", "HOST_PORT", 0);
    int ip[4] = {};
    std::sscanf(setting.hostIp, "%d.%d.%d.%d", &ip[0], &ip[1], &ip[2], &ip[3]);
    for (int i = 0; i < 4; ++i) setting.ip[i] = ip[i];
}

void ReadBypassVolumeText(const char* mapFile, char* out, size_t size) {
    if (!out || size == 0) return;
    platform::ini::SideFileReader(platform::ini::SideFile::kBypassMap, mapFile)
        .String("MAP", "VOL", "", out, static_cast<uint32_t>(std::min<size_t>(size, 260)));
}
