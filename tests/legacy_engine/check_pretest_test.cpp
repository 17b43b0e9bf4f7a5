// The check that follows the pretest: its failure logs byte for byte, the
// bad-count limit, and the whole check against a simulated VX7081 whose
// pretest finished with each kind of result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_check_pretest.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_pretest.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/vx7081_image.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/download_steps_fixture.h"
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

// A job on a USB bridge's bulk pipes reads LBA 0 there, as its other
// commands go; its drive handle is no road to the drive.
TEST_F(PretestDebugFiles, Lba0IsReadThroughTheJobsTransport) {
    Install("FwState=2\nIspInstalled=1\n");
    const Bytes user = Pattern(512, 0x64);
    drive().WriteStore(0, 1, user.data());
    sim::BulkOnlyBridge bridge(rig_->drive(0));
    BridgePipe in(bridge), out(bridge);
    job_.UsbMode = 1;
    job_.UsbPipeIn = &in;
    job_.UsbPipeOut = &out;
    job_.DriveHandle = platform::storage::kInvalidDriveHandle;
    DumpPretestDebugFiles7081(&job_, Pattern(1024, 0x52).data(), 1024);
    const std::string lba0 = testsupport::TempDir::read(dir_ / "Read_LBA0.bin");
    EXPECT_EQ(Bytes(lba0.begin(), lba0.end()), user);
    ASSERT_FALSE(out.written.empty());
    EXPECT_EQ(out.written[0][15], 0x28) << "a READ(10) on the bulk-out pipe";
}

}  // namespace

// ---- the check after the pretest step, on the VX7081 model ----

namespace {

using namespace legacytest;

constexpr uint8_t kCheckId[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51};

// Channel 1 has no dies: the controller numbers channels 0, 2 and 3 as 0, 1
// and 2. A forced failure names die 6 (CE 1, channel 2): logical CE 1,
// CH 1, physical CE 1, CH 2.
constexpr const char* kGap = "PretestPolls=0\nAbsentDies=1 5\nPretestFailDie=6\n";

class CheckPretestFlow : public DownloadStepsTest {
  protected:
    void SetUp() override {
        DownloadStepsTest::SetUp();
        for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = kCheckId[i];
        for (int i = 0; i < 6; ++i) g_LegacyExpectedFlashId[i] = kCheckId[i];
        SettingFlags.TIMEOUT = 30;
        g_TesterType = kTesterFixture;
    }
    void TearDown() override {
        g_TesterType = 0;
        DownloadStepsTest::TearDown();
    }
    // A fresh drive with these keys and a job with the kit's pretest image,
    // configuration and flash tables; the job's port is 4.
    void Prepare(const std::string& keys) {
        Install(keys);
        if (HasFatalFailure()) return;
        job_.FlashIdCompareCount = 6;
        job_.PortNumber = 4;
        const Bytes image = sim::MakeVx7081Image(
            sim::Vx7081CodeKind::kPretest, sim::kVx7081PretestLoadAddress, 69632, "PRETEST7081");
        job_.PretestImage = HeldImage(image);
        job_.PretestImageSize = static_cast<uint32_t>(image.size());
        dir_.write("Config/Line7081.ini",
                   "[TEST]\r\n[CID]\r\nFLASH_ID0=152\r\nFLASH_ID1=222\r\nFLASH_ID2=148\r\n"
                   "FLASH_ID3=147\r\nFLASH_ID4=118\r\nFLASH_ID5=81\r\nECCLEVEL=24\r\n"
                   "PAGESIZE=8\r\nPLANENUMBER=2\r\nSDR_DRVSetting1_VX7081=3\r\n");
        dir_.write("CID/Line7081.ini", "[CID]\r\nStrongPageOffset=0\r\n");
        const std::string table(1024, '\x5A');
        dir_.write("Firmware/7081AA/StrongPageTable.bin", table);
        dir_.write("Firmware/7081AA/WeakPageTable.bin", table);
    }
    // The pretest step, then the check; the check's result.
    int PretestThenCheck() {
        EXPECT_EQ(Pretest7081(&job_), 1) << job_.SubCode << "/" << job_.DetailCode;
        EXPECT_TRUE(vx().pretestOutcome().finished);
        pretestCommands_ = vx().received().size();
        row_.texts.clear();
        return CheckPretest7081(&job_);
    }
    // The vendor blocks the check sent (after the pretest's own).
    std::vector<Bytes> CheckBlocks() {
        std::vector<Bytes> out;
        const auto& all = vx().received();
        for (size_t i = pretestCommands_; i < all.size(); ++i) {
            out.emplace_back(all[i].sector.begin(), all[i].sector.begin() + 16);
        }
        return out;
    }
    bool PretestSent(uint8_t opcode) {
        const auto& all = vx().received();
        return std::any_of(all.begin(), all.begin() + static_cast<long>(pretestCommands_),
                           [&](const auto& r) { return r.sector[1] == opcode; });
    }
    std::string Read(const std::string& name) { return testsupport::TempDir::read(dir_ / name); }
    bool Exists(const std::string& name) { return platform::fs::Exists(dir_ / name); }
    std::vector<std::string> Logs() {
        std::vector<std::string> names;
        for (const auto& e : platform::fs::FindFiles(dir_.path() + "\\Log file\\*")) {
            names.push_back(e.name);
        }
        return names;
    }

