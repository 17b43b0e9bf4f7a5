// Copy compare and clean copy compare on a simulated drive running its ISP:
// every pattern and method on a healthy drive, the drive's faults (flipped
// bits, dropped writes, an unreadable sector) caught with the right error at
// the right LBA in each compare-fail mode, the stop request, and the pieces
// the steps are made of.
#include "engine/copy_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "devio/transport.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "tests/core/engine/engine_support.h"

namespace enginetest {
namespace {

using Bytes = std::vector<uint8_t>;
// Enough for the knock's LBAs (up to 0xAA00) and the mailbox.
constexpr uint64_t kSectors = 0x10000;

// Reads a big-endian number, the byte order of the LBA in a SCSI command and of the stamp in a
// sector. The first byte is widened before its shift because a value of 80h or more would not fit
// a signed int.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// A test sets faults_, profile_ or sectors_, calls PrepareIsp, runs a step and then looks at
// test_, the log and the drive's store. Faults meant to start later go in through
// drive_->SetFaults. A loop that prepares another drive first drops test_ and closes handle_.
class CopyCompareTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        sectors_ = kSectors;
    }
    // CloseLog reaches the log's handle through test_, so it runs before the base class tears
    // down.
    void TearDown() override {
        CloseLog();
        EngineTest::TearDown();
    }

    // A produced drive running its ISP with faults_, copy compare over
    // percent of it.
    void PrepareIsp(const char* order, int mode = 0, int method = 0, int lbaCount = 64,
                    int percent = 3) {
        profile_.initialState = sim::VxFwState::kIsp;
        profile_.ispInstalled = true;
        Prepare();
        test_->ResetPortRun();
        logPath_ = kit().folder + "/copy_compare_test.log";
        test_->debugLog =
            platform::fs::CreateFile(logPath_, platform::fs::Disposition::kCreateAlways);
        ASSERT_NE(test_->debugLog, platform::fs::kInvalidFileHandle);
        PortImageRecord& s = test_->image;
        s.copyCompareType = 0;
        s.copyComparePercentage = percent;
        s.compareFailMode = mode;
        s.copyCompareMethod = method;
        s.lbaCount = lbaCount;
        s.patternOrder = order;
        // The expected area, worked out here without CopyCompareArea so that the two can disagree.
        // With the default 3 percent it is 65536 * 3 / 100 = 1966 sectors, the last at LBA 1965.
        area_ = kSectors * static_cast<uint64_t>(percent) / 100;
        // The index is the pattern character read as a hex digit. 256 at '0' stands for bytes
        // counting 0 to 255, 257 to 259 at '9' to 'B' for the three customized files, and the
        // others give the byte to repeat.
        const uint32_t values[kCopyPatternCount] = {256,  0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                    0x88, 257,  258,  259,  0xCC, 0xDD, 0xEE, 0};
        std::copy(std::begin(values), std::end(values), s.patternValues);
    }
    // May be called again, or after test_ is gone: the handle is marked invalid once closed, so it
    // is never closed twice.
    void CloseLog() {
        if (test_ && test_->debugLog != platform::fs::kInvalidFileHandle) {
            platform::fs::CloseHandle(test_->debugLog);
            test_->debugLog = platform::fs::kInvalidFileHandle;
        }
    }
    // Closes the log before reading it, so a step that runs afterwards on the same test_ no longer
    // has this log to write to. Call it once the step is over.
    std::string Log() {
        CloseLog();
        std::string text;
        platform::fs::ReadFile(logPath_, text);
        return text;
    }
    // Looks into the simulated drive's store directly, without sending a read command, so the look
    // itself is not one of the transfers under test.
    Bytes Stored(uint64_t lba, uint32_t count = 1) {
        Bytes data(count * 512);
        drive_->ReadStore(lba, count, data.data());
        return data;
    }
    // The steps sleep 1000 ms before a pattern, so this counts the patterns started. The record of
    // sleeps keeps growing within a test; clear Sleeps() before counting a second run.
    int Pauses() const {
        return static_cast<int>(std::count(Sleeps().begin(), Sleeps().end(), 1000));
    }
    // Sector writes that reached the user data (the mailbox is not user data).
    int UserWrites() {
        // Counts commands in the drive's log, which has to be switched on with SetCommandLog
        // first. It sees the SCSI form only: 2Ah is WRITE(10), with its LBA big-endian in bytes 2
        // to 5. One command counts once, however many sectors it carries.
        int writes = 0;
        for (const sim::CommandRecord& r : drive_->CommandLog()) {
            const uint32_t lba = Be32(r.cdb + 2);
            if (!r.ata && r.cdb[0] == 0x2A && lba != 0x55AA) ++writes;
        }
        return writes;
    }

    std::string logPath_;
    // Sectors compared, and so also the first LBA that the steps must leave alone.
    uint64_t area_ = 0;
};

// ---- healthy drives ----

