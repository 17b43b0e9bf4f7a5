/*
 * Checks how the text of a rig becomes simulated drives and a USB tree, and how storage calls then
 * reach those drives. FromText either yields a rig or returns null and fills an error string, so
 * the parsing tests look at configurations on one side and at messages on the other. The rig then
 * makes a storage backend, which ps::SetBackend installs for the free functions of ps, and a USB
 * backend, which is walked directly. The installed backend and the controller factory outlive a
 * test, so the tests that set them also reset them. Commands are raw SCSI blocks sent through ps
 * or straight to a drive, and the fault settings count those commands.
 */
#include "sim/drive/rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace ps = platform::storage;

namespace {

// Shared by the first parsing test and by the backend fixture. Number 1 is left out so that a gap
// in the numbering can be tested, and the faults all sit on drive 2, which leaves drive 0 free for
// plain reads and writes. Header case and number notation vary on purpose between the lines.
const char kRig[] =
    "[Drive0]\r\n"
    "Capacity=512G\r\n"
    "Model=SIM A\r\n"
    "Serial=S0\r\n"
    "Letter=e\r\n"
    "\r\n"
    "[drive2]\r\n"
    "Sectors=0x1000\r\n"
    "TimeoutOnCommand=3\r\n"
    "TimeoutOpcode=0xFA\r\n"
    "GoneFromCommand=10\r\n"
    "SenseOnCommand=2\r\n"
    "SenseOpcode=40\r\n"
    "Sense=70 00 03 00, 00 00 00 0a\r\n"
    "AtaStatusOnCommand=4\r\n"
    "AtaStatusOpcode=0xC8\r\n"
    "AtaStatus=0x20\r\n"
    "AtaError=4\r\n"
    "LatencyMicros=0\r\n";

TEST(RigFileTest, DrivesTakeTheirNumbersAndKeys) {
    std::string error;
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(kRig, &error);
    ASSERT_TRUE(rig) << error;
    EXPECT_EQ(rig->numbers(), (std::vector<int>{0, 2}));
    const sim::DriveConfig& a = rig->drive(0)->config();
    // The G of a capacity is decimal: 512G is 512,000,000,000 bytes, which at 512 bytes a sector
    // gives 1,000,000,000 sectors.
    EXPECT_EQ(a.sectors, 512000000000ull / 512);
    EXPECT_EQ(a.model, "SIM A");
    EXPECT_EQ(a.serial, "S0");
    // The section says "e"; the letter is stored in upper case.
    EXPECT_EQ(a.letter, 'E');
    EXPECT_EQ(a.faults.timeoutOnCommand, 0u);
    // An absent opcode key leaves -1 and not 0, because 0 is itself a valid SCSI opcode (TEST UNIT
    // READY).
    EXPECT_EQ(a.faults.timeoutOpcode, -1);
    EXPECT_EQ(a.faults.ataStatusOnCommand, 0u);
    EXPECT_EQ(a.faults.ataStatusOpcode, -1);
    const sim::DriveConfig& b = rig->drive(2)->config();
    EXPECT_EQ(b.sectors, 0x1000u);
    EXPECT_EQ(b.faults.timeoutOnCommand, 3u);
    EXPECT_EQ(b.faults.timeoutOpcode, 0xFA);
    EXPECT_EQ(b.faults.goneFromCommand, 10u);
    EXPECT_EQ(b.faults.senseOnCommand, 2u);
    // Without a 0x prefix an opcode is read as decimal, so 40 here is 0x28, READ(10).
    EXPECT_EQ(b.faults.senseOpcode, 40);
    // Sense bytes are hexadecimal without any prefix, and both blanks and a comma separate them:
    // "0a" becomes 0x0A, the eighth byte.
    EXPECT_EQ(b.faults.sense, (std::vector<uint8_t>{0x70, 0, 3, 0, 0, 0, 0, 0x0A}));
    EXPECT_EQ(b.faults.ataStatusOnCommand, 4u);
    EXPECT_EQ(b.faults.ataStatusOpcode, 0xC8);
    EXPECT_EQ(b.faults.ataStatus, 0x20);
    EXPECT_EQ(b.faults.ataError, 4);
    // A number the file does not describe gives null, so a caller has to test the pointer before
    // using the drive.
    EXPECT_EQ(rig->drive(1), nullptr);
}

TEST(RigFileTest, BadValuesAreRefusedWithTheirSectionAndKey) {
    struct Case {
        const char* text;
        // Only a part of the message, usually the offending key with its value. The rest of the
        // wording can change without touching the table.
        const char* mentions;
    };
    // Many rows sit just past a limit: 0x100 does not fit an opcode byte, port 3 does not exist on
    // a host of two, and 10000001 is one more than the longest latency accepted in a later test.
    // 99999999999T is about 10^23 bytes, more than 64 bits can count. 200000T is 2 * 10^17 bytes
    // or 390,625,000,000,000 sectors, which fits 64 bits but exceeds the 2^48 sectors a drive may
    // have.
    const Case cases[] = {
        {"[Drive0]\nCapacity=12Q\n", "Capacity=12Q"},
        {"[Drive0]\nCapacity=100\n", "Capacity"},  // less than a sector
        {"[Drive0]\nCapacity=99999999999T\n", "Capacity"},
        {"[Drive0]\nSectors=0\n", "Sectors"},
        {"[Drive0]\nSectors=-5\n", "Sectors"},
        {"[Drive0]\nTimeoutOnCommand=three\n", "TimeoutOnCommand"},
        {"[Drive0]\nTimeoutOpcode=0x100\n", "TimeoutOpcode"},
        {"[Drive0]\nSenseOpcode=0x28\n", "Sense="},
        {"[Drive0]\nSenseOnCommand=1\nSense=7\n", "Sense=7"},
        {"[Drive0]\nSense=zz\n", "Sense=zz"},
        {"[Drive0]\nLetter=EF\n", "Letter"},
        {"[Drive0]\nLatencyMicros=99999999999\n", "LatencyMicros"},
        {"[Drive0]\nLatencyMicros=10000001\n", "LatencyMicros=10000001"},
        {"[Drive0]\nLatencyMicros=200us\n", "LatencyMicros=200us"},
        {"[Drive0]\nAtaStatusOpcode=0x1C8\n", "AtaStatusOpcode"},
        {"[Drive0]\nAtaStatus=0x170\n", "AtaStatus=0x170"},
        {"[Drive0]\nAtaError=abort\n", "AtaError=abort"},
        {"[Drive0]\nBus=FireWire\n", "Bus=FireWire"},
        {"[Drive0]\nBridge=Hub\n", "Bridge=Hub"},
        {"[Drive0]\nBridgePort=256\n", "BridgePort"},
        {"[Drive0]\nCard=2\n", "Card"},
        {"[Drive0]\nUsbPort=Host0.1\n", "UsbPort=Host0.1"},  // no such host
        {"[UsbHost0]\nPorts=2\n[Drive0]\nUsbPort=Host0.3\n", "UsbPort=Host0.3"},
        {"[UsbHost0]\nPorts=2\n[Drive0]\nUsbPort=Host0.1\n[Drive1]\nUsbPort=Host0.1\n",
         "[Drive1] UsbPort"},
        {"[UsbHost0]\nPorts=2\n[Drive0]\nUsbPort=Host0.1\nUsbId=152D0578\n", "UsbId"},
        {"[UsbHost10]\nPorts=2\n", "[UsbHost10]"},
        {"[UsbHost0]\nPorts=0\n", "[UsbHost0]"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.5\nPorts=4\n", "On=Host0.5"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=HubB.1\nPorts=4\n[UsbHubB]\nOn=HubA.1\nPorts=4\n",
         "On=Hub"},  // two hubs on each other
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nPorts=4\n[UsbHubB]\nOn=Host0.1\n"
         "Ports=4\n",
         "[UsbHubB] On=Host0.1"},
        {"[UsbHost0]\nPorts=256\n", "[UsbHost0]"},
        {"[UsbHost0]\nPorts=2\n[UsbHost00]\nPorts=2\n", "each once"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nPorts=256\n", "[UsbHubA]"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nPorts=2\n", "[UsbHubA] On="},  // on nothing
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nPorts=2\nUsbId=05E3-0610\n",
         "[UsbHubA] UsbId=05E3-0610"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.0\nPorts=2\n", "On=Host0.0"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Root0.1\nPorts=2\n", "On=Root0.1"},
        // A hub takes its port before any drive does.
        {"[UsbHost0]\nPorts=2\n[Drive0]\nUsbPort=Host0.1\n[UsbHubA]\nOn=Host0.1\nPorts=2\n",
         "[Drive0] UsbPort=Host0.1"},
        // A key nobody reads: misspelt, or one of a model the drive is not.
        {"[Drive0]\nSectors=4096\nControler=VX7093\n", "[Drive0] Controler=VX7093 (line 3)"},
        {"[Drive0]\nFwState=2\n", "[Drive0] FwState=2 (line 2): not a key"},
        {"[Drive0]\nController=VX7093\nBadTablePages=16:23\n", "BadTablePages=16:23"},
        {"[Drive0]\nController=VX7081\nRdtFault=Unreadable\n", "RdtFault=Unreadable"},
        // A file of no section.
        {"", "not a rig file"},
        {"Sectors=4096\nController=VX7093\n", "not a rig file"},
        // Sizes past what 48-bit addressing reaches.
        {"[Drive0]\nSectors=18446744073709551615\n",
         "[Drive0] Sectors=18446744073709551615 (line 2): a drive holds 1 to 281474976710656 "
         "sectors"},
        {"[Drive0]\nSectors=281474976710657\n", "1 to 281474976710656 sectors"},
        {"[Drive0]\nCapacity=200000T\n", "[Drive0] Capacity=200000T (line 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared inside the loop so that a message left by one case cannot satisfy the search of
        // the next.
        std::string error;
        EXPECT_EQ(sim::Rig::FromText(c.text, &error), nullptr);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

// A line the loader would pass over drops what it describes without a word
// (a misspelt section its drive, a second section its keys): each refuses
// the whole file, named with its line.
TEST(RigFileTest, ALineTheLoaderWouldPassOverRefusesTheFile) {
    struct Case {
        const char* text;
        const char* error;  // the whole message
    };
    const Case cases[] = {
        {"[Drive0]\nSectors=4096\n[Drvie1]\nSectors=4096\n",
         "line 3: [Drvie1] is not a section of a rig file: drives are [Drive0] to [Drive23], USB "
         "host controllers [UsbHost0] to [UsbHost9] and hubs [UsbHub<name>]"},
        {"[Drive0]\r\nSectors=4096\r\nDrive1\r\nSectors=8192\r\n",
         "line 3: \"Drive1\" is neither a [section] nor a key=value line; a section's name stands "
         "in brackets: [Drive1]"},
        {"[Drive0]\nSectors=4096\nthe second drive\n",
         "line 3: \"the second drive\" is neither a [section] nor a key=value line"},
        {"[Drive0]\nSectors=4096\n\n[Drive0]\nSectors=8192\n",
         "line 4: [Drive0] is described twice (first at line 1)"},
        {"[Drive3]\n[drive3]\n", "line 2: [drive3] is described twice (first at line 1)"},
        {"[Drive1]\n[Drive01]\n",
         "line 2: [Drive01]: drive 1 is described twice (first at line 1)"},
        {"[UsbHost0]\nPorts=2\n[UsbHost0]\nPorts=4\n",
         "line 3: [UsbHost0] is described twice (first at line 1)"},
        {"[Drive0\nSectors=4096\n", "line 1: \"[Drive0\": a section's header ends with ']'"},
        {"[Drive0] Sectors=4096\n",
         "line 1: \"Sectors=4096\" after [Drive0]: a header stands alone on its line (a comment "
         "starts with ';')"},
        {"Sectors=4096\n[Drive0]\n",
         "line 1: Sectors=4096 stands before any [section], where nothing is read"},
        {"[]\n[Drive0]\n", "line 1: []: a section without a name"},
        {"; rig\n[Drive0]\n[DriveX]\n", "line 3: [DriveX]: drives are numbered 0 to 23"},
        {"[Drive24]\n", "line 1: [Drive24]: drives are numbered 0 to 23"},
        // Sections of no part of the rig, the USB tree's names among them.
        {"[Drive0]\n[Usb]\nHub=1\n", "line 2: [Usb] is not a section"},
        {"[UsbHost]\nPorts=2\n", "line 1: [UsbHost] is not a section"},
        {"[UsbHub]\nOn=Host0.1\n", "line 1: [UsbHub] is not a section"},
        {"[Drive]\n", "line 1: [Drive] is not a section"},
        // A key a USB section does not have.
        {"[UsbHost0]\nPorts=2\nPort=3\n",
         "line 3: [UsbHost0] Port=3: not a key of a USB host's section (it has Ports=)"},
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nports=2\nusbid=05E3:0610\nHost=0\n",
         "line 7: [UsbHubA] Host=0: not a key of a USB hub's section (it has On=, Ports= and "
         "UsbId=)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(sim::Rig::FromText(c.text, &error), nullptr);
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
    }

    // Two kilobytes of noise with one line that opens a section: refused at
    // its first line (a line of no key, or a key before any section), shown
    // without the raw bytes.
    for (const char* first : {"\x8F\x01 no key", "\x8F\x01=\xFF"}) {
        std::string noise = first;
        // A fixed seed makes the noise the same in each run, so a failure can be repeated.
        uint32_t seed = 73;
        for (int i = 0; i < 2048; ++i) {
            // A linear congruential generator; the unsigned product wraps modulo 2^32, which is
            // well defined.
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23, as the lowest bits of such a generator repeat after very few
            // steps.
            noise += static_cast<char>(seed >> 16);
        }
        // Gives the noise a real header on a line of its own. Text without any section is refused
        // as "not a rig file", and that would hide the message about the first line that is wanted
        // here.
        noise.insert(1000, "\n[Drive0]\n");
        std::string error;
        EXPECT_EQ(sim::Rig::FromText(noise, &error), nullptr);
        // With a start position of 0, rfind can match only at the beginning, so this is a test for
        // a prefix.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
        // The doubled backslashes look for the printed escapes, eight visible characters, and not
        // for the two raw bytes.
        EXPECT_NE(error.find("\\x8F\\x01"), std::string::npos) << error;
        // Holds whether char is signed or not: a byte from 0x80 up is either negative and fails
        // the lower bound, or is large and fails the upper one.
        EXPECT_TRUE(std::all_of(error.begin(), error.end(), [](char c) {
            return c >= 0x20 && c < 0x7F;
        })) << error;
    }
}

// What the checks above leave alone still loads as it did: comments beside a
// header, blanks around names, a byte-order mark, CRLF, sections in any order
// and case, and a key given twice (the first counts, as the screenshot rigs
// put a drive's own value before the shared ones).
TEST(RigFileTest, WhatTheRigFilesWriteStillLoads) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "\xEF\xBB\xBF; a rig\r\n"
        "[ Drive2 ]   ; the second port\r\n"
        "Sectors=4096\r\n"
        "Sectors=8192\r\n"
        "\r\n"
        "  [usbhost0]\r\n"
        "PORTS = 2\r\n"
        "[UsbHubA];on the host\r\n"
        "on=Host0.1\r\n"
        "Ports=2\r\n"
        "[drive0]\r\n"
        "UsbPort=HubA.2\r\n",
        &error);
    ASSERT_TRUE(rig) << error;
    EXPECT_EQ(rig->numbers(), (std::vector<int>{0, 2}));
    // Of the two Sectors lines the first one stands, so 4096 and not 8192.
    EXPECT_EQ(rig->drive(2)->config().sectors, 4096u);
    // The port is kept as the text the file gave; its place in the tree shows only when the USB
    // backend is walked.
    EXPECT_EQ(rig->drive(0)->config().usbPort, "HubA.2");
}

