/*
 * Interprets flash ID replies, channel masks, identify data and the parameter page, and reads
 * system blocks from the drive. Many functions are plain checks on buffers the caller has already
 * fetched. SaveReadIspImage runs the longest chain: flash ID, parameter page, page-by-page system
 * reads, then a file. WriteRdtFile sorts the failure entries of a test record by channel and CE
 * and writes them as text.
 */
#include "devio/device_info.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/ata_text.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "ui/prompter.h"

namespace {

// In table order; 0x20 appears twice in the makers' own list.
constexpr uint8_t kMakerTable[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C, 0x20,
                                   0x89, 0x07, 0x20, 0xB5, 0xC8, 0x9B, 0x00};
// Unlike the table above, this list lacks 0xC8 and has no closing 0x00, so it is searched to its
// end.
constexpr uint8_t kProductionMakers[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C,
                                         0xB5, 0x20, 0x89, 0x07, 0x9B};

}  // namespace

int IsKnownFlashMaker(const uint8_t* id6) {
    if (id6 == nullptr || id6[0] == 0) return 0;
    // The search stops before the closing 0x00, which is an end mark and not a maker.
    if (std::find(std::begin(kMakerTable), std::end(kMakerTable) - 1, id6[0]) ==
        std::end(kMakerTable) - 1) {
        return 0;
    }
    // The five bytes after the maker must all differ from 0xFF; a known maker code alone is not
    // enough.
    return std::none_of(id6 + 1, id6 + 6, [](uint8_t b) { return b == 0xFF; }) ? 1 : 0;
}

int CountPopulatedFlashIDs(const uint8_t* reply) {
    int count = 0;
    for (int ce = 0; ce < kFlashIdCeRows; ++ce) {
        for (int channel = 0; channel < kFlashIdChannels; ++channel) {
            const uint8_t* id = FlashIdEntry(reply, kFlashIdReplySize, ce, channel);
            // A non-zero first byte is enough here: unknown makers count too, and so does 0xFF.
            if (id != nullptr && id[0] != 0) ++count;
        }
    }
    return count;
}

int CountKnownMakerCEs(const uint8_t* reply) {
    int count = 0;
    for (int ce = 0; ce < kFlashIdCeRows; ++ce) {
        // Looks at channel 0 alone, so the result is a number of CE rows and at most
        // kFlashIdCeRows, however many channels are populated.
        const uint8_t* id = FlashIdEntry(reply, kFlashIdReplySize, ce, 0);
        if (id != nullptr && std::find(std::begin(kProductionMakers), std::end(kProductionMakers),
                                       id[0]) != std::end(kProductionMakers)) {
            ++count;
        }
    }
    return count;
}

int CEMaskToCount(uint8_t mask) {
    switch (mask) {
        case 0x01:
            return 1;
        case 0x03:
            return 2;
        case 0x07:
            return 3;
        case 0x0F:
            return 4;
        case 0xFF:
            return 8;
        default:
            // Other masks count their low four bits only: 0x05 gives 2, and 0x1F gives 4. A count
            // above 4 comes from 0xFF alone.
            return std::popcount(static_cast<unsigned>(mask & 0x0F));
    }
}

int DecodePageSizeKB(uint8_t code) {
    // The high half of the code is ignored, so 0x14 reads as 16 KB. The 0 for other codes means no
    // valid size, and SaveReadIspImage stops on it.
    switch (code & 0x0F) {
        case 1:
            return 4;
        case 2:
            return 8;
        case 4:
            return 16;
        case 8:
            return 32;
        default:
            return 0;
    }
}

// Tells whether the channels' CE masks may be used together, with channel 0 as the reference.
// Empty channels are skipped, and at most one channel may differ. That one must then have a mask
// accepted for the reference: 15 goes with 7, 3 or 1 but not with 5.
int CheckChannelCeMasks(const uint32_t* masks8) {
    const uint32_t m0 = masks8[0];
    int differing = 0;
    uint32_t d = 0;
    for (int i = 1; i < 8; ++i) {
        if (masks8[i] != 0 && masks8[i] != m0) {
            // Counts channels, not distinct masks: two channels sharing the same deviating mask
            // already make 2 and are refused.
            ++differing;
            d = masks8[i];
        }
    }
    if (differing == 0) return 1;
    if (differing >= 2) return 0;
    // A reference outside 1 to 15 has no rule below, so a single differing channel is accepted.
    if (m0 == 0 || m0 > 15) return 1;
    switch (m0) {
        case 3:
        case 7:
            return d == 1 || d == 3;
        case 5:
        case 9:
            return d == 1;
        case 11:
            return d == 1 || d == 3;
        case 13:
            return d == 1 || d == 5;
        case 15:
            return d == 1 || d == 3 || d == 7;
        default:  // 1 and the even masks 2-14
            return 0;
    }
}

