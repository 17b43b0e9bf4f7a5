#include "platform/system_routines.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/disk_format.h"
#include "platform/error.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace {

namespace sr = platform::system_routines;
namespace ps = platform::storage;

// Milliseconds of each wait that went through RecordWait, in order. The list outlives a test, so
// SetUp empties it, and tests with several rounds clear it between them.
std::vector<uint32_t> g_waits;
// Called from inside a wait. The tests give it lambdas that refer to their own locals, so it must
// be dropped once the test body has ended, which TearDown does.
std::function<void()> g_onWait;
void RecordWait(uint32_t ms) {
    // The wait is recorded before the hook runs, so a hook that looks at g_waits.size() counts the
    // current wait too. No real time passes.
    g_waits.push_back(ms);
    if (g_onWait) g_onWait();
}

class SystemRoutinesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_waits.clear();
        g_onWait = nullptr;
        sr::SetSleep(RecordWait);
        sr::SetPipeFolder(dir_.path());
        // The sink holds this fixture's address and must not outlive it.
        platform::debug::SetSink([this](std::string_view line) { debug_.emplace_back(line); });
    }
    void TearDown() override {
        // The hooks are set through free functions and would carry over into the next test if they
        // were not taken back here.
        sr::SetSleep(nullptr);
        sr::SetPipeFolder("");
        platform::debug::SetSink(nullptr);
        g_onWait = nullptr;
        ps::SetBackend(nullptr);
    }
    void Build(const std::string& text) {
        // The extra key lands in the last section of the text, so the text has to end with a line
        // break. InstallRig fills rig_, through which tests later get a USB backend or unplug a
        // drive.
        testsupport::InstallRig(text + "TimeoutMicrosPerSecond=0\n", rig_);
    }
    // The board's power switch (START STOP UNIT: 2 off, else on).
    void PowerCycle() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle, ps::kInvalidDriveHandle);
        // Off has to come before on: the loop sends 2, then 1, in the fifth command byte. The
        // call's own result and the drive's SCSI status are checked apart, because a command can
        // be delivered and still be refused by the drive.
        for (uint8_t state : {2, 1}) {
            uint8_t cdb[6] = {0x1B, 0, 0, 0, state, 0};
            ps::ScsiRequest request;
            request.cdb = cdb;
            request.cdbLength = sizeof cdb;
            ps::ScsiReply reply;
            ASSERT_EQ(ps::ScsiPassThrough(handle, request, reply), 1);
            ASSERT_EQ(reply.scsiStatus, 0);
        }
        ps::CloseDrive(handle);
    }
    // Counts the debug lines that contain the text, not its occurrences: a line holding it twice
    // adds one. The match is on any part of a line, so a number at the end of the text also
    // matches longer numbers.
    int Said(const std::string& text) const {
        int n = 0;
        for (const std::string& line : debug_) n += line.find(text) != std::string::npos;
        return n;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<sim::Rig> rig_;
    std::vector<std::string> debug_;
};

TEST_F(SystemRoutinesTest, DeleteFolderTreeRemovesEverythingAndLeavesTheCurrentFolder) {
    const std::string before = std::filesystem::current_path().string();
    dir_.write("tree/a.txt", "a");
    dir_.write("tree/.hidden", "h");
    dir_.write("tree/sub/b.bin", "b");
    dir_.write("tree/sub/deeper/c", "c");
    std::filesystem::create_directories(dir_ / "tree/empty");
    // The link is made before its target exists, which a symbolic link allows; the next line
    // creates the target.
    std::filesystem::create_symlink(dir_ / "keep", dir_ / "tree/link");
    dir_.write("keep/precious", "p");

    // The path ends in a backslash on purpose: it has to be taken as a trailing separator and not
    // as part of the folder's name.
    EXPECT_EQ(sr::DeleteFolderTree(dir_ / "tree\\"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "tree"));
    // Deleting must not leave the process in another working folder, since relative paths used
    // afterwards would then point elsewhere.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    // A link is removed as the link, never followed.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "keep/precious"));
}

TEST_F(SystemRoutinesTest, DeleteFolderTreeOfAFolderThatCannotBeListed) {
    EXPECT_EQ(sr::DeleteFolderTree(dir_ / "missing/"), 0);
    dir_.write("file", "x");
    // A plain file is refused like a missing folder, and it has to survive the call.
    EXPECT_EQ(sr::DeleteFolderTree(dir_ / "file"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "file"));
}

