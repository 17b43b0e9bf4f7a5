#include "app/auto_handler.h"

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/port_rows.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "platform/ini.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"
#include "ui/ui_thread.h"

namespace {

constexpr const char* kConnectCaption = "TCP Connect";
constexpr const char* kGreeting = "TEST COMMAND";

// The pane that shows the host's state.
constexpr int kTcpStatusPane = 4;

// Printable text for a trace line: a host may send any bytes.
std::string Printable(const char* data, size_t length) {
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

// The auto test runs its ports without the run flag: a port still running
// (or the mode itself, which starts more) is a run under way too.
bool ScanOrRunUnderWay(CTestPageDlg& page) {
    return g_MPRunning.load() != 0 || g_TestPageScan.running.load() != 0 ||
           page.RunState().starting || page.AutoHandler().workerRunning.load() ||
           page.RunState().autoTestMode || RunHoldsAnyPort();
}

void JoinWorker(AutoHandlerState& host) {
    // Taken out first: the events handled while it ends may close again.
    std::thread worker = std::move(host.worker);
    if (worker.joinable()) ui::RunOffUiThread([&worker] { worker.join(); });
}

void KeptStartBecomesTheLot(CTestPageDlg& page, bool stopPorts);

// The connection is gone (the operator's STOP, the host closed it, a send
// failed): the page is back in its own hands. A start the host sent while
// the run before it still ended is the lot it commanded last: whatever the
// host hears after a new Connect speaks of that lot, never the one before.
void Disconnected(CTestPageDlg& page) {
    AutoHandlerState& host = page.AutoHandler();
    host.socket.Close();
    g_AutoHandlerConnected = 0;
    if (!host.pendingStart.empty()) {
        const auto booking = HoldResultMarkBooking();
        KeptStartBecomesTheLot(page, false);
    }
    g_TestPageScan.hostNamedPorts = 0;
    page.SetText(tp::IDC_CONNECT, "Connect");
    if (g_MPRunning.load() != 0 || page.RunState().starting) {
        // The run's buttons come back with the run's end; the host's own
        // controls at once, so that the operator can connect again.
        host.enableControlsAtRunEnd = true;
        for (int id : {tp::IDC_TCP_IP, tp::IDC_TCP_PORT}) {
            if (QWidget* w = page.control(id)) w->setEnabled(true);
        }
    } else {
        EnableTcpControls(page, true);
    }
    SetTcpStatusText(page, "DisConnected", 1);
}

void ConnectionLost(CTestPageDlg& page, uint32_t error) {
    // A closing page has shut the link down itself.
    if (!g_AutoHandlerConnected.load() || page.AutoHandler().closing.load()) return;
    TraceLog("[CClientSocket]: the host closed the connection (error %u)", error);
    Disconnected(page);
}

}  // namespace

// --- The wire protocol ---------------------------------------------------------------

std::vector<std::string> TakeHostCommands(std::string& pending, size_t* dropped) {
    std::vector<std::string> commands;
    size_t lost = 0;
    for (;;) {
        const size_t at = pending.find('@');
        if (at == std::string::npos) {
            lost += pending.size();
            pending.clear();
            break;
        }
        const size_t plus = pending.find('+', at);
        if (plus == std::string::npos) {
            lost += at;
            pending.erase(0, at);
            if (pending.size() > kHostPendingLimit) {
                lost += pending.size();
                pending.clear();
            }
            break;
        }
        lost += at;
        commands.push_back(pending.substr(at, plus - at + 1));
        pending.erase(0, plus + 1);
    }
    if (dropped) *dropped = lost;
    return commands;
}

int ParseStartTestPorts(const std::string& command, uint8_t (&table)[kMaxPorts + 1]) {
    std::fill(std::begin(table), std::end(table), uint8_t{0});
    const size_t blank = command.find(' ');
    if (blank == std::string::npos) return 0;
    std::string list = command.substr(blank + 1);
    list = list.substr(0, list.find('+'));
    const int count = static_cast<int>(std::min<size_t>(list.size(), kMaxPorts));
    for (int i = 0; i < count; ++i) {
        const char c = list[static_cast<size_t>(i)];
        int value = 0;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        }
        table[i + 1] = static_cast<uint8_t>(value);
    }
    return count;
}

