/*
 * Turns the settings area of a CID page into text for a person to read. DecodeCidSettings hands
 * one CidText to each section function in turn; they look bytes up by their offset in the page and
 * append to its buffer, which is moved out at the end. The sections keep no state between them, so
 * the order of the calls decides only the order of the text. Flags choose between two lines or add
 * one, while other bytes are numbers, table indexes or values with a special meaning for 0 or 255.
 * A hex dump closes the text, so each decoded line can be compared with its byte.
 */
#include "tools/cid_settings_decode.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The degree mark of the temperature lines.
constexpr const char* kDegree = "\xC2\xB0";

class CidText {
  public:
    // Only the pointer is kept, so the area has to outlive this object. Offsets are not checked:
    // one below kCidSettingsOffset would wrap round in the subtraction and read far outside the
    // area.
    explicit CidText(const uint8_t* area) : area_(area) {}

    // A byte of the CID page, by its page offset (384-511).
    uint8_t At(size_t offset) const { return area_[offset - kCidSettingsOffset]; }
    // The shift binds tighter than the &, so this takes the one bit. Bit 0 is the lowest.
    bool Bit(size_t offset, int bit) const { return (At(offset) >> bit & 1) != 0; }
    // Low byte first: 0xB8 followed by 0x0B reads as 0x0BB8, which is 3000.
    uint16_t Le16(size_t offset) const {
        return static_cast<uint16_t>(At(offset) | At(offset + 1) << 8);
    }

