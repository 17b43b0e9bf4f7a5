// The values the sample tools (the kit, the fixture double, the handler host)
// take on their command lines, read by one rule so that a value one tool
// refuses is refused by the others too: a whole decimal number within its
// range and nothing else ("3x", " 3", "" and "-" followed by anything are not
// numbers).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace simkit {

// The fixture's serial link: COM1 to COM20 ([EXTRA] COMPORTIDX 0 to 19).
constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 20;
// The fixture double's pause after each text it sends, in ms.
constexpr int kLongestGapMs = 60000;

// text as a whole decimal number from low to high; nothing otherwise.
std::optional<int> ParseNumberIn(std::string_view text, int low, int high);

std::optional<int> ParseComPort(std::string_view text);
std::optional<int> ParseGapMs(std::string_view text);

// An auto-handler port list: 1 to 16 digits of 0 and 1, port 1 first (1
// commands the port, 0 skips it). scripts/handler-demo checks the same.
bool IsPortList(std::string_view text);

// Why the kit must not write a program folder at folder, or nothing when it
// may: an empty name, or the file system's root however written ("/", "//",
// "/tmp/..", a link to it): what "$DIR" or "$DIR/" gives with DIR unset.
std::optional<std::string> ProgramFolderRefusal(std::string_view folder);

}  // namespace simkit
