// Small helpers the settings code shares: formatted message boxes and
// little-endian words in byte buffers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/prompter.h"

namespace settings_util {

__attribute__((format(printf, 1, 2))) inline std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A box with caption and an exclamation icon, its text formatted.
__attribute__((format(printf, 2, 3))) inline void Box(const char* caption, const char* format,
                                                      ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ui::MessageBox(text, caption, ui::MB_OK | ui::MB_ICONWARNING);
}

inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace settings_util
