#include "quorix/package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/fs.h"
#include "quorix/builtin_keys.h"
#include "quorix/key_context.h"
#include "quorix/log.h"
#include "quorix/quorix.h"

namespace quorix {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The file that the ISP firmware comes from is always rewritten.
constexpr char kRewriteSlots[1][kRewriteSlotSize] = {"ISP7093.bin"};

// A name as the program takes it: copied into a zero-filled buffer, so it
// ends at its first zero byte, if any.
std::string_view PackageName(const uint8_t* at, size_t length) {
    const std::string_view name(reinterpret_cast<const char*>(at), length);
    return name.substr(0, name.find('\0'));
}

// Every entry, name and data extent inside the signed part. The reader takes
// names from behind the entries and data from the header's sector count,
// each on its own, so a count that does not cover the names is read as it
// stands rather than refused.
bool LayoutIsSound(const uint8_t* package, size_t signedLength) {
    if (signedLength < 8) return false;
    const uint64_t dataStart = uint64_t{ReadU32(package)} * kPackageSectorSize;
    const uint64_t count = ReadU32(package + 4);
    const uint64_t namesStart = 8 + 8 * count;
    if (dataStart > signedLength || namesStart > signedLength) return false;
    uint64_t namePos = namesStart;
    uint64_t dataEnd = dataStart;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = package + 8 + 8 * i;
        const uint64_t nameLength = ReadU32(entry + 4);
        if (nameLength > kMaxPackageNameLength || namePos + nameLength > signedLength) return false;
        if (!IsSafePackageName(PackageName(package + namePos, static_cast<size_t>(nameLength))))
            return false;
        namePos += nameLength;
        dataEnd += ReadU32(entry);
        if (dataEnd > signedLength) return false;
    }
    return true;
}

// Writes a file through a temporary file in its folder and a rename, so that
// a crash or a full disk never leaves half a file (which the next start
// would keep as it is): 8 when it cannot be created, 9 when written short.
int ReplaceFile(const std::string& path, const uint8_t* data, size_t size) {
    const size_t slash = path.rfind('/');
    // A short temporary name: the target's own name may already be as long
    // as a name can be.
    std::string temp = path.substr(0, slash + 1) + ".quorix-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return QUORIX_CREATE_FAILED;
    struct stat st;
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == size && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return QUORIX_WRITE_SHORT;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return QUORIX_CREATE_FAILED;
    }
    return QUORIX_DONE;
}

}  // namespace

int ReadFileToBuffer(const char* path, uint8_t* buffer, uint64_t* length) {
    if (!path || !length) return QUORIX_OPEN_FAILED;
    File file(platform::fs::OpenFile(path, "rb"));
    struct stat st;
    if (!file || ::fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return QUORIX_OPEN_FAILED;
    if (fseeko(file.get(), 0, SEEK_END) != 0) return QUORIX_READ_SHORT;
    const off_t end = ftello(file.get());
    if (end < 0) return QUORIX_READ_SHORT;
    const auto size = static_cast<uint64_t>(end);
    if (!buffer) {
        *length = size;
        return QUORIX_DONE;
    }
    if (*length < size) return QUORIX_FILE_TOO_LARGE;
    if (fseeko(file.get(), 0, SEEK_SET) != 0) return QUORIX_READ_SHORT;
    if (std::fread(buffer, 1, static_cast<size_t>(size), file.get()) != size)
        return QUORIX_READ_SHORT;
    return QUORIX_DONE;
}

int VerifyPackage(const uint8_t* package, size_t size, const uint8_t* modulus,
                  size_t modulusLength) {
    if (size < kPackageSignatureSize) return QUORIX_BAD_LAYOUT;
    const size_t signedLength = size - kPackageSignatureSize;
    uint8_t digest[kDigestSize];
    if (!Sha256(package, signedLength, digest) || !Sha256(digest, sizeof digest, digest))
        return QUORIX_HASH_FAILED;
    CRSAKeyContext context;
    if (!context.ImportPublicModulus(modulus, modulusLength)) {
        QuorixLog("Import PubKey for verify fail");
        return QUORIX_SIGN_FAILED;
    }
    if (!context.VerifyDigest(package + signedLength, kPackageSignatureSize, digest))
        return QUORIX_BAD_SIGNATURE;
    return QUORIX_DONE;
}

int UnpackFramePackage(const uint8_t* package, size_t signedLength, const std::string& folder,
                       int slotCount, const char (*slots)[kRewriteSlotSize]) {
    if (!LayoutIsSound(package, signedLength)) return QUORIX_BAD_LAYOUT;

    const uint32_t count = ReadU32(package + 4);
    size_t namePos = 8 + size_t{8} * count;
    size_t dataPos = size_t{ReadU32(package)} * kPackageSectorSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = package + 8 + size_t{8} * i;
        const size_t size = ReadU32(entry);
        const size_t nameLength = ReadU32(entry + 4);
        const std::string name(PackageName(package + namePos, nameLength));
        const uint8_t* data = package + dataPos;
        namePos += nameLength;
        dataPos += size;

        // The rewrite test reads the target as the program builds it.
        const std::string target = folder + "\\" + name;
        bool forced = false;
        for (int s = 0; s < slotCount && !forced; ++s) {
            const size_t slotLength = strnlen(slots[s], kRewriteSlotSize);
            forced = slotLength > 0 &&
                     target.find(std::string_view(slots[s], slotLength)) != std::string::npos;
        }
        const std::string path = platform::fs::MapPath(folder + "/" + name);
        std::error_code ignored;  // a folder that cannot be made fails the create below
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

        if (!forced) {
            if (File existing{std::fopen(path.c_str(), "rb")}) continue;
        }
        if (int status = ReplaceFile(path, data, size); status != QUORIX_DONE) return status;
    }
    return QUORIX_DONE;
}

int DecryptFrameImage(const char* packagePath, const uint8_t* modulus, size_t modulusLength,
                      const std::string& folder) {
    uint64_t size = 0;
    if (int status = ReadFileToBuffer(packagePath, nullptr, &size); status != QUORIX_DONE)
        return status;
    if (size < kPackageSignatureSize) return QUORIX_BAD_LAYOUT;
    if (size > SIZE_MAX) return QUORIX_NO_MEMORY;
    // calloc: zero-filled without a pass of its own over a fresh allocation.
    std::unique_ptr<uint8_t, FreeDeleter> buffer(
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
    if (!buffer) return QUORIX_NO_MEMORY;
    uint64_t capacity = size;
    if (int status = ReadFileToBuffer(packagePath, buffer.get(), &capacity); status != QUORIX_DONE)
        return status;
    const auto length = static_cast<size_t>(size);
    if (int status = VerifyPackage(buffer.get(), length, modulus, modulusLength);
        status != QUORIX_DONE)
        return status;
    return UnpackFramePackage(buffer.get(), length - kPackageSignatureSize, folder, 1,
                              kRewriteSlots);
}

int DecryptFrameImage(const char* packagePath) {
    return DecryptFrameImage(packagePath, kBuiltinKeys.packageModulus,
                             sizeof kBuiltinKeys.packageModulus, platform::fs::ProgramFolder());
}

}  // namespace quorix
