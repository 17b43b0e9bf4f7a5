// Starting another program and waiting for it, with the results of the
// Windows process calls. The program is named as the code builds it (a
// Windows-style path, mapped through fs::MapPath); its command line is split
// into argv as the Windows C run-time splits a command line, so a program
// written for either system reads the same arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::proc {

// WaitForProcess results and the exit code of a process still running.
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kStillActive = 259;

struct StartOptions {
    // No window and no console: standard input, output and error go to
    // /dev/null, and the process leads a process group of its own so that
    // TerminateProcess stops whatever it started too.
    bool hidden = true;
    // The folder it starts in (a Windows-style name); empty: ours.
    std::string workingFolder;
};

// A started process. Move-only; the destructor closes it (a process still
// running goes on, as when a Windows handle is closed).
class Process {
  public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool valid() const { return pid_ > 0; }
    int pid() const { return pid_; }

  private:
    friend int CreateProcess(std::string_view, std::string_view, const StartOptions&, Process*);
    friend uint32_t WaitForProcess(Process&, uint32_t);
    friend int TerminateProcess(Process&, uint32_t);
    friend int GetExitCodeProcess(Process&, uint32_t*);
    friend int CloseProcess(Process&);

    void reset();

    int pid_ = -1;
    int pidfd_ = -1;  // -1 where the kernel has none; waits then poll
    bool ended_ = false;
    uint32_t exitCode_ = kStillActive;
    bool terminated_ = false;  // by TerminateProcess: its code wins over the signal's
    uint32_t terminateCode_ = 0;
};

// Starts program with the command line (its argv[0] is the program's path,
// the rest the command line split). 1 on success; 0 with GetLastError(): 2
// when the program is missing, 5 when it is not executable, 3 for a missing
// working folder, 87 for an empty name.
int CreateProcess(std::string_view program, std::string_view commandLine,
                  const StartOptions& options, Process* out);

// Waits until the process ends or timeoutMs passes (kInfinite: no limit).
// kWaitObject0 when it ended, kWaitTimeout, or kWaitFailed with
// GetLastError() (6 for a process not started or already closed).
uint32_t WaitForProcess(Process& process, uint32_t timeoutMs);

// Stops the process and its group at once; its exit code becomes exitCode.
// 1 on success (also when it had already ended), 0 with GetLastError().
int TerminateProcess(Process& process, uint32_t exitCode);

// kStillActive while it runs; its exit status when it ended normally; the
// TerminateProcess code when stopped that way; 128 + the signal when a
// signal ended it otherwise. 1 on success, 0 with GetLastError() (6).
int GetExitCodeProcess(Process& process, uint32_t* exitCode);

// Lets go of the process (reaping it when it has ended). 1, or 0 with 6 for
// one already closed.
int CloseProcess(Process& process);

// The Windows C run-time's split of a command line into arguments: blanks
// and tabs separate, double quotes group, 2n backslashes before a quote give
// n backslashes and open or close a group, 2n+1 give n and a literal quote,
// other backslashes are literal, and "" inside a group is a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace platform::proc
