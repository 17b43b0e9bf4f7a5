// A program run as a user runs it: a shell command line, with its standard
// output and error kept.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

struct ProgramOutcome {
    int status;  // the exit code; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs commandLine through the shell; its output goes through two files in
// scratchFolder, which are removed again.
inline ProgramOutcome RunCommand(const std::string& commandLine, const std::string& scratchFolder) {
    const std::string out = scratchFolder + "/run.out";
    const std::string err = scratchFolder + "/run.err";
    const std::string command = "(" + commandLine + ") >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    ProgramOutcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, TempDir::read(out),
                     TempDir::read(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
}

}  // namespace testsupport
