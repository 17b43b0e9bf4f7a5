// A listening socket that takes one incoming connection at a time into its
// member client socket. A watcher thread notices a waiting connection and
// hands it to the user-interface thread, where OnAccept runs as the socket
// notification of a window would. While the member holds a live connection
// every further one is refused (taken and closed at once, so its peer learns
// it rather than waiting), and the first is never dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net.h"

class QObject;

class CListenSocket {
  public:
    CListenSocket();
    ~CListenSocket();
    CListenSocket(const CListenSocket&) = delete;
    CListenSocket& operator=(const CListenSocket&) = delete;

    // Listens on host:port (port 0 takes a free one, see Port()) and starts
    // noticing connections. The Windows Sockets error number; 0 on success.
    // Call on the user-interface thread.
    uint32_t Listen(const std::string& host, uint16_t port);
    // Stops listening; the member connection stays as it is.
    void Close();
    uint16_t Port() const { return listener_.Port(); }

    // A connection waits (error 0) or waiting failed (its error number): asks
    // the operator ("Client Request Connection") and accepts it into the
    // member, unless the member holds a live connection, when it is refused.
    // Runs on the user-interface thread.
    void OnAccept(uint32_t error);

    // The connection accepted last (open while it lasts).
    platform::net::TcpSocket& ClientSocket() { return clientSocket_; }
    // Connections turned away because the member held one.
    int RefusedCount() const { return refused_; }

  private:
    void Watch();

    platform::net::TcpListener listener_;
    platform::net::TcpSocket clientSocket_;
    int refused_ = 0;
    // Posted notifications are dropped once this is gone.
    std::unique_ptr<QObject> context_;
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;      // guarded by mutex_
    bool handling_ = false;  // a notification is posted and not yet done
};
