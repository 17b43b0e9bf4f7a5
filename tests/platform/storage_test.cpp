/*
 * Checks the drive-handle layer and the SAT byte layouts without touching a real drive. The first
 * group of tests installs a fake backend, opens handles by Windows device name, sends SCSI or ATA
 * requests through them, and compares the return value, the reply and the last error with what the
 * fake was told to answer. Backend and devices write into one FakeState owned by the fixture, so a
 * test can tell whether a refused call got as far as a device. The SAT tests need no backend: they
 * build or parse byte blocks and compare them with fixed bytes.
 */
#include "platform/storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/storage_sat.h"

namespace ps = platform::storage;
namespace sat = platform::storage::sat;

namespace {

// A backend whose devices answer from a script, so the seam's own checks
// can be seen apart from any drive.
struct FakeState {
    int scsiCalls = 0;
    int ataCalls = 0;
    int destroyed = 0;
    // Copied whole into the caller's reply, so a test sets only the fields it cares about and
    // leaves the rest at their defaults.
    ps::ScsiReply scsiAnswer;
    ps::AtaReply ataAnswer;
    std::vector<std::pair<int, bool>> opens;  // number (or -letter), exclusive
};

// Ignores the request and hands back the scripted answer. The call counters are the evidence the
// tests use that a request passed the checks in front of the device.
class FakeDevice : public ps::Device {
  public:
    explicit FakeDevice(FakeState* state) : state_(state) {}
    // Counting here lets a test see that closing a handle destroys the device behind it.
    ~FakeDevice() override { ++state_->destroyed; }
    void Scsi(const ps::ScsiRequest&, ps::ScsiReply& reply) override {
        ++state_->scsiCalls;
        reply = state_->scsiAnswer;
    }
    void Ata(const ps::AtaRequest&, ps::AtaReply& reply) override {
        ++state_->ataCalls;
        reply = state_->ataAnswer;
    }