    // Adds the line end itself. Format and Raw do not, so their text has to bring its own "\r\n".
    void Line(std::string_view text) {
        out_.append(text);
        out_.append("\r\n");
    }
    void Either(size_t offset, int bit, std::string_view set, std::string_view clear) {
        Line(Bit(offset, bit) ? set : clear);
    }
    void IfSet(size_t offset, int bit, std::string_view text) {
        if (Bit(offset, bit)) Line(text);
    }
    // The attribute counts the hidden this as argument 1, so the format is number 2. Text beyond
    // 255 characters is cut, which would also lose the line end.
    [[gnu::format(printf, 2, 3)]] void Format(const char* format, ...) {
        char buffer[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        out_.append(buffer);
    }
    void Raw(std::string_view text) { out_.append(text); }

    // Moves the buffer out, so it belongs after the last section.
    std::string Take() { return std::move(out_); }

  private:
    const uint8_t* area_;
    std::string out_;
};

// An entry of a text table; a value the table does not hold is shown as its
// number rather than read past the table's end.
template <size_t N>
std::string TableText(const char* const (&table)[N], unsigned value) {
    if (value < N) return table[value];
    return "unknown(" + std::to_string(value) + ")";
}

// Printable characters of a field the drive keeps as text.
std::string FieldText(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // Bytes outside 0x20-0x7E are skipped and do not end the text: 41 00 42 gives "AB".
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

void Features(CidText& t, const CidDecodeInput& input) {
    t.Either(384, 1, "Enable NCQ", "Disable NCQ");
    t.Either(384, 2, "Enable Program Fail Handle", "Disable Program Fail Handle");
    // This bit governs bytes 426, 427, 477 and 478, whose values are shown only when it is set.
    if (t.Bit(384, 4)) {
        t.Line("Enable Early Move and Retire Function");
        const uint8_t move = t.At(426);
        // 0 and 255 are not counts but stand for Auto and Disable; 1 to 254 are printed as they
        // are. The retire byte follows the same rule.
        if (move == 0) {
            t.Line("ECC Error Bit Count for Early Move : Auto");
        } else if (move == 255) {
            t.Line("ECC Error Bit Count for Early Move : Disable");
        } else {
            t.Format("ECC Error Bit Count for Early Move : %d\r\n", move);
        }
        const uint8_t retire = t.At(427);
        if (retire == 0) {
            t.Line("ECC Error Bit Count for Early Retire : Auto");
        } else if (retire == 255) {
            t.Line("ECC Error Bit Count for Early Retire : Disable");
        } else {
            t.Format("ECC Error Bit Count for Early Retire : %d\r\n", retire);
        }
        t.Format("Early Retire PE : %d \r\n", t.Le16(477));
    } else {
        t.Line("Disable early move and retire function");
    }

    static const char* const kBits385[][2] = {
        {"Enable Scramble", "Disable Scramble"},
        {"Enable Cache Program", "Disable Cache Program"},
        {"Enable Return UNC", "Disable Return UNC"},
        {"Enable Standby Mode", "Disable Standby Mode"},
        {"Enable DIPM", "Disable DIPM"},
        {"Enable HIPM", "Disable HIPM"},
        {"Enable FW Auto Partial to Slumber", "Disable FW Auto Partial to Slumber"},
    };
    // The row number is the bit number, so the rows must stay in bit order and the bound must
    // match their count. Bit 7 has no line.
    for (int bit = 0; bit < 7; ++bit) t.Either(385, bit, kBits385[bit][0], kBits385[bit][1]);

    t.Either(386, 0, "Enable Output UART Function", "Disable Output UART Function");
    static const char* const kSpeeds[] = {"Gen3", "Gen1", "Gen2"};
    // Two bits can hold 0 to 3 but the table has three entries, so 3 comes out as "unknown(3)".
    // The order is the drive's coding, not the speed: 0 is Gen3.
    t.Line("Max SATA Speed is " + TableText(kSpeeds, t.At(386) >> 2 & 3));
    t.Either(386, 7, "Enable Ignore Erase Fail", "Disable Ignore Erase Fail");

    t.IfSet(389, 1, "Enable Power On Swap Act0");
    t.IfSet(389, 2, "Enable Shallow Erase");
    t.IfSet(389, 3, "Enable CFast");
    t.IfSet(389, 4, "Enable Cache Read");
    t.Either(391, 4, "Enable ATA Write Cache", "Disable ATA Write Cache");

    // A count of 0 leaves the line out altogether.
    if (const uint16_t cycles = t.Le16(400); cycles != 0)
        t.Format("Nand PE Cycle : %d\r\n", cycles);
    // One unit is 4 GB: 0x10 is shown as 64 GB.
    t.Format("Dynamic SLC Cache Size : 0x%X(%d GB)\r\n", t.At(402), t.At(402) * 4);

    t.Either(420, 3, "Enable AES", "Disable AES");
    if (t.Bit(420, 4)) {
        t.Line("Support TCG Opal");
        // May be null, in which case both labels are printed with nothing after them. Otherwise it
        // must hold 48 bytes: 32 for the PSID, then 16 for the MSID.
        const uint8_t* block = input.psidBlock;
        t.Line("PSID:" + (block ? FieldText(block, 32) : std::string()));
        t.Line("MSID:" + (block ? FieldText(block + 32, 16) : std::string()));
    } else {
        t.Line("Not Support TCG Opal");
    }
    t.Either(420, 5, "Support eDrive", "Not Support eDrive");
    t.Either(419, 6, "Enable Pyrite", "Disable Pyrite");
    t.Either(419, 7, "Enable Opalite", "Disable Opalite");
    t.IfSet(420, 6, "Enable Darararez ATA Security");
    t.Either(420, 7, "Enable S.M.A.R.T Function", "Disable S.M.A.R.T Function");
    t.Either(422, 7, "Enable HW Write Protect(dummy write)",
             "Disable HW Write Protect(dummy write)");

    static const char* const kStrengths[] = {"Not support", "Over", "Default", "Under"};
    // The raw number follows in the line below, so a value of 5 reads "unknown (5)".
    const std::string strength = t.At(424) < 4 ? kStrengths[t.At(424)] : std::string("unknown");
    t.Format("Output Drive Strength : %s (%d)\r\n", strength.c_str(), t.At(424));

    // The byte is shown only when the flash name contains one of these two marks; for other flash
    // the line is left out.
    const bool throttlingFlash = input.flashName.find("B16") != std::string_view::npos ||
                                 input.flashName.find("B17") != std::string_view::npos;
    if (throttlingFlash) t.Format("Thermal Throttling Policy : 0x%X\r\n", t.At(437));
}

void Temperatures(CidText& t) {
    const uint8_t offset = t.At(490);
    // Bit 7 is the sign and the low seven bits the amount, not two's complement: 0x85 means minus
    // 5. The same byte serves as fixed temperature, offset or peak offset, depending on bits 0 and
    // 4 of byte 458.
    const int value = offset & 0x7F;
    const bool minus = (offset & 0x80) != 0;
    const auto endTemperature = [&t] {
        t.Raw(kDegree);
        t.Raw("C \r\n");
    };
    // A fixed temperature goes before the offset and is printed without a sign. The offset line
    // appears only when bits 0 and 4 are both clear, as with bit 4 set the byte is shown as the
    // peak offset below.
    if (t.Bit(458, 0)) {
        t.Line("Enable Fix Device Temperature");
        t.Format("Fix Device Temperature as : %d ", value);
        endTemperature();
    } else if (!t.Bit(458, 4)) {
        // The sign is part of the chosen format, and value itself is never negative.
        t.Format(minus ? "Device Temperature Offset - %d " : "Device Temperature Offset + %d ",
                 value);
        endTemperature();
    }
    if (t.Bit(458, 4)) {
        t.Line("Enable Set Peak Temperature");
        // The sign bit plays no part here: 0x80 reads as Default just like 0.
        if (value == 0) {
            t.Line("Peak Temperature Offset : Default");
        } else {
            t.Format(minus ? "Peak Temperature - %d " : "Peak Temperature + %d ", value);
            endTemperature();
        }
    }
    t.IfSet(458, 5, "Disable Smart C7");
    t.IfSet(458, 6, "Enable Smart C7 always be 0");
}

void Interfaces(CidText& t) {
    static const char* const kRates[] = {
        "Enable Flash DDR-200",   "Enable Flash DDR-300", "Enable Flash DDR-400",
        "Enable Flash DDR-325",   "Enable Flash DDR-350", "Enable Flash DDR-375",
        "Enable Flash DDR-387.5", "Enable Flash DDR-450",
    };
    // Three sources in falling priority: this bit, then the highest bit set in byte 493, then bit
    // 7 of byte 458, which picks between the two remaining rates.
    if (t.Bit(480, 7)) {
        t.Line("Enable Flash DDR-500");
    } else if (const uint8_t rates = t.At(493); rates != 0) {
        // The highest set bit wins: 0x03 gives bit 1, DDR-300. The loop needs no lower bound
        // because rates is not 0 here. kRates is ordered by bit number, not by speed.
        int bit = 7;
        while ((rates >> bit & 1) == 0) --bit;
        t.Line(kRates[bit]);
    } else {
        t.Line(t.Bit(458, 7) ? "Enable Flash DDR-400" : "Enable Flash DDR-200");
    }

    t.Either(460, 3, "Enable SCT", "Disable SCT");
    t.Either(460, 4, "Enable PHYEvent", "Disable PHYEvent");
    t.Either(460, 6, "Enable WWN", "Disable WWN");

    t.Either(461, 0, "Enable Support Device Sleep", "Disable Support Devive Sleep");
    // Set means disabled here, the reverse of the lines around it; bit 3 below is reversed too,
    // with SSC on when it is clear.
    t.Either(461, 1, "Disable Smart Temperture", "Enable Smart Temperture");
    t.Either(461, 2, "Enable Toggle DASP", "Disable Toggle DASP");
    if (!t.Bit(461, 3)) {
        static const char* const kSscRanges[] = {
            "Default",  "-4980 ppm", "-4492 ppm", "-4003 ppm", "-2000 ppm",
            "4980 ppm", "4492 ppm",  "4003 ppm",  "2000 ppm",
        };
        t.Line("Enable SSC");
        // The table covers 0 to 8; a higher byte is shown as "unknown" with its number.
        t.Line("SSC Range : " + TableText(kSscRanges, t.At(492)));
    } else {
        t.Line("Disable SSC");
    }
    t.Either(461, 6, "Enable Flush Dram as SPOR", "Disable Flush Dram as SPOR");
    t.Either(461, 7, "Enable DEVSLP without Slumber", "Disable DEVSLP without Slumber");

    t.Format("Read Retry Iteration: %d\r\n", t.At(462));
    t.Format("SMART Vendor ID: %d\r\n", t.At(463));
    // gen starts at 1, so the preemphasis values come from bytes 464-466 and the amplitudes below
    // from 467-469.
    for (int gen = 1; gen <= 3; ++gen)
        t.Format("Sata Tx Preemphasis Gen%d: %d\r\n", gen, t.At(463 + gen));
    for (int gen = 1; gen <= 3; ++gen)
        t.Format("Sata Tx Amplitude Gen%d: %d\r\n", gen, t.At(466 + gen));
    t.Format("SATA Phy Rx Equalizer: %d\r\n", t.At(479));
}

void FlashAndSmart(CidText& t, const CidDecodeInput& input) {
    t.Either(480, 2, "Enable I2C TMP102, I2C Address = 0x90",
             "Disable I2C TMP102, I2C Address = 0x90");
    t.Either(483, 2, "Enable ODT and Differential Clock", "Disable ODT and Differential Clock");
    t.Either(483, 4, "Force IM Feature Command", "Disable Force IM Feature Command");
    t.Either(483, 6, "Enable LED Low Active", "Enable LED High Active");
    // The bit is shown for this flash only, and set means that direct write is off.
    if (input.intelL06B) {
        t.Either(483, 7, "Disable L06B Direct Write(Run SLC Caching)", "Enable L06B Direct Write");
    }
    t.Format("Close SLC block Early Move Threshold : %d \r\n", t.Le16(484));
    t.Format("Open SLC block Force Early Move Threshold : %d \r\n", t.Le16(486));
    t.Format("TLC block Early Move Threshold : %d \r\n", t.Le16(488));
    // 0 stands for the default; any other value counts steps of 100us, so 5 is printed as "5 *
    // 100us".
    if (const uint8_t interval = t.At(494); interval != 0) {
        t.Format("Extend Erase Interval : %d * 100us\r\n", interval);
    } else {
        t.Line("Extend Erase Interval : Default");
    }
    t.IfSet(495, 0, "Enable Smart 5 always be 0");
    t.IfSet(495, 1, "Enable Smart C4 always be 0");
    t.IfSet(495, 2, "Enable Smart C3 always be 0");
    t.Either(495, 6, "Hard Reset P26/P27 Off", "Hard Reset P26/P27 On");
    t.IfSet(458, 6, "Enable Smart C7 always be 0");
    t.Either(495, 7, "Enable Thermal Throttling", "Disable Thermal Throttling");
}

// A threshold whose 0 means "don't care".
void Threshold(CidText& t, const char* name, uint8_t value) {
    if (value == 0) {
        t.Format("%s : Don't Care!\r\n", name);
    } else {
        t.Format("%s : %d\r\n", name, value);
    }
}

void RdtAndLts(CidText& t, const CidDecodeInput& input) {
    t.Raw("\r\n========== RDT & LTS Setting ========== \r\n");
    t.Format("RDT Hours : %d\r\n", t.At(440));
    // Here 255 means "don't care" and 0 is a real temperature, so Threshold, which tests for 0,
    // does not fit.
    if (t.At(441) < 255) {
        t.Format("RDT Temperature TH : %d'C \r\n", t.At(441));
    } else {
        t.Line("RDT Temperature TH : Don't Care! ");
    }
    Threshold(t, "RDT Compare Fail Count Threshold", t.At(439));
    t.Format("LTS Setup Time : %d mins\r\n", t.At(442));
    t.Format("LTS Dram Test Time : %d mins\r\n", t.At(443));
    Threshold(t, "RDT ECC Fail Count Threshold", t.At(445));
    Threshold(t, "RDT Erase Fail Count Threshold", t.At(446));
    Threshold(t, "RDT Program Fail Count Threshold", t.At(447));
    Threshold(t, "RDT Total Fail Count Threshold", t.At(459));
    t.Format("RDT Loop : %d \r\n", t.At(450));
    // The same byte 451 under either label; both formats take exactly one number, so they can
    // share the argument.
    t.Format(input.intelL06B ? "RDT MLC ECC Error Bit Threshold : %d \r\n"
                             : "RDT TLC ECC Error Bit Threshold : %d \r\n",
             t.At(451));
    t.Format("RDT SLC ECC Error Bit Threshold : %d \r\n", t.At(491));
    t.Either(483, 5, "RDT Retry: Enable", "RDT Retry: Disable");
    t.Either(458, 1, "RDT Method: Write All then Read", "RDT Method: One Block Write/Read");
    t.Either(458, 2, "Enable RDT", "Disable RDT");
    t.Either(458, 3, "Enable LTS", "Disable LTS");
}

void HexDump(CidText& t) {
    t.Raw("\r\n========== CID BUffer Setting ========== \r\n");
    for (size_t i = 0; i < kCidSettingsSize; ++i) {
        t.Format("%.2X ", t.At(kCidSettingsOffset + i));
        // Breaks the row after indexes 15, 31 and so on, giving 16 bytes a row.
        if (i % 16 == 15) t.Raw("\r\n");
    }
    t.Raw("\r\n\r\n");
}

}  // namespace

std::string DecodeCidSettings(const CidDecodeInput& input) {
    // Without an area there is nothing to decode and the result is empty. The pointer has to be
    // checked before CidText, which reads through it unchecked.
    if (input.area == nullptr) return {};
    CidText t(input.area);
    Features(t, input);
    Temperatures(t);
    Interfaces(t);
    FlashAndSmart(t, input);
    RdtAndLts(t, input);
    HexDump(t);
    return t.Take();
}
