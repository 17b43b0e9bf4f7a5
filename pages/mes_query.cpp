/*
 * Gets a drive's WWN from an external MES client by starting it with a question and reading the
 * answer from the log it writes. SetUpMesQuery runs first and fills the paths, host and log folder
 * in MesFields, which every later query shares. GetWWNFromMES then checks the serial, notes the
 * log's size, runs the client to its end and hands the log and that size to ParseMESLog. The
 * parser accepts a WWN only when the answer names the serial that was asked. Failures show a
 * message box and return 0, and those of a query mostly pass through Fail, which also keeps a
 * short reason in MesError.
 */
#include "pages/mes_query.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "devio/diagnostics.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/proc.h"
#include "platform/side_file.h"
#include "platform/sysinfo.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

namespace mes {
namespace {

constexpr size_t kProfileValueSize = 520;
// The longest command line the client is given, and the longest text kept
// for the WWN cell.
constexpr size_t kCommandLineLimit = 259;
constexpr size_t kErrorLimit = 259;

// The message with its "%s" marks filled in order (every message here
// takes texts only).
std::string Format(std::string_view format, std::string_view a, std::string_view b = {}) {
    // Text put in for a mark is not scanned again, so a path or log line that itself contains "%s"
    // comes out unchanged. With one value given, a second mark becomes empty; a third mark would
    // be copied as it stands.
    std::string out;
    const std::string_view values[] = {a, b};
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < 2) {
            out += values[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// A key of the MES client's own settings file "MESAPP.ini".
std::string ReadProfile(const char* section, const char* key, const std::string& file) {
    // The buffer starts zeroed and the default is an empty text, so SetUpMesQuery can test for a
    // missing entry with empty().
    char value[kProfileValueSize] = {};
    platform::ini::SideFileReader(platform::ini::SideFile::kMesClient, file)
        .String(section, key, "", value, sizeof value);
    return value;
}

void Error(std::string_view text) {
    ui::MessageBox(text, "ERROR", ui::MB_OK);
}

// A failure of the query: the box, then the text the WWN cell shows.
int Fail(MesFields& fields, std::string_view message, std::string_view caption,
         std::string_view error) {
    // Returns 0 so that a caller can end with `return Fail(...)`. MesError is filled before the
    // box opens, and is cut to kErrorLimit while the box shows the full message.
    fields.MesError = std::string(error.substr(0, kErrorLimit));
    TraceLog("ERROR : %s\n", fields.MesError.c_str());
    ui::MessageBox(message, caption, ui::MB_OK);
    return 0;
}

// An empty text passes this test, so the caller has to check for emptiness itself.
bool IsHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// The last line of the text that holds anything once its CR and LF are gone.
std::string LastNonEmptyLine(std::string_view text) {
    // Walks backwards line by line. For "A\r\nB\r\n\r\n" it first meets the empty end, then a line
    // holding only CR, then "B\r", and returns "B".
    size_t end = text.size();
    for (;;) {
        // The test for 0 matters when the text starts with a newline: end - 1 would wrap round,
        // rfind would search the whole text again and the loop would not end.
        size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (!line.empty()) return std::string(line);
        if (newline == std::string_view::npos) return {};
        end = newline;
    }
}

// A missing log counts as 0 bytes, so one that the client creates during the query is read from
// its start.
int64_t LogSize(const std::string& path) {
    if (path.empty()) return 0;
    int64_t size = platform::fs::FileSize(path);
    return size < 0 ? 0 : size;
}

}  // namespace

// Month and day are padded to two digits, so month 3 and day 5 end the name in "0305.log". The
// backslash is added here; the folder is expected without one at its end.
std::string DailyLogPath(std::string_view logFolder, int year, int month, int day) {
    char name[32];
    std::snprintf(name, sizeof name, "\\%04d%02d%02d.log", year, month, day);
    return std::string(logFolder) + name;
}

// The fixed text takes 31 characters and a serial up to 20, which leaves 208 for the host before
// the limit of 259 cuts the end of the line.
std::string BuildMesCommandLine(std::string_view serial, std::string_view host) {
    std::string line = Format(" {name=GET_WWN} {value=SN:%s@IP:%s}", serial, host);
    if (line.size() > kCommandLineLimit) line.resize(kCommandLineLimit);
    return line;
}

bool IsSafeMesSerial(std::string_view serial) {
    if (serial.empty() || serial.size() > kMesSerialLength) return false;
    for (char c : serial) {
        unsigned char u = static_cast<unsigned char>(c);
        // This has to come before the strchr test: strchr also matches the terminating zero, and a
        // zero byte is already refused here.
        if (u <= 0x20 || u >= 0x7F) return false;
        if (std::strchr("{}\"'@", c) != nullptr) return false;
    }
    return true;
}

int CheckFileExists(std::string_view path) {
    FILE* file = platform::fs::OpenFile(path, "r");
    if (file != nullptr) {
        std::fclose(file);
        return 1;
    }
    Error(Format("Can't find '%s', please check!", path));
    return 0;
}

int SetUpMesQuery(MesFields& fields) {
    const std::string programFolder = platform::fs::ProgramFolder();
    fields.SettingFilePath = programFolder + kSettingFileName;
    TraceLog("Enable MES=%d\n", SettingFlags.ENABLEMES);

    // A key of the tool state file: read through its declared field.
    std::string folder = keys::ReadText(keys::Set::MES_MESAPPDIR, fields.SettingFilePath);
    // Without a MESAPPDIR entry the client and its ini file are looked for in the program's own
    // folder.
    if (folder.empty()) folder = programFolder;
    TraceLog("MESAppDIR=%s\n", folder.c_str());

    fields.MesProgramPath = folder + kMesProgramName;
    TraceLog("MESAppPATH=%s\n", fields.MesProgramPath.c_str());
    // Each step needs the one before it: the ini path is built only once the client was found, and
    // host and log folder come out of that ini file.
    if (!CheckFileExists(fields.MesProgramPath)) return 0;

    fields.MesIniPath = folder + kMesIniName;
    TraceLog("MESINIPATH=%s\n", fields.MesIniPath.c_str());
    if (!CheckFileExists(fields.MesIniPath)) return 0;

    fields.MesHost = ReadProfile("SERVER", "HOST", fields.MesIniPath);
    TraceLog("IP=%s\n", fields.MesHost.c_str());
    if (fields.MesHost.empty()) {
        Error("Can't find MES Host IP position");
        return 0;
    }

    std::string logFolder = ReadProfile("SERVER", "LOGPATH", fields.MesIniPath);
    TraceLog("LOGPATH=%s\n", logFolder.c_str());
    if (logFolder.empty()) {
        Error("Not assign any Folder path to save log file");
        return 0;
    }
    // Set only after the checks above passed. GetWWNFromMES takes an empty folder to mean that
    // there is no log to read.
    fields.MesLogFolder = logFolder;
    std::tm now = platform::sysinfo::LocalTime();
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    fields.MesLogPath = DailyLogPath(logFolder, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    TraceLog("Log File Path=%s\n", fields.MesLogPath.c_str());
    return 1;
}

// Narrows the log down in steps: last line, part from "MES_R", serial in brackets, error, value. A
// line such as "x MES_R{GET_WWN[AB12][MES_OK:50AB]}" asked with AB12 gives the WWN "50AB". Every
// failure returns before wwnSlot is written, so the slot then keeps its old content.
int ParseMESLog(MesFields& fields, int port, std::string_view askedSerial,
                char (&wwnSlot)[kWwnLength + 1], int64_t logOffset) {
    fields.MesReport.clear();
    fields.MesError.clear();

    // Binary mode keeps file positions equal to byte counts, which logOffset is. CR characters
    // therefore stay in the text and are removed in LastNonEmptyLine.
    FILE* file =
        fields.MesLogPath.empty() ? nullptr : platform::fs::OpenFile(fields.MesLogPath, "rb");
    if (file == nullptr) {
        return Fail(fields, Format("Can't open '%s' log file", fields.MesLogPath), "ERROR",
                    "Can't open Log file");
    }
    // Only what the client wrote for this question counts (a day's log
    // grows long); a log that became shorter was started anew and is read
    // whole.
    if (logOffset > 0 && std::fseek(file, 0, SEEK_END) == 0) {
        // An offset equal to the size is accepted and reads nothing: a log of 5000 bytes before
        // and after the client ran ends in the "Can't find any Log string" failure, not in an old
        // answer being used again.
        const long size = std::ftell(file);
        std::fseek(file, size >= 0 && logOffset <= size ? static_cast<long>(logOffset) : 0,
                   SEEK_SET);
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);

    const std::string line = LastNonEmptyLine(text);
    if (line.empty()) {
        return Fail(fields, Format("Can't find any Log string at '%s' file", fields.MesLogPath),
                    "ERROR", "Can't find any Log string");
    }
    TraceLog("Latest: %s\n", line.c_str());

    size_t at = line.find("MES_R");
    // Such a line is shown without its first word: "10:00 No link" becomes "No link". This path
    // does not go through Fail, so MesError stays empty and so does the WWN cell.
    if (at == std::string::npos) {
        size_t blank = line.find(' ');
        fields.MesReport = blank == std::string::npos ? line : line.substr(blank + 1);
        TraceLog("ERROR : %s\n", fields.MesReport.c_str());
        ui::MessageBox(fields.MesReport, "MES ERROR", ui::MB_OK);
        return 0;
    }
    fields.MesReport = line.substr(at);
    const std::string& report = fields.MesReport;
    TraceLog("Report(Include MES_R) : %s\n", report.c_str());

    size_t name = report.find("GET_WWN");
    if (name == std::string::npos) {
        return Fail(fields, Format("Can't find [GET_WWN] of  %s", report), "ERROR",
                    "Can't find [GET_WWN] string");
    }
    TraceLog("Next1 : %s\n", report.c_str() + name);
    size_t open = report.find('[', name);
    // If no '[' was found, npos is passed on instead of searching from open + 1, which would wrap
    // to 0 and could find an unrelated ']'.
    size_t close = open == std::string::npos ? open : report.find(']', open + 1);
    if (close == std::string::npos) {
        return Fail(fields, Format("Can't find [SN] information of  %s", report), "ERROR",
                    "Can't find [SN] information");
    }
    TraceLog("Next2 : %s\n", report.c_str() + open);
    TraceLog("Next3 : %s\n", report.c_str() + close);
    const std::string answered = report.substr(open + 1, close - open - 1);
    TraceLog("Output SN = %s\n", answered.c_str());
    // The match is exact, including case. It keeps an answer meant for another serial from being
    // given to this port.
    if (answered != askedSerial) {
        return Fail(
            fields,
            Format("SN is not match!\r\n Input : %s\r\n Output : %s\r\n", askedSerial, answered),
            "ERROR", "SN is not match");
    }

    // Looked for before "MES_OK:", so a report that holds both counts as failed.
    size_t error = report.find("MES_ERROR");
    if (error != std::string::npos) {
        // "MES_ERROR:No data]}" gives the reason "No data". Without a colon the reason is
        // everything from "MES_ERROR" on. The box shows the whole report, and only the reason goes
        // to MesError.
        size_t colon = report.find(':', error);
        std::string reason;
        if (colon == std::string::npos) {
            reason = report.substr(error);
        } else {
            reason = report.substr(colon + 1);
            size_t end = reason.find("]}");
            if (end != std::string::npos) reason.resize(end);
        }
        return Fail(fields, report, "MES ERROR", reason);
    }

    size_t ok = report.find("MES_OK:");
    if (ok == std::string::npos) {
        return Fail(fields, Format("Can't find [MES_OK:xxxxxxxx] of  %s", report), "MES ERROR",
                    "Can't find [MES_OK:xxxxxxxx]");
    }
    TraceLog("Next4 : %s\n", report.c_str() + ok);
    const size_t valueStart = ok + std::strlen("MES_OK:");
    size_t end = report.find("]}", valueStart);
    if (end == std::string::npos) {
        return Fail(fields, Format("Can't find end point ']}' of  %s", report), "MES ERROR",
                    "Can't find end point ']}' of report string");
    }
    const std::string wwn = report.substr(valueStart, end - valueStart);
    // The slot holds 16 characters, and the drive takes the WWN as hex
    // digits: anything else would be cut or written wrong.
    if (wwn.empty() || wwn.size() > kWwnLength || !IsHex(wwn)) {
        return Fail(fields,
                    Format("MES WWN '%s' of SN %s is invalid: it must be 1 to 16 characters "
                           "0~9, A~F, a~f",
                           wwn, askedSerial),
                    "MES ERROR", "MES WWN is invalid");
    }
    // The slot has 17 bytes and at most 16 are copied, so the zero fill supplies the terminator
    // and clears the rest of a longer earlier value.
    std::memset(wwnSlot, 0, sizeof wwnSlot);
    std::memcpy(wwnSlot, wwn.data(), wwn.size());
    TraceLog("Port %d WWN = %s\n", port, wwnSlot);
    return 1;
}

// The order is fixed: check the serial, measure the log, run the client, choose the log, parse.
// The client is waited for on the calling thread, for at most MesTimeoutMs before it is stopped.
// On success presentEntry is left as it was.
int GetWWNFromMES(MesFields& fields, int port, const char (&serialSlot)[64],
                  char (&wwnSlot)[kWwnLength + 1], uint8_t& presentEntry, std::string& wwnCell) {
    const std::tm asked = platform::sysinfo::LocalTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", asked.tm_year + 1900,
                  asked.tm_mon + 1, asked.tm_mday, asked.tm_hour, asked.tm_min, asked.tm_sec);
    fields.MesTimeStamp = stamp;
    TraceLog("Current time %s\n", stamp);

    // A right-justified entry carries padding blanks in front that the
    // operator never scanned.
    std::string_view serial(serialSlot, strnlen(serialSlot, kMesSerialLength));
    while (!serial.empty() && serial.front() == ' ') serial.remove_prefix(1);

    // Takes the result of Fail as its argument, so Fail has already run and filled MesError when
    // the text is copied to the cell.
    auto failed = [&](int result) {
        wwnCell = fields.MesError;
        presentEntry = 0;
        return result;
    };
    fields.MesReport.clear();
    fields.MesError.clear();
    // Only blanks in front were removed, and only the slot's first 20 characters are looked at. A
    // blank inside or at the end is still refused here, and so is an entry made up of blanks,
    // which has become empty.
    if (!IsSafeMesSerial(serial)) {
        return failed(Fail(fields,
                           Format("SN '%s' can't be sent to MES: it must be 1 to 20 characters "
                                  "without blanks, braces, quotes or '@'.",
                                  serial),
                           "ERROR", "SN can't be sent to MES"));
    }

    // The day's log as of the question, and how much of it was already there.
    const bool haveLog = !fields.MesLogFolder.empty();
    auto dayLog = [&](const std::tm& t) {
        return haveLog
                   ? DailyLogPath(fields.MesLogFolder, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday)
                   : std::string();
    };
    const std::string askedLog = dayLog(asked);
    // Must be measured before the client starts. Measured later, the size could already include
    // the answer, and the parser would skip it.
    const int64_t offset = LogSize(askedLog);

    platform::proc::Process client;
    const std::string commandLine = BuildMesCommandLine(serial, fields.MesHost);
    if (!platform::proc::CreateProcess(fields.MesProgramPath, commandLine, {}, &client)) {
        return failed(Fail(fields, "Create process to get WWN information failed!!", "ERROR",
                           "Can't start MES client"));
    }
    if (platform::proc::WaitForProcess(client, fields.MesTimeoutMs) !=
        platform::proc::kWaitObject0) {
        platform::proc::TerminateProcess(client, 1);
        // Ending a process is not immediate, so this waits until it is really gone; otherwise it
        // could still write to the log while the next query measures it.
        platform::proc::WaitForProcess(client, platform::proc::kInfinite);
        char text[160];
        std::snprintf(text, sizeof text,
                      "The MES client gave no answer within %u s and was stopped.",
                      fields.MesTimeoutMs / 1000);
        return failed(Fail(fields, text, "ERROR", "MES client time-out"));
    }
    platform::proc::CloseProcess(client);

    // A question asked just before midnight is answered in the next day's log.
    fields.MesLogPath = askedLog;
    int64_t from = offset;
    const std::string endLog = dayLog(platform::sysinfo::LocalTime());
    // The next day's log is used only if it already holds something. If the date changed but that
    // log is empty or missing, the answer is looked for in the first log, past the old offset.
    if (endLog != askedLog && LogSize(endLog) > 0) {
        fields.MesLogPath = endLog;
        // The offset was measured in the other file and means nothing in this one.
        from = 0;
    }
    // ParseMESLog has already shown its message, so only the cell and the port's entry remain to
    // be set.
    if (!ParseMESLog(fields, port, serial, wwnSlot, from)) return failed(0);
    wwnCell = wwnSlot;
    return 1;
}

}  // namespace mes
