// A settings file as a person keeps it by hand in a text editor: the habits
// the Windows profile reader passes over, put into a file the program wrote.
#pragma once

#include <string>

#include "platform/fs.h"

namespace testsupport {

// The text with a title line and a "#" comment before its first section; in
// that section the first key put out of use with "#" (another value after it)
// and written again with its one value, `twice` (a key of that section, when
// given) written again with its one value too; and a Ctrl-Z at the end.
inline std::string WithHandKeptHabits(const std::string& text, const std::string& twice = {}) {
    const size_t header = text.find('[');
    if (header == std::string::npos) return text;
    const size_t afterHeader = text.find('\n', header) + 1;
    const size_t keyEnd = text.find('\n', afterHeader);
    const std::string keyLine = text.substr(afterHeader, keyEnd - afterHeader + 1);
    const std::string name = keyLine.substr(0, keyLine.find('='));
    std::string out = "Line 3 production settings, kept by hand\r\n# line 3, 512 GB\r\n";
    out += text.substr(0, afterHeader);
    out += "#" + name + "=1000215216\r\n";
    out += keyLine;
    out += text.substr(afterHeader);
    if (!twice.empty()) {
        const size_t at = out.find("\n" + twice + "=");
        if (at != std::string::npos) {
            const size_t end = out.find('\n', at + 1);
            out.insert(end + 1, out.substr(at + 1, end - at));
        }
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out + "\x1A";
}

// The file at path rewritten with those habits; false when it could not be.
inline bool KeepByHand(const std::string& path, const std::string& twice = {}) {
    std::string text;
    if (!platform::fs::ReadFile(path, text)) return false;
    return platform::fs::WriteFileAtomic(path, WithHandKeptHabits(text, twice));
}

}  // namespace testsupport
