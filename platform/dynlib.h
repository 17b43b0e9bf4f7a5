// Shared libraries by their Windows names: "\Quorix\Quorix.dll" under the
// program folder loads libQuorix.so from that folder (Quorix.so is tried next).
#pragma once

#include <string>
#include <string_view>

namespace platform::dynlib {

using Handle = void*;

// The Linux file that a Windows library name stands for.
std::string MapLibraryName(std::string_view name);

// nullptr with GetLastError() 126 when the library cannot be loaded.
Handle LoadLibrary(std::string_view name);
// nullptr with GetLastError() 127 when the export is missing.
void* GetProcAddress(Handle library, const char* name);
// The export by its name as written, else with a leading underscore.
void* BindExport(Handle library, const char* name);
int FreeLibrary(Handle library);

// The loader's last message, for logs.
std::string LastLoadError();

}  // namespace platform::dynlib