TEST_F(SystemRoutinesTest, BytesDifferLooksAtTheFirstLengthBytesOnly) {
    const uint8_t a[] = {1, 2, 3, 4};
    const uint8_t b[] = {1, 2, 3, 9};
    // The arrays differ at index 3 alone. Length 3 stops before it, length 4 reaches it, and
    // length 0 compares nothing, which counts as equal.
    EXPECT_EQ(sr::BytesDiffer(a, b, 3), 0);
    EXPECT_EQ(sr::BytesDiffer(a, b, 4), 1);
    EXPECT_EQ(sr::BytesDiffer(a, b, 0), 0);
}

TEST_F(SystemRoutinesTest, TestUnitReadyByDriveTriesTenTimesASecondApart) {
    // A VX7081 that answers NOT READY for its first N questions after its
    // board has power-cycled it.
    struct Case {
        int notReady;
        int result;
        int tries;
    };
    // With 3 not-ready answers, tries 1 to 3 fail and the fourth succeeds, with three waits
    // between them. With 9 the tenth and last try still succeeds; with 10 the tries run out and
    // the result is 0, as it is with 40.
    const Case cases[] = {{0, 1, 1}, {3, 1, 4}, {9, 1, 10}, {10, 0, 10}, {40, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notReady);
        g_waits.clear();
        debug_.clear();
        Build("[Drive0]\nSectors=4096\nController=VX7081\nNotReadyAfterReset=" +
              std::to_string(c.notReady) + "\n");
        PowerCycle();
        EXPECT_EQ(sr::TestUnitReadyByDrive(0, false), c.result);
        EXPECT_EQ(Said("Test unit ready count="), c.tries);
        // The line break pins the number: without it "count=1" would also match "count=10".
        EXPECT_EQ(Said("Test unit ready count=" + std::to_string(c.tries) + "\n"), 1);
        // Apart: no wait after the last try.
        EXPECT_EQ(g_waits, std::vector<uint32_t>(c.tries - 1, 1000));
    }
}

TEST_F(SystemRoutinesTest, TestUnitReadyByDriveThatDoesNotOpen) {
    Build("[Drive0]\nSectors=4096\nLetter=E\n");
    // With false as second argument the number is a disk number. Disk 3 does not exist, so the
    // routine ends at opening and logs no try.
    EXPECT_EQ(sr::TestUnitReadyByDrive(3, false), 0);
    EXPECT_EQ(Said("Test unit ready"), 0);
    // By letter: 'C' + 2 is E, the drive's volume.
    EXPECT_EQ(sr::TestUnitReadyByDrive(2, true), 1);
    // The number is an offset from 'C': 3 gives F, which has no volume here, and -1 gives B.
    EXPECT_EQ(sr::TestUnitReadyByDrive(3, true), 0);
    EXPECT_EQ(sr::TestUnitReadyByDrive(-1, true), 0);
}

TEST_F(SystemRoutinesTest, IsKnownFileSystemReadsTheVolumesDrive) {
    // Without these tools the disk cannot be given a file system, so the test is skipped instead
    // of failing.
    if (platform::disk_format::FindTool("mkfs.exfat", "").empty() ||
        platform::disk_format::FindTool("sfdisk", "").empty()) {
        GTEST_SKIP() << "sfdisk or mkfs.exfat missing";
    }
    Build(
        "[UsbHost0]\nPorts=1\n[Drive0]\nSectors=65536\nSerial=VOL1\nLetter=E\nBus=USB\n"
        "UsbPort=Host0.1\n");
    // TearDown resets the storage backend but not this one, so the test takes it away itself once
    // the disk is formatted.
    platform::usb::SetBackend(rig_->MakeUsbBackend());
    // The volume exists but is still blank, so there is no file system to recognise. The same
    // question after formatting gives 1.
    EXPECT_EQ(sr::IsKnownFileSystem('E'), 0);
    ps::DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    platform::disk_format::Options options;
    options.fileSystem = platform::disk_format::FileSystem::kExfat;
    options.tempFolder = dir_.path();
    ASSERT_TRUE(platform::disk_format::FormatDisk(handle, 0, "\\\\.\\PhysicalDrive0", options).ok);
    ps::CloseDrive(handle);
    platform::usb::SetBackend(nullptr);
    EXPECT_EQ(sr::VolumeFileSystem('E'), "exFAT");
    EXPECT_EQ(sr::IsKnownFileSystem('E'), 1);
    EXPECT_EQ(sr::IsKnownFileSystem('F'), 0);
}

