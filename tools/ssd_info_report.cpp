#include "tools/ssd_info_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devio/ata_text.h"

namespace {

[[gnu::format(printf, 2, 3)]] void Append(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out.append(buffer);
}

void Line(std::string& out, const char* text) {
    out.append(text);
    out.append("\r\n");
}

uint16_t Le16At(const uint8_t* p, size_t offset) {
    return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8);
}

// A character the drive sent, as a form shows it: printable ASCII only.
void AppendChar(std::string& out, uint8_t c) {
    if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
}

struct ValueText {
    uint16_t value;
    const char* text;
};

struct OdtEntry {
    const char* prefix;
    const ValueText* values;
    size_t count;
};

constexpr ValueText kDramOdt[] = {{0, "Disable"}, {4, "60 Ohm"},   {64, "120 Ohm"},
                                  {68, "40 Ohm"}, {512, "20 Ohm"}, {516, "30 Ohm"}};
constexpr ValueText kDramDriving[] = {{0, "40 Ohm"}, {2, "34 Ohm"}};
constexpr ValueText kAsicDramOdt[] = {{1, "120 Ohm"}, {5, "60 Ohm"}, {8, "40 Ohm"}};
constexpr ValueText kAsicDramDriving[] = {{11, "40 Ohm"}, {13, "34 Ohm"}};
constexpr ValueText kFlashOdt[] = {
    {0, "Disable"}, {1, "150 Ohm"}, {2, "100 Ohm"}, {3, "75 Ohm"}, {4, "50 Ohm"}};
constexpr ValueText kFlashDriving[] = {
    {0, "Not Support"}, {1, "25 Ohm"}, {2, "35 Ohm"}, {3, "50 Ohm"}};
constexpr ValueText kAsicFlashOdt[] = {{0, "Disable"}, {1, "200 Ohm"}, {2, "150 Ohm"},
                                       {3, "120 Ohm"}, {4, "100 Ohm"}, {6, "75 Ohm"},
                                       {8, "60 Ohm"},  {10, "50 Ohm"}};

template <size_t N>
constexpr OdtEntry Entry(const char* prefix, const ValueText (&values)[N]) {
    return {prefix, values, N};
}

constexpr OdtEntry kOdtEntries[] = {
    Entry("Dram ODT : ", kDramOdt),
    Entry("Dram Driving : ", kDramDriving),
    Entry("ASIC to Dram ODT : ", kAsicDramOdt),
    Entry("ASIC to Dram Driving : ", kAsicDramDriving),
    Entry("Flash ODT : ", kFlashOdt),
    Entry("Flash Output Driving : ", kFlashDriving),
    Entry("ASIC to Flash ODT : ", kAsicFlashOdt),
};

void BitLines(std::string& out, uint8_t value, const char* const* texts, int count) {
    for (int bit = 0; bit < count; ++bit) {
        if ((value >> bit & 1) && texts[bit] != nullptr) Line(out, texts[bit]);
    }
}

void DramLines(std::string& out, uint8_t cardMode2, const uint8_t* pretestPage) {
    static const char* const kSizes[] = {"16MB",  "32MB",  "64MB", "128MB",
                                         "256MB", "512MB", "1GB",  "2GB"};
    static const char* const kVendors[] = {"Nanya",  "Winbond",  "Samsung", "Hynix",
                                           "Elpida", "Kingston", "Micron",  "Mira"};
    Append(out, "DRAM size is %s\r\n", kSizes[cardMode2 & 7]);
    Line(out, cardMode2 & 0x08 ? "Dual DRAM" : "Single DRAM");
    Append(out, "DRAM Vendor: %s\r\n", kVendors[cardMode2 >> 4 & 7]);
    Line(out, cardMode2 & 0x80 ? "DRAM Clock: 525Mhz" : "DRAM Clock: 400Mhz");
    // Without the pretest page the ECC state is not known: no line rather
    // than a "Disable" read from nothing.
    if (pretestPage != nullptr) {
        Line(out, pretestPage[ssdinfo::kPretestDramEcc] & 0x03 ? "DRAM ECC: Enable"
                                                               : "DRAM ECC: Disable");
    }
}

