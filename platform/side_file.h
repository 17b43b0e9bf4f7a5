// The settings files the program reads that are no declared file of a
// person's (those are read through their declared fields, keys::FileReading):
// each is read raw by the reader of that one file, which names the file it
// reads. A reader of one side file never reads another settings file: a
// configuration, the tool state file, the tool defaults or a CID file read
// through it reads as a missing file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini.h"

namespace platform::ini {

// Every side file, with the file it is and its readers.
enum class SideFile : uint8_t {
    kFlashDatabase,   // "Flash.SET": the flash database (settings/flash_db)
    kCssDefinition,   // "CSSDef.SET": the firmware set's header layout (settings/)
    kQcSettings,      // a QC settings file, "<name>.ini" (pages/qc_settings_file)
    kBadBlocks,       // "<name>.bad": a bad-block file (pages/bad_block_file, tools/)
    kAssembly,        // "\DAD\<name>.ini": an assembly verification (pages/assembly_verify)
    kMesClient,       // "MESAPP.ini": the MES client's settings (pages/mes_query, sim/mes)
    kDebugArguments,  // "Arg.set": the debug dialog's arguments (tools/)
    kDebugCommands,   // "<name>.CMD": a command block the debug dialog loads (tools/)
    kFixedPorts,      // "FixUsbPort.set": the fixed-port map (devio/usb_port_map)
    kWwnTable,        // "WWN.ini": the 16-byte WWN (devio/wwn_table, pages/qc_setting_page)
    kTcpIp,           // "TCPIP.def": the auto-handler's host (app/side_files)
    kBypassMap,       // "BypassVol.map": the volumes a scan leaves alone (app/side_files)
    kRig,             // a simulated rig's description (sim/)
};

// Whether path is the side file `file` names: its file name (or, for files
// named by their owner, its ending and folder), and never a file a person
// edits by declared fields.
bool IsSideFile(SideFile file, std::string_view path);

// The one road to a side file's raw keys: the reads of IniFile and of the
// private-profile functions, on that file only.
class SideFileReader {
  public:
    // Loads the file at path when it is the side file `file` names; any
    // other file reads as missing, with loadError() 87.
    SideFileReader(SideFile file, std::string_view path);
    // A side file held in memory (a rig's description).
    static SideFileReader FromText(SideFile file, std::string text);

    SideFile file() const { return file_; }
    const std::string& path() const { return path_; }
    uint32_t loadError() const { return loadError_ != 0 ? loadError_ : ini_.loadError(); }

    // IniFile's reads on the file as it was loaded.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view def = {}) const;
    int32_t GetInt(std::string_view section, std::string_view key, int32_t def) const;
    int LineOf(std::string_view section, std::string_view key) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;
    std::vector<IniFile::Entry> Entries() const;

    // GetPrivateProfileString's and GetPrivateProfileInt's reads of the file
    // as it is at the call (each reads it again, as they do).
    uint32_t String(const char* section, const char* key, const char* def, char* out,
                    uint32_t size) const;
    int32_t Int(const char* section, const char* key, int32_t def) const;

  private:
    SideFileReader(SideFile file, std::string path, IniFile ini, uint32_t loadError);

    SideFile file_;
    std::string path_;
    IniFile ini_;
    uint32_t loadError_ = 0;  // 87: the path is not the side file's
};

}  // namespace platform::ini
