/*
 * Checks a drive's reported size against the configured one, tests AES readiness and firmware
 * version, reads or erases selected controller blocks, and prints bad-block counts as CSV. The
 * controller commands fill a 16-byte block whose byte 11 is the sector count and go out through
 * SCSICommandRead, even the erase. Failure codes and results land in the shared job, so what a
 * step takes from it, such as the ISP block addresses or the expected version, must be set before
 * the call. The two CSV writers keep nothing between calls and line up only when given the same
 * counts.
 */
#include "legacy_engine/legacy_capacity.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "devio/ata_text.h"
#include "devio/byte_helpers.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMaxSectors = 255;  // the block's count is one byte

constexpr uint32_t kIdemaCapacity[kLegacyIdemaEntries] = {
    31277232,  61500000,  93789360,  117231408, 125045424, 156301488,  234441648,  250069680,
    468862128, 488397168, 500118192, 937703088, 976773168, 1000215216, 1875385008, 2000409264};
// Entries 0 and 13 are both 0, which VerifyDiskSize7081 replaces with the controller's own count.
constexpr uint32_t kBinaryCapacity[kLegacyBinaryEntries] = {
    0,        992880,    1932336,   3865680,   7732368,   15465744,   30932992,
    61865984, 123731968, 247463936, 494927872, 989855744, 1979711488, 0};

// 8 x 8 x 4 gives the 256 entries of originalBad; cutting the counts to these limits keeps its
// index inside the table.
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxCes = 8;
constexpr uint32_t kMaxPlanes = 4;

uint64_t Le64(const uint8_t* p) {
    // The upper half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

void ShowSerial(VRXTest7081* job) {
    if (job->ListCtrl == nullptr || SerialColumnIndex < 1) return;
    job->ListCtrl->Cell(
        static_cast<int>(job->PortIndex) + 1, PortCell::kSerial,
        std::string(job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)));
}

// A null table reads as zeros, so its columns keep their place in the row. The index is not
// checked here; the caller's counts have to bound it.
uint32_t TableValue(const uint32_t* table, uint32_t index) {
    return table == nullptr ? 0 : table[index];
}

}  // namespace

uint32_t LegacyIdemaCapacity(uint32_t index) {
    return index < kLegacyIdemaEntries ? kIdemaCapacity[index] : 0;
}

uint32_t LegacyBinaryCapacity(uint32_t index) {
    return index < kLegacyBinaryEntries ? kBinaryCapacity[index] : 0;
}

// Drive and controller are compared before the expected count is worked out, so SubCode 4 means
// that both report the same non-zero size, but not the configured one.
int VerifyDiskSize7081(VRXTest7081* job) {
    job->ErrorCode = 96;
    job->SubCode = 0;
    job->PhaseCode = 0;
    job->DetailCode = 0;
    SetPortStatusText7081(job, "Verify Disk Size");
    ShowSerial(job);

    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) {
        // PhaseCode was cleared above, so a non-zero value here comes from the failed flash-ID
        // read.
        job->DetailCode = job->PhaseCode;
        job->SubCode = 1;
        return 0;
    }
    const uint64_t controller = FlashIdCapacity(reply);
    uint8_t identify[kSector];
    if (!ReadIdentify7081(job, identify)) {
        job->DetailCode = 184;
        job->SubCode = 2;
        return 0;
    }
    // Word 83 bit 10: 48-bit addressing, counted by words 100-103.
    const bool lba48 = (identify[167] & 0x04) != 0;
    // Word n starts at byte 2n: words 100-103 lie at byte 200, and the 32-bit count of words 60-61
    // at byte 120.
    const uint64_t drive = lba48 ? Le64(identify + 200) : Le32(identify + 120);
    // Both counts 0 agree on no size: the firmware lost the capacity it was
    // given (or answered unfilled replies), which no expected size matches.
    if (drive != controller || drive == 0) {
        job->DetailCode = 3;
        job->SubCode = 3;
        return 0;
    }
    uint64_t expected = 0;
    bool known = true;
    // An explicit setting wins over the index, and CapacityIdema picks which table the index
    // refers to. An IDEMA index of 16 or more gives 0, which fails below because the drive's count
    // is not 0 here.
    if (job->PretestParams.CapacityGiven != 0) {
        expected = job->PretestParams.CapacitySetting;
    } else if (job->PretestParams.CapacityIdema != 0) {
        expected = LegacyIdemaCapacity(job->PretestParams.CapacityIndex);
    } else if (job->PretestParams.CapacityIndex < kLegacyBinaryEntries) {
        expected = LegacyBinaryCapacity(job->PretestParams.CapacityIndex);
        // The controller's count already equals the drive's at this point, so a 0 entry accepts
        // whatever size both report.
        if (expected == 0) expected = controller;
    } else {
        known = false;  // no entry: nothing the drive could match
    }
    if (!known || expected != drive) {
        job->DetailCode = 2;
        job->SubCode = 4;
        return 0;
    }
    return 1;
}

