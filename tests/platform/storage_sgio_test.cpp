#include "platform/storage_sgio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/storage_sat.h"
#include "tests/support/temp_dir.h"

namespace ps = platform::storage;
namespace sat = platform::storage::sat;

namespace {

// Stands in for the kernel: checks what every SG_IO header carries and
// answers the way the sg driver fills one in.
class KernelStandIn : public ps::SgIoSystem {
  public:
    // Out of order on purpose and mixed with a partition, an optical drive and a loop device. What
    // counts as a disk is sda, sdb, sdz and sdaa, numbered 0 to 3.
    std::vector<std::string> disks = {"sdb", "sda", "sda1", "sr0", "sdaa", "sdz", "loop0"};
    std::vector<std::pair<std::string, int>> opened;  // path, flags
    std::vector<int> closed;
    // While this is not 0, opens fail with it; a test that wants to go on must set it back to 0.
    int openErrno = 0;
    // Successful opens get 40, 41, 42 and so on, which lets a test know a descriptor by the order
    // of the opens. A failed open uses up no number.
    int nextFd = 40;

    // What the last request carried, copied while the pointers were live.
    sg_io_hdr last{};
    std::vector<uint8_t> lastCdb;
    // Changes only on a write to the device, so after a read it still holds the bytes of an
    // earlier write.
    std::vector<uint8_t> lastDataOut;
    int calls = 0;

    // The kernel's answer: fills the header (and the buffers it points to);
    // returns 0 or the errno of the failed ioctl.
    std::function<int(sg_io_hdr*)> answer = [](sg_io_hdr*) { return 0; };

    std::vector<std::string> DiskNames() override { return disks; }
    int Open(const std::string& path, int flags, int* err) override {
        // Noted before the error check, so refused opens are listed too. An empty list therefore
        // proves that the backend did not ask the kernel at all.
        opened.push_back({path, flags});
        if (openErrno != 0) {
            *err = openErrno;
            return -1;
        }
        *err = 0;
        return nextFd++;
    }
    int SgIo(int, sg_io_hdr* header) override {
        ++calls;
        // A shallow copy, taken before `answer` changes the header, so it shows the request as
        // sent. Its pointers can be compared later, but the bytes behind them belong to the caller
        // and are copied separately below.
        last = *header;
        lastCdb.assign(header->cmdp, header->cmdp + header->cmd_len);
        if (header->dxfer_direction == SG_DXFER_TO_DEV) {
            auto* bytes = static_cast<uint8_t*>(header->dxferp);
            lastDataOut.assign(bytes, bytes + header->dxfer_len);
        }
        return answer(header);
    }
    void Close(int fd) override { closed.push_back(fd); }
};

class SgIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel_ = std::make_shared<KernelStandIn>();
        ps::SetBackend(ps::MakeSgIoBackend(kernel_));
    }
    void TearDown() override { ps::SetBackend(nullptr); }

    // The first option asks for write access, so these handles open read-write; tests that need a
    // read-only handle call OpenDrive themselves.
    ps::DriveHandle Open(int number, bool exclusive = false) {
        return ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(number), {true, exclusive});
    }

    std::shared_ptr<KernelStandIn> kernel_;
};

TEST(SgIoNamesTest, PhysicalDrivesFollowTheKernelNameOrder) {
    // Kept are names of "sd" plus lower-case letters, once each: sda1, nvme0n1, sd and sdA drop
    // out and the second sdb is merged. Shorter names come first, so sdz precedes sdaa, which a
    // plain string sort would put before sdb.
    EXPECT_EQ(ps::SortDiskNames(
                  {"sdb", "sdaa", "sda", "sdz", "sda1", "sdab", "nvme0n1", "sd", "sdA", "sdb"}),
              (std::vector<std::string>{"sda", "sdb", "sdz", "sdaa", "sdab"}));
}