TEST_F(CopyCompareTest, HealthyDrivePassesEveryPatternOnEveryRoadAndMethod) {
    struct Case {
        TransportMode transport;
        int method;
    };
    // The stamping method runs on SCSI and on ATA, the plain one on SCSI and on the tester's road,
    // so both methods and the three roads are covered without the full product.
    for (Case c : {Case{kTransportScsi, 0}, Case{kTransportScsi, 1}, Case{kTransportTester, 0},
                   Case{kTransportAta, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << "transport " << int(c.transport) << " method " << c.method);
        Sleeps().clear();
        PrepareIsp("0123456789ABCDEFx", 0, c.method, 48);
        test_->transport = c.transport;
        const std::string file = kit().folder + "/pattern1.bin";
        // At 700 bytes the file is shorter than a transfer of 48 sectors, 24576 bytes, so it has
        // to be repeated to fill one.
        ASSERT_EQ(platform::fs::WriteFileAtomic(file, std::string(700, '\x3C')), 1);
        const std::string config = kit().folder + "/Config/CopyCompareTest.ini";
        for (const char* key : {"Customize1", "Customize2", "Customize3"}) {
            platform::WritePrivateProfileString("CopyCmpPattern", key, file.c_str(),
                                                config.c_str());
        }
        std::snprintf(test_->image.configPath, sizeof test_->image.configPath, "%s",
                      config.c_str());
        EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1) << Log();
        EXPECT_EQ(test_->errorCode, 0u);
        EXPECT_EQ(test_->image.compareFailCount, 0);
        // One before each pattern: 'F' and 'x' name none and are left out,
        // as the settings dialog leaves them out, and the log says so.
        EXPECT_EQ(Pauses(), 15);
        const std::string log = Log();
        EXPECT_NE(log.find("[Copy Compare]: COPYCOMPAREPATTERNORDER: 'F' names no pattern (0 to "
                           "E); left out"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[Copy Compare]: COPYCOMPAREPATTERNORDER: 'x' is not a hexadecimal "
                           "digit; left out"),
                  std::string::npos)
            << log;
        EXPECT_STREQ(test_->statusText, "CopyCompare [ Read( 100 % )]");
        // The last pattern ('E') lies up to the area's end and nothing beyond.
        Bytes last = Stored(area_ - 1);
        EXPECT_EQ(last[0], 0xEE);
        if (c.method != 0) {
            // With a method other than 0 the last four bytes of a sector hold its own LBA,
            // big-endian. Data that landed at the wrong address then differs even though the
            // pattern is the same everywhere.
            EXPECT_EQ(Be32(&last[508]), area_ - 1);
        }
        EXPECT_EQ(Stored(area_), Bytes(512, 0));
        // The test object goes before the handle it ran on is closed. handle_ is then marked
        // invalid so that nothing closes it again before the next pass prepares a new drive.
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// A factory run compares tens of gigabytes per drive on sixteen drives: the
// simulated drive must keep what the passes write without holding it byte
// for byte, and still give back exactly what was written.
TEST_F(CopyCompareTest, ALargeAreaPassesAndTheDriveKeepsItCompactly) {
    sectors_ = 1 << 21;  // 1 GiB, a quarter of it compared
    for (int method : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        PrepareIsp("01C", 1, method, 128, 25);
        EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1) << Log();
        EXPECT_EQ(test_->image.compareFailCount, 0);
        // A pattern covers 524288 sectors, 256 MiB, and the store may hold 1 MiB at the end.
        // Storing plain sectors would fail here, and so would keeping a full copy of those that
        // differ only in their stamp.
        EXPECT_LE(drive_->store().BytesHeld(), 1u << 20);
        const uint64_t area = (1u << 21) / 4;
        for (uint64_t lba : {uint64_t{0}, area / 3, area - 1}) {
            const Bytes stored = Stored(lba);
            EXPECT_EQ(stored[0], 0xCC) << lba;
            if (method != 0) {
                EXPECT_EQ(Be32(&stored[508]), lba);
            }
        }
        EXPECT_EQ(Stored(area), Bytes(512, 0));
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// Calls the fill directly, where a character that names no pattern repeats the last simple value
// instead of being left out. The value travels in last from one call to the next: "3Cx" ends with
// CCh because 'C' updates it, while "3Dx" ends with 33h because 'D' does not.
TEST_F(CopyCompareTest, PatternCharactersFillTheBuffer) {
    PortImageRecord s;
    const uint32_t values[kCopyPatternCount] = {256,  0x11, 0x22, 0x33, 0x44, 0x155, 0x66, 0x77,
                                                0x88, 257,  258,  259,  0xCC, 0xDD,  0xEE, 0};
    std::copy(std::begin(values), std::end(values), s.patternValues);
    struct Case {
        const char* order;  // the last character is checked
        uint8_t byte0;
        uint8_t byte300;
    };
    const Case cases[] = {
        {"0", 0, 300 % 256}, {"1", 0x11, 0x11},   {"5", 0x55, 0x55},  // low byte of 0x155
        {"8", 0x88, 0x88},   {"C", 0xCC, 0xCC},   {"D", 0xDD, 0xDD},
        {"E", 0xEE, 0xEE},   {"3F", 0x33, 0x33},  {"C3x", 0x33, 0x33},
        {"3Cx", 0xCC, 0xCC}, {"3Dx", 0x33, 0x33},  // D has its own value, not the repeat's
        {"F", 0, 0},         {"a", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        Bytes buffer(4096);
        uint8_t last = 0;
        for (const char* p = c.order; *p != 0; ++p) {
            // Cleared before each character, so bytes left by the one before cannot pass for a
            // repeat.
            std::fill(buffer.begin(), buffer.end(), 0);
            ASSERT_EQ(FillCopyComparePattern(s, *p, buffer.data(), buffer.size(), &last), 0u);
        }
        EXPECT_EQ(buffer[0], c.byte0);
        EXPECT_EQ(buffer[300], c.byte300);
        EXPECT_EQ(buffer[4095], c.order == std::string("0") ? 4095 % 256 : c.byte300);
    }
    s.patternValues[0] = 0x37;  // '0' is "0-255" or nothing
    Bytes buffer(512);
    uint8_t last = 0;
    ASSERT_EQ(FillCopyComparePattern(s, '0', buffer.data(), buffer.size(), &last), 0u);
    EXPECT_EQ(buffer, Bytes(512, 0));
}

TEST_F(CopyCompareTest, CustomPatternFilesRepeatOrCutAndEmptyOrMissingOnesFail) {
    const std::string dir = kit().folder + "/patterns";
    std::filesystem::create_directories(dir);
    std::string thousand(1000, 0);
    // The bytes themselves repeat after 256, which does not divide 1000, so a missed wrap shows.
    // Byte 1000 must be 1 again, while a sequence simply carried on would have 89 there.
    for (size_t i = 0; i < thousand.size(); ++i) thousand[i] = static_cast<char>(i * 7 + 1);
    std::string big(5000, 0);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i / 3);
    ASSERT_EQ(platform::fs::WriteFileAtomic(dir + "/thousand.bin", thousand), 1);
    ASSERT_EQ(platform::fs::WriteFileAtomic(dir + "/big.bin", big), 1);
    ASSERT_EQ(platform::fs::WriteFileAtomic(dir + "/empty.bin", ""), 1);
    const std::string config = dir + "/patterns.ini";
    PortImageRecord s;
    std::snprintf(s.configPath, sizeof s.configPath, "%s", config.c_str());
    platform::WritePrivateProfileString("CopyCmpPattern", "Customize1",
                                        (dir + "/thousand.bin").c_str(), config.c_str());
    platform::WritePrivateProfileString("CopyCmpPattern", "Customize2", (dir + "/big.bin").c_str(),
                                        config.c_str());

    Bytes buffer(4096);
    uint8_t last = 0x42;
    ASSERT_EQ(FillCopyComparePattern(s, '9', buffer.data(), buffer.size(), &last), 0u);
    for (size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], static_cast<uint8_t>(thousand[i % 1000])) << i;  // 4 x 1000 + 96
    }
    ASSERT_EQ(FillCopyComparePattern(s, 'A', buffer.data(), buffer.size(), &last), 0u);
    // The file has 5000 bytes and the buffer 4096, so the comparison covers the part that fits and
    // the rest of the file goes unused.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), big.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    EXPECT_EQ(last, 0x42);  // a custom pattern is not repeated by later characters

    // An empty file, a missing one and a key without a path end in the same error. An empty file
    // has no byte to repeat and cannot fill the buffer.
    for (const char* file : {"/empty.bin", "/missing.bin", ""}) {
        SCOPED_TRACE(file);
        const std::string path = *file ? dir + file : std::string();
        platform::WritePrivateProfileString("CopyCmpPattern", "Customize3", path.c_str(),
                                            config.c_str());
        EXPECT_EQ(FillCopyComparePattern(s, 'B', buffer.data(), buffer.size(), &last),
                  static_cast<uint32_t>(kErrCustomOpen));
    }
    // In a step: error 18 before anything is written.
    PrepareIsp("1B");
    std::snprintf(test_->image.configPath, sizeof test_->image.configPath, "%s", config.c_str());
    drive_->SetCommandLog(true);
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 0);
    EXPECT_EQ(test_->errorCode, 18u);
    EXPECT_EQ(ResultText(), "Unkown Fail(00)/(12) Open Customized File Fail");
    EXPECT_EQ(Stored(0)[0], 0x11);  // the first pattern ran
    EXPECT_EQ(DoCleanCopyCompare(test_.get(), 0), 1) << "the clean pass uses the first only";
}

