// The kit generator as the demo runs it: a program folder in one call, a
// clear message and a non-zero exit when it cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini.h"
#include "platform/proc.h"
#include "platform/sysinfo.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_controller.h"
#include "sim/kit/firmware_kit.h"
#include "sim/kit/legacy_kit.h"
#include "sim/kit/mes_kit.h"
#include "sim/kit/run_kit.h"
#include "sim/kit/settings_kit.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// The exit code is -1 when the pipe could not be opened or the command did not exit normally, so
// -1 is never the program's own status. The output holds standard output and standard error
// together, in the order they arrived.
struct KitRun {
    int exitCode;
    std::string output;
};

// The arguments go through a shell exactly as given. Callers therefore put paths in single quotes,
// and can pass an empty name as ''. The call returns after the program has closed its output and
// ended.
KitRun RunKit(const std::string& arguments) {
    const std::string command = std::string(KIT_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string output;
    // fgets hands over at most 255 characters at a time. A longer line arrives in several pieces,
    // which the appending joins again.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the command and returns a wait status, not an exit code: an exit with 2 is
    // not the number 2 here. The macros have to unpack it first.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The exit code is asserted before the folder is looked at, so a failed run shows the program's
// own message instead of a list of missing files. The files themselves are checked with EXPECT,
// which names every missing one in a single run.
TEST(KitProgramTest, WritesTheProgramFolder) {
    testsupport::TempDir dir;
    const KitRun run = RunKit("'" + dir.path() + "/kit'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* file :
         {"VUV_IR/Setting.set", "default.ini", "FlashDB/7093/Flash.SET",
          "Config/FullProduction.ini", "Config/PretestOnly.ini", "Config/CopyCompare.ini",
          "Config/QCOnly.ini", "Firmware/7093/CSSDef.SET", "Firmware/7093/OriginalFW/ISP7093.bin",
          "Firmware/7093/OriginalFW/BootISP7093.bin", "Quorix/private.pem", "Quorix/libQuorix.so",
          "Package.pkg", "libMSSHA256DLL.so", "RSAKey/A/public.bin", "RSAKey/C/private.bin"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / ("kit/" + std::string(file)))) << file;
    }
    // Written as the program's own writes are: CRLF line ends.
    const std::string db = testsupport::TempDir::read(dir / "kit/FlashDB/7093/Flash.SET");
    // Both lines are searched as one text: the key has to follow its section header directly, and
    // a bare LF after either line would fail the match.
    EXPECT_NE(db.find("[VX7093-DataBase]\r\nA0=B27A_TLC_256Gb_2CE\r\n"), std::string::npos);
}

TEST(KitProgramTest, FailuresSayWhatAndExitNonZero) {
    testsupport::TempDir dir;
    // A regular file stands where a parent folder is needed. Making a folder below it fails
    // whatever rights the user has, so the test also holds when run as root, which a
    // write-protected folder would not ensure.
    dir.write("blocked", "a file, not a folder");
    const KitRun run = RunKit("'" + dir.path() + "/blocked/kit'");
    EXPECT_EQ(run.exitCode, 1);
    // The folder it could not make, and the system's reason.
    EXPECT_NE(run.output.find("Can't create " + dir.path() + "/blocked/kit"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(": Not a directory"), std::string::npos) << run.output;

    // Calling the program wrongly ends with 2 and a failed write with 1, so a script can tell the
    // two apart.
    const KitRun usage = RunKit("");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: mastrel-kit"), std::string::npos);

    // Each part of the kit that makes folders says which and why.
    const std::string blocked = dir / "blocked/kit";
    // The writers take different parameters, so each is wrapped into one shape that takes just the
    // place for the failure text. They run in this process, without the program's own message
    // around theirs. The lambdas hold the blocked path by reference, which is enough because they
    // are called while it is still in scope.
    const std::vector<std::pair<const char*, std::function<int(std::string*)>>> writers = {
        {"settings", [&](std::string* f) { return simkit::WriteSettingsKit(blocked, f); }},
        {"firmware",
         [&](std::string* f) {
             return simkit::WriteFirmwareKit(blocked, simkit::DefaultFirmwareKitSources(), f);
         }},
        {"mes", [&](std::string* f) { return simkit::WriteMesClient(blocked, "", true, f); }},
        {"legacy", [&](std::string* f) { return simkit::WriteLegacyKit(blocked, f); }},
    };
    for (const auto& [name, write] : writers) {
        std::string failure;
        // These functions return 0 for failure, the reverse of the program's exit code.
        EXPECT_EQ(write(&failure), 0) << name;
        // rfind with position 0 can match at the start of the text alone, which makes this a
        // prefix test. The slash at the end demands that the message names a folder inside the
        // kit, not just the kit folder.
        EXPECT_EQ(failure.rfind("Can't create " + blocked + "/", 0), 0u) << name << ": " << failure;
        EXPECT_TRUE(failure.ends_with(": Not a directory")) << name << ": " << failure;
    }
}

// The flash ID bytes a configuration selects: the start of its FLASHDBINFO.
std::array<uint8_t, 8> ConfigFlashId(const std::string& configPath) {
    // The value must hold at least six two-digit hex bytes parted by commas. For a text starting
    // "2C,A4" the first pass reads 0x2C at 0, finds the comma at 2 and moves to 3, where the
    // second pass reads 0xA4. The last two of the eight bytes stay 0. Text that is not hex makes
    // stoul throw, which fails the test.
    const std::string info = testsupport::RawIni::Load(configPath).GetString("TEST", "FLASHDBINFO");
    std::array<uint8_t, 8> id = {};
    size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        id[i] = static_cast<uint8_t>(std::stoul(info.substr(at, 2), nullptr, 16));
        at = info.find(',', at) + 1;
    }
    return id;
}

// Ports count from 1 and the rig's drives from 0, so port 16 is drive 15. The cast to a reference
// throws when the drive has another kind of controller, which fails the test. The result refers
// into the rig, which must outlive it.
const sim::VxProfile& Profile(sim::Rig& rig, int port) {
    return dynamic_cast<sim::VxController&>(rig.drive(port - 1)->controller()).profile();
}

// The flash ID is read from the production configuration the same run wrote, not spelled out here.
// The rig drives and the configuration therefore have to agree with each other, whichever part the
// kit selects.
TEST(KitProgramTest, RigsHoldSixteenFreshDrivesAndTheFaultyOneFourFaults) {
    testsupport::TempDir dir;
    const KitRun run = RunKit("'" + dir.path() + "/kit' --rigs");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("rig-faulty.ini"), std::string::npos) << run.output;
    const std::array<uint8_t, 8> flashId = ConfigFlashId(dir / "kit/Config/FullProduction.ini");
    // An ID of zeros would make the comparisons below pass for drives that never got an ID.
    ASSERT_NE(flashId[0], 0);

    std::string error;
    auto healthy = sim::Rig::Load(dir / "kit/rig-healthy.ini", &error);
    ASSERT_TRUE(healthy) << error;
    auto faulty = sim::Rig::Load(dir / "kit/rig-faulty.ini", &error);
    ASSERT_TRUE(faulty) << error;
    std::vector<int> numbers;
    for (int n = 0; n < 16; ++n) numbers.push_back(n);
    // The numbers are compared as a list, so a gap, a duplicate or another order fails too. This
    // is asserted because the loop below asks for each of these drives.
    ASSERT_EQ(healthy->numbers(), numbers);
    ASSERT_EQ(faulty->numbers(), numbers);

    std::set<std::string> serials;
    for (int port = 1; port <= 16; ++port) {
        SCOPED_TRACE(port);
        const sim::VxProfile& p = Profile(*healthy, port);
        EXPECT_EQ(p.modelText, "VX7093");
        // A fresh drive still runs its ROM code; a produced one would start in a later state.
        EXPECT_EQ(p.initialState, sim::VxFwState::kRomCode);
        EXPECT_EQ(p.flashId, flashId);
        // Opcodes are 0 or above, so -1 stands for no fault of this kind.
        EXPECT_EQ(p.hangOpcode, -1);
        EXPECT_EQ(p.goneOpcode, -1);
        EXPECT_EQ(p.pretestResult, 0);
        // A set drops duplicates, so its size after the loop tells whether the sixteen serial
        // numbers differ.
        serials.insert(healthy->drive(port - 1)->config().serial);
        // A command that gets no answer is waited out briefly: the faulty
        // port's hung pretest (30000 s of time-out) costs the run well
        // under a second.
        for (const auto* rig : {&healthy, &faulty}) {
            const uint32_t wait = (*rig)->drive(port - 1)->config().timeoutMicrosPerSecond;
            EXPECT_EQ(wait, simkit::kRigTimeoutMicrosPerSecond);
            // The product is in microseconds and has to stay below one second: a wait of 33 gives
            // 990000 and passes, 34 gives 1020000 and fails. It is computed in 64 bits because a
            // 32-bit product would wrap from a wait of 143166 on and could look small again.
            EXPECT_LT(uint64_t{30000} * wait, 1000000u);
        }
        // Beyond port 4 the faulty rig's drives are the healthy ones.
        if (port > 4) {
            const sim::VxProfile& same = Profile(*faulty, port);
            EXPECT_EQ(same.flashId, flashId);
            EXPECT_EQ(same.hangOpcode, -1);
            EXPECT_EQ(same.goneOpcode, -1);
            EXPECT_EQ(same.pretestResult, 0);
            // This fault setting is in the drive's configuration, not in the controller's profile,
            // so the profile checks above would miss it.
            EXPECT_EQ(faulty->drive(port - 1)->config().faults.goneFromCommand, 0u);
        }
    }
    EXPECT_EQ(serials.size(), 16u);

    // One fault per port, each on a drive that is otherwise healthy.
    EXPECT_EQ(Profile(*faulty, 1).hangOpcode, 0x61);
    EXPECT_EQ(Profile(*faulty, 1).flashId, flashId);
    EXPECT_EQ(Profile(*faulty, 2).pretestResult, 0x05);
    EXPECT_EQ(Profile(*faulty, 2).flashId, flashId);
    // Port 3 differs from the healthy drives in its flash ID, while ports 1, 2 and 4 are checked
    // to keep the configured one.
    EXPECT_NE(Profile(*faulty, 3).flashId, flashId);
    EXPECT_NE(Profile(*faulty, 3).flashId[0], 0);  // a real part's maker, so the scan sees it
    EXPECT_EQ(Profile(*faulty, 3).hangOpcode, -1);
    EXPECT_EQ(Profile(*faulty, 4).goneOpcode, 0x60);
    EXPECT_EQ(Profile(*faulty, 4).goneOnCount, 2u);
    EXPECT_EQ(Profile(*faulty, 4).flashId, flashId);

    // Without the options the kit is left as it always was.
    const std::string setting = testsupport::TempDir::read(dir / "kit/VUV_IR/Setting.set");
    const testsupport::RawIni file = testsupport::RawIni::FromText(setting);
    for (const char* key : {"OpenScan", "OpenMP", "FinishClose"}) {
        // The fallback of -1 differs from the expected 0, so a missing key fails instead of
        // passing for an option that is off.
        EXPECT_EQ(file.GetInt("OPTION", key, -1), 0) << key;
    }
}