// Keys are the file's whatever their case, and the largest drive 48-bit
// addressing reaches is one a rig may hold.
TEST(RigFileTest, KeysOfAnyCaseAndTheLargestDriveAreTaken) {
    std::string error;
    auto rig = sim::Rig::FromText(
        "[drive0]\nsectors=281474976710656\ncontroller=VX7093\nfwstate=2\n", &error);
    ASSERT_TRUE(rig) << error;
    // Exactly 2^48 sectors is accepted, while the table of bad values refuses 281474976710657, one
    // more. The fwstate key passes here because the section names a controller; the same key
    // without one is refused there.
    EXPECT_EQ(rig->drive(0)->config().sectors, uint64_t{1} << 48);
}

// The latency a drive section asks for is the drive's own, in whatever form
// the number is written; a drive without the key has none.
TEST(RigFileTest, LatencyReachesTheDriveItIsGivenTo) {
    std::string error;
    // The second value is hexadecimal, 0x3E8 = 1000, and has blanks around its equals sign. The
    // third is the upper limit itself, ten seconds in microseconds.
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(
        "[Drive0]\nLatencyMicros=250\n"
        "[Drive1]\nLatencyMicros = 0x3E8\n"
        "[Drive3]\nLatencyMicros=10000000\n"
        "[Drive4]\nSectors=64\n",
        &error);
    ASSERT_TRUE(rig) << error;
    EXPECT_EQ(rig->drive(0)->config().faults.latencyMicros, 250u);
    EXPECT_EQ(rig->drive(1)->config().faults.latencyMicros, 1000u);
    EXPECT_EQ(rig->drive(3)->config().faults.latencyMicros, 10000000u);
    EXPECT_EQ(rig->drive(4)->config().faults.latencyMicros, 0u);

    // The same through the section parser alone, into a configuration that
    // carries a latency already.
    const auto file = platform::ini::SideFileReader::FromText(platform::ini::SideFile::kRig,
                                                              "[Drive7]\nLatencyMicros=42\n");
    sim::DriveConfig config;
    // A value other than the default, so that finding 42 afterwards proves that the key replaced
    // what was there.
    config.faults.latencyMicros = 9;
    ASSERT_TRUE(sim::ParseDriveSection(file, "Drive7", &config, &error)) << error;
    EXPECT_EQ(config.faults.latencyMicros, 42u);
}

