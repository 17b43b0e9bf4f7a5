// Blocking TCP stream sockets: a client (connect with a time-out, send all,
// receive with a time-out, shut down, close) and a listening socket for the
// peers that tests and the host double play. Failures return the Windows
// Sockets error numbers that the code above compares, never errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::net {

enum SocketError : uint32_t {
    kSocketOk = 0,
    kWsaInterrupted = 10004,          // WSAEINTR
    kWsaBadHandle = 10009,            // WSAEBADF: the socket is closed
    kWsaInvalidArgument = 10022,      // WSAEINVAL
    kWsaTooManySockets = 10024,       // WSAEMFILE
    kWsaWouldBlock = 10035,           // WSAEWOULDBLOCK
    kWsaNotSocket = 10038,            // WSAENOTSOCK
    kWsaAddressInUse = 10048,         // WSAEADDRINUSE
    kWsaAddressNotAvailable = 10049,  // WSAEADDRNOTAVAIL
    kWsaNetworkDown = 10050,          // WSAENETDOWN
    kWsaNetworkUnreachable = 10051,   // WSAENETUNREACH
    kWsaConnectionAborted = 10053,    // WSAECONNABORTED
    kWsaConnectionReset = 10054,      // WSAECONNRESET
    kWsaNoBuffers = 10055,            // WSAENOBUFS
    kWsaIsConnected = 10056,          // WSAEISCONN
    kWsaNotConnected = 10057,         // WSAENOTCONN
    kWsaShutdown = 10058,             // WSAESHUTDOWN
    kWsaTimedOut = 10060,             // WSAETIMEDOUT
    kWsaConnectionRefused = 10061,    // WSAECONNREFUSED
    kWsaHostUnreachable = 10065,      // WSAEHOSTUNREACH
};

// The Windows Sockets number of an errno value from a socket call.
uint32_t SocketErrorFromErrno(int err);

// A connected stream socket. Not copyable; moving hands the connection on.
// One thread may receive while another sends or shuts the socket down;
// Close must wait until no other thread uses the socket.
class TcpSocket {
  public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;

    // Connects to a dotted IPv4 address (or "localhost") and port, giving up
    // after timeoutMs. Replaces a connection this object held.
    uint32_t Connect(const std::string& host, uint16_t port, int timeoutMs);
    // Sends every byte (a peer that reads slowly is waited for); *sent, when
    // given, is what left before a failure.
    uint32_t SendAll(const void* data, size_t length, size_t* sent = nullptr);
    // Receives up to capacity bytes, waiting at most timeoutMs (a negative
    // time waits without limit). *received is 0 with kSocketOk when the peer
    // closed its side; kWsaTimedOut when nothing came in time.
    uint32_t Receive(void* buffer, size_t capacity, int timeoutMs, size_t* received);
    // Ends both directions: a Receive blocked in another thread returns at once.
    void Shutdown();
    void Close();
    // Closes at once with a reset (what a peer that crashed sends): the
    // other side's next send fails.
    void Abort();

    bool IsOpen() const { return fd_ >= 0; }
    // Whether the peer has closed or reset the connection, looked at without
    // waiting and without taking a byte. Bytes still unread count as alive.
    bool PeerGone() const;
    // The local port of the connection (0 when closed).
    uint16_t LocalPort() const;

  private:
    friend class TcpListener;
    explicit TcpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A listening socket on one address.
class TcpListener {
  public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on host:port; port 0 takes a free port (see Port()).
    uint32_t Listen(const std::string& host, uint16_t port);
    // Waits at most timeoutMs (negative: without limit) for one connection.
    uint32_t Accept(int timeoutMs, TcpSocket& connection);
    // Waits at most timeoutMs for a connection to be waiting, without taking
    // it: kSocketOk when one waits, kWsaTimedOut when none came in time. One
    // thread may wait here while another accepts; Close waits for neither.
    uint32_t WaitPending(int timeoutMs) const;
    void Close();
    uint16_t Port() const { return port_; }
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace platform::net