void FlashOptionLines(std::string& out, const uint8_t* p) {
    const uint8_t opt0 = p[26], opt1 = p[27], opt2 = p[28], opt3 = p[29], opt4 = p[30],
                  opt5 = p[31];
    static const char* const kOpt0[] = {"Support UnAlign Plane",
                                        "No support 78 Command",
                                        nullptr,
                                        "Plane2SeqBlock",
                                        "Plane2TCmd",
                                        nullptr,
                                        "Flash Type is MLC",
                                        "Flash Type is TLC"};
    BitLines(out, opt0, kOpt0, 8);
    static const char* const kOpt1[] = {"Page size : 4k",  "Page size : 8k", "Page size : 16k",
                                        "Page size : 32k", "Page 128",       "Page 256",
                                        "Page 192",        "Page 258"};
    BitLines(out, opt1, kOpt1, 8);
    if (opt5 & 0x80) Line(out, "Page 512");
    if ((opt1 & 0xF0) == 0 && (opt5 & 0x80) == 0) Append(out, "Page %d \r\n", Le16At(p, 58));
    static const char* const kOpt2[] = {
        "Don't Program MSB",   "IM Flash 28nm MLC", "Hynix 4K Flash", "IM 4K Flash",
        "Micron SLC Reliable", "Samsung 21nm MLC",  "Hynix 20nm MLC", "Toshiba 19nm MLC"};
    BitLines(out, opt2, kOpt2, 8);
    static const char* const kSpareEcc[] = {"Spare ECC setting: 24b(16B+26B) ",
                                            "Spare ECC setting: 20b(26B+22B) ",
                                            "Spare ECC setting: 24b(26B+26B) "};
    if (const int ecc = opt3 >> 3 & 3; ecc < 3) Line(out, kSpareEcc[ecc]);
    Append(out, "Plane number: %d \r\n", (opt3 >> 5) + 1);
    static const char* const kOpt4[] = {"Sync Mode Flash",
                                        "Toggle Mode",
                                        "Manual To Toggle",
                                        "Multi Plane Mode",
                                        "Enable Multi Plane Read",
                                        "Enable Copy Back Function",
                                        "Enable Plane Access Command",
                                        "Enable Cache Program Command"};
    BitLines(out, opt4, kOpt4, 8);
    static const char* const kOpt5[] = {"Intel/Micron B16",     "Support Toshiba A2 Command",
                                        "SLC Reliable",         "Toshiba Pseudo Plane",
                                        "Toshiba Virtual Page", "Hynix Enable SLC Program",
                                        "Hynix SLC Reliable"};
    BitLines(out, opt5, kOpt5, 7);
}

void OdtAndIoLines(std::string& out, const uint8_t* c4) {
    // A reply that still holds the command: the firmware has no such data.
    if (c4[0] == 0xF0 || c4[1] == 0xC4) return;
    out.append("\r\n========== ODT & Driving Setting ========== \r\n");
    for (int entry = 0; entry < 7; ++entry) {
        out.append(kOdtEntries[entry].prefix);
        out.append(OdtDrivingValueText(entry, Le16At(c4, 2 * static_cast<size_t>(entry))));
        out.append(" \r\n");
    }
    Append(out, "ASIC to Flash Driving : %X \r\n", Le16At(c4, 14));
    out.append("\r\n========== IO Setting ========== \r\n");
    for (int i = 0; i < 16; ++i) Append(out, "%.2X ", c4[i]);
    out.append("\r\n");
}

}  // namespace

const char* CellTypeText(uint8_t cellType) {
    if (cellType & 0x80) return "TLC";
    if (cellType & 0x40) return "MLC";
    return "SLC";
}

std::string CurrentSataText(uint16_t word77) {
    switch (word77 >> 1 & 7) {
        case 1:
            return "1.5Gb/S, Gen1";
        case 2:
            return "3Gb/S, Gen2";
        case 3:
            return "6Gb/S, Gen3";
        default:
            return "";
    }
}

std::string CidSataText(uint8_t speedBits) {
    if (speedBits & 0x04) return "1.5Gb/S, Gen1";
    if (speedBits & 0x08) return "3Gb/S, Gen2";
    return "6Gb/S, Gen3";
}

std::string IdentifyText(const uint8_t* identify512, int first, int words) {
    std::string text;
    for (char c : AtaText(identify512 + 2 * first, 2 * static_cast<size_t>(std::max(words, 0))))
        AppendChar(text, static_cast<uint8_t>(c));
    return text;
}

std::string CidFlashName(const uint8_t* cidPage) {
    const char* name = reinterpret_cast<const char*>(cidPage + ssdinfo::kCidFlashName);
    if (name[0] == '"') return "";
    return std::string(name, strnlen(name, ssdinfo::kCidFlashNameLength));
}

