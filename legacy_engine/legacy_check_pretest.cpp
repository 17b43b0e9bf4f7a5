/*
 * Judges the outcome of a pretest from the flash-ID reply and, when it failed, gathers the
 * evidence the controller left behind. CheckPretest7081 drives the rest: it reads the reply, and
 * for a non-zero code loads the channel and CE masks, fills the job's maps, then reads and logs
 * the failure data that code calls for. The maps must be filled before a die number is translated
 * or a "_Phy" log is written, since both look them up in the job. A zero code skips all that and
 * depends only on the information block. Results travel in the job's error, phase, detail and sub
 * codes.
 */
#include "legacy_engine/legacy_check_pretest.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "devio/diagnostics.h"
#include "devio/reply_shapes.h"
#include "legacy_engine/legacy_capacity.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "platform/fs.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kBitmapPieceSectors = 128;
// The 0x40000-byte bitmap is fetched in four reads of this size.
constexpr uint32_t kBitmapPieceBytes = kBitmapPieceSectors * kSector;  // 0x10000
constexpr uint32_t kInfoBlockBytes = 1024;
constexpr uint32_t kRetryTableBytes = 1024;
// Lies above the highest grid index, 7, so MapToPhysical skips an entry that holds it.
constexpr uint8_t kUnmapped = 0xFF;
// Printed as 0xF0 in the window and pattern tables for a physical cell no die maps to, so that it
// differs from a reading of 0.
constexpr uint8_t kUnmappedWindow = 0xF0;

// Codes with failure data of their own.
constexpr uint8_t kTrainWriteHalt = 0x0F;
constexpr uint8_t kTrainReadHalt = 0x10;
constexpr uint8_t kAdjustTrainFail = 0x11;
constexpr uint8_t kTooMuchBad = 0x13;
constexpr uint8_t kNoImSlc = 0x14;
constexpr uint8_t kRetryTableFail = 0x15;
constexpr uint8_t kBadOverLimit = 0x20;
constexpr uint8_t kSlotEmpty = 0x21;

// Fixed reply fields of a failing pretest.
constexpr size_t kCodeAt = 1;
constexpr size_t kRetryChannelAt = 14;
constexpr size_t kRetryCeAt = 15;
constexpr size_t kFailureAddressAt = 20;
constexpr size_t kPlanesAt = 45;
// Read only on a pass, unlike its neighbours: two bytes that go into the command fetching the
// information block.
constexpr size_t kInfoBlockAt = 560;
constexpr size_t kNoSlcAt = 572;
// This offset and the next index the result page read from controller memory, not the flash-ID
// reply.
constexpr size_t kChannelMaskAt = 24;
constexpr size_t kCeMaskAt = 25;

// The texts of the codes that name no die.
struct CodeText {
    uint8_t code;
    const char* text;
};
// clang-format off
constexpr CodeText kTexts[] = {
    {0x01, " /0x01,DRAM Tranning Fail!"},
    {0x02, " /0x02,DRAM Miss Compare!"},
    {0x03, " /0x03,Zero Channel Number!"},
    {0x04, " /0x04,Database Tag Fail!"},
    {0x05, " /0x05,Database No Bank!"},
    {0x06, " /0x06,Database Page Size Fail!"},
    {0x07, " /0x07,Database Flash Type Fail!"},
    {0x08, " /0x08,No Plane In Database!"},
    {0x09, " /0x09,EsnMPModeBut1Plane!"},
    {0x0A, " /0x0A,Flash No Sync!"},
    {0x0B, " /0x0B,SLC But Prog MSB!"},
    {0x0C, " /0x0C,Too Much Bank!"},
    {0x0D, " /0x0D,No Chk Defect Bad Rule!"},
    {0x0E, " /0x0E,ECC Level Error!"},
    {0x11, " /0x11,TrainADJFail!,See Log file"},
    {0x12, " /0x12,DRAM size not enough!"},
    {0x13, " /0x13,Too Much Bad!,See Log file"},
    {0x14, " /0x14,IM N.F. Not Support SLC mode,See Log file"},
    {0x16, " /0x16,Cache0 Too Small"},
    {0x17, " /0x17,Data bus Error Ch0"},
    {0x18, " /0x18,Data bus Error Ch1"},
    {0x19, " /0x19,Data bus Error Ch2"},
    {0x1A, " /0x1A,Data bus Error Ch3"},
    {0x20, " /0x20,Pretest Bad exceeds TH"},
    {0x22, " /0x22,ECC engine error"},
    {0x23, " /0x23,RAM Test Fail"},
    {0x25, " /0x25,PP Capacitor is failed"},
};
// clang-format on

