/*
 * Keeps a last error number for each thread and translates between errno, the Windows numbers and
 * their English texts. Other modules turn a failed call's errno into a number with ErrorFromErrno
 * and store it with SetLastError; a caller on the same thread reads it back with GetLastError and
 * can get words for it from SystemErrorText. The two conversions are pure lookups and leave the
 * stored number alone.
 */
#include "platform/error.h"

#include <cerrno>

namespace platform {

namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t GetLastError() {
    return t_lastError;
}
// The number stays until the next SetLastError on this thread, so it is to be read right after a
// call that reported failure.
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
        // Four causes share 5: EACCES, EPERM, a read-only file system and a folder where a file
        // was wanted. The number alone cannot tell them apart.
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kErrorAccessDenied;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        // errno does not say which way the data went, so a failed read arrives as 29 (write fault)
        // too; a caller that wants 30 has to set it itself.
        case EIO:
            return kErrorWriteFault;
        // A file or device that someone else holds is "in use" to Windows code.
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case ENODEV:
        case ENXIO:
            return kErrorDevNotExist;
        // This gives 183; a caller that needs 80 (file exists) must catch EEXIST before coming
        // here, as fs::CopyFile does.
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
        // An errno without a case becomes 29, so an unknown failure is not mistaken for success.
        default:
            return kErrorWriteFault;
    }
}

}  // namespace platform

namespace platform {

const char* SystemErrorText(uint32_t error) {
    // A switch over the enumeration, so that a number added to it without a
    // text is a compiler warning.
    switch (static_cast<SystemError>(error)) {
        case kErrorSuccess:
            return "The operation completed successfully.";
        case kErrorInvalidFunction:
            return "Incorrect function.";
        case kErrorFileNotFound:
            return "The system cannot find the file specified.";
        case kErrorPathNotFound:
            return "The system cannot find the path specified.";
        case kErrorAccessDenied:
            return "Access is denied.";
        case kErrorInvalidHandle:
            return "The handle is invalid.";
        case kErrorNotEnoughMemory:
            return "Not enough memory resources are available to process this command.";
        case kErrorInvalidData:
            return "The data is invalid.";
        case kErrorWriteFault:
            return "The system cannot write to the specified device.";
        case kErrorReadFault:
            return "The system cannot read from the specified device.";
        case kErrorGenFailure:
            return "A device attached to the system is not functioning.";
        case kErrorSharingViolation:
            return "The process cannot access the file because it is being used by another "
                   "process.";
        case kErrorHandleEof:
            return "Reached the end of the file.";
        case kErrorNotSupported:
            return "The request is not supported.";
        case kErrorDevNotExist:
            return "The specified network resource or device is no longer available.";
        case kErrorFileExists:
            return "The file exists.";
        case kErrorInvalidParameter:
            return "The parameter is incorrect.";
        case kErrorBrokenPipe:
            return "The pipe has been ended.";
        case kErrorDiskFull:
            return "There is not enough space on the disk.";
        case kErrorSemTimeout:
            return "The semaphore timeout period has expired.";
        case kErrorInsufficientBuffer:
            return "The data area passed to a system call is too small.";
        case kErrorInvalidName:
            return "The filename, directory name, or volume label syntax is incorrect.";
        case kErrorModNotFound:
            return "The specified module could not be found.";
        case kErrorProcNotFound:
            return "The specified procedure could not be found.";
        case kErrorDirNotEmpty:
            return "The directory is not empty.";
        case kErrorNotLocked:
            return "The segment is already unlocked.";
        case kErrorBusy:
            return "The requested resource is in use.";
        case kErrorAlreadyExists:
            return "Cannot create a file when that file already exists.";
        case kErrorPipeBusy:
            return "All pipe instances are busy.";
        case kErrorIoDevice:
            return "The request could not be performed because of an I/O device error.";
    }
    // Reached for a number outside the enumeration, such as 4. The cast above is valid for it
    // since SystemError has uint32_t as its fixed type. Callers must check for nullptr before
    // printing.
    return nullptr;
}

}  // namespace platform
