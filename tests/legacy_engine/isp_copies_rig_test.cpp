// The VX7081 ISP copies on the roads that write them, with replies broken as
// failing firmware answers: a flash-ID reply that names other blocks than
// the copies, an ID table that is not the identity of the header it goes
// with, a header byte one copy reads wrong, and a write refused half-way
// through the download of a produced drive. Eight drives at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_results.h"
#include "sim/drive/vx7081_isp_image.h"
#include "tests/legacy_engine/vx7081_ports.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kProduced[] = "FwState=2\nIspInstalled=1\nSerial=OLDSERIAL01\n";

class IspCopiesRigTest : public ::testing::Test, public legacytest::Vx7081Ports {
  protected:
    void SetUp() override { SetUpPorts(); }
    void TearDown() override { TearDownPorts(); }

    // The arrival of the flash-ID read the step reads its copies' addresses
    // from: the last before the first erase of a clean run.
    uint32_t FlashIdBeforeFirstErase(const std::string& driveKeys,
                                     const legacytest::JobMaker& job) {
        const std::vector<legacytest::PortRun> clean = RunPorts(driveKeys, {""}, job);
        EXPECT_TRUE(!clean.empty() && clean[0].passed) << (clean.empty() ? "" : clean[0].codes);
        uint32_t arrivals = 0, last = 0;
        for (const replywalk::Command& c :
             clean.empty() ? std::vector<replywalk::Command>{} : clean[0].commands) {
            if (c.block[0] == 0xF0 && c.block[1] == 0x20) last = ++arrivals;
            if (c.block[1] == 0x0C) break;
        }
        EXPECT_GT(last, 0u);
        return last;
    }
    static size_t Count(const std::vector<replywalk::Command>& commands, uint8_t direction,
                        uint8_t opcode) {
        size_t n = 0;
        for (const replywalk::Command& c : commands) {
            n += c.block[0] == direction && c.block[1] == opcode ? 1 : 0;
        }
        return n;
    }
};

// A flash-ID reply that names a block no ISP copy can be (block 0, where the
// information block lies; the table block), or another block than the ones
// the run took, is never taken for the copies' addresses: the serial-number
// update's download erases and writes nothing, the drive keeps both copies
// and its old serial, and the port fails with the update's code. Read by
// the update itself, the reply fails it before any copy is read.
TEST_F(IspCopiesRigTest, ASerialUpdateNeverWritesWhereABrokenFlashIdReplyPoints) {
    const uint32_t download = FlashIdBeforeFirstErase(kProduced, legacytest::SerialUpdateJob);
    ASSERT_EQ(download, 2u) << "the update's own read, then the download's";
    struct Case {
        const char* name;
        uint32_t arrival;
        uint16_t block;
        uint32_t subCode;
    } cases[] = {
        {"the download's reply names block 0", download, 0, 10},
        {"... the table block", download, sim::Vx7081Controller::kTableBlock, 10},
        {"... a user block", download, 40, 10},
        {"the update's own reply names block 0", 1, 0, 13},
        {"... the table block", 1, sim::Vx7081Controller::kTableBlock, 13},
    };
    std::vector<std::string> keys;
    for (const Case& c : cases) {
        keys.push_back("ReplyFaultOpcode=0x20\nReplyFault=OtherBlock\nReplyFaultOnCount=" +
                       std::to_string(c.arrival) + "\nReplyFaultBlock=" + std::to_string(c.block) +
                       "\n");
    }
    const std::vector<legacytest::PortRun> runs =
        RunPorts(kProduced, keys, legacytest::SerialUpdateJob);
    ASSERT_EQ(runs.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int port = static_cast<int>(i) + 1;
        EXPECT_FALSE(runs[i].passed);
        EXPECT_EQ(Job(port).ErrorCode, 72u) << runs[i].codes;
        EXPECT_EQ(Job(port).SubCode, cases[i].subCode) << runs[i].codes;
        EXPECT_EQ(Count(runs[i].commands, 0xF0, 0x0C), 0u) << "a block erased";
        EXPECT_EQ(Count(runs[i].commands, 0xF1, 0x0B), 0u) << "a page written";
        EXPECT_TRUE(Vx(port).HasInfoBlock());
        EXPECT_EQ(Vx(port).ReadIspCopy(0), Vx(port).ReadIspCopy(1));
        EXPECT_FALSE(Vx(port).ReadIspCopy(0).empty());
        EXPECT_EQ(sim::Vx7081AtaText(Identify(port).data() + 20, 20), "OLDSERIAL01");
    }
    EXPECT_EQ(rows_.Last(1), "Update ISP SN Fail(48)");
    EXPECT_EQ(rows_.Last(4), "Update ISP SN Fail(48) / ISP blocks not valid");
}

