// Bad-block files (".bad"): the bad blocks of a flash array as an INI text,
// section [BADBLOCK] with BANKNUMBER, FlashMakerID, TOTALBADBLOCK and one
// "Bad%d" key per entry. An entry is hexadecimal text: bank (one digit),
// block (three digits) and, in the AGAND layout, four two-digit page marks
// ("0F" bad, "00" good). While editing, the blocks live in a bank table of
// 16 banks x 1024 blocks, 4 bits each: bit p set means page (plane) p is bad.
//
// Building a file adds randomly placed bad blocks to the entries of a
// source file (or to none) up to a wanted total, spread over the banks, and
// writes every bank's bad blocks in bank and block order. Everything a
// person typed and everything a source file holds is checked before the
// target is touched: a refusal leaves the disk as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace badblock {

inline constexpr int kMaxBanks = 16;
inline constexpr int kBlocksPerBank = 1024;
inline constexpr int kMaxPages = 4;
inline constexpr uint8_t kBadMark = 0x0F;

class BankTable {
  public:
    // The page mask of a block (0: good); bank and block must be in range.
    uint8_t Mask(int bank, int block) const;
    void Mark(int bank, int block, uint8_t mask);
    // Whether the byte that holds the block (it and its even/odd twin) has a bad page.
    bool ByteUsed(int bank, int block) const { return bytes_[bank][block / 2] != 0; }
    // Blocks of a bank that a new bad block may take.
    int FreeBlocks(int bank, bool wholeByte) const;
    const uint8_t* Bank(int bank) const { return bytes_[bank]; }

  private:
    uint8_t bytes_[kMaxBanks][kBlocksPerBank / 2] = {};
};

struct Entry {
    int bank = 0;
    int block = 0;
    uint8_t marks[kMaxPages] = {};
};

// Parses an entry's text (either case). False for a text that is not hex
// of the layout's length (4, or 12 in AGAND) or names a block out of range.
bool ParseEntry(std::string_view text, bool agand, Entry* out);
// "%X%.3X", and in AGAND the four marks of the pages below `pages`.
std::string FormatEntry(int bank, int block, uint8_t mask, bool agand, int pages);

// What the dialog asks for.
struct Request {
    bool agand = true;
    int banks = 0;  // "Total MU:"
    int pages = 1;  // "Page No:" (AGAND)
    int total = 0;  // "Total BB:"; below 1: as many as the source has
};

// The dialog's inputs as typed: a refusal message, or empty with *out filled.
std::string ParseRequest(bool agand, std::string_view banks, std::string_view pages,
                         std::string_view total, Request* out);

// A source file read into the table.
struct Source {
    std::string bankNumber = "0";
    std::string makerId;
    int entries = 0;
};
// Reads `path` into table: a message naming what is wrong with the file,
// or empty.
std::string ReadSource(const std::string& path, const Request& request, BankTable& table,
                       Source* out);

// A random number (as rand() gives one); tests pass a fixed sequence.
using Random = std::function<uint32_t()>;
// Adds request.total - existing new bad blocks over the banks (each bank
// its share, the last one the rest). wholeByte: a block whose byte twin is
// bad is not taken either (new files). A message when the banks cannot
// hold that many; empty when they were placed.
std::string AddRandomBlocks(BankTable& table, const Request& request, int existing, bool wholeByte,
                            const Random& random);

// Writes the file: the two texts, the total, then the entries. progress
// gets 0-100 as the banks are walked. 1, or 0 when it could not be written
// (the old file is then unchanged).
int WriteBadBlockFile(const std::string& path, const BankTable& table, const Request& request,
                      const std::string& bankNumber, const std::string& makerId,
                      const std::function<void(int)>& progress, int* written);

}  // namespace badblock
