// The TLC side of the simulated VX7093: the table it answers, word lines
// programmed and read by program step through the same flash array the
// other page commands use (with its faults), and what the cells refuse.
#include "sim/drive/vx_tlc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/drive.h"
#include "sim/drive/drive_support.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"

namespace ps = platform::storage;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPageBytes = 16384;      // the default geometry's, two planes
constexpr uint32_t kSpan = 2 * kPageBytes;  // one page over both planes
constexpr uint8_t kSpanSectors = kSpan / 512;
constexpr uint16_t kTlcBlock = 20;  // the first TLC block is 16

uint8_t Vendor(sim::Drive& drive, uint8_t features, uint8_t count, uint8_t flags, uint8_t* data,
               uint32_t length) {
    return drivetest::Ata(drive, {features, count, 0x58, 0x52, 0x56, 0xE0, 0xF0}, flags, data,
                          length)
        .status();
}

// One vendor command on the direct road: its block, then its data phase.
bool Command(sim::Drive& drive, const Bytes& block16, Bytes& data) {
    Bytes sector(512, 0);
    std::memcpy(sector.data(), block16.data(), 16);
    if (Vendor(drive, 0x55, 1, ps::kAtaDataOut, sector.data(), 512) & 0x01) return false;
    const uint8_t flags = block16[0] == 0xF1 ? ps::kAtaDataOut : ps::kAtaDataIn;
    const auto count = static_cast<uint8_t>(data.size() / 512);
    return (Vendor(drive, block16[1], count, flags, data.data(),
                   static_cast<uint32_t>(data.size())) &
            0x01) == 0;
}

Bytes PageBlock(uint8_t dir, uint16_t block, uint32_t page, uint32_t sectors) {
    Bytes b(16, 0);
    b[0] = dir;
    b[1] = dir == 0xF1 ? 0x0B : 0x0A;
    b[2] = static_cast<uint8_t>(block >> 8);
    b[3] = static_cast<uint8_t>(block);
    b[4] = static_cast<uint8_t>(page);
    b[7] = static_cast<uint8_t>(page >> 8);
    b[11] = static_cast<uint8_t>(sectors);
    return b;
}

// Different bytes for every word line and every byte of it.
Bytes WordLineData(uint32_t w, uint32_t pages) {
    Bytes d(pages * kSpan);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 7 + w * 29 + i / 509);
    return d;
}

sim::VxProfile Isp(uint8_t layout = 3) {
    sim::VxProfile p;
    p.initialState = sim::VxFwState::kIsp;
    p.ispInstalled = true;
    p.tlcLayout = layout;
    return p;
}

struct Tlc {
    explicit Tlc(sim::VxProfile profile = Isp()) {
        sim::DriveConfig config;
        config.sectors = 1 << 20;
        config.timeoutMicrosPerSecond = 0;
        drive = std::make_unique<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
    }
    sim::VxController& vx() { return dynamic_cast<sim::VxController&>(drive->controller()); }
    std::optional<Bytes> Table(uint8_t sectors = 8) {
        Bytes b(16, 0);
        b[0] = 0xF0;
        b[1] = 0x22;
        b[11] = sectors;
        Bytes data(4096);
        if (!Command(*drive, b, data)) return std::nullopt;
        return data;
    }
    bool Program(uint16_t block, uint32_t step, const Bytes& data) {
        Bytes copy = data;
        return Command(*drive, PageBlock(0xF1, block, step, data.size() / 512), copy);
    }
    std::optional<Bytes> Read(uint16_t block, uint32_t step, uint32_t pages) {
        Bytes data(pages * kSpan);
        if (!Command(*drive, PageBlock(0xF0, block, step, pages * kSpanSectors), data)) {
            return std::nullopt;
        }
        return data;
    }
    bool Erase(uint16_t block) {
        Bytes b(16, 0);
        b[0] = 0xF0;
        b[1] = 0x0C;
        b[2] = static_cast<uint8_t>(block >> 8);
        b[3] = static_cast<uint8_t>(block);
        Bytes answer(512);
        return Command(*drive, b, answer);
    }
    // One physical page of one plane, data only.
    Bytes Physical(uint16_t block, uint32_t page, int plane) {
        Bytes raw(vx().flash().geometry().rawPageBytes());
        EXPECT_TRUE(vx().flash().Read({0, 0, plane, block, page}, raw.data()));
        raw.resize(kPageBytes);
        return raw;
    }
    std::unique_ptr<sim::Drive> drive;
};

