// The VX7081 model's bad-block tables as the host reaches them: the table
// block's page 1, the table pages and the mark-bad record page by F0 33, and
// the restore of a table (F1 11 pieces, F1 6B).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_support.h"
#include "tests/support/vx7081_drive.h"

namespace {

using namespace vx7081test;

// The default array: 4 channels x 2 CEs, 2 planes of 16 sectors (units of
// 32 sectors), 2048 blocks: 64 KiB of table, four pages a half.
constexpr uint32_t kUnitSectors = 32;
constexpr uint32_t kUnitBytes = kUnitSectors * 512;

Bytes InfoPage(sim::Drive& drive) {
    Bytes page(1024);
    EXPECT_TRUE(
        VendorRead(drive, {0xF0, 0x0A, 0, 0, 1, 0, 0, 0, 0x11, 0, 0, 2}, page.data(), 1024));
    return page;
}

// F0 33 of one table page number, sectors data sectors from the mode's plane.
bool PageRead(sim::Drive& drive, uint16_t number, uint8_t mode, uint32_t sectors, Bytes* out) {
    out->assign((sectors + 1) * 512, 0);
    return VendorRead(drive,
                      {0xF0, 0x33, 0, 0, 0, 0, 0, 0, mode, uint8_t(number >> 8), uint8_t(number),
                       uint8_t(sectors + 1)},
                      out->data(), uint32_t(out->size()));
}

// A half of the table, read page by page as the host does.
Bytes Half(sim::Drive& drive, bool markBad, uint32_t unitSectors = kUnitSectors) {
    const Bytes info = InfoPage(drive);
    const int pages = info[129] - info[128];
    const int half = pages / 2;
    Bytes table;
    for (int i = markBad ? half : 0; i < (markBad ? pages : half); ++i) {
        Bytes page;
        EXPECT_TRUE(PageRead(drive, uint16_t(info[128] + i), 0x11, unitSectors, &page));
        table.insert(table.end(), page.begin(), page.end() - 512);
    }
    return table;
}

bool Bit(const Bytes& table, int ce, int channel, int plane, uint32_t block) {
    const uint8_t byte = table.at(32 * block + 4 * ce + channel / 2);
    return (byte >> (plane + (channel % 2) * 4) & 1) != 0;
}

int Bits(const Bytes& table) {
    int n = 0;
    for (uint8_t b : table) n += __builtin_popcount(b);
    return n;
}

TEST(Vx7081BadTablesTest, TheInfoPageNamesTheTablePagesAndTheRecordPage) {
    auto drive = MakeDrive("FwState=2\n");
    const Bytes info = InfoPage(*drive);
    EXPECT_EQ(Text(info, 0, 10), "VX7081PARA");
    EXPECT_EQ(info[128], 16);
    EXPECT_EQ(info[129], 16 + 2 * 4);
    EXPECT_EQ(info[133], info[129]);
    // The table block is the one the flash-ID reply names.
    const Bytes reply = FlashId(*drive);
    EXPECT_EQ(reply[560] << 8 | reply[561], sim::Vx7081Controller::kInfoBlock);
}

TEST(Vx7081BadTablesTest, TheHalvesHoldTheFactoryBadBlocksAndTheOnesFoundSince) {
    // Factory: CE 1 CH 3 plane 1 block 100, CE 0 CH 0 plane 0 block 2047.
    // Retired since: block 900 of CE 0 CH 2 plane 1, block 40 of CE 1 CH 1 (all planes).
    auto drive = MakeDrive(
        "FwState=2\nBadBlocks=1:3:1:100 0:0:0:2047\n"
        "MarkBadRecords=900:12:1:0:0:2:1:350:40 40:7:2:0:1:1:255:77:9\n");
    const Bytes original = Half(*drive, false);
    ASSERT_EQ(original.size(), 4 * kUnitBytes);
    EXPECT_TRUE(Bit(original, 1, 3, 1, 100));
    EXPECT_TRUE(Bit(original, 0, 0, 0, 2047));
    EXPECT_EQ(Bits(original), 2);
    EXPECT_EQ(original[32 * 100 + 4 * 1 + 1], 0x20);  // high nibble: channel 3, plane 1

    const Bytes total = Half(*drive, true);
    EXPECT_TRUE(Bit(total, 1, 3, 1, 100));
    EXPECT_TRUE(Bit(total, 0, 0, 0, 2047));
    EXPECT_TRUE(Bit(total, 0, 2, 1, 900));
    EXPECT_TRUE(Bit(total, 1, 1, 0, 40));
    EXPECT_TRUE(Bit(total, 1, 1, 1, 40));
    EXPECT_EQ(Bits(total), 5);
}

TEST(Vx7081BadTablesTest, TheRecordPageListsTheRecords) {
    auto drive =
        MakeDrive("FwState=2\nMarkBadRecords=900:12:1:0:0:2:1:350:40 40:7:3:61:1:1:255:77:9\n");
    const Bytes info = InfoPage(*drive);
    Bytes page;
    ASSERT_TRUE(PageRead(*drive, info[133], 0x11, kUnitSectors, &page));
    EXPECT_EQ(page[0] | page[1] << 8, 2);
    const uint8_t* second = page.data() + 32;
    EXPECT_EQ(second[2] | second[3] << 8, 40);
    EXPECT_EQ(second[4] | second[5] << 8, 7);
    EXPECT_EQ(second[6], 3);
    EXPECT_EQ(second[7], 61);
    EXPECT_EQ(second[8], 1);
    EXPECT_EQ(second[9], 1);
    EXPECT_EQ(second[14], 255);
    EXPECT_EQ(second[16], 77);
    EXPECT_EQ(second[20], 9);
    EXPECT_EQ(page[2] | page[3] << 8, 900);  // record 0 behind the count
    EXPECT_EQ(page[16] | page[17] << 8, 350);
}

TEST(Vx7081BadTablesTest, TheRecordPageReadsPlaneByPlaneInTheDataSpareModeToo) {
    auto drive = MakeDrive("FwState=2\nMarkBadRecords=900:12:1:0:0:2:1:350:40\n");
    const Bytes info = InfoPage(*drive);
    Bytes whole, plane0, plane1;
    ASSERT_TRUE(PageRead(*drive, info[133], 0x11, kUnitSectors, &whole));
    ASSERT_TRUE(PageRead(*drive, info[133], 0x15, 16, &plane0));
    ASSERT_TRUE(PageRead(*drive, info[133], 0x55, 16, &plane1));
    EXPECT_TRUE(std::equal(plane0.begin(), plane0.end() - 512, whole.begin()));
    EXPECT_TRUE(std::equal(plane1.begin(), plane1.end() - 512, whole.begin() + 16 * 512));
    // That mode reads nothing but the record page.
    Bytes other;
    EXPECT_FALSE(PageRead(*drive, info[128], 0x15, 16, &other));
}

TEST(Vx7081BadTablesTest, PageTwoOfTheInfoBlockKeepsASecondCopyOfItsPage) {
    auto drive = MakeDrive("FwState=2\n");
    Bytes copy(1024);
    ASSERT_TRUE(
        VendorRead(*drive, {0xF0, 0x0A, 0, 0, 2, 0, 0, 0, 0x11, 0, 0, 2}, copy.data(), 1024));
    EXPECT_EQ(copy, InfoPage(*drive));
}

TEST(Vx7081BadTablesTest, ABigPageIsReadInHalvesFromThePlaneTheModeNames) {
    // Four planes of 32 sectors: a page of 128 sectors.
    auto drive = MakeDrive("FwState=2\nPlanes=4\nPageBytes=16384\nBadBlocks=0:0:3:5 0:1:0:1500\n");
    const Bytes info = InfoPage(*drive);
    Bytes whole, first, second;
    ASSERT_TRUE(PageRead(*drive, info[128], 0x11, 128, &whole));
    ASSERT_TRUE(PageRead(*drive, info[128], 0x11, 64, &first));
    ASSERT_TRUE(PageRead(*drive, info[128], 0x91, 64, &second));
    Bytes joined(first.begin(), first.end() - 512);
    joined.insert(joined.end(), second.begin(), second.end() - 512);
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), whole.begin()));
    EXPECT_NE(Bits(Bytes(second.begin(), second.end() - 512)), 0);  // block 1500 is there
    // Half a page from plane 3 would run past the unit.
    Bytes past;
    EXPECT_FALSE(PageRead(*drive, info[128], 0xD1, 64, &past));
}