// A rig shortens how long its drives wait out a command that gets no
// answer; without the key a drive waits in real time.
TEST(RigFileTest, TimeoutWaitIsTheDrivesOwnAndOnlyShortened) {
    std::string error;
    // The value is how many real microseconds pass for each second of a command's timeout. At 10,
    // a timeout of 60 seconds takes 600 microseconds; at 0 there is no wait; the default of
    // 1000000 is real time. 1000001 would make the wait longer than real and is refused below.
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(
        "[Drive0]\nTimeoutMicrosPerSecond=10\n"
        "[Drive1]\nTimeoutMicrosPerSecond=0\n"
        "[Drive2]\nSectors=64\n",
        &error);
    ASSERT_TRUE(rig) << error;
    EXPECT_EQ(rig->drive(0)->config().timeoutMicrosPerSecond, 10u);
    EXPECT_EQ(rig->drive(1)->config().timeoutMicrosPerSecond, 0u);
    EXPECT_EQ(rig->drive(2)->config().timeoutMicrosPerSecond, 1000000u);
    for (const char* text : {"[Drive0]\nTimeoutMicrosPerSecond=1000001\n",
                             "[Drive0]\nTimeoutMicrosPerSecond=10us\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sim::Rig::FromText(text, &error), nullptr);
        EXPECT_NE(error.find("TimeoutMicrosPerSecond"), std::string::npos) << error;
    }
}

// Loads a new rig for each test and installs its backend, so that the ps functions reach simulated
// drives 0 and 2. Media contents, open handles and command counts do not carry over from one test
// to the next.
class RigBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        rig_ = sim::Rig::FromText(kRig, &error);
        // A fatal failure here makes GoogleTest skip the test body, so the bodies can use rig_
        // without checking it.
        ASSERT_TRUE(rig_) << error;
        ps::SetBackend(rig_->MakeBackend());
    }
    // GoogleTest runs this even after a failed ASSERT in the body, so the installed backend does
    // not stay in place for the tests that follow.
    void TearDown() override { ps::SetBackend(nullptr); }
    // Kept so that a test can add and unplug drives while the backend made from this rig is
    // installed.
    std::shared_ptr<sim::Rig> rig_;
};

