// What the simulated VX7081 leaves for the host once its pretest finished:
// the result page and each failing code's data in its memory (F0 2A at the
// address the flash-ID reply names), the reply's own fields, and what a
// reset forgets. Everything goes through raw mailbox commands and the
// board's pretest poll, as a host sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "tests/support/vx7081_drive.h"
#include "vx7081_support.h"

namespace {

using namespace vx7081test;

constexpr uint32_t kBase = sim::kVx7081PretestLoadAddress;
constexpr uint32_t kPayload = 69632;
constexpr uint32_t kResultPage = 0x10000000;

void SetLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool Poll(sim::Drive& drive) {
    return Cdb(drive, {0xF0, 0x89, 0x01}, ps::Direction::kNone, nullptr, 0).ok();
}

// Downloads and starts the pretest image; polls the board until it is done
// (unless told not to).
void RunPretest(sim::Drive& drive, bool poll = true) {
    const Bytes image =
        sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest, kBase, kPayload, "PRETEST7081");
    const Bytes sector = testsupport::Vx7081ParameterSector(image);
    const uint32_t bytes = static_cast<uint32_t>(image.size() - 32);
    for (uint32_t at = 0; at < bytes; at += 65536) {
        Bytes piece = sector;
        piece[1] = 0x27;
        SetLe32(piece.data() + 6, kBase + at);
        ASSERT_TRUE(
            VendorWrite(drive, piece, image.data() + 32 + at, std::min(65536u, bytes - at)));
    }
    Bytes start = sector;
    start[1] = 0x28;
    SetLe32(start.data() + 6, kBase);
    Bytes data(512, 0);
    ASSERT_TRUE(VendorWrite(drive, start, data.data(), 512));
    if (!poll) return;
    int polls = 0;
    while (!Poll(drive)) ASSERT_LT(++polls, 20) << "the pretest never finished";
}

