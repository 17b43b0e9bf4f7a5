// The Test page's side of the fixture serial link: its COM controls, the
// fixture's texts and the start they command, the configuration it sends.
#include "app/fixture_link.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/plc_link.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/fixture_state.h"
#include "state/key_writes.h"
#include "state/run_state.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"
#include "ui/ui_thread.h"

using namespace tp;

namespace {

// Titles are cut to one less than this, 259 characters.
constexpr size_t kTitleSize = 260;
constexpr int kFixtureStartPollMs = 2000;
constexpr int kFixtureStartLimitMs = 20000;
constexpr int kStartDelayMs = 100;
// A fixture start is on its way (a second "START_TEST" meanwhile is the same start).
bool g_StartQueued = false;

// A key of "\default.ini" the page keeps at once; a refusal is said in a box.
void WriteDefaultsKey(const char* file, keys::Def id, const std::string& value) {
    std::string failure;
    if (!keys::WriteKey(id, value, file, &failure)) {
        ui::MessageBox(keys::NotSavedText(file, failure), "ERROR", ui::MB_ICONERROR);
    }
}

// "#text%" for a multi-port fixture, the text itself for a single-port one.
std::string FixtureReply(const std::string& text) {
    return g_Fixture.multiPort.load() ? "#" + text + "%" : text;
}

void SendFixtureReply(const std::string& text) {
    SnedPLCCommand(FixtureReply(text).c_str());
}

// One line of two-digit hex values for ports 1 to kMaxPorts; entry 0 is not read. The values come
// from table when it is given, else from marks, so a caller passes nullptr for the one it does not
// use, and marks must be valid whenever table is null.
void TraceTable(const char* title, const uint8_t* table, const std::atomic<uint8_t>* marks) {
    std::string line = title;
    for (int port = 1; port <= kMaxPorts; ++port) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", table ? table[port] : marks[port].load());
        line += hex;
    }
    TraceLog("%s", line.c_str());
}

}  // namespace

bool IsBareFileName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
    // Taken as unsigned, so that bytes from 0x80 up (accented or UTF-8 names) do not turn negative
    // and fail the control character test.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
    }
    // Two dots anywhere refuse the name, so "a..ini" is refused as well as "..".
    return name.find("..") == std::string::npos;
}

// For example "AB_4567890123456" (16 characters) with "C:\x\a.ini": the tag "___a.ini___" has 11,
// the title becomes "AB" and 14 blanks, and the tag goes in at 16 - 11 = 5, which gives "AB",
// three blanks and the tag.
std::string TitleWithConfigName(std::string title, const std::string& path) {
    if (title.size() >= kTitleSize) title.resize(kTitleSize - 1);
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos || slash == 0) return title;
    const std::string tag = "___" + path.substr(slash + 1) + "___";
    const size_t underscore = title.find('_');
    if (underscore != std::string::npos) {
        // The tag itself begins with "_", so a later call blanks the name an earlier one wrote,
        // and the 50 blanks below are not added a second time.
        title.replace(underscore, std::string::npos, title.size() - underscore, ' ');
    } else {
        title.append(50, ' ');
    }
    // The title had at most 259 characters before the 50 blanks, so this cut takes only blanks.
    if (title.size() >= kTitleSize) title.resize(kTitleSize - 1);
    // The name never writes before the title's start: a longer one is cut.
    if (tag.size() >= title.size()) return tag.substr(0, title.size());
    // The tag is shorter than the title here, so the unsigned subtraction cannot wrap.
    title.replace(title.size() - tag.size(), tag.size(), tag);
    return title;
}

// For example the flag set, 3 ports and cards on ports 1 and 3 give the digits "020", then 29
// times "2", then "+". The flag is one for the whole run: each port with a card gets the same
// digit.
std::string StartTestResultText(int resultFlag, int portCount, const uint8_t* cardFlags) {
    std::string text = "@START_TEST_RES";
    // Keeps the reads inside cardFlags; a count of zero or less gives "2" in all positions.
    portCount = std::clamp(portCount, 0, kMaxPorts);
    for (int port = 1; port <= portCount; ++port) {
        text += cardFlags[port] == 0 ? '2' : (resultFlag ? '0' : '1');
    }
    for (int position = portCount + 1; position <= 32; ++position) text += '2';
    return text + "+";
}

// --- The Test page's handlers ---------------------------------------------------------

void CTestPageDlg::ShowComPortControls() {
    for (int id : {int(kComFrame), int(IDC_COM_CHECK), int(IDC_COM_COMBO)})
        Show(id, fixtureCom_.showPlc != 0);
}

