#include "legacy_engine/legacy_id_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "devio/ata_text.h"
#include "devio/byte_helpers.h"
#include "devio/diagnostics.h"
#include "devio/vendor_reply.h"
#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_isp_update.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/legacy_state.h"

namespace {

// Header fields (image offsets).
constexpr uint32_t kHeaderIdentityAt = 176;
constexpr uint32_t kHeaderIdentityEnd = 384;
constexpr uint32_t kHeaderVendorAt = 192;
constexpr uint32_t kHeaderSerialAt = 268;
constexpr uint32_t kHeaderModelAt = 296;
constexpr uint32_t kHeaderFirmwareAt = 344;
constexpr uint32_t kHeaderWordAt = 352;
constexpr uint32_t kHeaderText9At = 512;
// ID-table fields (offsets in the table).
constexpr uint32_t kTableSerialAt = 20;
constexpr uint32_t kTableFirmwareAt = 46;
constexpr uint32_t kTableModelAt = 54;
constexpr uint32_t kTableVendorAt = 258;

constexpr uint32_t kSerialBytes = 20;
constexpr uint32_t kModelBytes = 40;
constexpr uint32_t kVendorBytes = 62;
constexpr uint32_t kFirmwareBytes = 8;

constexpr uint32_t kKeepHeaderFailed = 182;
constexpr uint32_t kIdTableReadFailed = 184;
// What the drive's first copy gave is no image header, or its ID table no
// table, or not the identity of that header: nothing of it is kept.
constexpr uint32_t kKeepReadBackNotValid = kKeptReadBackNotValid7081;

// 0-9, A-F and (with lower) a-f as a nibble; any other character 0.
uint8_t Nibble(char c, bool lower) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (lower && c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
}
bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
uint8_t Pair(uint8_t high, uint8_t low) {
    return static_cast<uint8_t>(high << 4 | (low & 0x0F));
}
// A character taken as its digit value, wrapping for anything else.
uint8_t Digit(char c) {
    return static_cast<uint8_t>(c - '0');
}
uint8_t DigitPair(char high, char low) {
    return static_cast<uint8_t>(Digit(high) * 16 + Digit(low));
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Nine nibbles as the bytes after the two-byte prefix and its third byte:
// base + n0, fourth, n3n4, n1n2, n7n8, n5n6.
void NineNibbles(uint8_t* out, uint8_t b0, uint8_t b1, uint8_t base, uint8_t b3,
                 const uint8_t n[9]) {
    out[0] = b0;
    out[1] = b1;
    out[2] = static_cast<uint8_t>(base + n[0]);
    out[3] = b3;
    out[4] = Pair(n[3], n[4]);
    out[5] = Pair(n[1], n[2]);
    out[6] = Pair(n[7], n[8]);
    out[7] = Pair(n[5], n[6]);
}

size_t SerialLength(const VRXTest7081* job) {
    return strnlen(job->SerialNumber, kSerialBytes);
}

// ATA text order: each pair of characters swapped.
void SwapPairs(uint8_t* out, const char* in, uint32_t bytes, bool nulToBlank) {
    SwapBytePairs(in, out, bytes);
    if (nulToBlank) std::replace(out, out + bytes, uint8_t{0}, static_cast<uint8_t>(' '));
}
// The text padded to bytes with fill, then swapped.
void SwapText(uint8_t* out, const char* text, size_t capacity, uint32_t bytes, char fill) {
    SwapBytePairs(PaddedText(text, capacity, bytes, fill).data(), out, bytes);
}
// Back into reading order, into a field of bytes + 1 with its terminator.
void UnswapInto(char* field, const uint8_t* in, uint32_t bytes) {
    SwapBytePairs(in, field, bytes);
    field[bytes] = '\0';
}
// Printable characters up to 'z' kept; any other (and a short text's end) a blank.
void FilteredText(uint8_t* out, const char* text, size_t capacity) {
    const size_t length = strnlen(text, capacity);
    for (uint32_t i = 0; i < kFirmwareBytes; ++i) {
        const uint8_t c = i < length ? static_cast<uint8_t>(text[i]) : 0;
        out[i] = c >= 0x20 && c <= 0x7A ? c : ' ';
    }
}
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

bool AllZero(const uint8_t* bytes, uint32_t n) {
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

uint32_t WwnBytes(WwnMode7081 mode) {
    return mode == WwnMode7081::kExtended ? 16 : 8;
}

bool ImageHoldsIdTable(const VRXTest7081* job) {
    return job->IspImage != nullptr && job->IspImageSize >= kIdTableAt7081 + kIdTableBytes7081;
}

void ShowSerial(VRXTest7081* job) {
    if (job->ListCtrl == nullptr || SerialColumnIndex < 1) return;
    job->ListCtrl->Cell(static_cast<int>(job->PortIndex) + 1, PortCell::kSerial,
                        std::string(job->SerialNumber, SerialLength(job)));
}

void Begin(VRXTest7081* job, uint32_t errorCode, const char* status) {
    job->ErrorCode = errorCode;
    job->PhaseCode = 0;
    job->DetailCode = 0;
    if (status != nullptr) {
        SetPortStatusText7081(job, status);
        ShowSerial(job);
    }
}

int Fail(VRXTest7081* job, uint32_t code) {
    job->PhaseCode = job->DetailCode = code;
    return 0;
}

// F0 3F: the drive's ID table, one sector.
bool ReadDriveIdTable(VRXTest7081* job, uint8_t table[kIdTableBytes7081]) {
    uint8_t block[16] = {0xF0, 0x3F};
    block[11] = 1;
    return SCSICommandRead(job, block, table, kIdTableBytes7081) != 0;
}

// A read of Keep ID Table that failed: a reply that was no answer of its
// kind is no identity to keep (notValid); a command that did not go
// through, the read's own code.
int KeepReadFailed(VRXTest7081* job, const char* what, uint32_t readCode, uint32_t notValid) {
    if (const char* why = LastRefusedVendorReply()) {
        TraceLog("[KeepIDTable7081]: the %s %s\n", what, why);
        return Fail(job, notValid);
    }
    return Fail(job, readCode);
}

// Why the ID table the drive gave is not the identity of the header just
// read from its copy: nullptr when it is. Both keep the serial number as
// ATA text (pairs swapped, blank-padded); that the model is text a drive
// can answer with the one way in has checked (devio/reply_kinds.inc).
const char* KeptTableProblem(const uint8_t* header, const uint8_t* table) {
    if (std::memcmp(table + kTableSerialAt, header + kHeaderSerialAt, kSerialBytes) != 0) {
        return "holds another serial number than the ISP header";
    }
    return nullptr;
}

// Characters of text (up to its length, NULs skipped) against a swapped field.
bool SameText(const char* text, size_t capacity, const uint8_t* field) {
    const size_t length = strnlen(text, capacity);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\0' && static_cast<uint8_t>(text[i]) != field[i ^ 1]) return false;
    }
    return true;
}

}  // namespace

WwnMode7081 WwnModeOf7081(const VRXTest7081* job) {
    if (job->IdItemE != 0) return WwnMode7081::kSerialTail;
    if (job->IdItemB != 0) return WwnMode7081::kDigits;
    if (job->IdItemC != 0) return WwnMode7081::kWeek;
    if (job->IdItemD != 0) return WwnMode7081::kSerialDigits;
    if (job->IdItemA != 0) return WwnMode7081::kText;
    if (job->IdItemF != 0) return WwnMode7081::kBinary;
    if (job->IdItemG != 0) return WwnMode7081::kExtended;
    return WwnMode7081::kNone;
}

WwnWeek7081 WwnWeekOf7081(const std::tm& local) {
    char text[8] = {};
    std::strftime(text, sizeof text, "%U", &local);
    return {std::atoi(text), local.tm_year + 1900};
}

bool WeekOfWwn7081(const uint8_t* wwn, WwnWeek7081* week) {
    if (wwn[0] != 0x8D || wwn[1] != 0x5F || (wwn[2] & 0xF0) != 0xC0 || wwn[3] != 0xB4 ||
        wwn[4] != 0x29) {
        return false;
    }
    const int tens = wwn[2] & 0x0F;
    const int units = wwn[5] >> 4;
    const int year = wwn[5] & 0x0F;
    if (units > 9 || year > 9 || tens * 10 + units > 53) return false;
    week->week = tens * 10 + units;
    week->year = year;
    return true;
}

bool BuildWwn7081(const VRXTest7081* job, WwnMode7081 mode, const WwnWeek7081& week, bool check,
                  uint8_t out[16]) {
    std::memset(out, 0, 16);
    const char* s = job->SerialNumber;
    switch (mode) {
        case WwnMode7081::kNone:
            return false;
        case WwnMode7081::kSerialTail: {
            const size_t length = SerialLength(job);
            if (length < 9) return false;
            uint8_t n[9];
            for (int i = 0; i < 9; ++i) n[i] = Nibble(s[length - 9 + i], true);
            NineNibbles(out, 0x02, 0x50, 0x10, 0x36, n);
            return true;
        }
        case WwnMode7081::kDigits:
            if (!check) {
                for (int at : {3, 4, 6, 14, 15, 16, 17, 18, 19}) {
                    if (!IsDigit(s[at])) return false;
                }
            }
            out[0] = 0x8D;
            out[1] = 0x5F;
            out[2] = static_cast<uint8_t>(0xC0 + Digit(s[3]));
            out[3] = 0xB4;
            out[4] = DigitPair(s[14], s[15]);
            out[5] = DigitPair(s[4], s[6]);
            out[6] = DigitPair(s[18], s[19]);
            out[7] = DigitPair(s[16], s[17]);
            return true;
        case WwnMode7081::kWeek: {
            uint8_t h[4];
            for (int i = 0; i < 4; ++i) h[i] = Nibble(s[16 + i], false);
            out[0] = 0x8D;
            out[1] = 0x5F;
            out[2] = static_cast<uint8_t>(0xC0 + week.week / 10);
            out[3] = 0xB4;
            out[4] = 0x29;
            out[5] = static_cast<uint8_t>((week.week % 10) * 16 + week.year % 10);
            out[6] = Pair(h[2], h[3]);
            out[7] = Pair(h[0], h[1]);
            return true;
        }
        case WwnMode7081::kSerialDigits: {
            const uint32_t end = job->WwnSnEnd;
            const uint32_t digits = job->WwnSnDigits;
            // The digits must lie inside the serial field and fit nine nibbles.
            if (digits > 9 || end < digits || end > kSerialBytes) return false;
            uint8_t n[9] = {};
            for (uint32_t j = 0; j < digits; ++j)
                n[9 - digits + j] = Nibble(s[end - digits + j], false);
            NineNibbles(out, 0x88, 0x58, 0x40, 0x91, n);
            return true;
        }
        case WwnMode7081::kText: {
            const auto* text = reinterpret_cast<const char*>(job->IdentityText16);
            uint8_t v[8];
            for (int i = 0; i < 8; ++i) {
                if (!check && (!IsHex(text[2 * i]) || !IsHex(text[2 * i + 1]))) return false;
                v[i] = Pair(Nibble(text[2 * i], true), Nibble(text[2 * i + 1], true));
            }
            SwapBytePairs(v, out, 8);
            return check || !AllZero(out, 8);
        }
        case WwnMode7081::kBinary:
            SwapBytePairs(job->IdentityText8, out, 8);
            return check || !AllZero(out, 8);
        case WwnMode7081::kExtended:
            SwapPairs(out, reinterpret_cast<const char*>(job->IdentityText16), 16, true);
            return check || job->IdentityText16[0] != 0;
    }
    return false;
}

uint16_t IdTableConfigWord7081(uint32_t option) {
    if (option == 0) return 0x0040;
    if (option == 1) return 0x044A;
    return 0x848A;
}

void LogWwnSerialFail(VRXTest7081*, const char* serial) {
    const std::string path = platform::fs::ProgramFolder() + "\\Log file\\WWNFail_SN.txt";
    // Plain text, one serial number a line: the first record alone, each
    // later one after a line break.
    std::string record(serial, strnlen(serial, kSerialBytes));
    FILE* file = nullptr;
    if (FILE* existing = platform::fs::OpenFile(path, "r+b")) {
        std::fclose(existing);
        file = platform::fs::OpenFile(path, "ab");
        record.insert(0, "\r\n");
    } else {
        file = platform::fs::OpenFile(path, "wb");
    }
    const bool written =
        file != nullptr && std::fwrite(record.data(), 1, record.size(), file) == record.size();
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (!written || !closed) {
        g_LegacyLogWriteFailures.fetch_add(1);
        TraceLog("[LogWwnSerialFail]: can't write %s", path.c_str());
    }
}

int WriteIDTable7081(VRXTest7081* job) {
    Begin(job, 112, "Write ID Table");
    if (!ImageHoldsIdTable(job)) return Fail(job, kIdTableNoImage);
    uint8_t* image = job->IspImage.get();
    uint8_t table[kIdTableBytes7081];
    std::memcpy(table, image + kIdTableAt7081, sizeof table);

    const WwnMode7081 mode = WwnModeOf7081(job);
    if (mode != WwnMode7081::kNone) {
        if (mode == WwnMode7081::kDigits) job->ErrorCode = 125;
        uint8_t wwn[16];
        if (!BuildWwn7081(job, mode, WwnWeekOf7081(platform::sysinfo::LocalTime()), false, wwn)) {
            // No WWN of these settings: the image stays as it was, rather than
            // going down with a WWN made of bytes from outside the serial.
            job->ErrorCode = 125;
            const bool fromSerial = mode == WwnMode7081::kSerialTail ||
                                    mode == WwnMode7081::kDigits ||
                                    mode == WwnMode7081::kSerialDigits;
            if (fromSerial) LogWwnSerialFail(job, job->SerialNumber);
            job->PhaseCode = kIdTableWwnFail;
            return 0;
        }
        std::memcpy(table + kIdTableWwnAt, wwn, WwnBytes(mode));
    }
    job->ErrorCode = 112;

    const uint16_t word = IdTableConfigWord7081(job->IdTableOption);
    SwapPairs(table + kTableModelAt, job->ModelName, kModelBytes, true);
    SwapPairs(table + kTableSerialAt, job->SerialNumber, kSerialBytes, true);
    SwapPairs(table + kTableVendorAt, job->VendorText, kVendorBytes, false);
    if (job->FirmwareVersion[0] != '\0') {
        SwapText(table + kTableFirmwareAt, job->FirmwareVersion, sizeof job->FirmwareVersion,
                 kFirmwareBytes, ' ');
    } else {
        SwapPairs(table + kTableFirmwareAt, job->FwDate, kFirmwareBytes, true);
    }
    PutLe16(table, word);
    std::memcpy(image + kIdTableAt7081, table, sizeof table);

    SwapText(image + kHeaderSerialAt, job->SerialNumber, sizeof job->SerialNumber, kSerialBytes,
             ' ');
    SwapText(image + kHeaderModelAt, job->ModelName, sizeof job->ModelName, kModelBytes, ' ');
    SwapText(image + kHeaderVendorAt, job->VendorText, sizeof job->VendorText, kVendorBytes, '\0');
    if (job->FirmwareVersion[0] != '\0') {
        FilteredText(image + kHeaderFirmwareAt, job->FirmwareVersion, sizeof job->FirmwareVersion);
    }
    if (job->IdTableExtra != 0 && job->IdentityText9b[0] != '\0') {
        FilteredText(image + kHeaderText9At, job->IdentityText9b, sizeof job->IdentityText9b);
    }
    PutLe16(image + kHeaderWordAt, word);
    return 1;
}

int KeepIDTable7081(VRXTest7081* job) {
    Begin(job, 122, nullptr);
    if (!ImageHoldsIdTable(job)) return Fail(job, kIdTableNoImage);
    uint8_t* image = job->IspImage.get();

    // The header unit of the drive's first ISP copy, five sectors, taken
    // only as an ISP header (its body's checksum, a serial number of text):
    // an erased, noisy or cut read would become the serial number and
    // identity of both copies the download writes.
    uint8_t block[16] = {0xF0, 0x0A, job->IspBlockHigh1, job->IspBlockLow1};
    block[8] = 1;
    block[11] = 5;
    uint8_t header[5 * 512];
    if (!SCSICommandReadAs(job, ReplyKind::kIspHeader7081, block, header, sizeof header)) {
        return KeepReadFailed(job, "first ISP copy's header", kKeepHeaderFailed,
                              kKeepReadBackNotValid);
    }
    UnswapInto(job->SerialNumber, header + kHeaderSerialAt, kSerialBytes);
    SetPortStatusText7081(job, "Keep ID Table");
    ShowSerial(job);

    uint8_t table[kIdTableBytes7081];
    if (!ReadDriveIdTable(job, table)) {
        return KeepReadFailed(job, "drive's ID table", kIdTableReadFailed, kKeptTableNotValid7081);
    }
    // Nothing goes into the image unless the table is the identity of the
    // header just read.
    if (const char* problem = KeptTableProblem(header, table)) {
        TraceLog("[KeepIDTable7081]: the drive's ID table %s\n", problem);
        return Fail(job, kKeptTableNotValid7081);
    }
    std::memcpy(image + kHeaderIdentityAt, header + kHeaderIdentityAt,
                kHeaderIdentityEnd - kHeaderIdentityAt);
    std::memcpy(image + kIdTableAt7081, table, sizeof table);
    UnswapInto(job->ModelName, table + kTableModelAt, kModelBytes);
    SwapBytePairs(table + kIdTableWwnAt, job->IdentityText8, 8);
    UnswapInto(job->VendorText, table + kTableVendorAt, kVendorBytes);
    UnswapInto(job->FirmwareVersion, table + kTableFirmwareAt, kFirmwareBytes);
    return 1;
}

int CheckIDTable7081(VRXTest7081* job) {
    Begin(job, 113, "Check ID Table");
    uint8_t table[kIdTableBytes7081];
    if (!ReadDriveIdTable(job, table)) return Fail(job, kIdTableReadFailed);

    job->PhaseCode = 48;
    job->DetailCode = 2;
    if (!SameText(job->ModelName, sizeof job->ModelName, table + kTableModelAt)) return 0;

    job->PhaseCode = 50;
    job->DetailCode = 3;
    const WwnMode7081 mode = WwnModeOf7081(job);
    if (mode != WwnMode7081::kNone) {
        // A week-code WWN is checked against the week it was written in:
        // the week this run's image holds, else the drive's own when it is
        // a valid code; the clock only when neither is, so a drive written
        // last week still passes.
        WwnWeek7081 week = WwnWeekOf7081(platform::sysinfo::LocalTime());
        if (mode == WwnMode7081::kWeek) {
            const bool fromImage =
                ImageHoldsIdTable(job) &&
                WeekOfWwn7081(job->IspImage.get() + kIdTableAt7081 + kIdTableWwnAt, &week);
            if (!fromImage) WeekOfWwn7081(table + kIdTableWwnAt, &week);
        }
        uint8_t wwn[16];
        if (!BuildWwn7081(job, mode, week, true, wwn)) return 0;
        const uint8_t* text = job->IdentityText16;
        for (uint32_t i = 0; i < WwnBytes(mode); ++i) {
            // Mode G leaves out the characters the job's text does not name.
            if (mode == WwnMode7081::kExtended && text[i ^ 1] == 0) continue;
            if (table[kIdTableWwnAt + i] != wwn[i]) return 0;
        }
    }

    job->PhaseCode = 49;
    job->DetailCode = 4;
    platform::debug::OutputDebugStringF("*** ***SN string length is %d !!*** *** *** ***",
                                        static_cast<int>(SerialLength(job)));
    if (!SameText(job->SerialNumber, sizeof job->SerialNumber, table + kTableSerialAt)) {
        const std::string incard(reinterpret_cast<const char*>(table + kTableSerialAt),
                                 kSerialBytes);
        platform::debug::OutputDebugStringF("*** ***Incard SN is %s !!*** *** *** ***",
                                            incard.c_str());
        platform::debug::OutputDebugStringF(
            "*** ***MP SN is %s !!*** *** *** ***",
            std::string(job->SerialNumber, SerialLength(job)).c_str());
        return 0;
    }

    job->PhaseCode = 51;
    job->DetailCode = 5;
    if (!SameText(job->VendorText, sizeof job->VendorText, table + kTableVendorAt)) return 0;

    job->PhaseCode = 0;
    job->DetailCode = 0;
    return 1;
}
