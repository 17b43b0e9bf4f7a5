// Disks coming and going, as the window's device-change notice: a watcher
// thread listens to the kernel's device events and calls back once a burst
// of disk arrivals or removals has settled (a drive brings its disk, its
// partitions and its USB nodes at once, and one scan finds them all).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace platform::devnotify {

// True when one kernel device event (NUL-separated "KEY=value" fields) is a
// whole disk added or removed.
bool IsDiskArrivalOrRemoval(std::string_view event);

class Watcher {
  public:
    // Listens to the kernel's device events; null (after a trace) when this
    // system does not deliver them. changed runs on the watcher's thread.
    static std::unique_ptr<Watcher> Start(std::function<void()> changed, int settleMs = 300);
    // The same on a datagram socket the caller opened (tests); takes the fd.
    static std::unique_ptr<Watcher> StartOnSocket(int fd, std::function<void()> changed,
                                                  int settleMs = 300);
    // Stops the thread and closes the socket; no call follows.
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

  private:
    Watcher(int fd, int wakeFd, std::function<void()> changed, int settleMs);
    void Run();

    int fd_;
    int wakeFd_;
    std::function<void()> changed_;
    int settleMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace platform::devnotify