TEST_F(SystemRoutinesTest, KnownFileSystemNamesAndTheMountOfAPath) {
    for (const char* name : {"FAT32", "FAT", "exFAT", "NTFS"}) {
        EXPECT_EQ(sr::IsKnownFileSystemName(name), 1) << name;
    }
    // The comparison is exact in case and length: "ntfs" fails on case, and "FAT16" and "NTFS5"
    // fail although they begin with a known name.
    for (const char* name : {"", "ntfs", "EXFAT", "ext4", "FAT16", "NTFS5"}) {
        EXPECT_EQ(sr::IsKnownFileSystemName(name), 0) << name;
    }
    // A path that does not exist gives an empty name, which the name check in turn refuses.
    EXPECT_EQ(sr::MountFileSystem(dir_ / "missing"), "");
    EXPECT_EQ(sr::IsKnownFileSystemName(sr::MountFileSystem(dir_.path())), 0)
        << "a temporary folder lies on no Windows file system";
}

// A test's end of a local socket.
int Connect(const std::string& path) {
    // On success the open descriptor belongs to the caller, who closes it; -1 means that no
    // connection was made and nothing is left open.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, and the structure was zeroed, so the path
    // keeps its terminating zero.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(SystemRoutinesTest, PipeServerReceivesOneMessageFromAClient) {
    // The client comes while the server waits after its first empty try.
    int client = -1;
    // Runs during the server's wait. The first wait connects and writes; later waits return at
    // once because client is set. The kernel holds the connection and its bytes until the server's
    // next try, so no second thread is needed.
    g_onWait = [&] {
        if (client >= 0) return;
        client = Connect(sr::PipeSocketPath("MP"));
        ASSERT_GE(client, 0);
        // The zero in the middle shows that the message goes by its byte count and does not end at
        // a zero as text would; 255 shows that bytes are logged unsigned.
        const uint8_t message[] = {7, 0, 255};
        ASSERT_EQ(write(client, message, sizeof message), 3);
    };
    uint8_t buffer[64] = {};
    // The results seen in these tests are 6 for a received message, 5 for giving up without one
    // and 4 for a pipe that could not be made.
    EXPECT_EQ(sr::PipeServer(buffer, sizeof buffer, 0, nullptr), 6);
    close(client);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 255);
    EXPECT_EQ(Said("Server2: Number of bytes read: 3"), 1);
    EXPECT_EQ(Said("Server2: Message=>7, 0, 255\n"), 1);
    EXPECT_EQ(Said("Server2: Done."), 1);
    // The pipe is gone with the server.
    EXPECT_FALSE(std::filesystem::exists(sr::PipeSocketPath("MP")));
}

TEST_F(SystemRoutinesTest, PipeServerGivesUpWithoutAMessage) {
    uint8_t buffer[64] = {};
    // Without ack: two empty tries.
    EXPECT_EQ(sr::PipeServer(buffer, sizeof buffer, 0, nullptr), 5);
    EXPECT_EQ(g_waits, std::vector<uint32_t>(2, 1000));
    EXPECT_EQ(Said("Server2: Can't receive ACK from client."), 1);

    // With ack: once a second until the stop flag is raised.
    g_waits.clear();
    std::atomic<int> stop{0};
    g_onWait = [&] {
        // The flag goes up during the fifth wait, which g_waits already includes. The server has
        // to notice it before waiting again, so exactly five waits are expected.
        if (g_waits.size() == 5) stop = 1;
    };
    EXPECT_EQ(sr::PipeServer(buffer, sizeof buffer, 1, &stop), 5);
    EXPECT_EQ(g_waits, std::vector<uint32_t>(5, 1000));
    EXPECT_EQ(Said("Server2: Stop waiting, maybe not find any device"), 1);
}

