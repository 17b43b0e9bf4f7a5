// The simulated VX7081's code download, start and DRAM test, driven through
// the command layer as a host drives them: what it takes, what it refuses,
// and what the flash-ID reply says afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "legacy_engine/legacy_commands.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_loader.h"
#include "tests/legacy_engine/vx7081_rig.h"
#include "tests/support/legacy_rig.h"

namespace {

using namespace legacytest;

// Code goes to the simulated controller as 0x27 pieces of up to 65536 bytes and is then started
// with 0x28. The flash-ID reply shows the outcome: byte 4 is 1 while MPISP runs, and byte 1
// carries the DRAM verdict. The sending helpers return the command's result instead of asserting,
// so tests can also send sequences that must be refused. The last two tests skip the command layer
// and call the DRAM model and the rig parser directly. MPISP images are built for the address
// below, and the start must name the same one.
constexpr uint32_t kBase = 0x20008000;

class Vx7081DownloadTest : public Vx7081RigTest {
  protected:
    void SetUp() override {
        Vx7081RigTest::SetUp();
        Install("");
    }
    // A VX7081 fresh from assembly (ROM code) in a fixture port.
    void Install(const std::string& keys) {
        InstallVx7081(keys);
        // A fatal failure in InstallVx7081 leaves only that function, so it is checked here before
        // vx() is used on a drive that may not exist.
        if (HasFatalFailure()) return;
        vx().SetReceivedLog(true);
    }
    // Builds the 512-byte command sector with the address in bytes 6 to 9, lowest byte first:
    // 0x20008000 is stored as 00 80 00 20.
    Bytes Sector(uint8_t opcode, uint32_t address) {
        Bytes sector(512, 0);
        sector[0] = 0xF1;
        sector[1] = opcode;
        for (int i = 0; i < 4; ++i) sector[6 + i] = static_cast<uint8_t>(address >> (8 * i));
        return sector;
    }
    // The length is passed on unchecked, so a test can send a piece that is too long.
    int Piece(uint32_t address, const uint8_t* data, uint32_t length) {
        Bytes sector = Sector(0x27, address);
        return SCSICommandWrite(&job_, sector.data(), data, length);
    }
    // Fields holds pairs of index and value, written after the address is in place: {18, 0x12}
    // sets byte 18 to 0x12. The start carries one sector of zeros unless a test asks for another
    // size.
    int Start(uint32_t address, uint32_t dataBytes = 512, const Bytes& fields = {}) {
        Bytes sector = Sector(0x28, address);
        for (size_t i = 0; i + 1 < fields.size(); i += 2) sector[fields[i]] = fields[i + 1];
        Bytes data(dataBytes, 0);
        return SCSICommandWrite(&job_, sector.data(), data.data(), dataBytes);
    }
    // Every piece of the image's payload, in order, at the image's address.
    bool LoadAll(const Bytes& image, uint32_t address = kBase) {
        // The image opens with 32 bytes that are not sent. It must be at least that long, because
        // the subtraction below is unsigned.
        const uint8_t* payload = image.data() + 32;
        const uint32_t bytes = static_cast<uint32_t>(image.size() - 32);
        // A payload of 3 * 65536 + 4096 bytes goes out as three full pieces and one of 4096.
        for (uint32_t at = 0; at < bytes; at += 65536) {
            if (!Piece(address + at, payload + at, std::min<uint32_t>(65536, bytes - at))) {
                return false;
            }
        }
        return true;
    }
    Bytes FlashId() {
        const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        // Filled with 0xEE so that a byte the controller left unwritten cannot pass for a 0 or a
        // 1.
        Bytes reply(1024, 0xEE);
        EXPECT_EQ(SCSICommandRead(&job_, block, reply.data(), 1024), 1);
        return reply;
    }
};

Bytes Mpisp(uint32_t payload) {
    return sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, kBase, payload, "MPISP7081");
}

