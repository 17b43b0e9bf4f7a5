// The checks and file writing behind the bar-code entry dialog, free of the
// toolkit: what a scanned text must look like, how a PPID is kept, and the
// log files that Finish writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace barcode {

// Slot sizes of the dialog's value tables (bytes, terminator included where
// the value has one).
inline constexpr int kSerialSlot = 64;
inline constexpr int kWorkOrderSlot = 6;
inline constexpr int kWwnSlot = 17;
inline constexpr int kPpidSlot = 24;  // no terminator
inline constexpr int kPsidSlot = 33;
inline constexpr int kMsidSlot = 17;

// The longest text each item takes.
inline constexpr int kSerialChars = 20;
inline constexpr int kWorkOrderChars = 5;
inline constexpr int kWwnChars = 16;
inline constexpr int kPpidChars = 23;
inline constexpr int kPsidChars = 32;
inline constexpr int kMsidChars = 16;

// Some character other than a blank; empty fails.
int HasNonBlank(std::string_view text);
// Exactly 5 characters, all decimal digits.
int CheckWorkOrderNumber(std::string_view text);
// Exactly 20 characters, the 4th to the 20th decimal digits.
int CheckStatusModeSerial(std::string_view text);
// Every character a hexadecimal digit; empty passes.
int IsHexText(std::string_view text);
// A serial number against a date-code mask ("YY", "MM", "DD", "HH", "NN"
// pairs, digits elsewhere; a mask starting "A0" fixes the first three
// characters) up to length characters.
int CheckSerialDateCode(std::string_view text, std::string_view mask, int length);

// A typed PPID as its slot keeps it: blank-padded to 24 characters, then each
// byte pair swapped. Text past 24 characters is not taken.
void PackPpid(std::string_view text, uint8_t (&slot)[kPpidSlot]);
// The 24 characters of a slot in reading order (pairs swapped back).
std::string PpidText(const uint8_t (&slot)[kPpidSlot]);
// The text of a fixed field up to its first NUL, at most size bytes.
std::string FieldText(const char* field, size_t size);

// A value that can name a log file inside the log folder: no path
// separators, no characters a file name cannot hold, not "." or "..".
bool UsableInFileName(std::string_view value);

// Drops CR and LF wherever they are (a scanner may send them with the code).
std::string WithoutLineEnds(std::string_view text);

// One log file of Finish: its name inside the log folder and its bytes.
struct LogFile {
    std::string name;
    std::string content;
};
// Creates (truncates) and writes each file in folder; on the first file that
// cannot be written, returns false with failedPath set to it. Files written
// before it stay.
bool WriteLogFiles(const std::string& folder, const std::vector<LogFile>& files,
                   std::string* failedPath);

}  // namespace barcode
