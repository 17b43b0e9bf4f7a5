// The firmware mode switches and plain downloads against the simulated
// controller: the state each button leaves, the exact commands it sent, and
// the refusals (missing or damaged images, failing pieces, a drive that does
// not come ready).
#include "tools/fw_mode_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/fw_tool_fixture.h"

namespace {

using fwtest::FwToolTest;
using fwtest::Waits;
using fwtools::FwToolContext;
using fwtools::FwToolResult;
using sim::VxFwState;

// Copies the bytes out, so `at` needs no alignment, and reads them in the host's byte order. The
// caller must keep `at` + 4 within the string.
uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The download line of a whole image: its bytes rounded up to sectors.
std::string DownloadLine(uint32_t address, uint64_t bytes) {
    // Adding 511 before the integer division rounds up: 1000 bytes give 1511 / 512 = 2 sectors, so
    // 1024, while 1024 bytes give 1535 / 512 = 2 and stay 1024.
    return "27 @" + Hex8(address) + " +" + std::to_string((bytes + 511) / 512 * 512);
}

class FwModeSwitchTest : public FwToolTest {
  protected:
    // The Shim's download and start, read from the kit's Shim file: the bin
    // descriptor's offset at 660, the bin's header length and load address.
    std::vector<std::string> ShimLines() const {
        const std::string shim = Read("CSS/Shim7093.bin");
        const uint32_t bin = U32(shim, 660);
        const uint32_t address = U32(shim, bin + 8);
        // What is sent is the file less the bin's header length and a further 1024 bytes. A file
        // of 10000 bytes with a header length of 2000 leaves 10000 - 3024 = 6976, which
        // DownloadLine() rounds up to 14 sectors, 7168 bytes.
        const uint64_t bytes = shim.size() - (U32(shim, bin) + 1024);
        return {DownloadLine(address, bytes), "28 @" + Hex8(address)};
    }
    uint64_t CssSize(const char* name) const { return Read(std::string("CSS/") + name).size(); }

    // Changes one byte and keeps the file's length, so that length checks still pass and the
    // digest is what no longer fits. XOR with a value other than zero is sure to change the byte,
    // whatever it held.
    void Corrupt(const std::string& name, size_t at) {
        std::fstream file(dir_ / name, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(at));
        char byte = 0;
        file.get(byte);
        // The stream has one position for reading and writing, and get() has moved it on by one.
        // Seeking back puts the changed byte in its old place.
        file.seekp(static_cast<std::streamoff>(at));
        file.put(static_cast<char>(byte ^ 0x5A));
    }