uint32_t Be32(const uint8_t* p) {
    // The casts come before the shifts because a byte promotes to signed int, and shifting a value
    // of 0x80 or more by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// The adjust-train sector stores its addresses low byte first, while the failure address in the
// reply is high byte first, hence the two readers.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The attribute lets the compiler check arguments against the format. One call adds at most 127
// characters: vsnprintf returns the length it wanted, so the count is capped at what the buffer
// really holds. A negative result adds nothing.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) text.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

// Failure to write is traced and counted but not returned, so callers carry on with the check.
void WriteFailed(const char* who, const std::string& path) {
    g_LegacyLogWriteFailures.fetch_add(1);
    TraceLog("[%s]: can't write %s", who, path.c_str());
}

// A whole file, or none: through a temporary file renamed over the target.
// The lines are the bytes the texts give (CR LF), whatever the platform.
void WriteWhole(const char* who, const std::string& path, std::string_view bytes) {
    if (!platform::fs::WriteFileAtomic(path, bytes)) WriteFailed(who, path);
}

void WriteLog(const char* who, const std::string& name, const std::string& text) {
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file";
    // The folder may be missing on a fresh station; the write reports it
    // when it cannot be made.
    platform::fs::CreateDirectories(folder);
    WriteWhole(who, folder + "\\" + name, text);
}

// Kind "BadBlockWindow" on port 3 gives PRETFail_BadBlockWindow_Port3.txt, and
// PRETFail_BadBlockWindow_Port3_Phy.txt for the physical view. The name holds no time or serial,
// so a later failure of the same kind on that port replaces the earlier log.
std::string PortName(const char* kind, const VRXTest7081* job, bool physical) {
    char name[96];
    std::snprintf(name, sizeof name, "PRETFail_%s_Port%d%s.txt", kind,
                  static_cast<int>(job->PortNumber), physical ? "_Phy" : "");
    return name;
}

// A logical [CE][CH] table laid on the physical grid; cells no die maps to
// keep fill.
template <typename T>
void MapToPhysical(const VRXTest7081* job, const T logical[8][8], T physical[8][8], T fill) {
    // The fill is a pass of its own because the second loop walks logical cells and touches only
    // the physical cells they map to.
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 8; ++ch) physical[ce][ch] = fill;
    }
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            const uint8_t pch = job->ChannelMap[ch];
            const uint8_t pce = job->CeTable[ce];
            // With ChannelMap 0, 2, 0xFF, 0xFF, logical channel 1 lands in physical column 2, and
            // logical channels 2 and 3 are dropped. The test also keeps 0xFF from being used as an
            // index.
            if (pch < 8 && pce < 8) physical[pce][pch] = logical[ce][ch];
        }
    }
}

// Reads sectors of controller memory; ErrorCode 55 stays when it fails.
bool ReadMemory(VRXTest7081* job, uint32_t address, uint8_t* buffer, uint32_t sectors) {
    return ReadSystemPages7081(job, address, buffer, sectors) != 0;
}

}  // namespace