std::string FormatTestDone(int count, const uint16_t (&marks)[kMaxPorts + 1]) {
    std::string report = "@TEST_DONE";
    count = std::clamp(count, 0, kMaxPorts);
    for (int port = 1; port <= count; ++port) {
        char mark[8];
        std::snprintf(mark, sizeof mark, " %04X", static_cast<unsigned>(marks[port]));
        report += mark;
    }
    return report + "+";
}

// --- CClientSocket -------------------------------------------------------------------

CClientSocket::~CClientSocket() {
    Close();
}

uint32_t CClientSocket::Connect(const std::string& host, uint16_t port, int timeoutMs) {
    Close();
    return socket_.Connect(host, port, timeoutMs);
}

uint32_t CClientSocket::Send(const std::string& text) {
    size_t sent = 0;
    const uint32_t error = socket_.SendAll(text.data(), text.size(), &sent);
    if (error == platform::net::kSocketOk && sent != text.size()) {
        return platform::net::kWsaConnectionReset;
    }
    return error;
}

void CClientSocket::StartReader(CommandHandler onCommand, ClosedHandler onClosed) {
    onCommand_ = std::move(onCommand);
    onClosed_ = std::move(onClosed);
    closing_ = false;
    pending_.clear();
    reader_ = std::thread([this] { ReadLoop(); });
}

void CClientSocket::ReadLoop() {
    char buffer[kHostReceiveSize];
    for (;;) {
        size_t got = 0;
        const uint32_t error = socket_.Receive(buffer, sizeof buffer, -1, &got);
        if (error != platform::net::kSocketOk || got == 0) {
            if (!closing_.load() && onClosed_) {
                // Dropped with the page, should it go before the call runs.
                ClosedHandler closed = onClosed_;
                auto call = [closed, error] { closed(error); };
                if (QObject* context = owner) {
                    ui::post(context, call);
                } else {
                    ui::post(call);
                }
            }
            return;
        }
        OnReceive(buffer, got);
    }
}

void CClientSocket::OnReceive(const char* data, size_t length) {
    const std::string text(data, length);
    TraceLog("ClientSocket => %s", Printable(data, length).c_str());
    pending_ += text;
    size_t dropped = 0;
    const std::vector<std::string> commands = TakeHostCommands(pending_, &dropped);
    if (dropped > 0) TraceLog("[CClientSocket]: %zu bytes outside a command dropped", dropped);
    for (const std::string& command : commands) {
        TraceLog("[CClientSocket]: command %s", Printable(command.data(), command.size()).c_str());
        // Like SendMessage: the next command waits until the page took this one.
        ui::send([this, &command, &text] {
            if (closing_.load() || !onCommand_) return;
            handingOn_ = true;
            onCommand_(command, text);
            handingOn_ = false;
        });
    }
}

void CClientSocket::Close() {
    closing_ = true;
    socket_.Shutdown();
    // The reader waits for this very call to return: waiting for it here
    // would wait for ever. The shutdown wakes it once the command returns.
    if (handingOn_.load()) return;
    // Taken out first: the events handled while it ends may close again.
    std::thread reader = std::move(reader_);
    if (reader.joinable()) ui::RunOffUiThread([&reader] { reader.join(); });
    socket_.Close();
    pending_.clear();
}

// --- The page's side ------------------------------------------------------------------

void SetTcpStatusText(CTestPageDlg& page, const std::string& text, int kind) {
    ui::StatusBar* bar = page.StatusBarCtrl();
    if (bar == nullptr) return;
    bar->setPaneText(kTcpStatusPane, QString::fromStdString(text));
    // A failure to connect is worth a line in the trace as well.
    if (kind == 2) TraceLog("[SetTcpStatusText]: %s", text.c_str());
}

void EnableTcpControls(CTestPageDlg& page, bool enable) {
    for (int id : {tp::IDC_TCP_IP, tp::IDC_TCP_PORT, tp::IDC_START, tp::IDC_QUIT, tp::IDC_SCAN,
                   tp::IDC_DEBUG, tp::IDC_DRAM_TEST, tp::IDC_FIX_USB_PORT, tp::IDC_AUTO_TEST}) {
        if (QWidget* w = page.control(id)) w->setEnabled(enable);
    }
}

