// The port object: what it copies in, what the report record starts with,
// and that it never goes away under a running worker.
#include "engine/port_object.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/download_steps.h"
#include "engine/port_events.h"
#include "engine/result_codes.h"
#include "engine/worker.h"
#include "state/run_state.h"
#include "tests/core/engine/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace {

// A copy of a field of the packed report record (the checks take references).
template <typename T>
T Packed(T value) {
    return value;
}

// One row of the table: launchWwn and enableDefault are what the launch gives, cid is the body
// written below a [CID] header, and expected is what report.wwn must then hold. An empty expected
// string means that no WWN is recorded at all.
struct WwnCase {
    const char* name;
    const char* launchWwn;
    int enableDefault;
    const char* cid;  // the configuration's [CID] section
    const char* expected;
};

TEST(PortObjectTest, ReportWwnComesFromTheLaunchOrTheConfiguration) {
    const std::string backup(64, 'B');
    const WwnCase cases[] = {
        {"no launch WWN: WWNStr", "", 0, "WWN16=0\r\nWWNStr=5000000000000001\r\n",
         "5000000000000001"},
        {"no launch WWN with WWN16: the backup", "", 0,
         "WWN16=1\r\nWWNStr=5000000000000001\r\nWWN16StrBackup="
         "0123456789ABCDEF0123456789ABCDEF\r\n",
         "0123456789ABCDEF0123456789ABCDEF"},
        {"no WWN16 key reads as 0", "", 0, "WWNStr=5000000000000001\r\n", "5000000000000001"},
        // Never a cut WWN: a value its field refuses is no WWN of the drive.
        {"a WWNStr of 20 digits", "", 0, "WWNStr=50000000000000011111\r\n", ""},
        {"a backup with letters past its digits", "", 0,
         "WWN16=1\r\nWWN16StrBackup=0123456789ABCDEF0123456789ABCDEFXYZ\r\n", ""},
        {"default WWN on: the empty launch WWN", "", 1, "WWNStr=5000000000000001\r\n", ""},
        {"launch WWN: 16 of it", "5001122334455667788", 0, "WWNStr=5000000000000001\r\n",
         "5001122334455667"},
    };
    for (const WwnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each row, so a key written by one row cannot turn up in the next; the
        // row without a WWN16 key relies on that key really being absent.
        testsupport::TempDir dir;
        const std::string config = dir.write("Config/Run.ini", std::string("[CID]\r\n") + c.cid);
        VRXTest test;
        PortImageRecord record;
        // This path is the object's only link to the row's file, so it has to be in the record
        // before LoadPortSettings takes the record over.
        std::snprintf(record.configPath, sizeof record.configPath, "%s", config.c_str());
        // The text has 23 characters and the 24th byte copied is its terminator. The report keeps
        // the first 20 of them, which is why the check below expects it to end in G, not J.
        std::memcpy(record.runSettings + kRunSettingsSerialWord, "SER0123456789ABCDEFGHIJ", 24);
        test.LoadPortSettings(&record, 3);
        test.ENABLEDEFAULTWWN = c.enableDefault;
        // A leftover value: SetReportInfo has to start from a cleared record, so the port reads 0
        // afterwards, neither this 9 nor the 3 given to LoadPortSettings.
        test.report.port = 9;
        char launchWwn[33] = {};
        std::snprintf(launchWwn, sizeof launchWwn, "%s", c.launchWwn);
        // The launch text is cut at 40 characters, so 50 go in and 40 are expected. The launch WWN
        // is cut too, from 19 digits to its first 16, whereas an overlong value from the
        // configuration is dropped whole.
        test.SetReportInfo(launchWwn, std::string(50, 'M').c_str());
        EXPECT_STREQ(test.report.wwn, c.expected);
        EXPECT_STREQ(test.report.serialNumber, "SER0123456789ABCDEFG");
        EXPECT_EQ(std::string(test.report.launchText), std::string(40, 'M'));
        EXPECT_EQ(test.report.port, 0);
        EXPECT_EQ(Packed(test.report.reportNumber), 0u);
        EXPECT_NE(Packed(test.report.startTime).wYear, 0);
    }
}