// A second server of the same name while the first one waits for its
// message: refused as the pipe's busy answer, and the first one's socket
// stays, so its client still reaches it.
TEST_F(SystemRoutinesTest, PipeServerLeavesALiveServersPipeAlone) {
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false;
    // This sink replaces the fixture's, which appends to debug_ without a lock, while here two
    // servers may log from two threads. The mutex guards waiting, which the live server's thread
    // sets and the test's thread reads.
    platform::debug::SetSink([&](std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex);
        if (line.find("Waiting for a client") != std::string_view::npos) waiting = true;
        changed.notify_all();
    });
    // RecordWait would change g_waits from two threads. This hook really sleeps, but for one
    // millisecond whatever was asked, so the live server polls quickly without spinning.
    sr::SetSleep([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    std::atomic<int> stop{0};
    uint8_t first[64] = {};
    int firstResult = 0;
    // The ack argument is 1, so this server keeps trying past the two empty tries after which it
    // would otherwise give up.
    std::thread live([&] { firstResult = sr::PipeServer(first, sizeof first, 1, &stop); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition covers a line logged before this wait began as well as a spurious wake-up.
        // The second server may start only after this point, or it could claim the name first.
        changed.wait(lock, [&] { return waiting; });
    }
    const std::string path = sr::PipeSocketPath("MP");
    uint8_t second[64] = {};
    // Cleared first, so that the busy error can only come from the second server. It is read
    // straight after the call, before the file and socket calls below could change it.
    platform::SetLastError(0);
    const int secondResult = sr::PipeServer(second, sizeof second, 0, nullptr);
    const uint32_t secondError = platform::GetLastError();
    const bool socketThere = std::filesystem::exists(path);
    int client = Connect(path);
    const uint8_t message[] = {9, 8};
    const bool sent = client >= 0 && write(client, message, sizeof message) == 2;
    if (!sent) stop = 1;  // the live server would wait for ever
    // Joining makes firstResult and first readable here. The checks all stand below it: an ASSERT
    // that returned while the thread was still joinable would end the whole program in the
    // thread's destructor.
    live.join();
    if (client >= 0) close(client);

    EXPECT_EQ(secondResult, 4);
    EXPECT_EQ(secondError, platform::kErrorPipeBusy);
    EXPECT_TRUE(socketThere);
    ASSERT_TRUE(sent);
    EXPECT_EQ(firstResult, 6);
    EXPECT_EQ(first[0], 9);
    EXPECT_EQ(first[1], 8);
    // Once it ended, the name is free for the next server.
    EXPECT_EQ(sr::PipeServer(second, sizeof second, 0, nullptr), 5);
}

// A socket of a server that died (nobody listens) is no live server.
TEST_F(SystemRoutinesTest, PipeServerTakesOverADeadServersSocket) {
    const std::string path = sr::PipeSocketPath("MP");
    int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing a bound local socket leaves its file in the folder, since that goes only when it is
    // unlinked. The path now exists with nobody behind it, just as after a crash.
    close(dead);
    ASSERT_TRUE(std::filesystem::exists(path));
    int client = -1;
    g_onWait = [&] {
        if (client >= 0) return;
        // A connection to the same path succeeds only if the server replaced the dead file with a
        // listening socket of its own.
        client = Connect(path);
        ASSERT_GE(client, 0);
        ASSERT_EQ(write(client, "x", 1), 1);
    };
    uint8_t buffer[8] = {};
    EXPECT_EQ(sr::PipeServer(buffer, sizeof buffer, 0, nullptr), 6);
    EXPECT_EQ(buffer[0], 'x');
    if (client >= 0) close(client);
}

TEST_F(SystemRoutinesTest, PipeServerThatCannotMakeItsPipe) {
    sr::SetPipeFolder(dir_ / "no/such/folder");
    uint8_t buffer[8];
    // Even with ack on, the call has to fail before its first wait, so g_waits stays empty.
    EXPECT_EQ(sr::PipeServer(buffer, sizeof buffer, 1, nullptr), 4);
    EXPECT_TRUE(g_waits.empty());
}

TEST_F(SystemRoutinesTest, PipeClientSendsOneMessage) {
    const uint8_t message[] = {1, 2, 3, 4, 5};
    // The client's results here are 1 when it cannot connect and 3 when the message was sent.
    EXPECT_EQ(sr::PipeClient(message, sizeof message), 1) << "nobody listens";

    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The client sends to the name "TSClient" while PipeServer listens on "MP", so the two
    // routines do not talk to each other and the test has to provide the other end.
    std::string path = sr::PipeSocketPath("TSClient");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A listening socket queues the connection before accept is called. PipeClient can therefore
    // connect, write and return on this same thread, and its five bytes wait in the socket for the
    // read below.
    ASSERT_EQ(listen(server, 1), 0);
    EXPECT_EQ(sr::PipeClient(message, sizeof message), 3);
    int peer = accept(server, nullptr, nullptr);
    uint8_t got[16] = {};
    EXPECT_EQ(read(peer, got, sizeof got), 5);
    EXPECT_EQ(0, std::memcmp(got, message, sizeof message));
    EXPECT_EQ(Said("Client2: Number of bytes sent: 5"), 1);
    close(peer);
    close(server);
}

TEST_F(SystemRoutinesTest, ReenumerateAsksEveryScsiHostToRescan) {
    // The folder stands in for the root of the file system. Without any SCSI host there is nothing
    // to ask, and the result is 0.
    EXPECT_EQ(sr::ReenumerateDeviceTree(dir_.path()), 0);
    dir_.write("sys/class/scsi_host/host0/scan", "");
    dir_.write("sys/class/scsi_host/host3/scan", "");
    EXPECT_EQ(sr::ReenumerateDeviceTree(dir_.path()), 1);
    // The three dashes are Linux's wildcards for channel, target and LUN. The gap between host0
    // and host3 shows that the hosts are listed and not counted up from zero.
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "sys/class/scsi_host/host0/scan"), "- - -\n");
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "sys/class/scsi_host/host3/scan"), "- - -\n");
}

