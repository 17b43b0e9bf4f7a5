// The data patterns of the copy-compare step as [CopyCmpPattern] of a
// production configuration gives them. The settings dialog (what each
// pattern button offers) and the run (the value each pattern character
// writes) read them here, so that a hand-edited file reads one way for both:
// - pattern 0 is always the 0 - 255 pattern (key "0" holds "0-255");
// - patterns 9, 10 and 11 are the pattern files Customize1, Customize2 and
//   Customize3 (their keys hold those names);
// - every other key holds one pattern byte in hexadecimal (00 to FF, "0x"
//   allowed before it).
// A key that holds anything else is told in `refused`: pattern 0 and the
// file patterns stay what the run writes for them; any other pattern is not
// offered and the run has no value for it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Keys "0" to "63" are read.
inline constexpr int kCopyComparePatternMax = 64;
// Patterns 0 to 14 (hexadecimal digits 0 to E) are offered on the dialog.
inline constexpr int kCopyPatternButtons = 15;
// Pattern values besides bytes.
inline constexpr int32_t kPatternAllBytes = 256;  // "0-255"
inline constexpr int32_t kPatternCustomize1 = 257;
inline constexpr int32_t kPatternCustomize2 = 258;
inline constexpr int32_t kPatternCustomize3 = 259;
inline constexpr int32_t kNoPattern = -1;

struct CopyComparePatterns {
    // Pattern k's value (a byte, kPatternAllBytes or kPatternCustomize1..3);
    // kNoPattern where key "k" holds none.
    std::array<int32_t, kCopyComparePatternMax> values{};
    // The caption of pattern button k; empty where the pattern is not offered.
    std::array<std::string, kCopyPatternButtons> captions;
    // Each stored value that is not used as it stands, and why.
    std::vector<std::string> refused;

    bool offered(int k) const {
        return k >= 0 && k < kCopyPatternButtons && !captions[static_cast<size_t>(k)].empty();
    }
};

CopyComparePatterns ReadCopyComparePatterns(const std::string& configPath);

// The patterns a stored order (COPYCOMPAREPATTERNORDER) names, in order. A
// character that names no pattern the file defines is left out, with a line
// saying why: the dialog shows no row for it and the run writes nothing for
// it. defined(k) tells whether pattern k (0 to E) is defined.
struct ParsedPatternOrder {
    std::vector<int> patterns;
    std::vector<std::string> refused;
};
ParsedPatternOrder ParsePatternOrder(std::string_view order,
                                     const std::function<bool(int k)>& defined);
// One "%X" digit per pattern.
std::string PatternOrderText(const std::vector<int>& patterns);
