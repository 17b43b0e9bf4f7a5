/*
 * Starts a child with posix_spawn, then waits for it, stops it or asks for its exit code through
 * calls shaped like those of Windows. CreateProcess fills a Process with the pid and, where the
 * kernel gives one, a pidfd. Waiting, stopping, querying and closing go through Reap, which
 * collects the exit status once and keeps it in the Process. Nothing here locks a Process, so
 * threads that share one need a lock of their own.
 */
#include "platform/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/error.h"
#include "platform/fs.h"

extern char** environ;

namespace platform::proc {
namespace {

// Gives a descriptor that poll reports readable once the process ends, or -1 where the headers or
// the running kernel lack the call; WaitForProcess then checks in short steps.
int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// An exit status fits 8 bits, so exit(3) gives 3; death by signal 15 gives 128 + 15 = 143.
uint32_t CodeOfStatus(int status) {
    if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 0;
}

// Reaps the process when it has ended; true then.
bool Reap(int pid, bool& ended, uint32_t& code) {
    // A collected pid may be given to a new process, so waitpid must not run on it again; the
    // stored code stays.
    if (ended) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
        ended = true;
        code = CodeOfStatus(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        // Someone else reaped it (a SIGCHLD handler set to ignore): it has
        // ended all the same, with an unknown code.
        ended = true;
        code = 0;
        return true;
    }
    return false;
}

}  // namespace

// Walks the line once with i, and each round of the outer loop builds one argument: a "b c" d
// gives a, then b c, then d.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                // Three backslashes and a quote give one backslash and a literal quote; four and a
                // quote give two backslashes, and the quote then opens or closes a group.
                size_t slashes = 0;
                while (i < n && line[i] == '\\') ++slashes, ++i;
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to the next round.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // The group stays open here: "a""b" gives a"b as one argument.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg.push_back(c);
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

Process::~Process() {
    if (valid()) CloseProcess(*this);
}

Process::Process(Process&& other) noexcept {
    *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (valid()) CloseProcess(*this);
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        ended_ = other.ended_;
        exitCode_ = other.exitCode_;
        terminated_ = other.terminated_;
        terminateCode_ = other.terminateCode_;
        // The source becomes invalid, so its destructor neither closes the pidfd nor reaps the pid
        // that now belong here.
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

void Process::reset() {
    if (pidfd_ >= 0) close(pidfd_);
    pid_ = -1;
    pidfd_ = -1;
    ended_ = false;
    exitCode_ = kStillActive;
    terminated_ = false;
    terminateCode_ = 0;
}

int CreateProcess(std::string_view program, std::string_view commandLine,
                  const StartOptions& options, Process* out) {
    if (out == nullptr || program.empty()) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    // Done before the path is checked, so a start that fails further down leaves *out closed, no
    // longer holding the old process.
    if (out->valid()) CloseProcess(*out);

    const std::string path = fs::MapPath(program);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    if (!S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
        SetLastError(kErrorAccessDenied);
        return 0;
    }
    std::string folder;
    if (!options.workingFolder.empty()) {
        folder = fs::MapPath(options.workingFolder);
        if (!fs::IsDirectory(folder)) {
            SetLastError(kErrorPathNotFound);
            return 0;
        }
    }

    std::vector<std::string> args = SplitCommandLine(commandLine);
    args.insert(args.begin(), path);
    // argv points into the strings of args, so args must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.hidden) {
        for (int fd = 0; fd <= 2; ++fd)
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // A clean signal state: the caller may block or ignore signals that the
    // program relies on; its own group lets a stop reach its children.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.hidden) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group numbered by the child's own pid, which is why TerminateProcess
        // can signal -pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not read after it.
    int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        SetLastError(ErrorFromErrno(err));
        return 0;
    }
    out->pid_ = pid;
    out->pidfd_ = OpenPidFd(pid);
    SetLastError(kErrorSuccess);
    return 1;
}

// Alternates a non-blocking Reap with a bounded wait. Reap comes before the time check, so a
// timeout of 0 still reports a process that has ended, and waiting again after the end returns
// kWaitObject0 at once.
uint32_t WaitForProcess(Process& process, uint32_t timeoutMs) {
    if (!process.valid()) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Reap(process.pid_, process.ended_, process.exitCode_)) return kWaitObject0;
        int waitMs = 20;  // the step of the poll without a pidfd
        if (timeoutMs != kInfinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) return kWaitTimeout;
            // With a pidfd one poll can cover all the time left; without it, 500 ms left sleeps 20
            // and 7 ms left sleeps 7.
            if (process.pidfd_ >= 0 || left < waitMs) waitMs = static_cast<int>(left);
        } else if (process.pidfd_ >= 0) {
            waitMs = -1;
        }
        if (process.pidfd_ >= 0) {
            pollfd p{process.pidfd_, POLLIN, 0};
            int r = poll(&p, 1, waitMs);
            if (r < 0 && errno != EINTR) {
                SetLastError(ErrorFromErrno(errno));
                return kWaitFailed;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        }
    }
}

// Sends SIGKILL and returns without waiting for the end; a later wait, query or close reaps the
// child.
int TerminateProcess(Process& process, uint32_t exitCode) {
    if (!process.valid()) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    // An ended process gets no signal, since its pid may belong to another by now, and it keeps
    // its own exit code.
    if (Reap(process.pid_, process.ended_, process.exitCode_)) return 1;
    // The group first (what it started), then the process itself in case it
    // left the group.
    kill(-process.pid_, SIGKILL);
    if (kill(process.pid_, SIGKILL) != 0 && errno != ESRCH) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    // Only remembered here: GetExitCodeProcess hands the code out once Reap sees the end, and
    // kStillActive before that.
    process.terminated_ = true;
    process.terminateCode_ = exitCode;
    return 1;
}

// A status from the child itself is at most 255, so kStillActive (259) for an ended process can
// come only from a TerminateProcess called with that number.
int GetExitCodeProcess(Process& process, uint32_t* exitCode) {
    if (!process.valid() || exitCode == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (!Reap(process.pid_, process.ended_, process.exitCode_)) {
        *exitCode = kStillActive;
    } else {
        *exitCode = process.terminated_ ? process.terminateCode_ : process.exitCode_;
    }
    return 1;
}

int CloseProcess(Process& process) {
    if (!process.valid()) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (!Reap(process.pid_, process.ended_, process.exitCode_)) {
        // Still running: someone must reap it when it ends, or it stays a
        // zombie for the life of this program.
        int pid = process.pid_;
        // The pid is copied because reset below clears the Process while the thread may still be
        // waiting; the status is dropped.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    process.reset();
    return 1;
}

}  // namespace platform::proc
