/*
 * Finds the program folder and reads, writes, appends and copies whole files, reporting the
 * outcome through return values. Both buffer readers go through ReadFileInto, which opens,
 * measures, checks the size against the buffer and reads in one call; they differ in what they
 * make of its result.
 */
#include "devio/program_files.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

int GetProgramFolder(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::memset(buffer, 0, size);
    std::string folder = platform::fs::ProgramFolder();
    // An equal length is refused too, because the terminator left by memset needs one byte: 10
    // characters need a size of 11.
    if (folder.size() >= size) return 0;
    std::memcpy(buffer, folder.data(), folder.size());
    return 1;
}

int ReadWholeFile(const char* path, void* buffer, uint32_t bufferSize) {
    if (buffer == nullptr || path == nullptr) return -1;
    // The count comes back as an int: a longer file is refused like one that
    // does not fit.
    const uint64_t capacity = bufferSize < INT32_MAX ? bufferSize : INT32_MAX;
    size_t read = 0;
    switch (devio_detail::ReadFileInto(path, buffer, capacity, &read)) {
        case devio_detail::FileRead::kWhole:
        // A short read returns the bytes it got, so a caller that needs the whole file has to
        // compare the count; LoadFileToBuffer treats this case as a failure.
        case devio_detail::FileRead::kShort:
            return static_cast<int>(read);
        default:
            return -1;
    }
}

int CopyIspForLinuxTool() {
    const std::string folder = platform::fs::ProgramFolder();
    const char* source = SettingFlags.IntelL06B ? "\\CSS\\ISP7093_ori.bin" : "\\CSS\\ISP7093.bin";
    return platform::fs::CopyFile(folder + source,
                                  folder + "\\File For Linux Tool\\DLMicroCode.bin", false);
}

namespace devio_detail {

FileRead ReadFileInto(const char* path, void* buffer, uint64_t capacity, size_t* bytesRead) {
    *bytesRead = 0;
    FILE* file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) return FileRead::kCannotOpen;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return FileRead::kNoSize;
    }
    // A null buffer has room for 0 bytes, so an empty file still ends as kWhole and a longer one
    // as kTooLarge before fread could touch the pointer.
    if (static_cast<uint64_t>(size) > (buffer == nullptr ? 0 : capacity)) {
        std::fclose(file);
        return FileRead::kTooLarge;
    }
    const size_t wanted = static_cast<size_t>(size);
    if (wanted != 0) *bytesRead = std::fread(buffer, 1, wanted, file);
    std::fclose(file);
    return *bytesRead == wanted ? FileRead::kWhole : FileRead::kShort;
}

}  // namespace devio_detail

int WriteBufferToFile(const char* path, const void* buffer, uint32_t length) {
    if (path == nullptr || (buffer == nullptr && length != 0)) return 0;
    FILE* file = platform::fs::OpenFile(path, "wb+");
    if (file == nullptr) return 0;
    // A zero length skips fwrite, which leaves an empty file and allows a null buffer.
    bool ok = length == 0 || std::fwrite(buffer, 1, length, file) == length;
    // Buffered bytes may be written out as late as fclose, so an error there, such as a full disk,
    // turns the result into 0.
    if (std::fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}

int AppendTextToFile(const char* path, const char* text) {
    if (path == nullptr || text == nullptr) return 0;
    FILE* file = platform::fs::OpenFile(path, "a");
    if (file == nullptr) return 0;
    const size_t length = std::strlen(text);
    // fwrite counts the characters handed to it, not the extra CR bytes of text mode, so the
    // comparison with strlen holds.
    bool ok = length == 0 || std::fwrite(text, 1, length, file) == length;
    if (std::fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}

int LoadFileToBuffer(const char* path, void* buffer, uint32_t bufferSize, int showError) {
    if (path == nullptr) return 0;
    size_t read = 0;
    char text[1024];
    switch (devio_detail::ReadFileInto(path, buffer, bufferSize, &read)) {
        case devio_detail::FileRead::kWhole:
            return 1;
        case devio_detail::FileRead::kCannotOpen:
            if (!showError) return 0;
            std::snprintf(text, sizeof text, "Can't open %s, please check.", path);
            break;
        case devio_detail::FileRead::kTooLarge:
            if (!showError) return 0;
            std::snprintf(text, sizeof text,
                          "%s is larger than the buffer (%u bytes), please check.", path,
                          bufferSize);
            break;
        default:
            // A file that cannot be measured or read whole fails without a box.
            return 0;
    }
    // The two cases that break out of the switch have filled text; the others have returned
    // already.
    ui::MessageBox(text, "ERROR");
    return 0;
}