// Downloads and starts the pretest image with a parameter block that fits
// the default flash, then polls the board until the pretest has finished.
void RunPassingPretest(sim::Drive& drive) {
    constexpr uint32_t kBase = sim::kVx7081PretestLoadAddress;
    const Bytes image = sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest, kBase, 69632, "PRE");
    const Bytes sector = testsupport::Vx7081ParameterSector(image);
    auto address = [](Bytes& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[6 + i] = uint8_t(v >> (8 * i));
    };
    const uint32_t bytes = uint32_t(image.size() - 32);
    for (uint32_t at = 0; at < bytes; at += 65536) {
        Bytes piece = sector;
        piece[1] = 0x27;
        address(piece, kBase + at);
        ASSERT_TRUE(
            VendorWrite(drive, piece, image.data() + 32 + at, std::min(65536u, bytes - at)));
    }
    Bytes start = sector;
    start[1] = 0x28;
    address(start, kBase);
    Bytes data(512, 0);
    ASSERT_TRUE(VendorWrite(drive, start, data.data(), 512));
    for (int polls = 0; !Cdb(drive, {0xF0, 0x89, 0x01}, ps::Direction::kNone, nullptr, 0).ok();) {
        ASSERT_LT(++polls, 20) << "the pretest never finished";
    }
}

