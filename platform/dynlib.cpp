/*
 * Loads shared libraries for callers that use Windows names and Windows error numbers. Candidates
 * turns a name into one or two Linux paths, LoadLibrary tries them in order with dlopen, and the
 * handle then serves the export lookups until FreeLibrary. The loader's text for a failed load is
 * kept per thread.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace platform::dynlib {

namespace {
thread_local std::string t_lastLoadError;

// "X.dll" -> candidates "libX.so" then "X.so", in the folder the name gives.
void Candidates(std::string_view name, std::string& first, std::string& second) {
    std::string mapped = fs::MapPath(name);
    auto slash = mapped.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : mapped.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
    // "X.dll" loses four characters and gives libX.so, then X.so. A name that already ends in .so
    // is taken as written, and the empty second tells the callers there is nothing more to try.
    if (EndsWithNoCase(file, ".dll")) file.resize(file.size() - 4);
    if (EndsWithNoCase(file, ".so")) {
        first = folder + file;
        second.clear();
        return;
    }
    first = folder + "lib" + file + ".so";
    second = folder + file + ".so";
}
}  // namespace

std::string MapLibraryName(std::string_view name) {
    std::string first, second;
    Candidates(name, first, second);
    // When neither file exists the first candidate comes back.
    if (!second.empty() && !fs::Exists(first) && fs::Exists(second)) return second;
    return first;
}

Handle LoadLibrary(std::string_view name) {
    std::string first, second;
    Candidates(name, first, second);
    // A bare name ("x.so") would make dlopen search the system; the program
    // only ever loads libraries from the folder it names.
    auto qualify = [](const std::string& p) {
        return p.find('/') == std::string::npos ? "./" + p : p;
    };
    // RTLD_NOW makes unresolved function symbols fail the load here and not at a later call.
    Handle h = ::dlopen(qualify(first).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && !second.empty()) {
        h = ::dlopen(qualify(second).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!h) {
        // dlerror speaks of the latest dlopen, so after two tries the text is about the second.
        const char* err = ::dlerror();
        t_lastLoadError = err ? err : "cannot load " + first;
        SetLastError(kErrorModNotFound);
    }
    return h;
}

void* GetProcAddress(Handle library, const char* name) {
    if (!library || !name) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    ::dlerror();
    void* sym = ::dlsym(library, name);
    if (!sym) SetLastError(kErrorProcNotFound);
    return sym;
}

void* BindExport(Handle library, const char* name) {
    if (void* sym = GetProcAddress(library, name)) return sym;
    std::string underscored = std::string("_") + name;
    return GetProcAddress(library, underscored.c_str());
}

int FreeLibrary(Handle library) {
    if (!library) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    return ::dlclose(library) == 0 ? 1 : 0;
}

std::string LastLoadError() {
    return t_lastLoadError;
}

}  // namespace platform::dynlib