// The four codes that name a die are formatted here and the others come from kTexts. Code 0x21
// with channel 2 and CE 5 gives " /0x21,ParticularSlotEmpty,CH:2,CE:5"; a die the maps do not hold
// shows as 255.
std::string PretestResultText7081(uint8_t code, uint32_t channel, uint32_t ce) {
    // Sized like the job's field, so a formatted text is cut here at the same length as when it is
    // copied there.
    char text[sizeof(VRXTest7081::PretestText)];
    const int ch = static_cast<int>(channel);
    const int c = static_cast<int>(ce);
    switch (code) {
        case kTrainWriteHalt:
            std::snprintf(text, sizeof text, " /0x0F,TrainADJWCmdQHalt,CH:%d,CE:%d", ch, c);
            return text;
        case kTrainReadHalt:
            std::snprintf(text, sizeof text, " /0x10,TrainADJRCmdQHalt,CH:%d,CE:%d", ch, c);
            return text;
        case kRetryTableFail:
            std::snprintf(text, sizeof text, " /0x15,Hynix Read Retry Table Fail : CH=%d, CE=%d",
                          ch, c);
            return text;
        case kSlotEmpty:
            std::snprintf(text, sizeof text, " /0x21,ParticularSlotEmpty,CH:%d,CE:%d", ch, c);
            return text;
        default:
            break;
    }
    for (const CodeText& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    // Reached by codes absent from both lists, for example 0x30, which gives " /0x30,Unknow Fail".
    std::snprintf(text, sizeof text, " /0x%X,Unknow Fail", code);
    return text;
}

// The position in each table is the logical number and the value is the physical one. Mask 0x0A
// has bits 1 and 3 set, so its table starts 1, 3 and the rest stays 0xFF. The loops use sizeof as
// the entry count, which holds only while an entry is one byte.
void FillPretestMaps7081(VRXTest7081* job, uint8_t channelMask, uint8_t ceMask) {
    std::memset(job->ChannelMap, kUnmapped, sizeof job->ChannelMap);
    std::memset(job->CeTable, kUnmapped, sizeof job->CeTable);
    // A mask of eight bits may name more channels than the table holds: the
    // lowest ones fill it.
    size_t n = 0;
    for (uint8_t bit = 0; bit < 8 && n < sizeof job->ChannelMap; ++bit) {
        if (channelMask & (1u << bit)) job->ChannelMap[n++] = bit;
    }
    n = 0;
    for (uint8_t bit = 0; bit < 8 && n < sizeof job->CeTable; ++bit) {
        if (ceMask & (1u << bit)) job->CeTable[n++] = bit;
    }
}

// The logical number comes straight from controller data, so it is checked against the table size
// before it is used as an index.
uint8_t PhysicalChannel7081(const VRXTest7081* job, uint32_t logical) {
    return logical < sizeof job->ChannelMap ? job->ChannelMap[logical] : kUnmapped;
}

uint8_t PhysicalCe7081(const VRXTest7081* job, uint32_t logical) {
    return logical < sizeof job->CeTable ? job->CeTable[logical] : kUnmapped;
}

// ErrorCode becomes 56 before the verdict and keeps that value even when the check passes, so a
// caller that goes on must set its own code. BadTable takes the numbering of counts;
// CheckPretest7081 passes physical ones.
int CheckPretestBadCount7081(VRXTest7081* job, const uint32_t counts[8][8]) {
    job->ErrorCode = 56;
    job->PretestBad = 0;
    std::memset(job->BadTable, 0, sizeof job->BadTable);
    const uint32_t limit = job->PretestParams.BadCountLimit;
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 8; ++ch) {
            // A count equal to the limit passes: with a limit of 40, 40 is accepted and 41 marks
            // the cell. The loop does not stop at the first hit, so BadTable shows all offending
            // dies.
            if (counts[ce][ch] > limit) {
                job->BadTable[ce][ch] = 1;
                job->PretestBad = 1;
            }
        }
    }
    return job->PretestBad == 0 ? 1 : 0;
}

void DumpPretestDebugFiles7081(VRXTest7081* job, const uint8_t* reply, uint32_t length) {
    const std::string folder = platform::fs::ProgramFolder();
    // Caps the length so that a larger value from the caller cannot read past a full-sized reply.
    const uint32_t bytes = std::min(length, kFlashIdReplyBytes);
    WriteWhole("DumpPretestDebugFiles7081", folder + "\\FlashIDBuf.bin",
               std::string_view(reinterpret_cast<const char*>(reply), bytes));
    // Zeros, not whatever the buffer held, when the read fails.
    uint8_t lba0[kSector] = {};
    if (!VRXReadSector(job->UsbMode, job->UsbPipeIn, job->UsbPipeOut, job->DriveHandle, 0, lba0,
                       sizeof lba0, kLegacyOpRead10)) {
        std::memset(lba0, 0, sizeof lba0);
    }
    WriteWhole("DumpPretestDebugFiles7081", folder + "\\Read_LBA0.bin",
               std::string_view(reinterpret_cast<const char*>(lba0), sizeof lba0));
}

