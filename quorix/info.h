// The library's information queries: product version, build tag and the TCG
// flag of the attribute block at the end of the library's own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorix {

inline constexpr char kProjectName[] = "VX7093_B27";
inline constexpr size_t kProjectNameLength = sizeof kProjectName - 1;
inline constexpr long kAttributeBlockSize = 1376;  // distance from the file's end
inline constexpr size_t kAttributeReadSize = 1056;
inline constexpr size_t kAttributeIdSize = 32;

int GetLibraryVersion(int version[4]);
int GetProjectName(char* buffer, int* length);

// The file this code was loaded from (the library, or the program it is
// linked into); empty when the loader cannot tell.
std::string OwnModulePath();

// 1 when the file ends in an attribute block with this identifier and flag
// bit 0 set; 0 otherwise (and for a file too short to hold the block).
int TcgStatusOfFile(const std::string& path, const uint8_t id[kAttributeIdSize]);
int Do_Get_Quorix_TCG_Status();

}  // namespace quorix
