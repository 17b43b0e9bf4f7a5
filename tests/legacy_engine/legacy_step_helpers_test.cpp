// The small routines the legacy steps share: the flash-ID read that waits for
// a known maker (against the simulated VX7081), the capacity cells, the log
// of a failed flash-ID compare and the nibble difference.
#include "legacy_engine/legacy_step_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_rig.h"
#include "tests/support/legacy_rig.h"
#include "tests/support/temp_dir.h"

namespace {

using legacytest::Bytes;
using legacytest::RowRecorder;

// Checks shared step helpers against a simulated controller, hand-built replies and a temporary
// program folder. For the flash-ID retry, Install sets up the controller from key lines and clears
// the recorded waits; the tests then compare the requests the controller logged with the
// one-second waits, which tells a started attempt from a served read. The maker check works on
// replies built in memory. The capacity and compare-log tests read back a recorded row or a file,
// and their fixture undoes the global settings afterwards.
class FlashIdRetryTest : public legacytest::Vx7081RigTest {
  protected:
    void Install(const std::string& keys) {
        InstallVx7081("IspInstalled=1\n" + keys);
        // A fatal check inside InstallVx7081 ends just that function, so Install has to stop here
        // itself before it uses the controller; callers test HasFatalFailure again for the same
        // reason.
        if (HasFatalFailure()) return;
        vx().SetReceivedLog(true);
        legacytest::g_sleeps.clear();
    }
    // The flash-ID reads the controller served.
    int FlashIdReads() {
        const auto& model = vx();
        return static_cast<int>(std::count_if(
            model.received().begin(), model.received().end(),
            [](const auto& r) { return r.sector[0] == 0xF0 && r.sector[1] == 0x20; }));
    }
    // The attempts: each begins with a wait of one second.
    static int Attempts() {
        return static_cast<int>(
            std::count(legacytest::g_sleeps.begin(), legacytest::g_sleeps.end(), 1000u));
    }
};

TEST_F(FlashIdRetryTest, WaitsASecondBeforeEachReadUntilAKnownMakerAnswers) {
    struct Case {
        const char* name;
        const char* keys;
        int result;
        int reads;
    };
    // An unknown maker and dies that do not answer both use up five reads and return 0, while a
    // known maker ends the loop after the first read.
    const Case cases[] = {
        {"ISP with Toshiba dies", "FwState=2\n", 1, 1},
        {"ROM code with Toshiba dies", "FwState=0\n", 1, 1},
        {"a maker nobody knows", "FwState=2\nFlashId=01 DE 94 93 76 51\n", 0, 5},
        {"no die answers in ROM code", "FwState=0\nAbsentDies=0 1 2 3 4 5 6 7\n", 0, 5},
        {"no die answers in ISP", "FwState=2\nAbsentDies=0 1 2 3 4 5 6 7\n", 0, 5},
        {"Samsung dies", "FwState=2\nFlashId=EC D7 94 76 64 43\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.keys);
        ASSERT_FALSE(HasFatalFailure());
        // 0xEE marks bytes the call has not touched; the check on the table's first byte then
        // shows that a reply arrived even when the result is 0.
        Bytes reply(1024, 0xEE);
        EXPECT_EQ(ReadFlashIdRetry7081(&job_, reply.data()), c.result);
        EXPECT_EQ(job_.ErrorCode, 87u) << "set before the first read and left for the caller";
        EXPECT_EQ(FlashIdReads(), c.reads);
        EXPECT_EQ(Attempts(), c.reads) << "one second before each read";
        EXPECT_NE(reply[kFlashIdTableOffset], 0xEE) << "the last reply is the caller's";
    }
}

TEST_F(FlashIdRetryTest, AFailedReadEndsItAtOnce) {
    Install("FwState=2\nFailOpcode=0x20\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ReadFlashIdRetry7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 87u);
    // The wait comes before the request, so a refused first read counts as one attempt and no
    // served read.
    EXPECT_EQ(Attempts(), 1);
    EXPECT_EQ(FlashIdReads(), 0);
}

TEST_F(FlashIdRetryTest, ASecondFailedAttemptAfterAnUnknownMakerStillEndsAtOnce) {
    // Two reads succeed but show the unknown maker 01, then the third request fails. That gives
    // three waits and two served reads, and the remaining two of the five attempts are not used.
    Install("FwState=2\nFlashId=01 DE 94 93 76 51\nFailOpcode=0x20\nFailOnCount=3\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ReadFlashIdRetry7081(&job_), 0);
    EXPECT_EQ(Attempts(), 3) << "no attempt after the failed third";
    EXPECT_EQ(FlashIdReads(), 2);
}

// A reply whose ID table holds these entries (maker first, then ID bytes
// below 0xFF) and 0xFF everywhere else.
Bytes ReplyWithMakers(const std::vector<std::vector<uint8_t>>& entries) {
    Bytes reply(kFlashIdReplySize, 0);
    // 0xFF marks the slots that no entry fills as unpopulated, so an empty list gives a reply in
    // which no maker answers.
    std::memset(reply.data() + kFlashIdTableOffset, 0xFF, kFlashIdEntryCount * kFlashIdEntrySize);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::copy(entries[i].begin(), entries[i].end(),
                  reply.begin() + kFlashIdTableOffset + static_cast<long>(i * kFlashIdEntrySize));
    }
    return reply;
}

TEST(FlashMakersKnownTest, EveryMakerThatAnswersMustBeTheSameKnownOne) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> entries;
        bool known;
    };
    // Makers have to be compared one by one: ORed together, the unknown 0x01 and 0xAC would give
    // 0xAD and pass. Two known but different makers, 0xEC and 0x98, are refused too.
    const Case cases[] = {
        {"one known", {{0x2C, 0x64, 0x44, 0x4B}}, true},
        {"each known code", {{0xEC, 1, 1, 1}, {0xEC, 1, 1, 1}}, true},
        {"known beside empty zero entries", {{0, 0, 0, 0}, {0x9B, 1, 2, 3}, {0, 0, 0, 0}}, true},
        {"nothing populated", {}, false},
        {"only zero entries", {{0, 0, 0, 0}, {0, 0, 0, 0}}, false},
        {"unknown", {{0x01, 1, 1, 1}}, false},
        // 0x2C | 0x89 is 0xAD, a known code: two makers never pass as a third.
        {"Micron and Intel", {{0x2C, 1, 1, 1}, {0x89, 1, 1, 1}}, false},
        {"unknown ORing to known", {{0x01, 1, 1, 1}, {0xAC, 1, 1, 1}}, false},
        {"two known makers", {{0xEC, 1, 1, 1}, {0x98, 1, 1, 1}}, false},
        // An entry with 0xFF among its first four bytes is not populated.
        {"half-read entry ignored", {{0x98, 1, 1, 1}, {0x45, 0xFF, 1, 1}}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlashMakersKnown(ReplyWithMakers(c.entries).data()), c.known) << c.name;
    }
    for (uint8_t maker : {0xEC, 0x98, 0xAD, 0x07, 0x2C, 0xB5, 0x89, 0x45, 0x20, 0xC8, 0xC1, 0x9B}) {
        EXPECT_TRUE(FlashMakersKnown(ReplyWithMakers({{maker, 0, 0, 0}}).data())) << int(maker);
    }
    // The last entry of the table counts as well.
    Bytes reply = ReplyWithMakers({});
    reply[kFlashIdTableOffset + 31 * kFlashIdEntrySize] = 0xC8;
    // The three bytes after the maker are still 0xFF from the helper and would make the entry
    // count as unpopulated.
    std::memset(&reply[kFlashIdTableOffset + 31 * kFlashIdEntrySize + 1], 0, 3);
    EXPECT_TRUE(FlashMakersKnown(reply.data()));
}

class StepHelpersTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ResetLegacyState();
        platform::fs::SetProgramFolderForTesting("");
    }
};

