/*
 * Checks how the result of a drive command becomes one outcome, and how that outcome settles the
 * stored error class and whether retrying stops. The fixture puts a simulated rig behind the
 * storage seam and opens its drive, so the first test takes its status records from actual calls
 * to the read, write and flash ID routines. The second test needs no drive and hands the numbers
 * of a record straight to the classifier. Both also compare the outcome's class with the
 * transport's, so the two mappings have to change together.
 */
#include "devio/command_outcome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "platform/error.h"
#include "sim/drive/rig.h"
#include "tests/support/sim_rig.h"

namespace ps = platform::storage;

namespace {

// One drive of a rig file behind the storage seam, opened.
class CommandOutcomeTest : public ::testing::Test {
  protected:
    // Closes the previous drive first, so a loop can install a new rig per row without leaking the
    // handle. The newline before the appended setting keeps it on its own line when rigText does
    // not end in one.
    void Install(const std::string& rigText) {
        Close();
        ASSERT_NO_FATAL_FAILURE(
            testsupport::InstallRig(rigText + "\nTimeoutMicrosPerSecond=0\n", rig_));
        handle_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle_, ps::kInvalidDriveHandle);
    }
    // The handle is closed while the backend that opened it is still in place; then the backend is
    // taken out so later tests do not run on this rig.
    void TearDown() override {
        Close();
        ps::SetBackend(nullptr);
    }
    // Resets the handle after closing, so a second call, as from Install and then TearDown, does
    // not close the same one twice.
    void Close() {
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }

    std::shared_ptr<sim::Rig> rig_;
    DriveHandle handle_ = ps::kInvalidDriveHandle;
};

constexpr const char* kSense = "Sense=70 00 03 00 00 00 00 0A 00 00 00 00 11 00\n";

// Every row of the rule, each from a record the simulated drive really
// leaves: the outcome, the class the transport stored, and whether retry
// loops give up on it.
TEST_F(CommandOutcomeTest, EachOutcomeFromTheRecordASimulatedCommandLeaves) {
    enum Routine { kRead, kWrite, kReadTooLong, kReadOddLength, kVendorFlashId };
    struct Case {
        const char* what;
        std::string faults;
        TransportMode mode;
        Routine routine;
        CommandOutcome outcome;
        uint32_t errorClass;
        bool endsRetries;
    };
    // The same sense setting ends as a check condition over SCSI and the tester but as a refusal
    // over ATA, with kClassOther in all three rows. Just the time-out and gone rows end retries.
    const Case cases[] = {
        {"SCSI read", "", kTransportScsi, kRead, CommandOutcome::kGood, kClassNone, false},
        {"ATA write", "", kTransportAta, kWrite, CommandOutcome::kGood, kClassNone, false},
        {"SCSI read, sense", std::string("SenseOnCommand=1\n") + kSense, kTransportScsi, kRead,
         CommandOutcome::kCheckCondition, kClassOther, false},
        {"tester write, sense", std::string("SenseOnCommand=1\n") + kSense, kTransportTester,
         kWrite, CommandOutcome::kCheckCondition, kClassOther, false},
        {"SCSI read, time-out", "TimeoutOnCommand=1\n", kTransportScsi, kRead,
         CommandOutcome::kTimeout, kClassTimeout, true},
        {"ATA write, time-out", "TimeoutOnCommand=1\n", kTransportAta, kWrite,
         CommandOutcome::kTimeout, kClassTimeout, true},
        {"SCSI write, gone", "GoneFromCommand=1\n", kTransportScsi, kWrite, CommandOutcome::kGone,
         kClassDeviceGone, true},
        {"ATA read, gone", "GoneFromCommand=1\n", kTransportAta, kRead, CommandOutcome::kGone,
         kClassDeviceGone, true},
        {"ATA read, the drive aborts", std::string("SenseOnCommand=1\n") + kSense, kTransportAta,
         kRead, CommandOutcome::kRefused, kClassOther, false},
        {"a length no road carries", "", kTransportScsi, kReadOddLength, CommandOutcome::kRefused,
         kClassOther, false},
        {"a CDB asking more than the buffer holds", "", kTransportScsi, kReadTooLong,
         CommandOutcome::kSystemError, kClassOther, false},
        {"flash ID of a plain disk, time-out", "TimeoutOnCommand=1\n", kTransportScsi,
         kVendorFlashId, CommandOutcome::kTimeout, kClassTimeout, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install("[Drive0]\nSectors=4096\n" + c.faults);
        // Holds two sectors although kReadTooLong declares 512 bytes, so that row is wrong by its
        // declared length and not by the memory behind it.
        std::vector<uint8_t> data(1024, 0x5A);
        CmdStatus status = {};
        int returned = 0;
        switch (c.routine) {
            case kRead:
                returned = ReadSectors(&status, handle_, 9, data.data(), 512, 30, c.mode);
                break;
            case kWrite:
                returned = WriteSectors(&status, handle_, 9, data.data(), 512, 30, c.mode);
                break;
            case kReadOddLength:
                returned = ReadSectors(&status, handle_, 9, data.data(), 100, 30, c.mode);
                break;
            case kReadTooLong: {
                // READ(10) of two sectors into a one-sector buffer.
                const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 9, 0, 0, 2, 0};
                // Bytes 7 and 8 of the CDB ask for 2 sectors, 1024 bytes, against the 512 declared
                // here. ReadSectors takes a length and no CDB, so the mismatch needs this lower
                // call.
                returned = SPTISSD_ReadCMD(&status, cdb, sizeof cdb, 512, data.data(), 30, handle_);
                break;
            }
            case kVendorFlashId:
                returned = ReadFlashID(&status, handle_, data.data(), 1024, c.mode);
                break;
        }
        const CommandOutcome outcome = ClassifyCommand(returned, status);
        EXPECT_EQ(outcome, c.outcome) << CommandOutcomeName(outcome);
        const uint32_t storedClass = status.errorClass;
        EXPECT_EQ(storedClass, c.errorClass);
        EXPECT_EQ(ErrorClassFor(outcome), c.errorClass);
        EXPECT_EQ(CommandStatusValue(status), static_cast<int32_t>(c.errorClass));
        if (returned == 0) {
            EXPECT_EQ(DriveStoppedAnswering(status), c.endsRetries);
        }
        EXPECT_EQ(EndsRetries(outcome), c.endsRetries);
    }
}

