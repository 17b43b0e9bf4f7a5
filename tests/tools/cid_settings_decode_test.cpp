// The CID settings decode: crafted feature areas and the lines they must
// (and must not) give, values outside the text tables, the TCG identity and
// the hex dump that closes the text.
#include "tools/cid_settings_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using Area = std::array<uint8_t, kCidSettingsSize>;

// The area with page bytes set (page offset, value).
Area AreaWith(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    // Bytes not named stay zero. Offsets are those of the whole page, so the start of the settings
    // area is subtracted to get the index. An offset below that start would wrap to a huge index,
    // and std::array's operator[] does not check it.
    Area area{};
    for (const auto& [offset, value] : bytes) area[offset - kCidSettingsOffset] = value;
    return area;
}

// Splits the text at CR LF and drops the line ends; a blank line is kept as an empty string. For
// "A\r\nB\r\n" the position goes 0, 3, 6 and the result is A and B.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
        // The loop must stop here. With no line end found, end + 2 would wrap around to 1 and the
        // scan would start again near the front of the text.
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Compares whole lines, trailing blanks included. A substring search would not do: "Support TCG
// Opal" is also part of "Not Support TCG Opal", and the tests need to tell the two apart.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

// The input takes a bare pointer to the area, which therefore has to live until the decode
// returns. A temporary from AreaWith passed straight in does, since it lasts to the end of the
// full expression. The defaults mean no flash name, not an L06B flash and no PSID block.
std::string Decode(const Area& area, std::string_view flashName = "", bool intelL06B = false,
                   const uint8_t* psid = nullptr) {
    CidDecodeInput input;
    input.area = area.data();
    input.flashName = flashName;
    input.intelL06B = intelL06B;
    input.psidBlock = psid;
    return DecodeCidSettings(input);
}

