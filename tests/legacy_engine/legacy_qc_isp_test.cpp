// What the QC reads out of a finished VX7081's flash: the settings page and
// the training margins of the information block, both ISP copies read back
// against the run's image, and the new-bad check.
#include "legacy_engine/legacy_qc_isp.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "sim/drive/vx7081_isp_image.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

sim::Vx7081IspIdentity Identity(const std::string& serial) {
    sim::Vx7081IspIdentity identity;
    identity.model = "VX7081 QC";
    identity.serial = serial;
    identity.revision = "V2.10";
    return identity;
}

class QcIspTest : public Vx7081JobTest {
  protected:
    // A drive running MPISP that takes the run's image through Download ISP
    // and boots it, as the run leaves it for QC.
    void Produce(const std::string& keys, const Bytes& image) {
        Install("FwState=1\n" + keys);
        if (HasFatalFailure()) return;
        SetImage(image);
        ASSERT_EQ(DL_ISP7081(&job_), 1) << job_.DetailCode;
        ASSERT_EQ(DoResetCPU7081(&job_), 1);
        ASSERT_EQ(vx().state(), sim::Vx7081State::kIsp);
        ReadReply();
    }
    // The image with the checksum the CID step gives every image a run lays
    // down: a copy without one holds no ISP header.
    void SetImage(const Bytes& image) {
        image_ = image;
        sim::SealVx7081IspHeader(image_);
        job_.IspImage = ImageOf(image_);
        job_.IspImageSize = static_cast<uint32_t>(image_.size());
    }
    void ReadReply() { ASSERT_EQ(ReadFlashID7081(&job_, reply_.data(), 0), 1); }
    int ReadBack() {
        vx().SetReceivedLog(false);
        vx().SetReceivedLog(true);
        job_.ErrorCode = 208;
        job_.DetailCode = job_.SubCode = 0;
        return ReadBackISPForQC7081(&job_, reply_.data(), &out_);
    }
    // The ISP page reads (F0 0A, ISP road) the firmware took: (row, page, die, mode, sectors).
    using Read = std::array<uint8_t, 5>;
    std::vector<Read> UnitReads() {
        std::vector<Read> reads;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == 0xF0 && r.sector[1] == 0x0A && (r.sector[8] & 0x7F) == 0x05) {
                reads.push_back(
                    {r.sector[3], r.sector[4], r.sector[10], r.sector[8], r.sector[11]});
            }
        }
        return reads;
    }
    // Changes one byte of a page in the flash as a cell that lost its
    // charge would: the block of that plane is read, erased and written back.
    void ChangeFlashByte(uint32_t row, uint32_t page, int channel, int ce, uint32_t at) {
        sim::FlashArray& flash = vx().flash();
        const sim::FlashGeometry& g = flash.geometry();
        std::vector<std::pair<uint32_t, Bytes>> kept;
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            if (!flash.Programmed({channel, ce, 0, row, p})) continue;
            Bytes raw(g.rawPageBytes());
            ASSERT_TRUE(flash.Read({channel, ce, 0, row, p}, raw.data()));
            if (p == page) raw[at] ^= 0x5A;
            kept.emplace_back(p, raw);
        }
        ASSERT_TRUE(flash.Erase(channel, ce, 0, row));
        for (const auto& [p, raw] : kept) {
            ASSERT_TRUE(flash.Program({channel, ce, 0, row, p}, raw.data(),
                                      static_cast<uint32_t>(raw.size())));
        }
    }

    std::array<uint8_t, 1024> reply_{};
    QcIspReadBack7081 out_;
    Bytes image_;
};

// ---- the read-back ----