TEST_F(StepHelpersTest, ShowPortCapacityFillsTheRowWhereTheListHasTheColumns) {
    RowRecorder row;
    VRXTest7081 job;
    job.ListCtrl = &row;
    job.PortIndex = 15;
    job.CapacitySectors = 500118192;         // 244198.3 MB
    // All 21 bytes are used without a terminator, so the reader has to stop at the field's size by
    // itself.
    std::memset(job.SerialNumber, 'S', 21);  // fills its field
    job.PretestSeconds = 95;
    EXPECT_NE(ShowPortCapacity7081(&job), 0);
    ASSERT_EQ(row.cells.size(), 3u);
    EXPECT_EQ(row.cells[0].port, 16);
    EXPECT_EQ(row.cells[0].cell, PortCell::kCapacity);
    EXPECT_EQ(row.cells[0].text, "244198 MB");
    EXPECT_EQ(row.cells[1].cell, PortCell::kSerial);
    EXPECT_EQ(row.cells[1].text, std::string(21, 'S'));
    EXPECT_EQ(row.cells[2].cell, PortCell::kParameter);
    EXPECT_EQ(row.cells[2].text, "95");

    row.cells.clear();
    // Both 0 and -1 mean the column is missing. The capacity cell follows the first index and the
    // parameter cell the second, which leaves the serial cell.
    CapacityColumnIndex = 0;
    BadBlockColumnIndex = -1;
    EXPECT_NE(ShowPortCapacity7081(&job), 0);
    ASSERT_EQ(row.cells.size(), 1u);
    EXPECT_EQ(row.cells[0].cell, PortCell::kSerial);

    VRXTest7081 alone;
    EXPECT_NE(ShowPortCapacity7081(&alone), 0);
}