// ---- faults ----

struct FaultCase {
    const char* name;
    sim::DriveFaults faults;
    int mode;
    uint32_t error;
    int32_t statusValue;
    int32_t failCount;
    const char* logLine;  // names where the drive failed
};

// One bit of byte 17 comes back wrong when the sector is read, while the stored data stays right.
// Each read of the sector thus gives exactly one differing byte.
sim::DriveFaults Flip(uint64_t lba) {
    sim::DriveFaults f;
    f.flipOnRead = {lba, 1};
    f.flipByte = 17;
    f.flipMask = 0x10;
    return f;
}
// The write is lost without an error from the drive, so it shows up only in the compare, as old
// data in the whole sector.
sim::DriveFaults Drop(uint64_t lba) {
    sim::DriveFaults f;
    f.dropWrites = {lba, 1};
    return f;
}
sim::DriveFaults Unreadable(uint64_t lba) {
    sim::DriveFaults f;
    f.unreadable = {lba, 1};
    return f;
}

// LBA 1000 lies in the transfer that starts at 15 * 64 = 960, which is the address logged for the
// failed read. A flip counts 1 byte in each of three patterns, 3 in all; a dropped sector counts
// 512 each time, 1536 in all. Mode 2 ends like mode 1 here because no pattern comes out clean.
TEST_F(CopyCompareTest, DriveFaultsFailWithTheirErrorAtTheirLba) {
    // Three patterns (0x11, 0x22, 0x33) over 1966 sectors in transfers of 64.
    const FaultCase cases[] = {
        {"flip, 1 Byte", Flip(1234), 0, 22, 0, 1, "compare fail at LBA 1234 byte 17"},
        {"flip, N Bytes", Flip(1234), 1, 23, 0, 3, "first difference at LBA 1234 byte 17"},
        {"flip in every pattern, stop-at-clean", Flip(1234), 2, 23, 0, 3,
         "first difference at LBA 1234 byte 17"},
        {"dropped write, 1 Byte", Drop(777), 0, 22, 0, 1, "compare fail at LBA 777 byte 0"},
        {"dropped write, N Bytes", Drop(777), 1, 23, 0, 3 * 512,
         "first difference at LBA 777 byte 0"},
        {"dropped write, stop-at-clean", Drop(777), 2, 23, 0, 3 * 512,
         "first difference at LBA 777 byte 0"},
        {"unreadable, 1 Byte", Unreadable(1000), 0, 21, 4, 0, "read fail at LBA 960 (64 sectors)"},
        {"unreadable, N Bytes", Unreadable(1000), 1, 21, 4, 0, "read fail at LBA 960 (64 sectors)"},
        {"unreadable, stop-at-clean", Unreadable(1000), 2, 21, 4, 0,
         "read fail at LBA 960 (64 sectors)"},
    };
    for (int method : {0, 1}) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", method " << method);
            faults_ = c.faults;
            PrepareIsp("123", c.mode, method, 64);
            // Old data unlike every pattern and stamp where a write is dropped.
            drive_->WriteStore(777, 1, Bytes(512, 0xFF).data());
            EXPECT_EQ(DoCopyCompare(test_.get(), 0), 0);
            EXPECT_EQ(test_->errorCode, c.error);
            EXPECT_EQ(test_->commandStatusValue, c.statusValue);
            EXPECT_EQ(test_->image.compareFailCount, c.failCount);
            const std::string log = Log();
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
            // A failed read is logged twice: as the whole transfer, and as the one bad sector that
            // a search sector by sector finds within it.
            if (c.error == 21) {
                EXPECT_NE(log.find("unreadable sector at LBA 1000\r\n"), std::string::npos) << log;
            }
            test_.reset();
            ps::CloseDrive(handle_);
            handle_ = ps::kInvalidDriveHandle;
        }
    }
}

