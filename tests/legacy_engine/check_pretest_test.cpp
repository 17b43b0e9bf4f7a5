// The check that follows the pretest: its failure logs byte for byte, the
// bad-count limit, and the whole check against a simulated VX7081 whose
// pretest finished with each kind of result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "legacy_engine/legacy_check_pretest.h"
#include "legacy_engine/legacy_flash_id.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// ---- the logs, from fixed failure data ----

class PretestLogs : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        job_.PortNumber = 3;
        // Channels 0, 2 and 3 and CEs 0 and 1 found: logical CH 1 is
        // physical 2, logical CH 3 is none.
        FillPretestMaps7081(&job_, 0b1101, 0b0011);
    }
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        ResetLegacyState();
    }
    std::string Log(const std::string& name) { return dir_.read(dir_ / ("Log file/" + name)); }
    bool Exists(const std::string& name) { return platform::fs::Exists(dir_ / name); }

    testsupport::TempDir dir_;
    VRXTest7081 job_;
};

// A bad block in the bitmap: unit block x 8 + CE, byte CH / 2, bit plane of
// the channel's nibble.
void MarkBad(std::vector<uint8_t>& bitmap, int ce, int ch, int plane, int block) {
    bitmap[4 * (block * 8 + ce) + ch / 2] |= static_cast<uint8_t>(1u << (plane + 4 * (ch % 2)));
}

TEST_F(PretestLogs, MapsTakeTheSetBitsLowestFirst) {
    EXPECT_EQ(std::vector<uint8_t>(job_.ChannelMap, job_.ChannelMap + 4),
              (std::vector<uint8_t>{0, 2, 3, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(job_.CeTable, job_.CeTable + 8),
              (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Eight channel bits: the table keeps the four lowest, nothing past it.
    FillPretestMaps7081(&job_, 0xF6, 0x80);
    EXPECT_EQ(std::vector<uint8_t>(job_.ChannelMap, job_.ChannelMap + 4),
              (std::vector<uint8_t>{1, 2, 4, 5}));
    EXPECT_EQ(job_.CeTable[0], 7);
    EXPECT_EQ(job_.CeTable[1], 0xFF);
    // Logical numbers from the drive outside a table map to none.
    EXPECT_EQ(PhysicalChannel7081(&job_, 3), 5);
    EXPECT_EQ(PhysicalChannel7081(&job_, 4), 0xFF);
    EXPECT_EQ(PhysicalChannel7081(&job_, 255), 0xFF);
    EXPECT_EQ(PhysicalCe7081(&job_, 8), 0xFF);
    EXPECT_EQ(PhysicalCe7081(&job_, 1), 0xFF);
}

TEST_F(PretestLogs, BadBlockWindowLogsLogicalAndPhysical) {
    std::vector<uint8_t> bitmap(kPretestBadBitmapBytes, 0);
    for (int block = 0; block < 6; ++block) {
        for (int plane = 0; plane < 2; ++plane) MarkBad(bitmap, 0, 0, plane, 100 + block);
    }
    MarkBad(bitmap, 1, 1, 0, 1);
    MarkBad(bitmap, 1, 1, 1, 1);
    MarkBad(bitmap, 1, 1, 2, 1);  // a third plane the flash does not have
    MarkBad(bitmap, 1, 2, 0, 8191);
    MarkBad(bitmap, 0, 3, 1, 7);  // a logical channel with no physical one
    uint8_t reply[1024] = {};
    reply[45] = 1 << 5 | 0x1F;  // two planes; the low bits are not the planes
    uint32_t counts[8][8];
    std::memset(counts, 0xEE, sizeof counts);
    LogPretestTooMuchBad(&job_, reply, bitmap.data(), counts);

    const std::string head =
        "Pretest Fail case 0x13,Too much Bad block!\r\n\r\n CH   0    1    2    3 \r\n\r\n";
    const std::string empty =
        "CE2  000  000  000  000  \r\nCE3  000  000  000  000  \r\n"
        "CE4  000  000  000  000  \r\nCE5  000  000  000  000  \r\n"
        "CE6  000  000  000  000  \r\nCE7  000  000  000  000  \r\n";
    EXPECT_EQ(Log("PRETFail_BadBlockWindow_Port3.txt"),
              head + "CE0  012  000  000  001  \r\nCE1  000  002  001  000  \r\n" + empty);
    EXPECT_EQ(Log("PRETFail_BadBlockWindow_Port3_Phy.txt"),
              head + "CE0  012  000  000  000  \r\nCE1  000  000  002  001  \r\n" + empty);
    // The physical counts come back, on the whole 8 x 8 grid.
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 8; ++ch) {
            const uint32_t want = ce == 0 && ch == 0   ? 12
                                  : ce == 1 && ch == 2 ? 2
                                  : ce == 1 && ch == 3 ? 1
                                                       : 0;
            EXPECT_EQ(counts[ce][ch], want) << "CE " << ce << " CH " << ch;
        }
    }
}

TEST_F(PretestLogs, PlanesOfTheReplyChooseTheBitsThatCount) {
    // Every bit of the first unit (CE 0, channels 0 and 1) and of CE 2's
    // channels 6 and 7 set.
    std::vector<uint8_t> bitmap(kPretestBadBitmapBytes, 0);
    bitmap[0] = 0xFF;
    bitmap[4 * 2 + 3] = 0xFF;
    struct Case {
        uint8_t byte45;
        uint32_t perChannel;
    } cases[] = {{0 << 5, 1}, {1 << 5, 2}, {2 << 5, 0}, {3 << 5, 4},
                 {4 << 5, 0}, {7 << 5, 0}, {0x3F, 2}};
    job_.PretestOption1 = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte45));
        uint8_t reply[1024] = {};
        reply[45] = c.byte45;
        uint32_t counts[8][8];
        // All dies mapped to themselves, to see the logical counts.
        FillPretestMaps7081(&job_, 0xFF, 0xFF);
        LogPretestTooMuchBad(&job_, reply, bitmap.data(), counts);
        EXPECT_EQ(counts[0][0], c.perChannel);
        EXPECT_EQ(counts[0][1], c.perChannel);
        EXPECT_EQ(counts[2][6], 0u) << "channels 4 to 7 have no physical numbers";
        EXPECT_EQ(counts[0][2], 0u);
    }
    EXPECT_FALSE(Exists("Log file")) << "PretestOption1 writes no window logs";
}

