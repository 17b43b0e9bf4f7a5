/*
 * Converts between plain text and byte-swapped word fields: a text is first brought to its fixed
 * size, then swapped in, and swapped again to read it.
 */
#include "devio/ata_text.h"

#include <cstdint>
#include <cstring>

void SwapBytePairs(const void* source, void* target, size_t bytes) {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(target);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        // Both bytes are read before either is written, which keeps an in-place swap correct.
        const uint8_t first = in[i];
        const uint8_t second = in[i + 1];
        out[i] = second;
        out[i + 1] = first;
    }
}

std::string AtaText(const void* field, size_t bytes) {
    // Rounds down to whole pairs: 5 bytes give 4 characters.
    std::string text(bytes / 2 * 2, '\0');
    SwapBytePairs(field, text.data(), text.size());
    return text;
}

std::string PaddedText(const char* text, size_t capacity, size_t size, char fill) {
    std::string out(text, strnlen(text, capacity));
    out.resize(size, fill);
    return out;
}