TEST_F(RigBackendTest, DrivesOpenByNumberAndVolumeLetter) {
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{0, 2}));
    ps::DriveHandle byNumber = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ps::DriveHandle byLetter = ps::OpenDrive("\\\\.\\E:");
    ASSERT_NE(byNumber, ps::kInvalidDriveHandle);
    ASSERT_NE(byLetter, ps::kInvalidDriveHandle);
    // Both reach the same media.
    uint8_t data[512] = {1, 2, 3};
    // WRITE(10): bytes 2 to 5 hold the block address with the high byte first, here 9, and bytes 7
    // and 8 the number of blocks, here 1. That one block matches the 512 bytes of the buffer.
    const uint8_t write[10] = {0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0};
    ps::ScsiReply reply;
    ASSERT_EQ(ps::ScsiPassThrough(byNumber, {write, 10, ps::Direction::kOut, data, 512}, reply), 1);
    uint8_t back[512] = {};
    const uint8_t read[10] = {0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0};
    // Reads the same block 9 through the other handle. The third byte written was 3, and the
    // buffer was zeroed beforehand, so finding 3 in it means that the data came from the shared
    // media.
    ASSERT_EQ(ps::ScsiPassThrough(byLetter, {read, 10, ps::Direction::kIn, back, 512}, reply), 1);
    EXPECT_EQ(back[2], 3);
    ps::CloseDrive(byNumber);
    ps::CloseDrive(byLetter);

    // Drive 1 is the gap in the rig's numbers and F a letter no section claims. Both fail with the
    // same error, which is read straight after each open.
    EXPECT_EQ(ps::OpenDrive("\\\\.\\PhysicalDrive1"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_EQ(ps::OpenDrive("\\\\.\\F:"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(RigBackendTest, ExclusiveOpenShutsOthersOutUntilClosed) {
    ps::DriveHandle shared = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    ASSERT_NE(shared, ps::kInvalidDriveHandle);
    // The two flags ask for an exclusive open. One ordinary handle is enough to refuse it, and the
    // refusal is a sharing violation, not a missing file.
    EXPECT_EQ(ps::OpenDrive("\\\\.\\PhysicalDrive0", {true, true}), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    ps::CloseDrive(shared);
    ps::DriveHandle exclusive = ps::OpenDrive("\\\\.\\PhysicalDrive0", {true, true});
    ASSERT_NE(exclusive, ps::kInvalidDriveHandle);
    // The rule works in the other direction as well: while the exclusive handle is open, an
    // ordinary open is refused too.
    EXPECT_EQ(ps::OpenDrive("\\\\.\\PhysicalDrive0"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    ps::CloseDrive(exclusive);
    ps::DriveHandle again = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    EXPECT_NE(again, ps::kInvalidDriveHandle);
    ps::CloseDrive(again);
}

// The drive tells whose work each command serves by the tag its handle was
// opened with: one work's commands may follow another's, but a work that
// comes back after another work's commands (A, B, A) is two works'
// commands interleaved, counted once for each command that does it.
// Untagged commands (0) are no one's and interleave with nothing.
TEST_F(RigBackendTest, TheDriveTellsTwoWorksCommandsInterleaved) {
    struct Case {
        const char* name;
        std::vector<uint64_t> owners;  // of the commands, in order
        uint64_t interleaved;
    };
    // In "back and forth" the first 7 and the first 8 count nothing, then each of the three later
    // commands returns to a work after the other one's, which gives 3. In "untagged between" the
    // zeros drop out and leave 7, 7, 8, where nothing returns, so the count is 0.
    const Case cases[] = {
        {"one work", {7, 7, 7}, 0},
        {"one after the other", {7, 7, 8, 8, 9}, 0},
        {"untagged between", {7, 0, 7, 0, 8}, 0},
        {"back after another", {7, 8, 7}, 1},
        {"back and forth", {7, 8, 7, 8, 7}, 3},
        {"an earlier one comes back", {7, 8, 9, 7}, 1},
    };
    const uint8_t read[10] = {0x28, 0, 0, 0, 0, 9, 0, 0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each case starts its counters at zero.
        auto drive = std::make_shared<sim::Drive>(sim::DriveConfig{});
        // Number 5 is not in the fixture's rig. The drive is added after the backend was made and
        // can still be opened through it.
        rig_->Add(5, drive);
        std::map<uint64_t, ps::DriveHandle> handles;
        for (uint64_t owner : c.owners) {
            // The tag belongs to the handle, so each owner opens once and a returning owner uses
            // its first handle again. Untagged commands get a handle of their own under key 0.
            if (handles.count(owner) == 0) {
                ps::OpenOptions options;
                options.owner = owner;
                handles[owner] = ps::OpenDrive("\\\\.\\PhysicalDrive5", options);
                ASSERT_NE(handles[owner], ps::kInvalidDriveHandle);
            }
            uint8_t data[512] = {};
            ps::ScsiReply reply;
            ASSERT_EQ(ps::ScsiPassThrough(handles[owner], {read, 10, ps::Direction::kIn, data, 512},
                                          reply),
                      1);
        }
        EXPECT_EQ(drive->interleavedCommands(), c.interleaved);
        // The description of the first interleave must be empty exactly when the count is zero;
        // checking both together keeps the two from drifting apart.
        EXPECT_EQ(drive->firstInterleave().empty(), c.interleaved == 0) << drive->firstInterleave();
        for (const auto& [owner, handle] : handles) ps::CloseDrive(handle);
        // Frees number 5 for the drive of the next case.
        rig_->Unplug(5);
    }
}

TEST_F(RigBackendTest, GoneDriveAnswersNothingAndLeavesTheList) {
    std::string error;
    // The count starts at 1 and includes the named command: the first is answered, and from the
    // second on the drive is gone. Drive 4 shows that the rest of the list stays.
    auto rig = sim::Rig::FromText("[Drive3]\nGoneFromCommand=2\n[Drive4]\n", &error);
    ASSERT_TRUE(rig) << error;
    // Replaces the backend that SetUp installed; TearDown clears whichever one is in place.
    ps::SetBackend(rig->MakeBackend());
    ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive3");
    ASSERT_NE(handle, ps::kInvalidDriveHandle);
    // Six zero bytes are TEST UNIT READY, which transfers no data and so needs no buffer.
    const uint8_t tur[6] = {};
    ps::ScsiReply reply;
    EXPECT_EQ(ps::ScsiPassThrough(handle, {tur, 6}, reply), 1);
    // The handle was opened while the drive was still there. The call now returns 0, and the
    // reason is in reply.systemError, whereas a new open below reports through GetLastError.
    EXPECT_EQ(ps::ScsiPassThrough(handle, {tur, 6}, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorDevNotExist);
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{4}));
    EXPECT_EQ(ps::OpenDrive("\\\\.\\PhysicalDrive3"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    ps::CloseDrive(handle);
}

TEST(RigFactoryTest, AFirmwareModelReadsItsOwnKeys) {
    // A controller that only carries the tag read from its section, so that the test can tell
    // which section built it.
    struct Tagged : sim::Controller {
        std::string tag;
    };
    // The factory receives the whole file and the name of the section in hand, which is how two
    // drives of one rig get different tags. Returning null with the error filled in makes FromText
    // refuse the rig and hand that message on unchanged.
    sim::Rig::SetControllerFactory([](const sim::RigFile& file, const std::string& section,
                                      std::string* error) -> std::unique_ptr<sim::Controller> {
        std::string tag = file.GetString(section, "Tag");
        if (tag == "bad") {
            *error = "[" + section + "] Tag=bad";
            return nullptr;
        }
        auto model = std::make_unique<Tagged>();
        model->tag = tag;
        return model;
    });
    std::string error;
    auto rig = sim::Rig::FromText("[Drive0]\nTag=one\n[Drive1]\nTag=two\n", &error);
    ASSERT_TRUE(rig) << error;
    // The cast to a reference throws if the controller is of another type, so a drive that did not
    // get the factory's model cannot pass unnoticed.
    EXPECT_EQ(dynamic_cast<Tagged&>(rig->drive(1)->controller()).tag, "two");
    EXPECT_EQ(sim::Rig::FromText("[Drive0]\nTag=bad\n", &error), nullptr);
    EXPECT_EQ(error, "[Drive0] Tag=bad");
    // The factory is set on the class and not on one rig, so it would also serve the rigs of later
    // tests if it stayed.
    sim::Rig::SetControllerFactory(nullptr);
}

TEST(RigUsbTest, TheTreeFollowsTheFileAndThePlugsBetweenWalks) {
    std::string error;
    // HubB is described before HubA, and HubA before nothing but drives, while the tree runs
    // Host1, then HubA on its port 3, then HubB on HubA's port 2. A parent need not come before
    // its child in the file.
    auto rig = sim::Rig::FromText(
        "[UsbHubB]\nOn=HubA.2\nPorts=2\n[UsbHost1]\nPorts=3\n[UsbHubA]\nOn=Host1.3\n"
        "Ports=4\nUsbId=2109:2817\n[Drive4]\nUsbPort=HubB.2\nUsbId=174C:55AA\n"
        "[Drive6]\nUsbPort=Host1.1\nBus=USB\nCommandQueueing=1\n",
        &error);
    ASSERT_TRUE(rig) << error;
    auto usb = rig->MakeUsbBackend();
    platform::usb::Topology tree = usb->Walk();
    ASSERT_EQ(tree.controllers.size(), 1u);
    const auto& root = tree.controllers[0];
    ASSERT_EQ(root.ports.size(), 3u);
    // Ports count from 1 in the file and from 0 in the vector, so Host1.1 is ports[0] and Host1.3
    // is ports[2].
    EXPECT_EQ(root.ports[0].disk, 6);
    EXPECT_FALSE(root.ports[1].connected);
    const auto& hubA = root.ports[2];
    EXPECT_TRUE(hubA.isHub);
    EXPECT_EQ(hubA.vendorId, 0x2109);
    ASSERT_EQ(hubA.ports.size(), 4u);
    // HubA.2 is ports[1], where HubB sits, and HubB.2 is index 1 within it. Using at() makes a
    // missing port throw instead of reading past the end.
    const auto& drive4 = hubA.ports[1].ports.at(1);
    EXPECT_EQ(drive4.disk, 4);
    EXPECT_EQ(drive4.vendorId, 0x174C);
    // The interface path carries the bridge's ids in lower case and the drive's number, although
    // the file writes the id as 174C:55AA.
    EXPECT_NE(drive4.diskInterface.find("ven_174c&prod_55aa#rigdrive4#"), std::string::npos);

    rig->Unplug(4);
    // The USB backend was made before the drive was unplugged. A new walk shows the change, while
    // the tree walked earlier is a separate snapshot.
    EXPECT_FALSE(usb->Walk().controllers[0].ports[2].ports[1].ports[1].connected);
    sim::DriveConfig config;
    // A drive added by hand finds its port through its configuration, just as one from the file
    // does: HubA.4 is ports[3].
    config.usbPort = "HubA.4";
    rig->Add(9, std::make_shared<sim::Drive>(config));
    EXPECT_EQ(usb->Walk().controllers[0].ports[2].ports[3].disk, 9);

    auto storage = rig->MakeBackend();
    ps::DriveInfo info;
    ASSERT_TRUE(storage->Describe(6, &info));
    EXPECT_EQ(info.busType, ps::kBusTypeUsb);
    EXPECT_TRUE(info.commandQueueing);
    EXPECT_FALSE(storage->Describe(4, &info)) << "unplugged";
}

// A walked tree in a line: a root hub "(...)" per host controller in walk
// order, a hub "VVVV:PPPP(...)", a drive's bridge "diskN@VVVV:PPPP", an
// empty port "-".
std::string Render(const platform::usb::Node& node) {
    char id[16];
    // Two groups of four digits, a colon and the terminator take 10 of the 16 bytes.
    std::snprintf(id, sizeof id, "%04X:%04X", node.vendorId, node.productId);
    // Comes before the other cases, so the remaining fields of an empty port are never shown.
    if (!node.connected) return "-";
    if (!node.isHub) return "disk" + std::to_string(node.disk) + "@" + id;
    // A root hub is told from other hubs by having neither a vendor nor a product id, and gets a
    // bare parenthesis.
    std::string text = node.vendorId == 0 && node.productId == 0 ? "(" : std::string(id) + "(";
    for (size_t p = 0; p < node.ports.size(); ++p) {
        // Descends into each port in order. A root with an empty first port and a hub on the
        // second gives "(-,05E3:0610(...))", so the place in the list shows the port number and a
        // drive on the wrong port changes the text.
        text += (p == 0 ? "" : ",") + Render(node.ports[p]);
    }
    return text + ")";
}

std::string Render(const platform::usb::Topology& tree) {
    std::string text;
    for (const platform::usb::Node& root : tree.controllers) {
        // A rendered root is never empty, so an empty text means that this is the first root and
        // needs no blank before it.
        text += (text.empty() ? "" : " ") + Render(root);
    }
    return text;
}

TEST(RigUsbTest, HostsHubsAndPortsReadIntoTheWalkedTree) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // The first hosts of different size prove the order: Host3 has three ports (0x3) and stands
    // first in the file, yet the one-port Host1 comes first in "(-) (-,-,-)". In the chain, HubA
    // and HubC show the default id 05E3:0610 and only HubB shows its own.
    const Case cases[] = {
        // A rig of drives alone has no USB tree.
        {"[Drive0]\n", ""},
        {"[UsbHost0]\nPorts=2\n", "(-,-)"},
        // Hosts walk in index order whatever the file's; names and keys in any case.
        {"[usbhost3]\nports=0x3\n[UsbHost1]\nPorts=1\n", "(-) (-,-,-)"},
        {"[UsbHost9]\nPorts= 2 \n[Drive1]\nUsbPort=Host9.2\n", "(-,disk1@152D:0578)"},
        // A hub before the host it sits on; the default hub and bridge ids.
        {"[UsbHubX]\nOn=Host0.2\nPorts=2\n[UsbHost0]\nPorts=2\n[Drive5]\nUsbPort=HubX.2\n",
         "(-,05E3:0610(-,disk5@152D:0578))"},
        // A chain of hubs described from the bottom up, each with its own ids.
        {"[UsbHubC]\nOn=HubB.1\nPorts=1\n[UsbHubB]\nOn=HubA.1\nPorts=1\nUsbId=2109:2817\n"
         "[UsbHubA]\nOn=Host0.1\nPorts=1\n[UsbHost0]\nPorts=1\n"
         "[Drive0]\nUsbPort=HubC.1\nUsbId=174c:55aa\n",
         "(05E3:0610(2109:2817(05E3:0610(disk0@174C:55AA))))"},
        // Two hubs on one host, drives on their last ports; a drive off USB shows nowhere.
        {"[UsbHost0]\nPorts=2\n[UsbHubA]\nOn=Host0.1\nPorts=3\n[UsbHubB]\nOn=Host0.2\n"
         "Ports=2\n[Drive2]\nUsbPort=HubA.3\n[Drive3]\nUsbPort=HubB.2\n[Drive4]\n",
         "(05E3:0610(-,-,disk2@152D:0578),05E3:0610(-,disk3@152D:0578))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(c.text, &error);
        ASSERT_TRUE(rig) << error;
        EXPECT_EQ(Render(rig->MakeUsbBackend()->Walk()), c.tree);
    }
}

// What a program that claims a drive or asks after a volume letter finds.
TEST(RigStorageTest, ClaimsAndVolumesAnswerAsOnAMachine) {
    std::string error;
    // Each drive stands for one answer: free, held by another program, holding the system, and
    // leaving the bus at its first command. Drive 3 is still present until a command is sent to
    // it.
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(
        "[Drive0]\nLetter=e\n[Drive1]\nInUse=1\n[Drive2]\nSystemDisk=1\nLetter=C\n"
        "[Drive3]\nGoneFromCommand=1\nLetter=G\n",
        &error);
    ASSERT_TRUE(rig) << error;
    std::shared_ptr<ps::Backend> storage = rig->MakeBackend();
    struct Case {
        int number;
        bool claimed;
        uint32_t error;
    };
    // A refused claim says why through the code. A system disk gives the same sharing violation as
    // a drive in use, and number 5, which the rig lacks, gives file not found.
    const Case claims[] = {
        {0, true, platform::kErrorSuccess},
        {1, false, platform::kErrorSharingViolation},
        {2, false, platform::kErrorSharingViolation},
        {5, false, platform::kErrorFileNotFound},
    };
    for (const Case& c : claims) {
        SCOPED_TRACE(c.number);
        uint32_t code = platform::kErrorSuccess;
        EXPECT_EQ(storage->Claim(c.number, &code) != nullptr, c.claimed);
        EXPECT_EQ(code, c.error);
    }
    // Changes the drive behind a backend that already exists; the claim that was refused above now
    // succeeds.
    rig->drive(1)->SetInUse(false);
    uint32_t code = platform::kErrorSuccess;
    EXPECT_NE(storage->Claim(1, &code), nullptr) << "the other program let go";

    EXPECT_EQ(storage->VolumeDisk('E'), 0);
    // A drive that cannot be claimed still answers for its volume. -1 stands for a letter without
    // a disk, as 0 is a valid drive number.
    EXPECT_EQ(storage->VolumeDisk('C'), 2);
    EXPECT_EQ(storage->VolumeDisk('F'), -1);
    EXPECT_EQ(storage->VolumeType('E'), ps::kVolumeFixed);
    EXPECT_EQ(storage->VolumeType('F'), ps::kVolumeNoRootDir);

    // A drive that left the bus takes its volume with it.
    ps::ScsiReply reply;
    const uint8_t tur[6] = {};
    // Goes straight to the drive and not through the backend. This single command reaches
    // GoneFromCommand=1, and the backend then treats both the letter and the number as missing.
    rig->drive(3)->Scsi({tur, 6}, reply);
    EXPECT_EQ(reply.systemError, platform::kErrorDevNotExist);
    EXPECT_EQ(storage->VolumeDisk('G'), -1);
    EXPECT_EQ(storage->VolumeType('G'), ps::kVolumeNoRootDir);
    EXPECT_FALSE(storage->Claim(3, &code));
    EXPECT_EQ(code, platform::kErrorFileNotFound);
}

TEST(RigEnvironmentTest, MastrelSimSwitchesTheStorageToTheRig) {
    // Holds the rig files the test writes. The environment variable belongs to the whole process,
    // so it is cleared before the first check, which expects it unset, and again at the end.
    testsupport::TempDir dir;
    ::unsetenv("MASTREL_SIM");
    std::string error;
    EXPECT_EQ(sim::InstallRigFromEnvironment(&error), sim::RigInstall::kNotSet);

    ::setenv("MASTREL_SIM", (dir / "missing.ini").c_str(), 1);
    EXPECT_EQ(sim::InstallRigFromEnvironment(&error), sim::RigInstall::kFailed);
    // For a file that cannot be loaded the message names the file, so a wrong path in the variable
    // can be recognised.
    EXPECT_NE(error.find("missing.ini"), std::string::npos);

    ::setenv("MASTREL_SIM", dir.write("bad.ini", "[Drive0]\nSectors=x\n").c_str(), 1);
    EXPECT_EQ(sim::InstallRigFromEnvironment(&error), sim::RigInstall::kFailed);
    EXPECT_NE(error.find("bad.ini"), std::string::npos);
    EXPECT_NE(error.find("Sectors"), std::string::npos);

    // A fault with a line is told as "<file> line N: ...".
    const std::string misspelt = dir.write("misspelt.ini", "[Drive0]\n\n[Drvie1]\n");
    ::setenv("MASTREL_SIM", misspelt.c_str(), 1);
    EXPECT_EQ(sim::InstallRigFromEnvironment(&error), sim::RigInstall::kFailed);
    EXPECT_EQ(error.rfind(misspelt + " line 3: [Drvie1] is not a section of a rig file", 0), 0u)
        << error;

    ::setenv("MASTREL_SIM", dir.write("rig.ini", "[Drive5]\n[Drive7]\n").c_str(), 1);
    EXPECT_EQ(sim::InstallRigFromEnvironment(&error), sim::RigInstall::kInstalled);
    // Nothing in this test calls SetBackend before this, so the two drives can be seen only
    // because the installation put the rig behind the ps functions. Sections without keys are
    // enough to make drives.
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{5, 7}));
    ::unsetenv("MASTREL_SIM");
    // Clearing the variable does not undo the installation, so the backend is reset separately.
    ps::SetBackend(nullptr);
}

}  // namespace