TEST_F(Vx7081DownloadTest, MpispRunsOnlyOnceLoadedWholeAndStarted) {
    const Bytes image = Mpisp(3 * 65536 + 4096);
    ASSERT_TRUE(LoadAll(image));
    EXPECT_EQ(FlashId()[4], 0) << "loaded code does not run before its start";
    ASSERT_EQ(Start(kBase), 1);
    EXPECT_EQ(FlashId()[4], 1) << "MPISP runs";
    // The loader's record must show the pieces in order and without gaps, each 65536 bytes after
    // the one before, with only the last one short.
    ASSERT_EQ(vx().loader().pieces().size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(vx().loader().pieces()[i].address, kBase + 65536 * i);
        EXPECT_EQ(vx().loader().pieces()[i].length, i < 3 ? 65536u : 4096u);
    }
    // A CPU reset goes back to the ROM code (no ISP in the flash yet).
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(FlashId()[4], 0);
}

TEST_F(Vx7081DownloadTest, WrongSequencesNeverStartTheCode) {
    const Bytes image = Mpisp(2 * 65536 + 512);
    const uint8_t* payload = image.data() + 32;
    Bytes corrupted = image;
    // Payload byte 70000 falls in the second piece, at offset 4464. One flipped bit there must be
    // enough to keep the code from starting.
    corrupted[32 + 70000] ^= 0x01;
    struct Case {
        const char* name;
        // The commands are joined with &&, so a case stops at its first refusal and returns true
        // only if the controller took them all.
        std::function<bool()> send;  // false: a command was refused
    } cases[] = {
        {"start with nothing loaded", [&] { return Start(kBase) == 1; }},
        {"a piece skipped",
         [&] {
             return Piece(kBase, payload, 65536) == 1 &&
                    Piece(kBase + 2 * 65536, payload + 2 * 65536, 512) == 1;
         }},
        {"pieces in reverse",
         [&] {
             return Piece(kBase + 65536, payload + 65536, 65536) == 1 &&
                    Piece(kBase, payload, 65536) == 1;
         }},
        {"a piece after a short one",
         [&] {
             // Only the last piece may be shorter than 65536, so nothing may follow this one even
             // though the addresses join up.
             return Piece(kBase, payload, 32768) == 1 &&
                    Piece(kBase + 32768, payload + 32768, 32768) == 1;
         }},
        {"a piece longer than 65536 bytes",
         [&] { return Piece(kBase, payload, 65536 + 512) == 1; }},
        {"the last piece missing",
         [&] {
             // The payload has 512 bytes more than these two pieces, so the start comes too early.
             return Piece(kBase, payload, 65536) == 1 &&
                    Piece(kBase + 65536, payload + 65536, 65536) == 1 && Start(kBase) == 1;
         }},
        {"start at another address", [&] { return LoadAll(image) && Start(kBase + 512) == 1; }},
        {"a byte changed on the way", [&] { return LoadAll(corrupted) && Start(kBase) == 1; }},
        {"start with two sectors of data",
         [&] { return LoadAll(image) && Start(kBase, 1024) == 1; }},
        {"start after a CPU reset",
         [&] { return LoadAll(image) && DoResetCPU7081(&job_) == 1 && Start(kBase) == 1; }},
        {"download while ISP runs",
         [&] {
             // Replaces the drive made by the loop with one that has ISP installed and running.
             Install("FwState=2\nIspInstalled=1\n");
             return LoadAll(image) && Start(kBase) == 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each case, so that pieces left from one sequence cannot help or spoil
        // the next.
        Install("");
        EXPECT_FALSE(c.send());
        // Compared with 1 and not with 0, because one case leaves a drive that is not in its ROM
        // code.
        EXPECT_NE(FlashId()[4], 1) << "MPISP must not run";
        // The controller answers the next good download as it would the first.
        if (vx().state() == sim::Vx7081State::kRomCode) {
            ASSERT_TRUE(LoadAll(image));
            EXPECT_EQ(Start(kBase), 1);
            EXPECT_EQ(FlashId()[4], 1);
        }
    }
}

TEST_F(Vx7081DownloadTest, DramTestVerdictInFlashIdByteOne) {
    const Bytes image =
        sim::MakeVx7081Image(sim::Vx7081CodeKind::kDramTest, 0x20004000, 8192, "DRAM");
    struct Case {
        const char* name;
        const char* keys;
        Bytes fields;  // command bytes of the start: index, value, ...
        // 0 is a pass, 1 means the DRAM did not work with the setting or chip count asked for, and
        // 2 means a bad cell was found. A chip has 0x10000 cells, so bad cell 0x10010 lies in the
        // second chip: it is missed by default and found once byte 11 carries 0x20.
        uint8_t verdict;
    } cases[] = {
        {"healthy", "", {}, 0},
        {"healthy, three loops, clock bit", "", {11, 0x10, 27, 3}, 0},
        {"board trains with another setting", "DramSetting=0x12\n", {}, 1},
        {"its setting sent", "DramSetting=0x12\n", {18, 0x12}, 0},
        {"bad cell", "DramBadCell=0x1234\n", {}, 2},
        {"bad cell in the second chip, one tested", "DramChips=2\nDramBadCell=0x10010\n", {}, 0},
        {"bad cell in the second chip, both tested",
         "DramChips=2\nDramBadCell=0x10010\n",
         {11, 0x20},
         2},
        {"dual asked of a single chip", "", {11, 0x20}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        ASSERT_TRUE(LoadAll(image, 0x20004000));
        ASSERT_EQ(Start(0x20004000, 512, c.fields), 1);
        Bytes reply = FlashId();
        EXPECT_EQ(reply[1], c.verdict);
        EXPECT_EQ(reply[4], 0) << "the ROM code has the CPU again";
    }
}

TEST(Vx7081DramModelTest, EveryCellIsTestedInEveryLoop) {
    sim::Vx7081DramConfig dram;
    dram.chips = 2;
    // The last cell of both chips: a march that stops early misses it.
    dram.badCell = 2 * dram.chipBytes - 1;
    // A loop count of 0 still runs the test at least once, since the bad cell is found.
    EXPECT_EQ(sim::RunVx7081DramTest(dram, 0x20, 0, 0), sim::Vx7081DramVerdict::kMissCompare);
    // The same bad cell goes unnoticed when only the first chip is tested.
    EXPECT_EQ(sim::RunVx7081DramTest(dram, 0x00, 0, 0), sim::Vx7081DramVerdict::kPass);
    dram.badCell = 0;
    EXPECT_EQ(sim::RunVx7081DramTest(dram, 0x00, 0, 5), sim::Vx7081DramVerdict::kMissCompare);
}

// The setting must fit one byte and the chip count must be 1 or 2. The bad cell must exist:
// 0x1FFFF is the last one of two chips, while 0x10000 is already too far for one.
TEST(Vx7081RigKeysTest, DramKeysAreChecked) {
    struct Case {
        const char* keys;
        bool ok;
    } cases[] = {
        {"DramSetting=0x3F\nDramChips=2\nDramBadCell=0x1FFFF\n", true},
        {"DramSetting=0x100\n", false},
        {"DramChips=0\n", false},
        {"DramChips=3\n", false},
        {"DramBadCell=0x10000\n", false},  // past a single chip
        {"DramBadCell=cell\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        auto rig = sim::Rig::FromText(
            std::string("[Drive0]\nSectors=0x400000\nController=VX7081\n") + c.keys, &error);
        EXPECT_EQ(rig != nullptr, c.ok) << error;
        if (!c.ok) {
            // The message must name a Dram key, which shows that the rig was refused for that key
            // and not for the lines common to all cases.
            EXPECT_NE(error.find("Dram"), std::string::npos) << error;
        }
    }
}

}  // namespace