TEST_F(PretestLogs, AdjustTrainLogsWindowsPatternsAndAddresses) {
    uint8_t sector[512] = {};
    auto put = [&](int ce, int ch, uint8_t window, uint8_t pattern, uint32_t address) {
        const int entry = ce + 8 * ch;
        sector[entry] = window;
        sector[32 + entry] = pattern;
        for (int i = 0; i < 4; ++i) sector[64 + 4 * entry + i] = uint8_t(address >> (8 * i));
    };
    put(0, 0, 0x1C, 0x00, 0);
    put(0, 1, 0x1D, 0x00, 0);
    put(1, 1, 0x03, 0xA5, 0x12345678);
    put(1, 3, 0x44, 0x5A, 0xCAFE0001);  // logical CH 3: no physical channel
    sector[200] = 0x77;                 // past the tables
    LogPretestAdjustTrainFail(&job_, sector);

    const std::string rowsHead = " CH    0     1     2     3 \r\n\r\n";
    std::string zeroRows;
    for (const char* ce : {"CE2", "CE3", "CE4", "CE5", "CE6", "CE7"}) {
        zeroRows += std::string(ce) + "  0x00  0x00  0x00  0x00  \r\n";
    }
    std::string zeroAddresses;
    for (const char* ce : {"CE2", "CE3", "CE4", "CE5", "CE6", "CE7"}) {
        zeroAddresses += std::string(ce) + "  0x00000000  0x00000000  0x00000000  0x00000000  \r\n";
    }
    const std::string addressHead =
        "\r\n== Fail Address ==\r\n\r\n CH       0           1           2           3       "
        "\r\n\r\n";
    EXPECT_EQ(Log("PRETFail_AdjTrainFail_Port3.txt"),
              "Pretest Fail case 0x11, Adjust Train Fail Windows\r\n\r\n" + rowsHead +
                  "CE0  0x1C  0x1D  0x00  0x00  \r\nCE1  0x00  0x03  0x00  0x44  \r\n" + zeroRows +
                  "\r\n== Fail Pattern ==\r\n\r\n" + rowsHead +
                  "CE0  0x00  0x00  0x00  0x00  \r\nCE1  0x00  0xA5  0x00  0x5A  \r\n" + zeroRows +
                  addressHead +
                  "CE0  0x00000000  0x00000000  0x00000000  0x00000000  \r\n"
                  "CE1  0x00000000  0x12345678  0x00000000  0xCAFE0001  \r\n" +
                  zeroAddresses);

    // Physical: logical CH 1 is channel 2; channel 1 and CEs 2 to 7 have no
    // die, and show 0xF0 (0 for addresses); logical CH 3's entries are gone.
    std::string unmappedRows;
    for (const char* ce : {"CE2", "CE3", "CE4", "CE5", "CE6", "CE7"}) {
        unmappedRows += std::string(ce) + "  0xF0  0xF0  0xF0  0xF0  \r\n";
    }
    EXPECT_EQ(Log("PRETFail_AdjTrainFail_Port3_Phy.txt"),
              "Pretest Fail case 0x11, Adjust Train Fail Windows\r\n\r\n" + rowsHead +
                  "CE0  0x1C  0xF0  0x1D  0x00  \r\nCE1  0x00  0xF0  0x03  0x00  \r\n" +
                  unmappedRows + "\r\n== Fail Pattern ==\r\n\r\n" + rowsHead +
                  "CE0  0x00  0xF0  0x00  0x00  \r\nCE1  0x00  0xF0  0xA5  0x00  \r\n" +
                  unmappedRows + addressHead +
                  "CE0  0x00000000  0x00000000  0x00000000  0x00000000  \r\n"
                  "CE1  0x00000000  0x00000000  0x12345678  0x00000000  \r\n" +
                  zeroAddresses);
}

