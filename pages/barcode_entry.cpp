/*
 * Checks scanned text, converts values between their entered and stored forms, and writes the log
 * files. The functions share no state and show no messages: the checks answer 1 or 0 and leave the
 * wording to the dialog, which runs them before it stores a value. PackPpid and PpidText are the
 * two directions of one conversion and must change together.
 */
#include "pages/barcode_entry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"
#include "platform/fs.h"

namespace barcode {

namespace {

bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// Ignores case on both sides. A pair that would run past the end of the mask doesn't match.
bool PairIs(std::string_view mask, size_t at, char letter) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    auto same = [upper](char c) {
        return std::toupper(static_cast<unsigned char>(c)) == static_cast<unsigned char>(upper);
    };
    return at + 1 < mask.size() && same(mask[at]) && same(mask[at + 1]);
}

}  // namespace

int HasNonBlank(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c != ' '; }) ? 1 : 0;
}

int CheckWorkOrderNumber(std::string_view text) {
    return text.size() == kWorkOrderChars && std::all_of(text.begin(), text.end(), Digit) ? 1 : 0;
}

int CheckStatusModeSerial(std::string_view text) {
    // The length is tested first, which makes the step over the first three characters valid;
    // those three may be anything.
    return text.size() == kSerialChars && std::all_of(text.begin() + 3, text.end(), Digit) ? 1 : 0;
}

int IsHexText(std::string_view text) {
    // Empty text passes, so a caller has to refuse blank input itself, as the identity entry does.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })
               ? 1
               : 0;
}

// Mask pairs set a range for two digits, and other positions need just a digit. With mask "YYMMDD"
// and length 6, "240131" passes and "241301" fails on month 13.
int CheckSerialDateCode(std::string_view text, std::string_view mask, int length) {
    // The serial lives in a 20-character buffer: nothing past it is checked.
    char serial[kSerialChars + 1] = {};
    // The buffer is zeroed, so a serial shorter than the checked length meets a NUL, which is no
    // digit, and fails.
    std::memcpy(serial, text.data(), std::min<size_t>(text.size(), kSerialChars));
    const size_t end = static_cast<size_t>(std::clamp(length, 0, kSerialChars));
    size_t at = 0;
    // With this prefix the serial must start with the mask's first three characters, case
    // included, and checking resumes at the fourth.
    if (mask.size() >= 2 && mask[0] == 'A' && mask[1] == '0') {
        if (mask.size() < 3 || std::strncmp(serial, mask.data(), 3) != 0) return 0;
        at = 3;
    }
    struct Range {
        char letter;
        int low;
        int high;
    };
    static constexpr Range kRanges[] = {
        {'Y', 15, 99}, {'M', 1, 12}, {'D', 1, 31}, {'H', 0, 23}, {'N', 0, 59}};
    while (at < end) {
        const Range* pair = nullptr;
        for (const Range& r : kRanges) {
            if (PairIs(mask, at, r.letter)) pair = &r;
        }
        if (pair != nullptr) {
            // A pair cut in half by the length is refused.
            if (at + 1 >= end || !Digit(serial[at]) || !Digit(serial[at + 1])) return 0;
            const int value = (serial[at] - '0') * 10 + (serial[at + 1] - '0');
            if (value < pair->low || value > pair->high) return 0;
            at += 2;
        } else {
            if (!Digit(serial[at])) return 0;
            at += 1;
        }
    }
    return 1;
}

void PackPpid(std::string_view text, uint8_t (&slot)[kPpidSlot]) {
    uint8_t padded[kPpidSlot];
    // Blanks fill the rest of the slot, and no terminator is added; PpidText therefore passes the
    // full size.
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, text.data(), std::min<size_t>(text.size(), kPpidSlot));
    SwapBytePairs(padded, slot, kPpidSlot);
}

std::string PpidText(const uint8_t (&slot)[kPpidSlot]) {
    return AtaText(slot, kPpidSlot);
}

std::string FieldText(const char* field, size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    // A field with no NUL is taken at its full size, never read beyond it.
    return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

bool UsableInFileName(std::string_view value) {
    if (value == "." || value == "..") return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // The control-character test must come first: strchr would also find a NUL, as the
        // terminator of its list. The unsigned form keeps bytes above 0x7F from counting as
        // control characters. An empty value is accepted.
        return u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
    });
}

std::string WithoutLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') out.push_back(c);
    }
    return out;
}

// Stops at the first file that fails and names it; files written before it stay on disk.
bool WriteLogFiles(const std::string& folder, const std::vector<LogFile>& files,
                   std::string* failedPath) {
    for (const LogFile& file : files) {
        const std::string path = folder + "\\" + file.name;
        FILE* f = platform::fs::OpenFile(path, "wb");
        bool written = f != nullptr;
        if (f != nullptr) {
            written =
                std::fwrite(file.content.data(), 1, file.content.size(), f) == file.content.size();
            // fclose stands first so that the file is closed even after a short write. Its result
            // counts because buffered data may fail to reach the disk only then.
            written = std::fclose(f) == 0 && written;
        }
        if (!written) {
            if (failedPath) *failedPath = path;
            return false;
        }
    }
    return true;
}

}  // namespace barcode
