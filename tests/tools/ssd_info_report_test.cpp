// The SSD information dialog's decoders: the card-mode report from crafted
// parameter, C4 and pretest pages, the tester versions, the speed and cell
// texts and the flash name of the CID page.
#include "tools/ssd_info_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Splits a report at each CRLF pair. A blank line becomes an empty string, text after the last
// CRLF is kept as a final line, and a trailing CRLF adds nothing: "a\r\n\r\nb\r\n" gives "a", ""
// and "b". Tests that index the result rely on this numbering.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Compares whole lines, not substrings, so trailing spaces count. "Interleave Mode" is not
// satisfied by "External Interleave Mode", and an absent "Page 0 " must be spelled with its space.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

// Owns the buffers behind one report input. Everything starts as zeros, so a test sets only the
// bytes it is about, and what it sees follows from them.
struct Pages {
    std::array<uint8_t, 512> parameter{};
    std::array<uint8_t, 512> c4{};
    // The parentheses matter: they ask for 4096 zero bytes, where braces would be read as a list
    // of two elements.
    std::vector<uint8_t> pretest = std::vector<uint8_t>(4096, 0);
    std::string name = "B27B_TLC_512Gb";
    bool withPretest = true;
    bool withName = true;

    // Builds the report anew from the current buffers, so a test can change a byte and call it
    // again. A cleared flag passes a null pointer, which stands for a page that could not be read.
    std::string Report() const {
        CardModeInput input;
        input.parameter = parameter.data();
        input.flashName = withName ? name.c_str() : nullptr;
        input.infoC4 = c4.data();
        input.pretestPage = withPretest ? pretest.data() : nullptr;
        return BuildCardModeReport(input);
    }
};

// Stores the low byte first, the order the C4 words are decoded in: 516 is 0x0204 and goes in as
// 04 02.
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

