// The MES query against the stand-in client the kit installs: a real
// process started per question, its daily log, and what a port keeps or
// loses for each kind of answer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pages/mes_query.h"
#include "platform/fs.h"
#include "platform/proc.h"
#include "platform/sysinfo.h"
#include "sim/kit/mes_kit.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

using testsupport::TempDir;

constexpr const char* kTable =
    "SN-GOOD OK 5000C500A1B2C3D4\r\n"
    "SN-ERR ERROR SN is on hold\r\n"
    "SN-NOREPLY NOREPLY\r\n"
    "SN-HANG HANG\r\n"
    "SN-SILENT SILENT\r\n";

// Processes still running the given program (zombies left out).
int RunningCopies(const std::string& program) {
    // Each numeric folder in /proc is a process, and its exe link names the program it runs. The
    // whole path is compared, so only copies started from this test's own folder count.
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        char exe[4096] = {};
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        // readlink adds no terminator; the zeroed buffer and the byte held back supply it. A
        // zombie's link can't be read, so n is not positive and it drops out.
        ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n > 0 && program == exe) ++count;
    }
    closedir(proc);
    return count;
}

class MesClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir.path());
        std::string failure;
        // A fatal failure here keeps the test body from running, so no test asks a client that was
        // not installed.
        ASSERT_EQ(simkit::WriteMesClient(dir.path(), kTable, true, &failure), 1) << failure;
        // The timeout is set after this call, which works on the same fields, so the tests' value
        // is the one that stands.
        ASSERT_EQ(mes::SetUpMesQuery(fields), 1);
        // Far above what the stand-in takes, even under a sanitizer on a
        // busy machine; the hang's case shortens it.
        fields.MesTimeoutMs = 30000;
    }
    void TearDown() override { platform::fs::SetProgramFolderForTesting(""); }

    // The starting values make a change visible: present starts at 1, so a dropped port shows as
    // 0, and a cell nobody wrote still says "untouched". The wwn array holds 16 characters and the
    // terminator.
    struct Port {
        char serial[64] = {};
        char wwn[17] = {};
        uint8_t present = 1;
        std::string cell = "untouched";
    };
    static Port PortWith(const char* serial) {
        Port p;
        std::strncpy(p.serial, serial, sizeof p.serial - 1);
        return p;
    }
    // The fields are read at the time of the call, so a test may change the timeout between two
    // questions.
    int Ask(Port& p) { return mes::GetWWNFromMES(fields, 2, p.serial, p.wwn, p.present, p.cell); }

    std::string TodaysLog() const {
        std::tm t = platform::sysinfo::LocalTime();
        char name[64];
        // tm_year counts from 1900 and tm_mon from 0: 126, 11 and 13 give 20261213.log.
        std::snprintf(name, sizeof name, "/MES/Log/%04d%02d%02d.log", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday);
        return TempDir::read(dir.path() + name);
    }
    std::string program() const { return dir.path() + "/MES/MIDShell.exe"; }

    TempDir dir;
    ui::ScriptedPrompter prompter;
    mes::MesFields fields;
};

TEST_F(MesClientTest, EachKindOfAnswerKeepsOrDropsThePort) {
    struct Case {
        const char* serial;
        int result;
        std::string wwn;
        std::string cell;
        std::string caption;  // of the one box; empty: none
        uint32_t timeoutMs = 30000;
    };
    // A refusal may leave the cell blank: the SN-NOREPLY line carries no reason to show, yet the
    // port is dropped and a box appears.
    const Case cases[] = {
        {"SN-GOOD", 1, "5000C500A1B2C3D4", "5000C500A1B2C3D4", ""},
        {"SN-ERR", 0, "", "SN is on hold", "MES ERROR"},
        {"SN-NOREPLY", 0, "", "", "MES ERROR"},
        {"SN-UNKNOWN", 0, "", "SN not found", "MES ERROR"},
        {"SN-SILENT", 0, "", "Can't find any Log string", "ERROR"},
        {"SN-HANG", 0, "", "MES client time-out", "ERROR", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // The newest prompter receives the boxes, so each case counts from zero and the fixture's
        // own stays out of it.
        ui::ScriptedPrompter boxes;
        Port p = PortWith(c.serial);
        fields.MesTimeoutMs = c.timeoutMs;
        EXPECT_EQ(Ask(p), c.result);
        EXPECT_STREQ(p.wwn, c.wwn.c_str());
        EXPECT_EQ(p.cell, c.cell);
        // The result doubles as the expected flag: 1 keeps the port, 0 drops it.
        EXPECT_EQ(p.present, c.result);
        EXPECT_STREQ(p.serial, c.serial) << "the scanned SN stays";
        EXPECT_EQ(fields.MesTimeStamp.size(), 14u);
        const auto shown = boxes.shown();
        if (c.caption.empty()) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].caption, c.caption);
        }
    }
    // The question of every SN that reached the client is in the log, as
    // the client got it; the hung one was stopped before its answer.
    const std::string log = TodaysLog();
    EXPECT_NE(log.find(" MES_S {name=GET_WWN} {value=SN:SN-HANG@IP:127.0.0.1}\r\n"),
              std::string::npos);
    // Only an answer puts the serial number in square brackets, so this tells a missing answer
    // from the question found above.
    EXPECT_EQ(log.find("[SN-HANG]"), std::string::npos);
    EXPECT_NE(log.find("No reply from MES server 127.0.0.1\r\n"), std::string::npos);
    // The silent client writes neither question nor answer, which is why its case ends with no log
    // string found.
    EXPECT_EQ(log.find("SN-SILENT"), std::string::npos);
    EXPECT_EQ(RunningCopies(program()), 0) << "the hung client was stopped";
}