int CheckChannelMaskSet(const uint32_t* masks8) {
    // Within 1 to 15 these are exactly the masks with one or three bits set; those with two bits,
    // and 15, pass.
    constexpr uint32_t kRefused[] = {1, 2, 4, 7, 8, 11, 13, 14};
    for (int i = 0; i < 8; ++i) {
        if (masks8[i] == 0) continue;
        // If channel 0 is empty, any populated channel differs from it and the set is refused.
        // Eight empty channels pass.
        if (masks8[i] != masks8[0]) return 0;
        if (std::find(std::begin(kRefused), std::end(kRefused), masks8[i]) != std::end(kRefused)) {
            return 0;
        }
    }
    return 1;
}

int CheckChannelMasksFull(const uint32_t* masks8) {
    return std::all_of(masks8, masks8 + 8, [](uint32_t m) { return m == 0 || m == 0x0F; }) ? 1 : 0;
}

int CheckChannelCECount(const uint8_t* masks4) {
    for (int i = 0; i < 4; ++i) {
        // One channel with two CEs is enough for a 1; the other three are not required to match.
        if (std::popcount(static_cast<unsigned>(masks4[i])) >= 2) return 1;
    }
    return 0;
}

void CopyIdentifySerial(const uint8_t* identify, uint8_t* out) {
    // Identify data is counted in 16-bit words, so word 10 starts at byte 20. ATA text keeps the
    // first character of each pair in the high byte, hence the swap. The four functions below find
    // their fields by the same 2 * word rule.
    SwapBytePairs(identify + 2 * 10, out, 20);
}

void CopyIdentifyFirmware(const uint8_t* identify, uint8_t* out) {
    SwapBytePairs(identify + 2 * 23, out, 8);
}

void CopyIdentifyModel(const uint8_t* identify, uint8_t* out) {
    SwapBytePairs(identify + 2 * 27, out, 40);
}

void CopyIdentifyWWN(const uint8_t* identify, uint8_t* out) {
    SwapBytePairs(identify + 2 * 108, out, 16);
}

void CopyIdentifyVendorSpecific(const uint8_t* identify, uint8_t* out) {
    SwapBytePairs(identify + 2 * 129, out, 124);
}

std::string CapacityCellText(uint64_t sectors) {
    constexpr uint64_t kRomCodeSectors = uint64_t{1024} << 11;
    std::string text = std::to_string(sectors >> 11) + " MB";
    // Compares sectors, not megabytes: 2097152 sectors get the suffix, while 2097153 also show as
    // 1024 MB but go without it.
    if (sectors == kRomCodeSectors) text += "(romcode)";
    return text;
}

// Rebuilds a descriptor in the byte layout of the Windows STORAGE_DEVICE_DESCRIPTOR from the few
// facts the platform layer returns. Fields not set here stay 0, including the string offsets. The
// buffer is cleared before the query, so after a failure it holds zeros and not old data.
int QueryStorageDescriptor(DriveHandle handle, uint8_t* out40) {
    std::memset(out40, 0, kStorageDescriptorSize);
    platform::storage::DriveInfo info;
    if (!platform::storage::QueryDriveInfo(handle, &info)) return 0;
    out40[0] = static_cast<uint8_t>(kStorageDescriptorSize);  // Version
    out40[4] = static_cast<uint8_t>(kStorageDescriptorSize);  // Size
    out40[11] = info.commandQueueing ? 1 : 0;
    out40[28] = info.busType;
    return 1;
}

int GetStorageBusType(DriveHandle handle, uint32_t* busType, uint8_t* copy40) {
    uint8_t descriptor[kStorageDescriptorSize];
    *busType = 0;
    if (!QueryStorageDescriptor(handle, descriptor)) return 0;
    *busType = descriptor[28] | descriptor[29] << 8 | descriptor[30] << 16 |
               static_cast<uint32_t>(descriptor[31]) << 24;
    // The copy is optional and is made only on success; after a failure the caller's buffer is
    // unchanged.
    if (copy40 != nullptr) std::memcpy(copy40, descriptor, sizeof descriptor);
    return 1;
}

int ReadSuperBlockBadTable(CmdStatus* status, DriveHandle handle, const uint8_t* parameter512,
                           uint8_t* out512) {
    uint8_t data[1024] = {};
    // The table is read one page after the page number in byte 129, while the raw variant below
    // reads that page itself. The 16-bit type lets 255 + 1 become 256 instead of 0.
    uint16_t page = static_cast<uint16_t>(parameter512[129] + 1);
    int result = ReadSystemData(status, handle, Le16(parameter512 + 32), page, 0, kSystemDataType,
                                data, sizeof data, GetTransportMode(handle));
    // Copied even when the read failed, so the caller must go by the return value and not by the
    // buffer.
    std::memcpy(out512, data, 512);
    return result;
}