TEST(PortObjectTest, ReportTakesTheGivenIdentityValuesOnly) {
    VRXTest test;
    // The arrays are filled to their last byte without a terminator, so the lengths checked at the
    // end (24, 32 and 16) come from the report's own limits and not from the end of a string.
    std::memset(test.ppid, 'P', sizeof test.ppid);
    std::memset(test.psid, 'S', sizeof test.psid);
    std::memset(test.msid, 'D', sizeof test.msid);
    // No flag is set yet: the values are present in the object but must stay out of the report.
    test.SetReportInfo("5001122334455667", "");
    EXPECT_STREQ(test.report.ppid, "");
    EXPECT_STREQ(test.report.psid, "");
    EXPECT_STREQ(test.report.msid, "");
    // The three flags are raised together, so the test shows that they let the values through, not
    // which flag opens which field. The second call on the same object also has to refill a record
    // already written once.
    test.ShowPPID = 1;
    test.launchFlags[3] = 1;
    test.msidGiven = 1;
    test.SetReportInfo("5001122334455667", "");
    EXPECT_EQ(std::string(test.report.ppid), std::string(24, 'P'));
    EXPECT_EQ(std::string(test.report.psid), std::string(32, 'S'));
    EXPECT_EQ(std::string(test.report.msid), std::string(16, 'D'));
}

TEST(PortObjectTest, LoadPortSettingsSetsRowAndPortAndLeavesTheSpiImageOut) {
    // Static storage, because the object keeps the caller's pointer to the shim image, as the
    // address check below shows. The bytes must therefore outlive the object that uses them.
    static const uint8_t shim[4] = {1, 2, 3, 4};
    static const uint8_t spi[4] = {};
    PortImageRecord record;
    // Values that must not survive: row and port come from the argument of LoadPortSettings, so
    // port 5 gives port 5 and row 4, the row counting from 0.
    record.row = 77;
    record.port = 77;
    record.shimImage = shim;
    record.shimSize = 4;
    record.spiImage = spi;
    record.spiSize = 4;
    record.dramSetSize = 11;
    record.pretestSize = 22;
    record.patternOrder = "0123";
    // Entries far into the tables show that the copy reaches at least this far and does not stop
    // after the first elements.
    record.runSettings[313] = 0xABCD;
    record.secondTable[79] = 0x1234;
    record.dramSettings[7] = 5;
    VRXTest test;
    EXPECT_EQ(test.LoadPortSettings(&record, 5), 1);
    EXPECT_EQ(test.image.row, 4);
    EXPECT_EQ(test.image.port, 5);
    EXPECT_EQ(test.image.shimImage, shim);
    // The pointer and its size are dropped together, so nobody finds a size of 4 beside a null
    // image.
    EXPECT_EQ(test.image.spiImage, nullptr);
    EXPECT_EQ(test.image.spiSize, 0u);
    EXPECT_EQ(test.image.dramSetSize, 11u);
    EXPECT_EQ(test.image.pretestSize, 22u);
    EXPECT_EQ(test.image.patternOrder, "0123");
    EXPECT_EQ(test.image.runSettings[313], 0xABCDu);
    EXPECT_EQ(test.image.secondTable[79], 0x1234u);
    EXPECT_EQ(test.image.dramSettings[7], 5u);
}