TEST(KitProgramTest, Vx7081RigHoldsSixteenFreshDrivesInTheirFixturePorts) {
    testsupport::TempDir dir;
    const KitRun run = RunKit("'" + dir.path() + "/kit' --rigs");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("rig-vx7081.ini"), std::string::npos) << run.output;
    std::string error;
    auto rig = sim::Rig::Load(dir / "kit/rig-vx7081.ini", &error);
    ASSERT_TRUE(rig) << error;
    ASSERT_EQ(rig->numbers().size(), 16u);
    std::set<std::string> serials;
    for (int port = 1; port <= 16; ++port) {
        SCOPED_TRACE(port);
        auto drive = rig->drive(port - 1);
        // The cast to a pointer gives null for another kind of controller, so the assertion below
        // can report it under the port being traced.
        auto* model = dynamic_cast<sim::Vx7081Controller*>(&drive->controller());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->state(), sim::Vx7081State::kRomCode);
        EXPECT_EQ(model->tester().config().kind, sim::LegacyTesterKind::kFixture);
        EXPECT_EQ(model->tester().config().port, port);
        serials.insert(drive->config().serial);
        // The fixture answers its status request with its signature and port.
        uint8_t cdb[16] = {0xF0, 0x83, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
        // The buffer starts as zeros, and none of the bytes expected below is 0, as ports start at
        // 1. A request that returned without filling it would be noticed.
        uint8_t reply[512] = {};
        platform::storage::ScsiRequest request;
        // The request takes pointers to the local arrays, so both have to stay in scope until the
        // call has returned.
        request.cdb = cdb;
        request.cdbLength = 16;
        request.direction = platform::storage::Direction::kIn;
        request.data = reply;
        request.dataLength = sizeof reply;
        platform::storage::ScsiReply answer;
        drive->Scsi(request, answer);
        EXPECT_EQ(answer.scsiStatus, 0);
        EXPECT_EQ(reply[29], port);
        EXPECT_EQ(reply[30], 0x55);
        EXPECT_EQ(reply[31], 0xAA);
    }
    EXPECT_EQ(serials.size(), 16u);
}

