// The format that ends a full run, on simulated VX7081 drives: the file
// system is read back from the drive's sectors, and every road that fails
// leaves the drive as it was and the job's handle as the run expects.
#include "legacy_engine/legacy_disk_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devio/devio_reset.h"
#include "devio/drive_scan.h"
#include "devio/usb_port_map.h"
#include "platform/disk_format.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace legacytest {
namespace {

namespace ps = platform::storage;

constexpr uint64_t kSmallDrive = 131072;  // 64 MiB: room for either file system
const std::string kProduced = "FwState=2\nIspInstalled=1\nSerial=VX81PORT1\n";

bool ToolsInstalled() {
    namespace df = platform::disk_format;
    return !df::FindTool("sfdisk", "").empty() && !df::FindTool("mkntfs", "").empty() &&
           !df::FindTool("mkfs.exfat", "").empty();
}

class DiskFormatAfterRunTest : public Vx7081JobTest {
  protected:
    void TearDown() override {
        if (job_.DriveHandle != ps::kInvalidDriveHandle && job_.DriveHandle != handle_) {
            ps::CloseDrive(job_.DriveHandle);
        }
        ResetDriveScanTables();
        ResetUsbPortMap();
        SettingFlags.ENABLESORTUSB = 0;
        platform::usb::SetBackend(nullptr);
        Vx7081JobTest::TearDown();
    }
    // The finished drive on port 1, physical drive 0, its bridge on port 1
    // of a host controller ("UsbPort=\n" in keys: a drive inside the
    // machine), with what follows it on the rig (other drives).
    void Finished(const std::string& keys = "", const std::string& more = "") {
        // Keys given first: the first of a key counts.
        Install(kProduced + keys + "Bus=USB\nUsbPort=Host0.1\n" +
                    "TimeoutMicrosPerSecond=0\n[UsbHost0]\nPorts=4\n" + more,
                kSmallDrive);
        platform::usb::SetBackend(rig_->MakeUsbBackend());
        job_.PortNumber = 1;
        PortDriveTable[1] = 0;
        PortDiskTable[1] = 0;
        PortCardFlags[1] = 1;
        DiskDriveIdTable[0] = 0;
        Bytes junk(512 * 4, 0xA5);
        drive().WriteStore(0, 4, junk.data());
        drive().WriteStore(2048, 4, junk.data());
    }
    // The run's handle went to the step: the fixture no longer owns it.
    int Run() {
        int result = FormatDiskAfterMP(&job_);
        handle_ = ps::kInvalidDriveHandle;
        return result;
    }
    bool Untouched(int number = 0) {
        Bytes bytes(512 * 4);
        rig_->drive(number)->ReadStore(0, 4, bytes.data());
        Bytes boot(512 * 4);
        rig_->drive(number)->ReadStore(2048, 4, boot.data());
        return bytes == Bytes(512 * 4, 0xA5) && boot == Bytes(512 * 4, 0xA5);
    }
    std::string HeldFileSystem(int number = 0) {
        ps::OpenOptions readOnly;
        readOnly.write = false;
        ps::DriveHandle h =
            ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(number), readOnly);
        std::string name = platform::disk_format::FileSystemName(h);
        ps::CloseDrive(h);
        return name;
    }
};

TEST_F(DiskFormatAfterRunTest, FormatsTheFinishedDriveAndOpensItAgain) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    struct Case {
        uint32_t option;
        const char* held;
    };
    for (const Case& c : {Case{0, "NTFS"}, Case{1, "exFAT"}}) {
        SCOPED_TRACE(c.held);
        Finished();
        job_.FormatOption = c.option;
        const ps::DriveHandle before = job_.DriveHandle;
        ASSERT_EQ(Run(), 1) << "SubCode " << job_.SubCode;
        EXPECT_EQ(job_.ErrorCode, 166u);
        EXPECT_STREQ(job_.StatusText, "Format");
        EXPECT_EQ(HeldFileSystem(), c.held);
        // A new handle on the same drive, which the file-system check reads.
        ASSERT_NE(job_.DriveHandle, ps::kInvalidDriveHandle);
        EXPECT_NE(job_.DriveHandle, before);
        EXPECT_EQ(CheckFileSystem(&job_), 1);
        // The drive's own firmware took the sectors: its user area holds them.
        EXPECT_GT(vx().smart().sectorsWritten, 2048u);
        EXPECT_NE(std::find(g_sleeps.begin(), g_sleeps.end(), 2000u), g_sleeps.end());
        EXPECT_EQ(vx().powerCycles(), 0u) << "a plain disk gets no tester power cycle";
        ps::CloseDrive(job_.DriveHandle);
        job_.DriveHandle = ps::kInvalidDriveHandle;
    }
}