TEST_F(SgIoTest, DriveNumbersMapToDevicesAndOpenFlagsFollowTheOptions) {
    EXPECT_EQ(ps::EnumeratePhysicalDrives(), (std::vector<int>{0, 1, 2, 3}));
    ps::DriveHandle handle = Open(3, true);
    ASSERT_NE(handle, ps::kInvalidDriveHandle);
    ASSERT_EQ(kernel_->opened.size(), 1u);
    EXPECT_EQ(kernel_->opened[0].first, "/dev/sdaa");
    int flags = kernel_->opened[0].second;
    // The access mode is a field and not a single bit, since O_RDONLY is 0; it has to be masked
    // out before comparing.
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(flags & O_EXCL);
    EXPECT_EQ(ps::CloseDrive(handle), 1);
    EXPECT_EQ(kernel_->closed, (std::vector<int>{40}));

    ps::DriveHandle shared = ps::OpenDrive("\\\\.\\PhysicalDrive0", {false, false});
    ASSERT_NE(shared, ps::kInvalidDriveHandle);
    EXPECT_EQ(kernel_->opened[1].first, "/dev/sda");
    EXPECT_EQ(kernel_->opened[1].second & O_ACCMODE, O_RDONLY);
    EXPECT_FALSE(kernel_->opened[1].second & O_EXCL);
    ps::CloseDrive(shared);

    // Four disks are numbered 0 to 3, so 4 is the first number past the end.
    EXPECT_EQ(Open(4), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // Linux has no drive letters.
    EXPECT_EQ(ps::OpenDrive("\\\\.\\C:"), ps::kInvalidDriveHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(SgIoTest, FailedOpensGiveTheirWindowsNumbers) {
    const std::pair<int, uint32_t> cases[] = {
        {EACCES, platform::kErrorAccessDenied},    {EPERM, platform::kErrorAccessDenied},
        {EBUSY, platform::kErrorSharingViolation}, {ENOENT, platform::kErrorFileNotFound},
        {ENODEV, platform::kErrorDevNotExist},     {ENXIO, platform::kErrorDevNotExist},
        {EIO, platform::kErrorIoDevice},
    };
    for (auto [err, expected] : cases) {
        SCOPED_TRACE(err);
        kernel_->openErrno = err;
        EXPECT_EQ(Open(0), ps::kInvalidDriveHandle);
        EXPECT_EQ(platform::GetLastError(), expected);
    }
}

TEST_F(SgIoTest, ScsiRequestFillsEveryHeaderField) {
    ps::DriveHandle handle = Open(0);
    // READ(10) for one block: bytes 2 to 5 give the address 0x55AA and bytes 7 to 8 the count 1,
    // which fits the 512-byte buffer.
    const uint8_t cdb[10] = {0x28, 0, 0, 0, 0x55, 0xAA, 0, 0, 1, 0};
    uint8_t data[512];
    uint8_t sense[24];
    kernel_->answer = [](sg_io_hdr* h) {
        if (h->dxfer_direction == SG_DXFER_FROM_DEV) std::memset(h->dxferp, 0x5A, h->dxfer_len);
        h->resid = 0;
        return 0;
    };
    ps::ScsiReply reply;
    ASSERT_EQ(
        ps::ScsiPassThrough(handle, {cdb, 10, ps::Direction::kIn, data, 512, sense, 24, 30}, reply),
        1);
    const sg_io_hdr& h = kernel_->last;
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(h.cmd_len, 10);
    EXPECT_EQ(kernel_->lastCdb, std::vector<uint8_t>(cdb, cdb + 10));
    EXPECT_EQ(h.mx_sb_len, 24);
    // The header must carry the caller's own sense and data pointers, so the kernel writes
    // straight into those buffers with no copy between.
    EXPECT_EQ(h.sbp, sense);
    EXPECT_EQ(h.dxfer_len, 512u);
    EXPECT_EQ(h.dxferp, data);
    EXPECT_EQ(h.iovec_count, 0);
    // Callers give seconds and sg wants milliseconds: 30 * 1000 = 30000.
    EXPECT_EQ(h.timeout, 30000u);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(reply.systemError, 0u);
    EXPECT_EQ(reply.scsiStatus, 0);
    // Computed as length less residue, here 512 - 0.
    EXPECT_EQ(reply.transferred, 512u);
    EXPECT_EQ(data[511], 0x5A);

    // Data out, no data, and a time-out too long for milliseconds.
    uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ps::ScsiPassThrough(
                  handle, {cdb, 10, ps::Direction::kOut, out, 8, sense, 24, 0xFFFFFFFF}, reply),
              1);
    EXPECT_EQ(kernel_->last.dxfer_direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(kernel_->lastDataOut, std::vector<uint8_t>(out, out + 8));
    // 0xFFFFFFFF seconds times 1000 does not fit 32 bits. The value stops at the largest one; a
    // wrapped product would be 0xFFFFFC18.
    EXPECT_EQ(kernel_->last.timeout, 0xFFFFFFFFu);
    const uint8_t tur[6] = {};
    ASSERT_EQ(
        ps::ScsiPassThrough(handle, {tur, 6, ps::Direction::kIn, nullptr, 0, sense, 24, 30}, reply),
        1);
    // The request says kIn but has no data, and the empty length wins: the direction becomes NONE
    // and no pointer is passed.
    EXPECT_EQ(kernel_->last.dxfer_direction, SG_DXFER_NONE);
    EXPECT_EQ(kernel_->last.dxfer_len, 0u);
    EXPECT_EQ(kernel_->last.dxferp, nullptr);
    ps::CloseDrive(handle);
}

// How each kind of kernel answer reaches the caller.
TEST_F(SgIoTest, KernelAnswersMapToWindowsResults) {
    // `ok` is what ScsiPassThrough returns. It is 1 when the device answered, even with a bad SCSI
    // status, and 0 when the command failed on the way, with the Windows error in systemError.
    struct Case {
        const char* what;
        std::function<int(sg_io_hdr*)> answer;
        int ok;
        uint32_t systemError;
        uint8_t scsiStatus;
        uint8_t senseLength;
        uint32_t transferred;
    };
    // A device that answers with an error: status 2 is CHECK CONDITION, and masked_status is the
    // same value shifted right by one. Driver status 0x08 only says that sense data is present, so
    // it must not count as a driver failure. The residue equals the whole length, so nothing was
    // transferred.
    auto checkCondition = [](sg_io_hdr* h) {
        uint8_t fixed[18];
        sat::BuildFixedSense(sat::kSenseMediumError, 0x11, 0, fixed, sizeof fixed);
        std::memcpy(h->sbp, fixed, 18);
        h->sb_len_wr = 18;
        h->status = 2;
        h->masked_status = 1;
        h->driver_status = 0x08;
        h->info = SG_INFO_CHECK;
        h->resid = static_cast<int>(h->dxfer_len);
        return 0;
    };
    const Case cases[] = {
        {"good", [](sg_io_hdr*) { return 0; }, 1, 0, 0, 0, 512},
        {"short read",
         [](sg_io_hdr* h) {
             // 12 of the 512 bytes did not come, so 500 are reported.
             h->resid = 12;
             return 0;
         },
         1, 0, 0, 0, 500},
        {"check condition", checkCondition, 1, 0, 2, 18, 0},
        {"ioctl timed out", [](sg_io_hdr*) { return ETIMEDOUT; }, 0, 121, 0, 0, 0},
        {"host time-out",
         [](sg_io_hdr* h) {
             // Host status 0x03 is the kernel's DID_TIME_OUT. The ioctl itself returns 0, so the
             // failure shows only in the header.
             h->host_status = 0x03;
             h->info = 1;
             return 0;
         },
         0, 121, 0, 0, 0},
        {"driver time-out",
         [](sg_io_hdr* h) {
             h->driver_status = 0x06;
             h->info = 1;
             return 0;
         },
         0, 121, 0, 0, 0},
        {"device gone (ENODEV)", [](sg_io_hdr*) { return ENODEV; }, 0, 55, 0, 0, 0},
        {"device gone (ENXIO)", [](sg_io_hdr*) { return ENXIO; }, 0, 55, 0, 0, 0},
        {"no connect",
         [](sg_io_hdr* h) {
             // DID_NO_CONNECT, with `info` left at 0: the backend has to look at the host status
             // itself and cannot wait for the check flag.
             h->host_status = 0x01;
             return 0;
         },
         0, 55, 0, 0, 0},
        {"bad target",
         [](sg_io_hdr* h) {
             h->host_status = 0x04;
             return 0;
         },
         0, 55, 0, 0, 0},
        {"access denied", [](sg_io_hdr*) { return EACCES; }, 0, 5, 0, 0, 0},
        {"in use", [](sg_io_hdr*) { return EBUSY; }, 0, 32, 0, 0, 0},
        {"bus busy",
         [](sg_io_hdr* h) {
             // DID_BUS_BUSY gives 170, busy, and not the 1117 of a general I/O error, so a caller
             // can tell the two apart.
             h->host_status = 0x02;
             return 0;
         },
         0, 170, 0, 0, 0},
        {"host error",
         [](sg_io_hdr* h) {
             h->host_status = 0x07;
             return 0;
         },
         0, 1117, 0, 0, 0},
        {"driver error",
         [](sg_io_hdr* h) {
             h->driver_status = 0x04;
             return 0;
         },
         0, 1117, 0, 0, 0},
        {"EIO", [](sg_io_hdr*) { return EIO; }, 0, 1117, 0, 0, 0},
        // Replies that cannot be: never read past the caller's buffers.
        {"sense longer than the buffer",
         [](sg_io_hdr* h) {
             h->status = 2;
             // 40 bytes claimed against a sense buffer of 24. The reply is refused whole: status
             // and sense length come back as 0.
             h->sb_len_wr = 40;
             return 0;
         },
         0, 1117, 0, 0, 0},
        {"residue beyond the length",
         [](sg_io_hdr* h) {
             // One more than the 512 asked for; 512 - 513 in unsigned arithmetic would report
             // about four billion bytes.
             h->resid = 513;
             return 0;
         },
         0, 1117, 0, 0, 0},
        {"negative residue",
         [](sg_io_hdr* h) {
             // 512 - (-4) would claim 516 bytes in a 512-byte buffer.
             h->resid = -4;
             return 0;
         },
         0, 1117, 0, 0, 0},
    };
    ps::DriveHandle handle = Open(1);
    const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    // The cases share one handle, so an answer such as ENODEV must not spoil it for the next
    // command.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel_->answer = c.answer;
        uint8_t data[512];
        uint8_t sense[24] = {};
        ps::ScsiReply reply;
        EXPECT_EQ(ps::ScsiPassThrough(
                      handle, {cdb, 10, ps::Direction::kIn, data, 512, sense, 24, 5}, reply),
                  c.ok);
        EXPECT_EQ(reply.systemError, c.systemError);
        EXPECT_EQ(reply.scsiStatus, c.scsiStatus);
        EXPECT_EQ(reply.senseLength, c.senseLength);
        EXPECT_EQ(reply.transferred, c.transferred);
        // The last error is compared on failure only; a successful call is not expected to clear
        // it.
        if (!c.ok) {
            EXPECT_EQ(platform::GetLastError(), c.systemError);
        }
        // Only the check condition case returns sense. Byte 2 of fixed-format sense holds the
        // sense key, which shows that the bytes reached the caller's buffer.
        if (c.senseLength == 18) {
            EXPECT_EQ(sense[2], sat::kSenseMediumError);
        }
    }
    ps::CloseDrive(handle);
}

TEST_F(SgIoTest, AtaTaskFileGoesAsPassThrough16AndRegistersComeBack) {
    ps::DriveHandle handle = Open(0);
    uint8_t data[512];
    ps::AtaRequest request;
    // Register order is features, count, three LBA bytes, device, command. In a reply the first
    // slot holds the error register and the last the status register.
    request.current = {0x00, 0x01, 0xAA, 0x55, 0x00, 0xE0, 0xC8};
    request.flags = ps::kAtaDrdyRequired | ps::kAtaDataIn | ps::kAtaUseDma;
    request.data = data;
    request.dataLength = 512;
    request.timeoutSeconds = 30;
    // The bridge honours CK_COND: CHECK CONDITION with the ATA status descriptor.
    kernel_->answer = [](sg_io_hdr* h) {
        std::memset(h->dxferp, 0x77, h->dxfer_len);
        ps::AtaRegisters regs{0x00, 0x00, 0xAA, 0x55, 0x00, 0xE0, 0x50};
        // Additional sense 0/0x1D is the standard code for ATA pass-through information available.
        // The key is recovered error, so this CHECK CONDITION only carries the registers back and
        // must not be taken for a failure.
        h->sb_len_wr = sat::BuildAtaStatusSense(sat::kSenseRecoveredError, 0, 0x1D, regs, {}, false,
                                                h->sbp, h->mx_sb_len);
        h->status = 2;
        h->driver_status = 0x08;
        return 0;
    };
    ps::AtaReply reply;
    ASSERT_EQ(ps::AtaPassThrough(handle, request, reply), 1);
    // Byte 1 is the DMA protocol, 6, shifted left by one: 0x0C. Byte 2 is 0x20 for CK_COND, 0x08
    // for data in, 0x04 for counting in blocks and 0x02 for a length taken from the count field,
    // together 0x2E. The registers follow in the even bytes from 4 to 12, with device in 13 and
    // command in 14.
    const uint8_t expected[16] = {0x85, 0x0C, 0x2E, 0, 0x00, 0,    0x01, 0,
                                  0xAA, 0,    0x55, 0, 0x00, 0xE0, 0xC8, 0};
    EXPECT_EQ(kernel_->lastCdb, std::vector<uint8_t>(expected, expected + 16));
    EXPECT_EQ(kernel_->last.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(kernel_->last.dxfer_len, 512u);
    EXPECT_EQ(kernel_->last.timeout, 30000u);
    // Registers come back in an 8-byte descriptor sense header plus a 14-byte ATA status
    // descriptor, so a smaller sense buffer would cut them off.
    EXPECT_GE(kernel_->last.mx_sb_len, 22);
    EXPECT_EQ(reply.status(), 0x50);
    EXPECT_EQ(reply.transferred, 512u);
    EXPECT_EQ(data[0], 0x77);

    // The drive aborted: the registers say so and the call itself went through.
    kernel_->answer = [](sg_io_hdr* h) {
        // Status 0x51 has the error bit set and error 0x04 is the abort bit. The call still
        // returns 1, because a drive's refusal is an answer; callers must look at status() and not
        // at the return value alone.
        ps::AtaRegisters regs{0x04, 0x01, 0xAA, 0x55, 0x00, 0xE0, 0x51};
        h->sb_len_wr = sat::BuildAtaStatusSense(sat::kSenseAbortedCommand, 0, 0, regs, {}, false,
                                                h->sbp, h->mx_sb_len);
        h->status = 2;
        h->resid = static_cast<int>(h->dxfer_len);
        return 0;
    };
    ASSERT_EQ(ps::AtaPassThrough(handle, request, reply), 1);
    EXPECT_EQ(reply.status(), 0x51);
    EXPECT_EQ(reply.error(), 0x04);
    EXPECT_EQ(reply.transferred, 0u);

    // The same failure as the kernel's own translation reports it on a drive
    // with fixed-format sense: the error's sense code, the registers in the
    // information field.
    kernel_->answer = [](sg_io_hdr* h) {
        uint8_t* s = h->sbp;
        // The additional sense is 0/0 here and not 0/0x1D, and the format is fixed, yet bytes 3
        // and 4 must still be read as the error and status registers.
        h->sb_len_wr = sat::BuildFixedSense(sat::kSenseAbortedCommand, 0, 0, s, h->mx_sb_len);
        s[3] = 0x04;  // error, status, device, count
        s[4] = 0x51;
        s[5] = 0xE0;
        s[6] = 0x01;
        s[9] = 0xAA;  // LBA
        s[10] = 0x55;
        h->status = 2;
        h->driver_status = 0x08;
        h->resid = static_cast<int>(h->dxfer_len);
        return 0;
    };
    ASSERT_EQ(ps::AtaPassThrough(handle, request, reply), 1);
    EXPECT_EQ(reply.status(), 0x51);
    EXPECT_EQ(reply.error(), 0x04);

    // A bridge that ignores CK_COND ends well with GOOD and no registers.
    kernel_->answer = [](sg_io_hdr*) { return 0; };
    ASSERT_EQ(ps::AtaPassThrough(handle, request, reply), 1);
    // With no registers to report, a GOOD end is given as 0x50, ready without error. The same
    // reply object held 0x51 before, so the value cannot be a leftover.
    EXPECT_EQ(reply.status(), 0x50);

    // A bridge that does not carry ATA commands at all.
    kernel_->answer = [](sg_io_hdr* h) {
        // Illegal request with code 0x20 means an invalid operation code: the bridge does not know
        // the pass-through command. That becomes "invalid function", which sets it apart from a
        // drive that failed.
        h->sb_len_wr =
            sat::BuildFixedSense(sat::kSenseIllegalRequest, 0x20, 0, h->sbp, h->mx_sb_len);
        h->status = 2;
        return 0;
    };
    EXPECT_EQ(ps::AtaPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorInvalidFunction);
    // Other check conditions without registers, a busy target, time-out, gone.
    kernel_->answer = [](sg_io_hdr* h) {
        // A medium error without registers says nothing of the ATA status, so the call fails and
        // no status is made up for it.
        h->sb_len_wr = sat::BuildFixedSense(sat::kSenseMediumError, 0x11, 0, h->sbp, h->mx_sb_len);
        h->status = 2;
        return 0;
    };
    EXPECT_EQ(ps::AtaPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorIoDevice);
    kernel_->answer = [](sg_io_hdr* h) {
        // SCSI status 0x08 is BUSY. ScsiPassThrough hands the caller a SCSI status, but here it is
        // turned into a Windows error.
        h->status = 0x08;
        return 0;
    };
    EXPECT_EQ(ps::AtaPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorBusy);
    kernel_->answer = [](sg_io_hdr* h) {
        h->host_status = 0x03;
        return 0;
    };
    EXPECT_EQ(ps::AtaPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorSemTimeout);
    kernel_->answer = [](sg_io_hdr*) { return ENODEV; };
    EXPECT_EQ(ps::AtaPassThrough(handle, request, reply), 0);
    EXPECT_EQ(reply.systemError, platform::kErrorDevNotExist);
    ps::CloseDrive(handle);
}

TEST_F(SgIoTest, NonDataAndWriteAtaCommandsSetTheDirection) {
    ps::DriveHandle handle = Open(0);
    ps::AtaRequest request;
    request.current = {0xB4, 0, 0, 0, 0, 0xE0, 0xFA};
    request.flags = ps::kAtaDrdyRequired | ps::kAtaDataIn;  // data-in flag, but no data
    ps::AtaReply reply;
    ASSERT_EQ(ps::AtaPassThrough(handle, request, reply), 1);
    EXPECT_EQ(kernel_->last.dxfer_direction, SG_DXFER_NONE);
    // The non-data protocol is 3, shifted left by one. Byte 2 below keeps only CK_COND, 0x20,
    // because there is no length or direction to describe.
    EXPECT_EQ(kernel_->lastCdb[1], 0x06);  // non-data protocol
    EXPECT_EQ(kernel_->lastCdb[2], 0x20);

    uint8_t data[1024] = {9, 8, 7};
    // The count register says 2 blocks, which at 512 bytes each matches the 1024-byte buffer.
    request.current = {0x03, 0x02, 0, 0x10, 0x00, 0xE0, 0x92};
    request.flags = ps::kAtaDrdyRequired | ps::kAtaDataOut;
    request.data = data;
    request.dataLength = sizeof data;
    ASSERT_EQ(ps::AtaPassThrough(handle, request, reply), 1);
    EXPECT_EQ(kernel_->last.dxfer_direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(kernel_->lastDataOut.size(), 1024u);
    EXPECT_EQ(kernel_->lastDataOut[2], 7);
    // No DMA flag was given, so the protocol is PIO data-out, 5, shifted left by one.
    EXPECT_EQ(kernel_->lastCdb[1], 0x0A);  // PIO out
    EXPECT_EQ(kernel_->lastCdb[14], 0x92);
    ps::CloseDrive(handle);
}

// The kernel's view of five disks: sda (SATA, queueing, holds /), sdb on
// USB, sdc beneath the device-mapper volume mounted on /home, sdd with the
// swap partition, sde with no device link.
class SgIoMachineTest : public SgIoTest {
  protected:
    // The base SetUp must run first, since it creates kernel_. Names are then listed in reverse to
    // show that drive numbers come from sorting: sda is 0 and sde is 4.
    void SetUp() override {
        SgIoTest::SetUp();
        kernel_->disks = {"sde", "sdd", "sdc", "sdb", "sda"};
        kernel_->root = dir_.path();
        // The bus is told from the device path: ata1 here makes a SATA disk, usb2 below a USB one.
        // A queue depth of 32 counts as command queueing, a depth of 1 does not.
        Device("sda", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "32");
        Device("sdb", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0",
               "1");
        Device("sdc", "devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "1");
        Device("sdd", "devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0", "1");
        // With no device link there is no path to judge by, and the tests expect the plain SCSI
        // bus type and no queueing.
        dir_.write("sys/block/sde/size", "1\n");
        // The partition's directory inside sda ties the mounted /dev/sda2 to its disk. Without it
        // the root file system could not be traced to drive 0.
        dir_.write("sys/block/sda/sda2/partition", "2\n");
        dir_.write("sys/block/sdd/sdd1/partition", "1\n");
        // Writing a file creates the sdc directory under slaves, which marks sdc as a disk beneath
        // dm-0.
        dir_.write("sys/block/dm-0/slaves/sdc/x", "");
        dir_.write("dev/dm-0", "");
        std::filesystem::create_directories(dir_.path() + "/dev/mapper");
        // The mount table names vg-home, but sys knows the volume as dm-0. The link has to be
        // followed to get from /home to dm-0 and on to sdc.
        std::filesystem::create_symlink("../dm-0", dir_.path() + "/dev/mapper/vg-home");
        dir_.write("proc/self/mounts",
                   "/dev/sda2 / ext4 rw 0 0\n/dev/mapper/vg-home /home xfs rw 0 0\n");
        dir_.write("proc/swaps", "Filename Type Size Used Priority\n/dev/sdd1 partition 9 0 -2\n");
    }
    // Writing queue_depth first creates the target directory, so the link does not dangle. The
    // link is relative to sys/block/<name>, from where ../../ leads back to sys inside the
    // temporary root.
    void Device(const std::string& name, const std::string& target, const char* queueDepth) {
        dir_.write("sys/" + target + "/queue_depth", std::string(queueDepth) + "\n");
        std::filesystem::create_directories(dir_.path() + "/sys/block/" + name);
        std::filesystem::create_directory_symlink("../../" + target,
                                                  dir_.path() + "/sys/block/" + name + "/device");
    }
    testsupport::TempDir dir_;
};

TEST_F(SgIoMachineTest, DrivesDescribeTheirBusQueueingAndSystemUse) {
    // Three ways to be a system disk appear here: drive 0 by a mounted partition, drive 2 through
    // a device-mapper volume and drive 3 by swap.
    struct Case {
        int number;
        uint8_t bus;
        bool queueing;
        bool system;
    } cases[] = {{0, ps::kBusTypeSata, true, true},
                 {1, ps::kBusTypeUsb, false, false},
                 {2, ps::kBusTypeSata, false, true},
                 {3, ps::kBusTypeSata, false, true},
                 {4, ps::kBusTypeScsi, false, false}};
    for (const Case& c : cases) {
        ps::DriveInfo info;
        ASSERT_EQ(ps::DescribeDrive(c.number, &info), 1) << c.number;
        EXPECT_EQ(info.busType, c.bus) << c.number;
        EXPECT_EQ(info.commandQueueing, c.queueing) << c.number;
        EXPECT_EQ(info.systemDisk, c.system) << c.number;
    }
    ps::DriveInfo info;
    EXPECT_EQ(ps::DescribeDrive(5, &info), 0);
    EXPECT_EQ(ps::DriveNumberOf("\\\\.\\PhysicalDrive1"), 1);
    // A well-formed name is not enough: there is no tenth disk, so the answer is -1, as for a
    // drive letter.
    EXPECT_EQ(ps::DriveNumberOf("\\\\.\\PhysicalDrive9"), -1);
    EXPECT_EQ(ps::DriveNumberOf("\\\\.\\E:"), -1);
}

TEST_F(SgIoMachineTest, TheMachinesOwnDisksNeverOpenForWriting) {
    // The disks holding the root file system, the /home volume and swap. Fixture Open asks for
    // write access, which is what gets them refused.
    for (int number : {0, 2, 3}) {
        EXPECT_EQ(Open(number), ps::kInvalidDriveHandle) << number;
        EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
    }
    EXPECT_TRUE(kernel_->opened.empty()) << "refused before the kernel is asked";
    // The refusal is about writing only; the root disk still opens for reading.
    ps::DriveHandle readOnly = ps::OpenDrive("\\\\.\\PhysicalDrive0", {false, false});
    EXPECT_NE(readOnly, ps::kInvalidDriveHandle);
    ps::CloseDrive(readOnly);
}

TEST_F(SgIoMachineTest, ALockHoldsTheDiskExclusivelyOnceForAllHandles) {
    ps::DriveHandle first = Open(1);
    ps::DriveHandle second = Open(1);
    ASSERT_NE(first, ps::kInvalidDriveHandle);
    ASSERT_NE(second, ps::kInvalidDriveHandle);
    // The two opens took descriptors 40 and 41. The first lock opens the disk a third time with
    // O_EXCL, and the second lock joins that claim, so the count below is 3 and not 4.
    ASSERT_EQ(ps::LockDrive(first), 1);
    ASSERT_EQ(ps::LockDrive(second), 1);
    EXPECT_EQ(ps::DismountDrive(second), 1);
    ASSERT_EQ(kernel_->opened.size(), 3u);
    EXPECT_EQ(kernel_->opened[2].first, "/dev/sdb");
    EXPECT_TRUE(kernel_->opened[2].second & O_EXCL);
    const int claim = 42;  // the third descriptor handed out
    // Closing a handle gives up its share of the claim, but the descriptor stays open as long as
    // the other handle holds its lock.
    ps::CloseDrive(first);
    EXPECT_EQ(std::count(kernel_->closed.begin(), kernel_->closed.end(), claim), 0);
    // The last holder lets go, and now the exclusive descriptor is closed, exactly once. A second
    // unlock finds nothing to release and returns 0.
    EXPECT_EQ(ps::UnlockDrive(second), 1);
    EXPECT_EQ(std::count(kernel_->closed.begin(), kernel_->closed.end(), claim), 1);
    EXPECT_EQ(ps::UnlockDrive(second), 0);
    EXPECT_EQ(ps::DismountDrive(second), 0) << "not locked";

    kernel_->openErrno = EBUSY;  // mounted, or held by another program
    // With no claim left, this lock needs a new exclusive open, so the kernel's refusal reaches
    // the caller as a sharing violation.
    EXPECT_EQ(ps::LockDrive(second), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    kernel_->openErrno = 0;
    ps::CloseDrive(second);
}

}  // namespace