TEST(KitProgramTest, RunOptionsMakeTheProgramStartAndCloseByItself) {
    testsupport::TempDir dir;
    const KitRun run = RunKit("'" + dir.path() + "/kit' --run-options");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The options are independent of each other: without --rigs no healthy rig is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "kit/rig-healthy.ini"));
    const testsupport::RawIni setting = testsupport::RawIni::Load(dir / "kit/VUV_IR/Setting.set");
    for (const char* key : {"OpenScan", "OpenMP", "FinishClose", "SaveLogFile", "ENABLE_MP_LOG"}) {
        EXPECT_EQ(setting.GetInt("OPTION", key, -1), 1) << key;
    }
    EXPECT_EQ(setting.GetInt("FUNCTION", "ENABLEAVANTWWN", -1), 1);
    EXPECT_EQ(setting.GetString("INITIAL", "LISTNO"), "FullProduction");
    for (const simkit::KitConfig& config : simkit::KitConfigs()) {
        const testsupport::RawIni file =
            testsupport::RawIni::Load(dir / ("kit/Config/" + std::string(config.name) + ".ini"));
        // The copy-compare line writes and reads back a tenth of each drive.
        const int seconds = std::string(config.name) == "CopyCompare" ? 600 : 120;
        // The fallback of -1 matches neither time-out, so a configuration without the key fails.
        EXPECT_EQ(file.GetInt("TEST", "TIMEOUT", -1), seconds) << config.name;
    }
    // The serial numbers end where the WWN takes its last nine characters
    // from: SNLEN + 10 is their length.
    const testsupport::RawIni production =
        testsupport::RawIni::Load(dir / "kit/Config/FullProduction.ini");
    // With an SNLEN of 5, for example, the first serial number has to be 15 characters long.
    EXPECT_EQ(production.GetString("TEST", "SERIALBEGIN").size(),
              static_cast<size_t>(production.GetInt("TEST", "SNLEN", -1) + 10));
    // Everything else of the kit is still written.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "kit/Package.pkg"));
}

