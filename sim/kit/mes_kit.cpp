#include "sim/kit/mes_kit.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/kit/kit_folder.h"
#include "sim/kit/run_kit.h"
#include "sim/mes/mes_client.h"

namespace simkit {
namespace {

int Fail(std::string* failure, const std::string& text) {
    if (failure) *failure = text;
    return 0;
}

}  // namespace

std::string MesClientProgram() {
    return MASTREL_KIT_MES_CLIENT;
}

// Fourteen fixed digits and the port as two hex digits, so port 10 ends in 0A. The buffer holds 16
// digits and the terminator; a port above 255 would lose its last digit.
std::string MesWwnOfPort(int port) {
    char wwn[17];
    std::snprintf(wwn, sizeof wwn, "5000D0E1A2B3C4%02X", port);
    return wwn;
}

std::string DefaultMesTable() {
    std::string table = "# serial number, then OK <wwn>, ERROR <text>, NOREPLY, SILENT or HANG\r\n";
    for (int port = 1; port <= kRigPorts; ++port) {
        // Must be spelled as AddDrive in run_kit.cpp spells it, or the table has no row for the
        // rig's drive.
        char serial[32];
        std::snprintf(serial, sizeof serial, "SIM%013d", port);
        table += std::string(serial) + " OK " + MesWwnOfPort(port) + "\r\n";
    }
    return table;
}

int WriteMesClient(const std::string& folder, const std::string& table, bool enable,
                   std::string* failure) {
    const std::string mesFolder = folder + "/" + kMesFolderName;
    if (!MakeKitFolder(mesFolder + "/Log", failure)) return 0;
    const std::string program = mesFolder + "/MIDShell.exe";
    if (!platform::fs::CopyFile(MesClientProgram(), program, false) ||
        chmod(program.c_str(), 0755) != 0) {
        return Fail(failure, "can't install the MES client " + MesClientProgram());
    }
    const std::string ini = mesFolder + "/MESAPP.ini";
    if (!platform::WritePrivateProfileString("SERVER", "HOST", kMesHost, ini.c_str()) ||
        !platform::WritePrivateProfileString("SERVER", "LOGPATH", (mesFolder + "/Log").c_str(),
                                             ini.c_str())) {
        return Fail(failure, "can't write " + ini);
    }
    if (!platform::fs::WriteFileAtomic(mesFolder + "/" + simmes::kTableName, table)) {
        return Fail(failure, "can't write the MES table");
    }
    const std::string settings = folder + "/VUV_IR/Setting.set";
    if (!MakeKitFolder(folder + "/VUV_IR", failure)) return 0;
    // With enable false a "0" is written, which also turns off a query that an earlier run turned
    // on.
    if (!platform::WritePrivateProfileString("MES", "MESAPPDIR", mesFolder.c_str(),
                                             settings.c_str()) ||
        !platform::WritePrivateProfileString("MES", "ENABLEMES", enable ? "1" : "0",
                                             settings.c_str())) {
        return Fail(failure, "can't write " + settings);
    }
    return 1;
}

}  // namespace simkit