TEST_F(QcIspTest, BothCopiesTheDownloadWroteReadBackEqualToTheImage) {
    struct Case {
        std::string name;
        std::string keys;
        uint32_t body;
        uint32_t unitReads;  // per copy
    } cases[] = {
        // 16 KiB units: 12 body units and the header.
        {"units of 32 sectors", "", 0x30000, 13},
        // 64 KiB units read in halves: both halves of 3 body units and the
        // header's first half.
        {"units of 128 sectors", "Channels=1\nCesPerChannel=2\nPlanes=4\nPageBytes=16384\n",
         sim::kVx7081IspMinBodyBytes, 7},
        {"a page list", "IspPageList=1\n", 0x30000, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Produce(c.keys, sim::MakeVx7081IspImage(Identity("QC0000000001"), c.body));
        if (HasFatalFailure()) return;
        job_.QcOption = 1;
        ASSERT_EQ(ReadBack(), 1) << job_.ErrorCode << "/" << job_.DetailCode;
        EXPECT_EQ(job_.ErrorCode, 208u);
        EXPECT_FALSE(out_.imageMismatch);
        EXPECT_EQ(Bytes(out_.cid, out_.cid + 256),
                  Bytes(image_.begin() + 384, image_.begin() + 640));

        const std::vector<Read> reads = UnitReads();
        ASSERT_EQ(reads.size(), 2 * c.unitReads);
        const std::vector<uint16_t> listed = vx().IspPageList();
        for (size_t i = 0; i < reads.size(); ++i) {
            const Read& r = reads[i];
            EXPECT_EQ(r[0], i < c.unitReads ? 2 : 3) << i;  // copy 0 then copy 1
            if (vx().profile().ispPageList) {
                EXPECT_NE(std::find(listed.begin(), listed.end(), r[1]), listed.end()) << i;
            }
        }
    }
}

TEST_F(QcIspTest, AByteChangedInEitherCopySetsTheMarkOrFails82) {
    // Unit 3 of a copy: page 0, die 3 (channel 3, CE 0); byte 100 of its
    // data, image byte 1024 + 2 x 16384 + 100.
    struct Case {
        int copy;
        bool check2;
    } cases[] = {{0, false}, {1, false}, {0, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "copy " << c.copy << " QcCheck2 " << c.check2);
        Produce("", sim::MakeVx7081IspImage(Identity("QC0000000002")));
        if (HasFatalFailure()) return;
        ChangeFlashByte(2 + c.copy, 0, 3, 0, 100);
        if (HasFatalFailure()) return;
        job_.QcCheck2 = c.check2 ? 1 : 0;
        job_.QcOption = c.check2 ? 0 : 1;
        if (c.check2) {
            EXPECT_EQ(ReadBack(), 1);
            EXPECT_TRUE(out_.imageMismatch);
            EXPECT_EQ(job_.ErrorCode, 208u);
        } else {
            EXPECT_EQ(ReadBack(), 0);
            EXPECT_FALSE(out_.imageMismatch);
            EXPECT_EQ(job_.ErrorCode, 82u);
            EXPECT_EQ(job_.DetailCode, 82u);
        }
    }
}

TEST_F(QcIspTest, WithoutEitherSwitchADifferentCopyIsNotCompared) {
    Produce("", sim::MakeVx7081IspImage(Identity("QC0000000003")));
    ChangeFlashByte(2, 0, 3, 0, 100);
    EXPECT_EQ(ReadBack(), 1);
    EXPECT_FALSE(out_.imageMismatch);
}

TEST_F(QcIspTest, TheHeaderAndTheIdentifyImageAreNotCompared) {
    // The drive fills its IDENTIFY image in itself; the header carries the
    // CID block, which the CID check judges on its own.
    Bytes image = sim::MakeVx7081IspImage(Identity("QC0000000004"));
    Produce("", image);
    for (uint32_t at : {0u, 500u, 1023u, 0x20400u, 0x205FFu}) image[at] ^= 0xFF;
    SetImage(image);
    job_.QcOption = 1;
    EXPECT_EQ(ReadBack(), 1);
    image[0x20600] ^= 0xFF;
    SetImage(image);
    EXPECT_EQ(ReadBack(), 0);
    EXPECT_EQ(job_.ErrorCode, 82u);
}

TEST_F(QcIspTest, AnUnreadableCopyGives209ForTheFirstAnd210ForTheSecondOnly) {
    // A produced drive whose copies are in the flash; pages of the copies'
    // block rows that cannot be read.
    struct Case {
        std::string rows;
        uint32_t error;
    } cases[] = {{"2:1", 209}, {"3:0", 210}, {"2:0 3:1", 209}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Install("FwState=2\nIspInstalled=1\nFlashUnreadablePages=" + c.rows + "\n");
        job_.IspBlockHigh1 = 0;
        job_.IspBlockLow1 = 2;
        job_.IspBlockLow2 = 3;
        SetImage(sim::MakeVx7081IspImage(Identity("QC0000000005")));
        ReadReply();
        EXPECT_EQ(ReadBack(), 0);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.DetailCode, 10u);
    }
}

