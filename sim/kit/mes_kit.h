// The MES part of the sample program folder: the stand-in client installed
// as "<folder>\MES\MIDShell.exe" with its MESAPP.ini and answer table, and
// [MES] MESAPPDIR of the tool state file pointing at it. A factory points
// MESAPPDIR at the folder of its real client instead.
#pragma once

#include <string>

namespace simkit {

inline constexpr const char* kMesFolderName = "MES";
inline constexpr const char* kMesHost = "127.0.0.1";

// The WWN the default table gives the rig drive on a port (16 hex digits).
std::string MesWwnOfPort(int port);
// A table answering every rig drive's serial number with MesWwnOfPort.
std::string DefaultMesTable();

// Installs the client, "MESAPP.ini" ([SERVER] HOST and LOGPATH, the logs in
// "<folder>\MES\Log") and "MesTable.txt" holding table; sets [MES] MESAPPDIR
// and ENABLEMES (1 when enable) in "\VUV_IR\Setting.set". 1, or 0 with
// failure set.
int WriteMesClient(const std::string& folder, const std::string& table, bool enable = true,
                   std::string* failure = nullptr);

// The built stand-in client the kit copies.
std::string MesClientProgram();

}  // namespace simkit
