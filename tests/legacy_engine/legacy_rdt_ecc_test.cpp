// The RDT's ECC statistics saved from the simulated VX7081's flash, and the
// per-block maximum-ECC report.
#include "legacy_engine/legacy_rdt_ecc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// A drive back from its RDT, whose ECC statistics sit in block row 40; the
// drive's own serial number has a path separator in it.
constexpr const char* kAfterRdtWithout =
    "FwState=2\nIspInstalled=1\nSerial=DRV/0042\nRdtEccDumpBlock=40\n"
    "Channels=2\nCesPerChannel=2\nPlanes=2\nPageBytes=4096\nPagesPerBlock=64\n";
const std::string kAfterRdt = std::string(kAfterRdtWithout) + "RdtRunTime=5000\n";

class RdtEccTest : public Vx7081JobTest {
  protected:
    std::string File(const std::string& relative) {
        std::string bytes;
        if (!platform::fs::ReadFile(platform::fs::ProgramFolder() + "\\" + relative, bytes)) {
            return "<none>";
        }
        return bytes;
    }
    static std::string Text(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }
    std::string DumpName(int channel, int ce) {
        return "RDT File\\DRV_0042_BKEccErrorBit_CH" + std::to_string(channel) + "CE" +
               std::to_string(ce) + ".bin";
    }
    std::string HistogramName(int channel, int ce) {
        return "RDT File\\DRV_0042_EccErrorBitHISTOGRAM_CH" + std::to_string(channel) + "CE" +
               std::to_string(ce) + ".bin";
    }
};