TEST(PortObjectTest, ResetPortRunStartsAsAFailure) {
    VRXTest test;
    // Every field checked for a reset first gets a value other than its reset value; otherwise a
    // field that the reset forgets would still pass.
    test.stepCode = 255;
    test.errorCode = 4;
    test.commandStatusValue = 3;
    test.pretestResultCode = 0x13;
    test.report.result = kReportPass;
    test.firmwareState = 2;
    test.capacity = 99;
    test.parameterValue = 7;
    std::strcpy(test.firmwareRevision, "V1");
    std::strcpy(test.serialReadBack, "S1");
    test.ResetPortRun();
    EXPECT_EQ(test.stepCode, 0u);
    EXPECT_EQ(test.errorCode, 0u);
    EXPECT_EQ(test.commandStatusValue, 0);
    EXPECT_EQ(test.pretestResultCode, 0u);
    // The result begins as a failure, so a run that ends before it writes a result does not keep
    // the pass of the run before.
    EXPECT_EQ(Packed(test.report.result), kReportFail);
    EXPECT_EQ(test.firmwareState, 0);
    EXPECT_EQ(test.capacity, 0u);
    EXPECT_EQ(test.parameterValue, 0);
    EXPECT_STREQ(test.firmwareRevision, "");
    EXPECT_STREQ(test.serialReadBack, "");
    EXPECT_NE(test.programFolder[0], 0);
}

// Deleting the object right after the start waits for the worker: the
// epilogue's writes all land before the object goes.
TEST(PortObjectTest, DeletingThePortObjectWaitsForItsWorker) {
    // Whether the worker is still busy when the object goes depends on timing, so the start and
    // delete are repeated to give a missing wait more chances to show.
    for (int round = 0; round < 20; ++round) {
        // 99 marks a slot the worker has not written. The slots count from 0, so port 6 uses index
        // 5.
        PortStepCodes[5] = 99;
        PortErrorCodes[5] = 99;
        {
            auto test = std::make_unique<VRXTest>();
            PortImageRecord record;  // no drive: the first read fails
            test->LoadPortSettings(&record, 6);
            // Nothing waits after this: the scope ends at once and the destructor runs while the
            // worker may still be at its first step. The codes are read only after that.
            test->Begin();
        }
        EXPECT_EQ(PortStepCodes[5].load(), static_cast<uint32_t>(kStepCompareFlashId));
        EXPECT_EQ(PortErrorCodes[5].load(), static_cast<uint32_t>(kErrReadFlashId));
    }
}

TEST(PortObjectTest, ResultIsReportedAsThePortsStatusInPassOrFailColour) {
    // Declared before the port object, so it is destroyed after it and the object's events pointer
    // stays valid for the object's whole life.
    enginetest::RecordingSink events;
    VRXTest test;
    PortImageRecord record;
    test.LoadPortSettings(&record, 2);
    test.events = &events;
    test.stepCode = kStepPass;
    // The trailing space is deliberate input: the status text carries the revision as it stands,
    // without trimming.
    std::strcpy(test.firmwareRevision, "V1.2.0A ");
    ReportPortResult(&test);
    test.stepCode = kStepStopped;
    ReportPortResult(&test);
    const std::vector<enginetest::PortEvent> got = events.Events();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& e : got) {
        EXPECT_EQ(e.kind, enginetest::PortEvent::kStatus);
        EXPECT_EQ(e.port, 2);
    }
    EXPECT_EQ(got[0].text, "Pass!  Firmware: V1.2.0A ");
    EXPECT_EQ(got[0].color, kColorPass);
    EXPECT_EQ(got[1].text, "TimeOut Fail(F0)");
    EXPECT_EQ(got[1].color, kColorFail);
}

