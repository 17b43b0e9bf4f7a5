// The reliability-test outcome the simulated VX7081 keeps: its result block
// as F0 BC lays it out (and cuts it at the length asked for), its limits in
// the ISP image's header, the erase cycles F0 BD counts, and its rig keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

uint16_t Le16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t Le32At(const Bytes& b, size_t at) {
    return Le16At(b, at) | static_cast<uint32_t>(Le16At(b, at + 2)) << 16;
}

Bytes RdtBlock(sim::Drive& drive, uint8_t sectors, bool* ok = nullptr) {
    Knock(drive);
    Bytes block(sectors * 512u, 0xEE);
    const bool read = VendorRead(drive, {0xF0, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0, sectors},
                                 block.data(), static_cast<uint32_t>(block.size()));
    if (ok != nullptr) *ok = read;
    return block;
}

TEST(Vx7081RdtTest, ResultBlockLayout) {
    auto drive = MakeDrive(
        "FwState=2\nRdtRunTime=0x12345\nRdtMaxTemp=66\nRdtEccDumpBlock=0x0321\n"
        "RdtMaxEcc=700:9:61:1:3:1\nRdtEccFails=700:9:61:1:3:1:900 701:2:5:0:0:0\n"
        "RdtProgramFails=10:1:0:1:2:0:15:3\nRdtEraseFails=11:0:0:0:1:1:16\n");
    bool ok = false;
    const Bytes b = RdtBlock(*drive, 8, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Le32At(b, 0), 0x12345u);
    EXPECT_EQ(Le16At(b, 4), 2);
    EXPECT_EQ(Le16At(b, 6), 1);
    EXPECT_EQ(Le16At(b, 8), 1);
    EXPECT_EQ(Le16At(b, 10), 0x0321);
    EXPECT_EQ(Text(b, 12, 3), "RDT");
    EXPECT_EQ(b[31], 66);
    // The largest ECC event, then the records in list order.
    struct Row {
        size_t at;
        uint16_t block, page;
        uint8_t source, ecc, ce, channel;
        uint16_t erase;
        uint8_t plane;
    };
    const Row rows[] = {
        {32, 700, 9, 0, 61, 1, 3, 0, 1}, {64, 700, 9, 0, 61, 1, 3, 900, 1},
        {96, 701, 2, 0, 5, 0, 0, 0, 0},  {128, 10, 1, 3, 0, 1, 2, 15, 0},
        {160, 11, 0, 2, 0, 0, 1, 16, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(Le16At(b, r.at + 2), r.block);
        EXPECT_EQ(Le16At(b, r.at + 4), r.page);
        EXPECT_EQ(b[r.at + 6], r.source);
        EXPECT_EQ(b[r.at + 7], r.ecc);
        EXPECT_EQ(b[r.at + 8], r.ce);
        EXPECT_EQ(b[r.at + 9], r.channel);
        EXPECT_EQ(Le16At(b, r.at + 14), r.erase);
        EXPECT_EQ(b[r.at + 16], r.plane);
    }
    // Nothing after the last record.
    for (size_t i = 192; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
}

// A drive that never ran its RDT; a firmware that is not the ISP.
TEST(Vx7081RdtTest, NoResultAndNoIsp) {
    auto fresh = MakeDrive("FwState=2\n");
    const Bytes empty = RdtBlock(*fresh, 8);
    EXPECT_EQ(Le32At(empty, 0), 0u);
    EXPECT_EQ(Le16At(empty, 4), 0);
    EXPECT_EQ(Text(empty, 12, 3), std::string(3, '\0'));
    auto forced = MakeDrive("FwState=2\nRdtTag=1\n");
    EXPECT_EQ(Text(RdtBlock(*forced, 8), 12, 3), "RDT");

    auto untagged = MakeDrive("FwState=2\nRdtRunTime=5\nRdtTag=0\n");
    EXPECT_EQ(Text(RdtBlock(*untagged, 1), 12, 3), std::string(3, '\0'));

    auto rom = MakeDrive("RdtRunTime=5\n");
    bool ok = true;
    RdtBlock(*rom, 1, &ok);
    EXPECT_FALSE(ok);
}

// The block is as long as asked: the records past it are not there, the
// counts still announce them all.
TEST(Vx7081RdtTest, ShortReadKeepsTheCountsAndCutsTheRecords) {
    std::string fails;
    for (int i = 0; i < 20; ++i) fails += " " + std::to_string(i + 1) + ":0:1:0:0:0";
    auto drive = MakeDrive("FwState=2\nRdtRunTime=5\nRdtEccFails=" + fails + "\n");
    const Bytes b = RdtBlock(*drive, 1);  // 14 records fit in 512 bytes
    EXPECT_EQ(Le16At(b, 4), 20);
    EXPECT_EQ(Le16At(b, 64 + 32 * 13 + 2), 14);

    auto announcing = MakeDrive("FwState=2\nRdtRunTime=5\nRdtCounts=300:2:1\n");
    const Bytes c = RdtBlock(*announcing, 8);
    EXPECT_EQ(Le16At(c, 4), 300);
    EXPECT_EQ(Le16At(c, 6), 2);
    EXPECT_EQ(Le16At(c, 8), 1);
}

// The limits sit where the CID step writes them: the first page of the
// first ISP copy, which the host reads with F0 0A mode 0x05.
TEST(Vx7081RdtTest, LimitsInTheIspImageHeader) {
    for (const bool set : {true, false}) {
        auto drive = MakeDrive(set ? "FwState=2\nRdtLimits=75:9:4:3\n" : "FwState=2\n");
        const Bytes id = FlashId(*drive);
        Bytes page(2560, 0xEE);
        ASSERT_TRUE(VendorRead(*drive, {0xF0, 0x0A, id[564], id[565], 0, 0, 0, 0, 0x05, 0, 0, 5},
                               page.data(), 2560));
        EXPECT_EQ(page[441], set ? 75 : 0);
        EXPECT_EQ(page[445], set ? 9 : 0);
        EXPECT_EQ(page[446], set ? 4 : 0);
        EXPECT_EQ(page[447], set ? 3 : 0);
        // The drive still boots the copy that carries them.
        EXPECT_EQ(sim::Vx7081State::kIsp, Model(*drive).state());
        EXPECT_EQ(Model(*drive).bootCopy(), 0);
    }
}

TEST(Vx7081RdtTest, EraseCyclesAreCounted) {
    auto drive = MakeDrive("FwState=2\nRdtEraseCycles=20:500 21:7\n");
    Knock(*drive);
    Bytes table(32768, 0xEE);
    ASSERT_TRUE(VendorRead(*drive, {0xF0, 0xBD}, table.data(), 32768));
    EXPECT_EQ(Le32At(table, 4 * 20), 500u);
    EXPECT_EQ(Le32At(table, 4 * 21), 7u);
    EXPECT_EQ(Le32At(table, 4 * 22), 0u);
}

TEST(Vx7081RdtTest, BadKeysAreRefused) {
    for (const char* bad :
         {"RdtRunTime=0x100000000", "RdtTag=2", "RdtMaxTemp=256", "RdtEccDumpBlock=0x10000",
          "RdtMaxEcc=1:2:3", "RdtEccFails=1:2:3:4:5:6:7:8:9", "RdtProgramFails=1:2:x:4:5:6",
          "RdtEraseFails=70000:0:0:0:0:0", "RdtCounts=1:2", "RdtLimits=1:2:3:256",
          "RdtEraseCycles=99999:1", "RdtEraseCycles=5"}) {
        std::string error;
        auto rig =
            sim::Rig::FromText(std::string("[Drive0]\nController=VX7081\n") + bad + "\n", &error);
        EXPECT_FALSE(rig) << bad;
        const std::string key(bad, std::strchr(bad, '=') - bad);
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
}

}  // namespace