    size_t pretestCommands_ = 0;
};

TEST_F(CheckPretestFlow, APassedPretestNeedsItsInformationBlock) {
    Prepare("PretestPolls=0\n");
    ASSERT_EQ(PretestThenCheck(), 1);
    EXPECT_EQ(job_.ErrorCode, 49u) << "the worker clears it once the step passed";
    EXPECT_EQ(job_.SubCode, 0u);
    EXPECT_EQ(job_.DetailCode, 0u);
    EXPECT_EQ(job_.PhaseCode, 0u);
    EXPECT_STREQ(job_.PretestText, "");
    EXPECT_EQ(row_.texts.front(), "Check Pretest");
    // The flash-ID read and the information block at the place it names.
    const std::vector<Bytes> blocks = CheckBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back(), (Bytes{0xF0, 0x0A, 0, 0, 1, 0, 0, 0, 0x11, 0, 0, 2, 0, 0, 0, 0}));
    for (const Bytes& b : blocks) EXPECT_NE(b[1], 0x2A) << "no failure data to read";
    EXPECT_TRUE(Logs().empty());
    EXPECT_FALSE(Exists("FlashIDBuf.bin"));

    // The information block erased since: not there.
    uint8_t erase[16] = {0xF0, 0x0C, 0, sim::Vx7081Controller::kInfoBlock};
    erase[11] = 1;
    uint8_t answer[512];
    ASSERT_EQ(SCSICommandRead(&job_, erase, answer, 512), 1);
    EXPECT_EQ(CheckPretest7081(&job_), 0);
    EXPECT_STREQ(job_.PretestText, "Info block not exist!");
    EXPECT_EQ(job_.ErrorCode, 49u);
    EXPECT_EQ(job_.PhaseCode, 179u);
    EXPECT_EQ(job_.DetailCode, 179u);
}

