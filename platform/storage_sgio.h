// The Linux backend of the storage seam: physical drive N is the N-th
// /dev/sd* disk in the kernel's name order, and every request goes down one
// SG_IO call (ATA task files as SAT ATA PASS-THROUGH(16)). The system calls
// sit behind SgIoSystem so that tests can check each sg_io_hdr it is given
// and answer it the way the kernel does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage.h"

struct sg_io_hdr;

namespace platform::storage {

class SgIoSystem {
  public:
    virtual ~SgIoSystem() = default;
    // Where /sys and /proc are read from: "" for this machine, a folder for
    // a fake tree.
    std::string root;
    // Names of the whole disks under /dev ("sda", "sdab"), in any order.
    virtual std::vector<std::string> DiskNames();
    // open(2): a descriptor, or -1 with *err set to the errno.
    virtual int Open(const std::string& path, int flags, int* err);
    // ioctl(fd, SG_IO, header): 0, or the errno of the failed call.
    virtual int SgIo(int fd, sg_io_hdr* header);
    virtual void Close(int fd);
};

// nullptr uses the real system calls.
std::shared_ptr<Backend> MakeSgIoBackend(std::shared_ptr<SgIoSystem> system = nullptr);

// "sd" names of whole disks in the kernel's order: shorter first, then
// alphabetical (sdz before sdaa). Partitions and other names are dropped.
std::vector<std::string> SortDiskNames(std::vector<std::string> names);

// The errno of a failed open or SG_IO call as a Windows number: ENODEV and
// ENXIO are a device gone (55), ETIMEDOUT 121, EACCES 5, EBUSY 32, ENOENT 2.
uint32_t StorageErrorFromErrno(int err);

}  // namespace platform::storage