// ---- the layout ----

TEST(VxTlcLayoutTest, EveryWordLineGetsAPassPerPageAndCompletesInOrder) {
    const struct {
        uint8_t type;
        std::vector<uint32_t> head;       // the first steps' word lines
        std::vector<uint32_t> completes;  // the step of the last pass of word lines 0, 1, ...
    } cases[] = {
        {3, {0, 1, 2, 1, 3, 4, 3, 2, 5, 4, 3}, {0, 3, 7, 10, 13, 16}},
        {1, {0, 1, 0, 2, 1, 0, 3, 2, 1, 4, 3, 2}, {5, 8, 11, 14, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        const sim::VxTlcLayout layout(c.type, 576);
        for (uint32_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(*layout.WordLineOf(i), c.head[i]);
        for (uint32_t w = 0; w < c.completes.size(); ++w) {
            uint32_t last = 0;
            for (uint32_t i = 0; i < layout.steps(); ++i) {
                if (*layout.WordLineOf(i) == w) last = i;
            }
            EXPECT_EQ(last, c.completes[w]) << "word line " << w;
        }
        // Each word line as often as it has pages, its pages right after
        // the previous one's, all inside the block; nothing past the last step.
        uint32_t page = 0;
        for (uint32_t w = 0; w < layout.wordLines(); ++w) {
            uint32_t passes = 0;
            for (uint32_t i = 0; i < layout.steps(); ++i) passes += *layout.WordLineOf(i) == w;
            EXPECT_EQ(passes, layout.PagesOf(w)) << "word line " << w;
            EXPECT_EQ(layout.FirstPageOf(w), page);
            page += layout.PagesOf(w);
        }
        EXPECT_LE(page, 576u);
        EXPECT_GT(page + 3, 576u) << "room for another word line is left";
        EXPECT_FALSE(layout.WordLineOf(layout.steps()).has_value());
    }
    EXPECT_EQ(sim::VxTlcLayout(3, 576).PagesOf(0), 1u);
    EXPECT_EQ(sim::VxTlcLayout(3, 576).PagesOf(2), 2u);
    EXPECT_EQ(sim::VxTlcLayout(3, 576).PagesOf(3), 3u);
    EXPECT_EQ(sim::VxTlcLayout(0, 576).PagesOf(0), 3u);
    // A short block ends its sequence with the passes its word lines still lack.
    const sim::VxTlcLayout tiny(1, 6);
    ASSERT_EQ(tiny.steps(), 6u);
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < 6; ++i) order.push_back(*tiny.WordLineOf(i));
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));
}

TEST(VxTlcTest, OnlyAnIspOnTlcFlashAnswersTheTable) {
    Tlc drive;
    const auto table = drive.Table();
    ASSERT_TRUE(table.has_value());
    const sim::VxTlcLayout layout(3, 576);
    EXPECT_EQ((*table)[0] << 8 | (*table)[1], static_cast<int>(layout.wordLines()));
    EXPECT_EQ((*table)[2] << 8 | (*table)[3], 16);
    EXPECT_EQ((*table)[4], 3);
    for (uint32_t i = 0; i < layout.steps(); ++i) {
        ASSERT_EQ((*table)[16 + i], *layout.WordLineOf(i)) << i;
    }
    EXPECT_TRUE(std::all_of(table->begin() + 16 + layout.steps(), table->end(),
                            [](uint8_t b) { return b == 0xFF; }));

    EXPECT_FALSE(drive.Table(1).has_value()) << "the firmware answers the whole table or nothing";
    sim::VxProfile slc = Isp();
    slc.flashType = 1;
    EXPECT_FALSE(Tlc(slc).Table().has_value());
    sim::VxProfile rom;
    EXPECT_FALSE(Tlc(rom).Table().has_value()) << "ROM code knows no TLC layout";
}