TEST_F(MesClientTest, AnAnswerWrittenBeforeTheQuestionIsNotTaken) {
    Port first = PortWith("SN-GOOD");
    ASSERT_EQ(Ask(first), 1);
    // The same SN now gets no answer at all: the good line of the first
    // question is the log's last, but it is not this question's.
    ASSERT_EQ(simkit::WriteMesClient(dir.path(), "SN-GOOD SILENT\r\n", true), 1);
    // A new Port starts with an empty wwn and present at 1, so a WWN taken from the old line would
    // show.
    Port again = PortWith("SN-GOOD");
    EXPECT_EQ(Ask(again), 0);
    EXPECT_STREQ(again.wwn, "");
    EXPECT_EQ(again.present, 0);
    EXPECT_EQ(again.cell, "Can't find any Log string");
}

TEST_F(MesClientTest, UnsafeSerialNumbersNeverReachTheClient) {
    // The log is compared as a whole at the end: a client that had been started with one of these
    // would have added its question.
    const std::string before = TodaysLog();
    // Each of these holds a character that has a meaning in " {name=GET_WWN}
    // {value=SN:...@IP:...}": a blank or quote changes how the arguments split, a brace opens or
    // closes a field, and "@IP:" starts the address.
    for (const char* serial : {"SN GOOD", "SN-GOOD}", "{SN-GOOD", "SN\"GOOD", "SN-GOOD@IP:x"}) {
        SCOPED_TRACE(serial);
        ui::ScriptedPrompter boxes;
        Port p = PortWith(serial);
        EXPECT_EQ(Ask(p), 0);
        EXPECT_EQ(p.present, 0);
        EXPECT_EQ(p.cell, "SN can't be sent to MES");
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].caption, "ERROR");
    }
    EXPECT_EQ(TodaysLog(), before);
}

TEST_F(MesClientTest, TheAskedSerialIsTheSlotsFirstTwentyWithoutPadding) {
    // The first key is the alphabet up to T, 20 letters. The port below holds all 26, so only a
    // serial number cut after the 20th finds this line.
    ASSERT_EQ(simkit::WriteMesClient(dir.path(),
                                     "ABCDEFGHIJKLMNOPQRST OK 0A0B0C0D0E0F0102\r\n"
                                     "SN-GOOD OK 5000C500A1B2C3D4\r\n",
                                     true),
              1);
    Port longer = PortWith("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(Ask(longer), 1);
    EXPECT_STREQ(longer.wwn, "0A0B0C0D0E0F0102");
    // A right-justified entry: blanks in front of the scanned text.
    Port padded = PortWith("             SN-GOOD");
    EXPECT_EQ(Ask(padded), 1);
    EXPECT_STREQ(padded.wwn, "5000C500A1B2C3D4");
    // The blanks are dropped from what is asked, not from the port's own entry.
    EXPECT_STREQ(padded.serial, "             SN-GOOD");
}

TEST_F(MesClientTest, AClientThatCannotStartDropsThePort) {
    platform::fs::DeleteFile(program());
    Port p = PortWith("SN-GOOD");
    // Five bytes take the terminator along. The old WWN is still there after the failure, so
    // present is what tells that the port was dropped.
    std::memcpy(p.wwn, "1111", 5);
    EXPECT_EQ(Ask(p), 0);
    EXPECT_EQ(p.present, 0);
    EXPECT_EQ(p.cell, "Can't start MES client");
    EXPECT_STREQ(p.wwn, "1111");
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "Create process to get WWN information failed!!");
    EXPECT_EQ(prompter.shown()[0].caption, "ERROR");
}

TEST_F(MesClientTest, TheKitsDefaultTableGivesEveryRigDriveItsWwn) {
    ASSERT_EQ(simkit::WriteMesClient(dir.path(), simkit::DefaultMesTable(), true), 1);
    for (int port : {1, 16}) {
        char serial[32];
        // The number is padded to 13 digits: port 1 gives SIM0000000000001, 16 characters and so
        // within the 20 that are asked.
        std::snprintf(serial, sizeof serial, "SIM%013d", port);
        Port p = PortWith(serial);
        EXPECT_EQ(Ask(p), 1) << serial;
        EXPECT_EQ(p.wwn, simkit::MesWwnOfPort(port));
    }
    EXPECT_NE(simkit::MesWwnOfPort(1), simkit::MesWwnOfPort(16));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(MesClientTest, TheClientRefusesAQuestionItCannotRead) {
    // In turn: nothing at all, another name, no "@IP:" part, and a blank inside the serial number.
    // The client is started directly, since GetWWNFromMES would refuse the last one itself.
    for (const char* line : {"", " {name=GET_SN} {value=SN:A@IP:h}", " {name=GET_WWN} {value=A}",
                             " {name=GET_WWN} {value=SN:A B@IP:h}"}) {
        SCOPED_TRACE(line);
        platform::proc::Process client;
        ASSERT_EQ(platform::proc::CreateProcess(program(), line, {}, &client), 1);
        ASSERT_EQ(platform::proc::WaitForProcess(client, platform::proc::kInfinite),
                  platform::proc::kWaitObject0);
        // Starts at 0 so that an exit code that was not fetched can't pass for the expected 2.
        uint32_t code = 0;
        platform::proc::GetExitCodeProcess(client, &code);
        EXPECT_EQ(code, 2u);
    }
    // The test's folder is new, so an empty log means that none of the refused lines was recorded.
    EXPECT_EQ(TodaysLog(), "");
}

}  // namespace