// The erase-system-block mode erases the blocks its flash-ID reply names: a
// reply that names block 0 (the information block's) or the table block for
// a copy, or one block for both, erases nothing and fails the read.
TEST_F(IspCopiesRigTest, EraseSystemBlockErasesNothingABrokenFlashIdReplyNames) {
    const legacytest::JobMaker erase = [](const legacytest::Vx7081Line& line,
                                          platform::storage::DriveHandle drive, int port,
                                          PortEventSink* rows) {
        auto job = legacytest::ProductionRunJob(line, drive, port, rows);
        job->EraseSystemBlockMode = 1;
        return job;
    };
    const uint16_t blocks[] = {0, sim::Vx7081Controller::kTableBlock,
                               sim::Vx7081Controller::kIspBlocks[1]};
    std::vector<std::string> keys;
    for (uint16_t block : blocks) {
        keys.push_back("ReplyFaultOpcode=0x20\nReplyFault=OtherBlock\nReplyFaultBlock=" +
                       std::to_string(block) + "\n");
    }
    keys.push_back("");
    const std::vector<legacytest::PortRun> runs = RunPorts(kProduced, keys, erase);
    ASSERT_EQ(runs.size(), keys.size());
    for (size_t i = 0; i < std::size(blocks); ++i) {
        SCOPED_TRACE(blocks[i]);
        const int port = static_cast<int>(i) + 1;
        EXPECT_FALSE(runs[i].passed);
        EXPECT_EQ(Job(port).ErrorCode, 23u) << runs[i].codes;
        EXPECT_EQ(Job(port).SubCode, 2u) << runs[i].codes;
        EXPECT_EQ(Count(runs[i].commands, 0xF0, 0x0C), 0u) << "a block erased";
        EXPECT_TRUE(Vx(port).HasInfoBlock());
        EXPECT_TRUE(Vx(port).HasIspCopy());
    }
    // A healthy drive has its copies and system blocks erased.
    EXPECT_TRUE(runs.back().passed) << runs.back().codes;
    EXPECT_EQ(Count(runs.back().commands, 0xF0, 0x0C), 4u);
    EXPECT_FALSE(Vx(static_cast<int>(keys.size())).HasIspCopy());
}

// The production run of drives fresh from assembly, whose flash-ID replies
// name block 0 for the first copy from the first read on, or from the read
// the Download ISP step takes them from: the run fails at that read, before
// anything is erased or written, and block 0 is never touched.
TEST_F(IspCopiesRigTest, AProductionRunNeverWritesWhereABrokenFlashIdReplyPoints) {
    const uint32_t download = FlashIdBeforeFirstErase("FwState=0\n", legacytest::ProductionRunJob);
    struct Case {
        uint32_t arrival;
        uint32_t step;
    } cases[] = {{1, 2}, {download, 54}};
    std::vector<std::string> keys;
    for (const Case& c : cases) {
        keys.push_back("ReplyFaultOpcode=0x20\nReplyFault=OtherBlock\nReplyFaultOnCount=" +
                       std::to_string(c.arrival) + "\n");
    }
    const std::vector<legacytest::PortRun> runs =
        RunPorts("FwState=0\n", keys, legacytest::ProductionRunJob);
    ASSERT_EQ(runs.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(cases[i].arrival);
        const int port = static_cast<int>(i) + 1;
        EXPECT_FALSE(runs[i].passed) << runs[i].codes;
        EXPECT_EQ(Job(port).PhaseCode, 177u) << runs[i].codes;
        for (const replywalk::Command& c : runs[i].commands) {
            EXPECT_NE(c.flashBlock, 0) << "block 0 programmed or erased";
        }
        EXPECT_EQ(Count(runs[i].commands, 0xF1, 0x0B), 0u) << "an ISP page written";
        EXPECT_FALSE(Vx(port).HasIspCopy());
    }
    EXPECT_EQ(Job(1).StepCode, 2u);
    EXPECT_EQ(Job(1).ErrorCode, 2u);
    // The download's own read: its codes.
    EXPECT_EQ(Job(2).ErrorCode, 65u);
    EXPECT_EQ(Job(2).SubCode, 1u);
}