TEST(KitProgramTest, MesInstallsAClientThatAnswersTheRigDrives) {
    testsupport::TempDir dir;
    const KitRun run = RunKit("'" + dir.path() + "/kit' --mes");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string mes = dir / "kit/MES";
    const testsupport::RawIni setting = testsupport::RawIni::Load(dir / "kit/VUV_IR/Setting.set");
    // The program finds the client through this entry, so it has to name the very folder the kit
    // installed it in.
    EXPECT_EQ(setting.GetString("MES", "MESAPPDIR"), mes);
    EXPECT_EQ(setting.GetInt("MES", "ENABLEMES", -1), 1);
    const testsupport::RawIni ini = testsupport::RawIni::Load(mes + "/MESAPP.ini");
    EXPECT_EQ(ini.GetString("SERVER", "HOST"), "127.0.0.1");
    EXPECT_EQ(ini.GetString("SERVER", "LOGPATH"), mes + "/Log");

    // The installed client answers the question of port 5's drive in the
    // day's log, after the question itself.
    platform::proc::Process client;
    ASSERT_EQ(platform::proc::CreateProcess(
                  mes + "/MIDShell.exe", " {name=GET_WWN} {value=SN:SIM0000000000005@IP:127.0.0.1}",
                  {}, &client),
              1);
    // The log is read after the client has ended; reading it earlier would race with its writing.
    ASSERT_EQ(platform::proc::WaitForProcess(client, platform::proc::kInfinite),
              platform::proc::kWaitObject0);
    // The log is named after the local day. tm counts years from 1900 and months from 0, so 124, 2
    // and 5 give /Log/20240305.log.
    const std::tm t = platform::sysinfo::LocalTime();
    char name[64];
    std::snprintf(name, sizeof name, "/Log/%04d%02d%02d.log", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday);
    const std::string log = testsupport::TempDir::read(mes + name);
    const size_t question =
        log.find(" MES_S {name=GET_WWN} {value=SN:SIM0000000000005@IP:127.0.0.1}\r\n");
    const size_t answer = log.find(" MES_R {name=GET_WWN} {value=[SIM0000000000005] MES_OK:" +
                                   simkit::MesWwnOfPort(5) + "]}\r\n");
    // Both positions are asserted first: npos is the largest size_t, so a missing answer would
    // otherwise pass as coming after the question.
    ASSERT_NE(question, std::string::npos) << log;
    ASSERT_NE(answer, std::string::npos) << log;
    EXPECT_LT(question, answer);
}

TEST(KitProgramTest, UnknownOptionsPrintTheUsage) {
    testsupport::TempDir dir;
    // An empty folder name (an unset shell variable) would be the file
    // system's root.
    for (const std::string& args :
         {"'" + dir.path() + "/kit' --rig", std::string("--rigs"),
          "'" + dir.path() + "/kit' --rigs extra", std::string("''"), std::string("'' --rigs"),
          "'" + dir.path() + "/kit' --com --rigs"}) {
        const KitRun run = RunKit(args);
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_NE(run.output.find("usage: mastrel-kit"), std::string::npos) << args;
    }
    // Nothing may have been created by the refused calls, which shows that the arguments are
    // judged before the first write.
    EXPECT_FALSE(std::filesystem::exists(dir / "kit"));
}

}  // namespace