// ---- word lines ----

TEST(VxTlcTest, WordLinesWrittenByStepReadBackFromEveryStepThatNamesThem) {
    for (uint8_t type : {uint8_t{3}, uint8_t{1}}) {
        SCOPED_TRACE(int(type));
        Tlc drive(Isp(type));
        const sim::VxTlcLayout layout(type, 576);
        constexpr uint32_t kSteps = 12;
        for (uint32_t i = 0; i < kSteps; ++i) {
            const uint32_t w = *layout.WordLineOf(i);
            ASSERT_TRUE(drive.Program(kTlcBlock, i, WordLineData(w, layout.PagesOf(w)))) << i;
        }
        for (uint32_t i = 0; i < kSteps; ++i) {
            const uint32_t w = *layout.WordLineOf(i);
            const auto got = drive.Read(kTlcBlock, i, layout.PagesOf(w));
            ASSERT_TRUE(got.has_value()) << i;
            EXPECT_EQ(*got, WordLineData(w, layout.PagesOf(w))) << "step " << i;
        }
        // The data sit in the word line's physical pages, plane after plane.
        const uint32_t w = *layout.WordLineOf(4);
        const Bytes data = WordLineData(w, layout.PagesOf(w));
        for (uint32_t u = 0; u < layout.PagesOf(w); ++u) {
            for (int plane : {0, 1}) {
                const size_t at = (u * 2 + plane) * kPageBytes;
                EXPECT_EQ(drive.Physical(kTlcBlock, layout.FirstPageOf(w) + u, plane),
                          Bytes(data.begin() + at, data.begin() + at + kPageBytes));
            }
        }
    }
}

TEST(VxTlcTest, TheCellsRefuseStepsOutOfTheBlockOrOutOfOrder) {
    Tlc drive;
    const sim::VxTlcLayout layout(3, 576);
    const Bytes three = WordLineData(0, 3);
    // Past the last step there is no word line to read or write.
    EXPECT_FALSE(drive.Read(kTlcBlock, layout.steps(), 3).has_value());
    EXPECT_FALSE(drive.Program(kTlcBlock, layout.steps(), three));
    // Step 4 passes over word line 3, of three pages: two pages are not it.
    EXPECT_FALSE(drive.Read(kTlcBlock, 4, 2).has_value());
    EXPECT_FALSE(drive.Program(kTlcBlock, 4, WordLineData(3, 2)));

    ASSERT_TRUE(drive.Program(kTlcBlock, 4, WordLineData(3, 3)));
    EXPECT_FALSE(drive.Program(kTlcBlock, 4, WordLineData(3, 3))) << "the same step twice";
    EXPECT_FALSE(drive.Program(kTlcBlock, 2, WordLineData(2, 2))) << "a step behind the last";
    ASSERT_TRUE(drive.Program(kTlcBlock, 6, WordLineData(3, 3))) << "steps may be skipped";
    // Another block starts afresh.
    EXPECT_TRUE(drive.Program(kTlcBlock + 1, 2, WordLineData(2, 2)));

    // An erase gives the block back.
    ASSERT_TRUE(drive.Erase(kTlcBlock));
    EXPECT_EQ(*drive.Read(kTlcBlock, 4, 3), Bytes(3 * kSpan, 0xFF));
    const Bytes fresh = WordLineData(9, 2);
    EXPECT_TRUE(drive.Program(kTlcBlock, 2, fresh));
    EXPECT_EQ(*drive.Read(kTlcBlock, 7, 2), fresh) << "step 7 is word line 2's last pass";
}