TEST_F(PretestLogs, NoImSlcLogsEachDieOfTheReplyBits) {
    uint8_t reply[1024] = {};
    reply[572 + 0] = 0x02;  // CH 0, CE 1
    reply[572 + 1] = 0x81;  // CH 1, CEs 0 and 7
    reply[571] = 0xFF;      // not a channel's byte
    reply[576] = 0xFF;
    LogPretestNoImSlc(&job_, reply);
    const std::string head =
        "Pretest Fail case 0x14, Not Support IM SLC Mode within CH/CE \r\n\r\n";
    EXPECT_EQ(Log("PRETFail_NotSupportIMSLC_Port3.txt"),
              head +
                  "CH 0, CE 1 not Support SLC Mode\r\nCH 1, CE 0 not Support SLC Mode\r\n"
                  "CH 1, CE 7 not Support SLC Mode\r\n");
    EXPECT_EQ(Log("PRETFail_NotSupportIMSLC_Port3_Phy.txt"),
              head +
                  "CH 0, CE 1 not Support SLC Mode\r\nCH 2, CE 0 not Support SLC Mode\r\n"
                  "CH 2, CE 255 not Support SLC Mode\r\n");
}

TEST_F(PretestLogs, RetryTableLogIsAHexDumpOfSixtyFourLines) {
    uint8_t table[1024];
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
    LogPretestReadRetryTable(&job_, table, 2, 1);
    const std::string log = Log("PRETFail_HynixRRTableFail_Port3.txt");
    const std::string head =
        "\r\n Pretest Fail case 0x15, Hynix Retry Table fail : CH=2, CE=1 \r\n\r\n"
        "OFFT  00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F\r\n"
        "=======================================================================\r\n";
    const std::string first =
        "0000  00  03  06  09  0C  0F  12  15  :  18  1B  1E  21  24  27  2A  2D  \r\n";
    const std::string last =
        "03F0  D3  D6  D9  DC  DF  E2  E5  E8  :  EB  EE  F1  F4  F7  FA  FD  00  \r\n";
    const size_t line = first.size();
    ASSERT_EQ(log.size(), head.size() + 64 * line);
    EXPECT_EQ(log.substr(0, head.size()), head);
    EXPECT_EQ(log.substr(head.size(), line), first);
    EXPECT_EQ(log.substr(head.size() + 16 * line, 4), "0100");
    EXPECT_EQ(log.substr(log.size() - line), last);
}