void OnButtonConnect(CTestPageDlg& page) {
    if (SettingFlags.ENABLEBARCODE || SettingFlags.ENABLEBARCODEWWN) {
        ui::MessageBox("Can't use BarCode and AutoHandler in the same time.", kConnectCaption);
        return;
    }
    if (ScanOrRunUnderWay(page)) {
        ui::MessageBox("Thread is running, please wait!", kConnectCaption);
        return;
    }
    AutoHandlerState& host = page.AutoHandler();
    if (host.connecting) {
        TraceLog("[OnButtonConnect]: a connect is under way, ignored");
        return;
    }
    if (g_AutoHandlerConnected.load()) {
        JoinWorker(host);
        Disconnected(page);
        FreePageImages(page);
        return;
    }

    // The address as the controls show it, each part a number.
    int ip[4] = {};
    std::string ipText;
    if (auto* edit = page.control<QLineEdit>(tp::IDC_TCP_IP)) ipText = edit->text().toStdString();
    std::sscanf(ipText.c_str(), "%d.%d.%d.%d", &ip[0], &ip[1], &ip[2], &ip[3]);
    char address[33] = {};
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    int port = 0;
    if (auto* edit = page.control<QLineEdit>(tp::IDC_TCP_PORT)) port = edit->text().toInt();

    uint32_t error = platform::net::kWsaAddressNotAvailable;
    if (port > 0 && port <= 0xFFFF) {
        // A host that does not answer must not freeze the window meanwhile;
        // the button waits for this connect's outcome.
        host.connecting = true;
        auto* button = page.control(tp::IDC_CONNECT);
        if (button) button->setEnabled(false);
        ui::RunOffUiThread([&] {
            error =
                host.socket.Connect(address, static_cast<uint16_t>(port), host.connectTimeoutMs);
        });
        if (button) button->setEnabled(true);
        host.connecting = false;
    }
    if (error == platform::net::kWsaTooManySockets || error == platform::net::kWsaNoBuffers) {
        TraceLog("[OnButtonConnect]: no socket (error %u)", error);
        SetTcpStatusText(page, "Failed to Create Socket", 2);
        return;
    }
    if (error != platform::net::kSocketOk) {
        TraceLog("[OnButtonConnect]: %s:%d did not answer (error %u)", address, port, error);
        host.socket.Close();
        SetTcpStatusText(page, "Failed to Connect", 2);
        return;
    }
    // The page answered meanwhile: a Start, the auto test or a scan begun
    // while the connect waited keeps the page; the host does not take it
    // over (nor takes the controls that would end that run).
    if (ScanOrRunUnderWay(page)) {
        host.socket.Close();
        ui::MessageBox("Thread is running, please wait!", kConnectCaption);
        return;
    }

    host.socket.owner = &page;
    error = host.socket.Send(kGreeting);
    if (error != platform::net::kSocketOk) {
        SetTcpStatusText(page, "TCP Connect Error = " + std::to_string(error), 2);
        host.socket.Close();
        return;
    }

    g_AutoHandlerConnected = 1;
    host.enableControlsAtRunEnd = false;
    page.SetText(tp::IDC_CONNECT, "STOP");
    EnableTcpControls(page, false);
    SetTcpStatusText(page, "Connecting", 0);
    const std::string file = std::string(page.Paths().programFolder) + "\\TCPIP.def";
    const std::string portText = std::to_string(port);
    if (!platform::WritePrivateProfileString("TCPIP", "HOST_PORT", portText.c_str(),
                                             file.c_str()) ||
        !platform::WritePrivateProfileString("TCPIP", "HOST_IP_ADDR", address, file.c_str())) {
        TraceLog("[OnButtonConnect]: the host address was not saved in %s", file.c_str());
    }
    CTestPageDlg* target = &page;
    host.socket.StartReader(
        [target](const std::string& command, const std::string& text) {
            OnNetAutoHandler(*target, command, text);
        },
        [target](uint32_t closedError) { ConnectionLost(*target, closedError); });
    CheckWWN16(page);
}

