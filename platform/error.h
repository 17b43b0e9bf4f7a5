// Windows-numbered system errors: the code above this layer reports and compares
// these numbers, so every platform module speaks them instead of errno.
#pragma once

#include <cstdint>

namespace platform {

enum SystemError : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidData = 13,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorNotSupported = 50,
    kErrorDevNotExist = 55,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorBrokenPipe = 109,
    kErrorSemTimeout = 121,
    kErrorInsufficientBuffer = 122,
    kErrorInvalidName = 123,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorDirNotEmpty = 145,
    kErrorNotLocked = 158,
    kErrorBusy = 170,
    kErrorAlreadyExists = 183,
    kErrorPipeBusy = 231,
    kErrorIoDevice = 1117,
};

// The calling thread's last error, like the Windows call of the same name.
uint32_t GetLastError();
void SetLastError(uint32_t error);

// The system's text for an error number ("Access is denied."), or nullptr
// for a number this layer never gives.
const char* SystemErrorText(uint32_t error);

// Maps an errno value to the Windows number the code above expects.
uint32_t ErrorFromErrno(int err);

}  // namespace platform