Bytes Memory(sim::Drive& drive, uint32_t address, uint8_t sectors) {
    Bytes out(sectors * 512u, 0xEE);
    EXPECT_TRUE(VendorRead(drive,
                           {0xF0, 0x2A, uint8_t(address >> 24), uint8_t(address >> 16),
                            uint8_t(address >> 8), uint8_t(address), 0, 0, 0, 0, 0, sectors},
                           out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

uint32_t FailureAddress(const Bytes& reply) {
    return uint32_t(reply[20]) << 24 | reply[21] << 16 | reply[22] << 8 | reply[23];
}

// Channel 1 has no dies: the controller numbers channels 0, 2, 3 as 0, 1,
// 2. The failing die 6 (CE 1, channel 2) is logical CE 1, CH 1.
constexpr const char* kLayout = "AbsentDies=1 5\nPretestPolls=2\nPretestFailDie=6\n";

TEST(Vx7081PretestRecordsTest, ResultPageAndReplyOfAFailingCode) {
    struct Case {
        uint8_t code;
        bool data;  // failure data at bytes 20-23
    } cases[] = {{0x01, false}, {0x0F, true}, {0x10, true}, {0x11, true}, {0x13, true},
                 {0x14, false}, {0x15, true}, {0x20, true}, {0x21, true}, {0x25, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        auto drive = MakeDrive(std::string(kLayout) + "PretestResult=" + std::to_string(c.code));
        RunPretest(*drive);
        const Bytes reply = FlashId(*drive);
        EXPECT_EQ(reply[1], c.code);
        EXPECT_EQ(FailureAddress(reply) != 0, c.data);
        const Bytes page = Memory(*drive, kResultPage, 1);
        EXPECT_EQ(page[24], 0b1101);  // channels 0, 2 and 3
        EXPECT_EQ(page[25], 0b0011);  // CEs 0 and 1
        // Only a retry-table failure names its die in the reply, only an
        // SLC failure sets the SLC bits.
        EXPECT_EQ(reply[14] << 8 | reply[15], c.code == 0x15 ? 0x0101 : 0);
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_EQ(reply[572 + ch], c.code == 0x14 && ch == 1 ? 0x02 : 0) << ch;
        }
    }
}

TEST(Vx7081PretestRecordsTest, FailureDataAtTheAddressTheReplyNames) {
    // The die a halted training or an empty slot names.
    for (int code : {0x0F, 0x10, 0x21}) {
        auto drive = MakeDrive(std::string(kLayout) + "PretestResult=" + std::to_string(code));
        RunPretest(*drive);
        const Bytes die = Memory(*drive, FailureAddress(FlashId(*drive)), 1);
        EXPECT_EQ(die[0], 1) << code;  // logical CH
        EXPECT_EQ(die[1], 1) << code;  // logical CE
    }
    // The adjust-train sector: every die found trained but the failing one;
    // logical channel 3 has no die.
    {
        auto drive = MakeDrive(std::string(kLayout) + "PretestResult=0x11");
        RunPretest(*drive);
        const Bytes train = Memory(*drive, FailureAddress(FlashId(*drive)), 1);
        const int failing = 1 + 8 * 1;
        EXPECT_EQ(train[failing], 0x03);
        EXPECT_EQ(train[32 + failing], 0xA5);
        EXPECT_EQ(train[64 + 4 * failing] | train[65 + 4 * failing] << 8, 0x0809);
        for (int entry : {0, 1, 8, 16, 17}) {
            EXPECT_EQ(train[entry], 0x1C) << entry;
            EXPECT_EQ(train[32 + entry], 0) << entry;
        }
        EXPECT_EQ(train[24], 0) << "logical CH 3, CE 0: no die";
        EXPECT_EQ(train[2], 0) << "CE 2: none";
    }
    // The retry table the die gave back: eight copies of a set and its
    // inverse, none whole.
    {
        auto drive = MakeDrive(std::string(kLayout) + "PretestResult=0x15");
        RunPretest(*drive);
        const Bytes table = Memory(*drive, FailureAddress(FlashId(*drive)), 2);
        for (int copy = 0; copy < 8; ++copy) {
            int broken = 0;
            for (int i = 0; i < 64; ++i) {
                const uint8_t set = table[copy * 128 + i];
                const uint8_t inverse = table[copy * 128 + 64 + i];
                broken += static_cast<uint8_t>(~set) != inverse ? 1 : 0;
            }
            EXPECT_EQ(broken, 1) << copy;
        }
    }
}

TEST(Vx7081PretestRecordsTest, BadBlockBitmapByLogicalDieAndPlane) {
    // CE 1 / channel 2 (logical CH 1) plane 1 block 100; CE 0 / channel 3
    // (logical CH 2) plane 0 the last block; CE 0 / channel 0 plane 1 block 5.
    auto drive = MakeDrive(std::string(kLayout) +
                           "PretestResult=0x13\nBadBlocks=1:2:1:100 0:3:0:2047 0:0:1:5\n");
    RunPretest(*drive);
    const Bytes reply = FlashId(*drive);
    const uint32_t address = FailureAddress(reply);
    Bytes bitmap;
    for (uint32_t piece = 0; piece < 4; ++piece) {
        Bytes part = Memory(*drive, address + piece * 0x10000, 128);
        bitmap.insert(bitmap.end(), part.begin(), part.end());
    }
    ASSERT_EQ(bitmap.size(), 0x40000u);
    Bytes expected(0x40000, 0);
    expected[4 * (100 * 8 + 1) + 0] = 0x20;   // logical CH 1: high nibble, plane 1
    expected[4 * (2047 * 8 + 0) + 1] = 0x01;  // logical CH 2: low nibble of byte 1
    expected[4 * (5 * 8 + 0) + 0] = 0x02;     // CH 0, plane 1
    EXPECT_EQ(bitmap, expected);
    EXPECT_EQ(reply[45] >> 5, 1) << "two planes: the host counts bits 0-1 and 4-5";
}

TEST(Vx7081PretestRecordsTest, ThePretestsCodeWinsOverTheDramVerdictOnceItHasFinished) {
    // A DRAM test that failed its training leaves its verdict at byte 1.
    auto drive = MakeDrive("DramSetting=0x35\nPretestPolls=3\n");
    const Bytes dram = sim::MakeVx7081Image(sim::Vx7081CodeKind::kDramTest,
                                            sim::kVx7081DramTestLoadAddress, 8192, "DRAM");
    Bytes sector(dram.begin(), dram.begin() + 32);
    sector.resize(512, 0);
    ASSERT_TRUE(VendorWrite(*drive, sector, dram.data() + 32, 8192));
    sector[1] = 0x28;
    Bytes data(512, 0);
    ASSERT_TRUE(VendorWrite(*drive, sector, data.data(), 512));
    ASSERT_EQ(FlashId(*drive)[1], 1);

    RunPretest(*drive);
    EXPECT_EQ(FlashId(*drive)[1], 0) << "the pretest passed";
    EXPECT_EQ(Memory(*drive, kResultPage, 1)[24], 0x0F);
}

TEST(Vx7081PretestRecordsTest, ARunningPretestHasNoRecordsAndAResetForgetsThem) {
    auto drive = MakeDrive("PretestPolls=3\nPretestResult=0x13\nBadBlocks=0:0:0:9\n");
    RunPretest(*drive, false);
    ASSERT_TRUE(Model(*drive).PretestRunning());
    Bytes reply = FlashId(*drive);
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(FailureAddress(reply), 0u);
    EXPECT_EQ(Memory(*drive, kResultPage, 1), Bytes(512, 0));
    while (!Poll(*drive)) ASSERT_TRUE(Model(*drive).PretestRunning());
    reply = FlashId(*drive);
    ASSERT_EQ(reply[1], 0x13);
    ASSERT_NE(FailureAddress(reply), 0u);

    // The CPU reset: the firmware's RAM is gone.
    Bytes answer(512);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    const Bytes after = FlashId(*drive);
    EXPECT_EQ(after[1], 0);
    EXPECT_EQ(FailureAddress(after), 0u);
    EXPECT_EQ(Memory(*drive, kResultPage, 1), Bytes(512, 0));
    EXPECT_EQ(Memory(*drive, FailureAddress(reply), 1), Bytes(512, 0));
}

TEST(Vx7081PretestRecordsTest, APassedPretestsInformationBlockOutlivesTheReset) {
    auto drive = MakeDrive("");
    RunPretest(*drive);
    ASSERT_EQ(FlashId(*drive)[1], 0);
    Bytes answer(512);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    EXPECT_TRUE(Model(*drive).HasInfoBlock());
    EXPECT_EQ(FlashId(*drive)[9] & 0x01, 0x01);
    EXPECT_EQ(Memory(*drive, kResultPage, 1), Bytes(512, 0)) << "the result page was RAM";
}

}  // namespace