// Checks a bad super block table for contradictions and returns a phrase naming the first one
// found, or null when there is none. Without a flash ID reply only the erased test is made; with
// one, the reply must reach at least byte 611.
const char* SuperBlockTableProblem(const uint8_t* table512, const uint8_t* flashIdReply) {
    constexpr uint32_t kTableBytes = 512;
    if (std::all_of(table512, table512 + kTableBytes, [](uint8_t b) { return b == 0xFF; })) {
        return "reads erased";
    }
    if (flashIdReply == nullptr) return nullptr;
    const uint32_t blocks = GetBigEndian16(flashIdReply + 16);
    uint32_t bad = 0;
    for (uint32_t block = 0; block < kTableBytes * 8; ++block) {
        // One bit per super block, lowest bit first: bit 3 of byte 2 is block 19.
        if ((table512[block / 8] >> (block % 8) & 1) == 0) continue;
        // A block count of 0 in the reply switches the range check off.
        if (blocks != 0 && block >= blocks) return "names a super block the flash does not have";
        ++bad;
    }
    const uint32_t pure = GetBigEndian16(flashIdReply + 608);
    const uint32_t running = GetBigEndian16(flashIdReply + 610);
    if (running > pure) return nullptr;  // the counts say nothing
    // With pure 1000 and running 990, 10 spares were taken: 1 to 10 bad blocks agree with that, 12
    // or none do not.
    const uint32_t taken = pure - running;
    // With no spare left the bad super blocks may be more than the spares.
    if (running != 0 && bad > taken) return "names more bad super blocks than spares were taken";
    if (bad == 0 && taken != 0) return "names no bad super block, though spares were taken";
    return nullptr;
}

int ReadSuperBlockBadTableRaw(CmdStatus* status, DriveHandle handle, const uint8_t* parameter512,
                              uint8_t* out1024) {
    uint8_t data[1024] = {};
    int result =
        ReadFlashRaw(status, handle, Le16(parameter512 + 32), parameter512[129], 0, 0,
                     kSystemDataType, 0, 0, 0, 0, 0, data, sizeof data, GetTransportMode(handle));
    std::memcpy(out1024, data, sizeof data);
    return result;
}

std::string ReadIspFileName(int ispIndex) {
    char name[64];
    std::snprintf(name, sizeof name, "%s\\ReadISP%d.bin", kReadIspFolder, ispIndex);
    return name;
}

// Reads an ISP image from the drive into buffer, which must hold kIspImageSize bytes, and saves it
// to a file. A read that fails after page 0 still saves what was gathered and returns 0, so the
// return value, *saved and *bytesRead each have to be looked at.
int SaveReadIspImage(DriveHandle handle, uint8_t* buffer, int ispIndex, uint32_t* bytesRead,
                     bool* saved) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (saved != nullptr) *saved = false;
    const TransportMode mode = GetTransportMode(handle);
    CmdStatus status = {};
    uint8_t reply[kFlashIdReplySize] = {};
    if (!ReadFlashID(&status, handle, reply, sizeof reply, mode)) return 0;
    uint8_t parameter[512] = {};
    int state = FlashIdFwState(reply, sizeof reply);
    // In other firmware states the parameter page stays all zeros; its page size code then decodes
    // to 0 and the function ends below before reading a block.
    if (state == kFwIsp || state == kFwIspRdt) {
        if (!ReadParameter(&status, handle, parameter, mode)) return 0;
    }
    // The first image's block number is a single byte, the other's a 16-bit field.
    const uint16_t block = ispIndex <= 1 ? parameter[36] : Le16(parameter + 38);
    const uint32_t pageSize = static_cast<uint32_t>(DecodePageSizeKB(parameter[27])) * 1024;
    if (pageSize == 0 || pageSize > 32768) return 0;
    // The top three bits hold the section count less one: 0x60 gives 4, and the range is 1 to 8.
    const int sections = (parameter[29] >> 5) + 1;

    // The header is the first 1024 bytes of page 0; the pages after it follow
    // until the buffer is full. Each read lands in a page buffer of its own,
    // so a page longer than the room left never runs past the buffer.
    std::vector<uint8_t> page(pageSize + 512);
    int result =
        ReadSystemData(&status, handle, block, 0, 0, kSystemDataType, page.data(), pageSize, mode);
    if (!result) return 0;
    uint32_t filled = std::min<uint32_t>(1024, kIspImageSize);
    std::memcpy(buffer, page.data(), filled);
    for (uint16_t p = 1; p < 64 && result && filled < kIspImageSize; ++p) {
        for (int section = 0; section < sections && filled < kIspImageSize; ++section) {
            // Each section is read with 512 bytes beyond the page size, which is why the page
            // buffer has that extra room. Those bytes are not copied into the image.
            result = ReadSystemData(&status, handle, block, p, static_cast<uint8_t>(section),
                                    kSystemDataType, page.data(), pageSize + 512, mode);
            if (!result) break;
            // Trims the last section to the space left, so filled never passes kIspImageSize.
            uint32_t take = std::min(pageSize, kIspImageSize - filled);
            std::memcpy(buffer + filled, page.data(), take);
            filled += take;
        }
    }
    const std::string path = platform::fs::ProgramFolder() + ReadIspFileName(ispIndex);
    // Only the bytes that were read reach the file, never a stale tail.
    const bool written = WriteBufferToFile(path.c_str(), buffer, filled) != 0;
    if (saved != nullptr) *saved = written;
    if (bytesRead != nullptr) *bytesRead = filled;
    return result;
}