TEST(Vx7081BadTablesTest, APassingPretestLeavesATableOfTheBlocksItFound) {
    auto drive = MakeDrive("BadBlocks=1:2:0:300\nDieBadBlocks=5:3\n");
    RunPassingPretest(*drive);
    ASSERT_EQ(FlashId(*drive)[1], 0) << "the pretest failed";
    const Bytes original = Half(*drive, false);
    EXPECT_TRUE(Bit(original, 1, 2, 0, 300));
    // Die 5 (CE 1, channel 1): blocks 16, 17, 18 on alternating planes.
    EXPECT_TRUE(Bit(original, 1, 1, 0, 16));
    EXPECT_TRUE(Bit(original, 1, 1, 1, 17));
    EXPECT_TRUE(Bit(original, 1, 1, 0, 18));
    EXPECT_EQ(Bits(original), 4);
}

TEST(Vx7081BadTablesTest, ADriveWithoutItsInfoBlockServesNoTable) {
    // Fresh from assembly: no information block, so page 16 of block 0 is
    // only the flash there, erased.
    auto drive = MakeDrive("BadBlocks=0:0:0:100\n");
    EXPECT_NE(Text(InfoPage(*drive), 0, 10), "VX7081PARA");
    Bytes page;
    ASSERT_TRUE(PageRead(*drive, 16, 0x11, kUnitSectors, &page));
    EXPECT_TRUE(std::all_of(page.begin(), page.end() - 512, [](uint8_t b) { return b == 0xFF; }));
}

TEST(Vx7081BadTablesTest, AMisbuiltRangeSplitsItsPagesAsItSays) {
    // Five pages: two original, three of the original-plus-new table.
    auto drive = MakeDrive("FwState=2\nBadTablePages=20:25\nBadBlocks=0:0:0:10\n");
    const Bytes info = InfoPage(*drive);
    EXPECT_EQ(info[128], 20);
    EXPECT_EQ(info[129], 25);
    EXPECT_EQ(Half(*drive, false).size(), 2 * kUnitBytes);
    EXPECT_EQ(Half(*drive, true).size(), 3 * kUnitBytes);
    EXPECT_TRUE(Bit(Half(*drive, true), 0, 0, 0, 10));
}

// ---- the restore ----

Bytes TableWith(std::initializer_list<std::array<int, 4>> bad) {
    Bytes table(262144, 0);
    for (auto [ce, ch, plane, block] : bad) {
        table[32 * block + 4 * ce + ch / 2] |= uint8_t(1 << (plane + (ch % 2) * 4));
    }
    return table;
}

bool WritePiece(sim::Drive& drive, const Bytes& table, uint8_t piece) {
    Bytes status;
    return VendorWrite(drive, {0xF1, 0x11, piece}, table.data() + piece * 65536, 65536, &status) &&
           status[0] == 0;
}

bool Restore(sim::Drive& drive) {
    Bytes zeros(512, 0), status;
    Bytes block(20, 0);
    block[0] = 0xF1;
    block[1] = 0x6B;
    block[19] = 3;
    return VendorWrite(drive, block, zeros.data(), 512, &status) && status[0] == 0;
}