TEST_F(QcIspTest, AListThatLeavesTooFewPagesEndsAtTheBlocksLastPage) {
    // One die of 4 KiB pages and 64 pages a block: the list names 33 of
    // them, too few for the image's 49 units. The walk stops at page 63.
    Install(
        "FwState=2\nIspPageList=1\nChannels=1\nCesPerChannel=1\nPlanes=1\nPageBytes=4096\n"
        "PagesPerBlock=64\n");
    job_.IspBlockHigh1 = 0;
    job_.IspBlockLow1 = 2;
    job_.IspBlockLow2 = 3;
    SetImage(sim::MakeVx7081IspImage(Identity("QC0000000006")));
    ReadReply();
    ASSERT_NE(reply_[42] & 0x40, 0);
    EXPECT_EQ(ReadBack(), 0);
    EXPECT_EQ(job_.ErrorCode, 209u);
    std::set<uint8_t> pages;
    for (const Read& r : UnitReads()) pages.insert(r[1]);
    const std::vector<uint16_t> listed = vx().IspPageList();
    EXPECT_EQ(pages, std::set<uint8_t>(listed.begin(), listed.end()));
}

TEST_F(QcIspTest, AnImageTheBuffersCannotHoldIsRefusedBeforeAnyCopyIsRead) {
    Produce("", sim::MakeVx7081IspImage(Identity("QC0000000007")));
    for (uint32_t size : {0u, 1024u, kIspBufferBytes + 1}) {
        SCOPED_TRACE(size);
        job_.IspImageSize = size;
        EXPECT_EQ(ReadBack(), 0);
        EXPECT_EQ(job_.DetailCode, kQcIspNoImage);
        EXPECT_EQ(job_.SubCode, kQcIspNoImage);
        EXPECT_TRUE(UnitReads().empty());
    }
    job_.IspImage.reset();
    job_.IspImageSize = static_cast<uint32_t>(image_.size());
    EXPECT_EQ(ReadBack(), 0);
    EXPECT_EQ(job_.DetailCode, kQcIspNoImage);
}