TEST_F(CopyCompareTest, NBytesCountsOneBadByteInTheSecondOfThreePatterns) {
    PrepareIsp("123", 1);
    int pause = 0;
    // Pause n comes just before pattern n, so the flip is there for the second pattern and gone
    // again for the third. The clean third pattern must not wipe out the count of 1 or the error.
    OnSleep() = [&](uint32_t ms) {
        if (ms != 1000) return;
        ++pause;
        drive_->SetFaults(pause == 2 ? Flip(5) : sim::DriveFaults{});
    };
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 0);
    EXPECT_EQ(Pauses(), 3);
    EXPECT_EQ(test_->image.compareFailCount, 1);
    EXPECT_EQ(test_->errorCode, 23u);
    EXPECT_EQ(ResultText(), "Unkown Fail(00)/(17) Compare N Bytes Fail");
    EXPECT_EQ(Stored(5)[17], 0x33);  // the drive holds the last pattern
    EXPECT_NE(Log().find("pattern '2': 1 differing bytes"), std::string::npos);
}

// In mode 2 a clean pattern ends the step with a pass and puts the count back to 0, although the
// pattern before it had a difference.
TEST_F(CopyCompareTest, StopAtCleanPassesOnTheFirstCleanPatternOnly) {
    // A flip on the first read only: the first pattern differs, the second is clean.
    faults_ = Flip(100);
    faults_.flipReads = 1;
    PrepareIsp("123", 2);
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1);
    EXPECT_EQ(Pauses(), 2);
    EXPECT_EQ(test_->image.compareFailCount, 0);
    EXPECT_EQ(Stored(100)[0], 0x22);  // the third pattern never ran

    // A healthy drive needs a single pattern in this mode. The sleeps are cleared so that the two
    // pauses of the first run do not count again.
    Sleeps().clear();
    drive_->SetFaults({});
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1);
    EXPECT_EQ(Pauses(), 1);
}

// Values other than 0 and 1 fall into mode 2. In the run with 7 both patterns meet the dropped
// write at LBA 3, so no clean pattern can turn the result into a pass.
TEST_F(CopyCompareTest, EveryModeValueComparesAndAnUnknownOneDoesNotPassADifference) {
    EXPECT_EQ(CopyCompareMode(0), 0);
    EXPECT_EQ(CopyCompareMode(1), 1);
    for (int32_t mode : {2, 3, -1, 1000}) EXPECT_EQ(CopyCompareMode(mode), 2);
    faults_ = Drop(3);
    PrepareIsp("12", 7);
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 0);
    EXPECT_EQ(test_->errorCode, 23u);
}