TEST_F(SystemRoutinesTest, WindowsOnlyRoutinesSayNotSupported) {
    // Both start with a value in them, so that the checks at the end can tell a cleared output
    // from one never touched.
    intptr_t handle = 5;
    char buffer[512] = "x";
    const std::vector<std::pair<const char*, std::function<int()>>> routines = {
        {"LockVolume9x", [] { return sr::LockVolume9x(0, 3, 0, 0); }},
        {"UnlockVolume9x", [] { return sr::UnlockVolume9x(0, 3); }},
        {"OpenVwin32", [&] { return sr::OpenVwin32(&handle, 'E'); }},
        {"CloseExplorerWindows", [] { return sr::CloseExplorerWindows(); }},
        {"CloseExplorerWindowsWait", [] { return sr::CloseExplorerWindowsWait(); }},
        {"GetWindowsVersion", [] { return sr::GetWindowsVersion(); }},
        {"LoadSetupApi", [] { return sr::LoadSetupApi(); }},
        {"FreeSetupApi", [] { return sr::FreeSetupApi(); }},
        {"DeleteInfFiles", [] { return sr::DeleteInfFiles("oem3.inf"); }},
        {"DeleteOemInfFiles", [] { return sr::DeleteOemInfFiles(); }},
        {"RemoveUsbStorDriver", [] { return sr::RemoveUsbStorDriver(1, 1, nullptr); }},
        {"ReadInfUpdateSetting", [&] { return sr::ReadInfUpdateSetting(buffer); }},
    };
    for (const auto& [name, call] : routines) {
        // Reset before each call, or the error left by the routine before would satisfy the check.
        // This is also why the calls are wrapped in functions: they must run after the reset.
        platform::SetLastError(0);
        EXPECT_EQ(call(), 0) << name;
        EXPECT_EQ(platform::GetLastError(), platform::kErrorNotSupported) << name;
    }
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(SystemRoutinesTest, ShowLastErrorNamesTheRoutineAndKeepsTheError) {
    platform::SetLastError(platform::kErrorAccessDenied);
    std::string line = sr::ShowLastError("OpenPort");
    EXPECT_EQ(line, "Func:OpenPort || Error : Access is denied.\r\n");
    EXPECT_EQ(Said("Func:OpenPort || Error : Access is denied."), 1);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);

    // A number without a text of its own falls back to the number itself.
    platform::SetLastError(9999);
    EXPECT_EQ(sr::ShowLastError("Other"), "Func:Other || Error : system error 9999\r\n");
    EXPECT_EQ(platform::GetLastError(), 9999u);
}

