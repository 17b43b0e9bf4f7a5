// Files and folders by the names the program builds: the program folder plus
// Windows-style relative names ("\Config\%s.ini"), drive-letter names
// ("C:\VRX_Port_Info\BypassVol.map") and ordinary Linux paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// The folder of the running executable, without a trailing separator.
// MASTREL_HOME overrides it (tests and the demo kit).
std::string ProgramFolder();

// Tests point the program folder somewhere else; an empty text returns to the
// normal rule.
void SetProgramFolderForTesting(std::string folder);

// Where drive-letter names live: MASTREL_DRIVES, else "<program folder>/drives".
// "C:\X\y.map" maps to "<root>/C/X/y.map".
std::string DriveRoot();

// A program-built name as a real path: backslashes become slashes, a drive
// letter maps under DriveRoot(), and each component that does not exist as
// written is looked up without regard to case (the first match in name order).
// Components that match nothing are kept as written, so the result is also the
// path to create.
std::string MapPath(std::string_view name);

bool Exists(std::string_view name);
bool IsDirectory(std::string_view name);
// Size in bytes, or -1 when the file cannot be read.
int64_t FileSize(std::string_view name);

// Windows results: 1 success, 0 failure with GetLastError() set.
// CreateDirectory makes one level (183 when it exists, 3 when the parent is missing);
// CreateDirectories makes every missing level and succeeds when the folder exists.
int CreateDirectory(std::string_view name);
int CreateDirectories(std::string_view name);
int CopyFile(std::string_view from, std::string_view to, bool failIfExists);
int DeleteFile(std::string_view name);
int MoveFile(std::string_view from, std::string_view to);
int RemoveDirectory(std::string_view name);

// fopen on the mapped name, with the Windows run-time's modes: without "b"
// the file is in text mode ("\n" written as CR LF, CR LF read as "\n", a
// Ctrl-Z ends the input), with "b" bytes pass unchanged.
FILE* OpenFile(std::string_view name, const char* mode);

// Whole-file helpers. ReadFile gives false when the file cannot be read.
bool ReadFile(std::string_view name, std::string& out);
// Writes through a temporary file in the same folder, flushed and renamed over
// the target, so a crash or a full disk leaves either the old or the new file.
int WriteFileAtomic(std::string_view name, std::string_view data);

struct DirEntry {
    std::string name;  // file name only
    bool isDirectory = false;
    uint64_t size = 0;
};

// FindFirstFile/FindNextFile: the entries of a folder whose names match the
// last component's wildcard ('*' and '?', case-insensitive), "." and ".."
// left out, sorted by name so that every run lists in the same order.
std::vector<DirEntry> FindFiles(std::string_view pattern);

// Matches a name against a Windows wildcard pattern, ignoring case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// A raw file handle, for files that a run keeps open (the per-port debug logs).
using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFileHandle = -1;

enum class Disposition { kCreateAlways, kOpenAlways, kOpenExisting };
FileHandle CreateFile(std::string_view name, Disposition disposition, bool append = false);
// 1 when all of length was written, 0 otherwise (GetLastError() set).
int WriteFile(FileHandle handle, const void* data, uint32_t length, uint32_t* written);
int CloseHandle(FileHandle handle);

}  // namespace platform::fs
