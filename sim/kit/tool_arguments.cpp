/*
 * Checks command-line values for the tools and gives a value or nothing, with no message of its
 * own except the refusal text for a folder. The port and pause readers only add their range to
 * ParseNumberIn.
 */
#include "sim/kit/tool_arguments.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace simkit {

std::optional<int> ParseNumberIn(std::string_view text, int low, int high) {
    // from_chars takes no blank or "+" but does take a leading "-"; a value
    // here is never written with a sign.
    if (text.empty() || text[0] == '-') return std::nullopt;
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that isn't a digit, so "3x" reads 3 but leaves at
    // short of end. A number too big for int comes back as an error.
    if (error != std::errc() || at != end || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<int> ParseComPort(std::string_view text) {
    return ParseNumberIn(text, kFirstComPort, kLastComPort);
}

std::optional<int> ParseGapMs(std::string_view text) {
    return ParseNumberIn(text, 0, kLongestGapMs);
}

bool IsPortList(std::string_view text) {
    if (text.empty() || text.size() > 16) return false;
    return text.find_first_not_of("01") == std::string_view::npos;
}

std::optional<std::string> ProgramFolderRefusal(std::string_view folder) {
    if (folder.empty()) return "the program folder's name is empty";
    const std::filesystem::path path(folder);
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    // The first test works on the text alone and catches "/tmp/..", even if resolving fails; the
    // second catches a link to the root.
    if (path.lexically_normal() == "/" || (!error && real == "/")) {
        return std::string(folder) + " is the file system's root, not a program folder";
    }
    return std::nullopt;
}

}  // namespace simkit
