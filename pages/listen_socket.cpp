/*
 * Runs one watcher thread per listening period and passes what it notices to the user-interface
 * thread. Watch waits for a connection in short slices, posts OnAccept, then holds off until that
 * handler has finished. The mutex guards only the stop and handling flags; the client socket and
 * the refusal count are touched in OnAccept, not by the watcher.
 */
#include "pages/listen_socket.h"

#include <QObject>

#include "devio/diagnostics.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

// How long the watcher waits for a connection before it looks at its stop
// flag again.
constexpr int kWatchSliceMs = 100;

}  // namespace

CListenSocket::CListenSocket() : context_(std::make_unique<QObject>()) {}

CListenSocket::~CListenSocket() {
    Close();
}

uint32_t CListenSocket::Listen(const std::string& host, uint16_t port) {
    // An earlier watcher must be joined first: assigning to a std::thread that is still joinable
    // ends the program.
    Close();
    const uint32_t error = listener_.Listen(host, port);
    if (error != platform::net::kSocketOk) return error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        handling_ = false;
    }
    watcher_ = std::thread([this] { Watch(); });
    return platform::net::kSocketOk;
}

void CListenSocket::Close() {
    {
        // Setting the flag under the mutex keeps the watcher from missing the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Joining comes before closing the listener, so the watcher is never still waiting on it;
    // stop_ also frees a watcher held back by handling_.
    if (watcher_.joinable()) watcher_.join();
    listener_.Close();
}

void CListenSocket::Watch() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // One notification at a time: the waiting connection stays
            // waiting until OnAccept has dealt with it.
            changed_.wait(lock, [this] { return stop_ || !handling_; });
            if (stop_) return;
        }
        const uint32_t result = listener_.WaitPending(kWatchSliceMs);
        if (result == platform::net::kWsaTimedOut) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Close may have set the flag during the unlocked wait.
            if (stop_) return;
            handling_ = true;
        }
        ui::post(context_.get(), [this, result] {
            OnAccept(result);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                handling_ = false;
            }
            changed_.notify_all();
        });
        // The error is posted before the thread ends, so OnAccept still logs it.
        if (result != platform::net::kSocketOk) return;  // the listener is broken
    }
}

void CListenSocket::OnAccept(uint32_t error) {
    if (error != platform::net::kSocketOk) {
        TraceLog("[CListenSocket::OnAccept]: waiting for a connection failed, error %u", error);
        return;
    }
    // A member that is open but whose peer has left does not count as live and is replaced below.
    if (clientSocket_.IsOpen() && !clientSocket_.PeerGone()) {
        // Taking the newcomer into the member would drop the connection it holds.
        platform::net::TcpSocket newcomer;
        if (listener_.Accept(0, newcomer) == platform::net::kSocketOk) {
            newcomer.Close();
            ++refused_;
            TraceLog("[CListenSocket::OnAccept]: a second connection refused; the first is kept");
        }
        return;
    }
    clientSocket_.Close();
    ui::MessageBox("Client Request Connection", "Mastrel");
    const uint32_t accepted = listener_.Accept(0, clientSocket_);
    if (accepted != platform::net::kSocketOk) {
        TraceLog("[CListenSocket::OnAccept]: accept failed, error %u", accepted);
    }
}
