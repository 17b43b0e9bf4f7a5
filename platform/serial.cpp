/*
 * Gives serial lines the calls and time-outs of a Windows COM port. OpenCom turns the name into a
 * device path, opens it non-blocking and raw, and hands out a shared ComPort; the state calls
 * translate between LineSettings and termios, while ReadCom and WriteCom keep their deadlines with
 * poll. Calls that use the descriptor hold io_ shared, and CloseCom marks the port closed before
 * it takes io_ whole. PseudoTerminal stands apart: it makes a terminal pair and works its far end.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "platform/error.h"

namespace platform::serial {

class ComPort {
  public:
    ComPort(int fd, int wake) : fd_(fd), wake_(wake) {}
    ~ComPort() {
        if (fd_ >= 0) ::close(fd_);
        if (wake_ >= 0) ::close(wake_);
    }
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    int fd_;
    int wake_;  // eventfd: a cancel or the close wakes a waiting read or write
    // Atomic because CloseCom sets it, and SetCommTimeouts tests it, without holding io_.
    std::atomic<bool> closed_{false};
    // Reads and writes hold it shared while they use fd_; the close takes it
    // whole, so the descriptor never goes while another thread waits on it.
    std::shared_mutex io_;
    // Milliseconds. Atomic so that SetCommTimeouts can change them during a read or write, which
    // goes on with the values it took at its start.
    std::atomic<uint32_t> readInterval_{0}, readMultiplier_{0}, readConstant_{0};
    std::atomic<uint32_t> writeMultiplier_{0}, writeConstant_{0};
};

namespace {

using Clock = std::chrono::steady_clock;

// B0 stands for a rate outside this list. SetCommState refuses it, as B0 set on a line would mean
// hang up.
speed_t SpeedOf(uint32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

uint32_t BaudOf(speed_t speed) {
    switch (speed) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return 0;
    }
}

// Milliseconds left until deadline, at least 0.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void DrainWake(int wake) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(wake, &count, sizeof count);
}

}  // namespace

int ComNumber(std::string_view name) {
    if (name.rfind("\\\\.\\", 0) == 0) name.remove_prefix(4);
    if (name.size() < 4) return 0;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
        return 0;
    }
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        number = number * 10 + (name[i] - '0');
        // Stopping here also keeps number from overflowing on a long run of digits. COM255 gives
        // 255; COM256 and COM0 give 0.
        if (number > 255) return 0;
    }
    return number;
}

std::string ComDevicePath(int number) {
    if (number < 1) return "";
    const std::string key = "MASTREL_COM" + std::to_string(number);
    // A variable that is set but empty counts as unset: COM3 is then /dev/ttyS2.
    if (const char* mapped = std::getenv(key.c_str()); mapped && *mapped) return mapped;
    return "/dev/ttyS" + std::to_string(number - 1);
}

ComHandle OpenCom(std::string_view name) {
    const int number = ComNumber(name);
    if (number == 0) {
        SetLastError(kErrorFileNotFound);
        return nullptr;
    }
    const std::string path = ComDevicePath(number);
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves later waiting to poll;
    // O_NOCTTY keeps the line from becoming this program's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        // Not a serial line (a plain file, a directory's device).
        ::close(fd);
        SetLastError(kErrorInvalidFunction);
        return nullptr;
    }
    // A COM port carries bytes as they are: no echo, no line editing, no
    // character translation, no signals, whatever the line was left with.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both 0 a read takes what is there and does not wait; the waiting is done
    // in ReadCom.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    return std::make_shared<ComPort>(fd, wake);
}

bool GetCommState(const ComHandle& port, LineSettings& settings) {
    if (!port) return SetLastError(kErrorInvalidHandle), false;
    std::shared_lock lock(port->io_);
    // Tested under the lock: CloseCom sets closed_ before it asks for the lock, so false here
    // means fd_ stays open until this call returns.
    if (port->closed_) return SetLastError(kErrorInvalidHandle), false;
    termios tio{};
    if (::tcgetattr(port->fd_, &tio) != 0) return SetLastError(ErrorFromErrno(errno)), false;
    settings.baud = BaudOf(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.dataBits = 5;
            break;
        case CS6:
            settings.dataBits = 6;
            break;
        case CS7:
            settings.dataBits = 7;
            break;
        default:
            settings.dataBits = 8;
            break;
    }
    settings.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 1 : 2) : 0;
    settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    return true;
}

// Reads the current termios and changes only speed, size, parity and stop bits in it, so the raw
// mode set by OpenCom survives. Bad settings are refused before the line is touched.
bool SetCommState(const ComHandle& port, const LineSettings& settings) {
    if (!port) return SetLastError(kErrorInvalidHandle), false;
    const speed_t speed = SpeedOf(settings.baud);
    // The data bits test also guards the kSizes index below: 5 to 8 become 0 to 3.
    if (speed == B0 || settings.dataBits < 5 || settings.dataBits > 8 || settings.parity > 2 ||
        (settings.stopBits != 0 && settings.stopBits != 2)) {
        return SetLastError(kErrorInvalidParameter), false;
    }
    std::shared_lock lock(port->io_);
    if (port->closed_) return SetLastError(kErrorInvalidHandle), false;
    termios tio{};
    if (::tcgetattr(port->fd_, &tio) != 0) return SetLastError(ErrorFromErrno(errno)), false;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | kSizes[settings.dataBits - 5];
    // Cleared first, or a change from odd to even would leave PARODD set and the parity odd.
    tio.c_cflag &= ~(PARENB | PARODD | CSTOPB);
    if (settings.parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (settings.parity == 2) tio.c_cflag |= PARENB;
    if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (::tcsetattr(port->fd_, TCSANOW, &tio) != 0) {
        return SetLastError(ErrorFromErrno(errno)), false;
    }
    return true;
}

bool SetCommTimeouts(const ComHandle& port, const CommTimeouts& t) {
    if (!port || port->closed_) return SetLastError(kErrorInvalidHandle), false;
    port->readInterval_ = t.readInterval;
    port->readMultiplier_ = t.readTotalMultiplier;
    port->readConstant_ = t.readTotalConstant;
    port->writeMultiplier_ = t.writeTotalMultiplier;
    port->writeConstant_ = t.writeTotalConstant;
    return true;
}

// Fills buffer in a loop of poll and read, with the total deadline fixed at the start and the gap
// deadline moved by each arrival. Running out of time or being cancelled is a success with *got
// below size, perhaps 0.
bool ReadCom(const ComHandle& port, void* buffer, uint32_t size, uint32_t* got) {
    if (got) *got = 0;
    if (!port) return SetLastError(kErrorInvalidHandle), false;
    std::shared_lock lock(port->io_);
    if (port->closed_) return SetLastError(kErrorInvalidHandle), false;
    if (size == 0) return true;
    // A multiplier of 2, a constant of 50 and 100 bytes give 250 ms; 0 means no total limit. The
    // 64-bit sum cannot overflow.
    const uint64_t total = uint64_t(port->readMultiplier_) * size + uint64_t(port->readConstant_);
    const uint32_t interval = port->readInterval_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(total);
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t have = 0;
    Clock::time_point lastByte{};
    while (have < size) {
        int wait = total ? MsLeft(deadline) : -1;
        // The gap counts from the last arrival, so it cannot end a read that has nothing yet. With
        // 200 ms of the total left and 20 ms of the gap, poll waits 20.
        if (interval && have > 0) {
            const int gap = MsLeft(lastByte + std::chrono::milliseconds(interval));
            wait = wait < 0 ? gap : std::min(wait, gap);
        }
        // With a total set, wait is 0 when either the total or the gap is spent. Without one, a
        // spent gap still gets a poll of 0 ms, which can pick up bytes already there.
        if (total && wait == 0) break;
        pollfd fds[2] = {{port->fd_, POLLIN, 0}, {port->wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (got) *got = have;
            return SetLastError(ErrorFromErrno(errno)), false;
        }
        if (ready == 0) {
            if (interval && have > 0 && MsLeft(lastByte + std::chrono::milliseconds(interval)) == 0)
                break;
            continue;
        }
        // Tested before the data: a cancelled read returns with what it has, and bytes waiting on
        // the line stay for the next one.
        if (fds[1].revents & POLLIN) {
            DrainWake(port->wake_);
            break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(port->fd_, out + have, size - have);
            if (n > 0) {
                have += static_cast<uint32_t>(n);
                lastByte = Clock::now();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // A hung-up line: what came so far is the read's, then it fails.
            if (got) *got = have;
            if (have > 0) return true;
            return SetLastError(n == 0 ? kErrorDevNotExist : ErrorFromErrno(errno)), false;
        }
    }
    if (got) *got = have;
    return true;
}

// Writes first and polls only when the line takes no more, so data that fits the output buffer
// goes out without a wait, whatever the time-out. On a time-out or a device error *written still
// tells how much was taken.
bool WriteCom(const ComHandle& port, const void* data, uint32_t size, uint32_t* written) {
    if (written) *written = 0;
    if (!port) return SetLastError(kErrorInvalidHandle), false;
    std::shared_lock lock(port->io_);
    if (port->closed_) return SetLastError(kErrorInvalidHandle), false;
    const uint64_t total = uint64_t(port->writeMultiplier_) * size + uint64_t(port->writeConstant_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(total);
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(port->fd_, in + done, size - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (written) *written = done;
            return SetLastError(ErrorFromErrno(errno)), false;
        }
        const int wait = total ? MsLeft(deadline) : -1;
        if (total && wait == 0) break;
        pollfd fd{port->fd_, POLLOUT, 0};
        if (::poll(&fd, 1, wait) < 0 && errno != EINTR) {
            if (written) *written = done;
            return SetLastError(ErrorFromErrno(errno)), false;
        }
        if (port->closed_) break;
    }
    if (written) *written = done;
    if (done < size) return SetLastError(kErrorSemTimeout), false;
    return true;
}

// Adds 1 to the eventfd that ReadCom polls beside the line. wake_ stays open until the ComPort
// itself goes, so no lock is needed to write to it.
void CancelRead(const ComHandle& port) {
    if (!port) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(port->wake_, &one, sizeof one);
}

void CloseCom(const ComHandle& port) {
    // The exchange lets one caller through, so two closes at once do not close fd_ twice.
    if (!port || port->closed_.exchange(true)) return;
    CancelRead(port);
    // Waits for reads and writes in progress to let go of io_. Locking before the wake would leave
    // it waiting on an idle reader.
    std::unique_lock lock(port->io_);
    ::close(port->fd_);
    // Keeps the destructor from closing a number the system may have given to another file by
    // then.
    port->fd_ = -1;
}

// --- Pseudo-terminal ------------------------------------------------------------

PseudoTerminal::~PseudoTerminal() {
    Close();
}

// A pair held before is dropped first. Each return of false closes what was opened so far, so
// IsOpen is false after it.
bool PseudoTerminal::Open() {
    Close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        // The error is stored before Close, whose own calls may change errno.
        SetLastError(ErrorFromErrno(errno));
        Close();
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        SetLastError(ErrorFromErrno(errno));
        Close();
        return false;
    }
    nearPath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        SetLastError(ErrorFromErrno(errno));
        Close();
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    return true;
}

void PseudoTerminal::Close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
    nearPath_.clear();
}

// write may take only part of the bytes, so the loop goes on from done; what was sent before a
// failure is not taken back.
bool PseudoTerminal::Write(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SetLastError(ErrorFromErrno(errno)), false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns as soon as something has arrived, perhaps fewer than size bytes. A negative timeoutMs
// waits without limit.
int PseudoTerminal::Read(void* buffer, uint32_t size, int timeoutMs) {
    if (master_ < 0) return -1;
    pollfd fd{master_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&fd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        const ssize_t n = ::read(master_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

}  // namespace platform::serial
