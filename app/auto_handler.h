// The TCP auto-handler client of the Test page: a remote host (the handler
// that seats the drives) connects the page over TCP, commands which ports to
// run with "@START_TEST <list>+", may give up with "@TIME_OUT+", and gets one
// "@TEST_DONE" report with a 16-bit result mark per commanded port.
//
// The socket is read on a thread of its own; each complete command reaches
// the page on its own thread (ui::send), as the window message
// WM_NET_AUTOHANDLER would.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "state/limits.h"

class CTestPageDlg;

inline constexpr int WM_NET_AUTOHANDLER = 0x400 + 0x50;

// --- The wire protocol ---------------------------------------------------------------

// The most bytes one receive takes, and the most that may wait for the "+"
// that ends a command: a peer that never sends one cannot grow the buffer.
inline constexpr size_t kHostReceiveSize = 1024;
inline constexpr size_t kHostPendingLimit = 1024;

// Takes every complete "@...+" command out of pending (the bytes received so
// far), in order; the text before a command's "@" is dropped, an unfinished
// command stays for the next receive. A command that grows past
// kHostPendingLimit without its "+" is dropped (*dropped counts the bytes).
std::vector<std::string> TakeHostCommands(std::string& pending, size_t* dropped = nullptr);

// The port list of "@START_TEST <list>+": one character per port, port 1
// first; each hexadecimal digit is the port's entry (0: skipped), any other
// character counts as 0. A list longer than kMaxPorts is cut there (the
// table has no room for more). Returns the commanded count; table[0] is 0.
int ParseStartTestPorts(const std::string& command, uint8_t (&table)[kMaxPorts + 1]);

// "@TEST_DONE" + " %04X" of marks[1..count] + "+"; count is cut to kMaxPorts.
std::string FormatTestDone(int count, const uint16_t (&marks)[kMaxPorts + 1]);

// --- The client socket ---------------------------------------------------------------

// The page's connection to the host. The page's thread connects, sends and
// closes; the reader thread only receives and hands commands on.
class CClientSocket {
  public:
    using CommandHandler = std::function<void(const std::string& command, const std::string& text)>;
    using ClosedHandler = std::function<void(uint32_t error)>;

    CClientSocket() = default;
    ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    uint32_t Connect(const std::string& host, uint16_t port, int timeoutMs);
    // One write of the whole text; the socket's error when not all of it left.
    uint32_t Send(const std::string& text);
    // Starts the reader: each command goes to onCommand on the user-interface
    // thread, which the reader waits for; the end of the connection (the host
    // closed it, or a receive failed) to onClosed, once, posted.
    void StartReader(CommandHandler onCommand, ClosedHandler onClosed);
    // Shuts both directions down, waits for the reader (the page's thread
    // keeps handling events meanwhile, so a command the reader is handing on
    // cannot hold it) and closes. Commands not yet handled are dropped.
    // Called from a command's own handling (the reader waits for it to
    // return), it only shuts down: the reader ends by itself, and the next
    // Close, Connect or the destructor waits for it and closes.
    void Close();
    bool IsOpen() const { return socket_.IsOpen(); }

    // One received block: traced, framed, and each command handed on.
    void OnReceive(const char* data, size_t length);

    CTestPageDlg* owner = nullptr;

  private:
    void ReadLoop();

    platform::net::TcpSocket socket_;
    std::thread reader_;
    std::atomic<bool> closing_{false};
    // A command is being handled on the page's thread while the reader waits.
    std::atomic<bool> handingOn_{false};
    std::string pending_;  // the reader's own
    CommandHandler onCommand_;
    ClosedHandler onClosed_;
};

// --- The page's side ------------------------------------------------------------------

// What the page keeps of its host between commands (the page's thread owns it).
struct AutoHandlerState {
    CClientSocket socket;
    // From the last "@START_TEST": entry port is the port's digit, 0 skipped.
    uint8_t commandedPorts[kMaxPorts + 1] = {};
    int commandedCount = 0;
    // "@TIME_OUT+" has reported this run: its end reports nothing more.
    bool reported = false;
    // A "@START_TEST" that came while a scan or run was still under way (a
    // timed-out run still ending): the host's last one, kept until that has
    // ended. It is the last commanded test: the run before it reports
    // nothing more, and a "@TIME_OUT+" meanwhile reports its ports and
    // drops it.
    std::string pendingStart;
    // The host has had its time-out report for the last "@START_TEST": none
    // of that test's ports may start any more (the host bins them as failed).
    // Set on the page's thread, read by the run's launcher.
    std::atomic<bool> timedOut{false};
    // The host went away while ports ran: the controls come back at the end.
    bool enableControlsAtRunEnd = false;
    // The thread that scans and presses Start for the host.
    std::thread worker;
    std::atomic<bool> workerRunning{false};
    // The worker's own press of Start is under way (page's thread): the one
    // press that may start while the worker readies its lot.
    bool workerPresses = false;
    // The page is closing: the worker starts nothing more.
    std::atomic<bool> closing{false};
    // How long a connect may take.
    int connectTimeoutMs = 5000;
    // A connect is under way (the page keeps handling events meanwhile): a
    // second press or the auto-connect timer must not start another on the
    // same socket.
    bool connecting = false;
};

// Connect button (2069): connects (caption "STOP") or, when connected,
// disconnects (caption "Connect").
void OnButtonConnect(CTestPageDlg& page);
// Status pane 4: kind 0 connected, 1 and 2 not connected.
void SetTcpStatusText(CTestPageDlg& page, const std::string& text, int kind);
// The controls that the host takes over while it is connected.
void EnableTcpControls(CTestPageDlg& page, bool enable);
// WM_NET_AUTOHANDLER: one command from the host, on the page's thread.
void OnNetAutoHandler(CTestPageDlg& page, const std::string& command, const std::string& text);
// "@TEST_DONE" with the commanded ports' marks to the host.
void ReportTestResult(CTestPageDlg& page);
// The host's scan and Start, on a worker of its own.
int TCP_AUTOHANDLER_THREAD(CTestPageDlg* page);
// The host has given up its "@START_TEST" and had its report: nothing of it
// may start. The page's thread and the run's launcher.
bool HostTestTimedOut(CTestPageDlg& page);
// What a commanded port that was never started because of it shows.
inline constexpr const char* kHostTimedOutText = "AutoHandler TimeOut, not started !";
// The commanded ports the scan found ready (of portMask, bit port) say why
// they were not started, and keep the FFFF the host was told. Page's thread.
void ShowHostTimedOutPorts(CTestPageDlg& page, uint32_t portMask = ~0u);
// The end of a run (the end-of-run timer): the report, when the host is
// connected, has not had it yet and has commanded nothing since; then the
// start kept meanwhile begins.
void AutoHandlerRunEnded(CTestPageDlg& page);
// A Start that began no run after the host went away while it readied: the
// controls left for that run's end come back now, since no end will come.
void StartEndedWithoutRun(CTestPageDlg& page);
// A press of Start that is not the host's worker's while the worker readies
// the lot the host commanded (AutoRun's round, a hot key): it would run
// drives the host never named and report them as its lot.
bool HostLotReadying(const CTestPageDlg& page);
// Begins the start kept while a scan or run was under way, once none is.
void BeginKeptHostStart(CTestPageDlg& page);
// Closes the connection and waits for the host's worker (closing the page).
void CloseAutoHandler(CTestPageDlg& page);
