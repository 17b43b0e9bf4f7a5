// A stand-in for the auto-handler host: it listens on a TCP port, waits for
// the tool to connect and greet it, commands a run with "@START_TEST" and
// reads the "@TEST_DONE" report, as the machine that seats the drives does.
// Every call blocks (with a time-out); a caller that must keep a window alive
// runs it on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net.h"

namespace sim {

// A "@TEST_DONE" report as it came, and its marks (port 1 first).
struct TestDoneReport {
    std::string raw;
    std::vector<uint16_t> marks;
};

// The marks of "@TEST_DONE[ XXXX]...+": each mark a blank and four upper-case
// hexadecimal digits, nothing else between "@TEST_DONE" and "+". Nothing for
// any other text.
std::optional<TestDoneReport> ParseTestDone(const std::string& text);

class HandlerHost {
  public:
    // Listens on address:port (port 0: a free one, see Port()).
    bool Listen(const std::string& address = "127.0.0.1", uint16_t port = 0);
    uint16_t Port() const { return listener_.Port(); }

    // Waits for the tool's connection and its 12-byte greeting; false (see
    // error()) when none came in time or it was not "TEST COMMAND".
    bool AcceptTool(int timeoutMs);
    const std::string& greeting() const { return greeting_; }

    // Raw bytes to the tool, as one write.
    bool Send(const std::string& bytes);
    // "@START_TEST " + ports + "+".
    bool SendStartTest(const std::string& ports) { return Send("@START_TEST " + ports + "+"); }
    bool SendTimeOut() { return Send("@TIME_OUT+"); }

    // Waits for the next "@TEST_DONE...+" (bytes before it are kept in
    // skipped()); nothing after the time-out, when the tool closed the
    // connection, or when the report is malformed (see error()).
    std::optional<TestDoneReport> WaitTestDone(int timeoutMs);
    // True when the tool closes its side within timeoutMs (bytes that come
    // first are kept in skipped()).
    bool WaitToolClosed(int timeoutMs);

    // Ends the connection (the tool sees the host go away).
    void CloseConnection() { connection_.Close(); }
    // Ends it with a reset, as a host that crashed does.
    void ResetConnection() { connection_.Abort(); }
    const std::string& error() const { return error_; }
    const std::string& skipped() const { return skipped_; }

  private:
    platform::net::TcpListener listener_;
    platform::net::TcpSocket connection_;
    std::string greeting_;
    std::string received_;
    std::string skipped_;
    std::string error_;
};

}  // namespace sim
