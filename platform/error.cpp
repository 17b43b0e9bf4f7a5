#include "platform/error.h"

#include <cerrno>

namespace platform {

namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t GetLastError() {
    return t_lastError;
}
void SetLastError(uint32_t error) {
    t_lastError = error;
}

uint32_t ErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EIO:
            return kErrorWriteFault;
        // A file or device that someone else holds is "in use" to Windows code.
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case ENODEV:
        case ENXIO:
            return kErrorDevNotExist;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
            return kErrorInvalidParameter;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        case ENAMETOOLONG:
            return kErrorInvalidName;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        default:
            return kErrorWriteFault;
    }
}

}  // namespace platform