std::string TesterVersionText(uint32_t testerKind, const uint8_t* reply, size_t length) {
    std::string text;
    if (testerKind == 2) {
        for (size_t i = 32; i < 36 && i < length; ++i) AppendChar(text, reply[i]);
    } else if (testerKind == 1) {
        if (length < 16) return text;
        if (reply[11] >= 75) {
            text = "201";
            AppendChar(text, static_cast<uint8_t>(reply[11] - 26));
        }
        text.push_back('-');
        AppendChar(text, reply[12]);
        AppendChar(text, reply[13]);
        text.push_back('-');
        AppendChar(text, reply[14]);
        AppendChar(text, reply[15]);
    } else {
        for (size_t i = 404; i < 414 && i < length; ++i) AppendChar(text, reply[i]);
    }
    return text;
}

std::string FlashPllText(int code) {
    if (code < 8 || code > 38) return "Unknow PLL Frequency\r\n";
    std::string text;
    Append(text, "Flash PLL Frequency is %4.1fMHz\r\n", 25 + (code - 8) * 2.5);
    return text;
}

std::string OdtDrivingValueText(int entry, uint16_t value) {
    if (entry >= 0 && entry < 7) {
        const OdtEntry& e = kOdtEntries[entry];
        for (size_t i = 0; i < e.count; ++i) {
            if (e.values[i].value == value) return e.values[i].text;
        }
    }
    std::string text;
    Append(text, "unknown(%.4X)", value);
    return text;
}

std::string BuildCardModeReport(const CardModeInput& input) {
    std::string out;
    const uint8_t* p = input.parameter;
    if (p == nullptr) return out;
    const uint8_t cardMode0 = p[10], cardMode1 = p[11], cardMode2 = p[12], cardMode3 = p[13];

    if (input.flashName != nullptr && input.flashName[0] != '"') {
        Append(out, "MP Flash Select: %s\r\n", input.flashName);
    }
    for (int ch = 0; ch < 4; ++ch) {
        const uint8_t* d = p + 144 + 8 * ch;
        Append(out, "CH%d IO Driving: 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X\r\n",
               ch, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    }
    static const char* const kCardMode0[] = {
        "Internal Interleave Mode", "External Interleave Mode", "Interleave Mode", "New Seed",
        "Orphan Entry 2K",          "WholeDrive Strong Page",   "Force SLC mode"};
    BitLines(out, cardMode0, kCardMode0, 7);

    // The exponent is a byte from the drive: a shift past 30 would overflow.
    const int internal = (cardMode0 & 1) ? 1 << (p[62] < 30 ? p[62] : 30) : 1;
    const int external = (cardMode1 & 7) + 1;
    const int channels = (cardMode1 >> 3 & 7) + 1;
    Append(out, "%lld Way Interleave\r\n", static_cast<long long>(external) * internal);
    Append(out, "%d Way Internal Interleave (Internal Die Number)\r\n", internal);
    Append(out, "%d Way external Interleave\r\n", external);
    Append(out, "Total Channel Number : %d \r\n", channels);

    DramLines(out, cardMode2, input.pretestPage);

    if (cardMode3 & 1) Line(out, "ACTLSB mode");
    if (p[31] & 1) {
        Line(out, "ISP Code Base : B16");
    } else if (cardMode3 & 4) {
        Line(out, "ISP Code Base : L06B");
    } else {
        Line(out, "ISP Code Base : B0KB");
    }
    FlashOptionLines(out, p);
    for (int i = 0; i < 4; ++i) Append(out, "CardMode%d : 0x%.2X \r\n", i, p[10 + i]);
    for (int i = 0; i < 6; ++i) Append(out, "FlashOpt%d : 0x%.2X \r\n", i, p[26 + i]);

    if (input.infoC4 != nullptr) OdtAndIoLines(out, input.infoC4);

    out.append("\r\n========== Pretest Header ========== \r\n");
    if (input.pretestPage != nullptr) {
        const uint8_t* header = input.pretestPage + ssdinfo::kPretestHeader;
        for (size_t i = 0; i < ssdinfo::kPretestHeaderLength; ++i) {
            Append(out, "%.2X ", header[i]);
            if (i % 16 == 15) out.append("\r\n");
        }
    } else {
        Line(out, "No ISP block on the drive: no pretest header.");
    }
    out.append("\r\n\r\n");
    return out;
}
