/*
 * Each socket object owns one descriptor, with -1 standing for closed, and turns errno into
 * Windows Sockets numbers before returning. A client gets its descriptor from Connect, while a
 * server calls Listen and then Accept, which hands the new descriptor to a TcpSocket. Waits with a
 * time limit go through one poll helper, and the read, accept or connect check follows once it
 * reports the descriptor ready. Destructors close whatever is still held.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace platform::net {

namespace {

// No name lookup happens here: "localhost" is replaced by hand, and any other text that is not a
// dotted IPv4 address makes inet_pton return 0, so the result is false.
bool ParseAddress(const std::string& host, uint16_t port, sockaddr_in& address) {
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string text = host == "localhost" ? "127.0.0.1" : host;
    return inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

// Waits for events on fd; 1 ready, 0 time-out, -1 with errno.
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    // The deadline is fixed once, so signals cannot stretch the wait: with 500 ms asked and an
    // interruption after 200, the next poll gets at most 300.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A negative time skips the deadline and reaches poll unchanged, which then waits without
        // limit.
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int n = ::poll(&entry, 1, wait);
        // An error or hang-up on the descriptor also counts as ready, so callers learn the actual
        // outcome from their next socket call.
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

// Must run before any other call that could overwrite errno.
uint32_t LastSocketError() {
    return SocketErrorFromErrno(errno);
}

}  // namespace

// EPIPE shares the number of ECONNRESET, so a send to a vanished peer reads as a reset. A value
// without a case of its own becomes kWsaNetworkDown, so an unknown failure never looks like
// success.
uint32_t SocketErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kSocketOk;
        case EINTR:
            return kWsaInterrupted;
        case EBADF:
            return kWsaBadHandle;
        case EINVAL:
            return kWsaInvalidArgument;
        case EMFILE:
        case ENFILE:
            return kWsaTooManySockets;
        case EAGAIN:
        case EINPROGRESS:
            return kWsaWouldBlock;
        case ENOTSOCK:
            return kWsaNotSocket;
        case EADDRINUSE:
            return kWsaAddressInUse;
        case EADDRNOTAVAIL:
            return kWsaAddressNotAvailable;
        case ENETDOWN:
            return kWsaNetworkDown;
        case ENETUNREACH:
            return kWsaNetworkUnreachable;
        case ECONNABORTED:
            return kWsaConnectionAborted;
        case ECONNRESET:
        case EPIPE:
            return kWsaConnectionReset;
        case ENOBUFS:
        case ENOMEM:
            return kWsaNoBuffers;
        case EISCONN:
            return kWsaIsConnected;
        case ENOTCONN:
            return kWsaNotConnected;
        case ESHUTDOWN:
            return kWsaShutdown;
        case ETIMEDOUT:
            return kWsaTimedOut;
        case ECONNREFUSED:
            return kWsaConnectionRefused;
        case EHOSTUNREACH:
        case EHOSTDOWN:
            return kWsaHostUnreachable;
        default:
            return kWsaNetworkDown;
    }
}

// --- TcpSocket ---------------------------------------------------------------------

TcpSocket::~TcpSocket() {
    Close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    // Without this test a self-move would close the very connection it should keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

uint32_t TcpSocket::Connect(const std::string& host, uint16_t port, int timeoutMs) {
    // The old connection is dropped before the arguments are checked, so even a refused address
    // leaves the object closed.
    Close();
    sockaddr_in address{};
    if (!ParseAddress(host, port, address) || port == 0) return kWsaAddressNotAvailable;
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait below can be
    // limited by timeoutMs.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return LastSocketError();
    // The argument is evaluated before the body runs, so errno is already translated when close
    // might change it.
    auto fail = [fd](uint32_t error) {
        ::close(fd);
        return error;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return fail(LastSocketError());
        const int ready = WaitFor(fd, POLLOUT, timeoutMs);
        if (ready < 0) return fail(LastSocketError());
        if (ready == 0) return fail(kWsaTimedOut);
        // Writable only means the attempt has ended. SO_ERROR tells how: 0 for connected, or for
        // example ECONNREFUSED, which is returned as 10061.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return fail(LastSocketError());
        }
        if (error != 0) return fail(SocketErrorFromErrno(error));
    }
    // Blocking from here on; the commands are small and must leave at once.
    const int flags = ::fcntl(fd, F_GETFL);
    // SendAll depends on this: with O_NONBLOCK still set, a full send buffer would give EAGAIN
    // instead of waiting for the peer.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail(LastSocketError());
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    return kSocketOk;
}

uint32_t TcpSocket::SendAll(const void* data, size_t length, size_t* sent) {
    size_t done = 0;
    uint32_t result = kSocketOk;
    if (fd_ < 0) {
        result = kWsaNotSocket;
    } else {
        const auto* bytes = static_cast<const char*>(data);
        // send may take only part: of 10 bytes, a first call that takes 6 leaves done at 6, and
        // the next offers the remaining 4. A length of 0 succeeds without a call.
        while (done < length) {
            // MSG_NOSIGNAL: a peer that went away is an error, not a signal.
            const ssize_t n = ::send(fd_, bytes + done, length - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                result = LastSocketError();
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    if (sent) *sent = done;
    return result;
}

uint32_t TcpSocket::Receive(void* buffer, size_t capacity, int timeoutMs, size_t* received) {
    *received = 0;
    if (fd_ < 0) return kWsaNotSocket;
    const int ready = WaitFor(fd_, POLLIN, timeoutMs);
    if (ready < 0) return LastSocketError();
    if (ready == 0) return kWsaTimedOut;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, capacity, 0);
        if (n >= 0) {
            *received = static_cast<size_t>(n);
            return kSocketOk;
        }
        if (errno != EINTR) return LastSocketError();
    }
}

void TcpSocket::Shutdown() {
    // The descriptor stays open and owned, so its number cannot be reused while another thread is
    // still in a call on it; Close releases it later.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpSocket::Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void TcpSocket::Abort() {
    if (fd_ < 0) return;
    // Lingering switched on with zero seconds makes close discard unsent data and send a reset
    // instead of the normal ending.
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    Close();
}

bool TcpSocket::PeerGone() const {
    if (fd_ < 0) return true;
    const int ready = WaitFor(fd_, POLLIN, 0);
    if (ready < 0) return true;
    if (ready == 0) return false;
    char byte = 0;
    for (;;) {
        // MSG_PEEK leaves the byte for a later Receive, and MSG_DONTWAIT keeps this from blocking
        // if nothing is there after all.
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return false;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // Nothing to read means the connection still stands; other errors, such as a reset, mean
        // it is gone.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

uint16_t TcpSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// --- TcpListener -------------------------------------------------------------------

TcpListener::~TcpListener() {
    Close();
}

uint32_t TcpListener::Listen(const std::string& host, uint16_t port) {
    Close();
    sockaddr_in address{};
    if (!ParseAddress(host, port, address)) return kWsaAddressNotAvailable;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return LastSocketError();
    // Set before bind, so that a listener can take its port again while old connections on it are
    // still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        const uint32_t error = LastSocketError();
        ::close(fd);
        return error;
    }
    // Reads the bound address back, since for port 0 the system picks the number only at bind.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    fd_ = fd;
    port_ = ntohs(address.sin_port);
    return kSocketOk;
}

uint32_t TcpListener::Accept(int timeoutMs, TcpSocket& connection) {
    if (fd_ < 0) return kWsaNotSocket;
    const int ready = WaitFor(fd_, POLLIN, timeoutMs);
    if (ready < 0) return LastSocketError();
    if (ready == 0) return kWsaTimedOut;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return LastSocketError();
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The move assignment closes any connection the caller's object still held; on the failure
    // paths above that object is left untouched.
    connection = TcpSocket(fd);
    return kSocketOk;
}

uint32_t TcpListener::WaitPending(int timeoutMs) const {
    if (fd_ < 0) return kWsaNotSocket;
    const int ready = WaitFor(fd_, POLLIN, timeoutMs);
    if (ready < 0) return LastSocketError();
    return ready == 0 ? kWsaTimedOut : kSocketOk;
}

void TcpListener::Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    port_ = 0;
}

}  // namespace platform::net
