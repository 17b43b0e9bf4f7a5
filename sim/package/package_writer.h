// Writes "Package.pkg", the signed package of firmware files that Quorix
// verifies and unpacks: the inverse of its reader (layout in
// quorix/package_format.h, shared header-only; sim does not link Quorix).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::package {

struct PackageFile {
    std::string name;  // relative to the program folder, e.g. "Firmware\7093\Shim.bin"
    std::string data;  // the file's bytes
};

// The unsigned part: header padded with zeros to whole sectors, then the
// contents. Nothing, with *error set, for a name the reader refuses (empty,
// 256 bytes or more, rooted, a drive, a ".." step) or sizes beyond 32 bits.
std::optional<std::string> LayOut(const std::vector<PackageFile>& files,
                                  std::string* error = nullptr);

// The 256-byte signature of an unsigned part with a PEM RSA-2048 private key.
std::optional<std::string> Sign(std::string_view body, std::string_view privateKeyPem,
                                std::string* error = nullptr);

// LayOut + Sign: the whole package.
std::optional<std::string> Build(const std::vector<PackageFile>& files,
                                 std::string_view privateKeyPem, std::string* error = nullptr);

// Build and write atomically to `path` (a program-built name is mapped);
// false with *error set when it cannot be built or written.
bool WritePackage(std::string_view path, const std::vector<PackageFile>& files,
                  std::string_view privateKeyPem, std::string* error = nullptr);

}  // namespace sim::package
