/*
 * Reads the answer table and the question, and makes the log lines and log name from them. Nothing
 * here touches a file or the clock: text and times come in as arguments and strings go out, so the
 * caller does the reading and appending.
 */
#include "sim/mes/mes_client.h"

#include <cstdio>
#include <sstream>

namespace simmes {
namespace {

std::string Stamp(const std::tm& at) {
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", at.tm_year + 1900, at.tm_mon + 1,
                  at.tm_mday, at.tm_hour, at.tm_min, at.tm_sec);
    return text;
}

// The text inside "{<prefix>...}" of an argument, or nothing.
bool Inside(std::string_view arg, std::string_view prefix, std::string* out) {
    // The 2 stands for the braces: "{name=}" is the shortest text that passes and gives an empty
    // string.
    if (arg.size() < prefix.size() + 2 || arg.front() != '{' || arg.back() != '}') return false;
    arg = arg.substr(1, arg.size() - 2);
    if (arg.substr(0, prefix.size()) != prefix) return false;
    *out = std::string(arg.substr(prefix.size()));
    return true;
}

}  // namespace

std::map<std::string, Answer> ParseTable(std::string_view text) {
    std::map<std::string, Answer> table;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::istringstream words(line);
        std::string serial, verb;
        if (!(words >> serial >> verb) || serial[0] == '#') continue;
        std::string rest;
        // Skips the blanks after the verb but keeps those inside the text, so "SN not found" stays
        // whole.
        std::getline(words >> std::ws, rest);
        Answer a;
        // An OK without a WWN matches no branch and the line is dropped.
        if (verb == "OK" && !rest.empty()) {
            a.kind = Answer::kOk;
        } else if (verb == "ERROR") {
            a.kind = Answer::kError;
        } else if (verb == "NOREPLY") {
            a.kind = Answer::kNoReply;
        } else if (verb == "SILENT") {
            a.kind = Answer::kSilent;
        } else if (verb == "HANG") {
            a.kind = Answer::kHang;
        } else {
            continue;
        }
        a.text = rest;
        // When a serial number is listed twice, the later line wins.
        table[serial] = a;
    }
    return table;
}

bool ParseQuestion(const std::vector<std::string>& args, Question* out) {
    if (args.size() != 2) return false;
    Question q;
    std::string value;
    if (!Inside(args[0], "name=", &q.name) || !Inside(args[1], "value=", &value)) return false;
    if (value.rfind("SN:", 0) != 0) return false;
    size_t at = value.find("@IP:");
    if (at == std::string::npos) return false;
    // In "SN:AB12@IP:host1" at is 7, so the serial number is the 4 characters from 3 and the host
    // starts at 11.
    q.serial = value.substr(3, at - 3);
    q.host = value.substr(at + 4);
    if (q.name != "GET_WWN" || q.serial.empty() || q.host.empty()) return false;
    *out = q;
    return true;
}

std::string QuestionLine(const Question& q, const std::tm& at) {
    return Stamp(at) + " MES_S {name=" + q.name + "} {value=SN:" + q.serial + "@IP:" + q.host +
           "}\r\n";
}

std::string AnswerLine(const Question& q, const Answer& a, const std::tm& at) {
    const std::string head = Stamp(at) + " MES_R {name=" + q.name + "} {value=[" + q.serial + "] ";
    switch (a.kind) {
        case Answer::kOk:
            return head + "MES_OK:" + a.text + "]}\r\n";
        case Answer::kError:
            return head + "MES_ERROR:" + a.text + "]}\r\n";
        case Answer::kNoReply:
            // This line has no question head, only the time and the host.
            return Stamp(at) + " No reply from MES server " + q.host + "\r\n";
        case Answer::kSilent:
        case Answer::kHang:
            break;
    }
    // Empty means there is nothing to log.
    return {};
}

std::string DailyLogName(std::string_view folder, const std::tm& at) {
    char name[32];
    std::snprintf(name, sizeof name, "\\%04d%02d%02d.log", at.tm_year + 1900, at.tm_mon + 1,
                  at.tm_mday);
    return std::string(folder) + name;
}

}  // namespace simmes
