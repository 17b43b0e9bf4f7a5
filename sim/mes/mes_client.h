// The stand-in MES client: what a factory's "MIDShell.exe" does for the
// bar-code dialog, with a small table file in place of the MES server. It
// takes the question from its command line ("{name=GET_WWN}
// {value=SN:<serial>@IP:<host>}"), logs it, and appends the server's answer
// to the day's log "YYYYMMDD.log" under MESAPP.ini's [SERVER] LOGPATH.
//
// The table ("MesTable.txt" beside the client) holds one serial number a
// line and what the server does for it:
//   <serial> OK <wwn>       answers the WWN
//   <serial> ERROR <text>   answers an MES error with that text
//   <serial> NOREPLY        the server never answers: the client logs that
//   <serial> SILENT         the client ends without writing anything
//   <serial> HANG           the client logs the question and never ends
// A serial number not in the table is answered "MES_ERROR:SN not found".
// Blank lines and lines starting with '#' are left out.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace simmes {

inline constexpr const char* kTableName = "MesTable.txt";

struct Answer {
    enum Kind { kOk, kError, kNoReply, kSilent, kHang } kind = kError;
    std::string text;  // the WWN or the error text
};

// Serial number to answer; lines that name no known verb are left out.
std::map<std::string, Answer> ParseTable(std::string_view text);

// The question of a command line split into arguments; false when it is
// not a GET_WWN question with a serial number and a host.
struct Question {
    std::string name;
    std::string serial;
    std::string host;
};
bool ParseQuestion(const std::vector<std::string>& args, Question* out);

// The log lines (CR LF ended) the client writes for a question and an
// answer at a time: the question, then the answer or a note that none came.
std::string QuestionLine(const Question& q, const std::tm& at);
std::string AnswerLine(const Question& q, const Answer& a, const std::tm& at);

// "<folder>\YYYYMMDD.log".
std::string DailyLogName(std::string_view folder, const std::tm& at);

}  // namespace simmes
