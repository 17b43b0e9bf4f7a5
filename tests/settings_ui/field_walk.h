// What a walking test types, chooses or stores for a key: the texts at the
// two ends of the key's declared field (within what its control holds), and
// a text the field refuses. Everything comes from the declaration, so a key
// added to the table is walked without a line of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ini.h"
#include "state/key_fields.h"
#include "tests/support/raw_reads.h"

namespace pagetest {

inline std::string HexOf(int64_t value, size_t digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    std::string out = text;
    if (out.size() < digits) out.insert(0, digits - out.size(), '0');
    return out;
}

// The text at the low (or high) end of a field, in at most controlChars
// characters (0: no limit of the control's own).
inline std::string LimitText(const keys::Field& f, bool high, int controlChars = 0) {
    const keys::Shape& s = f.shape;
    size_t room = s.maxChars != 0 ? s.maxChars : SIZE_MAX;
    if (controlChars > 0) room = std::min(room, static_cast<size_t>(controlChars));
    switch (s.form) {
        case keys::Form::kDecimal: {
            int64_t value = high ? s.high : s.low;
            if (!s.list.empty()) {
                value = high ? *std::max_element(s.list.begin(), s.list.end())
                             : *std::min_element(s.list.begin(), s.list.end());
            }
            std::string text = std::to_string(value);
            if (text.size() > room) text = std::string(room, '9');
            return text;
        }
        case keys::Form::kHex: {
            const size_t digits = std::max<size_t>(s.minChars, 1);
            std::string text = HexOf(high ? s.high : 0, digits);
            if (text.size() > room) text = std::string(room, 'F');
            return text;
        }
        case keys::Form::kHexText:
            return std::string(high ? std::min<size_t>(s.maxChars, room) : s.minChars,
                               high ? 'F' : '0');
        case keys::Form::kText:
        case keys::Form::kPrintable:
            return std::string(high ? std::min<size_t>(s.maxChars, room) : s.minChars, '1');
    }
    return {};
}

// A text the field refuses: one past its high end, one character too many,
// a letter where digits go, a letter beyond ASCII where a drive reads it.
inline std::string RefusedText(const keys::Field& f) {
    const keys::Shape& s = f.shape;
    std::string text;
    switch (s.form) {
        case keys::Form::kDecimal:
            text = std::to_string(s.high + 1);
            break;
        case keys::Form::kHex:
        case keys::Form::kHexText:
            text = std::string(std::max<size_t>(s.minChars, 1), 'G');
            break;
        case keys::Form::kText:
            text = std::string(s.maxChars + 1u, 'A');
            break;
        case keys::Form::kPrintable:
            text = std::string(std::max<size_t>(s.minChars, 1), 'A') + "\xC3\xA9";
            break;
    }
    EXPECT_FALSE(f.Refusal(text).empty()) << f.section << " " << f.key << " takes " << text;
    return text;
}

// The text the file holds for a key, or "<none>".
inline std::string Stored(const std::string& path, const keys::Field& f, int index = 0) {
    return testsupport::RawIni::Load(path).GetString(f.section, f.KeyName(index), "<none>");
}

}  // namespace pagetest
