#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"

namespace platform {

FolderLock::~FolderLock() {
    Unlock();
}

FolderLock::Result FolderLock::Lock(std::string_view lockFile) {
    Unlock();
    const std::string path = fs::MapPath(lockFile);
    // Not O_TRUNC, and never removed: a file that stays is harmless, while
    // removing it could let a third program lock a fresh file beside a holder.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return Result::kFailed;
    }
    // flock belongs to the open file: a second open in this process conflicts
    // like another process would, and the lock ends with the last descriptor.
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            SetLastError(kErrorSharingViolation);
            return Result::kHeldElsewhere;
        }
        SetLastError(ErrorFromErrno(err));
        return Result::kFailed;
    }
    fd_ = fd;
    SetLastError(kErrorSuccess);
    return Result::kLocked;
}

void FolderLock::Unlock() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
