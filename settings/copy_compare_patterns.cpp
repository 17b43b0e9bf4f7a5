/*
 * Turns the [CopyCmpPattern] keys of a configuration into pattern values and button captions, and
 * converts between a stored order string and a list of pattern numbers. ReadCopyComparePatterns
 * sorts each key into one of three cases: pattern 0, a pattern file or a plain byte.
 * ParsePatternOrder asks its caller through a callback which patterns exist, so it can be used
 * with any source of definitions. Both collect refused input as readable lines and carry on.
 */
#include "settings/copy_compare_patterns.h"

#include <optional>
#include <string_view>

#include "platform/ini.h"
#include "state/key_fields.h"

namespace {

constexpr const char* kSection = "CopyCmpPattern";
constexpr const char* kAllBytesText = "0-255";
constexpr const char* kAllBytesCaption = "0 - 255";
constexpr int kFirstFilePattern = 9;  // patterns 9, 10 and 11 have files
constexpr int kFilePatterns = 3;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The digits of a pattern byte: hexadecimal, after an optional "0x", whose
// value is at most FF. Nothing when the text is anything else.
std::optional<std::string_view> ByteDigits(std::string_view text, int32_t* value) {
    // The length test leaves a bare "0x" unstripped; its 'x' is then no hexadecimal digit and the
    // text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    int32_t v = 0;
    for (char c : text) {
        const int digit = HexValue(c);
        if (digit < 0) return std::nullopt;
        v = v * 16 + digit;
        // Testing after each digit keeps v from overflowing on long text. Leading zeros are
        // harmless: "000A" gives 10, while "100" reaches 256 at its third digit and is refused.
        if (v > 0xFF) return std::nullopt;
    }
    *value = v;
    // The view points into the caller's text, so it is valid only as long as that text. It keeps
    // the digits as typed: "0x0a" yields "0a" with *value 10.
    return text;
}

std::string Entry(int k, const std::string& text) {
    return std::string("[CopyCmpPattern] ") + std::to_string(k) + "=" + text;
}

}  // namespace

CopyComparePatterns ReadCopyComparePatterns(const std::string& configPath) {
    const keys::ConfigReading file(configPath);
    CopyComparePatterns p;
    p.values.fill(kNoPattern);
    for (int k = 0; k < kCopyComparePatternMax; ++k) {
        // As written: a pattern its field refuses is told below, by name.
        const std::string text = file.Raw(keys::Cfg::CopyCmpPattern_N, k).value_or("");
        const bool button = k < kCopyPatternButtons;
        std::string caption;
        if (k == 0) {
            // The dialog's first button and an empty order both stand for it.
            p.values[0] = kPatternAllBytes;
            caption = kAllBytesCaption;
            if (!text.empty() && text != kAllBytesText) {
                p.refused.push_back(Entry(k, text) + " is not used: pattern 0 is always " +
                                    kAllBytesCaption);
            }
        } else if (k >= kFirstFilePattern && k < kFirstFilePattern + kFilePatterns) {
            if (text.empty()) continue;
            // The run writes this pattern's file whatever the key holds.
            const int number = k - kFirstFilePattern + 1;
            const std::string name = "Customize" + std::to_string(number);
            // Key 10, for example, gives number 2, the name "Customize2" and the value 257 + 2 - 1
            // = 258.
            p.values[static_cast<size_t>(k)] = kPatternCustomize1 + number - 1;
            caption = name;
            if (text != name) {
                p.refused.push_back(Entry(k, text) + " is not used: pattern " + std::to_string(k) +
                                    " is the pattern file " + name);
            }
        } else {
            if (text.empty()) continue;
            int32_t value = 0;
            const std::optional<std::string_view> digits = ByteDigits(text, &value);
            if (!digits) {
                p.refused.push_back(Entry(k, text) +
                                    " is no pattern byte (hexadecimal 00 to FF); pattern " +
                                    std::to_string(k) + " is not offered");
                continue;
            }
            p.values[static_cast<size_t>(k)] = value;
            caption = "0x" + std::string(*digits);
        }
        // Patterns from 15 up keep their value but have no button, and captions has no element for
        // them.
        if (button) p.captions[static_cast<size_t>(k)] = caption;
    }
    return p;
}

ParsedPatternOrder ParsePatternOrder(std::string_view order,
                                     const std::function<bool(int k)>& defined) {
    ParsedPatternOrder parsed;
    for (char c : order) {
        const int k = HexValue(c);
        std::string why;
        if (k < 0) {
            why = "is not a hexadecimal digit";
        } else if (k >= kCopyPatternButtons) {
            // HexValue also accepts F, which is 15 and so one past the last button.
            why = "names no pattern (0 to E)";
        } else if (!defined(k)) {
            why = "names pattern " + std::to_string(k) + ", which [CopyCmpPattern] does not define";
        } else {
            // Repeats are kept: "0A0" gives 0, 10, 0 when both patterns are defined.
            parsed.patterns.push_back(k);
            continue;
        }
        parsed.refused.push_back(std::string("COPYCOMPAREPATTERNORDER: '") + c + "' " + why +
                                 "; left out");
    }
    return parsed;
}

std::string PatternOrderText(const std::vector<int>& patterns) {
    std::string text;
    // The mask keeps the index inside the 16 digits; numbers 0 to 14 from ParsePatternOrder come
    // back as the same digits in upper case.
    for (int k : patterns) text += "0123456789ABCDEF"[k & 0xF];
    return text;
}