TEST_F(DiskFormatAfterRunTest, BehindAFixtureTheDriveIsPowerCycledFirst) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    Finished();
    g_TesterType = kTesterFixture;
    job_.FormatOption = 1;
    ASSERT_EQ(Run(), 1) << "SubCode " << job_.SubCode;
    EXPECT_EQ(vx().powerCycles(), 1u);
    EXPECT_EQ(HeldFileSystem(), "exFAT");
}

TEST_F(DiskFormatAfterRunTest, AFailedPowerCycleStopsWithTheHandleClosed) {
    // The firmware never reports ready after the power cycle.
    Finished("NotReadyAfterReset=1000\n");
    g_TesterType = kTesterFixture;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(job_.ErrorCode, 166u);
    EXPECT_EQ(job_.SubCode, kFormatSubPower);
    EXPECT_EQ(job_.DriveHandle, ps::kInvalidDriveHandle);
    EXPECT_TRUE(Untouched());
}

TEST_F(DiskFormatAfterRunTest, TheTablesNamingAnotherDiskNeverGetItFormatted) {
    struct Case {
        const char* what;
        std::string other;  // drive 1
    };
    const Case cases[] = {
        {"another drive", "[Drive1]\nSectors=131072\nSerial=SOMEONEELSE\nUsbPort=Host0.2\n"},
        {"a disk of this machine", "[Drive1]\nSectors=131072\nSerial=VX81PORT1\nSystemDisk=1\n"},
        {"an unmounted disk inside the machine", "[Drive1]\nSectors=131072\nSerial=VX81PORT1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Finished("", c.other);
        Bytes junk(512 * 4, 0xA5);
        rig_->drive(1)->WriteStore(0, 4, junk.data());
        rig_->drive(1)->WriteStore(2048, 4, junk.data());
        PortDiskTable[1] = 1;  // stale: the port's drive is disk 0
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(job_.SubCode, kFormatSubRun);
        EXPECT_EQ(job_.DriveHandle, ps::kInvalidDriveHandle);
        EXPECT_TRUE(Untouched(0));
        EXPECT_TRUE(Untouched(1));
        EXPECT_TRUE(Said("is not the port's drive") ||
                    Said("holds a file system of this machine") ||
                    Said("is not on the USB bus under the port's path"));
    }
}

// The port's tables are right, but the run's handle is on a disk inside the
// machine that shows the port's drive's size and serial number: the format
// writes through the handle, so it must refuse it.
TEST_F(DiskFormatAfterRunTest, AHandleOnALookAlikeDiskInsideTheMachineIsNotFormatted) {
    Finished("", "[Drive1]\nSectors=131072\nSerial=VX81PORT1\nBus=SATA\n");
    Bytes junk(512 * 4, 0xA5);
    rig_->drive(1)->WriteStore(0, 4, junk.data());
    rig_->drive(1)->WriteStore(2048, 4, junk.data());
    ps::CloseDrive(handle_);
    handle_ = ps::kInvalidDriveHandle;
    job_.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive1");
    ASSERT_NE(job_.DriveHandle, ps::kInvalidDriveHandle);
    for (uint32_t option : {0u, 1u}) {
        SCOPED_TRACE(option);
        job_.FormatOption = option;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(job_.ErrorCode, 166u);
        EXPECT_EQ(job_.SubCode, kFormatSubRun);
        EXPECT_EQ(job_.DriveHandle, ps::kInvalidDriveHandle);
        EXPECT_TRUE(Untouched(1)) << "the disk inside the machine";
        EXPECT_TRUE(Untouched(0));
        EXPECT_TRUE(Said("disk 0 is not the port's drive: the port's handle is on disk 1"));
        job_.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive1");
    }
    ps::CloseDrive(job_.DriveHandle);
    job_.DriveHandle = ps::kInvalidDriveHandle;
}

// The port's own drive, when it sits inside the machine rather than behind
// a USB bridge, or its bridge is not where the port's slot says.
TEST_F(DiskFormatAfterRunTest, OnlyADriveOnThePortsPlaceOnTheUsbBusIsFormatted) {
    struct Case {
        const char* what;
        std::string keys;
        bool fixedPorts;
        int slotDrive;  // the drive whose interface the port's slot names
    };
    const Case cases[] = {
        {"inside the machine", "UsbPort=\nBus=SATA\n", false, -1},
        {"inside the machine, fixed ports", "UsbPort=\nBus=SATA\n", true, -1},
        {"the port's slot names another drive's bridge", "", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Finished(c.keys, "[Drive1]\nSectors=131072\nSerial=OTHER\nUsbPort=Host0.2\n");
        SettingFlags.ENABLESORTUSB = c.fixedPorts ? 1 : 0;
        if (c.slotDrive >= 0) {
            const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
            const platform::usb::Node* node =
                platform::usb::FindDiskDevice(tree.controllers, c.slotDrive);
            ASSERT_NE(node, nullptr);
            std::snprintf(UsbDiskTable.names[0], sizeof UsbDiskTable.names[0], "%s",
                          node->diskInterface.c_str());
        }
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(job_.ErrorCode, 166u);
        EXPECT_EQ(job_.SubCode, kFormatSubRun);
        EXPECT_EQ(job_.DriveHandle, ps::kInvalidDriveHandle);
        EXPECT_TRUE(Said("is not on the USB bus under the port's path"));
        EXPECT_TRUE(Untouched(0));
        SettingFlags.ENABLESORTUSB = 0;
        ResetUsbPortMap();
    }
}

// In fixed-port mode the port's slot names its bridge by interface path.
TEST_F(DiskFormatAfterRunTest, WithFixedPortsTheSlotsBridgeIsTheDrivesPlace) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    Finished();
    SettingFlags.ENABLESORTUSB = 1;
    const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
    std::snprintf(UsbDiskTable.names[0], sizeof UsbDiskTable.names[0], "%s",
                  platform::usb::FindDiskDevice(tree.controllers, 0)->diskInterface.c_str());
    job_.FormatOption = 1;
    ASSERT_EQ(Run(), 1) << "SubCode " << job_.SubCode;
    EXPECT_EQ(HeldFileSystem(), "exFAT");
}

TEST_F(DiskFormatAfterRunTest, AFirmwareThatKeepsNoUserDataFailsTheFormat) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    // Still in its ROM code the controller refuses every write of user data.
    Install("Serial=VX81PORT1\nBus=USB\nUsbPort=Host0.1\n[UsbHost0]\nPorts=1\n", kSmallDrive);
    platform::usb::SetBackend(rig_->MakeUsbBackend());
    job_.PortNumber = 1;
    PortDriveTable[1] = 0;
    PortDiskTable[1] = 0;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(job_.SubCode, kFormatSubRun);
    EXPECT_TRUE(Said("writing the file system to the drive failed"));
    EXPECT_EQ(job_.DriveHandle, ps::kInvalidDriveHandle);
}