TEST(CardModeReport, BitsAndTablesOfTheParameterBlock) {
    struct Case {
        const char* name;
        // Offset into the parameter block and the value to put there.
        std::vector<std::pair<size_t, uint8_t>> bytes;
        std::vector<std::string> present;
        // Lines that must not appear, for bits that are clear or that another setting overrides.
        std::vector<std::string> absent;
    };
    // Some numbers behind the rows: 4 internal times 4 external ways give 16. The huge exponent
    // yields 8589934592, which is 2^33, so the total needs more than 32 bits. Bytes 58 and 59 hold
    // 0x40 and 0x02, read low byte first as 0x0240 = 576 pages. That count is only a fallback:
    // once bits in byte 27 or 31 name a page count, no "Page 0 " line may follow, and 0x50 names
    // two at once.
    const std::vector<Case> cases = {
        {"card mode 0 bits",
         {{10, 0x7E}},
         {"External Interleave Mode", "Interleave Mode", "New Seed", "Orphan Entry 2K",
          "WholeDrive Strong Page", "Force SLC mode"},
         {"Internal Interleave Mode"}},
        {"interleave arithmetic",
         {{10, 0x01}, {62, 2}, {11, 0x1B}},
         {"Internal Interleave Mode", "16 Way Interleave",
          "4 Way Internal Interleave (Internal Die Number)", "4 Way external Interleave",
          "Total Channel Number : 4 "},
         {}},
        {"internal ways count only with bit 0",
         {{62, 3}},
         {"1 Way Interleave", "1 Way Internal Interleave (Internal Die Number)"},
         {}},
        {"a huge exponent does not overflow",
         {{10, 0x01}, {62, 200}, {11, 0x07}},
         {"8589934592 Way Interleave"},
         {}},
        {"DRAM 2GB dual Mira 525",
         {{12, 0xFF}},
         {"DRAM size is 2GB", "Dual DRAM", "DRAM Vendor: Mira", "DRAM Clock: 525Mhz"},
         {}},
        {"DRAM 16MB single Nanya 400",
         {{12, 0x00}},
         {"DRAM size is 16MB", "Single DRAM", "DRAM Vendor: Nanya", "DRAM Clock: 400Mhz"},
         {}},
        {"DRAM of the kit's board",
         {{12, 0xA2}},
         {"DRAM size is 64MB", "DRAM Vendor: Samsung", "DRAM Clock: 525Mhz"},
         {}},
        {"ACTLSB and L06B", {{13, 0x05}}, {"ACTLSB mode", "ISP Code Base : L06B"}, {}},
        {"B16 wins",
         {{13, 0x04}, {31, 0x01}},
         {"ISP Code Base : B16", "Intel/Micron B16"},
         {"ISP Code Base : L06B"}},
        {"B0KB by default", {}, {"ISP Code Base : B0KB"}, {"ACTLSB mode"}},
        {"flash option 0",
         {{26, 0xDB}},
         {"Support UnAlign Plane", "No support 78 Command", "Plane2SeqBlock", "Plane2TCmd",
          "Flash Type is MLC", "Flash Type is TLC"},
         {}},
        {"page size and the pages-per-block fallback",
         {{27, 0x04}, {58, 0x40}, {59, 0x02}},
         {"Page size : 16k", "Page 576 "},
         {}},
        {"pages per block by bits", {{27, 0x50}}, {"Page 128", "Page 192"}, {"Page 0 "}},
        {"page 512 from flash option 5", {{31, 0x80}}, {"Page 512"}, {"Page 0 "}},
        {"flash option 2", {{28, 0x81}}, {"Don't Program MSB", "Toshiba 19nm MLC"}, {}},
        {"spare ECC and planes",
         {{29, 0x28}},
         {"Spare ECC setting: 20b(26B+22B) ", "Plane number: 2 "},
         {}},
        {"spare ECC value 3 has no line",
         {{29, 0xF8}},
         {"Plane number: 8 "},
         {"Spare ECC setting: 24b(16B+26B) "}},
        {"flash option 4",
         {{30, 0xFF}},
         {"Sync Mode Flash", "Toggle Mode", "Manual To Toggle", "Multi Plane Mode",
          "Enable Multi Plane Read", "Enable Copy Back Function", "Enable Plane Access Command",
          "Enable Cache Program Command"},
         {}},
        {"flash option 5",
         {{31, 0x7E}},
         {"Support Toshiba A2 Command", "SLC Reliable", "Toshiba Pseudo Plane",
          "Toshiba Virtual Page", "Hynix Enable SLC Program", "Hynix SLC Reliable"},
         {}},
        {"raw bytes",
         {{10, 0xA5}, {13, 0x3C}, {26, 0x11}, {31, 0xEE}},
         {"CardMode0 : 0xA5 ", "CardMode3 : 0x3C ", "FlashOpt0 : 0x11 ", "FlashOpt5 : 0xEE "},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh pages for each case, so bytes set by one row cannot leak into the next.
        Pages pages;
        for (const auto& [offset, value] : c.bytes) pages.parameter[offset] = value;
        const std::vector<std::string> lines = Lines(pages.Report());
        for (const std::string& line : c.present) EXPECT_TRUE(HasLine(lines, line)) << line;
        for (const std::string& line : c.absent) EXPECT_FALSE(HasLine(lines, line)) << line;
    }
}

TEST(CardModeReport, IoDrivingPerChannelAndTheFlashName) {
    Pages pages;
    // The 32 bytes at 144 are eight per channel. Counting up from 0x10 makes each position
    // recognisable: channel 3 starts at index 24, so its first value is 0x10 + 24 = 0x28.
    for (int i = 0; i < 32; ++i) pages.parameter[144 + i] = static_cast<uint8_t>(0x10 + i);
    const std::vector<std::string> lines = Lines(pages.Report());
    // Stops the test here if the report is too short, since lines[4] would otherwise be read out
    // of range.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "MP Flash Select: B27B_TLC_512Gb");
    EXPECT_EQ(lines[1], "CH0 IO Driving: 0x10 0x11 0x12 0x13 0x14 0x15 0x16 0x17");
    EXPECT_EQ(lines[4], "CH3 IO Driving: 0x28 0x29 0x2A 0x2B 0x2C 0x2D 0x2E 0x2F");

    pages.name = "\"unnamed\"";
    EXPECT_EQ(Lines(pages.Report())[0].rfind("CH0", 0), 0u) << "a quoted name is not shown";
    pages.withName = false;
    EXPECT_EQ(Lines(pages.Report())[0].rfind("CH0", 0), 0u) << "no CID page, no name";
}

TEST(CardModeReport, OdtAndDrivingValuesAndUnknownOnes) {
    Pages pages;
    // One word per setting, in the order of the lines expected below. 516 needs both of its bytes
    // to decode, and the last one, 0x1F, has no Ohm value and is printed as plain hex.
    const uint16_t values[8] = {516, 2, 8, 13, 4, 0, 10, 0x1F};
    for (int i = 0; i < 8; ++i) PutLe16(pages.c4.data() + 2 * i, values[i]);
    std::vector<std::string> lines = Lines(pages.Report());
    for (const char* line : {"Dram ODT : 30 Ohm ", "Dram Driving : 34 Ohm ",
                             "ASIC to Dram ODT : 40 Ohm ", "ASIC to Dram Driving : 34 Ohm ",
                             "Flash ODT : 50 Ohm ", "Flash Output Driving : Not Support ",
                             "ASIC to Flash ODT : 50 Ohm ", "ASIC to Flash Driving : 1F "}) {
        EXPECT_TRUE(HasLine(lines, line)) << line;
    }
    // A code is valid only for its own setting: 4 means 50 Ohm as Flash ODT above but is unknown
    // as Flash Output Driving. Seven words are replaced; the eighth keeps 0x1F, which is why the
    // dump below ends in 1F 00.
    const uint16_t unknown[7] = {1, 1, 0, 0, 5, 4, 5};
    for (int i = 0; i < 7; ++i) PutLe16(pages.c4.data() + 2 * i, unknown[i]);
    lines = Lines(pages.Report());
    for (const char* line :
         {"Dram ODT : unknown(0001) ", "Dram Driving : unknown(0001) ",
          "ASIC to Dram ODT : unknown(0000) ", "ASIC to Dram Driving : unknown(0000) ",
          "Flash ODT : unknown(0005) ", "Flash Output Driving : unknown(0004) ",
          "ASIC to Flash ODT : unknown(0005) "}) {
        EXPECT_TRUE(HasLine(lines, line)) << line;
    }
    const std::string ioHeading = "\r\n========== IO Setting ========== \r\n";
    const size_t io = pages.Report().find(ioHeading);
    // Must be fatal: npos plus the heading length would wrap round to a small offset and compare
    // the wrong text.
    ASSERT_NE(io, std::string::npos);
    // Sixteen bytes at three characters each plus CRLF make the 50 characters. The dump shows raw
    // bytes, so each word appears low byte first.
    EXPECT_EQ(pages.Report().substr(io + ioHeading.size(), 50),
              "01 00 01 00 00 00 00 00 05 00 04 00 05 00 1F 00 \r\n");
}

// A C4 reply that still holds the command: that firmware has no such data.
TEST(CardModeReport, UnsupportedC4ReplyHasNoOdtOrIoSection) {
    // Either byte of the command is enough to mark the reply as unsupported, so both are tried
    // together and each one alone.
    for (const std::array<uint8_t, 2> head :
         {std::array<uint8_t, 2>{0xF0, 0xC4}, std::array<uint8_t, 2>{0xF0, 0x00},
          std::array<uint8_t, 2>{0x00, 0xC4}}) {
        Pages pages;
        pages.c4[0] = head[0];
        pages.c4[1] = head[1];
        const std::string report = pages.Report();
        // The cast prints the byte as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(report.find("ODT & Driving"), std::string::npos) << int(head[0]);
        EXPECT_EQ(report.find("IO Setting"), std::string::npos) << int(head[0]);
    }
}

TEST(CardModeReport, PretestHeaderAndDramEccComeFromThePretestPage) {
    Pages pages;
    // A counting pattern that wraps at 256, so a dump row shows which offset it came from.
    for (size_t i = 0; i < ssdinfo::kPretestHeaderLength; ++i)
        pages.pretest[ssdinfo::kPretestHeader + i] = static_cast<uint8_t>(i);
    pages.pretest[ssdinfo::kPretestDramEcc] = 0x02;
    std::string report = pages.Report();
    EXPECT_NE(report.find("\r\nDRAM ECC: Enable\r\n"), std::string::npos);
    const std::string heading = "\r\n========== Pretest Header ========== \r\n";
    const size_t at = report.find(heading);
    ASSERT_NE(at, std::string::npos);
    const std::vector<std::string> dump = Lines(report.substr(at + heading.size()));
    ASSERT_GE(dump.size(), 20u);
    EXPECT_EQ(dump[0], "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    // Row 19 starts at byte 19 * 16 = 304 = 0x130, whose low byte is 0x30.
    EXPECT_EQ(dump[19], "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F ");
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");

    // A nonzero byte is not enough for "Enable": 0x02 gives it, 0x04 does not.
    pages.pretest[ssdinfo::kPretestDramEcc] = 0x04;
    EXPECT_NE(pages.Report().find("\r\nDRAM ECC: Disable\r\n"), std::string::npos);

    // Not read: neither an ECC state nor a header of zeros is made up.
    pages.withPretest = false;
    report = pages.Report();
    EXPECT_EQ(report.find("DRAM ECC"), std::string::npos);
    const size_t header = report.find(heading);
    ASSERT_NE(header, std::string::npos);
    // Taken to the end of the report, so this also proves that nothing follows the message.
    EXPECT_EQ(report.substr(header + heading.size()),
              "No ISP block on the drive: no pretest header.\r\n\r\n\r\n");
}

TEST(SsdInfoTexts, SpeedsAndCellType) {
    // Only the top two bits are varied here, and both 0x80 and 0xC0 read as TLC. The result is a C
    // string, so the text is compared, not the pointer.
    EXPECT_STREQ(CellTypeText(0x00), "SLC");
    EXPECT_STREQ(CellTypeText(0x40), "MLC");
    EXPECT_STREQ(CellTypeText(0x80), "TLC");
    EXPECT_STREQ(CellTypeText(0xC0), "TLC");
    // The speed sits in bits 1 to 3: 0x0006 >> 1 is 3, Gen3. Bit 0 is ignored, so 0x0007 reads the
    // same, while 0, 4 and 7 in that field give an empty text.
    const struct {
        uint16_t word77;
        const char* text;
    } current[] = {{0x0002, "1.5Gb/S, Gen1"},
                   {0x0004, "3Gb/S, Gen2"},
                   {0x0006, "6Gb/S, Gen3"},
                   {0x0007, "6Gb/S, Gen3"},
                   {0x0000, ""},
                   {0x0008, ""},
                   {0x000E, ""}};
    for (const auto& c : current) EXPECT_EQ(CurrentSataText(c.word77), c.text) << c.word77;
    EXPECT_EQ(CidSataText(0x04), "1.5Gb/S, Gen1");
    // With both bits set, 0x04 wins over 0x08, so the lower speed is reported; with neither set
    // the text is Gen3.
    EXPECT_EQ(CidSataText(0x0C), "1.5Gb/S, Gen1");
    EXPECT_EQ(CidSataText(0x08), "3Gb/S, Gen2");
    EXPECT_EQ(CidSataText(0x00), "6Gb/S, Gen3");
}

TEST(SsdInfoTexts, IdentifyFieldsAreByteSwappedWords) {
    uint8_t identify[512] = {};
    const char serial[] = "ABCDEFGHIJKLMNOPQRST";
    // Swaps each pair as IDENTIFY strings are stored: byte 20 gets 'B' and byte 21 gets 'A'.
    for (int i = 0; i < 20; i += 2) {
        identify[20 + i] = static_cast<uint8_t>(serial[i + 1]);
        identify[20 + i + 1] = static_cast<uint8_t>(serial[i]);
    }
    // The arguments are a word offset and a word count: word 10 is byte 20, and ten words are 20
    // characters.
    EXPECT_EQ(IdentifyText(identify, 10, 10), serial);
    EXPECT_EQ(IdentifyText(identify, 10, 2), "ABCD");
}

TEST(SsdInfoTexts, FlashNameIsBoundedAndQuotedNamesHidden) {
    std::vector<uint8_t> page(1024, 0);
    std::memcpy(page.data() + 704, "B27B_TLC", 8);
    EXPECT_EQ(CidFlashName(page.data()), "B27B_TLC");
    // A name that fills its 64 bytes has no terminator: the field ends it.
    std::fill(page.begin() + 704, page.begin() + 768, 'N');
    // Filler right behind the field, so reading past its 64 bytes would show up as X in the name.
    std::fill(page.begin() + 768, page.end(), 'X');
    EXPECT_EQ(CidFlashName(page.data()), std::string(64, 'N'));
    // An opening quote alone hides the name; no closing one is needed.
    page[704] = '"';
    EXPECT_EQ(CidFlashName(page.data()), "");
}

TEST(SsdInfoTexts, TesterVersions) {
    uint8_t inquiry[46] = {};
    // The first argument of TesterVersionText picks the layout. Type 2 takes its four characters
    // from offset 32.
    std::memcpy(inquiry + 32, "P1.3", 4);
    EXPECT_EQ(TesterVersionText(2, inquiry, sizeof inquiry), "P1.3");
    inquiry[33] = 0;  // unprintable bytes are left out
    EXPECT_EQ(TesterVersionText(2, inquiry, sizeof inquiry), "P.3");

    uint8_t date[512] = {};
    // Type 1 reads a year letter at offset 11 and then month and day as four digits. 'Q' is 81,
    // and 81 - 26 = 55 is the character '7', giving 2017.
    std::memcpy(date + 11, "Q0412", 5);  // 'Q' - 26 = '7'
    EXPECT_EQ(TesterVersionText(1, date, sizeof date), "2017-04-12");
    date[11] = 'K';  // 75: the lowest year letter
    EXPECT_EQ(TesterVersionText(1, date, sizeof date), "2011-04-12");
    date[11] = 74;  // below: no year
    EXPECT_EQ(TesterVersionText(1, date, sizeof date), "-04-12");

    uint8_t other[512] = {};
    std::memcpy(other + 404, "FW20161122", 10);
    // The field is the ten bytes from 404 to 413; this letter just behind it must not appear.
    other[414] = 'Z';
    EXPECT_EQ(TesterVersionText(0, other, sizeof other), "FW20161122");
    // A short reply is never read past its end.
    EXPECT_EQ(TesterVersionText(0, other, 408), "FW20");
    // Twelve bytes end right after the year letter. Without the month and day digits the whole
    // text is empty, not a partial date.
    EXPECT_EQ(TesterVersionText(1, date, 12), "");
}

TEST(SsdInfoTexts, FlashPllFrequency) {
    // Codes 8 to 38 start at 25.0 and rise by 2.5 MHz each: 25 + (38 - 8) * 2.5 = 100.0. The
    // checks on 7 and 39 pin both ends of that range.
    EXPECT_EQ(FlashPllText(8), "Flash PLL Frequency is 25.0MHz\r\n");
    EXPECT_EQ(FlashPllText(9), "Flash PLL Frequency is 27.5MHz\r\n");
    EXPECT_EQ(FlashPllText(38), "Flash PLL Frequency is 100.0MHz\r\n");
    EXPECT_EQ(FlashPllText(7), "Unknow PLL Frequency\r\n");
    EXPECT_EQ(FlashPllText(39), "Unknow PLL Frequency\r\n");
}

}  // namespace
