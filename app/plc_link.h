// The fixture serial link: the COM port to the fixture's controller (a PLC
// or a small microcontroller that powers the drive sockets), its reader
// thread and the sends to it.
//
// Every read of up to 64 bytes is one fixture text (the line has no
// terminator and no framing). The reader marks the fixture-ready flags
// itself and hands each text to its owner (the Test page) as a
// `WM_PLC_COMMAND`, waiting until the owner has handled it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial.h"

inline constexpr uint32_t WM_PLC_COMMAND = 0x432;  // WM_USER + 0x32

// One fixture text for the owner: the command text and the second text (the
// file name of a "DOWNLOADINI@name+" request, else the command text again).
struct PLCCommand {
    std::string command;
    std::string second;
    // False once the link that read it has been closed: a text still on its
    // way to the owner then is dropped.
    std::shared_ptr<const std::atomic<bool>> stopped;
    bool Live() const { return !stopped || !stopped->load(); }
};
// Called on the reader thread; returns when the text has been handled.
using PLCOwner = std::function<void(const PLCCommand&)>;

// The command and second texts of one fixture text.
PLCCommand ParsePLCText(const std::string& text);

class CPLCLink {
  public:
    CPLCLink() = default;
    // Stops the reader.
    ~CPLCLink();
    CPLCLink(const CPLCLink&) = delete;
    CPLCLink& operator=(const CPLCLink&) = delete;

    // Opens "\\.\COM<port>" at 9600 8N1 and starts the reader; 1 opened, 0
    // failed (after the message "Open Com %d Error"). Port 0 fails at once.
    int Open(int port, PLCOwner owner);
    // Closes the port and stops the reader. Never waits without limit: a
    // reader that is handing a text to the owner (which may be the caller's
    // own thread) is left to end by itself.
    void Close();
    bool IsOpen() const;
    // How many texts the readers have handed to their owners so far.
    uint64_t TextsHanded() const { return handed_->load(); }

    // Writes text whole; with a reply buffer, waits for the fixture's next
    // text (up to three read windows) and stores it there, terminated.
    // Nonzero when the write (and the reply) succeeded. Sends are serialised
    // by the busy flag; a send waits for it in 10 ms steps, 10,000 at most.
    int SnedPLCCommand(const char* text, char* reply = nullptr, size_t replySize = 0);

    // The line's time-outs (read interval 65,535 ms, 20 ms a byte + 10 ms
    // for reads and writes); tests shorten them before Open.
    platform::serial::CommTimeouts timeouts{65535, 20, 10, 20, 10};
    // How long Close waits for a reader that is not handing a text over.
    int stopWaitMs = 5000;

    struct Reader;

  private:
    mutable std::mutex mutex_;  // com_, reader_ and thread_
    platform::serial::ComHandle com_;
    std::shared_ptr<Reader> reader_;
    std::thread thread_;
    // Shared with the readers, which may outlive a close.
    std::shared_ptr<std::atomic<uint64_t>> handed_ = std::make_shared<std::atomic<uint64_t>>(0);
};

// The program's one link.
extern CPLCLink g_PLCLink;
// SnedPLCCommand on the program's link.
int SnedPLCCommand(const char* text, char* reply = nullptr, size_t replySize = 0);

// The reader thread's body (the link's reader block).
void PLCReadThread(std::shared_ptr<CPLCLink::Reader> reader);

// The wait between two looks at the busy flag (tests count them); null
// restores the real sleep.
void SetPLCSleep(void (*sleep)(uint32_t ms));
