// The bar-code dialog's MES WWN query. After the operator scans a port's
// serial number, the factory's MES client ("\MIDShell.exe" in [MES] MESAPPDIR
// of "\VUV_IR\Setting.set") is started with the question on its command line;
// it appends its answer to the day's log in its MESAPP.ini [SERVER] LOGPATH,
// and the last line it wrote there gives the WWN or the reason there is none.
//
// Everything runs on the dialog's thread and reports through ui::MessageBox.
// The dialog keeps a MesFields (deriving from it keeps the member names as
// the dialog's own) and passes its per-port slots in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mes {

inline constexpr const char* kMesProgramName = "\\MIDShell.exe";
inline constexpr const char* kMesIniName = "\\MESAPP.ini";
inline constexpr const char* kSettingFileName = "\\VUV_IR\\Setting.set";

// A client that has not ended by then is stopped and the query fails: the
// dialog waits on it, so an unbounded wait would freeze the screen.
inline constexpr uint32_t kMesClientTimeoutMs = 60000;

// The serial number sent is at most this long (the dialog's SN limit); the
// WWN slot holds 16 characters and its terminator.
inline constexpr size_t kMesSerialLength = 20;
inline constexpr size_t kWwnLength = 16;

// The query's state, built by the set-up and kept for every query of the
// dialog.
struct MesFields {
    std::string SettingFilePath;  // program folder + "\VUV_IR\Setting.set"
    std::string MesProgramPath;   // client folder + "\MIDShell.exe"
    std::string MesIniPath;       // client folder + "\MESAPP.ini"
    std::string MesHost;          // [SERVER] HOST, sent on the command line
    std::string MesLogFolder;     // [SERVER] LOGPATH; empty until the set-up found it
    std::string MesLogPath;       // the day's log the last query read (set-up: the opening day's)
    std::string MesTimeStamp;     // the last query's local time, "YYYYMMDDhhmmss"
    std::string MesReport;        // the answer line from "MES_R" on
    std::string MesError;         // why the last query gave no WWN; shown in the WWN cell
    uint32_t MesTimeoutMs = kMesClientTimeoutMs;
};

// The set-up of the dialog's opening: builds the paths in order and stops at
// the first failure with its message ("ERROR"), keeping what it built. 1 when
// all are in place.
int SetUpMesQuery(MesFields& fields);

// Opens the file for reading and closes it: 1 when that worked, else the
// message "Can't find '%s', please check!" ("ERROR") and 0.
int CheckFileExists(std::string_view path);

// Asks the client for the WWN of the port's serial number (the first 20
// characters of its slot, padding blanks of a right-justified entry left
// out). 1 with the WWN in wwnSlot and wwnCell; 0 when none could be had:
// the reason was shown, wwnCell holds MesError, and presentEntry (the port's
// PortPresentTable entry) is 0 so that the port leaves the run. The serial
// slot is never changed.
int GetWWNFromMES(MesFields& fields, int port, const char (&serialSlot)[64],
                  char (&wwnSlot)[kWwnLength + 1], uint8_t& presentEntry, std::string& wwnCell);

// Reads the answer from fields.MesLogPath: its last non-empty line, taking
// only what lies past logOffset bytes (what the log held before the client
// was started; 0 reads the whole file). 1 with the WWN in wwnSlot (zeroed
// first); 0 with MesError filled (or empty for a line without "MES_R") and
// the message shown. port names the port in the trace.
int ParseMESLog(MesFields& fields, int port, std::string_view askedSerial,
                char (&wwnSlot)[kWwnLength + 1], int64_t logOffset = 0);

// The day's log name "%04d%02d%02d.log" under a LOGPATH folder.
std::string DailyLogPath(std::string_view logFolder, int year, int month, int day);

// The command line of a query, leading blank included.
std::string BuildMesCommandLine(std::string_view serial, std::string_view host);

// True when the serial number can go on the command line as one value:
// printable ASCII without blanks, braces, quotes or '@' (each would change
// the question the client reads), 1 to 20 characters.
bool IsSafeMesSerial(std::string_view serial);

}  // namespace mes
