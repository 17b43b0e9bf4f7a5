// Small free functions that every subsystem shares: the program folder, the
// trace route, the per-port debug log, SHA-256, whole-file reads, byte-order
// and hexadecimal conversions, the serial-number mask formatter and
// incrementer, the configuration list and a few others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/fs.h"

// Little-endian fields of replies from the drive.
inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// "<a><b>" into out (size bytes); false, with out empty, when it does not
// fit, so that a cut path is never used.
inline bool JoinText(char* out, size_t size, const char* a, const char* b) {
    const int n = std::snprintf(out, size, "%s%s", a, b);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0) out[0] = '\0';
        return false;
    }
    return true;
}

// The production configurations found under "<program folder>\Config\": names
// without their extension. Entries are allocated on first use and kept for the
// process; filled and read on the user-interface thread only.
inline constexpr int kConfigListMax = 100;
inline constexpr size_t kConfigNameSize = 260;
extern char* g_ConfigList[kConfigListMax];
extern int g_ConfigCount;

// printf-style diagnostic line to the debugger output (a line end is added
// when the text has none).
void TraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The folder of the running program, without a trailing separator. The whole
// buffer is zeroed first; a folder that does not fit leaves an empty text and
// returns 0, so nobody builds paths on a cut folder. 1 otherwise.
int GetProgramFolder(char* buffer, size_t size);

// Writes length bytes of text at the file's position when [FUNCTION]
// ENDEBUGLOG is on. 1 when the log is off or all bytes were written; 0 for an
// invalid handle or a failed write. The handle stays open.
int WritePortLog(platform::fs::FileHandle file, const void* text, uint32_t length);

// SHA-256 of length bytes into digest[32]. 1, or 0 (digest zeroed) when the
// digest could not be computed.
int CalcSHA256(const void* data, uint32_t length, uint8_t digest[32]);

// Reads the whole file into buffer. The number of bytes read, or -1 when the
// buffer is null, the file cannot be opened or does not fit.
int ReadWholeFile(const char* path, void* buffer, uint32_t bufferSize);

uint32_t GetBigEndian32(const uint8_t* bytes);
uint16_t GetBigEndian16(const uint8_t* bytes);

// Parses the whole text as hexadecimal (no prefix, wraps at 32 bits). 1 at the
// end of the text; 0 at the first other character, with the value so far.
int ParseHexNumber(const char* text, uint32_t* value);

// 32 hexadecimal characters to 16 bytes, first pair first. 1 when every pair
// parses; 0 at the first that does not or when the text is shorter.
int HexTextToBytes(const char* text, uint8_t out[16]);

// "0x%.2X " for each byte, then CR LF, in a message box (toBox) or to the
// debugger output.
void ShowHexDump(const uint8_t* bytes, uint32_t count, int toBox);

int IsVistaOrLater();
int IsWin8OrLater();

// Fills g_ConfigList from "<program folder>\Config\*.ini" without touching the
// current directory. 1, or 0 after an error box.
int ListConfigIniFiles();

// Serial numbers are at most this long.
inline constexpr int kSerialMaxLength = 20;

// Applies mask to serial (a buffer of serialSize bytes) over length
// characters: '#' keeps a counter digit (else fill); with dateFlag, the Y M D
// W H N fields of mask positions start..end (1-based) take the local date and
// time, in hexadecimal when their letter is among the first letterCount
// characters of letterSet; other mask characters are copied. Returns 1.
int FormatSerialNumber(char* serial, size_t serialSize, const char* mask, int length, int start,
                       int end, int dateFlag, int hexFlag, char fill, int letterCount,
                       const char* letterSet);

// 1 when ch is among the first count characters of set.
int IsCharInSet(const char* set, char ch, int count);

// Adds one to the digits of serial at the '#' positions of mask (hexadecimal
// when hex). 1 normally; 0 when the carry ran out of the leftmost '#' (the
// counter wrapped to zeros), when mask has no '#' in the serial's length, or
// when the serial is longer than kSerialMaxLength (left unchanged).
int IncrementSerialNumber(int hex, char* serial, const char* mask);

// Signed 8-bit comparison from the first byte: 1 when a is not below b.
int CompareBytesOrdered(const uint8_t* a, const uint8_t* b, uint32_t length);

int CountBits(uint32_t value);

// Handles the pending events of the user-interface thread.
void PumpMessages();

// Copies the ISP image ("\CSS\ISP7093_ori.bin" with [OPTION] IntelL06B, else
// "\CSS\ISP7093.bin") to "\File For Linux Tool\DLMicroCode.bin". 1 when copied.
int CopyIspForLinuxTool();

namespace devio_detail {
// How a whole-file read ended.
enum class FileRead { kWhole, kShort, kCannotOpen, kNoSize, kTooLarge };

// Opens path, measures it and, when it holds at most capacity bytes (none at
// all for a null buffer), reads it into buffer; *bytesRead gets the count.
// The file is closed again before this returns.
FileRead ReadFileInto(const char* path, void* buffer, uint64_t capacity, size_t* bytesRead);

// The counter step shared by every serial incrementer: serials longer than
// maxLength are refused.
int IncrementMaskedSerial(char* serial, const char* mask, bool hex, size_t maxLength);
}  // namespace devio_detail