// Keep ID Table on produced drives whose firmware answers the ID table read
// with no table of its own (noise, the header read before it, a buffer it
// never filled, the block handed back, a table erased from its middle), or
// whose first copy reads its header's serial with a bit flipped so that the
// table the drive answers is not that header's identity: the run fails at
// Keep ID Table with its own code before anything is erased or written, and
// the drive keeps its copies and boots with its own identity.
TEST_F(IspCopiesRigTest, KeepIdTableKeepsOnlyATableThatIsItsHeadersIdentity) {
    const char* faults[] = {
        "ReplyFaultOpcode=0x3F\nReplyFault=Random\n",
        "ReplyFaultOpcode=0x3F\nReplyFault=Previous\n",
        "ReplyFaultOpcode=0x3F\nReplyFault=Unfilled\n",
        "ReplyFaultOpcode=0x3F\nReplyFault=Echo\n",
        "ReplyFaultOpcode=0x3F\nReplyFault=Cut\n",
        // Byte 270 is the header's third serial character ('0'): '1' instead.
        "FlashFlipPages=2:0\nFlashFlipByte=270\nFlashFlipMask=0x01\n",
    };
    const std::string drive = std::string(kProduced) + "PretestPolls=0\n";
    const std::vector<legacytest::PortRun> runs =
        RunPorts(drive, std::vector<std::string>(std::begin(faults), std::end(faults)),
                 [](const legacytest::Vx7081Line& line, platform::storage::DriveHandle handle,
                    int port, PortEventSink* rows) {
                     auto job = legacytest::PretestRunJob(line, handle, port, rows);
                     job->KeepIdTable = 1;
                     job->WriteIdTable = 0;
                     return job;
                 });
    ASSERT_EQ(runs.size(), std::size(faults));
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(faults[i]);
        const int port = static_cast<int>(i) + 1;
        EXPECT_EQ(Job(port).StepCode, 122u) << runs[i].codes;
        EXPECT_EQ(Job(port).ErrorCode, 122u) << runs[i].codes;
        EXPECT_EQ(Job(port).PhaseCode, kKeptTableNotValid7081) << runs[i].codes;
        EXPECT_EQ(rows_.Last(port), "Keep ID Table Fail(7A) / ID table not valid");
        EXPECT_EQ(Count(runs[i].commands, 0xF0, 0x0C), 0u) << "a block erased";
        EXPECT_EQ(Count(runs[i].commands, 0xF1, 0x0B), 0u) << "a page written";
        // The copies hold the drive's own identity still.
        EXPECT_TRUE(Vx(port).HasIspCopy());
        EXPECT_EQ(sim::Vx7081AtaText(CopyHeader(port, 1).data() + 268, 20), "OLDSERIAL01");
    }
}

// The identity update and the serial-number update on produced drives whose
// first copy reads one byte of its header wrong (outside the fields the
// update writes, which its checksum does not cover): the second copy's
// header disagrees, nothing is erased, and both copies stay as they were.
TEST_F(IspCopiesRigTest, AnUpdateWritesBackOnlyAHeaderBothCopiesAgreeOn) {
    // Bytes 16 and 17, and 560 to 567 of the header, on the die that holds
    // it (the other dies' first pages hold body units, which the image's
    // checksum covers).
    const uint32_t bytes[] = {16, 17, 560, 567};
    std::vector<std::string> keys;
    for (uint32_t byte : bytes) {
        keys.push_back("FlashFlipPages=2:0\nFlashFlipDie=0:0\nFlashFlipByte=" +
                       std::to_string(byte) + "\nFlashFlipMask=0x04\n");
    }
    for (const auto& [job, code, text] :
         {std::tuple{legacytest::JobMaker(legacytest::IdentityUpdateJob), 157u,
                     "Dump ISP fail(9D) / ISP copies disagree"},
          std::tuple{legacytest::JobMaker(legacytest::SerialUpdateJob), 72u,
                     "Update ISP SN Fail(48) / ISP copies disagree"}}) {
        SCOPED_TRACE(code);
        const std::vector<legacytest::PortRun> runs = RunPorts(kProduced, keys, job);
        ASSERT_EQ(runs.size(), keys.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(bytes[i]);
            const int port = static_cast<int>(i) + 1;
            EXPECT_EQ(Job(port).ErrorCode, code) << runs[i].codes;
            EXPECT_EQ(rows_.Last(port), text);
            EXPECT_EQ(Count(runs[i].commands, 0xF0, 0x0C), 0u) << "a block erased";
            // The second copy as it was: its header still the drive's own,
            // the first copy's read as the flip gives it.
            const Bytes header = CopyHeader(port, 1);
            ASSERT_EQ(header.size(), 1024u);
            EXPECT_EQ(sim::Vx7081AtaText(header.data() + 268, 20), "OLDSERIAL01");
            Bytes flipped = header;
            flipped[bytes[i]] ^= 0x04;
            EXPECT_EQ(CopyHeader(port, 0), flipped);
        }
    }
}