// The flip proves that the compare really takes place: an empty order that skipped the work would
// pass on the faulty drive too. The bytes count 0 to 255 twice per sector, so byte 3 of sector 1
// is 3.
TEST_F(CopyCompareTest, EmptyPatternOrderRunsPatternZeroAndStillCompares) {
    faults_ = Flip(9);
    PrepareIsp("");
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 0);
    EXPECT_EQ(test_->errorCode, 22u);
    EXPECT_EQ(Pauses(), 1);
    drive_->SetFaults({});
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1);
    EXPECT_EQ(Stored(1)[3], 3);  // "0-255" over the sector
}

// The two steps treat a time-out differently. Copy compare gives up after one try with status
// value 121, while the clean pass tries six times and ends with 2. A medium error is tried six
// times in copy compare. In the opcodes, 2Ah is a SCSI write and 28h a read.
TEST_F(CopyCompareTest, FailedTransfersAreTriedSixTimesUnlessTheDriveStoppedAnswering) {
    struct Case {
        const char* name;
        bool clean;
        uint8_t opcode;  // the failing transfer's
        bool timeout;    // else a medium error
        int tries;
        uint32_t error;
        int32_t statusValue;
        const char* logLine;
    };
    const Case cases[] = {
        {"copy compare, write time-out", false, 0x2A, true, 1, 20, 121,
         "write fail at LBA 0 (64 sectors)"},
        {"clean, write time-out", true, 0x2A, true, 6, 20, 2, "write fail at LBA 0 (64 sectors)"},
        {"copy compare, write medium error", false, 0x2A, false, 6, 20, 4,
         "write fail at LBA 0 (64 sectors)"},
        {"copy compare, read time-out", false, 0x28, true, 1, 21, 121,
         "read fail at LBA 0 (64 sectors)"},
        {"clean, read time-out", true, 0x28, true, 6, 21, 2, "read fail at LBA 0 (64 sectors)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareIsp("1");
        sim::DriveFaults faults;
        if (c.timeout) {
            faults.timeoutOpcode = c.opcode;
        } else {
            faults.senseOpcode = c.opcode;
            // Fixed-format sense data: 70h marks a current error, key 3 in byte 2 a medium error,
            // and 0Ch in byte 12 a write error.
            faults.sense = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x0C, 0};
        }
        // After the flash-ID read, which uses sector reads and writes too.
        OnSleep() = [&](uint32_t) {
            drive_->SetFaults(faults);
            drive_->SetCommandLog(true);
        };
        EXPECT_EQ(c.clean ? DoCleanCopyCompare(test_.get(), 0) : DoCopyCompare(test_.get(), 0), 0);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(test_->commandStatusValue, c.statusValue);
        int tries = 0;
        // Adds 1 for each logged command with the failing opcode. Reads of single sectors use the
        // same opcode, so a search after the time-out would raise the count above the expected
        // one.
        for (const sim::CommandRecord& r : drive_->CommandLog()) tries += r.cdb[0] == c.opcode;
        EXPECT_EQ(tries, c.tries) << "no sector-by-sector search on a drive that stops answering";
        EXPECT_NE(Log().find(c.logLine), std::string::npos);
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The request comes during the pause before the first pattern, so no user sector may be written. A
// stop shows in the step code alone: the return value is 0, but errorCode stays 0 because the
// drive did nothing wrong.
TEST_F(CopyCompareTest, StopRequestEndsTheStepWithStepCode240) {
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "copy compare");
        PrepareIsp("12", 0, 1);
        drive_->SetCommandLog(true);
        OnSleep() = [&](uint32_t ms) {
            if (ms == 1000) test_->RequestStop();
        };
        EXPECT_EQ(clean ? DoCleanCopyCompare(test_.get(), 0) : DoCopyCompare(test_.get(), 0), 0);
        EXPECT_EQ(test_->stepCode, kStepStopped);
        EXPECT_EQ(test_->errorCode, 0u);
        EXPECT_EQ(UserWrites(), 0);
        // The callback uses test_, so it is taken out before test_ is dropped.
        OnSleep() = nullptr;
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The drive goes away after PrepareIsp, which needs it to answer, and before the step's own first
// command. The step reads the flash ID ahead of the patterns, so the failure is reported there and
// not as a failed write.
TEST_F(CopyCompareTest, FlashIdReadFailureIsError170WithItsClass) {
    PrepareIsp("1");
    sim::DriveFaults gone;
    gone.goneFromCommand = 1;
    drive_->SetFaults(gone);
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 0);
    EXPECT_EQ(test_->errorCode, 170u);
    EXPECT_EQ(test_->commandStatusValue, 3);
}

// ---- clean copy compare ----

TEST_F(CopyCompareTest, CleanPassLeavesZerosWithTheLbaStampInTheRandomMethod) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method ? "random" : "sequential");
        PrepareIsp("3", 0, method, 40);  // 1966 sectors: 50 chunks, the last of 6
        // Fills the area with 33h first. On a new drive the sectors are zero anyway, and a clean
        // pass that wrote nothing would look right with the sequential method.
        ASSERT_EQ(DoCopyCompare(test_.get(), 0), 1);
        ASSERT_EQ(Stored(area_ - 1)[0], 0x33);
        ASSERT_EQ(DoCleanCopyCompare(test_.get(), 0), 1);
        EXPECT_EQ(test_->statusText, std::string("Clean CopyCompare [ Read( 100 % )]"));
        const Bytes area = Stored(0, static_cast<uint32_t>(area_));
        for (uint32_t lba = 0; lba < area_; ++lba) {
            const uint8_t* sector = area.data() + lba * 512;
            Bytes expected(512, 0);
            if (method != 0) {
                // Only the two low bytes of the four-byte stamp are set, since the LBAs end at
                // 1965 and the two high ones are 0. LBA 1965 is 07ADh.
                expected[510] = static_cast<uint8_t>(lba >> 8);
                expected[511] = static_cast<uint8_t>(lba);
            }
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sector)) << "LBA " << lba;
        }
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The clean pass expects zeros, so the old ABh shows from byte 0 of the sector. The count is 1 and
// not 512 because the pass ends at the first difference.
TEST_F(CopyCompareTest, CleanPassFailsAtTheFirstDifferenceWithACountOfOne) {
    faults_ = Drop(70);
    PrepareIsp("5");
    drive_->WriteStore(70, 1, Bytes(512, 0xAB).data());
    EXPECT_EQ(DoCleanCopyCompare(test_.get(), 0), 0);
    EXPECT_EQ(test_->errorCode, 22u);
    EXPECT_EQ(test_->image.compareFailCount, 1);
    EXPECT_NE(Log().find("compare fail at LBA 70 byte 0"), std::string::npos);
}

