// The listening socket with real clients over loopback: the first connection
// is asked for and kept, a second is turned away without touching the first,
// and a connection whose peer went away makes room for the next.
#include "pages/listen_socket.h"

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "ui/prompter.h"

namespace net = platform::net;

namespace {

// Handles the user-interface thread's events until cond holds (bounded).
template <class Cond>
bool PumpUntil(Cond cond) {
    return QTest::qWaitFor(cond, 10000);
}

std::string ReceiveSome(net::TcpSocket& socket) {
    char buffer[64];
    size_t got = 0;
    const uint32_t error = socket.Receive(buffer, sizeof buffer, 5000, &got);
    if (error == net::kWsaTimedOut) return "<nothing came>";
    if (error != net::kSocketOk) return "<reset>";
    return std::string(buffer, got);
}

class ListenSocketTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(socket_.Listen("127.0.0.1", 0), net::kSocketOk); }

    // Connects a client and waits until the listening side has dealt with it.
    void Arrive(net::TcpSocket& client, int refusedBefore) {
        const size_t boxesBefore = prompter_.shown().size();
        ASSERT_EQ(client.Connect("127.0.0.1", socket_.Port(), 2000), net::kSocketOk);
        ASSERT_TRUE(PumpUntil([&] {
            return prompter_.shown().size() > boxesBefore || socket_.RefusedCount() > refusedBefore;
        }));
    }

    ui::ScriptedPrompter prompter_;
    CListenSocket socket_;
};

TEST_F(ListenSocketTest, ASecondClientIsRefusedAndTheFirstKeepsItsConnection) {
    net::TcpSocket first;
    Arrive(first, 0);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Client Request Connection");
    ASSERT_TRUE(socket_.ClientSocket().IsOpen());

    net::TcpSocket second;
    Arrive(second, 0);
    EXPECT_EQ(socket_.RefusedCount(), 1);
    EXPECT_EQ(prompter_.shown().size(), 1u) << "nobody is asked about a refused client";
    EXPECT_EQ(ReceiveSome(second), "") << "the refused client learns it at once";

    // The first connection still carries bytes both ways.
    ASSERT_EQ(first.SendAll("@HELLO+", 7), net::kSocketOk);
    EXPECT_EQ(ReceiveSome(socket_.ClientSocket()), "@HELLO+");
    ASSERT_EQ(socket_.ClientSocket().SendAll("@OK+", 4), net::kSocketOk);
    EXPECT_EQ(ReceiveSome(first), "@OK+");

    // And a third is refused the same way.
    net::TcpSocket third;
    Arrive(third, 1);
    EXPECT_EQ(socket_.RefusedCount(), 2);
    EXPECT_EQ(ReceiveSome(third), "");
    ASSERT_EQ(first.SendAll("!", 1), net::kSocketOk);
    EXPECT_EQ(ReceiveSome(socket_.ClientSocket()), "!");
}

TEST_F(ListenSocketTest, AClientThatLeftMakesRoomForTheNext) {
    net::TcpSocket first;
    Arrive(first, 0);
    first.Close();
    ASSERT_TRUE(PumpUntil([&] { return socket_.ClientSocket().PeerGone(); }));

    net::TcpSocket next;
    Arrive(next, 0);
    EXPECT_EQ(socket_.RefusedCount(), 0);
    EXPECT_EQ(prompter_.shown().size(), 2u);
    ASSERT_EQ(next.SendAll("@NEXT+", 6), net::kSocketOk);
    EXPECT_EQ(ReceiveSome(socket_.ClientSocket()), "@NEXT+");
}

TEST_F(ListenSocketTest, CloseStopsListeningAndKeepsTheConnection) {
    net::TcpSocket first;
    Arrive(first, 0);
    const uint16_t port = socket_.Port();
    socket_.Close();
    EXPECT_EQ(socket_.Port(), 0);
    net::TcpSocket late;
    EXPECT_EQ(late.Connect("127.0.0.1", port, 2000), net::kWsaConnectionRefused);
    ASSERT_EQ(first.SendAll("x", 1), net::kSocketOk);
    EXPECT_EQ(ReceiveSome(socket_.ClientSocket()), "x");
}

TEST(ListenSocketLifetimeTest, AConnectionWaitingAtDestructionIsLeftCleanly) {
    ui::ScriptedPrompter prompter;
    net::TcpSocket client;
    {
        CListenSocket socket;
        ASSERT_EQ(socket.Listen("127.0.0.1", 0), net::kSocketOk);
        ASSERT_EQ(client.Connect("127.0.0.1", socket.Port(), 2000), net::kSocketOk);
        // Destroyed before the user-interface thread saw the notification.
    }
    QTest::qWait(50);  // a notification posted for the gone socket must not run
    EXPECT_TRUE(prompter.shown().empty());
    // Closed or reset: either way the client is not left waiting.
    const std::string end = ReceiveSome(client);
    EXPECT_TRUE(end == "" || end == "<reset>") << end;
}

TEST(ListenSocketLifetimeTest, ListenOnABusyPortSaysSo) {
    CListenSocket first;
    ASSERT_EQ(first.Listen("127.0.0.1", 0), net::kSocketOk);
    CListenSocket second;
    EXPECT_EQ(second.Listen("127.0.0.1", first.Port()), net::kWsaAddressInUse);
    EXPECT_EQ(second.Listen("not an address", 0), net::kWsaAddressNotAvailable);
}

}  // namespace