TEST_F(CheckPretestFlow, EachFailingCodeGivesItsTextItsLogsAndTheDebugFiles) {
    struct Case {
        uint8_t code;
        const char* text;
        // Each log written, with a piece of what it must hold.
        std::vector<std::pair<std::string, std::string>> logs;
    } cases[] = {
        {0x01, " /0x01,DRAM Tranning Fail!", {}},
        {0x0E, " /0x0E,ECC Level Error!", {}},
        {0x0F, " /0x0F,TrainADJWCmdQHalt,CH:2,CE:1", {}},
        {0x10, " /0x10,TrainADJRCmdQHalt,CH:2,CE:1", {}},
        {0x11,
         " /0x11,TrainADJFail!,See Log file",
         {{"PRETFail_AdjTrainFail_Port4.txt", "CE1  0x1C  0x03  0x1C  0x00  \r\n"},
          {"PRETFail_AdjTrainFail_Port4_Phy.txt", "CE1  0x1C  0xF0  0x03  0x1C  \r\n"}}},
        {0x13,
         " /0x13,Too Much Bad!,See Log file",
         {{"PRETFail_BadBlockWindow_Port4.txt",
           "CE0  001  000  000  000  \r\nCE1  000  002  000  000  \r\n"},
          {"PRETFail_BadBlockWindow_Port4_Phy.txt",
           "CE0  001  000  000  000  \r\nCE1  000  000  002  000  \r\n"}}},
        {0x14,
         " /0x14,IM N.F. Not Support SLC mode,See Log file",
         {{"PRETFail_NotSupportIMSLC_Port4.txt", "\r\n\r\nCH 1, CE 1 not Support SLC Mode\r\n"},
          {"PRETFail_NotSupportIMSLC_Port4_Phy.txt",
           "\r\n\r\nCH 2, CE 1 not Support SLC Mode\r\n"}}},
        {0x15,
         " /0x15,Hynix Read Retry Table Fail : CH=2, CE=1",
         {{"PRETFail_HynixRRTableFail_Port4.txt",
           "\r\n Pretest Fail case 0x15, Hynix Retry Table fail : CH=2, CE=1 \r\n\r\nOFFT"}}},
        {0x1B, " /0x1B,Unknow Fail", {}},
        {0x20,
         " /0x20,Pretest Bad exceeds TH",
         {{"PRETFail_BadBlockWindow_Port4.txt", "CE1  000  002  000  000  \r\n"},
          {"PRETFail_BadBlockWindow_Port4_Phy.txt", "CE1  000  000  002  000  \r\n"}}},
        {0x21, " /0x21,ParticularSlotEmpty,CH:2,CE:1", {}},
        {0x24, " /0x24,Unknow Fail", {}},
        {0x25, " /0x25,PP Capacitor is failed", {}},
        {0x30, " /0x30,Unknow Fail", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        // Bad blocks: CE 0 / CH 0 once, CE 1 / CH 2 (logical CH 1) in both planes.
        Prepare(std::string(kGap) + "PretestResult=" + std::to_string(c.code) +
                "\nBadBlocks=0:0:0:7 1:2:0:100 1:2:1:100\n");
        job_.PretestParams.BadCountLimit = 2;  // within it: the code's own failure
        std::snprintf(job_.PretestText, sizeof job_.PretestText, "%s", "stale");
        EXPECT_EQ(PretestThenCheck(), 0);
        EXPECT_EQ(job_.ErrorCode, 49u);
        EXPECT_EQ(job_.DetailCode, c.code);
        EXPECT_EQ(job_.PhaseCode, 34u);
        EXPECT_EQ(job_.SubCode, 0u);
        EXPECT_EQ(job_.DramResult, c.code);
        EXPECT_EQ(job_.PretestBad, 0u);
        EXPECT_STREQ(job_.PretestText, c.text);
        EXPECT_EQ(Bytes(job_.ChannelMap, job_.ChannelMap + 4), (Bytes{0, 2, 3, 0xFF}));
        EXPECT_EQ(Bytes(job_.CeTable, job_.CeTable + 3), (Bytes{0, 1, 0xFF}));
        std::vector<std::string> names;
        for (const auto& [name, piece] : c.logs) {
            names.push_back(name);
            EXPECT_NE(Read("Log file/" + name).find(piece), std::string::npos) << name;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(Logs(), names);
        const std::string reply = Read("FlashIDBuf.bin");
        ASSERT_EQ(reply.size(), 1024u);
        EXPECT_EQ(static_cast<uint8_t>(reply[1]), c.code);
        EXPECT_EQ(Read("Read_LBA0.bin"), std::string(512, '\0')) << "the pretest keeps no data";
        platform::fs::DeleteFile(dir_.path() + "\\FlashIDBuf.bin");
        for (const auto& name : names)
            platform::fs::DeleteFile(dir_.path() + "\\Log file\\" + name);
    }
}

TEST_F(CheckPretestFlow, BadCountOverTheLimitFailsWithTheCellsMarked) {
    // The run's limit goes to the pretest with RdtOnly and PretestOption1;
    // die 6 came with 11 bad blocks, one over it.
    Prepare("PretestPolls=0\nAbsentDies=1 5\nDieBadBlocks=6:11\n");
    job_.RdtOnly = 1;
    job_.PretestOption1 = 1;
    job_.PretestParams.BadCountLimit = 10;
    EXPECT_EQ(PretestThenCheck(), 0);
    ASSERT_EQ(vx().pretestOutcome().code, 0x20);
    EXPECT_EQ(job_.ErrorCode, 56u);
    EXPECT_EQ(job_.PretestBad, 1u);
    EXPECT_EQ(job_.DetailCode, 0x20u);
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(job_.BadTable[ce][ch], ce == 1 && ch == 2 ? 1u : 0u) << ce << "," << ch;
        }
    }
    EXPECT_TRUE(Logs().empty()) << "PretestOption1: no window logs";
    EXPECT_FALSE(Exists("FlashIDBuf.bin"));

    // Within a higher limit the same counts pass the limit, and the code
    // fails the step by itself.
    Prepare("PretestPolls=0\nAbsentDies=1 5\nDieBadBlocks=6:11\nPretestResult=0x20\n");
    job_.PretestParams.BadCountLimit = 11;
    EXPECT_EQ(PretestThenCheck(), 0);
    EXPECT_EQ(job_.ErrorCode, 49u);
    EXPECT_EQ(job_.PretestBad, 0u);
    EXPECT_STREQ(job_.PretestText, " /0x20,Pretest Bad exceeds TH");
    EXPECT_NE(Read("Log file/PRETFail_BadBlockWindow_Port4_Phy.txt")
                  .find("CE1  000  000  011  000  \r\n"),
              std::string::npos);
}

