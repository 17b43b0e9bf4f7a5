// The disk format on simulated drives: the partition table and file system
// the system's tools build land in the drive's own sectors, and a disk that
// is not the port's, or one of this machine's, is never written.
#include "platform/disk_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace {

namespace df = platform::disk_format;
namespace ps = platform::storage;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSectors = 131072;  // 64 MiB

bool ToolsInstalled() {
    return !df::FindTool("sfdisk", "").empty() && !df::FindTool("mkntfs", "").empty() &&
           !df::FindTool("mkfs.exfat", "").empty();
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// The port's path as the port map names a USB disk, and by its number.
std::string InterfacePath(int drive) {
    const platform::usb::Topology tree = platform::usb::CurrentBackend()->Walk();
    const platform::usb::Node* node = platform::usb::FindDiskDevice(tree.controllers, drive);
    return node != nullptr ? node->diskInterface : "";
}
std::string DrivePath(int drive) {
    return "\\\\.\\PhysicalDrive" + std::to_string(drive);
}

class DiskFormatTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        ps::SetBackend(nullptr);
        platform::usb::SetBackend(nullptr);
    }
    // Plain drives by section text, on a host controller of four ports;
    // drive `open` opened as the port's.
    void Build(const std::string& drives, int open = 0) {
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig("[UsbHost0]\nPorts=4\n" + drives, rig_,
                                                        testsupport::RigSeams::kStorageAndUsb));
        handle_ = ps::OpenDrive(DrivePath(open));
        ASSERT_NE(handle_, ps::kInvalidDriveHandle);
    }
    // A drive whose bridge sits on root port n + 1; extra "UsbPort=" keys
    // override it ("UsbPort=\n": a disk inside the machine).
    static std::string Drive(int n, const std::string& serial, uint64_t sectors = kSectors,
                             const std::string& extra = "") {
        return "[Drive" + std::to_string(n) + "]\nSectors=" + std::to_string(sectors) +
               "\nSerial=" + serial + "\n" + extra + "Bus=USB\nUsbPort=Host0." +
               std::to_string(n + 1) + "\n";
    }
    static std::string InternalDrive(int n, const std::string& serial) {
        return "[Drive" + std::to_string(n) + "]\nSectors=" + std::to_string(kSectors) +
               "\nSerial=" + serial + "\nBus=SATA\n";
    }
    Bytes Stored(int drive, uint64_t lba, uint32_t count = 1) {
        Bytes bytes(count * 512);
        rig_->drive(drive)->ReadStore(lba, count, bytes.data());
        return bytes;
    }
    // Old contents: a formatted drive must not keep them where a file
    // system or table is looked for.
    void Seed(int drive) {
        Bytes junk(512 * 4, 0xA5);
        rig_->drive(drive)->WriteStore(0, 4, junk.data());
        rig_->drive(drive)->WriteStore(2048, 4, junk.data());
    }
    // The first partition's sectors copied out of the drive into a file,
    // for the system's own checker.
    std::string DumpPartition(int drive) {
        Bytes mbr = Stored(drive, 0);
        uint32_t start = Le32(&mbr[446 + 8]);
        uint32_t length = Le32(&mbr[446 + 12]);
        std::string path = dir_ / "dump.img";
        std::ofstream out(path, std::ios::binary);
        Bytes chunk(512 * 256);
        for (uint32_t at = 0; at < length; at += 256) {
            uint32_t n = std::min<uint32_t>(256, length - at);
            rig_->drive(drive)->ReadStore(start + at, n, chunk.data());
            out.write(reinterpret_cast<const char*>(chunk.data()), n * 512);
        }
        return path;
    }

    std::shared_ptr<sim::Rig> rig_;
    ps::DriveHandle handle_ = ps::kInvalidDriveHandle;
    testsupport::TempDir dir_;
};

