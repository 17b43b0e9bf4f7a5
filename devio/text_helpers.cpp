#include "devio/text_helpers.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "ui/prompter.h"

uint8_t g_WwnTable[16] = {};

namespace {

// At most 255 characters of the text, as the scans have always seen it.
void CopyForScan(const char* text, char (&buffer)[256]) {
    buffer[0] = '\0';
    if (text != nullptr) std::snprintf(buffer, sizeof buffer, "%s", text);
}

// A uniform value below bound from the cryptographic generator (rejection
// keeps the draw unbiased). False when the generator fails.
bool RandomBelow(uint32_t bound, uint32_t* out) {
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    for (;;) {
        uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) return false;
        if (value < limit) {
            *out = value % bound;
            return true;
        }
    }
}

int IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c));
}

}  // namespace

int DecStrToInt(const char* text) {
    char buffer[256];
    CopyForScan(text, buffer);
    int value = 0;
    if (std::sscanf(buffer, "%d", &value) != 1) return 0;
    return value;
}

uint32_t HexStrToInt(const char* text) {
    char buffer[256];
    CopyForScan(text, buffer);
    unsigned int value = 0;
    if (std::sscanf(buffer, "%X", &value) != 1) return 0;
    return value;
}

int64_t HexStrToInt64(const char* text) {
    return static_cast<int64_t>(HexStrToInt(text));
}

uint8_t HexPairToByte(const char* text) {
    if (text == nullptr) return 0;
    auto valueOf = [](char c) -> int {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (IsLetter(c)) return c - 55;
        return c - '0';
    };
    const int high = text[0] == '\0' ? 0 : valueOf(text[0]);
    const int low = (text[0] == '\0' || text[1] == '\0') ? 0 : valueOf(text[1]);
    return static_cast<uint8_t>(high * 16 + low);
}

int HexCharToValue(char ch) {
    const int difference = ch - '0';
    if (difference < 16) return difference;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return 0;
}

char ValueToHexChar(int value) {
    if (value < 10) return static_cast<char>('0' + value);
    if (value <= 15) return static_cast<char>('A' + value - 10);
    return 0;
}

int IsHexChar(char ch) {
    return ch != '\0' && (std::strchr("0123456789abcdef", ch) != nullptr ||
                          std::strchr("ABCDEF", ch) != nullptr)
               ? 1
               : 0;
}

void SwapBytes24(const uint8_t* source, uint8_t* target) {
    for (int i = 0; i < 24; i += 2) {
        const uint8_t first = source[i];
        const uint8_t second = source[i + 1];
        target[i] = second;
        target[i + 1] = first;
    }
}

uint32_t SumU32Array(const uint32_t* values, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; values != nullptr && i < count; ++i) sum += values[i];
    return sum;
}

int FindNthChar(const char* text, char ch, int n) {
    if (text == nullptr || n < 1) return 0;
    int seen = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (text[i] == ch && ++seen == n) return i;
    }
    return 0;
}

int IncSerialDec(char* serial, const char* mask) {
    return devio_detail::IncrementMaskedSerial(serial, mask, false, kLongSerialMaxLength);
}

int IncSerialHex(char* serial, const char* mask) {
    return devio_detail::IncrementMaskedSerial(serial, mask, true, kLongSerialMaxLength);
}

int MakeRandomString(char* out, int length, int /*seed*/) {
    // Parallel ports ask within the same second: a time seed would hand them
    // the same identifiers.
    if (out == nullptr || length < 0) return 0;
    for (int i = 0; i < length; ++i) {
        uint32_t value = 0;
        if (!RandomBelow(36, &value)) {
            out[0] = '\0';
            return 0;
        }
        out[i] = value < 26 ? static_cast<char>('A' + value) : static_cast<char>('0' + value - 26);
    }
    out[length] = '\0';
    return 1;
}

int MakeRandomPermutation(int n, int count, uint8_t* out) {
    if (out == nullptr || n < 1 || n > 512 || count < 1 || count > 512) return 0;
    uint8_t table[512];
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(i % 256);
    for (int i = 0; i < count; ++i) {
        uint32_t j = 0;
        if (!RandomBelow(static_cast<uint32_t>(n), &j)) return 0;
        const uint8_t held = table[i];
        table[i] = table[j];
        table[j] = held;
    }
    std::memcpy(out, table, static_cast<size_t>(count));
    return 1;
}