int WriteRdtFile(const char* folder, const uint8_t* record, size_t recordSize, uint8_t channelMask,
                 uint8_t ceMask, uint32_t pagesPerBlock, const char* name) {
    // The file name is the given name's first 20 characters, cut at the first blank; a null name
    // becomes an empty one.
    std::string cut(name != nullptr ? name : "", 0, 20);
    if (size_t blank = cut.find(' '); blank != std::string::npos) cut.resize(blank);
    char path[700];
    std::snprintf(path, sizeof path, "%s\\RDT File\\%s.rdt", folder, cut.c_str());
    FILE* file = platform::fs::OpenFile(path, "wb");
    if (file == nullptr) {
        ui::MessageBox("It can't create RDT file!!", "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }
    struct List {
        uint32_t numbers[256];
        int count = 0;
    };
    // [channel][ce][0 ECC, 1 program fail, 2 erase fail]
    static thread_local List lists[4][8][3];
    int later[4][8] = {};
    for (auto& channel : lists) {
        for (auto& ce : channel) {
            for (List& list : ce) list.count = 0;
        }
    }
    // Each count is taken only if the record is long enough to hold its field; otherwise that kind
    // has no entries.
    const int counts[3] = {recordSize >= 6 ? Le16(record + 4) : 0,
                           recordSize >= 8 ? Le16(record + 6) : 0,
                           recordSize >= 10 ? Le16(record + 8) : 0};
    // The 32-byte entries start at byte 64 and follow each other by kind without gaps. With counts
    // 2, 1 and 0, ECC entries lie at 64 and 96 and the program failure at 128.
    size_t offset = 64;
    for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < counts[kind] && offset + 32 <= recordSize; ++i, offset += 32) {
            const uint8_t* entry = record + offset;
            int ce = entry[8], channel = entry[9];
            // These two values index the arrays below. A skipped entry still moves the offset on,
            // so the later kinds stay aligned.
            if (channel >= 4 || ce >= 8) continue;
            // Counts every kind of failure and goes on past the 256 numbers a list can hold, so
            // Laterbad may exceed the numbers printed.
            ++later[channel][ce];
            List& list = lists[channel][ce][kind];
            if (list.count < 256) {
                // Block and page become one running page number: block 10 with 256 pages per block
                // and page 5 gives 2565.
                list.numbers[list.count++] = Le16(entry + 2) * pagesPerBlock + entry[16];
            }
        }
    }
    auto writeList = [&](const char* label, const List& list, const char* end) {
        std::fputs(label, file);
        for (int i = 0; i < list.count; ++i) {
            // Pads to four digits and puts a comma after the last number too: 7 is written as
            // "0007, ".
            std::fprintf(file, "%04u, ", static_cast<unsigned>(list.numbers[i]));
        }
        std::fputs(end, file);
    };
    for (int channel = 0; channel < 4; ++channel) {
        // The masks limit the output, not the sorting above: failures on a channel or CE left out
        // of them do not appear in the file.
        if (!(channelMask & (1u << channel))) continue;
        for (int ce = 0; ce < 8; ++ce) {
            if (!(ceMask & (1u << ce))) continue;
            std::fprintf(file, "CH=%d\r\nCE=%d\r\nFactorybad=0\r\nFBText=\r\nLaterbad=%d\r\n",
                         channel, ce, later[channel][ce]);
            // Lists are written erase, program, ECC, the reverse of their order in the record, so
            // the indexes run from 2 down to 0.
            writeList("EFText=", lists[channel][ce][2], "\r\n");
            writeList("PFText=", lists[channel][ce][1], "\r\n");
            writeList("ECCText=", lists[channel][ce][0], "\r\n\r\n");
        }
    }
    // Closing flushes buffered text, so an error at that point also turns the result into 0.
    return std::fclose(file) == 0 ? 1 : 0;
}