TEST_F(DiskFormatTest, FormatsTheDriveAndTheFileSystemReadsBackFromItsSectors) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    struct Case {
        df::FileSystem fs;
        const char* name;
        const char* checker;  // the system's checker, reading the dumped partition
        std::string (*portPath)();
    };
    const Case cases[] = {
        {df::FileSystem::kNtfs, "NTFS", "ntfsfix -n", [] { return InterfacePath(0); }},
        {df::FileSystem::kExfat, "exFAT", "fsck.exfat -n", [] { return DrivePath(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(Drive(0, "PORTDRIVE01"));
        Seed(0);
        std::vector<int> progress;
        df::Options options;
        options.fileSystem = c.fs;
        options.tempFolder = dir_.path();
        // The port's lock is held whenever the format reports progress.
        std::vector<int> lockHeld;
        options.progress = [&](int p) {
            progress.push_back(p);
            lockHeld.push_back(ps::DismountDrive(handle_));
        };
        df::Result result = df::FormatDisk(handle_, 0, c.portPath(), options);
        ASSERT_TRUE(result.ok) << result.message;
        EXPECT_EQ(lockHeld, std::vector<int>(progress.size(), 1));
        // ... and let go of afterwards: it was the format's own.
        EXPECT_EQ(ps::DismountDrive(handle_), 0);

        // One primary partition of type 7 from 1 MiB to the end.
        Bytes mbr = Stored(0, 0);
        EXPECT_EQ(mbr[510], 0x55);
        EXPECT_EQ(mbr[511], 0xAA);
        EXPECT_EQ(mbr[446 + 4], 0x07);
        EXPECT_EQ(Le32(&mbr[446 + 8]), 2048u);
        EXPECT_EQ(Le32(&mbr[446 + 8]) + Le32(&mbr[446 + 12]), kSectors);
        EXPECT_EQ(Le32(&mbr[462 + 12]), 0u) << "a second partition";
        // The seeded junk behind the table is cleared.
        EXPECT_EQ(Stored(0, 1), Bytes(512, 0));

        EXPECT_EQ(df::FileSystemName(handle_), c.name);
        EXPECT_EQ(df::FileSystemNameOfDisk(0), c.name);
        std::string command =
            std::string(c.checker) + " '" + DumpPartition(0) + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;

        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // The images went with the format.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            EXPECT_EQ(entry.path().filename(), "dump.img");
        }
        ps::CloseDrive(handle_);
        handle_ = ps::kInvalidDriveHandle;
    }
}

// The label reaches the file system, whatever quoting it carries.
TEST_F(DiskFormatTest, TheLabelIsTheVolumesName) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    struct Case {
        df::FileSystem fs;
        const char* reader;
    };
    for (const Case& c :
         {Case{df::FileSystem::kNtfs, "ntfslabel"}, Case{df::FileSystem::kExfat, "exfatlabel"}}) {
        SCOPED_TRACE(c.reader);
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        Build(Drive(0, "PORTDRIVE01"));
        df::Options options;
        options.fileSystem = c.fs;
        options.tempFolder = dir_.path();
        options.label = "LINE \"7\"";
        df::Result result = df::FormatDisk(handle_, 0, DrivePath(0), options);
        ASSERT_TRUE(result.ok) << result.message;
        std::string out = dir_ / "label.txt";
        std::string command =
            df::FindTool(c.reader, "") + " '" + DumpPartition(0) + "' > '" + out + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_NE(testsupport::TempDir::read(out).find("LINE 7"), std::string::npos)
            << testsupport::TempDir::read(out);
    }
}