int CheckAES7081(VRXTest7081* job) {
    const std::string path = platform::fs::ProgramFolder() + "\\CID\\" + job->ConfigName + ".ini";
    if (keys::CidReading(path).Int(keys::Cid::CID_AES) == 0) return 1;
    // Set only once the check is known to apply, so a run without AES keeps its earlier ErrorCode.
    job->ErrorCode = 145;
    uint8_t block[16] = {0xF0, 0xCC, 0xC1};
    block[11] = 1;
    uint8_t answer[kSector] = {};
    return SCSICommandRead(job, block, answer, sizeof answer) != 0 && (answer[0] & 0x02) != 0;
}

int ReadSystemPages7081(VRXTest7081* job, uint32_t address, uint8_t* buffer, uint32_t sectors) {
    job->ErrorCode = 55;
    if (buffer == nullptr || sectors == 0 || sectors > kMaxSectors) return 0;
    uint8_t block[16] = {0xF0, 0x2A};
    // The address goes out high byte first: 0x12345678 fills bytes 2 to 5 with 12, 34, 56, 78.
    block[2] = static_cast<uint8_t>(address >> 24);
    block[3] = static_cast<uint8_t>(address >> 16);
    block[4] = static_cast<uint8_t>(address >> 8);
    block[5] = static_cast<uint8_t>(address);
    block[11] = static_cast<uint8_t>(sectors);
    std::memset(buffer, 0, sectors * kSector);
    return SCSICommandRead(job, block, buffer, sectors * kSector);
}

// Both addresses are tried even when the first erase fails; one failure makes the result 0. With
// neither address set nothing is sent and the result is 1.
int EraseChannelCE7081(VRXTest7081* job) {
    const uint8_t addresses[2][2] = {{job->IspBlockHigh1, job->IspBlockLow1},
                                     {job->IspBlockHigh2, job->IspBlockLow2}};
    int result = 1;
    for (const auto& address : addresses) {
        // Only a pair that is 0 in both bytes counts as unset; 0x00, 0x05 is still erased.
        if (address[0] == 0 && address[1] == 0) continue;
        uint8_t block[16] = {0xF0, 0x0C, address[0], address[1]};
        block[11] = 1;
        uint8_t answer[kSector];
        if (!SCSICommandRead(job, block, answer, sizeof answer)) result = 0;
    }
    return result;
}

// The outputs and the job's text and serial are written only after the read succeeds, so a failure
// leaves them as they were.
int ReadISPBlockRaw7081(VRXTest7081* job, uint32_t table[128], uint8_t* buffer512) {
    uint8_t block[16] = {0xF0, 0x0A, 0, 0, 1};
    block[8] = 0x11;
    block[11] = 16;
    std::string answer(16 * kSector, '\0');
    uint8_t* data = reinterpret_cast<uint8_t*>(answer.data());
    if (!SCSICommandRead(job, block, data, 16 * kSector)) return 0;
    std::memcpy(buffer512, data, kSector);
    // The counts are 16-bit little-endian on the drive and widened here. Channel 1, CE 2, plane 3
    // is entry 1 x 16 + 2 x 4 + 3 = 27, read from byte 5952 + 54 = 6006.
    for (uint32_t i = 0; i < 128; ++i) table[i] = Le16(data + 5952 + 2 * i);
    std::memset(job->IspBlockText, 0, sizeof job->IspBlockText);
    std::memcpy(job->IspBlockText, data + 5888, 30);
    SwapBytePairs(data + 5932, job->SerialNumber, 20);
    job->SerialNumber[20] = '\0';
    return 1;
}

// Bytes 2 and 3 of the block stay 0, so the page comes from block 0. Unlike ReadSystemPages7081,
// this sets no ErrorCode and does not clear the buffer first.
int ReadBadTablePage7081(VRXTest7081* job, const uint8_t* parameter512, uint8_t* buffer,
                         uint32_t sectors) {
    if (buffer == nullptr || sectors == 0 || sectors > kMaxSectors) return 0;
    // The sum can reach 256 (255 + 1), which is why the page number needs both bytes 9 and 10.
    const uint32_t page = parameter512[134] + 1u;
    uint8_t block[16] = {0xF0, 0x33};
    block[8] = 0x11;
    block[9] = static_cast<uint8_t>(page >> 8);
    block[10] = static_cast<uint8_t>(page);
    block[11] = static_cast<uint8_t>(sectors);
    return SCSICommandRead(job, block, buffer, sectors * kSector);
}

int SendFixtureCommand7081(VRXTest7081* job) {
    const uint8_t cdb[16] = {0xF1, 0x81, 0x01, 0x03, 0x01};
    const int result = SendPortCDB(job, cdb, nullptr, 0, 0);
    // The wait follows a failed send as well; the result was taken before it.
    VendorWait(500);
    return result;
}