TEST(Vx7081BadTablesTest, ARestoredTableBecomesTheOriginalAndRetiresItsBlocks) {
    auto drive = MakeDrive("FwState=1\nIspInstalled=1\nBadBlocks=0:0:0:100\n");
    sim::Vx7081Controller& vx = Model(*drive);
    const Bytes table = TableWith({{1, 2, 1, 700}, {0, 3, 0, 1500}});
    for (uint8_t piece = 0; piece < 4; ++piece) ASSERT_TRUE(WritePiece(*drive, table, piece));
    EXPECT_EQ(FlashId(*drive)[1] & 1, 0);
    ASSERT_TRUE(Restore(*drive));
    EXPECT_EQ(FlashId(*drive)[1] & 1, 1);
    EXPECT_EQ(vx.originalBadTable(), table);
    EXPECT_TRUE(vx.flash().IsBad(2, 1, 1, 700));
    EXPECT_TRUE(vx.flash().IsBad(3, 0, 0, 1500));
    EXPECT_FALSE(vx.flash().IsBad(2, 1, 0, 700));
    const Bytes original = Half(*drive, false);
    EXPECT_TRUE(Bit(original, 1, 2, 1, 700));
    EXPECT_FALSE(Bit(original, 0, 0, 0, 100));  // the old table is gone
    // The flag is the controller's RAM: a reset forgets it, the table stays.
    Bytes answer(512);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512));
    EXPECT_EQ(FlashId(*drive)[1] & 1, 0);
    EXPECT_EQ(vx.originalBadTable(), table);
}

TEST(Vx7081BadTablesTest, OnlyTheMpispRestoresAndOnlyATableItWasGiven) {
    const Bytes table = TableWith({{0, 0, 0, 50}});
    for (const char* state : {"FwState=0\n", "FwState=2\n"}) {
        SCOPED_TRACE(state);
        auto drive = MakeDrive(state);
        EXPECT_FALSE(WritePiece(*drive, table, 0));
        EXPECT_FALSE(Restore(*drive));
        EXPECT_FALSE(Model(*drive).flash().IsBad(0, 0, 0, 50));
    }
    auto drive = MakeDrive("FwState=1\n");
    EXPECT_FALSE(Restore(*drive));  // no piece written
    EXPECT_FALSE(WritePiece(*drive, Bytes(5 * 65536), 4));
    Bytes status;
    EXPECT_FALSE(VendorWrite(*drive, {0xF1, 0x11, 0}, table.data(), 32768, &status) &&
                 status[0] == 0);  // a piece is 64 KiB
    EXPECT_EQ(FlashId(*drive)[1] & 1, 0);
}

TEST(Vx7081BadTablesTest, ARestoreThatDoesNotTakeAnswersButChangesNothing) {
    auto drive = MakeDrive("FwState=1\nBadTableRestoreFails=1\nBadBlocks=0:0:0:100\n");
    const Bytes before = Model(*drive).originalBadTable();
    ASSERT_TRUE(WritePiece(*drive, TableWith({{0, 1, 0, 60}}), 0));
    EXPECT_TRUE(Restore(*drive));
    EXPECT_EQ(FlashId(*drive)[1] & 1, 0);
    EXPECT_EQ(Model(*drive).originalBadTable(), before);
    EXPECT_FALSE(Model(*drive).flash().IsBad(1, 0, 0, 60));
}

TEST(Vx7081BadTablesTest, RigKeysOutOfShapeAreRefused) {
    for (const char* keys : {"MarkBadRecords=1:2:3\n", "MarkBadRecords=1:2:3:4:5:6:7:8:9:10\n",
                             "MarkBadRecords=70000:0:0:0:0:0:0:0:0\n", "BadTablePages=16\n",
                             "BadTablePages=16:300\n", "BadTableRestoreFails=2\n"}) {
        SCOPED_TRACE(keys);
        std::string error;
        EXPECT_FALSE(sim::Rig::FromText(
            "[Drive0]\nController=VX7081\nSectors=0x400000\n" + std::string(keys), &error));
        EXPECT_NE(error.find("not a valid value"), std::string::npos);
    }
}

}  // namespace