namespace {

// A "@START_TEST" begun: its lot's ports and marks, and the host's worker
// that scans and presses Start. Nothing of an earlier lot may be under way.
void BeginHostStart(CTestPageDlg& page, const std::string& command) {
    AutoHandlerState& host = page.AutoHandler();
    host.pendingStart.clear();
    if (host.worker.joinable()) host.worker.join();
    host.commandedCount = ParseStartTestPorts(command, host.commandedPorts);
    uint32_t named = 0;
    for (int port = 1; port <= kMaxPorts; ++port) {
        SetPortResultMark(port, 0, 0);
        if (host.commandedPorts[port] != 0) named |= 1u << (port - 1);
    }
    g_TestPageScan.hostNamedPorts = named;
    host.reported = false;
    host.timedOut = false;
    for (int port = 0; port <= kMaxPorts; ++port) {
        g_PortLaunch[port].state = 0;
        g_PortLaunch[port].verdict = 0;
        g_PortLaunch[port].ownerPage = &page;
    }
    for (int port = 1; port <= kMaxPorts; ++port) page.ClearPortRowCells(port);
    // The progress cells too: a bar left by a run cut short is no
    // progress of this one.
    controls::CReportListCtrl* list = page.PortList();
    for (int port = 1; port <= kMaxPorts; ++port) {
        g_PortProgress[port] = 0;
        if (list != nullptr && g_ColumnIndex[1] > 0 && port <= list->GetItemCount()) {
            list->SetCellProgress(port - 1, 0);
        }
    }
    host.workerRunning = true;
    CTestPageDlg* target = &page;
    host.worker = std::thread([target] { TCP_AUTOHANDLER_THREAD(target); });
}

// The lot the host commanded last, kept while the run before it still
// ended, never begins: the host gave it up (its time-out, which also stops
// the ports still running) or went away (the link is down; nothing starts
// for a host that is not there). It is the commanded lot all the same: a
// report names its ports, none with a result. No port of the run still
// ending books a mark any more: the marks are the new lot's now.
void KeptStartBecomesTheLot(CTestPageDlg& page, bool stopPorts) {
    AutoHandlerState& host = page.AutoHandler();
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (g_PortLaunch[port].state.load() == 2) continue;
        if (stopPorts) {
            TimeOutPortResultMark(port);
        } else {
            HostLotPortResultMark(port);
        }
    }
    host.commandedCount = ParseStartTestPorts(host.pendingStart, host.commandedPorts);
    host.pendingStart.clear();
    uint32_t named = 0;
    for (int port = 1; port <= kMaxPorts; ++port) {
        const bool commanded = host.commandedPorts[port] != 0;
        SetPortResultMark(port, commanded ? 0xFF : 0, commanded ? 0xFF : 0);
        if (commanded) named |= 1u << (port - 1);
    }
    g_TestPageScan.hostNamedPorts = named;
}

}  // namespace

void OnNetAutoHandler(CTestPageDlg& page, const std::string& command, const std::string& text) {
    TraceLog("--- WM_NET_AUTOHANDLER :  CMD = %s, Output = %s",
             Printable(command.data(), command.size()).c_str(),
             Printable(text.data(), text.size()).c_str());
    AutoHandlerState& host = page.AutoHandler();
    if (command.find("@START_TEST") != std::string::npos) {
        // The tables belong to the run under way (a timed-out run still
        // ending, a scan): the start is kept, the host's last one, and
        // begins when that has ended.
        if (ScanOrRunUnderWay(page)) {
            TraceLog("[WM_NET_AUTOHANDLER]: a scan or run is under way, start kept until it ends");
            host.pendingStart = command;
            return;
        }
        BeginHostStart(page, command);
    } else if (command.find("@TIME_OUT+") != std::string::npos) {
        StopAllFlag = 1;
        // Told FFFF, the host bins the drives as failed: a drive started
        // after this would be produced with no report at all.
        host.timedOut = true;
        {
            // A verdict being booked ends before the marks are taken, and
            // none is booked after: every mark the report reads is final.
            const auto booking = HoldResultMarkBooking();
            if (!host.pendingStart.empty()) KeptStartBecomesTheLot(page, true);
            for (int port = 1; port <= host.commandedCount; ++port) {
                // A port whose verdict is booked keeps its own mark, even
                // while it still waits to write its reports: a drive that
                // passed is never reported failed. So does a port that has
                // ended or that the host did not name (the scan marked it). A
                // named port without a verdict yet has no result: FFFF.
                if (g_PortLaunch[port].state.load() == 2 || host.commandedPorts[port] == 0)
                    continue;
                TimeOutPortResultMark(port);
            }
        }
        page.killTimer(tp::kTimerRunClock);
        // The end-of-run timer stays: it ends the stopped run (threads joined,
        // the page free for the next start) and, seeing the report sent,
        // sends no second one.
        ReportTestResult(page);
        host.reported = true;
    }
}