void LogPretestTooMuchBad(VRXTest7081* job, const uint8_t* reply, const uint8_t* bitmap,
                          uint32_t out[8][8]) {
    uint8_t low = 0;
    uint8_t high = 0;
    // The top three bits of the byte hold the plane count less one: 0x20 gives 2 planes and 0x60
    // gives 4. The masks then pick one bit per plane from each half of a bitmap byte.
    switch ((reply[kPlanesAt] >> 5) + 1) {
        case 1:
            low = 0x01, high = 0x10;
            break;
        case 2:
            low = 0x03, high = 0x30;
            break;
        case 4:
            low = 0x0F, high = 0xF0;
            break;
        default:
            break;  // no plane count the bitmap is laid out for: nothing counts
    }
    uint32_t logical[8][8] = {};
    // Units cycle through the CEs, so unit 10 belongs to CE 2, and each CE gets 8192 of the 65536
    // units. Each byte of a unit covers two channels: the low half is channel 2j, the high half 2j
    // + 1. With two planes, byte 0 holding 0x31 adds 1 to channel 0 (0x31 & 0x03 = 0x01) and 2 to
    // channel 1 (0x31 & 0x30 = 0x30).
    for (uint32_t unit = 0; unit < kPretestBadBitmapBytes / 4; ++unit) {
        const uint8_t* bytes = bitmap + 4 * unit;
        uint32_t* row = logical[unit % 8];
        for (int j = 0; j < 4; ++j) {
            row[2 * j] +=
                static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(bytes[j] & low)));
            row[2 * j + 1] +=
                static_cast<uint32_t>(std::popcount(static_cast<uint8_t>(bytes[j] & high)));
        }
    }
    uint32_t physical[8][8];
    // The type is spelled out because the literal 0 would deduce int and clash with the uint32_t
    // tables.
    MapToPhysical<uint32_t>(job, logical, physical, 0);

    // The option silences only the logs; the counts are still handed back, because code 0x20 is
    // judged on them.
    if (job->PretestOption1 == 0) {
        for (bool phy : {false, true}) {
            const uint32_t(*table)[8] = phy ? physical : logical;
            std::string text = "Pretest Fail case 0x13,Too much Bad block!\r\n\r\n";
            text += " CH   0    1    2    3 \r\n\r\n";
            for (int ce = 0; ce < 8; ++ce) {
                Append(text, "CE%d  ", ce);
                for (int ch = 0; ch < 4; ++ch) Append(text, "%03d  ", table[ce][ch]);
                text += "\r\n";
            }
            WriteLog("LogPretestTooMuchBad", PortName("BadBlockWindow", job, phy), text);
        }
    }
    // The size is taken from the local array: out is a pointer here, and its sizeof would be that
    // of a pointer.
    std::memcpy(out, physical, sizeof physical);
}

void LogPretestAdjustTrainFail(VRXTest7081* job, const uint8_t* sector) {
    // Entry CE + 8 x CH of each of the three tables.
    uint8_t windows[8][8] = {};
    uint8_t patterns[8][8] = {};
    uint32_t addresses[8][8] = {};
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            // The sector holds 32 window bytes, 32 pattern bytes, then 32 four-byte addresses. CE
            // 2 on channel 1 is entry 10: window at byte 10, pattern at 42, address at 64 + 40 =
            // 104.
            const int entry = ce + 8 * ch;
            windows[ce][ch] = sector[entry];
            patterns[ce][ch] = sector[32 + entry];
            addresses[ce][ch] = Le32(sector + 64 + 4 * entry);
        }
    }
    uint8_t physicalWindows[8][8];
    uint8_t physicalPatterns[8][8];
    uint32_t physicalAddresses[8][8];
    MapToPhysical<uint8_t>(job, windows, physicalWindows, kUnmappedWindow);
    MapToPhysical<uint8_t>(job, patterns, physicalPatterns, kUnmappedWindow);
    // Unmapped cells show address 0x00000000, so the 0xF0 in the window table is what tells them
    // from a real zero.
    MapToPhysical<uint32_t>(job, addresses, physicalAddresses, 0);

    auto byteTable = [](std::string& text, const uint8_t table[8][8]) {
        text += " CH    0     1     2     3 \r\n\r\n";
        for (int ce = 0; ce < 8; ++ce) {
            Append(text, "CE%d  ", ce);
            for (int ch = 0; ch < 4; ++ch) Append(text, "0x%02X  ", table[ce][ch]);
            text += "\r\n";
        }
    };
    for (bool phy : {false, true}) {
        std::string text = "Pretest Fail case 0x11, Adjust Train Fail Windows\r\n\r\n";
        byteTable(text, phy ? physicalWindows : windows);
        text += "\r\n== Fail Pattern ==\r\n\r\n";
        byteTable(text, phy ? physicalPatterns : patterns);
        text += "\r\n== Fail Address ==\r\n\r\n";
        text += " CH       0           1           2           3       \r\n\r\n";
        const uint32_t(*table)[8] = phy ? physicalAddresses : addresses;
        for (int ce = 0; ce < 8; ++ce) {
            Append(text, "CE%d  ", ce);
            for (int ch = 0; ch < 4; ++ch) Append(text, "0x%08X  ", table[ce][ch]);
            text += "\r\n";
        }
        WriteLog("LogPretestAdjustTrainFail", PortName("AdjTrainFail", job, phy), text);
    }
}