// One crafted area and what its text must show. Only the bytes listed are set, so the remaining
// settings decode as in the "all clear" case. An empty absent list means that nothing is ruled out
// for that case.
struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint8_t>> bytes;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Some settings depend on others. Byte 458 decides how byte 490 is read: bit 0 makes it a fixed
// temperature, bit 4 a peak offset, neither a plain offset. In an offset the top bit is the sign,
// so 0x85 is - 5. For the flash rate, bit 7 of byte 480 beats all of byte 493, where the highest
// set bit wins: 0x48 has bits 3 and 6, and bit 6 gives DDR-387.5.
TEST(CidSettingsDecode, EachSettingGivesItsLine) {
    // Two-byte numbers are stored low byte first: 0x2C, 0x01 at 477 is 0x012C, or 300, and 0xB8,
    // 0x0B at 400 is 0x0BB8, or 3000. The thresholds from 484 on follow the same order, so 0x00,
    // 0x01 at 486 gives 256. The SLC cache byte counts in steps of 4 GB, so 0x0A shows as 40 GB.
    const std::vector<Case> cases = {
        {"all clear",
         {},
         {"Disable NCQ",
          "Disable Program Fail Handle",
          "Disable early move and retire function",
          "Disable Scramble",
          "Max SATA Speed is Gen3",
          "Disable ATA Write Cache",
          "Dynamic SLC Cache Size : 0x0(0 GB)",
          "Not Support TCG Opal",
          "Not Support eDrive",
          "Output Drive Strength : Not support (0)",
          "Enable Flash DDR-200",
          "Enable SSC",
          "SSC Range : Default",
          "Disable Support Devive Sleep",
          "Enable Smart Temperture",
          "Extend Erase Interval : Default",
          "Hard Reset P26/P27 On",
          "Enable LED High Active",
          "RDT Compare Fail Count Threshold : Don't Care!",
          "RDT Total Fail Count Threshold : Don't Care!",
          "RDT TLC ECC Error Bit Threshold : 0 ",
          "RDT Method: One Block Write/Read",
          "Disable RDT",
          "Disable LTS"},
         {"Enable Power On Swap Act0", "Enable Darararez ATA Security",
          "Enable Smart C7 always be 0", "Enable Fix Device Temperature"}},
        {"NCQ and program-fail handling",
         {{384, 0x06}},
         {"Enable NCQ", "Enable Program Fail Handle"},
         {"Disable NCQ"}},
        {"early move: automatic, retire disabled",
         {{384, 0x10}, {426, 0}, {427, 255}, {477, 0x2C}, {478, 0x01}},
         {"Enable Early Move and Retire Function", "ECC Error Bit Count for Early Move : Auto",
          "ECC Error Bit Count for Early Retire : Disable", "Early Retire PE : 300 "},
         {"Disable early move and retire function"}},
        {"early move disabled, retire at 254",
         {{384, 0x10}, {426, 255}, {427, 254}},
         {"ECC Error Bit Count for Early Move : Disable",
          "ECC Error Bit Count for Early Retire : 254"},
         {}},
        {"early move at 1, retire automatic",
         {{384, 0x10}, {426, 1}, {427, 0}},
         {"ECC Error Bit Count for Early Move : 1", "ECC Error Bit Count for Early Retire : Auto"},
         {}},
        {"early-move values count only with the function on",
         {{426, 7}},
         {"Disable early move and retire function"},
         {"ECC Error Bit Count for Early Move : 7"}},
        {"power features",
         {{385, 0x7F}},
         {"Enable Scramble", "Enable Cache Program", "Enable Return UNC", "Enable Standby Mode",
          "Enable DIPM", "Enable HIPM", "Enable FW Auto Partial to Slumber"},
         {"Disable HIPM"}},
        {"UART, Gen1, ignore erase fail",
         {{386, 0x85}},
         {"Enable Output UART Function", "Max SATA Speed is Gen1", "Enable Ignore Erase Fail"},
         {}},
        {"Gen2", {{386, 0x08}}, {"Max SATA Speed is Gen2"}, {}},
        {"optional features only when set",
         {{389, 0x1E}},
         {"Enable Power On Swap Act0", "Enable Shallow Erase", "Enable CFast", "Enable Cache Read"},
         {}},
        {"PE cycles and SLC cache",
         {{400, 0xB8}, {401, 0x0B}, {402, 0x0A}},
         {"Nand PE Cycle : 3000", "Dynamic SLC Cache Size : 0xA(40 GB)"},
         {}},
        {"security and SMART",
         {{419, 0xC0}, {420, 0xE8}, {422, 0x80}},
         {"Enable Pyrite", "Enable Opalite", "Enable AES", "Support eDrive",
          "Enable Darararez ATA Security", "Enable S.M.A.R.T Function",
          "Enable HW Write Protect(dummy write)", "Not Support TCG Opal"},
         {"Disable AES", "Disable S.M.A.R.T Function"}},
        {"drive strength", {{424, 3}}, {"Output Drive Strength : Under (3)"}, {}},
        {"fixed device temperature",
         {{458, 0x01}, {490, 0x2D}},
         {"Enable Fix Device Temperature",
          "Fix Device Temperature as : 45 \xC2\xB0"
          "C "},
         {"Device Temperature Offset + 45 \xC2\xB0"
          "C "}},
        {"negative offset",
         {{490, 0x85}},
         {"Device Temperature Offset - 5 \xC2\xB0"
          "C "},
         {}},
        {"positive offset",
         {{490, 0x05}},
         {"Device Temperature Offset + 5 \xC2\xB0"
          "C "},
         {}},
        {"peak temperature replaces the offset",
         {{458, 0x10}, {490, 0x83}},
         {"Enable Set Peak Temperature",
          "Peak Temperature - 3 \xC2\xB0"
          "C "},
         {"Device Temperature Offset - 3 \xC2\xB0"
          "C "}},
        {"peak temperature by default", {{458, 0x10}}, {"Peak Temperature Offset : Default"}, {}},
        {"SMART C7", {{458, 0x60}}, {"Disable Smart C7", "Enable Smart C7 always be 0"}, {}},
        {"DDR-500 wins over every rate bit",
         {{480, 0x80}, {493, 0xFF}},
         {"Enable Flash DDR-500"},
         {"Enable Flash DDR-450"}},
        {"the highest rate bit wins",
         {{493, 0x48}},
         {"Enable Flash DDR-387.5"},
         {"Enable Flash DDR-325"}},
        {"rate bit 2 is DDR-400", {{493, 0x04}}, {"Enable Flash DDR-400"}, {}},
        {"the default flash rate", {{458, 0x80}}, {"Enable Flash DDR-400"}, {}},
        {"SCT, PHY events, WWN",
         {{460, 0x58}},
         {"Enable SCT", "Enable PHYEvent", "Enable WWN"},
         {"Disable WWN"}},
        {"sleep, temperature, DASP, SPOR, DEVSLP",
         {{461, 0xC7}},
         {"Enable Support Device Sleep", "Disable Smart Temperture", "Enable Toggle DASP",
          "Enable Flush Dram as SPOR", "Enable DEVSLP without Slumber"},
         {}},
        {"SSC off has no range",
         {{461, 0x08}, {492, 3}},
         {"Disable SSC"},
         {"SSC Range : -4003 ppm", "Enable SSC"}},
        {"SSC range", {{492, 8}}, {"SSC Range : 2000 ppm"}, {}},
        {"PHY tuning",
         {{462, 5}, {463, 9}, {464, 1}, {465, 2}, {466, 3}, {467, 4}, {468, 5}, {469, 6}, {479, 7}},
         {"Read Retry Iteration: 5", "SMART Vendor ID: 9", "Sata Tx Preemphasis Gen1: 1",
          "Sata Tx Preemphasis Gen2: 2", "Sata Tx Preemphasis Gen3: 3", "Sata Tx Amplitude Gen1: 4",
          "Sata Tx Amplitude Gen2: 5", "Sata Tx Amplitude Gen3: 6", "SATA Phy Rx Equalizer: 7"},
         {}},
        {"sensor, ODT, feature command, LED",
         {{480, 0x04}, {483, 0x54}},
         {"Enable I2C TMP102, I2C Address = 0x90", "Enable ODT and Differential Clock",
          "Force IM Feature Command", "Enable LED Low Active"},
         {}},
        {"early-move thresholds",
         {{484, 0x10}, {485, 0x00}, {486, 0x00}, {487, 0x01}, {488, 0xFF}, {489, 0xFF}},
         {"Close SLC block Early Move Threshold : 16 ",
          "Open SLC block Force Early Move Threshold : 256 ",
          "TLC block Early Move Threshold : 65535 "},
         {}},
        {"erase interval", {{494, 12}}, {"Extend Erase Interval : 12 * 100us"}, {}},
        {"SMART zeros, reset pins, throttling",
         {{495, 0xC7}},
         {"Enable Smart 5 always be 0", "Enable Smart C4 always be 0",
          "Enable Smart C3 always be 0", "Hard Reset P26/P27 Off", "Enable Thermal Throttling"},
         {}},
        {"RDT and LTS",
         {{439, 3},
          {440, 48},
          {441, 70},
          {442, 10},
          {443, 20},
          {445, 4},
          {446, 5},
          {447, 6},
          {450, 2},
          {451, 72},
          {459, 9},
          {491, 40},
          {483, 0x20},
          {458, 0x0E}},
         {"RDT Hours : 48", "RDT Temperature TH : 70'C ", "RDT Compare Fail Count Threshold : 3",
          "LTS Setup Time : 10 mins", "LTS Dram Test Time : 20 mins",
          "RDT ECC Fail Count Threshold : 4", "RDT Erase Fail Count Threshold : 5",
          "RDT Program Fail Count Threshold : 6", "RDT Total Fail Count Threshold : 9",
          "RDT Loop : 2 ", "RDT TLC ECC Error Bit Threshold : 72 ",
          "RDT SLC ECC Error Bit Threshold : 40 ", "RDT Retry: Enable",
          "RDT Method: Write All then Read", "Enable RDT", "Enable LTS"},
         {}},
        {"RDT temperature don't care", {{441, 255}}, {"RDT Temperature TH : Don't Care! "}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new zeroed area for each case keeps one case's bits out of the next. AreaWith takes an
        // initializer list and the case holds a vector, hence the same offset arithmetic here.
        Area area{};
        for (const auto& [offset, value] : c.bytes) area[offset - kCidSettingsOffset] = value;
        const std::vector<std::string> lines = Lines(Decode(area));
        // The line is streamed into the message because a case can list many; together with the
        // trace it tells which setting of which case failed.
        for (const std::string& line : c.present) EXPECT_TRUE(HasLine(lines, line)) << line;
        for (const std::string& line : c.absent) EXPECT_FALSE(HasLine(lines, line)) << line;
    }
}

// Bytes the tables have no text for are shown as their number.
TEST(CidSettingsDecode, ValuesOutsideTheTablesAreShownAsNumbers) {
    // Each table is probed at its first value without text: drive strength ends at 3 and the SSC
    // range at 8, so 4 and 9 are the edges. The SATA speed sits in bits 2 and 3 of byte 386, so
    // 0x0C is 3. The large values 200 and 255 would turn negative if a byte were handled as
    // signed.
    const struct {
        size_t offset;
        uint8_t value;
        const char* line;
    } cases[] = {
        {386, 0x0C, "Max SATA Speed is unknown(3)"},
        {424, 4, "Output Drive Strength : unknown (4)"},
        {424, 255, "Output Drive Strength : unknown (255)"},
        {492, 9, "SSC Range : unknown(9)"},
        {492, 200, "SSC Range : unknown(200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(HasLine(Lines(Decode(AreaWith({{c.offset, c.value}}))), c.line));
    }
}

TEST(CidSettingsDecode, TcgDriveShowsItsPsidAndMsid) {
    // The block starts with 32 characters of PSID, followed directly by 16 of MSID. No NUL
    // separates them, so the decode has to cut by length. Whole-line comparison catches a PSID
    // that runs on into the MSID, or an MSID that takes in the 'X' behind it.
    uint8_t psid[512] = {};
    const std::string id = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::copy(id.begin(), id.end(), psid);
    const std::string msid = "MSID-0000-000042";
    std::copy(msid.begin(), msid.end(), psid + 32);
    psid[48] = 'X';  // past the MSID: not shown
    const std::vector<std::string> lines = Lines(Decode(AreaWith({{420, 0x10}}), "", false, psid));
    EXPECT_TRUE(HasLine(lines, "Support TCG Opal"));
    EXPECT_TRUE(HasLine(lines, "PSID:" + id));
    EXPECT_TRUE(HasLine(lines, "MSID:" + msid));
    EXPECT_FALSE(HasLine(lines, "Not Support TCG Opal"));
    EXPECT_TRUE(CidSupportsTcg(AreaWith({{420, 0x10}}).data()));
    // 0xEF has every bit set except 0x10, so this shows that the answer hangs on that one bit and
    // not on the byte being non-zero.
    EXPECT_FALSE(CidSupportsTcg(AreaWith({{420, 0xEF}}).data()));
}

// An erased MSID (0xFF) and NULs must not end up in the text as raw bytes.
TEST(CidSettingsDecode, UnprintablePsidBytesAreLeftOut) {
    // Byte 1 stays NUL between the two letters. Unprintable bytes are skipped and do not end the
    // string: stopping at the first NUL would give "PSID:A". The MSID consists of 0xFF alone, so
    // its label remains with nothing after it.
    uint8_t psid[512] = {};
    std::fill(psid + 32, psid + 48, 0xFF);
    psid[0] = 'A';
    psid[2] = 'B';
    const std::vector<std::string> lines = Lines(Decode(AreaWith({{420, 0x10}}), "", false, psid));
    EXPECT_TRUE(HasLine(lines, "PSID:AB"));
    EXPECT_TRUE(HasLine(lines, "MSID:"));
}

TEST(CidSettingsDecode, ThermalPolicyOnlyForB16AndB17Flashes) {
    // The same byte is decoded under three flash names. B16 opens the first name and B17 stands in
    // the middle of the second, so the match cannot be tied to the start of the name. With the B27
    // name the line is left out although the byte is set.
    const Area area = AreaWith({{437, 0x1F}});
    for (const char* name : {"B16A_TLC_512Gb", "IM_B17A_1Tb"}) {
        EXPECT_TRUE(HasLine(Lines(Decode(area, name)), "Thermal Throttling Policy : 0x1F")) << name;
    }
    EXPECT_FALSE(
        HasLine(Lines(Decode(area, "B27B_TLC_512Gb")), "Thermal Throttling Policy : 0x1F"));
}

TEST(CidSettingsDecode, IntelL06BChangesTwoLines) {
    // Byte 451 holds the ECC threshold, labelled TLC normally and MLC for this flash. Bit 7 of
    // byte 483 turns direct write off, and the last check, with the bit clear, gives the Enable
    // line.
    const Area area = AreaWith({{483, 0x80}, {451, 9}});
    const std::vector<std::string> plain = Lines(Decode(area));
    const std::vector<std::string> l06b = Lines(Decode(area, "", true));
    EXPECT_TRUE(HasLine(plain, "RDT TLC ECC Error Bit Threshold : 9 "));
    EXPECT_TRUE(HasLine(l06b, "RDT MLC ECC Error Bit Threshold : 9 "));
    EXPECT_TRUE(HasLine(l06b, "Disable L06B Direct Write(Run SLC Caching)"));
    // The bit in byte 483 is set in this area too, so the flash type alone must keep the
    // direct-write line out.
    for (const std::string& line : plain) EXPECT_EQ(line.find("L06B"), std::string::npos) << line;
    EXPECT_TRUE(HasLine(Lines(Decode(AreaWith({}), "", true)), "Enable L06B Direct Write"));
}

// The text's order and its end: the sections in turn, then the 128 bytes
// in hex, 16 per line.
TEST(CidSettingsDecode, SectionsComeInOrderAndTheAreaEndsTheText) {
    Area area{};
    // Seven is odd, so i * 7 + 1 does not repeat within 256 steps and the 128 bytes are all
    // different. A swapped, repeated or shifted byte therefore changes the dump.
    for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string text = Decode(area, "B16");
    const size_t ncq = text.find("NCQ");
    const size_t rdt = text.find("\r\n========== RDT & LTS Setting ========== \r\n");
    const size_t dump = text.find("\r\n========== CID BUffer Setting ========== \r\n");
    // These must be ASSERTs. A missing heading gives npos, the largest size_t, and the comparison
    // of the RDT heading with the dump would then pass although the dump is not there.
    ASSERT_NE(ncq, std::string::npos);
    ASSERT_NE(rdt, std::string::npos);
    ASSERT_NE(dump, std::string::npos);
    EXPECT_LT(ncq, rdt);
    EXPECT_LT(rdt, dump);
    EXPECT_LT(text.find("Hard Reset P26/P27"), rdt);
    EXPECT_GT(text.find("Enable LTS"), rdt);

    std::string hex;
    // Just large enough: two hex digits, a blank and the terminating NUL.
    char cell[4];
    for (size_t i = 0; i < area.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%.2X ", area[i]);
        hex += cell;
        // The break follows the sixteenth cell (i = 15, 31 and so on), so the 128 bytes make eight
        // full lines and no partial one needs closing.
        if (i % 16 == 15) hex += "\r\n";
    }
    const std::string tail = "\r\n========== CID BUffer Setting ========== \r\n" + hex + "\r\n\r\n";
    // The subtraction below is unsigned. For a text shorter than the tail it would wrap, and
    // substr would throw instead of reporting a failed check.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("Disable NCQ\r\n", 0), 0u) << "the text opens with the NCQ line";
}

// Byte 458 bit 6 is told twice, as the drive's own tool does; both places.
TEST(CidSettingsDecode, SmartC7AlwaysZeroAppearsInBothPlaces) {
    const std::string text = Decode(AreaWith({{458, 0x40}}));
    // HasLine could not tell one occurrence from two, so the raw text is searched. The second
    // search begins one character after the first hit, so it cannot find the same one again.
    const size_t first = text.find("Enable Smart C7 always be 0");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("Enable Smart C7 always be 0", first + 1), std::string::npos);
}

}  // namespace