    // closePort counts a call even when no port is open, so a surplus close shows up here as well
    // as a forgotten one.
    void ExpectPortClosed() {
        EXPECT_EQ(opens_, closes_) << "every opened port is closed";
        EXPECT_EQ(open_, fwtest::ps::kInvalidDriveHandle);
    }
};

struct SwitchCase {
    const char* name;
    VxFwState start;
    bool ispInstalled;
    bool vavira;
    std::function<FwToolResult(const FwToolContext&)> press;
    VxFwState end;
    std::vector<std::string> commands;  // "<shim>" stands for the Shim's two lines
    std::string message;
    int builds;  // firmware-set builds asked of the Parameter page
};

TEST_F(FwModeSwitchTest, EachSwitchLeavesItsStateWithExactlyItsCommands) {
    const std::string mp = DownloadLine(fwtools::kPlainMpispAddress, CssSize("MP7093.bin"));
    const std::string mpDebug =
        DownloadLine(fwtools::kPlainMpispAddress, CssSize("MPISP7093_Debug.bin"));
    const std::string isp = DownloadLine(fwtools::kPlainIspAddress, CssSize("ISP7093.bin"));
    // The state query 20 comes first on a jump and last on a download, where it confirms the new
    // state. A jump from MPISP on the plain road sends 2C rom twice, from ISP just once. The ISP
    // download goes straight to the running MPISP, without the Shim.
    const std::vector<SwitchCase> cases = {
        {"jump from ISP",
         VxFwState::kIsp,
         true,
         false,
         fwtools::OnButtonJumpRomcode,
         VxFwState::kRomCode,
         {"20", "2C rom"},
         "Now it's Rom Code",
         0},
        {"jump from MPISP forces twice",
         VxFwState::kMpisp,
         false,
         false,
         fwtools::OnButtonJumpRomcode,
         VxFwState::kRomCode,
         {"20", "2C rom", "2C rom"},
         "Now it's Rom Code",
         0},
        {"jump on the direct road",
         VxFwState::kShim,
         false,
         true,
         fwtools::OnButtonJumpRomcode,
         VxFwState::kRomCode,
         {"20", "2C rom"},
         "Now it's Rom Code",
         0},
        {"reset boots the ISP",
         VxFwState::kMpisp,
         true,
         false,
         fwtools::OnButtonResetCPU,
         VxFwState::kIsp,
         {"2C reset"},
         "",
         0},
        {"reset on the direct road",
         VxFwState::kMpisp,
         true,
         true,
         fwtools::OnButtonResetCPU,
         VxFwState::kIsp,
         {"2C reset"},
         "",
         0},
        {"Shim from ISP",
         VxFwState::kIsp,
         true,
         false,
         fwtools::OnButtonDLShim,
         VxFwState::kShim,
         {"2C rom", "<shim>", "20"},
         "Now it's shim code",
         1},
        {"MPISP from ISP",
         VxFwState::kIsp,
         true,
         false,
         fwtools::OnButtonDLMPISP,
         VxFwState::kMpisp,
         {"2C rom", "<shim>", "20", mp, "60 @40040000", "20"},
         "Now it's MPISP",
         1},
        {"debug MPISP",
         VxFwState::kRomCode,
         false,
         false,
         fwtools::OnButtonDLAEMPISP,
         VxFwState::kMpisp,
         {"2C rom", "<shim>", "20", mpDebug, "60 @40040000", "20"},
         "Now it's debug MPISP",
         1},
        {"ISP from MPISP",
         VxFwState::kMpisp,
         false,
         false,
         fwtools::OnButtonDownloadISP,
         VxFwState::kIsp,
         {isp, "60 @80000000", "2C reset", "20"},
         "Download ISP success",
         1},
    };
    // Start() builds a new controller from profile_, so the profile must be complete before it
    // runs. Messages and counters belong to the fixture and outlast a drive; uncleared, they would
    // carry earlier rows into this one.
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        profile_ = {};
        profile_.initialState = c.start;
        profile_.ispInstalled = c.ispInstalled;
        shown_.clear();
        builds_ = opens_ = closes_ = 0;
        Start();
        const FwToolResult result = c.press(Context(c.vavira));
        EXPECT_TRUE(result.ok) << ::testing::PrintToString(Texts());
        EXPECT_EQ(vx().state(), c.end);
        std::vector<std::string> want;
        // The Shim is one entry in a row but two commands on the wire: the six entries of "MPISP
        // from ISP" become seven expected lines.
        for (const std::string& line : c.commands) {
            if (line == "<shim>") {
                for (const std::string& s : ShimLines()) want.push_back(s);
            } else {
                want.push_back(line);
            }
        }
        EXPECT_EQ(Commands(), want);
        EXPECT_EQ(result.message, c.message);
        // Jumps and resets need no image and must not ask for a build. A download asks for one
        // build, not one per image: the MPISP rows send two images and still expect 1.
        EXPECT_EQ(builds_, c.builds);
        ExpectPortClosed();
    }
}

// Both buttons load the Shim and then an MPISP image, but the debug one must record three waits of
// 50 ms and the plain one none. That ties the pauses to the button and not to the protocol
// underneath.
TEST_F(FwModeSwitchTest, DebugMpispPausesAfterEachStage) {
    Start();
    ASSERT_TRUE(fwtools::OnButtonDLAEMPISP(Context()).ok);
    EXPECT_EQ(std::count(Waits().begin(), Waits().end(), 50u), 3);
    Waits().clear();
    profile_ = {};
    Start();
    ASSERT_TRUE(fwtools::OnButtonDLMPISP(Context()).ok);
    EXPECT_EQ(std::count(Waits().begin(), Waits().end(), 50u), 0);
}

// The jump to ROM code goes out before the Shim file is judged, so a refused image still leaves 2C
// rom in the log and the drive in ROM code. What must not follow is a 27 line.
TEST_F(FwModeSwitchTest, ShimImagesThatCannotBeSentAreRefusedBeforeAnyDownload) {
    const std::string shim = Read("CSS/Shim7093.bin");
    std::string pastEnd = shim;
    // The file's own size is the first offset outside it: with 5000 bytes the last valid offset is
    // 4999, and the field is set to 5000.
    const uint32_t size = static_cast<uint32_t>(shim.size());
    std::memcpy(pastEnd.data() + 660, &size, 4);
    // A cut to 600 bytes ends before offset 660, so the field that should give the descriptor's
    // offset is itself gone.
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string message;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(dir_ / "CSS/Shim7093.bin"); },
         "Shim image " + platform::fs::ProgramFolder() +
             "\\CSS\\Shim7093.bin is missing in the CSS folder"},
        {"shorter than its header", [&] { dir_.write("CSS/Shim7093.bin", shim.substr(0, 600)); },
         "Shim image " + platform::fs::ProgramFolder() + "\\CSS\\Shim7093.bin is damaged"},
        {"descriptor past the end", [&] { dir_.write("CSS/Shim7093.bin", pastEnd); },
         "Shim image " + platform::fs::ProgramFolder() + "\\CSS\\Shim7093.bin is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown_.clear();
        // Puts the whole image back first, so that a row does not depend on what the one before
        // did to the file.
        dir_.write("CSS/Shim7093.bin", shim);
        c.damage();
        Start();
        const FwToolResult result = fwtools::OnButtonDLShim(Context());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(Commands(), std::vector<std::string>{"2C rom"});
        EXPECT_EQ(vx().state(), VxFwState::kRomCode);
        ExpectPortClosed();
    }
}