TEST_F(QcIspTest, FailedReadsBeforeTheCopiesGiveTheirCodes) {
    struct Case {
        std::string keys;
        uint32_t code;
    } cases[] = {
        {"FailOpcode=0x0A\n", kQcIspInfoRead},
        {"FailOpcode=0x20\n", kQcIspFlashIdRead},
        {"IspPageList=1\nFailOpcode=0x1B\n", kQcIspListRead},
        {"ReplyUnitSectors=0x30\n", kQcIspGeometry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Install("FwState=2\nIspInstalled=1\n" + c.keys);
        // The reply QC read first names the system block.
        reply_.fill(0);
        SetImage(sim::MakeVx7081IspImage(Identity("QC0000000008")));
        EXPECT_EQ(ReadBack(), 0);
        EXPECT_EQ(job_.DetailCode, c.code);
        EXPECT_EQ(job_.SubCode, c.code);
        EXPECT_EQ(job_.ErrorCode, 208u);
        EXPECT_TRUE(UnitReads().empty());
    }
}

// ---- the settings page and the margins ----

class QcSystemPageTest : public QcIspTest {
  protected:
    void SetUp() override {
        QcIspTest::SetUp();
        Install("FwState=2\nIspInstalled=1\n");
        ReadReply();
        vx().SetReceivedLog(true);
    }
    // Writes the information page again with these bytes changed.
    void RewriteInfoPage(const std::vector<std::pair<uint32_t, uint8_t>>& bytes) {
        sim::FlashArray& flash = vx().flash();
        Bytes raw(flash.geometry().rawPageBytes());
        ASSERT_TRUE(flash.Read({0, 0, 0, 0, 1}, raw.data()));
        for (auto [at, value] : bytes) raw[at] = value;
        ASSERT_TRUE(flash.Erase(0, 0, 0, 0));
        ASSERT_TRUE(flash.Program({0, 0, 0, 0, 1}, raw.data(), static_cast<uint32_t>(raw.size())));
    }
    // The sector counts of the system-page reads: each one F0 0A on page 1
    // of the information block, as system data from die 0.
    std::vector<int> SystemReads() {
        std::vector<int> sectors;
        for (const Bytes& b : Blocks(0x0A)) {
            Bytes head = b;
            head[11] = 0;
            EXPECT_EQ(head, Block({{0, 0xF0}, {1, 0x0A}, {4, 1}, {8, 0x11}}));
            sectors.push_back(b[11]);
        }
        return sectors;
    }
};

TEST_F(QcSystemPageTest, TheSettingsPageIsTheFiveHundredTwelveBytesFrom2558) {
    std::vector<std::pair<uint32_t, uint8_t>> pattern;
    for (uint32_t i = 0; i < 512; ++i)
        pattern.emplace_back(2558 + i, static_cast<uint8_t>(i * 7 + 1));
    pattern.emplace_back(2557, 0xEE);  // just outside, either side
    pattern.emplace_back(3070, 0xEE);
    RewriteInfoPage(pattern);
    uint8_t page[512] = {};
    ASSERT_EQ(ReadISPBlockForQC7081(&job_, reply_.data(), page), 1);
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(page[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    EXPECT_EQ(SystemReads(), std::vector<int>{9});
}

TEST_F(QcSystemPageTest, APageThatCannotBeReadFails) {
    Install("FwState=2\nIspInstalled=1\nFlashUnreadablePages=0:1\n");
    ReadReply();
    uint8_t page[512] = {};
    EXPECT_EQ(ReadISPBlockForQC7081(&job_, reply_.data(), page), 0);
    EXPECT_EQ(CheckISPBlockForQC7081(&job_, reply_.data()), 0);
}

TEST_F(QcSystemPageTest, EveryMarginMustReachTheThreshold) {
    // The model's dies (4 channels x 2 CEs) trained to margins of 6 to 9;
    // the slots without a die keep the widest window.
    struct Case {
        uint8_t option;  // QcOption4: high nibble minus low nibble
        int passes;
    } cases[] = {
        {0x60, 1},  // 6: every die reaches it
        {0x70, 0},  // 7: die 5 (channel 1, CE 1) trained to 6
        {0x93, 1},  // 9 - 3
        {0xF0, 0},  // 15
        {0x01, 0},  // -1 taken as an unsigned byte: 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.option));
        vx().SetReceivedLog(true);
        job_.QcOption4 = c.option;
        EXPECT_EQ(CheckISPBlockForQC7081(&job_, reply_.data()), c.passes);
        // The read names 33 sectors and takes 33.
        EXPECT_EQ(SystemReads(), std::vector<int>{0x21});
    }
}

TEST_F(QcSystemPageTest, ANarrowWindowOnAnySlotFails) {
    job_.QcOption4 = 0x50;
    ASSERT_EQ(CheckISPBlockForQC7081(&job_, reply_.data()), 1);
    for (uint32_t slot : {0u, 13u, 31u}) {
        SCOPED_TRACE(slot);
        RewriteInfoPage({{2304 + slot, 0x73}});  // a margin of 4
        EXPECT_EQ(CheckISPBlockForQC7081(&job_, reply_.data()), 0);
        RewriteInfoPage({{2304 + slot, 0xF0}});
        EXPECT_EQ(CheckISPBlockForQC7081(&job_, reply_.data()), 1);
    }
    // The bytes around the 32 do not count.
    RewriteInfoPage({{2303, 0x00}, {2336, 0x00}});
    EXPECT_EQ(CheckISPBlockForQC7081(&job_, reply_.data()), 1);
}

// ---- the new-bad check ----

class NewBadTest : public QcIspTest {
  protected:
    // A produced drive whose information block is row 8; die 5 (channel 1,
    // CE 1) came with 40 bad blocks. The model's parameter page: 12 new bad
    // blocks (bytes 70-71), 95 at bytes 54-55.
    void SetUp() override {
        QcIspTest::SetUp();
        Install("FwState=2\nIspInstalled=1\nInfoBlock=8\nDieBadBlocks=5:40\n");
        vx().SetReceivedLog(true);
    }
};

TEST_F(NewBadTest, ReadsTheSecondBitmapAndCountsEachDiesBadBlocks) {
    job_.NewBadCellSwitch = 1;
    job_.NewBadCellLimit = 40;
    EXPECT_EQ(CheckNewBad7081(&job_), 1);
    EXPECT_EQ(job_.ErrorCode, 222u);
    // The check reads the second half of the table pages the parameter page
    // names (the bad blocks as they are now), 32 sectors a page.
    const int first = vx().BadTableFirstPage();
    const int pages = vx().BadTableLastPage() - first;
    const std::vector<Bytes> reads = Blocks(0x33);
    ASSERT_EQ(reads.size(), static_cast<size_t>(pages - pages / 2));
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i], Block({{0, 0xF0},
                                   {1, 0x33},
                                   {3, 8},
                                   {8, 0x11},
                                   {10, static_cast<uint8_t>(first + pages / 2 + i)},
                                   {11, 33}}))
            << i;
    }
    // One block over the limit on the die that has 40.
    job_.NewBadCellLimit = 39;
    EXPECT_EQ(CheckNewBad7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 223u);
}