// The tables name disk 1 and the port by it; the handle is on drive 0.
TEST_F(DiskFormatTest, RefusesADiskThatIsNotThePortsDriveAndWritesNothing) {
    struct Case {
        const char* what;
        std::string drive1;  // what disk 1, the one the tables name, is
        int disk;
        df::Failure failure;
    };
    const Case cases[] = {
        {"another serial, same size", Drive(1, "OTHERDRIVE"), 1, df::Failure::kNotThisDrive},
        {"same serial, another size", Drive(1, "PORTDRIVE01", kSectors * 2), 1,
         df::Failure::kNotThisDrive},
        {"no such disk", Drive(1, "OTHERDRIVE"), 7, df::Failure::kNotThisDrive},
        {"this machine's disk", Drive(1, "PORTDRIVE01", kSectors, "SystemDisk=1\n"), 1,
         df::Failure::kSystemDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        Build(Drive(0, "PORTDRIVE01") + c.drive1);
        Seed(0);
        Seed(1);
        df::Options options;
        options.tempFolder = dir_.path();
        df::Result result = df::FormatDisk(handle_, c.disk, DrivePath(c.disk), options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, c.failure) << result.message;
        EXPECT_NE(result.systemError, 0u);
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(Stored(d, 0, 4), Bytes(512 * 4, 0xA5)) << "drive " << d;
            EXPECT_EQ(Stored(d, 2048, 4), Bytes(512 * 4, 0xA5)) << "drive " << d;
        }
    }
}

// The disk must sit at the port's place on the USB bus, whatever else
// agrees: a disk inside the machine (mounted or not) or another port's
// drive is never formatted.
TEST_F(DiskFormatTest, RefusesADiskThatIsNotOnThePortsPlaceOnTheUsbBus) {
    struct Case {
        const char* what;
        std::string drives;
        int disk;  // the handle's drive and the tables' disk
        std::string (*portPath)();
    };
    const Case cases[] = {
        {"an unmounted disk inside the machine", InternalDrive(0, "INSIDE") + Drive(1, "PORT"), 0,
         [] { return DrivePath(0); }},
        {"another port's drive", Drive(0, "OTHERPORT") + Drive(1, "PORT"), 0,
         [] { return InterfacePath(1); }},
        {"a port path that names no device", Drive(0, "PORT") + Drive(1, "OTHER"), 0,
         [] {
             return std::string(
                 "\\\\?\\usbstor#disk&ven_152d&prod_0578#gone#{53f56307-b6bf-11d0-94f2-"
                 "00a0c91efb8b}");
         }},
        {"no port path", Drive(0, "PORT") + Drive(1, "OTHER"), 0, [] { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        Build(c.drives, c.disk);
        Seed(0);
        Seed(1);
        df::Options options;
        options.tempFolder = dir_.path();
        df::Result result = df::FormatDisk(handle_, c.disk, c.portPath(), options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, df::Failure::kNotOnPortsBus) << result.message;
        EXPECT_EQ(result.systemError, platform::kErrorAccessDenied);
        EXPECT_NE(result.message.find("is not on the USB bus under the port's path"),
                  std::string::npos)
            << result.message;
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(Stored(d, 0, 4), Bytes(512 * 4, 0xA5)) << "drive " << d;
            EXPECT_EQ(Stored(d, 2048, 4), Bytes(512 * 4, 0xA5)) << "drive " << d;
        }
        EXPECT_EQ(ps::DismountDrive(handle_), 0) << "no lock left behind";
    }
}

// The writes go through the handle: it is the handle's own drive that must
// be the named disk on the port's place, not a drive that merely shows the
// same size and serial number.
TEST_F(DiskFormatTest, TheHandlesOwnDriveMustBeTheNamedDisk) {
    struct Case {
        const char* what;
        std::string drives;
        int open;  // the drive the handle is on; the tables name disk 0
        df::Failure failure;
        const char* said;
    };
    const Case cases[] = {
        {"a disk inside the machine of the same size and serial",
         Drive(0, "PORTDRIVE01") + InternalDrive(1, "PORTDRIVE01"), 1, df::Failure::kNotThisDrive,
         "disk 0 is not the port's drive: the port's handle is on disk 1"},
        {"another port's drive of the same size and serial",
         Drive(0, "PORTDRIVE01") + Drive(1, "PORTDRIVE01"), 1, df::Failure::kNotThisDrive,
         "disk 0 is not the port's drive: the port's handle is on disk 1"},
        // The bus walk puts it under the port, the system calls it SATA.
        {"the named disk, which the system does not call a USB disk",
         Drive(0, "PORTDRIVE01", kSectors, "Bus=SATA\n"), 0, df::Failure::kNotOnPortsBus,
         "disk 0 is no USB disk to the system (bus type 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        Build(c.drives, c.open);
        const int drives = static_cast<int>(ps::EnumeratePhysicalDrives().size());
        for (int d = 0; d < drives; ++d) Seed(d);
        df::Options options;
        options.tempFolder = dir_.path();
        for (const std::string& portPath : {InterfacePath(0), DrivePath(0)}) {
            df::Result result = df::FormatDisk(handle_, 0, portPath, options);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.failure, c.failure) << result.message;
            EXPECT_NE(result.systemError, 0u);
            EXPECT_NE(result.message.find(c.said), std::string::npos) << result.message;
        }
        for (int d = 0; d < drives; ++d) {
            EXPECT_EQ(Stored(d, 0, 4), Bytes(512 * 4, 0xA5)) << "drive " << d;
            EXPECT_EQ(Stored(d, 2048, 4), Bytes(512 * 4, 0xA5)) << "drive " << d;
        }
        EXPECT_EQ(ps::DismountDrive(handle_), 0) << "no lock left behind";
    }
}

// A handle opened by the named disk's letter is on that disk.
TEST_F(DiskFormatTest, AHandleOpenedByTheDisksLetterIsItsDrive) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    Build(Drive(0, "PORTDRIVE01", kSectors, "Letter=K\n") + Drive(1, "OTHER"), 1);
    ps::CloseDrive(handle_);
    handle_ = ps::OpenDrive("\\\\.\\K:");
    ASSERT_NE(handle_, ps::kInvalidDriveHandle);
    EXPECT_EQ(ps::DriveNumberOfHandle(handle_), 0);
    df::Options options;
    options.fileSystem = df::FileSystem::kExfat;
    options.tempFolder = dir_.path();
    df::Result result = df::FormatDisk(handle_, 0, InterfacePath(0), options);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(df::FileSystemNameOfDisk(0), "exFAT");
    EXPECT_EQ(df::FileSystemNameOfDisk(1), "");
}

