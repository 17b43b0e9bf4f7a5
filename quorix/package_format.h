// The layout rules of "Package.pkg" that its reader (the library) and its
// writer (sim/package) share. Header-only, with no link dependency.
//   0            header size in 512-byte sectors (hs)
//   4            file count (n)
//   8            n entries of { u32 file size, u32 name length }
//   8 + 8n       the names back to back, no terminators (backslash paths)
//   hs * 512     the files' contents back to back, in entry order
//   end - 256    RSA signature over PKCS#1 v1.5 / SHA-256 DigestInfo of
//                SHA-256(SHA-256(every byte before it))
// All numbers u32 little-endian.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorix {

inline constexpr size_t kPackageSignatureSize = 256;
inline constexpr size_t kPackageSectorSize = 512;
// Names must leave room for their terminator in a 256-byte buffer.
inline constexpr size_t kMaxPackageNameLength = 255;

// A name that stays inside the program folder: not empty, shorter than 256
// bytes, no zero byte, no root or drive, no ".." step.
constexpr bool IsSafePackageName(std::string_view name) {
    if (name.empty() || name.size() > kMaxPackageNameLength) return false;
    if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos)
        return false;
    if (name.front() == '\\' || name.front() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace quorix