// ---- in a port's run ----

TEST_F(CopyCompareTest, FullRunComparesCleansAndPassesOrFailsWithItsStep) {
    struct Case {
        const char* name;
        int faultAtPause;  // the pause before which bits start to flip; 0 never
        bool stop;
        uint32_t step;
        const char* text;
        uint8_t stage4, stage5;
    };
    const Case cases[] = {
        {"healthy", 0, false, kStepPass, nullptr, 1, 1},
        {"flips in the clean pass", 3, false, kStepCleanCopyCompare,
         "Clean Copy Compare Fail(71)/(16) Compare Fail", 1, 2},
        {"flips from the first pattern", 1, false, kStepCopyCompare,
         "Copy Compare Fail(70)/(16) Compare Fail", 2, 0},
        {"stop request", 0, true, kStepStopped, "TimeOut Fail(F0)", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sleeps().clear();
        PrepareIsp("12", 0, 1);
        CloseLog();
        test_->image.COPYCOMPARE = 1;
        int pause = 0;
        OnSleep() = [&](uint32_t ms) {
            if (ms != 1000) return;
            ++pause;
            if (pause == c.faultAtPause) drive_->SetFaults(Flip(33));
            if (c.stop) test_->RequestStop();
        };
        Run();
        OnSleep() = nullptr;
        EXPECT_EQ(test_->stepCode, c.step) << ResultText();
        if (c.text != nullptr) {
            EXPECT_EQ(ResultText(), c.text);
        }
        EXPECT_EQ(test_->report.stage[kStageCopyCompare], c.stage4);
        EXPECT_EQ(test_->report.stage[kStageCleanCopyCompare], c.stage5);
        if (c.step == kStepPass) {
            Bytes expected(512, 0);
            // Sector 33 is the one that the failing cases flip. Its stamp fits the last byte.
            expected[511] = 33;
            EXPECT_EQ(Stored(33), expected);  // zeros and the stamp
        }
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// ---- the area and the transfers ----

TEST_F(CopyCompareTest, AreaZeroPassesWithoutATransfer) {
    PrepareIsp("12", 0, 1, 64, 0);
    EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1);
    EXPECT_EQ(Pauses(), 2);
    EXPECT_EQ(DoCleanCopyCompare(test_.get(), 0), 1);
    EXPECT_EQ(Pauses(), 2);  // the clean pass returns at once
    EXPECT_EQ(drive_->store().BytesHeld(), 0u);
}

// A drive that fell back to its ROM code reports no capacity: settings that
// ask for an area find nothing to compare, which fails; settings that ask
// for none still pass.
TEST_F(CopyCompareTest, DriveReportingNoCapacityFailsWhenTheSettingsAskForAnArea) {
    struct Case {
        int32_t type, percent, size;
        int result;
        uint32_t error;
    };
    // Type 0 goes by the percentage and type 1 by the size; the field that does not apply is
    // ignored. That is why type 0 with 0 percent and size 7 asks for nothing and passes, and so
    // does type 1 with 50 percent and size 0.
    const Case cases[] = {
        {0, 50, 0, 0, 6},
        {1, 0, 3, 0, 6},
        {0, 0, 7, 1, 0},
        {1, 50, 0, 1, 0},
    };
    for (const Case& c : cases) {
        for (bool clean : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " percent " << c.percent
                                            << " size " << c.size << (clean ? " clean" : ""));
            profile_.initialState = sim::VxFwState::kRomCode;
            profile_.romCapacity = 0;
            Prepare();
            PortImageRecord& s = test_->image;
            s.copyCompareType = c.type;
            s.copyComparePercentage = c.percent;
            s.copyCompareSize = c.size;
            s.lbaCount = 64;
            s.patternOrder = "1";
            EXPECT_EQ(clean ? DoCleanCopyCompare(test_.get(), 0) : DoCopyCompare(test_.get(), 0),
                      c.result);
            EXPECT_EQ(test_->errorCode, c.error);
            if (c.error != 0) {
                EXPECT_EQ(ResultText(), "Unkown Fail(00)/(06) Card Size Fail");
            }
            test_.reset();
            ps::CloseDrive(handle_);
            handle_ = ps::kInvalidDriveHandle;
        }
    }
}

// Types other than 0 go by the size, in units of 20480 sectors or 10 MiB: 205 units are 2149580800
// bytes, just past 2^31. Results are held between 0 and the capacity, so -5 percent gives 0, 150
// percent the whole drive, and 300000 units end at the capacity instead of wrapping.
TEST_F(CopyCompareTest, AreaOfTheSettingsInSixtyFourBitsAndNeverBeyondTheDrive) {
    struct Case {
        int32_t type, percent, size;
        uint32_t capacity;
        uint64_t area;
    };
    const Case cases[] = {
        {0, 50, 0, 1000, 500},
        {0, 33, 0, 0xFFFFFFFF, 0xFFFFFFFFull * 33 / 100},
        {0, 100, 0, 1000, 1000},
        {0, 150, 0, 1000, 1000},
        {0, -5, 0, 1000, 0},
        {1, 0, 1, 0xFFFFFFFF, 20480},
        {1, 0, 204, 0xFFFFFFFF, 204 * 20480},
        {1, 0, 205, 0xFFFFFFFF, 205 * 20480},  // past a signed 32-bit byte count
        {1, 0, 300000, 0xFFFFFFFF, 0xFFFFFFFF},
        {1, 0, 1, 1000, 1000},
        {7, 0, -1, 1000, 0},
    };
    for (const Case& c : cases) {
        PortImageRecord s;
        s.copyCompareType = c.type;
        s.copyComparePercentage = c.percent;
        s.copyCompareSize = c.size;
        EXPECT_EQ(CopyCompareArea(s, c.capacity), c.area)
            << c.type << " " << c.percent << " " << c.size << " " << c.capacity;
    }
    // A transfer size outside 1 to 128 becomes 128, including 129 and negative values.
    for (auto [given, used] : {std::pair{0, 128}, {-3, 128}, {1, 1}, {128, 128}, {129, 128}}) {
        EXPECT_EQ(CopyCompareLbaCount(given), static_cast<uint32_t>(used)) << given;
    }
}

// One percent of the drive is 655 sectors, which is five transfers of 128 and one of 15, hence six
// writes. A count of 0 used as it stands would never move forward.
TEST_F(CopyCompareTest, LbaCountZeroRunsInTransfersOf128) {
    for (int method : {0, 1}) {
        PrepareIsp("1", 0, method, 0, 1);  // 655 sectors
        drive_->SetCommandLog(true);
        EXPECT_EQ(DoCopyCompare(test_.get(), 0), 1);
        EXPECT_EQ(UserWrites(), 6);
        EXPECT_EQ(Stored(654)[0], 0x11);
        EXPECT_EQ(Stored(655)[0], 0);
        test_.reset();
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The number of chunks is rounded up and the last chunk takes what is left: 10 sectors in fours
// give 4, 4 and 2. An area that divides evenly gets no empty chunk at the end.
TEST_F(CopyCompareTest, RandomMethodChunks) {
    struct Case {
        uint64_t area;
        uint32_t lbaCount;
        uint64_t chunks;
        std::vector<CopyCompareChunk> each;
    };
    const Case cases[] = {
        {10, 4, 3, {{0, 4}, {4, 4}, {8, 2}}},
        {8, 4, 2, {{0, 4}, {4, 4}}},
        {1, 128, 1, {{0, 1}}},
        {0, 4, 0, {}},
        {0xFFFFFFFF, 128, 0x2000000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area << "/" << c.lbaCount);
        EXPECT_EQ(CopyCompareChunkCount(c.area, c.lbaCount), c.chunks);
        for (size_t i = 0; i < c.each.size(); ++i) {
            const CopyCompareChunk chunk = CopyCompareChunkAt(c.area, c.lbaCount, i);
            EXPECT_EQ(chunk.lba, c.each[i].lba);
            EXPECT_EQ(chunk.sectors, c.each[i].sectors);
        }
    }
    // The last of 2000000h chunks starts at 1FFFFFFh * 128 = FFFFFF80h and has 127 sectors. The
    // product and its end sit at the top of 32 bits, where narrower or signed arithmetic would go
    // wrong.
    const CopyCompareChunk last = CopyCompareChunkAt(0xFFFFFFFF, 128, 0x1FFFFFF);
    EXPECT_EQ(last.lba, 0xFFFFFF80u);
    EXPECT_EQ(last.sectors, 127u);

    // Every chunk once, in an order of the seed.
    std::vector<uint32_t> a(1000), b(1000);
    // The order must be a permutation: sorted, it has to be 0 to 999 again. A number missing would
    // leave a chunk unchecked and one twice would waste a transfer. Different seeds have to give
    // different orders.
    FillCopyCompareOrder(a.data(), a.size(), 1);
    FillCopyCompareOrder(b.data(), b.size(), 2);
    EXPECT_NE(a, b);
    std::vector<uint32_t> all(1000);
    std::iota(all.begin(), all.end(), 0u);
    EXPECT_NE(a, all);
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, all);

    // Room for three sectors but two are stamped, counting up from the given LBA. The third sector
    // and the byte just before the first stamp must keep their 77h.
    Bytes buffer(3 * 512, 0x77);
    StampCopyCompareSectors(buffer.data(), 2, 0x01020304);
    EXPECT_EQ(Be32(&buffer[508]), 0x01020304u);
    EXPECT_EQ(Be32(&buffer[512 + 508]), 0x01020305u);
    EXPECT_EQ(Be32(&buffer[1024 + 508]), 0x77777777u);
    EXPECT_EQ(buffer[507], 0x77);
}

TEST_F(CopyCompareTest, CompareRoutinesAgreeWithAByteByByteCount) {
    std::mt19937 random(7);
    // The sizes lie on and beside multiples of 8 and 64, where a routine that works in blocks
    // changes over to the leftover bytes. For equal buffers the first difference is given as n,
    // one past the last index.
    for (size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 4096u, 4099u}) {
        Bytes a(n), b(n);
        for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<uint8_t>(random());
        EXPECT_EQ(CountDifferingBytes(a.data(), b.data(), n), 0u);
        EXPECT_EQ(FirstDifferingByte(a.data(), b.data(), n), n);
        if (n == 0) continue;
        // The XOR value is 1 to 255, so a single hit always changes its byte. Two hits on the same
        // byte count once or even cancel out, which is why the expected count comes from a plain
        // loop and is not taken to be five.
        for (int k = 0; k < 5; ++k) b[random() % n] ^= static_cast<uint8_t>(1 + random() % 255);
        uint64_t expected = 0;
        size_t first = n;
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                ++expected;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(CountDifferingBytes(a.data(), b.data(), n), expected) << n;
        EXPECT_EQ(FirstDifferingByte(a.data(), b.data(), n), first) << n;
    }
    // 4096 differences in one call, more than an 8-bit running count could hold.
    Bytes ones(4096, 0xFF), zeros(4096, 0);
    EXPECT_EQ(CountDifferingBytes(ones.data(), zeros.data(), 4096), 4096u);
}

// The ATA road carries an LBA above 2^28 in the EXT form: it lands there.
TEST_F(CopyCompareTest, TransferAboveTwoToThe28LandsAtItsLba) {
    sectors_ = (1ull << 28) + 4096;
    PrepareIsp("1");
    const uint32_t lba = (1u << 28) + 16;
    for (TransportMode mode : {kTransportAta, kTransportTester, kTransportScsi}) {
        SCOPED_TRACE(int(mode));
        Bytes data(8 * 512);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + mode);
        CmdStatus status{};
        ASSERT_EQ(WriteSectors(&status, handle_, lba, data.data(), 8 * 512, 30, mode), 1);
        EXPECT_EQ(Stored(lba, 8), data);
        EXPECT_EQ(Stored(16, 8), Bytes(8 * 512, 0));
        Bytes back(8 * 512);
        ASSERT_EQ(ReadSectors(&status, handle_, lba, back.data(), 8 * 512, 30, mode), 1);
        EXPECT_EQ(back, data);
    }
}