TEST_F(DiskFormatTest, ADriveAnotherProgramHoldsIsNotFormatted) {
    Build(Drive(0, "PORT", kSectors, "InUse=1\n"));
    Seed(0);
    df::Options options;
    options.tempFolder = dir_.path();
    df::Result result = df::FormatDisk(handle_, 0, DrivePath(0), options);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failure, df::Failure::kInUse) << result.message;
    EXPECT_EQ(result.systemError, platform::kErrorSharingViolation);
    EXPECT_EQ(Stored(0, 0, 4), Bytes(512 * 4, 0xA5));
    EXPECT_EQ(Stored(0, 2048, 4), Bytes(512 * 4, 0xA5));
}

// A caller that locked the drive before keeps its lock.
TEST_F(DiskFormatTest, ACallersOwnLockStaysHeld) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    Build(Drive(0, "PORT"));
    ASSERT_EQ(ps::LockDrive(handle_), 1);
    df::Options options;
    options.fileSystem = df::FileSystem::kExfat;
    options.tempFolder = dir_.path();
    ASSERT_TRUE(df::FormatDisk(handle_, 0, DrivePath(0), options).ok);
    EXPECT_EQ(ps::DismountDrive(handle_), 1);
    EXPECT_EQ(ps::UnlockDrive(handle_), 1);
}

