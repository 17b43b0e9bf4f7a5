// What the SSD information dialog makes of the bytes it reads: the form's
// texts and the card-mode report. Plain functions of the replies, so that
// the dialog only reads and shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the replies carry what the form shows.
namespace ssdinfo {
// Flash-ID reply (1024 bytes).
inline constexpr size_t kSectorsPerPage = 3;
inline constexpr size_t kValidity = 9;  // bits 0/1 ISP copy 1/2, bits 2/3 CID copy 1/2
inline constexpr size_t kTotalLba = 20;
inline constexpr size_t kCellType = 42;
inline constexpr size_t kIspBlockCopy1 = 560;
inline constexpr size_t kIspBlockCopy2 = 562;
inline constexpr size_t kCidBlockCopy1 = 564;
inline constexpr size_t kCidBlockCopy2 = 566;
inline constexpr size_t kPureSpare = 608;
inline constexpr size_t kRunningSpare = 610;
inline constexpr size_t kTotalDies = 638;
// Parameter block (512 bytes), little-endian counts.
inline constexpr size_t kBadWithoutOriginal = 54;
inline constexpr size_t kOriginalBad = 68;
inline constexpr size_t kPretestBad = 70;
inline constexpr size_t kRunTimeBad = 138;
// CID page 0.
inline constexpr size_t kCidIspVersion = 8;
inline constexpr size_t kCidIspVersionLength = 8;
inline constexpr size_t kCidSataSpeed = 386;
inline constexpr size_t kCidFlashName = 704;
inline constexpr size_t kCidFlashNameLength = 64;
// ISP block page 2: the pretest header and the DRAM ECC bits within it.
inline constexpr size_t kPretestHeader = 2640;
inline constexpr size_t kPretestHeaderLength = 0x140;
inline constexpr size_t kPretestDramEcc = 2671;
}  // namespace ssdinfo

// "SLC", "MLC" (bit 6) or "TLC" (bit 7, which wins) of the cell-type byte.
const char* CellTypeText(uint8_t cellType);
// IDENTIFY word 77 bits 1-3: the current SATA speed; "" for other values.
std::string CurrentSataText(uint16_t word77);
// CID page byte 386: bit 2 Gen1, else bit 3 Gen2, else Gen3.
std::string CidSataText(uint8_t speedBits);
// An IDENTIFY text field of `words` words from word `first` (bytes swapped).
std::string IdentifyText(const uint8_t* identify512, int first, int words);
// The flash name at CID page offset 704 (at most 64 characters; a name that
// fills the field has no terminator); "" when it starts with a double quote.
std::string CidFlashName(const uint8_t* cidPage);

// The tester's version from its reply: kind 2 the INQUIRY product revision
// (bytes 32-35 of 46), kind 1 the build date of the F0 FA reply, any other
// kind 10 characters at 404-413 of the F0 04 reply.
std::string TesterVersionText(uint32_t testerKind, const uint8_t* reply, size_t length);

// The frequency text of a flash PLL code (8-38).
std::string FlashPllText(int code);

// The ODT & driving text of one value of the C4 reply (entries 0-6), or
// "unknown(XXXX)" for a value its table does not hold.
std::string OdtDrivingValueText(int entry, uint16_t value);

struct CardModeInput {
    const uint8_t* parameter = nullptr;  // 512 bytes
    // The flash name of the CID page; nullptr when the page was not read.
    const char* flashName = nullptr;
    const uint8_t* infoC4 = nullptr;  // 512 bytes
    // ISP block page 2 (4096 bytes); nullptr when it was not read.
    const uint8_t* pretestPage = nullptr;
};

// The card-mode report, every line ending in "\r\n".
std::string BuildCardModeReport(const CardModeInput& input);