TEST(PortObjectTest, ShowPortCapacityReportsCapacitySerialAndParameterCells) {
    struct Case {
        uint32_t capacity;
        const char* serial;
        uint16_t parameter;
        const char* capacityText;
        const char* serialText;
    };
    // Capacity counts 2048 units to the MB, hence the shift by 11. The remainder is dropped: 1025
    // MB plus 2047 units still reads 1025 MB. Only the row of exactly 1024 MB expects the romcode
    // suffix, and its neighbours at 1023 and 1025 show that the match is exact.
    const Case cases[] = {
        {1024u << 11, "SER1", 7, "1024 MB(romcode)", "SER1"},
        {1023u << 11, "", 0, "1023 MB", ""},
        {(1025u << 11) + 2047, "A2345678901234567890", 65535, "1025 MB", "A2345678901234567890"},
    };
    for (const Case& c : cases) {
        enginetest::RecordingSink events;
        VRXTest test;
        PortImageRecord record;
        test.LoadPortSettings(&record, 16);
        test.events = &events;
        test.capacity = c.capacity;
        std::strcpy(test.serialReadBack, c.serial);
        test.parameterValue = c.parameter;
        ShowPortCapacity(&test);
        const auto got = events.Events();
        // Three cells go out for every row, even when the serial is empty and the parameter is 0,
        // so a cell is never left showing an older value.
        ASSERT_EQ(got.size(), 3u) << c.capacityText;
        for (const auto& e : got) {
            EXPECT_EQ(e.kind, enginetest::PortEvent::kCell);
            EXPECT_EQ(e.port, 16);
        }
        EXPECT_EQ(events.LastCell(PortCell::kCapacity), c.capacityText);
        EXPECT_EQ(events.LastCell(PortCell::kSerial), c.serialText);
        EXPECT_EQ(events.LastCell(PortCell::kParameter), std::to_string(c.parameter));
    }
}

// A sink that holds the worker at the end of its run until the test lets it
// go, so that the driver is already waiting when the worker finishes.
class GatedSink final : public PortEventSink {
  public:
    void Status(int, const std::string&, int) override {}
    void Cell(int, PortCell, const std::string&) override {}
    void ProgressDone(int) override {}
    // Runs on the worker's thread. It stores what it was given, reports that it arrived, then
    // sleeps; the wait gives up the mutex, without which Release could not get in. The predicate
    // covers both a spurious wake-up and a release that came first.
    void Finished(int port, uint32_t stepCode, uint32_t) override {
        std::unique_lock lock(mutex_);
        reached_ = true;
        finishedPort_ = port;
        finishedStep_ = stepCode;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void WaitReached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void Release() {
        // The flag changes under the mutex, so the worker cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int finishedPort_ = 0;
    uint32_t finishedStep_ = 0;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// The driver's wait ends when the worker finishes, not at its next look: with
// an hour between looks it still returns as soon as the run is over (a lost
// wake-up would hold this test past the suite's time-out).
TEST(PortObjectTest, TheWorkersEndWakesTheWaitingDriver) {
    // The sink must outlive the port object, whose destructor waits for a worker that may still be
    // inside Finished. Locals go in reverse order, so the sink is declared first.
    GatedSink events;
    auto test = std::make_unique<VRXTest>();
    PortImageRecord record;  // no drive: the first read fails
    test->LoadPortSettings(&record, 3);
    test->events = &events;
    test->Begin();
    events.WaitReached();
    EXPECT_FALSE(test->Finished());  // the end event comes before the flag
    // This thread is about to block in WaitPortWorker, so another one has to open the gate.
    std::thread release([&events] { events.Release(); });
    EXPECT_FALSE(WaitPortWorker(*test, nullptr, 3'600'000));
    // Joined before the locals go: the thread uses the sink, and destroying a joinable std::thread
    // ends the program.
    release.join();
    EXPECT_TRUE(test->Finished());
    EXPECT_EQ(events.finishedPort_, 3);
    EXPECT_EQ(events.finishedStep_, static_cast<uint32_t>(kStepCompareFlashId));
}

TEST(PortObjectTest, WaitFinishedGivesUpAfterItsTimeWhileTheRunGoesOn) {
    GatedSink events;
    auto test = std::make_unique<VRXTest>();
    PortImageRecord record;
    test->LoadPortSettings(&record, 4);
    test->events = &events;
    test->Begin();
    events.WaitReached();
    // The worker is held at the gate, so one millisecond is certain to run out and the result does
    // not depend on the machine's speed.
    EXPECT_FALSE(test->WaitFinished(1));
    // The gate must open before the next wait, and before the object is deleted, since both wait
    // for the worker to end. The second wait also shows that one that timed out can be repeated.
    events.Release();
    EXPECT_TRUE(test->WaitFinished(3'600'000));
}

}  // namespace
