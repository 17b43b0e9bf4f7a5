// A text from a drive or a job made fit to stand in a file name: path
// separators, drive colons, wildcards and control bytes become '_', so that
// a serial number can never name another folder.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

inline std::string SafeFileNamePart7081(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) c = '_';
    }
    return out;
}
