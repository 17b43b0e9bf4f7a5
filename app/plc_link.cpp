#include "app/plc_link.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "devio/diagnostics.h"
#include "state/fixture_state.h"
#include "ui/prompter.h"

namespace serial = platform::serial;

CPLCLink g_PLCLink;

namespace {

constexpr uint32_t kReadSize = 64;
constexpr uint32_t kReplyReadSize = 125;
constexpr int kBusyPolls = 10000;
constexpr uint32_t kBusyPollMs = 10;
constexpr int kIdleStopWaitMs = 1000;

void RealSleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
std::atomic<void (*)(uint32_t)> g_sleep{RealSleep};

// A fixture text for the trace: bytes outside printable ASCII as \xNN, so a
// garbled line never garbles the log.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

struct CPLCLink::Reader {
    serial::ComHandle com;
    PLCOwner owner;
    serial::CommTimeouts timeouts;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> delivering{false};
    std::shared_ptr<std::atomic<uint64_t>> handed;

    std::mutex mutex;
    std::condition_variable wake;  // the stop, the reader's end, a reply
    bool done = false;
    // A send that waits for the fixture's answer takes the next text.
    bool replyWanted = false;
    bool replyTaken = false;
    std::string reply;

    // True when stop was signalled within ms.
    bool WaitStop(int ms) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop->load(); });
    }
};

void SetPLCSleep(void (*sleep)(uint32_t ms)) {
    g_sleep = sleep ? sleep : RealSleep;
}

PLCCommand ParsePLCText(const std::string& text) {
    PLCCommand message{text, text, nullptr};
    // "DOWNLOADINI@name+": the command and the name between "@" and "+".
    const size_t key = text.find("DOWNLOADINI");
    if (key == std::string::npos) return message;
    const size_t at = text.find('@', key);
    if (at == std::string::npos) return message;
    const size_t plus = text.find('+', at + 1);
    if (plus == std::string::npos) return message;
    message.command = "DOWNLOADINI";
    message.second = text.substr(at + 1, plus - at - 1);
    return message;
}

void PLCReadThread(std::shared_ptr<CPLCLink::Reader> reader) {
    char buffer[kReadSize + 1];
    while (!reader->stop->load()) {
        uint32_t got = 0;
        if (!serial::ReadCom(reader->com, buffer, kReadSize, &got)) got = 0;
        if (got == 0) {
            if (reader->WaitStop(kIdleStopWaitMs)) break;
            continue;
        }
        buffer[got] = 0;
        // The text ends at its terminator, as every text of the line does.
        const std::string text(buffer);
        TraceLog("PLC Read: %s", Printable(text).c_str());

        if (g_Fixture.multiPort.load() != 0) {
            if (text.find("#START%") != std::string::npos) {
                for (int port = 1; port <= g_Fixture.portCount && port <= kMaxPorts; ++port)
                    g_Fixture.ready[port] = 1;
            }
        } else if (text.find("#NEXT%") != std::string::npos ||
                   text.find("#START%") != std::string::npos) {
            g_Fixture.ready[1] = 1;
        }

        {
            std::lock_guard lock(reader->mutex);
            if (reader->replyWanted && !reader->replyTaken) {
                reader->reply = text;
                reader->replyTaken = true;
                reader->wake.notify_all();
                continue;
            }
        }

        PLCCommand message = ParsePLCText(text);
        message.stopped = reader->stop;
        reader->delivering = true;
        if (reader->stop->load()) {
            reader->delivering = false;
            break;
        }
        if (reader->owner) reader->owner(message);
        reader->delivering = false;
        if (reader->handed) ++*reader->handed;
    }
    serial::CloseCom(reader->com);
    std::lock_guard lock(reader->mutex);
    reader->done = true;
    reader->wake.notify_all();
}

CPLCLink::~CPLCLink() {
    Close();
}

bool CPLCLink::IsOpen() const {
    std::lock_guard lock(mutex_);
    return com_ != nullptr;
}