TEST_F(FwModeSwitchTest, AFailingStepEndsThePathWithItsMessage) {
    // `arrange` sets faults, changes the profile or damages files. It has to run after the
    // defaults are restored and before Start(), which builds the drive from them.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<FwToolResult(const FwToolContext&)> press;
        std::vector<std::string> messages;
        VxFwState end;
    } cases[] = {
        {"download piece hangs",
         [&] { profile_.hangOpcode = 0x27; },
         fwtools::OnButtonDLShim,
         {"Move Code command(download Shim) fail"},
         VxFwState::kRomCode},
        // The loader checks the Shim's digest and does not start it.
        {"Shim damaged inside",
         [&] { Corrupt("CSS/Shim7093.bin", Read("CSS/Shim7093.bin").size() - 5); },
         fwtools::OnButtonDLMPISP,
         {"Active Shim command fail"},
         VxFwState::kRomCode},
        // The MP image's bin digest no longer holds: the start is refused, and
        // the state is read all the same.
        {"MP image damaged",
         [&] { Corrupt("CSS/MP7093.bin", Read("CSS/MP7093.bin").size() - 5); },
         fwtools::OnButtonDLMPISP,
         {"Active MPISP command fail", "Not MPISP code fail"},
         VxFwState::kShim},
        {"MP image missing",
         [&] { std::filesystem::remove(dir_ / "CSS/MP7093.bin"); },
         fwtools::OnButtonDLMPISP,
         {"MPISP image " + platform::fs::ProgramFolder() +
          "\\CSS\\MP7093.bin is missing in the CSS folder"},
         VxFwState::kShim},
        {"MP download piece fails",
         [&] {
             // The first 27 piece carries the Shim and passes; the second belongs to the MP image
             // and hangs. The expected message and end state rest on the Shim going out in one
             // piece.
             profile_.hangOpcode = 0x27;
             profile_.hangOnCount = 2;
         },
         fwtools::OnButtonDLMPISP,
         {"Move Code command(download MPISP) fail"},
         VxFwState::kShim},
        {"reset gets no answer",
         [&] {
             // Start and end are both MPISP: a reset that got no answer must not have moved the
             // drive.
             profile_.initialState = VxFwState::kMpisp;
             faults_.timeoutOnCommand = 1;
         },
         fwtools::OnButtonResetCPU,
         {"Reset CPU command fail"},
         VxFwState::kMpisp},
    };
    const std::string shim = Read("CSS/Shim7093.bin");
    const std::string mp = Read("CSS/MP7093.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_ = {};
        faults_ = {};
        shown_.clear();
        dir_.write("CSS/Shim7093.bin", shim);
        dir_.write("CSS/MP7093.bin", mp);
        c.arrange();
        Start();
        const FwToolResult result = c.press(Context());
        EXPECT_FALSE(result.ok);
        // The whole list is compared in order. The damaged MP image gives two messages, first the
        // refused start and then the verdict on the state read after it.
        EXPECT_EQ(Texts(), c.messages);
        EXPECT_EQ(vx().state(), c.end);
        ExpectPortClosed();
    }
}