TEST_F(StepHelpersTest, AFailedCompareLogsBothIdsAndTheReplyAsHex) {
    testsupport::TempDir dir;
    platform::fs::SetProgramFolderForTesting(dir.path());
    std::filesystem::create_directories(dir / "Log file");
    Bytes buffer(512);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 3);
    const uint8_t expected[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51};
    const uint8_t database[6] = {0x2C, 0x64, 0x44, 0x4B, 0xA9, 0x00};
    // The old file, 5000 bytes, is longer than the new text, so leftovers of a file that was not
    // emptied would show in the size check.
    dir.write("Log file/CompareFailFlashID.txt", std::string(5000, 'o'));
    EXPECT_EQ(LogFlashIdCompareFail(buffer.data(), expected, database), 0);

    std::string text = testsupport::TempDir::read(dir / "Log file/CompareFailFlashID.txt");
    const std::string head =
        "Initialization Flash ID:98,DE,94,93,76,51\r\n\r\n"
        "Database selected Flash ID:2C,64,44,4B,A9,00\r\n\r\n"
        "Flash ID Buffer:\r\n\r\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    text.erase(0, head.size());
    // 512 bytes make 32 lines of 16; a cell is two hex digits and three spaces, so a line is 16 *
    // 5 + 2 = 82 characters.
    ASSERT_EQ(text.size(), 32u * (16 * 5 + 2)) << "the old log is written over";
    EXPECT_EQ(text.substr(0, 82),
              "00   03   06   09   0C   0F   12   15   18   1B   1E   21   24   27   2A   2D   "
              "\r\n");
    // The last line holds bytes 496 to 511.
    EXPECT_EQ(text.substr(31 * 82, 10), "D0   D3   ");
}

TEST_F(StepHelpersTest, ACompareLogWithoutItsFolderIsSkippedAndCounted) {
    testsupport::TempDir dir;
    platform::fs::SetProgramFolderForTesting(dir.path());
    Bytes buffer(512, 0);
    const uint8_t id[6] = {};
    // EOF rather than 0 tells the caller that the log was not written.
    EXPECT_EQ(LogFlashIdCompareFail(buffer.data(), id, id), EOF);
    EXPECT_EQ(g_LegacyLogWriteFailures, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "Log file"));
}

// The result is signed: 0x1E gives 1 - 14 = -13.
TEST(NibbleDifferenceTest, HighNibbleMinusLowNibble) {
    const std::pair<uint8_t, int> cases[] = {{0x0F, -15}, {0xF0, 15}, {0x00, 0}, {0xFF, 0},
                                             {0x53, 2},   {0x35, -2}, {0x80, 8}, {0x1E, -13}};
    for (auto [value, difference] : cases) {
        EXPECT_EQ(NibbleDifference(value), difference) << int(value);
    }
}

}  // namespace
