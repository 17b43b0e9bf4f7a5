/*
 * Answers queries about the library itself: its version numbers, its project tag and a flag stored
 * near the end of its own binary. The flag query asks the dynamic loader which file holds its own
 * code, then reads that file from disk, so the answer follows the file's contents rather than the
 * loaded image. Failures come back as 0, not as status codes.
 */
#include "quorix/info.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "quorix/builtin_keys.h"
#include "quorix/log.h"

namespace quorix {

namespace {

// The product version, from the build (quorix/CMakeLists.txt).
constexpr int kVersion[4] = {QUORIX_VERSION_MAJOR, QUORIX_VERSION_MINOR, QUORIX_VERSION_PATCH,
                             QUORIX_VERSION_TWEAK};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

int GetLibraryVersion(int version[4]) {
    // The path serves only as a precondition: when the loader cannot name the module, the version
    // array is left unwritten.
    if (!version || OwnModulePath().empty()) return 0;
    std::memcpy(version, kVersion, sizeof kVersion);
    return 1;
}

int GetProjectName(char* buffer, int* length) {
    if (!length) return 0;
    // A null buffer makes this a size query that stores 10, the tag's length without a terminator.
    // A copy leaves *length as it was.
    if (!buffer) {
        *length = static_cast<int>(kProjectNameLength);
        return 1;
    }
    if (*length < static_cast<int>(kProjectNameLength)) return 0;
    std::memcpy(buffer, kProjectName, kProjectNameLength);  // no terminator
    return 1;
}

int TcgStatusOfFile(const std::string& path, const uint8_t id[kAttributeIdSize]) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        QuorixLog("Open File failed, Error Code : 0x03");
        return 0;
    }
    // In a 5000-byte file the block starts at offset 3624. The identifier fills block bytes 0 to
    // 31 and the flag is bit 0 of byte 32.
    uint8_t block[kAttributeReadSize] = {};
    // A file too short to hold the block, or a short read, holds no identifier.
    const bool read = std::fseek(file.get(), -kAttributeBlockSize, SEEK_END) == 0 &&
                      std::fread(block, 1, sizeof block, file.get()) == sizeof block;
    int result = 0;
    if (!read || std::memcmp(block, id, kAttributeIdSize) != 0) {
        QuorixLog("Can't find Attribute GUID in Quorix.dll, Error Code : 0x04");
    } else if (block[kAttributeIdSize] & 1) {
        QuorixLog("TCG=TRUE");
        result = 1;
    }
    file.reset();
    QuorixLog("Do_Get_Quorix_TCG_Status End");
    return result;
}

int Do_Get_Quorix_TCG_Status() {
    QuorixLog("Do_Get_Quorix_TCG_Status entry");
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Do_Get_Quorix_TCG_Status), &info) == 0) {
        QuorixLog("GetModuleHandle failed, Error Code : 0x01");
        return 0;
    }
    if (!info.dli_fname || !*info.dli_fname) {
        QuorixLog("GetModuleFileName failed, Error Code : 0x02");
        return 0;
    }
    return TcgStatusOfFile(info.dli_fname, kBuiltinKeys.attributeId);
}

}  // namespace quorix