void ReportTestResult(CTestPageDlg& page) {
    AutoHandlerState& host = page.AutoHandler();
    uint16_t marks[kMaxPorts + 1] = {};
    for (int port = 1; port <= kMaxPorts; ++port) {
        marks[port] = static_cast<uint16_t>(PortResultMark(port));
    }
    const std::string report = FormatTestDone(host.commandedCount, marks);
    TraceLog("[ReportTestResult]: %s", report.c_str());
    const uint32_t error = host.socket.Send(report);
    if (error != platform::net::kSocketOk) {
        // The host never got it: say so rather than look connected.
        TraceLog("[ReportTestResult]: the report did not reach the host (error %u)", error);
        if (g_AutoHandlerConnected.load()) Disconnected(page);
    }
}

int TCP_AUTOHANDLER_THREAD(CTestPageDlg* page) {
    // The scan runs here (it hands its rows to the page's thread itself);
    // Start works on the page's controls, so it runs there.
    OnButtonScanusb(*page);
    AutoHandlerState& host = page->AutoHandler();
    ui::send([page, &host] {
        if (!g_AutoHandlerConnected.load() || host.closing.load()) return;
        // The host gave the test up while the scan ran.
        if (HostTestTimedOut(*page)) {
            ShowHostTimedOutPorts(*page);
            return;
        }
        host.workerPresses = true;
        OnBUTTONStart(*page);
        host.workerPresses = false;
    });
    host.workerRunning = false;
    // A start kept meanwhile begins once no run came of this one (a run
    // that did begins it at its end).
    ui::post(page, [page] { BeginKeptHostStart(*page); });
    return 1;
}

bool HostTestTimedOut(CTestPageDlg& page) {
    return g_AutoHandlerConnected.load() != 0 && page.AutoHandler().timedOut;
}

void ShowHostTimedOutPorts(CTestPageDlg& page, uint32_t portMask) {
    const AutoHandlerState& host = page.AutoHandler();
    for (int port = 1; port <= host.commandedCount; ++port) {
        if (host.commandedPorts[port] == 0 || (portMask & (1u << port)) == 0) continue;
        // The scan marks its ports as it goes; the host was told FFFF.
        if (g_PortLaunch[port].verdict.load() == 2) SetPortResultMark(port, 0xFF, 0xFF);
        if (PortCardFlags[port] == 1) {
            TraceLog("[TCP_AUTOHANDLER_THREAD]: Port %d not started: the host timed out", port);
            UpdatePortItem(page, port, kHostTimedOutText, kRowFail, "", 0, 0);
        }
    }
}

void AutoHandlerRunEnded(CTestPageDlg& page) {
    AutoHandlerState& host = page.AutoHandler();
    if (g_AutoHandlerConnected.load()) {
        if (!host.reported && !host.pendingStart.empty()) {
            // The host has commanded its next lot since: a report now would
            // be read as that lot's.
            TraceLog(
                "[AutoHandlerRunEnded]: the host commanded another test meanwhile; this "
                "run's report is not sent");
        } else if (!host.reported) {
            ReportTestResult(page);
        }
        host.reported = true;
        BeginKeptHostStart(page);
    } else if (host.enableControlsAtRunEnd) {
        host.enableControlsAtRunEnd = false;
        EnableTcpControls(page, true);
    }
}

bool HostLotReadying(const CTestPageDlg& page) {
    const AutoHandlerState& host = page.AutoHandler();
    return host.workerRunning.load() && !host.workerPresses;
}

void StartEndedWithoutRun(CTestPageDlg& page) {
    AutoHandlerState& host = page.AutoHandler();
    if (!host.enableControlsAtRunEnd || g_AutoHandlerConnected.load() != 0 ||
        g_MPRunning.load() != 0 || page.RunState().starting) {
        return;
    }
    host.enableControlsAtRunEnd = false;
    EnableTcpControls(page, true);
}

void BeginKeptHostStart(CTestPageDlg& page) {
    AutoHandlerState& host = page.AutoHandler();
    if (host.pendingStart.empty() || ScanOrRunUnderWay(page)) return;
    if (!g_AutoHandlerConnected.load() || host.closing.load()) {
        host.pendingStart.clear();
        return;
    }
    TraceLog("[WM_NET_AUTOHANDLER]: the start kept begins");
    BeginHostStart(page, std::string(host.pendingStart));
}

void CloseAutoHandler(CTestPageDlg& page) {
    AutoHandlerState& host = page.AutoHandler();
    // The worker waits for the page's thread (Start); it ends before the page
    // without starting anything more.
    host.closing = true;
    JoinWorker(host);
    host.socket.Close();
    g_AutoHandlerConnected = 0;
}
