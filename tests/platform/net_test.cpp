/*
 * Exercises the TCP listener and socket wrappers over real loopback connections. Tests that need
 * both ends fill a Pair through Connect, which listens, connects and accepts in that order, then
 * act on one end and check what the other reports. Calls answer with a socket error number,
 * kSocketOk for success, and hand byte counts back through a pointer, so a closed peer shows as
 * success with zero bytes while a time-out has its own number.
 */
#include "platform/net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace net = platform::net;

namespace {

// A connected pair over loopback: client and the listener's accepted end.
struct Pair {
    net::TcpListener listener;
    net::TcpSocket client;
    net::TcpSocket server;
};

// The ASSERT macros need a function returning void, so the pair is filled in by reference. A
// failed one leaves this helper only, but still marks the running test as failed.
void Connect(Pair& pair) {
    // Port 0 lets the system pick a free port, so the real number is known only after Listen and
    // has to be read from Port().
    ASSERT_EQ(pair.listener.Listen("127.0.0.1", 0), net::kSocketOk);
    ASSERT_NE(pair.listener.Port(), 0);
    // Connecting before Accept works on one thread because the system completes the handshake for
    // a listening socket and queues the connection.
    ASSERT_EQ(pair.client.Connect("127.0.0.1", pair.listener.Port(), 2000), net::kSocketOk);
    ASSERT_EQ(pair.listener.Accept(2000, pair.server), net::kSocketOk);
}

// TCP keeps no message borders, so the text is gathered over as many reads as it takes. The result
// is shorter than length after an error, a time-out or a close, and can be longer, because each
// read takes whatever fits the buffer. Callers compare the whole text, so either case shows.
std::string ReceiveExactly(net::TcpSocket& socket, size_t length) {
    std::string text;
    char buffer[4096];
    while (text.size() < length) {
        size_t got = 0;
        // Zero bytes comes with kSocketOk when the peer has closed, so without the second check
        // the loop would never end.
        if (socket.Receive(buffer, sizeof buffer, 5000, &got) != net::kSocketOk || got == 0) break;
        text.append(buffer, got);
    }
    return text;
}

TEST(NetTest, BytesTravelBothWaysAndALargeSendArrivesWhole) {
    Pair pair;
    Connect(pair);
    size_t sent = 0;
    ASSERT_EQ(pair.client.SendAll("TEST COMMAND", 12, &sent), net::kSocketOk);
    EXPECT_EQ(sent, 12u);
    EXPECT_EQ(ReceiveExactly(pair.server, 12), "TEST COMMAND");

    // More than the socket buffers hold: SendAll waits for the reader.
    std::string big(4 << 20, '\0');
    // The pattern runs through all 256 byte values before it repeats, zero included: i = 37 gives
    // 259, stored as 3. Lost or swapped bytes therefore show up.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::string got;
    // The reader needs its own thread, since SendAll blocks this one until the other end is
    // drained.
    std::thread reader([&] { got = ReceiveExactly(pair.client, big.size()); });
    EXPECT_EQ(pair.server.SendAll(big.data(), big.size(), &sent), net::kSocketOk);
    // The reader thread writes got, so it must have finished before got is compared.
    reader.join();
    EXPECT_EQ(sent, big.size());
    EXPECT_TRUE(got == big);
}

TEST(NetTest, ReceiveTellsTimeOutFromAPeerThatClosed) {
    Pair pair;
    Connect(pair);
    char buffer[16];
    // Starts at 99 so that the zero below must have been written by Receive, even on a time-out.
    size_t got = 99;
    EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 20, &got), net::kWsaTimedOut);
    EXPECT_EQ(got, 0u);

    pair.server.Close();
    EXPECT_EQ(pair.client.Receive(buffer, sizeof buffer, 2000, &got), net::kSocketOk);
    EXPECT_EQ(got, 0u) << "a closed peer reads as zero bytes";
}