int WriteBufferToFile(const char* path, const void* buffer, uint32_t length) {
    if (path == nullptr || (buffer == nullptr && length != 0)) return 0;
    FILE* file = platform::fs::OpenFile(path, "wb+");
    if (file == nullptr) return 0;
    bool ok = length == 0 || std::fwrite(buffer, 1, length, file) == length;
    if (std::fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}

int AppendTextToFile(const char* path, const char* text) {
    if (path == nullptr || text == nullptr) return 0;
    FILE* file = platform::fs::OpenFile(path, "a");
    if (file == nullptr) return 0;
    const size_t length = std::strlen(text);
    bool ok = length == 0 || std::fwrite(text, 1, length, file) == length;
    if (std::fclose(file) != 0) ok = false;
    return ok ? 1 : 0;
}

int LoadFileToBuffer(const char* path, void* buffer, uint32_t bufferSize, int showError) {
    if (path == nullptr) return 0;
    size_t read = 0;
    char text[1024];
    switch (devio_detail::ReadFileInto(path, buffer, bufferSize, &read)) {
        case devio_detail::FileRead::kWhole:
            return 1;
        case devio_detail::FileRead::kCannotOpen:
            if (!showError) return 0;
            std::snprintf(text, sizeof text, "Can't open %s, please check.", path);
            break;
        case devio_detail::FileRead::kTooLarge:
            if (!showError) return 0;
            std::snprintf(text, sizeof text,
                          "%s is larger than the buffer (%u bytes), please check.", path,
                          bufferSize);
            break;
        default:
            // A file that cannot be measured or read whole fails without a box.
            return 0;
    }
    ui::MessageBox(text, "ERROR");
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
    if (nameLength + 1 + extLength + 1 > size) return 0;
    name[nameLength] = '.';
    std::memcpy(name + nameLength + 1, ext, extLength + 1);
    return 1;
}

void WriteRS232Log(int isReceive, int id, const char* message) {
    const std::tm now = platform::sysinfo::LocalTime();
    char name[64];
    std::snprintf(name, sizeof name, "\\Log file\\%.4d%.2d%.2d_RS232.txt", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday);
    FILE* file = platform::fs::OpenFile(platform::fs::ProgramFolder() + name, "ab");
    if (file == nullptr) return;
    std::fprintf(file, "************%d VEDido %s %.4d/%.2d/%.2d %.2d:%.2d:%.2d**********\r\n", id,
                 isReceive ? "Receive" : "Send", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                 now.tm_hour, now.tm_min, now.tm_sec);
    std::fprintf(file, "**Message: %s\r\n", message != nullptr ? message : "");
    std::fputs("****************************************************\r\n\r\n", file);
    std::fclose(file);
}

int CheckLabelTextBlock(const char* block, size_t size) {
    constexpr size_t kLines = 8, kWidth = 12, kStride = kWidth + 2;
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
    return (first == kWidth && pairs >= kLines - 1) ? 1 : 0;
}

int LoadWWNTable() {
    const std::string file = platform::fs::ProgramFolder() + "\\WWN.ini";
    char value[64] = {};
    const uint32_t length =
        platform::GetPrivateProfileString("WWN", "WWN16", "", value, sizeof value, file.c_str());
    // Exactly 16 fields of two hexadecimal digits separated by commas:
    // anything else would put a wrong WWN on the drive.
    if (length != 47) return 0;
    uint8_t table[16];
    for (int i = 0; i < 16; ++i) {
        const char* field = value + 3 * i;
        if (!IsHexChar(field[0]) || !IsHexChar(field[1])) return 0;
        if (i < 15 && field[2] != ',') return 0;
        table[i] = HexPairToByte(field);
    }
    std::memcpy(g_WwnTable, table, sizeof table);
    return 1;
}

int GetMacAddress(char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    uint8_t mac[6] = {};
    if (size < 13 || !platform::sysinfo::GetMacAddress(mac)) return 0;
    std::snprintf(out, size, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return 1;
}

std::string ClockCodeToText(uint32_t code) {
    const uint32_t multiplier = code & 0x7F;
    const uint32_t divider = (code >> 7) & 0x3;
    bool known = false;
    if (code <= 0x1FF && multiplier % 2 == 0 && multiplier >= 18) {
        switch (divider) {
            case 0:
                known = multiplier <= 44;
                break;
            case 1:
                known = multiplier <= 34;
                break;
            case 2:
                known = multiplier <= 32;
                break;
            default:
                known = multiplier == 18 || multiplier == 20 || multiplier == 24 ||
                        multiplier == 28 || multiplier == 32;
                break;
        }
    }
    if (!known) return "400MHz";
    // m * 12.5 / 2^d has at most three decimals here, each exact in a double.
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", multiplier * 12.5 / (1u << divider));
    std::string result(text);
    while (result.back() == '0') result.pop_back();
    if (result.back() == '.') result.pop_back();
    return result + "MHz";
}