int CTestPageDlg::OpenFixtureLink() {
    if (!fixtureCom_.enabled) {
        g_Fixture.comOpen = 0;
        return 0;
    }
    // The combo's index counts from 0 and COM ports from 1: index 2 opens port 3.
    const int port = fixtureCom_.portIndex + 1;
    int opened = 0;
    // When set, connectFixture takes the place of g_PLCLink, and no reader is installed here.
    if (connectFixture) {
        opened = connectFixture(port) ? 1 : 0;
    } else {
        // The reader waits until the page has handled each text; a text
        // that arrives after the page or the link went is dropped.
        QPointer<CTestPageDlg> page(this);
        opened = g_PLCLink.Open(port, [page](const PLCCommand& message) {
            ui::send([&] {
                // The page is tested here, inside the sent function, because it may go while the
                // text waits for the window's thread.
                if (page && message.Live()) page->OnPLCCommand(message.command, message.second);
            });
        });
    }
    statusBar_->setPaneText(4, opened ? "Connecting" : "DisConnected");
    g_Fixture.comOpen = opened;
    return opened;
}

// Brings the link and its status pane in line with the enabled flag. It closes a link that is no
// longer wanted but never opens one; that is OpenFixtureLink's part.
void CTestPageDlg::RefreshFixtureLinkStatus() {
    if (fixtureCom_.enabled) {
        statusBar_->setPaneText(4, g_Fixture.comOpen.load() ? "Connecting" : "DisConnected");
        return;
    }
    if (g_PLCLink.IsOpen()) g_PLCLink.Close();
    g_Fixture.comOpen = 0;
    statusBar_->setPaneText(4, "");
}

void CTestPageDlg::OnCheckEnableComPort() {
    const bool on = IsChecked(IDC_COM_CHECK);
    if (QWidget* combo = control(IDC_COM_COMBO)) combo->setEnabled(on);
    // A refused write is only reported: the link still follows the check box while the program
    // runs.
    WriteDefaultsKey(paths_.defaultIni, keys::Def::EXTRA_ENABLECOMPORT, on ? "1" : "0");
    // Set before the two calls below, which both read it: OpenFixtureLink gives up at once while
    // it is 0, and RefreshFixtureLinkStatus closes the link.
    fixtureCom_.enabled = on ? 1 : 0;
    if (on && !g_Fixture.comOpen.load()) OpenFixtureLink();
    RefreshFixtureLinkStatus();
}

void CTestPageDlg::OnSelchangeComPort() {
    auto* combo = control<QComboBox>(IDC_COM_COMBO);
    if (!combo) return;
    // The choice counts from the next OpenFixtureLink; a link already open stays on its port.
    fixtureCom_.portIndex = combo->currentIndex();
    WriteDefaultsKey(paths_.defaultIni, keys::Def::EXTRA_COMPORTIDX,
                     std::to_string(fixtureCom_.portIndex));
}

void CTestPageDlg::CloseFixtureLink() {
    if (!connectFixture) g_PLCLink.Close();
    g_Fixture.comOpen = 0;
}

// Runs on the window's thread while the reader waits for it, so longer waits are left to timers
// and the closing is posted.
void CTestPageDlg::OnPLCCommand(const std::string& command, const std::string& second) {
    // While this holds, START_TEST and DOWNLOADINI are dropped without a reply; the @LOT and
    // CLOSE_AP texts are still handled.
    const bool running = g_MPRunning.load() != 0 || runState_.starting || g_StartQueued;
    if (command == "START_TEST" && !running) {
        const int count = std::clamp(int(g_Fixture.portCount), 0, kMaxPorts);
        bool missing = false;
        for (int port = 1; port <= count; ++port) {
            // Only ports the fixture marked can be missing: with ports 1 and 3 marked and a card
            // on port 1 alone, port 3 makes the start wait.
            if (g_Fixture.ready[port].load() == 1 && PortCardFlags[port] == 0) missing = true;
        }
        if (missing) {
            TraceLog("Not ready, Trigger Timer()");
            g_Fixture.startPending = 1;
            onTimer(kTimerFixtureStart, kFixtureStartPollMs,
                    [this] { FixtureStartTimer(*this, kTimerFixtureStart); });
            // Bounds the wait: if a marked port never shows its card, the run starts after 20 s
            // with what is there.
            onTimer(kTimerFixtureWait, kFixtureStartLimitMs,
                    [this] { FixtureStartTimer(*this, kTimerFixtureWait); });
        } else {
            TraceLog("Fully ready, Start directly");
            killTimer(kTimerFixtureWait);
            // The fixture's 100 ms before Start, without holding the window.
            if (!g_StartQueued) {
                g_StartQueued = true;
                QPointer<CTestPageDlg> page(this);
                QTimer::singleShot(kStartDelayMs, this, [page] {
                    g_StartQueued = false;
                    // Tested again because the operator may have pressed Start during the delay.
                    if (page && g_MPRunning.load() == 0) StartForFixture(*page, false);
                });
            }
        }
    } else if (command == "DOWNLOADINI" && !running) {
        DownloadIni(second);
    } else if (command.find("@LOT") != std::string::npos &&
               command.find('+') != std::string::npos) {
        // Goes back as it came, but framed: a multi-port fixture that sends "@LOT12+" gets
        // "#@LOT12+%".
        SendFixtureReply(command);
    } else if (command == "CLOSE_AP") {
        // After this handler: the reader is waiting for it to return.
        QPointer<CTestPageDlg> page(this);
        ui::post(this, [page] {
            if (!page) return;
            if (page->RunState().closeProgram) {
                page->RunState().closeProgram();
            } else if (QWidget* top = page->window()) {
                top->close();
            }
        });
    }
}

