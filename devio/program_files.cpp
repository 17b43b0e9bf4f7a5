#include "devio/program_files.h"

#include <climits>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "state/setting_flags.h"

int GetProgramFolder(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::memset(buffer, 0, size);
    std::string folder = platform::fs::ProgramFolder();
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
