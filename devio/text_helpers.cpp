/*
 * Searches, extends and checks plain character buffers in place, with bounds taken from the
 * caller's sizes where given.
 */
#include "devio/text_helpers.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/text.h"

// A match on the very first character also returns 0, the value for no match.
int FindNthChar(const char* text, char ch, int n) {
    if (text == nullptr || n < 1) return 0;
    int seen = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ch && ++seen == n) return i;
    }
    return 0;
}

int EnsureFileExtension(char* name, size_t size, const char* ext) {
    if (name == nullptr || ext == nullptr || size == 0) return 0;
    const size_t nameLength = strnlen(name, size);
    if (nameLength == size) return 0;  // not terminated within its buffer
    const size_t extLength = std::strlen(ext);
    if (platform::EndsWithNoCase(std::string_view(name, nameLength), "." + std::string(ext))) {
        return 1;
    }
    // Counts the dot and the NUL: "log" with "txt" needs 3 + 1 + 3 + 1 = 8 bytes.
    if (nameLength + 1 + extLength + 1 > size) return 0;
    name[nameLength] = '.';
    std::memcpy(name + nameLength + 1, ext, extLength + 1);
    return 1;
}

int CheckLabelTextBlock(const char* block, size_t size) {
    constexpr size_t kLines = 8, kWidth = 12, kStride = kWidth + 2;
    // Seven lines of 14 bytes and a last one of 12 make 110 bytes at least; the last needs no CR
    // LF.
    if (block == nullptr || size < (kLines - 1) * kStride + kWidth) return 0;
    const size_t used = size < 1024 ? size : 1024;
    auto isCrLf = [&](size_t i) {
        return i + 1 < used && block[i] == '\r' && block[i + 1] == '\n';
    };

    for (size_t line = 0; line < kLines; ++line) {
        for (size_t i = 0; i < kWidth; ++i) {
            if (static_cast<unsigned char>(block[line * kStride + i]) < '0') return 0;
        }
        if (line + 1 < kLines && !isCrLf(line * kStride + kWidth)) return 0;
    }
    size_t first = used, pairs = 0;
    for (size_t i = 0; i + 1 < used; ++i) {
        if (!isCrLf(i)) continue;
        if (first == used) first = i;
        ++pairs;
        ++i;
    }
    // The first pair must end the first line, so a CR LF cannot sit earlier in the block.
    return (first == kWidth && pairs >= kLines - 1) ? 1 : 0;
}