// The rule on its own, for the numbers a failed call can carry.
TEST(CommandOutcomeRule, SystemErrorsAndRecordsWithoutOne) {
    struct Row {
        int returned;
        uint8_t result, scsiStatus;
        uint32_t systemError;
        CommandOutcome outcome;
    };
    // A return value of 0 with result 1 is still a failure: SCSI status 2 makes it a check
    // condition, an I/O error number a system error.
    const Row rows[] = {
        {1, 1, 0, 0, CommandOutcome::kGood},
        {0, 1, 2, 0, CommandOutcome::kCheckCondition},
        {0, 0, 0, platform::kErrorSemTimeout, CommandOutcome::kTimeout},
        {0, 0, 0, platform::kErrorDevNotExist, CommandOutcome::kGone},
        {0, 0, 0, kAtaStatusErrorCode, CommandOutcome::kRefused},
        {0, 0, 0, platform::kErrorInvalidParameter, CommandOutcome::kRefused},
        {0, 0, 0, platform::kErrorFileNotFound, CommandOutcome::kSystemError},
        {0, 0, 0, platform::kErrorAccessDenied, CommandOutcome::kSystemError},
        {0, 0, 0, platform::kErrorSharingViolation, CommandOutcome::kSystemError},
        {0, 0, 0, platform::kErrorNotEnoughMemory, CommandOutcome::kSystemError},
        // A transfer that went through short, and a call that recorded nothing.
        {0, 1, 0, platform::kErrorIoDevice, CommandOutcome::kSystemError},
        {0, 0, 0, 0, CommandOutcome::kSystemError},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.systemError);
        EXPECT_EQ(ClassifyCommand(r.returned, r.result, r.scsiStatus, r.systemError), r.outcome);
        // ErrorClassOf sees the number alone, so rows without one, such as the check condition,
        // have nothing to compare.
        if (r.returned == 0 && r.systemError != 0) {
            // The transport's class of a failed call's number goes by the same rule.
            EXPECT_EQ(ErrorClassOf(r.systemError), ErrorClassFor(r.outcome));
        }
    }
}

}  // namespace