TEST_F(NewBadTest, TheLimitsByTheirSwitches) {
    struct Case {
        std::string name;
        uint32_t totalSwitch, totalLimit, newBadSwitch, newBadLimit, cellSwitch, cellLimit;
        int result;
        uint32_t error;
    } cases[] = {
        {"no switch", 0, 0, 0, 0, 0, 0, 1, 222},
        {"total within (95 - 12 = 83)", 1, 83, 0, 0, 0, 0, 1, 222},
        {"total over", 1, 82, 0, 0, 0, 0, 0, 222},
        {"new bad within", 0, 0, 1, 12, 0, 0, 1, 222},
        {"new bad over", 0, 0, 1, 11, 0, 0, 0, 223},
        {"cells over, switch off", 0, 0, 0, 0, 0, 0, 1, 222},
        {"cells with no limit to spare", 0, 0, 0, 0, 1, 0, 0, 223},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_.NewBadTotalSwitch = c.totalSwitch;
        job_.NewBadTotalLimit = c.totalLimit;
        job_.NewBadSwitch = c.newBadSwitch;
        job_.NewBadLimit = c.newBadLimit;
        job_.NewBadCellSwitch = c.cellSwitch;
        job_.NewBadCellLimit = c.cellLimit;
        EXPECT_EQ(CheckNewBad7081(&job_), c.result);
        EXPECT_EQ(job_.ErrorCode, c.error);
    }
}

TEST_F(NewBadTest, NothingIsReadWithoutAnIspOrASystemBlock) {
    for (const std::string keys : {"FwState=1\nInfoBlock=8\n", "FwState=2\nIspInstalled=1\n"}) {
        SCOPED_TRACE(keys);
        Install(keys);
        EXPECT_EQ(CheckNewBad7081(&job_), 0);
        EXPECT_TRUE(Blocks(0x33).empty());
    }
}

// A table range whose halves do not both hold a page (empty, one page) is
// no table: the check reads nothing and never passes on a count of none.
TEST_F(NewBadTest, ARangeWhoseHalvesHoldNoPageIsNoPass) {
    for (const std::string range : {"16:16", "16:17"}) {
        SCOPED_TRACE(range);
        Install("FwState=2\nIspInstalled=1\nInfoBlock=8\nBadTablePages=" + range + "\n");
        vx().SetReceivedLog(true);
        EXPECT_EQ(CheckNewBad7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 222u);
        EXPECT_TRUE(Blocks(0x33).empty());
    }
    Install("FwState=2\nIspInstalled=1\nInfoBlock=8\nBadTablePages=16:18\n");
    EXPECT_EQ(CheckNewBad7081(&job_), 1) << "a page in each half";
}

TEST(NewBadPages, TheSecondHalfOfTheRangeAndNoneBackwards) {
    EXPECT_EQ(NewBadPages7081(16, 48).front(), 32u);
    EXPECT_EQ(NewBadPages7081(16, 48).back(), 47u);
    EXPECT_EQ(NewBadPages7081(16, 48).size(), 16u);
    EXPECT_EQ(NewBadPages7081(10, 15), (std::vector<uint32_t>{12, 13, 14}));
    EXPECT_TRUE(NewBadPages7081(10, 10).empty());
    EXPECT_TRUE(NewBadPages7081(48, 16).empty());
}

}  // namespace
