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

// 1 when the file was written whole; 0 otherwise.
int WriteBufferToFile(const char* path, const void* buffer, uint32_t length);
// Appends text (created when missing) in text mode, each "\n" written as
// CR LF. 1, or 0 when it cannot be opened or written.
int AppendTextToFile(const char* path, const char* text);
// Reads the whole file into buffer. 1, or 0 when it cannot be opened, does not
// fit or cannot be read; with showError an error box tells which.
int LoadFileToBuffer(const char* path, void* buffer, uint32_t bufferSize, int showError);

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