void LogPretestNoImSlc(VRXTest7081* job, const uint8_t* reply) {
    const char* header = "Pretest Fail case 0x14, Not Support IM SLC Mode within CH/CE \r\n\r\n";
    std::string logical = header;
    std::string physical = header;
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 8; ++ce) {
            // One reply byte per logical channel, one bit per CE: 0x04 in byte 573 reports channel
            // 1, CE 2. Both logs get their line in the same pass, so line n of one describes the
            // same die as line n of the other.
            if ((reply[kNoSlcAt + ch] & (1u << ce)) == 0) continue;
            Append(logical, "CH %d, CE %d not Support SLC Mode\r\n", ch, ce);
            Append(physical, "CH %d, CE %d not Support SLC Mode\r\n", job->ChannelMap[ch],
                   job->CeTable[ce]);
        }
    }
    WriteLog("LogPretestNoImSlc", PortName("NotSupportIMSLC", job, false), logical);
    WriteLog("LogPretestNoImSlc", PortName("NotSupportIMSLC", job, true), physical);
}

// Writes a single log, since the caller has already translated channel and CE. The file therefore
// lacks the "_Phy" suffix although its numbers are physical.
void LogPretestReadRetryTable(VRXTest7081* job, const uint8_t* table, uint32_t channel,
                              uint32_t ce) {
    std::string text;
    Append(text, "\r\n Pretest Fail case 0x15, Hynix Retry Table fail : CH=%d, CE=%d \r\n\r\n",
           static_cast<int>(channel), static_cast<int>(ce));
    text += "OFFT  00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F\r\n";
    text += "=======================================================================\r\n";
    // Gives 64 lines of 16 bytes, labelled 0000 to 03F0; the colon splits each line after its
    // eighth byte.
    for (uint32_t line = 0; line < kRetryTableBytes / 16; ++line) {
        Append(text, "%04X", line * 16);
        for (uint32_t i = 0; i < 16; ++i) {
            if (i == 8) text += "  :";
            Append(text, "  %02X", table[line * 16 + i]);
        }
        text += "  \r\n";
    }
    WriteLog("LogPretestReadRetryTable", PortName("HynixRRTableFail", job, false), text);
}

