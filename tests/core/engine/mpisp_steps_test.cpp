// MPISP in one call, the bad-block text, the ISP read-back from the flash
// and the find-info-block command, on the simulated controller.
#include "engine/mpisp_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "devio/vendor_wrappers.h"
#include "platform/ini.h"
#include "tests/core/engine/engine_support.h"

namespace enginetest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

const std::string kRule(59, '-');

// The summary's lines for a table of totals, before the detail lines.
std::vector<std::string> SummaryLines(const int32_t counts[4][8]) {
    std::vector<std::string> lines = {"<< Too Much Bad Information : Total Count >>", kRule,
                                      "     CH0     CH1     CH2     CH3"};
    for (int ce = 0; ce < 8; ++ce) {
        char line[64];
        std::snprintf(line, sizeof line, "CE%d  %.4d    %.4d    %.4d    %.4d", ce, counts[0][ce],
                      counts[1][ce], counts[2][ce], counts[3][ce]);
        lines.push_back(line);
    }
    lines.push_back("");
    lines.push_back("<< Too Much Bad Information : Detail Block >>");
    lines.push_back(kRule);
    return lines;
}

TEST(DumpBadBlocksByPlaneTest, OneCeByteGivesALinePerBadPlaneAndTheTotals) {
    std::vector<uint8_t> map(6 * 32, 0);
    map[5 * 32 + 2 * 4] =
        0x93;  // block 5, CE 2: channel 0 planes 0 and 1, channel 1 planes 0 and 3
    int32_t counts[4][8] = {};
    counts[3][7] = 5;  // the caller's earlier count stays in the totals
    std::string text;
    DumpBadBlocksByPlane(map, 6, 0, counts, text);
    EXPECT_EQ(counts[0][2], 2);
    EXPECT_EQ(counts[1][2], 2);
    EXPECT_EQ(counts[3][7], 5);
    const std::vector<std::string> expected = {
        "<< Too Much Bad Information : Total Count >>",
        kRule,
        "     CH0     CH1     CH2     CH3",
        "CE0  0000    0000    0000    0000",
        "CE1  0000    0000    0000    0000",
        "CE2  0002    0002    0000    0000",
        "CE3  0000    0000    0000    0000",
        "CE4  0000    0000    0000    0000",
        "CE5  0000    0000    0000    0000",
        "CE6  0000    0000    0000    0000",
        "CE7  0000    0000    0000    0005",
        "",
        "<< Too Much Bad Information : Detail Block >>",
        kRule,
        "CH0/CE2/Plane0 Block5",
        "CH0/CE2/Plane1 Block5",
        "CH1/CE2/Plane0 Block5",
        "CH1/CE2/Plane3 Block5",
    };
    EXPECT_EQ(Lines(text), expected);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(DumpBadBlocksByPlaneTest, BytesTwoAndThreeAndBlocksPastTheCountAreNotRead) {
    std::vector<uint8_t> map(4 * 32, 0);
    map[0 * 32 + 7 * 4 + 1] = 0x21;  // block 0, CE 7: channel 2 plane 0, channel 3 plane 1
    map[0 * 32 + 3 * 4 + 2] = 0xFF;  // not a channel field
    map[0 * 32 + 3 * 4 + 3] = 0xFF;
    map[3 * 32] = 0x01;  // block 3 lies past the count
    int32_t counts[4][8] = {};
    std::string text;
    DumpBadBlocksByPlane(map, 3, 0, counts, text);
    std::vector<std::string> expected = SummaryLines(counts);
    expected.push_back("CH2/CE7/Plane0 Block0");
    expected.push_back("CH3/CE7/Plane1 Block0");
    EXPECT_EQ(Lines(text), expected);
    EXPECT_EQ(counts[2][7], 1);
    EXPECT_EQ(counts[3][7], 1);
    EXPECT_EQ(counts[0][0], 0);
}

TEST(DumpBadBlocksByPlaneTest, ZeroBlocksGiveTheSummaryAloneAndEarlierTextBecomesDetail) {
    int32_t counts[4][8] = {};
    std::string text;
    DumpBadBlocksByPlane({}, 0, 0, counts, text);
    EXPECT_EQ(Lines(text), SummaryLines(counts));
    // A count that asks for more blocks than the map holds reads only those.
    std::vector<uint8_t> map(2 * 32, 0);
    map[32] = 0x10;  // block 1, CE 0, channel 1 plane 0
    text = "earlier\r\n";
    DumpBadBlocksByPlane(map, 1000, 0, counts, text);
    std::vector<std::string> expected = SummaryLines(counts);
    expected.push_back("earlier");
    expected.push_back("CH1/CE0/Plane0 Block1");
    EXPECT_EQ(Lines(text), expected);
}

TEST(DumpBadBlocksByPlaneTest, DetailStopsNearTheLimitWhileTheTotalsStayWhole) {
    std::vector<uint8_t> map(1024 * 32, 0);
    for (size_t block = 0; block < 1024; ++block) {
        for (int ce = 0; ce < 8; ++ce) {
            map[block * 32 + ce * 4] = 0xFF;
            map[block * 32 + ce * 4 + 1] = 0xFF;
        }
    }
    int32_t counts[4][8] = {};
    std::string text;
    DumpBadBlocksByPlane(map, 1024, 0, counts, text);
    const std::vector<std::string> lines = Lines(text);
    const size_t summary = SummaryLines(counts).size();
    ASSERT_GT(lines.size(), summary);
    const size_t detailLines = lines.size() - summary;
    int32_t total = 0;
    for (const auto& channel : counts) {
        for (int32_t count : channel) total += count;
    }
    // Every counted plane has its line; the detail ends at the first CE
    // pass that starts at or past the limit.
    EXPECT_EQ(static_cast<size_t>(total), detailLines);
    size_t detailBytes = 0;
    for (size_t i = summary; i < lines.size(); ++i) detailBytes += lines[i].size() + 2;
    EXPECT_GE(detailBytes, kBadDetailLimit);
    EXPECT_LT(detailBytes, kBadDetailLimit + 16 * 32);
    EXPECT_LT(total, 1024 * 8 * 16);
}

class MpispStepTest : public EngineTest {
  protected:
    void PrepareIsp() {
        profile_.initialState = sim::VxFwState::kIsp;
        profile_.ispInstalled = true;
        Prepare();
        test_->ResetPortRun();
    }
};

TEST_F(MpispStepTest, DlMpispTakesAProducedDriveToMpisp) {
    PrepareIsp();
    EXPECT_EQ(DL_MPISP(test_.get()), 1) << ResultText();
    EXPECT_EQ(vx().state(), sim::VxFwState::kMpisp);
    const std::vector<uint8_t> codes = Opcodes();
    const auto at = [&](uint8_t code) { return std::find(codes.begin(), codes.end(), code); };
    ASSERT_NE(at(0x60), codes.end());
    EXPECT_LT(at(0x2C), at(0x28));
    EXPECT_LT(at(0x28), at(0x60));
}

TEST_F(MpispStepTest, DlMpispStopsAtAFailingShimWithItsCodes) {
    profile_.hangOpcode = 0x28;
    PrepareIsp();
    EXPECT_EQ(DL_MPISP(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrActiveShim);
    EXPECT_EQ(test_->commandStatusValue, 2);
    const std::vector<uint8_t> codes = Opcodes();
    EXPECT_EQ(std::find(codes.begin(), codes.end(), 0x60), codes.end());
    EXPECT_NE(vx().state(), sim::VxFwState::kMpisp);
}

// The ISP read-back reads the copies where the drive's geometry places them:
// block B of the copy is physical block B / dies, CE (B mod dies) / CEs,
// channel (B mod dies) mod CEs. The simulated drive has 8 dies, 2 CEs, 16 KB
// pages and 2 planes, its copies in blocks 2 and 3: CE 1 channel 0 and
// CE 1 channel 1 of physical block 0.
class ReadIspTest : public MpispStepTest {
  protected:
    static constexpr uint32_t kOffset = 2080;
    static constexpr uint32_t kBytes = 786432;
    static constexpr uint32_t kPage = 16384;

    void SetUp() override {
        MpispStepTest::SetUp();
        image_.resize(kOffset + kBytes);
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 13 + i / 7);
    }
    // Writes the image's bytes to one copy's die, a page per plane from page 1.
    void Seed(int ce, int channel, int corruptAt = -1) {
        std::vector<uint8_t> page(kPage);
        for (uint32_t k = 0; k * kPage < kBytes; ++k) {
            std::memcpy(page.data(), image_.data() + kOffset + k * kPage, kPage);
            if (corruptAt >= 0 && static_cast<uint32_t>(corruptAt) / kPage == k)
                page[static_cast<uint32_t>(corruptAt) % kPage] ^= 0xFF;
            const sim::FlashAddress at{channel, ce, static_cast<int>(k % 2), 0, 1 + k / 2};
            ASSERT_TRUE(vx().flash().Program(at, page.data(), kPage));
        }
    }
    void UseImage() {
        test_->image.ispImage = image_.data();
        test_->image.ispSize = static_cast<uint32_t>(image_.size());
    }
    std::vector<uint8_t> image_;
};

TEST_F(ReadIspTest, BothCopiesEqualToTheImagePass) {
    PrepareIsp();
    Seed(1, 0);
    Seed(1, 1);
    UseImage();
    EXPECT_EQ(Read_ISP(test_.get()), 1) << ResultText();
    EXPECT_EQ(test_->errorCode, 0u);
    for (const char* name : {"Log file/7093/ReadISP_1.bin", "Log file/7093/ReadISP_2.bin"}) {
        const std::string file = ReadFile(name);
        ASSERT_EQ(file.size(), kBytes) << name;
        EXPECT_EQ(std::memcmp(file.data(), image_.data() + kOffset, kBytes), 0) << name;
    }
    // Every read named its plane in the read type and its die in byte 10.
    for (const auto& r : vx().received()) {
        if (r.sector[1] != 0x0A) continue;
        EXPECT_EQ(r.sector[8] & 0x3F, 17);
        EXPECT_TRUE(r.sector[10] == 8 || r.sector[10] == 9) << int(r.sector[10]);
    }
}

TEST_F(ReadIspTest, FaultsOfTheReadBack) {
    struct Case {
        const char* name;
        int corruptCopy;  // 1 or 2; 0 none
        bool hangRead;    // the raw read times out
        bool shortImage;  // the image lacks the bytes to compare
        uint32_t error;
        int32_t value;
        const char* mismatchFile;
    };
    const Case cases[] = {
        {"copy 2 differs in one byte", 2, false, false, kErrReadIsp2Compare, 0,
         "Log file/7093/ReadISP_2_Mismatch.bin"},
        {"copy 1 differs in one byte", 1, false, false, kErrReadIsp1Compare, 0,
         "Log file/7093/ReadISP_1_Mismatch.bin"},
        {"a read that fails keeps its own error", 0, true, false, kErrReadFlash, 2,
         "Log file/7093/ReadISP_1_Mismatch.bin"},
        {"an image shorter than the copies never matches", 0, false, true, kErrReadIsp1Compare, 0,
         "Log file/7093/ReadISP_1_Mismatch.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(kit().folder + "/Log file/7093");
        profile_.hangOpcode = c.hangRead ? 0x0A : -1;
        PrepareIsp();
        Seed(1, 0, c.corruptCopy == 1 ? 12345 : -1);
        Seed(1, 1, c.corruptCopy == 2 ? 700000 : -1);
        UseImage();
        if (c.shortImage) test_->image.ispSize = kOffset + kBytes - 1;
        EXPECT_EQ(Read_ISP(test_.get()), 0);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(test_->commandStatusValue, c.value);
        EXPECT_TRUE(std::filesystem::exists(kit().folder + "/" + c.mismatchFile));
        // What was collected before the fault, nothing else.
        EXPECT_EQ(ReadFile(c.mismatchFile).size(), c.hangRead ? 0u : kBytes);
        EXPECT_EQ(ReadFile("Log file/7093/ISP_ori.bin").size(), test_->image.ispSize);
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

TEST_F(ReadIspTest, AGeometryWithoutDiesReadsNothing) {
    const std::string config = kit().folder + "/Config/ReadIspAdjust.ini";
    platform::WritePrivateProfileString("TEST", "AdjustChannelCE", "1", config.c_str());
    PrepareIsp();
    std::snprintf(test_->image.configPath, sizeof test_->image.configPath, "%s", config.c_str());
    UseImage();
    EXPECT_EQ(Read_ISP(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrChannelDieZero);
    const std::vector<uint8_t> sent = Opcodes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x0A), 0);
    // Masks in [TEST], where no dialog writes them, count no die.
    platform::WritePrivateProfileString("TEST", "RestrictCH0CE", "3", config.c_str());
    EXPECT_EQ(Read_ISP(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrChannelDieZero);
    // With the channel/CE dialog's masks ([CID]) the dies are counted from
    // them: 2 + 1 dies.
    platform::WritePrivateProfileString("CID", "RestrictCH0CE", "3", config.c_str());
    platform::WritePrivateProfileString("CID", "RestrictCH1CE", "1", config.c_str());
    vx().SetReceivedLog(true);
    Read_ISP(test_.get());
    bool logged = false;
    for (const auto& r : vx().received()) {
        if (r.sector[1] != 0x0A) continue;
        // Block 2 of 3 dies, 2 CEs: physical 0, CE 1, channel 0.
        EXPECT_EQ(r.sector[2] << 8 | r.sector[3], 0);
        EXPECT_EQ(r.sector[10], 8);
        logged = true;
        break;
    }
    EXPECT_TRUE(logged);
}

TEST_F(MpispStepTest, FindInfoBlockNeedsTheIspCopies) {
    PrepareIsp();
    EXPECT_EQ(Find_INFO_BLOCK(test_.get()), 1);
    EXPECT_EQ(test_->errorCode, 0u);
    test_.reset();
    ps::CloseDrive(handle_);
    handle_ = ps::kInvalidDriveHandle;
    profile_ = {};
    profile_.initialState = sim::VxFwState::kRomCode;  // a fresh drive has none
    Prepare();
    EXPECT_EQ(Find_INFO_BLOCK(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrFindInfoBlock);
    EXPECT_NE(test_->commandStatusValue, 0);
}

}  // namespace
}  // namespace enginetest