TEST(VxTlcTest, PageFaultsHitTheWordLinesTheirPagesBelongTo) {
    // Layout 3: word line 1 is pages 1-2, word line 2 pages 3-4, word line 3 pages 5-7.
    sim::VxProfile profile = Isp();
    profile.flashFaults.flip = {{kTlcBlock, 2, 2}};
    profile.flashFaults.flipByte = 100;
    profile.flashFaults.flipMask = 0x24;
    profile.flashFaults.unreadable = {{kTlcBlock, 6, 6}};
    profile.flashFaults.dropPrograms = {{kTlcBlock, 3, 4}};
    Tlc drive(profile);
    const sim::VxTlcLayout layout(3, 576);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t w = *layout.WordLineOf(i);
        ASSERT_TRUE(drive.Program(kTlcBlock, i, WordLineData(w, layout.PagesOf(w)))) << i;
    }
    // Word line 1's second page reads flipped on both planes, from both of its steps.
    Bytes flipped = WordLineData(1, 2);
    flipped[kSpan + 100] ^= 0x24;
    flipped[kSpan + kPageBytes + 100] ^= 0x24;
    EXPECT_EQ(*drive.Read(kTlcBlock, 1, 2), flipped);
    EXPECT_EQ(*drive.Read(kTlcBlock, 3, 2), flipped);
    // Word line 2's program was dropped: it reads erased; word line 3 cannot be read.
    EXPECT_EQ(*drive.Read(kTlcBlock, 2, 2), Bytes(2 * kSpan, 0xFF));
    EXPECT_FALSE(drive.Read(kTlcBlock, 4, 3).has_value());
    EXPECT_EQ(*drive.Read(kTlcBlock, 0, 1), WordLineData(0, 1));
}

// A page over both planes in an SLC block reads back as it was written,
// while a read of one plane's raw page stays what it was.
TEST(VxTlcTest, OnePageOverEveryPlaneReadsAsItWasWritten) {
    Tlc drive;
    const Bytes data = WordLineData(5, 1);
    ASSERT_TRUE(drive.Program(9, 7, data));
    EXPECT_EQ(*drive.Read(9, 7, 1), data);
    EXPECT_FALSE(drive.Read(9, 7, 2).has_value()) << "two pages of an SLC block are no word line";
    Bytes raw(1024);
    ASSERT_TRUE(Command(*drive.drive, PageBlock(0xF0, 9, 7, 2), raw));
    EXPECT_EQ(raw, Bytes(data.begin(), data.begin() + 1024));
    // One page of a TLC block that is not a step's word line is just that page.
    ASSERT_TRUE(drive.Program(kTlcBlock, 9, data));
    EXPECT_EQ(*drive.Read(kTlcBlock, 9, 1), data);
}

TEST(VxTlcTest, RigKeysSetTheFlashTypeAndTheLayout) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[Drive0]\r\nSectors=8192\r\nController=VX7093\r\nFlashType=1\r\nTlcLayout=0\r\n", &error);
    ASSERT_NE(rig, nullptr) << error;
    const auto& vx = dynamic_cast<sim::VxController&>(rig->drive(0)->controller());
    EXPECT_EQ(vx.profile().flashType, 1);
    EXPECT_EQ(vx.profile().tlcLayout, 0);
    for (const char* bad : {"FlashType=4", "FlashType=0", "TlcLayout=256"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            sim::Rig::FromText(
                std::string("[Drive0]\r\nSectors=8192\r\nController=VX7093\r\n") + bad, &error),
            nullptr);
        EXPECT_NE(error.find(std::string(bad).substr(0, 8)), std::string::npos) << error;
    }
}

}  // namespace