// Returns 1 on success and failure alike; the outcome reaches the fixture only as the reply text.
int CTestPageDlg::DownloadIni(const std::string& name) {
    // The name comes from the line: a path in it would copy from or over
    // any file the program may reach.
    if (!IsBareFileName(name)) {
        TraceLog("DOWNLOADINI refused: not a bare file name");
        SendFixtureReply("DOWNLOADINIFAIL");
        return 1;
    }
    const std::string source = "C:\\" + name;
    const std::string destination = std::string(paths_.programFolder) + "\\" + name;
    // An older copy left in the folder does not make a failed fetch good.
    if (platform::fs::CopyFile(source, destination, false) && platform::fs::Exists(destination)) {
        fetchedConfigPath_ = destination;
        BuildConfigPath();
        SetTitleConfigName(destination);
        // Sent last, once the page has rebuilt its configuration path and title.
        SendFixtureReply("DOWNLOADINIOK");
    } else {
        TraceLog("DOWNLOADINI: cannot copy %s", name.c_str());
        SendFixtureReply("DOWNLOADINIFAIL");
    }
    return 1;
}

void CTestPageDlg::SetTitleConfigName(const std::string& path) {
    setWindowTitle(QString::fromStdString(TitleWithConfigName(windowTitle().toStdString(), path)));
}

// Sent without the "#" and "%" of SendFixtureReply, and with the page's own port count, not the
// fixture's.
void CTestPageDlg::SendStartTestResult(int resultFlag) {
    SnedPLCCommand(StartTestResultText(resultFlag, layout_.portCount, PortCardFlags).c_str());
}

// --- The run's side ------------------------------------------------------------------

void StartForFixture(CTestPageDlg& page, bool scanFirst) {
    if (scanFirst) {
        if (page.scanHandler) page.scanHandler();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The marks belong to this start; the fixture marks the next seating.
    for (auto& mark : g_Fixture.ready) mark = 0;
    OnBUTTONStart(page);
}

void FixtureStartTimer(CTestPageDlg& page, int id) {
    if (id == kTimerFixtureStart) {
        TraceLog(">>>>> Goto 0x1000 Timer\n");
        TraceTable("HubConnect\r\n", PortCardFlags, nullptr);
        TraceTable("g_HubStatus\r\n", g_Fixture.hubStatus, nullptr);
        TraceTable("g_COMPORTStatus\r\n", nullptr, g_Fixture.ready);
        const int count = std::clamp(int(g_Fixture.portCount), 0, kMaxPorts);
        for (int port = 1; port <= count; ++port) {
            const uint8_t mark = g_Fixture.ready[port].load();
            // A port holds the start only when its mark differs from both the card flag and the
            // hub status. Mark 1, card 0, hub 1 passes; mark 1 with 0 and 0 waits for the next
            // poll, and so does mark 0 with 1 and 1.
            if (PortCardFlags[port] != mark && g_Fixture.hubStatus[port] != mark) return;
        }
        // Both timers end before the start, here and in the time-out below, so that the other one
        // cannot start the same request again.
        page.killTimer(kTimerFixtureStart);
        page.killTimer(kTimerFixtureWait);
        g_Fixture.startPending = 0;
        TraceLog("[0x1000] : Receive Start , Fully Arrival , Start by Timer");
        StartForFixture(page, true);
    } else if (id == kTimerFixtureWait) {
        TraceLog(">>>>> Goto 0x999 Timer\n");
        g_Fixture.startPending = 0;
        page.killTimer(kTimerFixtureWait);
        page.killTimer(kTimerFixtureStart);
        TraceLog("[0x999] : Receive Start , Timeout , Start by Timer");
        StartForFixture(page, true);
    }
}

// The text carries no port number: the fixture gets the same "POWEROFF" whichever port timed out.
void SendFixturePowerOff(int /*port*/) {
    if (g_Fixture.comOpen.load()) SendFixtureReply("POWEROFF");
}
