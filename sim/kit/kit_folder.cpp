#include "sim/kit/kit_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/fs.h"

namespace simkit {

bool MakeKitFolder(const std::string& folder, std::string* failure) {
    // The folder as the kit's files are written (platform::fs maps the names),
    // made by the standard library, which keeps the system's reason.
    const std::filesystem::path path = platform::fs::MapPath(folder);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!error && std::filesystem::is_directory(path, error)) return true;
    if (failure) {
        *failure = "Can't create " + folder + ": " +
                   (error ? error.message() : std::string("a file of that name is in the way"));
    }
    return false;
}

}  // namespace simkit
