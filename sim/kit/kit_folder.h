// The folders of a kit, made with every missing level above them; a folder
// that cannot be made is told with its path and the system's reason.
#pragma once

#include <string>

namespace simkit {

// Makes folder (and the folders above it); true when it is there. Otherwise
// failure says "Can't create <folder>: <the system's reason>".
bool MakeKitFolder(const std::string& folder, std::string* failure);

}  // namespace simkit
