// One program per folder: an exclusive lock on a file in the folder, held for
// as long as the program runs. The kernel lets it go when the process ends,
// however it ends, so a crashed program never leaves its folder locked.
#pragma once

#include <string_view>

namespace platform {

class FolderLock {
  public:
    enum class Result {
        kLocked,         // this object holds the lock now
        kHeldElsewhere,  // another process (or another FolderLock) holds it
        kFailed,         // the lock file could not be opened; GetLastError() says why
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Locks lockFile (a program-built name; made when missing, its content
    // never read or changed) without waiting for a holder to let it go.
    Result Lock(std::string_view lockFile);
    void Unlock();
    bool IsLocked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace platform