TEST_F(CheckPretestFlow, TooMuchBadWithPretestOption1WritesNoWindowLogs) {
    Prepare(std::string(kGap) + "PretestResult=0x13\nDieBadBlocks=6:5\n");
    job_.PretestOption1 = 1;
    EXPECT_EQ(PretestThenCheck(), 0);
    EXPECT_EQ(job_.ErrorCode, 49u);
    EXPECT_STREQ(job_.PretestText, " /0x13,Too Much Bad!,See Log file");
    EXPECT_TRUE(Logs().empty());
    EXPECT_TRUE(Exists("FlashIDBuf.bin"));
}

TEST_F(CheckPretestFlow, ReadsThatFailLeaveTheirCodes) {
    struct Case {
        const char* name;
        const char* keys;
        uint32_t error, sub, phase, detail;
    } cases[] = {
        {"the result page", "PretestResult=0x13\nFailOpcode=0x2A\n", 55, 3, 34, 0x13},
        {"the die record", "PretestResult=0x21\nFailOpcode=0x2A\nFailOnCount=2\n", 55, 0, 34, 0x21},
        {"the bitmap's third piece", "PretestResult=0x13\nFailOpcode=0x2A\nFailOnCount=4\n", 55, 0,
         34, 0x13},
        {"the retry table", "PretestResult=0x15\nFailOpcode=0x2A\nFailOnCount=2\n", 55, 0, 34,
         0x15},
        {"the information block", "FailOpcode=0x0A\n", 49, 2, 178, 178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(std::string(kGap) + c.keys);
        EXPECT_EQ(PretestThenCheck(), 0);
        ASSERT_FALSE(PretestSent(0x2A));
        ASSERT_FALSE(PretestSent(0x0A));
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.SubCode, c.sub);
        EXPECT_EQ(job_.PhaseCode, c.phase);
        EXPECT_EQ(job_.DetailCode, c.detail);
        EXPECT_TRUE(Logs().empty());
        EXPECT_FALSE(Exists("FlashIDBuf.bin"));
    }
    // The flash ID does not read.
    Prepare("FailOpcode=0x20\n");
    EXPECT_EQ(CheckPretest7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 49u);
    EXPECT_EQ(job_.SubCode, 1u);
    EXPECT_EQ(job_.DetailCode, 176u);
}

TEST_F(CheckPretestFlow, DieNumbersOutsideTheTablesNameNoDie) {
    Prepare(std::string(kGap) + "PretestResult=0x21\n");
    ASSERT_EQ(Pretest7081(&job_), 1);
    // The record at the address the reply names, overwritten with numbers
    // no table holds.
    uint8_t reply[1024];
    ASSERT_EQ(ReadFlashID7081(&job_, reply, 1), 1);
    const uint32_t address = FlashIdCapacity(reply);
    uint8_t sector[512] = {0xF1,
                           0x2B,
                           uint8_t(address >> 24),
                           uint8_t(address >> 16),
                           uint8_t(address >> 8),
                           uint8_t(address),
                           0x02,
                           0x00};
    sector[11] = 1;
    uint8_t record[512] = {200, 9};
    ASSERT_EQ(SCSICommandWrite(&job_, sector, record, 512), 1);
    EXPECT_EQ(CheckPretest7081(&job_), 0);
    EXPECT_STREQ(job_.PretestText, " /0x21,ParticularSlotEmpty,CH:255,CE:255");
}

TEST_F(CheckPretestFlow, WithoutADeviceItPassesAndSendsNothing) {
    Prepare("PretestPolls=0\n");
    g_LegacyNoDevice = 1;
    job_.PretestBad = 1;
    job_.SubCode = 5;
    EXPECT_EQ(CheckPretest7081(&job_), 1);
    EXPECT_TRUE(vx().received().empty());
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(job_.PretestBad, 0u);
    EXPECT_EQ(job_.SubCode, 0u);
}

}  // namespace