// The production Download ISP on drives whose copies hold the ISP they boot
// (their MPISP runs): a write refused anywhere in the first copy it writes
// leaves the other copy whole, and the drive boots it; a fresh drive's
// copies go the step's own order, both erased before either is written.
TEST_F(IspCopiesRigTest, AProducedDriveKeepsACopyWhereverItsDownloadIsRefused) {
    const std::string produced = "FwState=1\nIspInstalled=1\nSerial=OLDSERIAL01\n";
    const std::vector<legacytest::PortRun> clean =
        RunPorts(produced, {""}, legacytest::ProductionRunJob);
    ASSERT_TRUE(!clean.empty() && clean[0].passed) << (clean.empty() ? "" : clean[0].codes);
    // One copy's writes: half of the download's.
    const size_t perCopy = Count(clean[0].commands, 0xF1, 0x0B) / 2;
    ASSERT_GT(perCopy, 2u);
    const uint32_t refused[] = {1, 2, static_cast<uint32_t>(perCopy / 2),
                                static_cast<uint32_t>(perCopy)};
    std::vector<std::string> keys;
    for (uint32_t n : refused) {
        keys.push_back("FailOpcode=0x0B\nFailOnCount=" + std::to_string(n) + "\n");
    }
    const std::vector<legacytest::PortRun> runs =
        RunPorts(produced, keys, legacytest::ProductionRunJob);
    ASSERT_EQ(runs.size(), keys.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(refused[i]);
        const int port = static_cast<int>(i) + 1;
        EXPECT_FALSE(runs[i].passed);
        EXPECT_EQ(Job(port).StepCode, 65u) << runs[i].codes;
        EXPECT_TRUE(Vx(port).HasIspCopy()) << "no copy left to boot";
        // One erase only: the second copy was never touched.
        EXPECT_EQ(Count(runs[i].commands, 0xF0, 0x0C), 1u);
        // The copy the step did not touch holds the drive's own image, and
        // the drive boots a whole copy: that one, or the new one when the
        // refusal came after the image's own units were written.
        const Bytes kept = CopyHeader(port, 1);
        ASSERT_EQ(kept.size(), 1024u) << "the untouched copy erased";
        EXPECT_EQ(sim::Vx7081AtaText(kept.data() + 268, 20), "OLDSERIAL01");
        ASSERT_EQ(DoResetCPU7081(&Job(port)), 1);
        EXPECT_EQ(Vx(port).state(), sim::Vx7081State::kIsp);
    }
    // A fresh drive: both erased before the first write.
    const std::vector<legacytest::PortRun> fresh =
        RunPorts("FwState=0\n", {""}, legacytest::ProductionRunJob);
    ASSERT_TRUE(!fresh.empty() && fresh[0].passed);
    std::vector<uint8_t> order;
    for (const replywalk::Command& c : fresh[0].commands) {
        if (c.block[1] == 0x0C || (c.block[0] == 0xF1 && c.block[1] == 0x0B)) {
            if (order.empty() || order.back() != c.block[1]) order.push_back(c.block[1]);
        }
    }
    EXPECT_EQ(order, (std::vector<uint8_t>{0x0C, 0x0B}));
    EXPECT_EQ(Count(fresh[0].commands, 0xF0, 0x0C), 2u);
}

}  // namespace