TEST_F(DiskFormatAfterRunTest, RefusedBeforeTheDriveIsTouched) {
    struct Case {
        const char* what;
        uint32_t option;
        int disk;
        uint32_t subCode;
    };
    const Case cases[] = {
        {"an option without a file system", 2, 0, kFormatSubCheck},
        {"no disk for the port", 0, -1, kFormatSubNoDisk},
        {"a disk number out of range", 0, 24, kFormatSubNoDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Finished();
        g_TesterType = kTesterFixture;
        job_.FormatOption = c.option;
        PortDiskTable[1] = c.disk;
        const ps::DriveHandle before = job_.DriveHandle;
        EXPECT_EQ(FormatDiskAfterMP(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 166u);
        EXPECT_EQ(job_.SubCode, c.subCode);
        // Nothing happened: the run still holds its handle, no power cycle.
        EXPECT_EQ(job_.DriveHandle, before);
        EXPECT_EQ(vx().powerCycles(), 0u);
        EXPECT_TRUE(Untouched());
        g_TesterType = kTesterPlainDisk;
    }
}

TEST_F(DiskFormatAfterRunTest, ALetterTheDriveHasIsKeptInTheTables) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    // The port names its drive by number; the disk table knows its letter.
    // Values between 24 and 'C' are no letters.
    struct Case {
        uint8_t diskEntry;
        bool fixedPorts;
        uint8_t portAfter;
        uint8_t diskAfter;
    };
    const Case cases[] = {
        {'K', false, 'K', 'K'},
        {'K', true, 0, 'K'},
        {40, false, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diskEntry);
        // The drive's volume is K: (the tables only ever name a letter a
        // volume has), so the port opens by it afterwards.
        Finished("Letter=K\n");
        DiskDriveIdTable[0] = c.diskEntry;
        SettingFlags.ENABLESORTUSB = c.fixedPorts ? 1 : 0;
        job_.FormatOption = 0;
        ASSERT_EQ(Run(), 1) << "SubCode " << job_.SubCode;
        EXPECT_EQ(PortDriveTable[1], c.portAfter);
        EXPECT_EQ(DiskDriveIdTable[0], c.diskAfter);
        ps::CloseDrive(job_.DriveHandle);
        job_.DriveHandle = ps::kInvalidDriveHandle;
        SettingFlags.ENABLESORTUSB = 0;
    }
}

TEST_F(DiskFormatAfterRunTest, ADriveThatDoesNotOpenAgainFailsAfterTheFormat) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    // The disk table names a letter no volume has: the port opens by it
    // after the format, and finds nothing.
    Finished();
    DiskDriveIdTable[0] = 'Q';
    job_.FormatOption = 0;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(job_.SubCode, kFormatSubReopen);
    EXPECT_EQ(job_.DriveHandle, ps::kInvalidDriveHandle);
    EXPECT_EQ(HeldFileSystem(), "NTFS") << "the format itself was done";
}

