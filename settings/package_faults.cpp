/*
 * Turns a Quorix status number into a sentence for the operator by looking again at the package
 * and the program folder. The package is read once into memory and its header parsed into file
 * names and the total size it promises. The status then picks the sentence: a failed signature
 * check uses the promised size, and a failed file creation uses the names to probe the folders.
 * That probing touches the disk, since it makes missing folders and a short-lived test file.
 */
#include "settings/package_faults.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "devio/byte_helpers.h"
#include "platform/fs.h"
#include "quorix/package_format.h"
#include "quorix/quorix.h"

namespace {

// The file Quorix rewrites on every start, whatever stands there.
constexpr std::string_view kRewrittenName = "ISP7093.bin";

// Does no bounds check of its own: the caller must know that four bytes stand at this offset.
// ReadHeader makes sure of it with its size test and its test of the table's end.
uint32_t U32(std::string_view bytes, uint64_t at) {
    return Le32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

// The files' names as the library reads them, and the bytes the header says the
// whole file holds (its data and the signature behind it); false when the
// header itself runs past the file.
bool ReadHeader(std::string_view file, std::vector<std::string>& names, uint64_t& extent) {
    if (file.size() < 8) return false;
    const uint64_t count = U32(file, 4);
    // Each file has an 8-byte entry, data size then name length, and the names follow the table.
    // With two files the entries start at 8 and 16 and the first name at 24. The sum is 64-bit, so
    // a damaged count cannot wrap round and pass the next test.
    uint64_t namePos = 8 + 8 * count;
    if (namePos > file.size()) return false;
    // The data starts at a whole sector and each file's size is added to it: 3 sectors and files
    // of 100 and 50 bytes end at 3 sectors plus 150.
    uint64_t dataEnd = uint64_t{U32(file, 0)} * quorix::kPackageSectorSize;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t nameLength = U32(file, 12 + 8 * i);
        if (namePos + nameLength > file.size()) return false;
        std::string name(file.substr(namePos, nameLength));
        // Cuts at the first NUL; without one, find gives npos and the full length stands.
        name.resize(std::min(name.size(), name.find('\0')));
        names.push_back(std::move(name));
        namePos += nameLength;
        dataEnd += U32(file, 8 + 8 * i);
    }
    // The larger end counts, so a sector number too small for the names still gives an extent that
    // covers them.
    extent = std::max(dataEnd, namePos) + quorix::kPackageSignatureSize;
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Whether a new file can be made in folder, as the library makes each one
// (a temporary file beside its target, then renamed).
bool FolderTakesFiles(const std::string& folder) {
    // The result is not looked at: a folder that could not be made shows itself when the probe
    // file fails.
    platform::fs::CreateDirectories(folder);
    const std::string probe = folder + "\\.mastrel-write-probe";
    const platform::fs::FileHandle file =
        platform::fs::CreateFile(probe, platform::fs::Disposition::kCreateAlways);
    if (file == platform::fs::kInvalidFileHandle) return false;
    platform::fs::CloseHandle(file);
    platform::fs::DeleteFile(probe);
    return true;
}

// The first file of the package that the library writes (one it rewrites,
// or one not there yet) and cannot: what stops it, or empty.
std::string UnwritableFile(const std::vector<std::string>& names,
                           const std::string& programFolder) {
    for (const std::string& name : names) {
        const std::string target = programFolder + "\\" + name;
        const bool rewritten = target.find(kRewrittenName) != std::string::npos;
        // A file that already stands and is not rewritten cannot be the one that failed, so it is
        // passed over.
        if (!rewritten && platform::fs::Exists(target)) continue;
        if (platform::fs::IsDirectory(target)) {
            return target + " could not be written from Package.pkg: a folder stands in its place";
        }
        const std::string folder = FolderOf(target);
        if (!FolderTakesFiles(folder)) {
            return target + " could not be written from Package.pkg: its folder " + folder +
                   " cannot be written";
        }
    }
    return {};
}

}  // namespace

std::string PackageFaultCause(const std::string& packagePath, const std::string& programFolder,
                              int status) {
    std::string file;
    const bool read = platform::fs::ReadFile(packagePath, file);
    std::vector<std::string> names;
    uint64_t extent = 0;
    // After a failed read or parse the names may be incomplete and extent is 0, so both are used
    // only when this is true.
    const bool header = read && ReadHeader(file, names, extent);
    const std::string size = std::to_string(file.size());
    switch (status) {
        case QUORIX_OPEN_FAILED:
            return packagePath + " cannot be opened";
        case QUORIX_FILE_TOO_LARGE:
        case QUORIX_READ_SHORT:
            return packagePath + " could not be read whole (it changed while it was read)";
        case QUORIX_NO_MEMORY:
            return packagePath + " is too large to be read into memory";
        case QUORIX_HASH_FAILED:
            return packagePath + ": the digest for its signature check could not be computed";
        case QUORIX_SIGN_FAILED:
            return packagePath + ": Quorix's key for the signature check could not be made";
        case QUORIX_BAD_SIGNATURE:
            // Without the test of read, a package that could not be read here would count as cut
            // short, since its header fails too.
            if (read && (!header || extent > file.size())) {
                return packagePath + " is cut short: its header names " +
                       (header ? std::to_string(extent) + " bytes" : "more than its bytes") +
                       ", the file holds " + size + "; the signature check failed";
            }
            return packagePath +
                   " failed the signature check: it was changed or damaged after it was signed, "
                   "or signed with another key";
        case QUORIX_BAD_LAYOUT:
            if (read && file.size() < quorix::kPackageSignatureSize) {
                return packagePath + " is too short: its " + size +
                       " bytes cannot hold the 256-byte signature";
            }
            return packagePath +
                   " failed the layout check: its header names files, names or data outside "
                   "the signed part (the package is damaged)";
        case QUORIX_CREATE_FAILED:
            // The probe may find nothing wrong by now; the general sentence below then answers.
            if (std::string why = header ? UnwritableFile(names, programFolder) : "";
                !why.empty()) {
                return why;
            }
            return "A file of " + packagePath + " could not be written under " + programFolder;
        case QUORIX_WRITE_SHORT:
            return "A file of " + packagePath + " was written short under " + programFolder +
                   " (is the disk full?)";
        default:
            return {};
    }
}
