/*
 * Tops up a bad-block list with random blocks to a requested total and writes it out as a new
 * file. ParseRequest checks the typed numbers, ReadSource marks the listed blocks in a BankTable,
 * AddRandomBlocks marks more in the same table, and WriteBadBlockFile lists what the table then
 * holds. The first three return an empty string on success and otherwise the message to show.
 */
#include "pages/bad_block_file.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"

namespace badblock {

namespace {

constexpr const char* kSection = "BADBLOCK";
// One entry for each block of each bank, the most a file may announce.
constexpr int kMaxEntries = kMaxBanks * kBlocksPerBank;
// Random draws before the free blocks are searched in order: a nearly full
// bank then still ends.
constexpr int kDrawsBeforeSearch = 4 * kBlocksPerBank;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hex value of text, or -1.
int Hex(std::string_view text) {
    // Overflow is not checked: callers pass one to three digits, so the value ends at 4095. "1A3"
    // goes 1, 26, 419.
    int value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return text.empty() ? -1 : value;
}

// A decimal count as typed; -1 when it is not one (or beyond limit).
int Count(std::string_view text, int limit) {
    // An empty box counts as 0: that fails the check for at least 1 on banks and pages, but is a
    // valid total.
    if (text.empty()) return 0;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters such as "12x", which from_chars would read as 12.
    // Leading blanks fail as well, so typed text goes through Trimmed first.
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > limit) {
        return -1;
    }
    return value;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

std::string Num(int value) {
    return std::to_string(value);
}

}  // namespace

// Two blocks share a byte, the even one in the low four bits. Block 5 is the high half of byte 2.
// Neither index is checked.
uint8_t BankTable::Mask(int bank, int block) const {
    const uint8_t byte = bytes_[bank][block / 2];
    return block % 2 == 0 ? byte & 0x0F : byte >> 4;
}

// Adds to the bits already there, so a block listed twice ends up with the pages of both entries,
// and a mask of 0 changes nothing.
void BankTable::Mark(int bank, int block, uint8_t mask) {
    uint8_t& byte = bytes_[bank][block / 2];
    byte = static_cast<uint8_t>(byte | (block % 2 == 0 ? mask & 0x0F : (mask & 0x0F) << 4));
}

// With wholeByte a pair of blocks counts once, and only while both are free: if block 5 is marked,
// block 4 is not counted either.
int BankTable::FreeBlocks(int bank, bool wholeByte) const {
    int free = 0;
    for (int block = 0; block < kBlocksPerBank; ++block) {
        // A new block in a free byte spends the byte: count bytes then.
        if (wholeByte ? block % 2 == 0 && !ByteUsed(bank, block) : Mask(bank, block) == 0) ++free;
    }
    return free;
}

// Four characters are one bank digit and three block digits: "2013" is bank 2, block 19. The bank
// is not checked against the request here, and *out changes only on success.
bool ParseEntry(std::string_view text, bool agand, Entry* out) {
    if (text.size() != (agand ? 12u : 4u)) return false;
    Entry e;
    e.bank = Hex(text.substr(0, 1));
    e.block = Hex(text.substr(1, 3));
    if (e.bank < 0 || e.block < 0 || e.block >= kBlocksPerBank) return false;
    if (agand) {
        for (int p = 0; p < kMaxPages; ++p) {
            // Page 0 has the two digits at position 4, page 3 those at position 10, the last pair
            // of a 12-character entry.
            const int mark = Hex(text.substr(4 + 2 * p, 2));
            if (mark < 0) return false;
            e.marks[p] = static_cast<uint8_t>(mark);
        }
    }
    *out = e;
    return true;
}

std::string FormatEntry(int bank, int block, uint8_t mask, bool agand, int pages) {
    char text[32];
    if (!agand) {
        // The bank has to stay below 16: a second digit would make five characters, which
        // ParseEntry refuses.
        std::snprintf(text, sizeof text, "%X%.3X", bank, block);
        return text;
    }
    uint8_t marks[kMaxPages] = {};
    // Pages from the requested number on are written as 00, whatever the mask holds.
    for (int p = 0; p < pages && p < kMaxPages; ++p) marks[p] = mask & (1u << p) ? kBadMark : 0;
    std::snprintf(text, sizeof text, "%X%.3X%.2X%.2X%.2X%.2X", bank, block, marks[0], marks[1],
                  marks[2], marks[3]);
    return text;
}

std::string ParseRequest(bool agand, std::string_view banks, std::string_view pages,
                         std::string_view total, Request* out) {
    Request r;
    r.agand = agand;
    r.banks = Count(Trimmed(banks), kMaxBanks);
    if (r.banks < 1) return "Total MU must be a number from 1 to " + Num(kMaxBanks) + ".";
    if (agand) {
        r.pages = Count(Trimmed(pages), kMaxPages);
        if (r.pages < 1) return "Page No must be a number from 1 to " + Num(kMaxPages) + ".";
    }
    // The limit on the total depends on the banks, so those have to be parsed first.
    const int most = r.banks * kBlocksPerBank;
    r.total = Count(Trimmed(total), most);
    if (r.total < 0) {
        return "Total BB must be a number from 0 to " + Num(most) + " (" + Num(r.banks) +
               " banks of " + Num(kBlocksPerBank) + " blocks).";
    }
    *out = r;
    return {};
}

// Marks go into the table as entries are read, so after an error it may hold the ones before the
// bad entry, while *out is untouched.
std::string ReadSource(const std::string& path, const Request& request, BankTable& table,
                       Source* out) {
    if (!platform::fs::Exists(path)) return "Cannot read the bad-block file " + path + ".";
    const platform::ini::SideFileReader file(platform::ini::SideFile::kBadBlocks, path);
    if (file.loadError() != 0) return "Cannot read the bad-block file " + path + ".";
    Source source;
    source.bankNumber = file.GetString(kSection, "BANKNUMBER", "0");
    source.makerId = file.GetString(kSection, "FlashMakerID", "");
    const std::string count = file.GetString(kSection, "TOTALBADBLOCK", "0");
    source.entries = Count(count, kMaxEntries);
    if (source.entries < 0) {
        return path + ": TOTALBADBLOCK \"" + count + "\" is not a count of bad blocks (0 to " +
               std::to_string(kMaxEntries) + ").";
    }
    for (int i = 0; i < source.entries; ++i) {
        const std::string key = "BAD" + std::to_string(i);
        const std::optional<std::string> text = file.Get(kSection, key);
        Entry entry;
        if (!text) return path + ": entry " + key + " is missing.";
        if (!ParseEntry(*text, request.agand, &entry)) {
            return path + ": entry " + key + " \"" + *text + "\" is not an entry of the " +
                   (request.agand ? "AGAND" : "Non-AGAND") + " layout.";
        }
        // An entry of a bank that is not written out would be lost.
        if (entry.bank >= request.banks) {
            return path + ": entry " + key + " is in bank " + std::to_string(entry.bank) +
                   ", beyond the " + std::to_string(request.banks) + " banks of Total MU.";
        }
        // Without AGAND there are no page marks, and bit 0 alone stands for the whole block.
        uint8_t mask = 1;
        if (request.agand) {
            mask = 0;
            for (int p = 0; p < request.pages; ++p) {
                // Any nonzero mark counts as bad; its exact value is not kept. Marks beyond the
                // requested pages are ignored, and an entry with no others leaves its block free.
                if (entry.marks[p] != 0) mask = static_cast<uint8_t>(mask | 1u << p);
            }
        }
        table.Mark(entry.bank, entry.block, mask);
    }
    *out = source;
    return {};
}

std::string AddRandomBlocks(BankTable& table, const Request& request, int existing, bool wholeByte,
                            const Random& random) {
    const int wanted = request.total - existing;
    // Blocks are only ever added: a source already at or above the total stays as it is.
    if (wanted <= 0) return {};
    // Rounded up, so the last banks may get fewer: 10 blocks over 4 banks give a share of 3 and a
    // split of 3, 3, 3 and 1.
    const int share = (wanted + request.banks - 1) / request.banks;
    // The bank of each new block, as the shares go; each bank must have room.
    std::vector<int> bankOf(static_cast<size_t>(wanted));
    int need[kMaxBanks] = {};
    for (int k = 0, bank = 0; k < wanted; ++k) {
        if (k / share > bank && bank < request.banks - 1) ++bank;
        bankOf[static_cast<size_t>(k)] = bank;
        ++need[bank];
    }
    // All banks are checked before the first block is marked, so a refusal leaves the table
    // unchanged.
    for (int bank = 0; bank < request.banks; ++bank) {
        const int free = table.FreeBlocks(bank, wholeByte);
        if (need[bank] > free) {
            return "Bank " + Num(bank) + " has room for " + Num(free) + " more bad blocks, not " +
                   Num(need[bank]) + ": lower Total BB or raise Total MU.";
        }
    }
    // Has to follow the same rule as FreeBlocks. If it called more blocks taken than were counted
    // there, the search below might never end.
    auto taken = [&](int bank, int block) {
        return wholeByte ? table.ByteUsed(bank, block) : table.Mask(bank, block) != 0;
    };
    for (int k = 0; k < wanted; ++k) {
        const int bank = bankOf[static_cast<size_t>(k)];
        int block = static_cast<int>(random() % kBlocksPerBank);
        for (int draw = 1; taken(bank, block) && draw < kDrawsBeforeSearch; ++draw) {
            block = static_cast<int>(random() % kBlocksPerBank);
        }
        // Room was checked: the search finds a free block.
        while (taken(bank, block)) block = (block + 1) % kBlocksPerBank;
        // Each new AGAND block gets one bad page, in turn: with 3 pages the masks go 1, 2, 4, 1.
        const uint8_t mask = request.agand ? static_cast<uint8_t>(1u << (k % request.pages)) : 1;
        table.Mark(bank, block, mask);
    }
    return {};
}

int WriteBadBlockFile(const std::string& path, const BankTable& table, const Request& request,
                      const std::string& bankNumber, const std::string& makerId,
                      const std::function<void(int)>& progress, int* written) {
    // Collected apart from the header, because TOTALBADBLOCK stands before the entries and is
    // known only after the walk.
    std::string entries;
    int count = 0;
    const int blocks = request.banks * kBlocksPerBank;
    for (int bank = 0; bank < request.banks; ++bank) {
        for (int block = 0; block < kBlocksPerBank; ++block) {
            const uint8_t mask = table.Mask(bank, block);
            if (mask != 0) {
                // Numbers run on from 0 without gaps across banks, as ReadSource expects. It asks
                // for keys spelled "BAD", so reading this file back relies on key lookup ignoring
                // case.
                entries += "Bad" + std::to_string(count++) + "=" +
                           FormatEntry(bank, block, mask, request.agand, request.pages) + "\r\n";
            }
            // Reports once every 64 blocks; the value stays below 100 even at the last block.
            if (progress && block % 64 == 63) {
                progress((bank * kBlocksPerBank + block) * 100 / blocks);
            }
        }
    }
    const std::string text = "[BADBLOCK]\r\nBANKNUMBER=" + bankNumber +
                             "\r\nFlashMakerID=" + makerId +
                             "\r\nTOTALBADBLOCK=" + std::to_string(count) + "\r\n" + entries;
    // Set before the write, so it holds the count even when writing fails.
    if (written) *written = count;
    return platform::fs::WriteFileAtomic(path, text);
}

}  // namespace badblock
