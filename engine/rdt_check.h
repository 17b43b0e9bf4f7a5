// The reliability-test (RDT) result check of the production run and the two
// report files it leaves per drive under "RDT File" in the program folder: the
// readable report "<serial>.txt" and the raw result "<serial>_RDT.bin".
#pragma once

#include <cstdint>
#include <string>

class VRXTest;

// Error codes of the check.
inline constexpr uint32_t kErrNoRdtInfo = 34;      // no result, or one that does not parse
inline constexpr uint32_t kErrRdtResultFail = 35;  // the test's own verdict is fail
inline constexpr uint32_t kErrReadRdtResult = 177;
inline constexpr uint32_t kErrReadRdtInfo = 179;

inline constexpr uint32_t kRdtThresholdPageSize = 2048;
inline constexpr uint32_t kRdtInfoSize = 65536;
// The text file holds this many bytes of the report, zero-padded, before each
// line feed gains its carriage return; the raw copy holds this many bytes of
// the result, zero-padded.
inline constexpr uint32_t kRdtReportTextBytes = 65536;
inline constexpr uint32_t kRdtResultFileBytes = 32768;

// The result check: 1 when the drive's test passed; its report files are
// written either way once the result is read. It reads the result, decides
// by its verdict byte and writes the report.
int Check_RDT(VRXTest* test);

// A serial number (up to 20 characters, right-aligned or not) as part of a
// file name: its characters up to the first blank after them, each one that
// could lead out of the folder or that a file name cannot hold made '_'.
std::string SerialFileName(const char* serial20);

// Builds the report and writes both files. result holds resultBytes bytes,
// info infoBytes bytes (one 32-bit erase count per block), thresholds
// kRdtThresholdPageSize bytes; a null buffer reads as zeros. Fail records
// and erase-count rows beyond their buffers are not read. 1 when both files
// were written, 0 when one could not be (the reason is in the port's log).
// A failed serial-number read leaves an error the port object already holds.
int WriteRDTReport7092(VRXTest* test, const uint8_t* result, uint32_t resultBytes,
                       const uint8_t* info, uint32_t infoBytes, const uint8_t* thresholds,
                       uint32_t blockCount, int infoPresent, int pass, uint32_t tlcStartBlock);

// The drive's serial number from its IDENTIFY data: 20 characters in reading
// order into serial20 (no terminator). On a failed read error 171 with the
// error class as command status value. Returns the read's result.
int ReadIDTableWords(VRXTest* test, char* serial20);
