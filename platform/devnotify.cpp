/*
 * Turns the kernel's stream of device events into single calls of a callback, made once disk
 * changes have gone quiet. Start opens and binds the netlink socket and StartOnSocket adds an
 * eventfd, then the constructor starts the thread that polls both. A disk event only marks a call
 * as pending, and the poll time-out that follows makes it. The destructor wakes and joins the
 * thread before it closes the descriptors.
 */
#include "platform/devnotify.h"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/debug.h"

namespace platform::devnotify {

namespace {

std::string_view Field(std::string_view event, std::string_view key) {
    size_t at = 0;
    while (at < event.size()) {
        size_t end = event.find('\0', at);
        if (end == std::string_view::npos) end = event.size();
        const std::string_view field = event.substr(at, end - at);
        // The size test keeps the index of '=' in range, and the '=' test stops a key from
        // matching a longer one: "DEV" does not match "DEVTYPE=disk".
        if (field.size() > key.size() && field.substr(0, key.size()) == key &&
            field[key.size()] == '=') {
            return field.substr(key.size() + 1);
        }
        at = end + 1;
    }
    return {};
}

}  // namespace

bool IsDiskArrivalOrRemoval(std::string_view event) {
    const std::string_view action = Field(event, "ACTION");
    return (action == "add" || action == "remove") && Field(event, "SUBSYSTEM") == "block" &&
           Field(event, "DEVTYPE") == "disk";
}

std::unique_ptr<Watcher> Watcher::Start(std::function<void()> changed, int settleMs) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        debug::OutputDebugStringF("[devnotify]: no kernel device events (socket: %s)\n",
                                  std::strerror(errno));
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1;  // the kernel's own events
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        debug::OutputDebugStringF("[devnotify]: no kernel device events (bind: %s)\n",
                                  std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    return StartOnSocket(fd, std::move(changed), settleMs);
}

// Owns fd from the call on, so it is closed here on failure as well.
std::unique_ptr<Watcher> Watcher::StartOnSocket(int fd, std::function<void()> changed,
                                                int settleMs) {
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Watcher>(new Watcher(fd, wakeFd, std::move(changed), settleMs));
}

Watcher::Watcher(int fd, int wakeFd, std::function<void()> changed, int settleMs)
    : fd_(fd), wakeFd_(wakeFd), changed_(std::move(changed)), settleMs_(settleMs) {
    thread_ = std::thread([this] { Run(); });
}

Watcher::~Watcher() {
    // The flag and the eventfd write end a poll that may have no time-out. The join waits for a
    // running callback, so the callback must not destroy its own watcher.
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(wakeFd_);
}

void Watcher::Run() {
    bool pending = false;
    // Larger than any event the kernel sends; a longer one is cut and ignored.
    char buffer[8192];
    while (!stop_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Each received event restarts the wait. With 300 ms, disk events at 0, 100 and 250 ms
        // give one call at about 550 ms.
        const int ready = ::poll(fds, 2, pending ? settleMs_ : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            debug::OutputDebugStringF("[devnotify]: poll: %s\n", std::strerror(errno));
            return;
        }
        // Tested before the time-out case, so a stop drops a pending call.
        if (stop_ || (fds[1].revents & POLLIN)) return;
        if (ready == 0) {
            // The burst has settled.
            pending = false;
            if (changed_) changed_();
            continue;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) continue;
        if (IsDiskArrivalOrRemoval(std::string_view(buffer, static_cast<size_t>(n)))) {
            pending = true;
        }
    }
}

}  // namespace platform::devnotify
