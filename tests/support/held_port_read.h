// A port's run inside a command of its own, as another road finds it: the
// run's thread reads the drive's flash ID through the run's claim and is
// held between the command's block (written to the mailbox) and its reply
// (read back from it) until the test lets it go. What reaches the drive
// meanwhile is the other road's; whether the read got its own reply shows
// whether that road came between the two.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "sim/drive/drive.h"
#include "tests/support/held_command.h"

namespace testsupport {

// The flash-ID reply of port's drive, opened with the pass given; empty
// when it did not open or answer.
inline std::vector<uint8_t> ReadPortFlashId(const DrivePass& pass, int port) {
    DriveHandle handle = INVALID_HANDLE_VALUE;
    if (!OpenDriveHandle(pass, port, &handle, 1)) return {};
    std::vector<uint8_t> reply(1024, 0);
    CmdStatus status{};
    const int read = ReadFlashID(&status, handle, reply.data(), static_cast<uint32_t>(reply.size()),
                                 static_cast<TransportMode>(PortTransportModes[port]));
    CloseDriveHandle(port, handle, 1);
    if (!read) reply.clear();
    return reply;
}

class HeldPortRead {
  public:
    HeldPortRead(sim::Drive& drive, int port, const DrivePass& pass)
        : held_(drive, MailboxReplyRead()),
          thread_([this, port, &pass] { reply_ = ReadPortFlashId(pass, port); }) {}
    ~HeldPortRead() { Finish(); }
    HeldPortRead(const HeldPortRead&) = delete;
    HeldPortRead& operator=(const HeldPortRead&) = delete;

    // Waits until the read is held; false when it never came (a ceiling,
    // not a measure: the fault would be a hang).
    bool Held() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!held_.Reached() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return held_.Reached();
    }
    // Lets the read go on and waits for its end: its reply, empty when it
    // failed.
    std::vector<uint8_t> Finish() {
        held_.Release();
        if (thread_.joinable()) thread_.join();
        return reply_;
    }

  private:
    HeldCommand held_;
    std::vector<uint8_t> reply_;
    std::thread thread_;
};

}  // namespace testsupport
