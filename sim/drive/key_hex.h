// The text of a key file of the kit's key sets (isp_key.hex): hexadecimal
// digits, any blanks or punctuation between them, and comment lines that
// start with '#'. Shared by the kit, which reads the file, and the simulated
// drive, which is built with the demo set's key in it.
#pragma once

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The key's bytes; nullopt unless the text holds exactly `size` of them.
inline std::optional<std::string> KeyHexBytes(std::string_view text, size_t size) {
    std::string digits;
    bool comment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') comment = false;
        if (c == '#' && (i == 0 || text[i - 1] == '\n')) comment = true;
        if (!comment && std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    if (digits.size() != 2 * size) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes += static_cast<char>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace sim