TEST_F(FwModeSwitchTest, NothingIsSentWithoutAPortOrAFirmwareSet) {
    Start();
    failOpen_ = true;
    // The dialog says why the port did not open, once: the operation stops there.
    for (auto press :
         {fwtools::OnButtonJumpRomcode, fwtools::OnButtonResetCPU, fwtools::OnButtonDLShim,
          fwtools::OnButtonDLMPISP, fwtools::OnButtonDownloadISP, fwtools::OnButtonDumpISP}) {
        // openAttempts_ counts refused calls too, while opens_ counts ports that really opened.
        // One attempt per press means that these buttons do not try again.
        openAttempts_ = 0;
        EXPECT_FALSE(press(Context()).ok);
        EXPECT_EQ(openAttempts_, 1);
    }
    failOpen_ = false;
    // The port would open now, so it is the failed build that stops these four. With opens_ still
    // 0 at the end, the build must be asked for before the port is opened.
    buildResult_ = 0;
    for (auto press : {fwtools::OnButtonDLShim, fwtools::OnButtonDLMPISP,
                       fwtools::OnButtonDLAEMPISP, fwtools::OnButtonDownloadISP}) {
        EXPECT_FALSE(press(Context()).ok);
    }
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(opens_, 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(FwModeSwitchTest, PlainIspWaitsForTheDriveToComeReady) {
    // `notReady` is how often the drive answers not ready after the reset. The rows pin down ten
    // tries with one second between them: after 9 refusals and nine waits the tenth try succeeds,
    // while 10 refusals use up the tries, again with nine waits. A time-out ends the loop without
    // waiting.
    struct Case {
        uint32_t notReady;
        bool timeout;
        bool ok;
        std::string message;
        size_t secondWaits;
    } cases[] = {
        {0, false, true, "Download ISP success", 0},
        {3, false, true, "Download ISP success", 3},
        {9, false, true, "Download ISP success", 9},
        {10, false, false, "Device is not ready", 9},
        {0, true, false, "Timeout!!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notReady);
        profile_ = {};
        faults_ = {};
        profile_.initialState = VxFwState::kMpisp;
        profile_.notReadyAfterReset = c.notReady;
        if (c.timeout) faults_.timeoutOpcode = 0x00;  // TEST UNIT READY
        shown_.clear();
        Waits().clear();
        Start();
        const FwToolResult result = fwtools::OnButtonDownloadISP(Context());
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.message, c.message);
        // One more: the protocol's own wait after the reset.
        EXPECT_EQ(static_cast<size_t>(std::count(Waits().begin(), Waits().end(), 1000u)),
                  c.secondWaits + 1);
        ExpectPortClosed();
    }
}

// The two refusals come from different places: a missing image is noticed before a command is
// sent, while a whole image is sent and the controller turns down its start.
TEST_F(FwModeSwitchTest, PlainIspRefusals) {
    profile_.initialState = VxFwState::kMpisp;
    std::filesystem::remove(dir_ / "CSS/ISP7093.bin");
    Start();
    FwToolResult result = fwtools::OnButtonDownloadISP(Context());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Open " + platform::fs::ProgramFolder() + "\\CSS\\ISP7093.bin fail");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].caption, "ERROR");
    EXPECT_TRUE(Commands().empty());

    // ROM code does not program an ISP.
    dir_.write("CSS/ISP7093.bin",
               testsupport::TempDir::read(enginekit::SharedKit().folder + "/CSS/ISP7093.bin"));
    profile_.initialState = VxFwState::kRomCode;
    Start();
    result = fwtools::OnButtonDownloadISP(Context());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Run ISP [0xF0,0x60] fail");
    EXPECT_EQ(vx().ispCopies(), 0);
    ExpectPortClosed();
}

TEST_F(FwModeSwitchTest, DumpIspSavesBothCopiesAsTheFlashHoldsThem) {
    profile_.initialState = VxFwState::kIsp;
    profile_.ispInstalled = true;
    Start();
    const FwToolResult result = fwtools::OnButtonDumpISP(Context());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message,
              "Read ISP1 and ISP2 success, bin save in \\Log file\\7093\\ReadISP1.bin and "
              "ReadISP2.bin");
    const std::string first = Read("Log file/7093/ReadISP1.bin");
    const std::string second = Read("Log file/7093/ReadISP2.bin");
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    // The first page of each copy as the model's flash holds it.
    std::vector<uint8_t> page(vx().flash().geometry().rawPageBytes());
    for (int copy = 0; copy < 2; ++copy) {
        ASSERT_TRUE(vx().flash().Read({0, 0, 0, profile_.ispCopyBlocks[copy], 0}, page.data()));
        EXPECT_EQ((copy == 0 ? first : second).substr(0, 1024),
                  std::string(page.begin(), page.begin() + 1024));
    }
    EXPECT_EQ(first, second);
    ExpectPortClosed();

    // A copy whose programming went wrong dumps as the flash holds it.
    profile_.corruptIspCopy = 1;
    // Copies are counted from 0, so corruptIspCopy = 1 damages the second. Both files are written
    // again; an unchanged first and a different second show that neither dump is made from the
    // other copy.
    Start();
    ASSERT_TRUE(fwtools::OnButtonDumpISP(Context()).ok);
    EXPECT_EQ(Read("Log file/7093/ReadISP1.bin"), first);
    EXPECT_NE(Read("Log file/7093/ReadISP2.bin"), first);

    profile_ = {};  // ROM code, nothing programmed
    shown_.clear();
    Start();
    // The dump stops at the first copy it cannot read, so ISP2 gets no message of its own.
    EXPECT_FALSE(fwtools::OnButtonDumpISP(Context()).ok);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read ISP1 fail"});
}

}  // namespace
