// MIDShell.exe, the stand-in MES client (see mes_client.h): the kit installs
// this program under that name in [MES] MESAPPDIR beside its MESAPP.ini and
// the answer table.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "platform/sysinfo.h"
#include "sim/mes/mes_client.h"

namespace {

// Where this program lies: its settings and table are beside it, whatever
// folder the caller started it in.
std::string OwnFolder() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool Append(const std::string& file, const std::string& text) {
    if (text.empty()) return true;
    FILE* out = platform::fs::OpenFile(file, "ab");
    if (out == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && ok;
}

constexpr const char* kUsage =
    "usage: MIDShell {name=GET_WWN} {value=SN:<serial>@IP:<host>}\n"
    "  Answers from MesTable.txt beside it and appends the question and its answer\n"
    "  to the day's log under [SERVER] LOGPATH of MESAPP.ini beside it.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // The question is read first: a bad command line is told as such whatever
    // the settings beside the program hold.
    simmes::Question question;
    if (!simmes::ParseQuestion(args, &question)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    const std::string folder = OwnFolder();
    const std::string ini = folder + "/MESAPP.ini";
    char logFolder[520] = {};
    platform::ini::SideFileReader(platform::ini::SideFile::kMesClient, ini)
        .String("SERVER", "LOGPATH", "", logFolder, sizeof logFolder);
    if (logFolder[0] == '\0') {
        std::fprintf(stderr, "MIDShell: no [SERVER] LOGPATH in %s\n", ini.c_str());
        return 1;
    }

    std::string tableText;
    platform::fs::ReadFile(folder + "/" + simmes::kTableName, tableText);
    const auto table = simmes::ParseTable(tableText);
    simmes::Answer answer{simmes::Answer::kError, "SN not found"};
    if (auto it = table.find(question.serial); it != table.end()) answer = it->second;
    if (answer.kind == simmes::Answer::kSilent) return 0;

    platform::fs::CreateDirectories(logFolder);
    std::tm asked = platform::sysinfo::LocalTime();
    if (!Append(simmes::DailyLogName(logFolder, asked), simmes::QuestionLine(question, asked))) {
        std::fprintf(stderr, "MIDShell: can't write the log in %s\n", logFolder);
        return 1;
    }
    if (answer.kind == simmes::Answer::kHang) {
        for (;;) pause();
    }
    // The answer goes into the log of the day it comes on.
    std::tm answered = platform::sysinfo::LocalTime();
    if (!Append(simmes::DailyLogName(logFolder, answered),
                simmes::AnswerLine(question, answer, answered))) {
        return 1;
    }
    return answer.kind == simmes::Answer::kOk ? 0 : 1;
}