TEST_F(RdtEccTest, EveryDiesFilesHoldWhatTheFlashHolds) {
    struct Case {
        const char* name;
        const char* blocks;
        size_t dumpBytes;
        uint32_t histogramPage;  // the page after the dump's
    } cases[] = {
        // 512 blocks a CE x 2 planes x 120 = 15 pages of 8 KiB exactly.
        {"a dump of whole pages", "BlocksPerPlane=256\n", 122880, 15},
        // 200 blocks a CE: 5 whole pages and 7040 bytes of a sixth.
        {"a dump ending inside a page", "BlocksPerPlane=100\n", 48000, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(std::string(kAfterRdt) + c.blocks);
        std::strcpy(job_.SerialNumber, "JOBSERIAL");
        ASSERT_EQ(SaveRDTEccFiles7081(&job_), 1u);
        for (int channel = 0; channel < 2; ++channel) {
            for (int ce = 0; ce < 2; ++ce) {
                SCOPED_TRACE("CH" + std::to_string(channel) + " CE" + std::to_string(ce));
                const std::vector<uint8_t> dump = vx().EccDump(channel, ce);
                ASSERT_EQ(dump.size(), c.dumpBytes);
                // Whole files compared without printing them.
                const std::string file = File(DumpName(channel, ce));
                EXPECT_EQ(file.size(), dump.size());
                EXPECT_TRUE(file == Text(dump));
                EXPECT_EQ(File(HistogramName(channel, ce)), Text(vx().EccHistogram(channel, ce)));
            }
        }
        // Each die's pages 0 up to the histogram page, in order, the die in
        // byte 10 as CE x 8 + channel, each page whole.
        const std::vector<Bytes> reads = Blocks(0x0A);
        ASSERT_EQ(reads.size(), 4 * (c.histogramPage + 1));
        size_t i = 0;
        for (int channel = 0; channel < 2; ++channel) {
            for (int ce = 0; ce < 2; ++ce) {
                for (uint32_t page = 0; page <= c.histogramPage; ++page, ++i) {
                    EXPECT_EQ(reads[i], Block({{0, 0xF0},
                                               {1, 0x0A},
                                               {3, 40},
                                               {4, static_cast<uint8_t>(page)},
                                               {8, 0x11},
                                               {10, static_cast<uint8_t>(ce * 8 + channel)},
                                               {11, 16}}));
                }
            }
        }
    }
}

TEST_F(RdtEccTest, AnUnreadableDumpPageFailsInsteadOfSavingZeros) {
    Install(std::string(kAfterRdt) + "BlocksPerPlane=100\nFlashUnreadablePages=40:2\n");
    EXPECT_EQ(SaveRDTEccFiles7081(&job_), 0u);
    EXPECT_EQ(job_.ErrorCode, 124u);
    EXPECT_EQ(File(DumpName(0, 0)), "<none>");
    EXPECT_EQ(File(HistogramName(0, 0)), "<none>");
}

TEST_F(RdtEccTest, NoResultToSave) {
    struct Case {
        const char* name;
        const char* keys;
        uint32_t errorCode;
    } cases[] = {
        {"no RDT ran", "RdtRunTime=0\n", 120},
        {"the result lacks its tag", "RdtTag=0\n", 120},
        {"the result block does not read", "FailOpcode=0xBC\n", 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig's first value of a key wins: the run time comes last.
        Install(std::string(kAfterRdtWithout) + "BlocksPerPlane=100\n" + c.keys +
                "RdtRunTime=5000\n");
        job_.ErrorCode = 116;
        EXPECT_EQ(SaveRDTEccFiles7081(&job_), 0u);
        EXPECT_EQ(job_.ErrorCode, c.errorCode);
        EXPECT_TRUE(Blocks(0x0A).empty());
        EXPECT_TRUE(File(DumpName(0, 0)) == "<none>");
    }
}

TEST_F(RdtEccTest, FilesThatCannotBeWrittenAre116) {
    Install(std::string(kAfterRdt) + "BlocksPerPlane=100\n");
    ASSERT_TRUE(platform::fs::WriteFileAtomic(platform::fs::ProgramFolder() + "\\RDT File", "x"));
    EXPECT_EQ(SaveRDTEccFiles7081(&job_), 0u);
    EXPECT_EQ(job_.ErrorCode, 116u);
}

// One channel, two CEs of one plane, 4 KiB pages, 8 blocks of 64 pages.
constexpr const char* kSmallArray =
    "FwState=2\nIspInstalled=1\nSerial=SCAN01\nChannels=1\nCesPerChannel=2\nPlanes=1\n"
    "PageBytes=4096\nPagesPerBlock=64\nBlocksPerPlane=8\n";

TEST_F(RdtEccTest, MaxEccReportFromTheSpareBytes) {
    // Page 3 of block 5 corrects three bits on every die; block 6 of CE 1 is bad.
    Install(std::string(kSmallArray) +
            "FlashFlipPages=5:3\nFlashFlipMask=0x07\nBadBlocks=1:0:0:6\n");
    EXPECT_EQ(ParseMaxEccInfo7081(&job_), 1u);
    std::string expected =
        "Max ECC bit count on each Channel/CE/Block\r\n\r\n"
        "1 Channel :2 CE\r\n"
        "TotalFBlock : 8\r\n"
        "Plane number: 1\r\n"
        "Page per Block : 64\r\n"
        "Page size : 4KB\r\n";
    // The scan starts at the first block the drive gives its users (4: the
    // information and ISP blocks come first).
    for (int ce = 0; ce < 2; ++ce) {
        for (int block = 4; block < 8; ++block) {
            const int bits = block == 5 ? 3 : (ce == 1 && block == 6) ? 255 : 0;
            char line[96];
            std::snprintf(line, sizeof line,
                          "CH : 0 ,CE : %d,Block : %04d , Maximun ECC bit:%d\r\n", ce, block, bits);
            expected += line;
        }
    }
    EXPECT_EQ(File("Log file\\SCAN01_MaxEccErrorBit.txt"), expected);
    EXPECT_EQ(job_.ErrorCode, 22u);
    EXPECT_STREQ(job_.StatusText, "Read ECC,CH:0 CE:1 Bk:0007");
    // Every page of a sound block is read (data and spare: 9 sectors); the
    // bad block stops at its first page.
    const std::vector<Bytes> reads = Blocks(0x0A);
    EXPECT_EQ(reads.size(), 2u * 4 * 64 - 63);
    EXPECT_EQ(reads[0], Block({{0, 0xF0}, {1, 0x0A}, {3, 4}, {8, 0x01}, {11, 9}}));
}

TEST_F(RdtEccTest, MaxEccReportReadsHalvesOfLargePages) {
    // 16 KiB pages of 4 planes: 128 sectors a page, read as two halves.
    Install(
        "FwState=2\nIspInstalled=1\nSerial=SCAN02\nChannels=1\nCesPerChannel=1\nPlanes=4\n"
        "PageBytes=16384\nPagesPerBlock=64\nBlocksPerPlane=8\nFlashFlipPages=5:7\n"
        "FlashFlipMask=0x03\nBadBlocks=0:0:3:6\n");
    // The reply names 32 blocks a CE (8 rows of 4 planes); the array's rows
    // end at 8, so the read of block 8 fails and the lines before it stay.
    EXPECT_EQ(ParseMaxEccInfo7081(&job_), 0u);
    EXPECT_EQ(job_.ErrorCode, 22u);
    const std::string report = File("Log file\\SCAN02_MaxEccErrorBit.txt");
    EXPECT_NE(report.find("Plane number: 4\r\nPage per Block : 64\r\nPage size : 16KB\r\n"),
              std::string::npos);
    EXPECT_EQ(report.find("Block : 0003"), std::string::npos) << "the system blocks";
    EXPECT_NE(report.find("CH : 0 ,CE : 0,Block : 0004 , Maximun ECC bit:0\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("CH : 0 ,CE : 0,Block : 0005 , Maximun ECC bit:2\r\n"),
              std::string::npos);
    // Block 6's bad plane is in the second half: the first half's read of
    // page 0 is clean, the second marks it.
    EXPECT_NE(report.find("CH : 0 ,CE : 0,Block : 0006 , Maximun ECC bit:255\r\n"),
              std::string::npos);
    EXPECT_NE(report.find("Block : 0007 , Maximun ECC bit:0\r\n"), std::string::npos);
    EXPECT_EQ(report.find("Block : 0008"), std::string::npos);
    const std::vector<Bytes> reads = Blocks(0x0A);
    ASSERT_GE(reads.size(), 4u);
    EXPECT_EQ(reads[0], Block({{0, 0xF0}, {1, 0x0A}, {3, 4}, {8, 0x01}, {11, 65}}));
    EXPECT_EQ(reads[1], Block({{0, 0xF0}, {1, 0x0A}, {3, 4}, {8, 0x81}, {11, 65}}));
    EXPECT_EQ(reads[2], Block({{0, 0xF0}, {1, 0x0A}, {3, 4}, {4, 1}, {8, 0x01}, {11, 65}}));
    // Blocks 4, 5, 7: 64 pages x 2 reads; block 6: 2 reads; then block 8,
    // which the transport tries again before it gives up.
    const auto inArray = std::count_if(reads.begin(), reads.end(),
                                       [](const Bytes& b) { return b[2] == 0 && b[3] < 8; });
    EXPECT_EQ(inArray, 3 * 128 + 2);
    EXPECT_EQ(reads.back()[3], 8);
}

TEST_F(RdtEccTest, MaxEccReportNeedsTheIspRunning) {
    Install(std::string(kSmallArray).replace(0, std::strlen("FwState=2\nIspInstalled=1\n"), ""));
    EXPECT_EQ(ParseMaxEccInfo7081(&job_), 0u);
    EXPECT_EQ(File("Log file\\SCAN01_MaxEccErrorBit.txt"),
              "Max ECC bit count on each Channel/CE/Block\r\n\r\n");
}

}  // namespace