int CPLCLink::Open(int port, PLCOwner owner) {
    if (port == 0) return 0;
    Close();
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
    serial::ComHandle com = serial::OpenCom(name);
    serial::LineSettings line;
    bool ok = com && serial::SetCommTimeouts(com, timeouts) && serial::GetCommState(com, line);
    if (ok) {
        line.baud = 9600;
        line.dataBits = 8;
        line.parity = 0;
        line.stopBits = 0;
        ok = serial::SetCommState(com, line);
    }
    if (!ok) {
        serial::CloseCom(com);
        char text[64];
        std::snprintf(text, sizeof text, "Open Com %d Error", port);
        ui::MessageBox(text, "PLC");
        return 0;
    }
    // The reader runs at the normal priority: a real-time reader that waits
    // for the window could starve the rest of the machine, and a 9600-baud
    // line needs no more.
    auto reader = std::make_shared<Reader>();
    reader->com = com;
    reader->owner = std::move(owner);
    reader->timeouts = timeouts;
    reader->handed = handed_;
    std::lock_guard lock(mutex_);
    com_ = com;
    reader_ = reader;
    thread_ = std::thread(PLCReadThread, reader);
    return 1;
}

void CPLCLink::Close() {
    serial::ComHandle com;
    std::shared_ptr<Reader> reader;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        com = std::move(com_);
        reader = std::move(reader_);
        thread = std::move(thread_);
        com_ = nullptr;
    }
    if (!reader) {
        serial::CloseCom(com);
        return;
    }
    {
        std::lock_guard lock(reader->mutex);
        reader->stop->store(true);
        reader->wake.notify_all();
    }
    serial::CancelRead(com);
    // A reader inside the owner's handler waits for the owner's thread,
    // which may be this one: waiting for it here would wait for ever.
    bool ended = false;
    if (!reader->delivering.load()) {
        std::unique_lock lock(reader->mutex);
        ended = reader->wake.wait_for(lock, std::chrono::milliseconds(stopWaitMs),
                                      [&] { return reader->done; });
    }
    serial::CloseCom(com);
    if (!thread.joinable()) return;
    if (ended) {
        thread.join();
    } else {
        // It holds its own share of everything it uses and ends at its next
        // look at the stop flag.
        TraceLog("PLC reader left to end by itself");
        thread.detach();
    }
}

int CPLCLink::SnedPLCCommand(const char* text, char* reply, size_t replySize) {
    serial::ComHandle com;
    std::shared_ptr<Reader> reader;
    {
        std::lock_guard lock(mutex_);
        com = com_;
        reader = reader_;
    }
    if (!com || !text) return 0;
    // One atomic test-and-set: two threads never both see the flag free.
    int polls = 0;
    while (g_Fixture.busy.exchange(1) != 0) {
        if (++polls > kBusyPolls) return 0;
        g_sleep.load()(kBusyPollMs);
    }
    const bool wantReply = reply && replySize > 0 && reader;
    if (wantReply) {
        std::lock_guard lock(reader->mutex);
        reader->replyWanted = true;
        reader->replyTaken = false;
        reader->reply.clear();
    }
    const auto length = static_cast<uint32_t>(std::strlen(text));
    uint32_t written = 0;
    int result = serial::WriteCom(com, text, length, &written) ? 1 : 0;
    TraceLog("PLC Send: %s%s", Printable(text).c_str(), result ? "" : " (failed)");
    if (wantReply) {
        std::unique_lock lock(reader->mutex);
        if (result) {
            // The fixture's answer comes through the reader (the only one
            // who reads the line), within three of its reads.
            const auto window = std::chrono::milliseconds(
                3 * (uint64_t(timeouts.readTotalMultiplier) * kReplyReadSize +
                     timeouts.readTotalConstant));
            result = reader->wake.wait_for(lock, window,
                                           [&] { return reader->replyTaken || reader->done; }) &&
                             reader->replyTaken
                         ? 1
                         : 0;
            if (result) {
                const size_t n = std::min(reader->reply.size(), replySize - 1);
                std::memcpy(reply, reader->reply.data(), n);
                reply[n] = 0;
            } else {
                reply[0] = 0;
            }
        }
        reader->replyWanted = false;
    }
    g_Fixture.busy = 0;
    return result;
}

int SnedPLCCommand(const char* text, char* reply, size_t replySize) {
    return g_PLCLink.SnedPLCCommand(text, reply, replySize);
}