  private:
    // Not owned. The state has to outlive every device made from it, because the destructor still
    // writes to it.
    FakeState* state_;
};

class FakeBackend : public ps::Backend {
  public:
    explicit FakeBackend(FakeState* state) : state_(state) {}
    // 30 is listed on purpose although it lies past the 24 drives the program looks at; the
    // enumeration test expects it to be dropped.
    std::vector<int> PhysicalDrives() override { return {0, 3, 30}; }
    std::unique_ptr<ps::Device> OpenPhysicalDrive(int number, const ps::OpenOptions& options,
                                                  uint32_t* error) override {
        // Recorded before the number is judged, so an open that the backend refuses is still seen
        // as having reached it.
        state_->opens.push_back({number, options.exclusive});
        // Drive 5 stands for one that exists but is in use, which gives the tests a second error
        // code to tell apart from "not found".
        if (number == 5) {
            *error = platform::kErrorSharingViolation;
            return nullptr;
        }
        if (number != 0 && number != 3) {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        return std::make_unique<FakeDevice>(state_);
    }
    std::unique_ptr<ps::Device> OpenVolume(char letter, const ps::OpenOptions& options,
                                           uint32_t* error) override {
        // Letters are stored negated to keep them clear of drive numbers: 'E' is 69 and goes in as
        // -69, while drive numbers are zero or above.
        state_->opens.push_back({-letter, options.exclusive});
        if (letter != 'E') {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        return std::make_unique<FakeDevice>(state_);
    }

  private:
    FakeState* state_;
};

// googletest builds a new fixture object for each test, so counters and scripted answers start
// fresh. TearDown runs before state_ is destroyed, so the fake is replaced while the state it
// points to still exists.
class StorageSeamTest : public ::testing::Test {
  protected:
    void SetUp() override { ps::SetBackend(std::make_shared<FakeBackend>(&state_)); }
    void TearDown() override { ps::SetBackend(nullptr); }
    FakeState state_;
};

TEST_F(StorageSeamTest, OpensWindowsDriveNamesAndRefusesOthers) {
    struct Case {
        const char* name;
        bool opens;
        uint32_t error;
        // 99 cannot collide with a real entry: accepted drive numbers stop at 23 and letters are
        // negative.
        int backendSaw;  // number, -letter, or 99 when the backend is not asked
    };
    // The rows separate two kinds of refusal. A well-formed name for a drive that is not there
    // gives kErrorFileNotFound, while a malformed one gives kErrorInvalidName without asking the
    // backend. The "e:" row also shows that the letter reaches the backend in upper case. The
    // error column is compared only for rows that fail to open.
    const Case cases[] = {
        {"\\\\.\\PhysicalDrive0", true, 0, 0},
        {"\\\\.\\physicaldrive3", true, 0, 3},
        {"\\\\.\\e:", true, 0, -'E'},
        {"\\\\.\\PhysicalDrive7", false, platform::kErrorFileNotFound, 7},
        {"\\\\.\\PhysicalDrive5", false, platform::kErrorSharingViolation, 5},
        {"\\\\.\\F:", false, platform::kErrorFileNotFound, -'F'},
        // Beyond the 24 drives the program looks at: not there.
        {"\\\\.\\PhysicalDrive24", false, platform::kErrorFileNotFound, 99},
        {"\\\\.\\PhysicalDrive", false, platform::kErrorInvalidName, 99},
        {"\\\\.\\PhysicalDrive1x", false, platform::kErrorInvalidName, 99},
        {"\\\\.\\PhysicalDrive12345", false, platform::kErrorInvalidName, 99},
        {"PhysicalDrive0", false, platform::kErrorInvalidName, 99},
        {"\\\\.\\EF:", false, platform::kErrorInvalidName, 99},
        {"\\\\.\\1:", false, platform::kErrorInvalidName, 99},
        {"", false, platform::kErrorInvalidName, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row expects exactly one recorded open or none, so entries from the row before must
        // go.
        state_.opens.clear();
        // Clears the code left by the previous row; otherwise a failure that sets no error could
        // pass on a stale value.
        platform::SetLastError(0);
        ps::DriveHandle handle = ps::OpenDrive(c.name);
        if (c.opens) {
            EXPECT_NE(handle, ps::kInvalidDriveHandle);
            EXPECT_EQ(ps::CloseDrive(handle), 1);
        } else {
            EXPECT_EQ(handle, ps::kInvalidDriveHandle);
            EXPECT_EQ(platform::GetLastError(), c.error);
        }
        if (c.backendSaw == 99) {
            EXPECT_TRUE(state_.opens.empty());
        } else {
            // ASSERT rather than EXPECT, because the next line indexes the vector and must not run
            // when it is empty.
            ASSERT_EQ(state_.opens.size(), 1u);
            EXPECT_EQ(state_.opens[0].first, c.backendSaw);
        }
    }
}

TEST_F(StorageSeamTest, ExclusiveOptionReachesTheBackend) {
    ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive3", {true, true});
    ASSERT_NE(handle, ps::kInvalidDriveHandle);
    ASSERT_EQ(state_.opens.size(), 1u);
    EXPECT_TRUE(state_.opens[0].second);
    ps::CloseDrive(handle);
}

TEST_F(StorageSeamTest, ClosedAndForgedHandlesAreRefusedWithoutReachingADevice) {
    ps::DriveHandle first = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(first, ps::kInvalidDriveHandle);
    ASSERT_EQ(ps::CloseDrive(first), 1);
    // The device is destroyed by the time CloseDrive returns, not at some later open or at
    // shutdown.
    EXPECT_EQ(state_.destroyed, 1);
    // The slot is reused by the next open; the old handle must not reach it.
    ps::DriveHandle second = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(second, ps::kInvalidDriveHandle);
    EXPECT_NE(second, first);

    const uint8_t cdb[6] = {};
    ps::ScsiRequest request{cdb, 6};
    ps::ScsiReply reply;
    // Covers a stale handle, the invalid value, zero, an arbitrary number and the neighbour of a
    // live handle. The last one matters because a handle must match exactly, not merely land near
    // an open slot.
    for (ps::DriveHandle bad : {first, ps::kInvalidDriveHandle, ps::DriveHandle{0},
                                ps::DriveHandle{12345678}, second + 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ps::ScsiPassThrough(bad, request, reply), 0);
        EXPECT_EQ(reply.systemError, platform::kErrorInvalidHandle);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    }
    EXPECT_EQ(state_.scsiCalls, 0);
    EXPECT_EQ(ps::CloseDrive(first), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    // The same request succeeds on the live handle, which shows that the refusals above came from
    // the handles and not from the request.
    EXPECT_EQ(ps::ScsiPassThrough(second, request, reply), 1);
    EXPECT_EQ(state_.scsiCalls, 1);
    EXPECT_EQ(ps::CloseDrive(second), 1);
    // Closing twice is reported as a failure, not silently accepted.
    EXPECT_EQ(ps::CloseDrive(second), 0);
}

// The drive a handle is on, as it was opened: by number, or by a letter
// whose volume the backend does not place on any drive.
TEST_F(StorageSeamTest, AHandleNamesTheDriveItIsOn) {
    ps::DriveHandle three = ps::OpenDrive("\\\\.\\PhysicalDrive3");
    ps::DriveHandle letter = ps::OpenDrive("\\\\.\\E:");
    ASSERT_NE(three, ps::kInvalidDriveHandle);
    ASSERT_NE(letter, ps::kInvalidDriveHandle);
    EXPECT_EQ(ps::DriveNumberOfHandle(three), 3);
    // Both an unplaced volume and a closed handle answer -1, so the last error is what tells them
    // apart. It is cleared first to make sure the code comes from this call.
    platform::SetLastError(0);
    EXPECT_EQ(ps::DriveNumberOfHandle(letter), -1);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    ASSERT_EQ(ps::CloseDrive(three), 1);
    EXPECT_EQ(ps::DriveNumberOfHandle(three), -1);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    EXPECT_EQ(ps::DriveNumberOfHandle(ps::kInvalidDriveHandle), -1);
    ps::CloseDrive(letter);
}

TEST_F(StorageSeamTest, RequestsThatDoNotHoldTogetherAreRefusedBeforeTheDevice) {
    ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(handle, ps::kInvalidDriveHandle);
    // 17 bytes long so that the row with CDB length 17 still points at a real array of that size.
    uint8_t cdb[17] = {0x28};
    uint8_t data[512];
    uint8_t sense[24];
    struct Case {
        const char* what;
        ps::ScsiRequest request;
    };
    // Each row spoils one thing in an otherwise good request (10-byte CDB, 512 bytes in, 24 bytes
    // of sense), so a refusal can be traced to that one rule.
    const Case cases[] = {
        {"no CDB", {nullptr, 10, ps::Direction::kIn, data, 512, sense, 24, 30}},
        {"CDB length 0", {cdb, 0, ps::Direction::kIn, data, 512, sense, 24, 30}},
        {"CDB over 16 bytes", {cdb, 17, ps::Direction::kIn, data, 512, sense, 24, 30}},
        {"length without buffer", {cdb, 10, ps::Direction::kIn, nullptr, 512, sense, 24, 30}},
        {"data without direction", {cdb, 10, ps::Direction::kNone, data, 512, sense, 24, 30}},
        {"sense room without buffer", {cdb, 10, ps::Direction::kIn, data, 512, nullptr, 24, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ps::ScsiReply reply;
        EXPECT_EQ(ps::ScsiPassThrough(handle, c.request, reply), 0);
        EXPECT_EQ(reply.systemError, platform::kErrorInvalidParameter);
    }
    // The ATA side has matching rules: not both directions at once, no length without a buffer,
    // and no data without a direction flag.
    ps::AtaRequest both;
    both.flags = ps::kAtaDataIn | ps::kAtaDataOut;
    both.data = data;
    both.dataLength = 512;
    ps::AtaRequest noBuffer;
    noBuffer.flags = ps::kAtaDataIn;
    noBuffer.dataLength = 512;
    ps::AtaRequest noDirection;
    noDirection.data = data;
    noDirection.dataLength = 512;
    for (const ps::AtaRequest& request : {both, noBuffer, noDirection}) {
        ps::AtaReply reply;
        EXPECT_EQ(ps::AtaPassThrough(handle, request, reply), 0);
        EXPECT_EQ(reply.systemError, platform::kErrorInvalidParameter);
    }
    // Checked once at the end: a single request slipping through in either loop would leave a
    // counter above zero.
    EXPECT_EQ(state_.scsiCalls, 0);
    EXPECT_EQ(state_.ataCalls, 0);
    ps::CloseDrive(handle);
}

// A caller would trust these lengths when reading its buffers, so a reply that exceeds them is
// turned into kErrorIoDevice even though the device itself reported no error.
TEST_F(StorageSeamTest, ReplyClaimingMoreThanTheBuffersHoldIsAFailedCall) {
    ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    const uint8_t cdb[10] = {0x28};
    uint8_t data[512];
    uint8_t sense[24];
    ps::ScsiRequest request{cdb, 10, ps::Direction::kIn, data, 512, sense, 24, 30};
    ps::ScsiReply reply;

    state_.scsiAnswer = {};
    // One more than the 24 bytes of sense room in the request.
    state_.scsiAnswer.senseLength = 25;
    EXPECT_EQ(ps::ScsiPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorIoDevice);

    // The reset matters: with senseLength still at 25 the call would fail for the old reason and
    // the transfer check would go untested.
    state_.scsiAnswer = {};
    state_.scsiAnswer.transferred = 513;
    EXPECT_EQ(ps::ScsiPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorIoDevice);

    // Failures of the device come back as they are.
    state_.scsiAnswer = {};
    // The device's own code must survive in both the reply and the last error, and must not be
    // replaced by kErrorIoDevice.
    state_.scsiAnswer.systemError = platform::kErrorSemTimeout;
    EXPECT_EQ(ps::ScsiPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorSemTimeout);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSemTimeout);

    ps::AtaRequest ata;
    ata.flags = ps::kAtaDataIn;
    ata.data = data;
    ata.dataLength = 512;
    ps::AtaReply ataReply;
    state_.ataAnswer = {};
    // Twice the 512 bytes the request offers; the ATA path applies the same limit.
    state_.ataAnswer.transferred = 1024;
    EXPECT_EQ(ps::AtaPassThrough(handle, ata, ataReply), 0);
    EXPECT_EQ(ataReply.systemError, platform::kErrorIoDevice);
    ps::CloseDrive(handle);
}

TEST_F(StorageSeamTest, EnumerationKeepsTheDrivesTheProgramLooksAt) {
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{0, 3}));
}

TEST_F(StorageSeamTest, HandlesStayWithTheBackendThatOpenedThem) {
    ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    FakeState other;
    // Swapping the backend affects later opens only. The handle keeps its device, so the call
    // below is counted in state_ and not in other.
    ps::SetBackend(std::make_shared<FakeBackend>(&other));
    const uint8_t cdb[6] = {};
    ps::ScsiReply reply;
    EXPECT_EQ(ps::ScsiPassThrough(handle, {cdb, 6}, reply), 1);
    EXPECT_EQ(state_.scsiCalls, 1);
    EXPECT_EQ(other.scsiCalls, 0);
    ps::CloseDrive(handle);
}

// ---- the SAT block layout ----

TEST(SatLayoutTest, PassThrough16CarriesBothTaskFilesAndTheProtocol) {
    uint8_t data[1024];
    ps::AtaRequest request;
    // The count register 0x02 agrees with the 1024-byte buffer, two sectors of 512.
    request.current = {0x11, 0x02, 0x33, 0x44, 0x55, 0xE0, 0x25};
    request.previous = {0x66, 0x00, 0x77, 0x88, 0x99, 0, 0};
    request.flags = ps::kAtaDrdyRequired | ps::kAtaDataIn | ps::kAta48Bit | ps::kAtaUseDma;
    request.data = data;
    request.dataLength = sizeof data;
    uint8_t cdb[16];
    sat::BuildPassThrough16(request, cdb);
    // From byte 3 on, the previous and current value of each register alternate: 0x66 then 0x11,
    // 0x00 then 0x02, 0x77 then 0x33, and so on. Device 0xE0 and command 0x25 follow once each, as
    // they have no previous half.
    const uint8_t expected[16] = {0x85, 0x0D, 0x2E, 0x66, 0x11, 0x00, 0x02, 0x77,
                                  0x33, 0x88, 0x44, 0x99, 0x55, 0xE0, 0x25, 0x00};
    EXPECT_EQ(0, std::memcmp(cdb, expected, 16));

    sat::AtaCommand parsed;
    ASSERT_TRUE(sat::ParsePassThrough(cdb, 16, &parsed));
    EXPECT_EQ(parsed.current, request.current);
    EXPECT_EQ(parsed.previous, (ps::AtaRegisters{0x66, 0x00, 0x77, 0x88, 0x99, 0, 0}));
    EXPECT_TRUE(parsed.extend);
    EXPECT_EQ(parsed.protocol, sat::kProtocolDma);
    EXPECT_TRUE(parsed.toHost);
    EXPECT_TRUE(parsed.checkCondition);

    struct Case {
        uint8_t flags;
        uint8_t byte1, byte2;
    };
    // Compare rows to see the bits: adding kAta48Bit turns byte 1 from 0x0C into 0x0D, and data
    // towards the host adds 0x08 to byte 2, 0x26 becoming 0x2E. The non-data row keeps just 0x20
    // there.
    const Case cases[] = {
        {ps::kAtaDrdyRequired, 0x06, 0x20},                              // non-data
        {ps::kAtaDataIn, 0x08, 0x2E},                                    // PIO in
        {ps::kAtaDataOut, 0x0A, 0x26},                                   // PIO out
        {ps::kAtaDataOut | ps::kAtaUseDma, 0x0C, 0x26},                  // DMA out
        {ps::kAtaDataOut | ps::kAtaUseDma | ps::kAta48Bit, 0x0D, 0x26},  // DMA out, 48-bit
    };
    for (const Case& c : cases) {
        // Only flags and length change between rows. The previous registers stay non-zero, which
        // is what gives the zero check below something to catch.
        request.flags = c.flags;
        request.dataLength = (c.flags & (ps::kAtaDataIn | ps::kAtaDataOut)) ? 512 : 0;
        sat::BuildPassThrough16(request, cdb);
        // The cast makes googletest print the flags as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(cdb[1], c.byte1) << int(c.flags);
        EXPECT_EQ(cdb[2], c.byte2) << int(c.flags);
        if (!(c.flags & ps::kAta48Bit)) {
            // Without the extend bit the high bytes are not sent.
            EXPECT_EQ(cdb[3] | cdb[5] | cdb[7] | cdb[9] | cdb[11], 0);
        }
    }
}

TEST(SatLayoutTest, PassThrough12IsReadAndOtherBlocksAreNot) {
    // In the 12-byte form the seven current registers sit in a row at bytes 3 to 9. Byte 1 holds
    // the protocol above its lowest bit, so 0x16 gives 11, and the low two bits of byte 2 give the
    // length field, 2.
    const uint8_t cdb[12] = {0xA1, 0x16, 0x06, 0x00, 0x01, 0xAA, 0x55, 0x00, 0xE0, 0xCA, 0, 0};
    sat::AtaCommand parsed;
    ASSERT_TRUE(sat::ParsePassThrough(cdb, 12, &parsed));
    EXPECT_EQ(parsed.protocol, sat::kProtocolUdmaOut);
    EXPECT_EQ(parsed.current, (ps::AtaRegisters{0x00, 0x01, 0xAA, 0x55, 0x00, 0xE0, 0xCA}));
    EXPECT_FALSE(parsed.toHost);
    EXPECT_EQ(parsed.lengthField, 2);
    EXPECT_FALSE(sat::ParsePassThrough(cdb, 11, &parsed));  // cut short
    const uint8_t read10[10] = {0x28};
    EXPECT_FALSE(sat::ParsePassThrough(read10, 10, &parsed));
    const uint8_t short16[12] = {0x85};
    // The opcode of the 16-byte form with only 12 bytes behind it is refused, so the length needed
    // depends on the opcode.
    EXPECT_FALSE(sat::ParsePassThrough(short16, 12, &parsed));
}

TEST(SatLayoutTest, AtaRegistersComeBackFromEitherSenseFormat) {
    ps::AtaRegisters current{0x04, 0x01, 0xAA, 0x55, 0x00, 0xE0, 0x51};
    // The first, sixth and seventh values are zero because the descriptor has no high byte for
    // them; anything else would be lost on the way and break the comparison below.
    ps::AtaRegisters previous{0, 0x02, 0x03, 0x04, 0x05, 0, 0};
    uint8_t sense[32] = {};
    uint8_t n = sat::BuildAtaStatusSense(sat::kSenseAbortedCommand, 0, 0, current, previous, true,
                                         sense, sizeof sense);
    // 8 bytes of header plus a 14-byte descriptor, well within the 32 offered.
    ASSERT_EQ(n, 22);
    EXPECT_EQ(sense[21], 0x51);  // the status register sits at byte 21
    EXPECT_EQ(sat::SenseKey(sense, n), sat::kSenseAbortedCommand);
    ps::AtaRegisters gotCurrent, gotPrevious;
    ASSERT_TRUE(sat::ParseAtaStatusSense(sense, n, &gotCurrent, &gotPrevious));
    EXPECT_EQ(gotCurrent, current);
    EXPECT_EQ(gotPrevious, previous);

    // A descriptor cut off by the returned length, or by the claimed one, is not read.
    EXPECT_FALSE(sat::ParseAtaStatusSense(sense, 21, &gotCurrent, &gotPrevious));
    uint8_t claimedShort[22];
    std::memcpy(claimedShort, sense, 22);
    // Claims 10 bytes after the 8-byte header, 18 in all, so the descriptor would end outside the
    // sense data although the buffer holds it.
    claimedShort[7] = 10;
    EXPECT_FALSE(sat::ParseAtaStatusSense(claimedShort, 22, &gotCurrent, &gotPrevious));
    // A descriptor whose own length runs past the end.
    uint8_t overlong[22];
    std::memcpy(overlong, sense, 22);
    // Byte 9 is the descriptor's own length: 40 bytes after its two-byte head would run far beyond
    // the 22 present.
    overlong[9] = 40;
    EXPECT_FALSE(sat::ParseAtaStatusSense(overlong, 22, &gotCurrent, &gotPrevious));

    // Fixed format with "ATA pass-through information available".
    const uint8_t fixed[18] = {0x70, 0,    0x01, 0x04, 0x51, 0xE0, 0x01, 10, 0,
                               0xAA, 0x55, 0x00, 0x00, 0x1D, 0,    0,    0,  0};
    // Here the registers are scattered: error, status, device and count at bytes 3 to 6, then the
    // three address bytes at 9 to 11. They must gather into the same set as the descriptor gave.
    ASSERT_TRUE(sat::ParseAtaStatusSense(fixed, 18, &gotCurrent, &gotPrevious));
    EXPECT_EQ(gotCurrent, current);
    // A failed command in fixed format carries the error's own sense code,
    // and its registers all the same.
    struct Failed {
        uint8_t key, asc, ascq, error, status;
    };
    // Recognition cannot depend on the 0x00/0x1D code pair, since none of these rows has it. The
    // last row also has an error register of zero, so a non-zero error cannot be required either.
    for (Failed f : {Failed{sat::kSenseAbortedCommand, 0x00, 0x00, 0x04, 0x51},
                     Failed{sat::kSenseMediumError, 0x11, 0x04, 0x40, 0x51},
                     Failed{sat::kSenseAbortedCommand, 0x00, 0x00, 0x00, 0x71}}) {
        uint8_t failed[18] = {0x70, 0,    f.key, f.error, f.status, 0xE0, 0x01, 10, 0,
                              0xAA, 0x55, 0x00,  f.asc,   f.ascq,   0,    0,    0,  0};
        SCOPED_TRACE(int(f.status));
        ASSERT_TRUE(sat::ParseAtaStatusSense(failed, 18, &gotCurrent, &gotPrevious));
        EXPECT_EQ(gotCurrent, (ps::AtaRegisters{f.error, 0x01, 0xAA, 0x55, 0x00, 0xE0, f.status}));
    }
    // Fixed format about something else carries no registers.
    uint8_t other[18];
    sat::BuildFixedSense(sat::kSenseIllegalRequest, 0x20, 0, other, 18);
    EXPECT_FALSE(sat::ParseAtaStatusSense(other, 18, &gotCurrent, &gotPrevious));
    EXPECT_EQ(sat::SenseKey(other, 18), sat::kSenseIllegalRequest);
    // The key of fixed-format sense is in byte 2, which a length of 2 does not include, so the
    // answer is 0 instead of a read past the end.
    EXPECT_EQ(sat::SenseKey(other, 2), 0);
}

TEST(SatLayoutTest, SenseBuildersStopAtTheCapacity) {
    uint8_t sense[24];
    // The filler makes an overrun visible: the first byte past the stated capacity must still be
    // 0xEE afterwards.
    std::memset(sense, 0xEE, sizeof sense);
    EXPECT_EQ(sat::BuildFixedSense(sat::kSenseMediumError, 0x11, 0, sense, 8), 8);
    EXPECT_EQ(sense[2], sat::kSenseMediumError);
    EXPECT_EQ(sense[8], 0xEE);
    std::memset(sense, 0xEE, sizeof sense);
    // The full block would be 22 bytes. The return value is the number written, not the number
    // wanted, so callers can use it directly as the sense length.
    EXPECT_EQ(sat::BuildAtaStatusSense(1, 0, 0x1D, {}, {}, false, sense, 20), 20);
    EXPECT_EQ(sense[20], 0xEE);
    // With no room at all, a null buffer is accepted and nothing is written.
    EXPECT_EQ(sat::BuildFixedSense(1, 0, 0, nullptr, 0), 0);
}

}  // namespace