// A tool folder of our own making: links to the real tools and fakes.
class ToolFolder {
  public:
    explicit ToolFolder(const testsupport::TempDir& dir) : path_(dir / "tools") {
        std::filesystem::create_directories(path_);
    }
    void Link(const std::string& name) {
        std::filesystem::create_symlink(df::FindTool(name, ""), path_ + "/" + name);
    }
    void Script(const std::string& name, const std::string& body) {
        std::string file = path_ + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        chmod(file.c_str(), 0755);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST_F(DiskFormatTest, AToolThatIsMissingHangsOrFailsLeavesTheDriveAsItWas) {
    if (!ToolsInstalled()) GTEST_SKIP() << "sfdisk, mkntfs or mkfs.exfat missing";
    struct Case {
        const char* what;
        void (*tools)(ToolFolder&);
        df::Failure failure;
        uint32_t error;
        const char* said;
        // Long enough for the real tool before the fake one (a loaded
        // machine), short where the first tool hangs.
        uint32_t timeoutMs = 5000;
    };
    const Case cases[] = {
        {"no sfdisk", [](ToolFolder&) {}, df::Failure::kToolMissing, platform::kErrorFileNotFound,
         "sfdisk is not installed (Debian package fdisk)"},
        {"no mkntfs", [](ToolFolder& t) { t.Link("sfdisk"); }, df::Failure::kToolMissing,
         platform::kErrorFileNotFound, "mkntfs is not installed (Debian package ntfs-3g)"},
        {"sfdisk hangs",
         [](ToolFolder& t) {
             t.Script("sfdisk", "exec sleep 30\n");
             t.Link("mkntfs");
         },
         df::Failure::kTimeout, platform::kErrorSemTimeout, "sfdisk did not finish", 200},
        {"mkntfs hangs",
         [](ToolFolder& t) {
             t.Link("sfdisk");
             t.Script("mkntfs", "exec sleep 30\n");
         },
         df::Failure::kTimeout, platform::kErrorSemTimeout, "mkntfs did not finish"},
        {"mkntfs fails",
         [](ToolFolder& t) {
             t.Link("sfdisk");
             t.Script("mkntfs", "exit 3\n");
         },
         df::Failure::kToolFailed, platform::kErrorGenFailure, "mkntfs failed with exit code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        ToolFolder tools(dir);
        c.tools(tools);
        if (handle_ != ps::kInvalidDriveHandle) ps::CloseDrive(handle_);
        Build(Drive(0, "PORTDRIVE01"));
        Seed(0);
        df::Options options;
        options.toolFolder = tools.path();
        options.tempFolder = dir.path();
        options.toolTimeoutMs = c.timeoutMs;
        df::Result result = df::FormatDisk(handle_, 0, DrivePath(0), options);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.systemError, c.error);
        EXPECT_NE(result.message.find(c.said), std::string::npos) << result.message;
        EXPECT_EQ(Stored(0, 0, 4), Bytes(512 * 4, 0xA5));
        EXPECT_EQ(Stored(0, 2048, 4), Bytes(512 * 4, 0xA5));
    }
}

TEST_F(DiskFormatTest, TheIdentityIsTheDrivesSizeAndSerial) {
    Build(Drive(0, "  PORT SERIAL 7", 4096));
    df::DriveIdentity identity;
    ASSERT_TRUE(df::ReadIdentity(handle_, &identity));
    EXPECT_EQ(identity.sectors, 4096u);
    EXPECT_EQ(identity.serial, "PORT SERIAL 7");
}

TEST_F(DiskFormatTest, ABlankOrForeignDriveNamesNoFileSystem) {
    Build(Drive(0, "PORTDRIVE01"));
    EXPECT_EQ(df::FileSystemName(handle_), "");
    // A table whose partition holds no boot sector of a known file system.
    Bytes mbr(512, 0);
    mbr[446 + 4] = 0x83;
    mbr[446 + 8] = 0x00;
    mbr[446 + 9] = 0x08;  // start 2048
    mbr[446 + 12] = 0x00;
    mbr[446 + 13] = 0x10;  // 4096 sectors
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    rig_->drive(0)->WriteStore(0, 1, mbr.data());
    EXPECT_EQ(df::FileSystemName(handle_), "");
    Bytes boot(512, 0);
    std::memcpy(&boot[3], "NTFS    ", 8);
    rig_->drive(0)->WriteStore(2048, 1, boot.data());
    EXPECT_EQ(df::FileSystemName(handle_), "") << "no boot signature";
    boot[510] = 0x55;
    boot[511] = 0xAA;
    rig_->drive(0)->WriteStore(2048, 1, boot.data());
    EXPECT_EQ(df::FileSystemName(handle_), "NTFS");
}

}  // namespace