TEST_F(PretestLogs, ALogThatCannotBeWrittenIsCountedAndTheCountsStillComeBack) {
    // A file where the log folder should be: nothing can be created in it.
    dir_.write("Log file", "not a folder");
    const uint32_t before = g_LegacyLogWriteFailures.load();
    std::vector<uint8_t> bitmap(kPretestBadBitmapBytes, 0);
    MarkBad(bitmap, 0, 0, 0, 3);
    uint8_t reply[1024] = {};
    reply[45] = 1 << 5;
    uint32_t counts[8][8] = {};
    LogPretestTooMuchBad(&job_, reply, bitmap.data(), counts);
    EXPECT_EQ(counts[0][0], 1u);
    uint8_t sector[512] = {};
    LogPretestAdjustTrainFail(&job_, sector);
    LogPretestNoImSlc(&job_, reply);
    uint8_t table[1024] = {};
    LogPretestReadRetryTable(&job_, table, 0, 0);
    EXPECT_EQ(g_LegacyLogWriteFailures.load() - before, 7u);
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "Log file"), "not a folder");
}

TEST_F(PretestLogs, TextsOfTheResultCodes) {
    struct Case {
        uint8_t code;
        const char* text;
    } cases[] = {
        {0x01, " /0x01,DRAM Tranning Fail!"},
        {0x0E, " /0x0E,ECC Level Error!"},
        {0x0F, " /0x0F,TrainADJWCmdQHalt,CH:2,CE:1"},
        {0x10, " /0x10,TrainADJRCmdQHalt,CH:2,CE:1"},
        {0x11, " /0x11,TrainADJFail!,See Log file"},
        {0x13, " /0x13,Too Much Bad!,See Log file"},
        {0x14, " /0x14,IM N.F. Not Support SLC mode,See Log file"},
        {0x15, " /0x15,Hynix Read Retry Table Fail : CH=2, CE=1"},
        {0x1A, " /0x1A,Data bus Error Ch3"},
        {0x1B, " /0x1B,Unknow Fail"},
        {0x1F, " /0x1F,Unknow Fail"},
        {0x20, " /0x20,Pretest Bad exceeds TH"},
        {0x21, " /0x21,ParticularSlotEmpty,CH:2,CE:1"},
        {0x24, " /0x24,Unknow Fail"},
        {0x25, " /0x25,PP Capacitor is failed"},
        {0x26, " /0x26,Unknow Fail"},
        {0xFF, " /0xFF,Unknow Fail"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PretestResultText7081(c.code, 2, 1), c.text) << int(c.code);
    }
}

TEST_F(PretestLogs, BadCountLimitMarksTheCellsAboveIt) {
    job_.PretestParams.BadCountLimit = 40;
    uint32_t counts[8][8] = {};
    counts[0][0] = 40;
    counts[7][7] = 40;
    job_.BadTable[2][2] = 1;  // left from before: cleared
    job_.PretestBad = 1;
    EXPECT_EQ(CheckPretestBadCount7081(&job_, counts), 1);
    EXPECT_EQ(job_.ErrorCode, 56u);
    EXPECT_EQ(job_.PretestBad, 0u);
    EXPECT_EQ(job_.BadTable[2][2], 0u);

    counts[3][1] = 41;
    counts[7][6] = 0xFFFFFFFF;
    EXPECT_EQ(CheckPretestBadCount7081(&job_, counts), 0);
    EXPECT_EQ(job_.PretestBad, 1u);
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 8; ++ch) {
            const bool over = (ce == 3 && ch == 1) || (ce == 7 && ch == 6);
            EXPECT_EQ(job_.BadTable[ce][ch], over ? 1u : 0u) << ce << "," << ch;
        }
    }
}

}  // namespace

namespace {

using namespace legacytest;

using PretestDebugFiles = Vx7081JobTest;

TEST_F(PretestDebugFiles, HoldTheReplyAndLba0OrZerosWhenLba0DoesNotRead) {
    const Bytes reply = Pattern(1024, 0x52);
    const Bytes user = Pattern(512, 0x31);
    struct Case {
        const char* keys;
        Bytes lba0;
    } cases[] = {
        {"", user},
        {"Unreadable=0\n", Bytes(512, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Install(std::string("FwState=2\nIspInstalled=1\n") + c.keys);
        drive().WriteStore(0, 1, user.data());
        DumpPretestDebugFiles7081(&job_, reply.data(), 1024);
        const std::string flashId = testsupport::TempDir::read(dir_ / "FlashIDBuf.bin");
        EXPECT_EQ(Bytes(flashId.begin(), flashId.end()), reply);
        const std::string lba0 = testsupport::TempDir::read(dir_ / "Read_LBA0.bin");
        EXPECT_EQ(Bytes(lba0.begin(), lba0.end()), c.lba0);
    }
}

}  // namespace