TEST_F(DiskFormatAfterRunTest, CheckFileSystemComparesWithTheOption) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    Finished();
    EXPECT_EQ(CheckFileSystem(&job_), 0) << "a drive without a file system";
    platform::disk_format::Options options;
    options.fileSystem = platform::disk_format::FileSystem::kExfat;
    ASSERT_TRUE(
        platform::disk_format::FormatDisk(job_.DriveHandle, 0, "\\\\.\\PhysicalDrive0", options)
            .ok);
    struct Case {
        uint32_t option;
        int result;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{0xFFFFFFFF, 0}}) {
        job_.FormatOption = c.option;
        EXPECT_EQ(CheckFileSystem(&job_), c.result) << c.option;
    }
    // With the handle closed it reads the port's disk.
    ps::CloseDrive(job_.DriveHandle);
    job_.DriveHandle = ps::kInvalidDriveHandle;
    handle_ = ps::kInvalidDriveHandle;
    job_.FormatOption = 1;
    EXPECT_EQ(CheckFileSystem(&job_), 1);
    PortDiskTable[1] = -1;
    EXPECT_EQ(CheckFileSystem(&job_), 0);
}

TEST(FormatScriptTest, ScriptAndBatchByTesterAndOption) {
    struct Case {
        uint32_t tester;
        uint32_t option;
        const char* script;
        const char* batch;
    };
    const char* kNtfs =
        "Select disk 3\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
        "format quick fs=ntfs\r\nassign letter=\"K\"\r\n";
    const char* kExfat =
        "Select disk 3\r\nClean\r\nconvert mbr\r\ncreate partition primary\r\n"
        "format quick fs=exFAT\r\nassign letter=\"K\"\r\n";
    const Case cases[] = {
        {0, 0, "offline disk\r\nonline disk\r\nexit\r\n", "diskpart /s C:\\PortFT2.txt"},
        {0, 1, "offline disk\r\nonline disk\r\nexit\r\n", "diskpart /s C:\\PortFT2.txt"},
        {1, 0, "exit\r\n", "format K: /Y /q /fs:NTFS /v:"},
        {1, 1, "exit\r\n", "format K: /Y /q /fs:EXFAT /v:"},
        {2, 0, "exit\r\n", "diskpart /s C:\\PortFT2.txt"},
        {2, 1, "exit\r\n", "diskpart /s C:\\PortFT2.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tester) + "/" + std::to_string(c.option));
        std::string expected = std::string(c.option == 0 ? kNtfs : kExfat) + c.script;
        EXPECT_EQ(BuildFormatScript7081(3, 'K', c.option, c.tester), expected);
        EXPECT_EQ(BuildFormatBatch7081("C:\\PortFT2.txt", 'K', c.option, c.tester), c.batch);
    }
    for (uint32_t tester : {0u, 1u, 2u}) {
        EXPECT_EQ(BuildFormatScript7081(3, 'K', 2, tester), "");
        EXPECT_EQ(BuildFormatBatch7081("C:\\PortFT2.txt", 'K', 2, tester), "");
    }
    EXPECT_EQ(FormatScriptName7081(12), "PortFT12.txt");
    EXPECT_EQ(FormatBatchName7081('K'), "K.bat");
}

TEST(RunProcessAndWaitTest, OnlyAProgramThatRanToItsEndCounts) {
    testsupport::TempDir dir;
    auto script = [&](const std::string& name, const std::string& body) {
        std::string path = dir.write(name, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    };
    const std::string marker = dir / "ran";
    EXPECT_EQ(RunProcessAndWait(script("ok.bat", ": > '" + marker + "'\nexit 4\n").c_str()), 1);
    EXPECT_TRUE(std::filesystem::exists(marker)) << "it ran to its end";
    EXPECT_EQ(RunProcessAndWait((dir / "missing.bat").c_str()), 0);
    EXPECT_EQ(RunProcessAndWait(nullptr), 0);
    // One that overstays is a failure, and is stopped.
    const std::string late = dir / "late";
    EXPECT_EQ(RunProcessAndWait(script("hang.bat", "sleep 30\n: > '" + late + "'\n").c_str(), 100),
              0);
    EXPECT_FALSE(std::filesystem::exists(late));
}

TEST_F(DiskFormatAfterRunTest, TheFormatLibraryBindingFormatsThroughTheLayer) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    Finished();
    ps::CloseDrive(handle_);
    handle_ = ps::kInvalidDriveHandle;
    job_.DriveHandle = ps::kInvalidDriveHandle;

    FmifsHandle library = LoadFmifs();
    ASSERT_NE(library, nullptr);
    ASSERT_NE(FormatEx, nullptr);
    ASSERT_NE(EnableVolumeCompression, nullptr);
    g_FmifsPercent = 0;
    g_FmifsDone = 0;
    FormatEx("\\\\.\\PhysicalDrive0", 12, "EXFAT", "", 1, 0, FormatExCallback);
    EXPECT_EQ(g_FmifsDone.load(), 1);
    EXPECT_EQ(g_FmifsPercent.load(), 100u);
    EXPECT_EQ(HeldFileSystem(), "exFAT");
    EXPECT_EQ(EnableVolumeCompression("\\\\.\\PhysicalDrive0", 1), 0);

    // A file system the layer does not make: done, without success.
    static int doneWith = -1;
    doneWith = -1;
    FormatEx("\\\\.\\PhysicalDrive0", 12, "FAT32", "", 1, 0,
             [](uint32_t command, uint32_t, void* data) {
                 if (command == kFmifsDone) doneWith = *static_cast<int*>(data);
                 return 1;
             });
    EXPECT_EQ(doneWith, 0);
    EXPECT_EQ(HeldFileSystem(), "exFAT");

    FreeFmifs(library);
    EXPECT_EQ(FormatEx, nullptr);
    EXPECT_EQ(EnableVolumeCompression, nullptr);
    FreeFmifs(nullptr);
}

// A drive that no port's tables name is no drive of the run: the binding
// leaves it alone, whatever else would let the format through.
TEST_F(DiskFormatAfterRunTest, TheFormatLibraryBindingRefusesADriveNoPortNames) {
    Finished();
    ps::CloseDrive(handle_);
    handle_ = ps::kInvalidDriveHandle;
    job_.DriveHandle = ps::kInvalidDriveHandle;
    PortDiskTable[1] = -1;
    PortDriveTable[1] = kNoDriveId;

    FmifsHandle library = LoadFmifs();
    if (library == nullptr) GTEST_SKIP() << "sfdisk missing";
    static int doneWith = -1;
    static std::vector<uint32_t> progress;
    doneWith = -1;
    progress.clear();
    FormatEx("\\\\.\\PhysicalDrive0", 12, "NTFS", "", 1, 0,
             [](uint32_t command, uint32_t, void* data) {
                 if (command == kFmifsDone) doneWith = *static_cast<int*>(data);
                 if (command == kFmifsProgress) progress.push_back(*static_cast<uint32_t*>(data));
                 return 1;
             });
    EXPECT_EQ(doneWith, 0);
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(Untouched(0));
    EXPECT_TRUE(Said("[FormatEx] \\\\.\\PhysicalDrive0: no port's drive"));
    FreeFmifs(library);
}

TEST(FormatExCallbackTest, ProgressAndDone) {
    g_FmifsPercent = 0;
    g_FmifsDone = 0;
    uint32_t percent = 42;
    EXPECT_EQ(FormatExCallback(kFmifsProgress, 0, &percent), 1);
    EXPECT_EQ(g_FmifsPercent.load(), 42u);
    EXPECT_EQ(g_FmifsDone.load(), 0);
    EXPECT_EQ(FormatExCallback(5, 0, nullptr), 1) << "other commands go on too";
    EXPECT_EQ(FormatExCallback(kFmifsProgress, 0, nullptr), 1);
    EXPECT_EQ(g_FmifsPercent.load(), 42u);
    int ok = 1;
    EXPECT_EQ(FormatExCallback(kFmifsDone, 0, &ok), 1);
    EXPECT_EQ(g_FmifsDone.load(), 1);
}

}  // namespace
}  // namespace legacytest