// A 28-bit command reaches LBA 0FFFFFFEh at most: transfers that touch
// 0FFFFFFFh or cross 2^28 go in the EXT form on the ATA roads and land whole.
TEST_F(CopyCompareTest, TransfersAtTheEndOfThe28BitReachLandWhole) {
    sectors_ = (1ull << 28) + 4096;
    PrepareIsp("1");
    struct Case {
        uint32_t lba;
        uint32_t sectors;
    };
    // What counts is the last sector touched: 8 sectors from 0FFFFFF7h end at 0FFFFFFEh, and the
    // same 8 one sector later end at 0FFFFFFFh. The choice of form therefore has to look at the
    // start and the length together.
    const Case cases[] = {
        {0x0FFFFFF7, 8},    // the last transfer a 28-bit command can carry
        {0x0FFFFFF8, 8},    // ends at 0FFFFFFFh
        {0x0FFFFF9C, 100},  // crosses 2^28
        {0x0FFFFFFF, 1},
    };
    for (TransportMode mode : {kTransportAta, kTransportTester, kTransportScsi}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << int(mode) << " LBA " << std::hex << c.lba);
            Bytes data(c.sectors * 512);
            for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + mode);
            CmdStatus status{};
            ASSERT_EQ(WriteSectors(&status, handle_, c.lba, data.data(), c.sectors * 512, 30, mode),
                      1);
            // Checked in the store before reading back, because a write and a read that both used
            // the same wrong address would agree with each other.
            EXPECT_EQ(Stored(c.lba, c.sectors), data);
            Bytes back(data.size());
            ASSERT_EQ(ReadSectors(&status, handle_, c.lba, back.data(), c.sectors * 512, 30, mode),
                      1);
            EXPECT_EQ(back, data);
        }
    }
}

}  // namespace
}  // namespace enginetest
