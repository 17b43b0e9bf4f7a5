// The program folder and whole files in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// "<a><b>" into out (size bytes); false, with out empty, when it does not
// fit, so that a cut path is never used.
inline bool JoinText(char* out, size_t size, const char* a, const char* b) {
    const int n = std::snprintf(out, size, "%s%s", a, b);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0) out[0] = '\0';
        return false;
    }
    return true;
}

// The folder of the running program, without a trailing separator. The whole
// buffer is zeroed first; a folder that does not fit leaves an empty text and
// returns 0, so nobody builds paths on a cut folder. 1 otherwise.
int GetProgramFolder(char* buffer, size_t size);

// Reads the whole file into buffer. The number of bytes read, or -1 when the
// buffer is null, the file cannot be opened or does not fit.
int ReadWholeFile(const char* path, void* buffer, uint32_t bufferSize);

// Copies the ISP image ("\CSS\ISP7093_ori.bin" with [OPTION] IntelL06B, else
// "\CSS\ISP7093.bin") to "\File For Linux Tool\DLMicroCode.bin". 1 when copied.
int CopyIspForLinuxTool();

namespace devio_detail {
// How a whole-file read ended.
enum class FileRead { kWhole, kShort, kCannotOpen, kNoSize, kTooLarge };

// Opens path, measures it and, when it holds at most capacity bytes (none at
// all for a null buffer), reads it into buffer; *bytesRead gets the count.
// The file is closed again before this returns.
FileRead ReadFileInto(const char* path, void* buffer, uint64_t capacity, size_t* bytesRead);
}  // namespace devio_detail