int CompareFWVersion7081(VRXTest7081* job) {
    job->ErrorCode = 13;
    const char* version = job->FirmwareVersion;
    char expected[5] = {};
    if (version[0] != 'S' && version[0] != 'T') {
        std::memcpy(expected, version, 5);
    } else {
        // 'S'/'T' versions spell their second number as one character.
        expected[0] = version[1];
        // One character becomes two digits: '7' gives "07" and 'B' gives "11", so "T2B14" is
        // compared as "21114". Any other character leaves both bytes 0.
        const char c = version[2];
        if (c >= '1' && c <= '9') {
            expected[1] = '0';
            expected[2] = c;
        } else if (c >= 'A' && c <= 'C') {
            expected[1] = '1';
            expected[2] = static_cast<char>('0' + (c - 'A'));
        }
        expected[3] = version[3];
        expected[4] = version[4];
    }
    // Compared byte by byte, because expected has no room for a terminator.
    for (int i = 0; i < 5; ++i) {
        if (FwIdentityByte(job, 8 + i) != expected[i]) return 0;
    }
    return 1;
}

uint32_t ConvertNumberText7081(const char* text) {
    if (text == nullptr) return 0;
    unsigned int value = 0;
    // Parsing stops at the first character that is not a hex digit, so "1Fz" gives 31. A text of
    // "0" and one without a number both give 0.
    return std::sscanf(text, "%X", &value) == 1 ? value : 0;
}

void WriteBadCountCsvHeader7081(FILE* file, uint32_t channels, uint32_t ces, uint32_t planes) {
    channels = std::min(channels, kMaxChannels);
    ces = std::min(ces, kMaxCes);
    planes = std::min(planes, kMaxPlanes);
    std::fputs("Model Name    ,Serial number       ,Error Code ,Original Bad Num1,", file);
    if (ces != 0) {
        // Channel is the outer loop and plane the inner one; the row writer must keep this order
        // and the order of the groups. Two channels, two CEs and two planes make 8 columns per
        // group.
        auto names = [&](const char* kind) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                for (uint32_t ce = 0; ce < ces; ++ce) {
                    for (uint32_t plane = 0; plane < planes; ++plane) {
                        std::fprintf(file, "%s CH%.1d CE%.1d P%.1d,", kind, static_cast<int>(ch),
                                     static_cast<int>(ce), static_cast<int>(plane));
                    }
                }
            }
        };
        names("Original Bad");
        std::fputs("Maximum Correctable ECC,", file);
        names("ECC Bad TH1");
        names("ECC Bad TH2");
        names("ProgramFail Bad");
        names("EraseFail Bad");
    }
    std::fputs("\n", file);
}

void WriteBadCountCsvRow7081(VRXTest7081* job, FILE* file, uint32_t channels, uint32_t ces,
                             uint32_t planes, const char* model, const char* serial,
                             int32_t badTotal, const BadCountTables& tables) {
    // The cut counts also form the index into the four packed tables, so those must be laid out
    // with the cut values.
    channels = std::min(channels, kMaxChannels);
    ces = std::min(ces, kMaxCes);
    planes = std::min(planes, kMaxPlanes);
    std::fprintf(file, "%s,%s,0x%.2X,%d,", model, serial, job->ErrorDetail & 0xFF, badTotal);
    if (channels != 0) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            for (uint32_t ce = 0; ce < ces; ++ce) {
                for (uint32_t plane = 0; plane < planes; ++plane) {
                    // This table has a fixed stride whatever the counts are: channel 1, CE 2,
                    // plane 1 is entry 64 + 4 + 1 = 69.
                    std::fprintf(
                        file, "%d,",
                        static_cast<int>(TableValue(tables.originalBad, ce * 32 + ch * 4 + plane)));
                }
            }
        }
        std::fprintf(file, "%d,", static_cast<int>(tables.maxCorrectableEcc));
        for (const uint32_t* table :
             {tables.eccBadTh1, tables.eccBadTh2, tables.programFailBad, tables.eraseFailBad}) {
            for (uint32_t ch = 0; ch < channels; ++ch) {
                for (uint32_t ce = 0; ce < ces; ++ce) {
                    for (uint32_t plane = 0; plane < planes; ++plane) {
                        // These tables are packed by the actual counts: with 4 CEs and 2 planes,
                        // the same die and plane is entry (1 x 4 + 2) x 2 + 1 = 13.
                        std::fprintf(
                            file, "%d,",
                            static_cast<int>(TableValue(table, (ch * ces + ce) * planes + plane)));
                    }
                }
            }
        }
    }
    std::fputs("\n", file);
}

// Reports success without writing anything.
int BadCountCsvStub7081() {
    return 1;
}