// Polls cond a bounded number of times: loopback delivers a close at once,
// but on another thread's schedule.
template <class Cond>
bool Eventually(Cond cond) {
    // 500 rounds of 10 ms give about 5 seconds, and the call after the loop checks once more after
    // the last sleep.
    for (int i = 0; i < 500; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

TEST(NetTest, WaitPendingSeesAConnectionWithoutTakingIt) {
    net::TcpListener listener;
    // Before Listen there is no socket to wait on, which is a different answer from an empty
    // queue.
    EXPECT_EQ(listener.WaitPending(0), net::kWsaNotSocket);
    ASSERT_EQ(listener.Listen("127.0.0.1", 0), net::kSocketOk);
    EXPECT_EQ(listener.WaitPending(0), net::kWsaTimedOut);

    net::TcpSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", listener.Port(), 2000), net::kSocketOk);
    EXPECT_EQ(listener.WaitPending(2000), net::kSocketOk);
    EXPECT_EQ(listener.WaitPending(0), net::kSocketOk) << "still waiting: nothing took it";
    net::TcpSocket server;
    // A wait of 0 is enough because the connection is already queued. Taking it empties the queue,
    // so the next WaitPending times out.
    ASSERT_EQ(listener.Accept(0, server), net::kSocketOk);
    EXPECT_EQ(listener.WaitPending(0), net::kWsaTimedOut);
}

TEST(NetTest, PeerGoneTellsALiveConnectionFromAClosedOne) {
    struct Case {
        const char* name;
        bool abort;
    };
    for (const Case c : {Case{"closed", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        Pair pair;
        Connect(pair);
        EXPECT_FALSE(pair.server.PeerGone());
        ASSERT_EQ(pair.client.SendAll("x", 1), net::kSocketOk);
        EXPECT_FALSE(pair.server.PeerGone()) << "unread bytes: the peer is there";
        // The byte is read before the client ends, because PeerGone answered false while it was
        // waiting.
        EXPECT_EQ(ReceiveExactly(pair.server, 1), "x") << "looking took nothing";

        if (c.abort) {
            pair.client.Abort();
        } else {
            pair.client.Close();
        }
        EXPECT_TRUE(Eventually([&] { return pair.server.PeerGone(); }));
    }
    net::TcpSocket never;
    // A socket that was never connected counts as gone.
    EXPECT_TRUE(never.PeerGone());
}

TEST(NetTest, SendToAPeerThatWentAwayFailsWithoutASignal) {
    Pair pair;
    Connect(pair);
    pair.server.Close();
    // The first send may still be taken by the local stack; the reset comes after.
    uint32_t error = net::kSocketOk;
    // Up to 50 sends, 10 ms apart, stopping at the first error. A SIGPIPE would end the whole test
    // program by default, so reaching the check below shows that none was delivered.
    for (int i = 0; i < 50 && error == net::kSocketOk; ++i) {
        error = pair.client.SendAll("@TEST_DONE+", 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(error, net::kWsaConnectionReset);
}

// A peer that resets: what it sent before is still read, and the very next
// send fails (no first send swallowed by the local stack).
TEST(NetTest, AnAbortedPeerLeavesItsLastBytesAndFailsTheNextSend) {
    Pair pair;
    Connect(pair);
    ASSERT_EQ(pair.server.SendAll("@TIME_OUT+", 10), net::kSocketOk);
    pair.server.Abort();
    EXPECT_FALSE(pair.server.IsOpen());
    EXPECT_EQ(ReceiveExactly(pair.client, 10), "@TIME_OUT+");
    // Only success is ruled out here; which error the send reports is left open.
    EXPECT_NE(pair.client.SendAll("@TEST_DONE+", 11), net::kSocketOk);
}

TEST(NetTest, ShutdownWakesAReceiveBlockedInAnotherThread) {
    Pair pair;
    Connect(pair);
    // Neither start value is an expected result, so both must be replaced by the Receive in the
    // reader thread.
    uint32_t error = 1;
    size_t got = 99;
    std::thread reader([&] {
        char buffer[16];
        // The server sends nothing, so it is the Shutdown below that has to end this call.
        error = pair.client.Receive(buffer, sizeof buffer, -1, &got);
    });
    // Gives the reader time to block in Receive before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pair.client.Shutdown();
    reader.join();
    EXPECT_EQ(error, net::kSocketOk);
    EXPECT_EQ(got, 0u);
    // The peer sees the end as well.
    char buffer[16];
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer, 2000, &got), net::kSocketOk);
    EXPECT_EQ(got, 0u);
}

TEST(NetTest, ConnectAndListenFailuresCarryTheirSocketNumbers) {
    // A port nobody listens on: take a free one and give it back.
    net::TcpListener probe;
    ASSERT_EQ(probe.Listen("127.0.0.1", 0), net::kSocketOk);
    const uint16_t freePort = probe.Port();
    // The port number was copied first; once the probe is closed, a connection to that port is
    // refused.
    probe.Close();

    struct Case {
        const char* host;
        uint16_t port;
        uint32_t error;
    };
    // The first row is a good address with no listener behind it. The others fail on the address
    // itself: 300 is above the 255 an IPv4 part can hold, the text is no address, and port 0
    // cannot be connected to.
    const std::vector<Case> cases = {
        {"127.0.0.1", freePort, net::kWsaConnectionRefused},
        {"300.1.1.1", 80, net::kWsaAddressNotAvailable},
        {"not an address", 80, net::kWsaAddressNotAvailable},
        {"127.0.0.1", 0, net::kWsaAddressNotAvailable},
    };
    for (const Case& c : cases) {
        net::TcpSocket socket;
        EXPECT_EQ(socket.Connect(c.host, c.port, 2000), c.error) << c.host << ":" << c.port;
        // A failed Connect leaves the socket closed, so the later Receive and SendAll report that
        // there is no socket.
        EXPECT_FALSE(socket.IsOpen());
        char buffer[4];
        size_t got = 0;
        EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 0, &got), net::kWsaNotSocket);
        EXPECT_EQ(socket.SendAll("x", 1), net::kWsaNotSocket);
    }

    net::TcpListener first;
    ASSERT_EQ(first.Listen("127.0.0.1", 0), net::kSocketOk);
    net::TcpListener second;
    EXPECT_EQ(second.Listen("127.0.0.1", first.Port()), net::kWsaAddressInUse);
    net::TcpSocket none;
    // The failed second Listen leaves the first listener working: with no client it times out.
    EXPECT_EQ(first.Accept(10, none), net::kWsaTimedOut);
}

TEST(NetTest, ErrnoValuesMapToSocketNumbers) {
    // The expected values are the Windows socket numbers. EPIPE shares 10054 with a connection
    // reset, so a send to a vanished peer reads the same either way, and 0 stays 0.
    EXPECT_EQ(net::SocketErrorFromErrno(ECONNREFUSED), 10061u);
    EXPECT_EQ(net::SocketErrorFromErrno(ETIMEDOUT), 10060u);
    EXPECT_EQ(net::SocketErrorFromErrno(EPIPE), 10054u);
    EXPECT_EQ(net::SocketErrorFromErrno(ENOTCONN), 10057u);
    EXPECT_EQ(net::SocketErrorFromErrno(0), 0u);
}

}  // namespace