// SubCode tells where a read failed: 1 for the flash-ID reply, 3 for the result page, 2 for the
// information block. The early returns in the failing branch come before PretestText, the debug
// files and DramResult are written, so those belong to a failure whose evidence was fully read.
int CheckPretest7081(VRXTest7081* job) {
    job->PretestBad = 0;
    job->SubCode = 0;
    job->PhaseCode = 0;
    job->DetailCode = 0;
    // With no device attached the step passes at once, after the result fields are cleared and
    // before ErrorCode or the status text changes.
    if (g_LegacyNoDevice.load(std::memory_order_relaxed) != 0) return 1;
    job->ErrorCode = 49;
    SetPortStatusText7081(job, "Check Pretest");

    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) {
        job->DetailCode = job->PhaseCode;
        job->SubCode = 1;
        return 0;
    }
    const uint8_t code = reply[kCodeAt];
    // Stays 0xFF for codes that name no die; their texts do not use it.
    uint32_t channel = kUnmapped;
    uint32_t ce = kUnmapped;
    if (code != 0) {
        job->DetailCode = code;
        job->PhaseCode = 34;
        uint8_t page[kSector];
        if (!ReadMemory(job, kPretestResultPageAddress, page, 1)) {
            job->SubCode = 3;
            return 0;
        }
        // Must precede the switch: the die lookups and the physical logs below read these maps.
        FillPretestMaps7081(job, page[kChannelMaskAt], page[kCeMaskAt]);

        const uint32_t address = Be32(reply + kFailureAddressAt);
        switch (code) {
            case kTrainWriteHalt:
            case kTrainReadHalt:
            case kSlotEmpty: {
                uint8_t sector[kSector];
                if (!ReadMemory(job, address, sector, 1)) return 0;
                // The first two bytes of the failure sector are the logical channel and CE.
                channel = PhysicalChannel7081(job, sector[0]);
                ce = PhysicalCe7081(job, sector[1]);
                break;
            }
            case kAdjustTrainFail: {
                uint8_t sector[kSector];
                if (!ReadMemory(job, address, sector, 1)) return 0;
                LogPretestAdjustTrainFail(job, sector);
                break;
            }
            case kTooMuchBad:
            case kBadOverLimit: {
                // On the heap because 256 KB is a lot for a thread's stack.
                std::vector<uint8_t> bitmap(kPretestBadBitmapBytes);
                for (uint32_t piece = 0; piece < kPretestBadBitmapBytes / kBitmapPieceBytes;
                     ++piece) {
                    // The address counts bytes, so the pieces start at offsets 0, 0x10000, 0x20000
                    // and 0x30000. One failed piece ends the step, as counts from a partial bitmap
                    // would be too low.
                    if (!ReadMemory(job, address + piece * kBitmapPieceBytes,
                                    bitmap.data() + piece * kBitmapPieceBytes,
                                    kBitmapPieceSectors)) {
                        return 0;
                    }
                }
                uint32_t counts[8][8];
                LogPretestTooMuchBad(job, reply, bitmap.data(), counts);
                // Only code 0x20 is held against the limit. Over it, the step ends here with
                // ErrorCode 56; within it, the pretest still counts as failed and goes on to the
                // 0x20 text.
                if (code == kBadOverLimit && !CheckPretestBadCount7081(job, counts)) return 0;
                break;
            }
            case kNoImSlc:
                LogPretestNoImSlc(job, reply);
                break;
            case kRetryTableFail: {
                channel = PhysicalChannel7081(job, reply[kRetryChannelAt]);
                ce = PhysicalCe7081(job, reply[kRetryCeAt]);
                uint8_t table[kRetryTableBytes];
                if (!ReadMemory(job, address, table, kRetryTableBytes / kSector)) return 0;
                LogPretestReadRetryTable(job, table, channel, ce);
                break;
            }
            default:
                break;
        }
    }
    std::memset(job->PretestText, 0, sizeof job->PretestText);

    if (code == 0) {
        // Bytes 2 and 3 carry the two location bytes from the reply, and byte 11 the length in
        // sectors, 1024 / 512 = 2, which must agree with the size of info. Bytes not set here are
        // zero.
        uint8_t block[16] = {0xF0, 0x0A, reply[kInfoBlockAt], reply[kInfoBlockAt + 1], 1};
        block[8] = 0x11;
        block[11] = kInfoBlockBytes / kSector;
        uint8_t info[kInfoBlockBytes] = {};
        if (!SCSICommandRead(job, block, info, sizeof info)) {
            job->DetailCode = 178;
            job->PhaseCode = 178;
            job->SubCode = 2;
            return 0;
        }
        // The transfer can succeed and still return something else, so the tag decides. This case
        // gets 179, apart from 178 for a failed read.
        if (!OpensWithInfoTag7081(info, sizeof info)) {
            std::snprintf(job->PretestText, sizeof job->PretestText, "%s", "Info block not exist!");
            job->PhaseCode = 179;
            job->DetailCode = 179;
            return 0;
        }
        job->DetailCode = 0;
        job->PhaseCode = 0;
        return 1;
    }
    std::snprintf(job->PretestText, sizeof job->PretestText, "%s",
                  PretestResultText7081(code, channel, ce).c_str());
    DumpPretestDebugFiles7081(job, reply, kFlashIdReplyBytes);
    // Set again because the steps above may have changed it: CheckPretestBadCount7081 leaves 56
    // behind even when no count is over the limit.
    job->ErrorCode = 49;
    // Takes the failing code whatever its cause, not only the DRAM ones.
    job->DramResult = code;
    return 0;
}