// Every number the platform layer gives has a text of its own.
TEST_F(SystemRoutinesTest, ShowLastErrorHasATextForEveryNumberOfThePlatform) {
    struct Case {
        uint32_t error;
        // A part of the message is enough; the line is searched for it.
        const char* text;
    };
    const Case cases[] = {
        {platform::kErrorSuccess, "The operation completed successfully."},
        {platform::kErrorInvalidFunction, "Incorrect function."},
        {platform::kErrorFileNotFound, "The system cannot find the file specified."},
        {platform::kErrorPathNotFound, "The system cannot find the path specified."},
        {platform::kErrorAccessDenied, "Access is denied."},
        {platform::kErrorInvalidHandle, "The handle is invalid."},
        {platform::kErrorNotEnoughMemory, "Not enough memory resources"},
        {platform::kErrorWriteFault, "The system cannot write to the specified device."},
        {platform::kErrorReadFault, "The system cannot read from the specified device."},
        {platform::kErrorGenFailure, "A device attached to the system is not functioning."},
        {platform::kErrorSharingViolation, "being used by another process."},
        {platform::kErrorHandleEof, "Reached the end of the file."},
        {platform::kErrorNotSupported, "The request is not supported."},
        {platform::kErrorDevNotExist, "device is no longer available."},
        {platform::kErrorFileExists, "The file exists."},
        {platform::kErrorInvalidParameter, "The parameter is incorrect."},
        {platform::kErrorBrokenPipe, "The pipe has been ended."},
        {platform::kErrorDiskFull, "There is not enough space on the disk."},
        {platform::kErrorSemTimeout, "The semaphore timeout period has expired."},
        {platform::kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
        {platform::kErrorInvalidName, "volume label syntax is incorrect."},
        {platform::kErrorModNotFound, "The specified module could not be found."},
        {platform::kErrorProcNotFound, "The specified procedure could not be found."},
        {platform::kErrorDirNotEmpty, "The directory is not empty."},
        {platform::kErrorNotLocked, "The segment is already unlocked."},
        {platform::kErrorBusy, "The requested resource is in use."},
        {platform::kErrorAlreadyExists, "Cannot create a file when that file already exists."},
        {platform::kErrorPipeBusy, "All pipe instances are busy."},
        {platform::kErrorIoDevice, "because of an I/O device error."},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        platform::SetLastError(c.error);
        // The same routine name is used throughout, so two lines can differ only in their message.
        // The set then has as many entries as there are cases only if no two numbers share a text.
        const std::string line = sr::ShowLastError("F");
        EXPECT_NE(line.find(c.text), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        texts.insert(line);
    }
    EXPECT_EQ(texts.size(), std::size(cases)) << "two numbers share a text";
}

// The USB tree of a rig: a hub on root port 1 with a bridge on its port 3.
constexpr const char* kUsbRig =
    "[UsbHost0]\nPorts=2\n[UsbHub1]\nOn=Host0.1\nPorts=4\nUsbId=05E3:0610\n"
    "[Drive0]\nSectors=4096\nBus=USB\nUsbPort=Hub1.3\nUsbId=152D:0578\nUsbRev=0x020B\n";

TEST_F(SystemRoutinesTest, FindDeviceIdComparesTheStartOfEveryUsbDevicesHardwareId) {
    Build(kUsbRig);
    platform::usb::SetBackend(rig_->MakeUsbBackend());
    // The rig gives the hub no revision, hence REV_0000.
    const std::string hub = "Compare device ID: [USB\\VID_05E3&PID_0610&REV_0000]\n";
    const std::string bridge = "Compare device ID: [USB\\VID_152D&PID_0578&REV_020B]\n";
    struct Case {
        const char* searched;
        int found;
        std::string compared;  // the lines after the first
    };
    // The walk compares hub before bridge and stops at the first match, so the search for VID_05E3
    // never reaches the bridge. The searched text has to be a beginning of the ID: one that goes
    // on past it, as with MI_00, does not match.
    const Case cases[] = {
        {"USB\\VID_152D&PID_0578&REV_020B", 1,
         hub + bridge + "Found! [USB\\VID_152D&PID_0578&REV_020B]\n"},
        {"USB\\VID_152D&PID_0578", 1, hub + bridge + "Found! [USB\\VID_152D&PID_0578&REV_020B]\n"},
        {"USB\\VID_05E3", 1, hub + "Found! [USB\\VID_05E3&PID_0610&REV_0000]\n"},
        {"USB\\VID_152D&PID_0579", 0, hub + bridge},
        {"USB\\VID_152D&PID_0578&REV_020B&MI_00", 0, hub + bridge},
        // The IDs are upper-cased, the text searched for is not.
        {"usb\\vid_152d", 0, hub + bridge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searched);
        // Any non-zero error would do; it has to be unchanged after the call, whether the device
        // was found or not.
        platform::SetLastError(platform::kErrorBusy);
        testing::internal::CaptureStdout();
        const int found = sr::FindDeviceID(c.searched);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(out, "Search for Device ID: [" + std::string(c.searched) + "]\n" + c.compared);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorBusy);
    }
    // A bridge that left the bus is no longer found.
    rig_->Unplug(0);
    testing::internal::CaptureStdout();
    // Just the hub is compared now, which shows that each call walks the bus afresh.
    EXPECT_EQ(sr::FindDeviceID("USB\\VID_152D"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Search for Device ID: [USB\\VID_152D]\n" + hub);
    platform::usb::SetBackend(nullptr);
}

}  // namespace
