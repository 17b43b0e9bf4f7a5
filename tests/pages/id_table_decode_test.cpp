// The IDENTIFY decode as rows, on hand-made pages: the fixed rows of an
// empty page, every value form, every flag bit under its own word, the
// checksum check; and the SMART rows with counters past 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/identify_decode.h"

namespace {

using idtable::DecodeIdentify;
using idtable::IdRow;

// A 512-byte IDENTIFY page that starts out all zero, so a test sets just the words it is about.
// Word and Seal return the page itself and can be chained; Rows runs the decoder on the bytes as
// they stand at that moment.
struct Page {
    std::array<uint8_t, 512> bytes{};
    // Stores the low byte first, as IDENTIFY words lie in memory: word 60 set to 0x1234 puts 0x34
    // at byte 120 and 0x12 at byte 121. Bits above 15 of the value are dropped.
    Page& Word(int n, unsigned value) {
        bytes[2 * n] = static_cast<uint8_t>(value);
        bytes[2 * n + 1] = static_cast<uint8_t>(value >> 8);
        return *this;
    }
    // Signature and checksum as a drive seals the page.
    Page& Seal() {
        // The signature is itself part of the sum, so it must be in place before the loop runs.
        // For the same reason Seal comes last in a chain: a word set afterwards would break the
        // checksum.
        bytes[510] = 0xA5;
        uint8_t sum = 0;
        for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
        // Storing the negated sum makes all 512 bytes add up to 0 modulo 256. If the first 511
        // bytes sum to 0x2B, the last one becomes 0xD5, and 0x2B + 0xD5 = 0x100.
        bytes[511] = static_cast<uint8_t>(-sum);
        return *this;
    }
    std::vector<IdRow> Rows() const { return DecodeIdentify(bytes.data()); }
};

// The title row whose item begins with prefix; fails the test when none.
const IdRow* Title(const std::vector<IdRow>& rows, const std::string& prefix) {
    // Description rows have an empty item and are passed over. The first matching title wins, and
    // the result points into rows, so it must not be used after that vector is gone.
    for (const IdRow& r : rows) {
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // starts-with test. The colon in a prefix such as "Word 1:" matters, since "Word 1" would
        // also fit the titles of words 10 or 128.
        if (!r.item.empty() && r.item.rfind(prefix, 0) == 0) return &r;
    }
    // This records the failure without ending the test, so the null result goes back to the
    // caller.
    ADD_FAILURE() << "no row titled " << prefix;
    return nullptr;
}

// The description rows that follow the title beginning with prefix.
std::vector<std::string> Under(const std::vector<IdRow>& rows, const std::string& prefix) {
    // Titles and descriptions come in one flat list, where a row belongs to the last title before
    // it. The flag is on while the walk is below the wanted title.
    std::vector<std::string> texts;
    bool in = false;
    for (const IdRow& r : rows) {
        // A title either ends the wanted block or may open it. Stopping at the next title keeps
        // rows of later words out, even if a later title began with the same prefix. A missing
        // title and a title without rows both give an empty list.
        if (!r.item.empty()) {
            if (in) break;
            in = r.item.rfind(prefix, 0) == 0;
        } else if (in) {
            texts.push_back(r.description);
        }
    }
    return texts;
}

using Texts = std::vector<std::string>;

// A zero page still yields rows: the titles are fixed, and some bits have a text for being clear.
// This set of rows is the baseline that the flag test counts against.
TEST(IdentifyDecode, AnEmptyPageGivesTheFixedRowsAndTheTextsOfClearBits) {
    const std::vector<IdRow> rows = Page().Rows();
    // A title is told from a description by its non-empty item, the same rule that Title and Under
    // go by.
    const auto titles =
        std::count_if(rows.begin(), rows.end(), [](const IdRow& r) { return !r.item.empty(); });
    EXPECT_EQ(titles, 81);
    EXPECT_EQ(rows.front().item, "Word 0: General configuration");
    EXPECT_EQ(rows.front().description, "0x0000");
    EXPECT_EQ(Title(rows, "Word 1:")->description, "0x0000(0000)");
    EXPECT_EQ(Title(rows, "Word 65:")->description, "0x0000(000nS)");
    EXPECT_EQ(Title(rows, "Words (27:46)")->description, "");

    struct Expected {
        const char* title;
        Texts rows;
    };
    // The texts are compared in full, including leading spaces and spelling. An empty list is a
    // check as well: words 76 and 160 must add no row when all their bits are clear.
    const Expected expected[] = {
        {"Word 47:", {" Max number of sector Per Command: 00"}},
        {"Word (50:49)",
         {" Standby Timer define by Vendor", " CF card may support IORDY operation",
          " IORDY may not be Disabled", " LBA Mode Not Support", " DMA Mode Not Support"}},
        {"Word 53:",
         {" Words (58:54) are not valid", " Words (70:64) are not valid",
          " Word 88 are not valid"}},
        {"Word 59:",
         {" Multiple Sector Setting is not Vaild", " Current Sector Number of Multiple R/W:0x00"}},
        {"Word 69", {"Optional ATA device 28-bit commands supported"}},
        {"Word 75:", {"Maximum Queue Depth - 1 : 0"}},
        {"Word 76", {}},
        {"Word 77", {"Current negotiated Serial ATA signal speed : Gen0"}},
        {"Word 81:", {" Obsolete"}},
        {"Word 86:",
         {" Download Microcode command is not supported",
          " Read DMA Queue and Write DMA Queue are not supported",
          " CFA feature set is not enabled"}},
        {"Word 128:", {" Security mode feature set not support", " Security is disabled"}},
        {"Word 160", {}},
        {"Word 161", {" The device may support PHYSLP mode"}},
        {"Word 222", {"Tansport Type: Parallel"}},
        {"Word 255:", {" Checksum: 0x00 Signature: 00", " No checksum (signature is not A5)"}},
    };
    // Adding up the expected rows allows a check on the total. The lists above hold 24 texts, so
    // the decoder must return 81 + 24 = 105 rows, and a stray description under a word not listed
    // here would show up as one too many.
    size_t descriptions = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(Under(rows, e.title), e.rows) << e.title;
        descriptions += e.rows.size();
    }
    // Nothing else anywhere.
    EXPECT_EQ(rows.size(), 81 + descriptions);
    EXPECT_EQ(Title(rows, "Word 162")->description, "0x0000 (Don!|t support CPRM)");
}

// Each word gives its high byte and then its low byte, and a zero byte ends that word but not the
// string. Words 27 to 31 therefore give AB, CD, nothing, F and GH, and the zero words after them
// add nothing.
TEST(IdentifyDecode, StringsAreReadHighByteFirstAndAZeroByteEndsItsWord) {
    Page page;
    // Written as raw bytes and not through Word, so the test also pins down the byte order in
    // memory: B lies at the lower address, yet A comes first in the text.
    page.bytes[54] = 0x42;  // word 27
    page.bytes[55] = 0x41;
    page.Word(28, 0x4344);  // "CD"
    page.Word(29, 0x0045);  // high byte 0: the word gives nothing
    page.Word(30, 0x4600);  // low byte 0: "F" alone
    page.Word(31, 0x4748);
    // The rows are a temporary here. The pointer from Title stays good because the comparison is
    // finished before the full expression ends.
    EXPECT_EQ(Title(page.Rows(), "Words (27:46)")->description, "ABCDFGH");
    // A byte past ASCII shows as its Latin-1 letter, not as broken text.
    Page latin;
    // The high byte 0xE9 is one Latin-1 letter and becomes the two UTF-8 bytes C3 A9; the low byte
    // 0x4B is a plain K.
    latin.Word(10, 0xE94B);
    EXPECT_EQ(Title(latin.Rows(), "Words (10:19)")->description, "\xC3\xA9K");
}

// Covers the value printed in the title row itself. Words not set by a case stay zero, so the hex
// shown comes from the listed words alone.
TEST(IdentifyDecode, ValueForms) {
    struct Case {
        const char* what;
        // Takes pairs of word number and value, so that one case can fill a value that spans
        // several words.
        std::vector<std::pair<int, unsigned>> words;
        const char* title;
        const char* value;
    };
    // The order of the words differs by row. Words 60-61 and 100-103 carry the low part first, so
    // 0x5678 then 0x1234 prints as 0x12345678; words 117-118 are printed in the order they stand.
    // For word 51 the mode is in the high byte: 0x0200 is mode 2, and 0x0300 is already reserved.
    const Case cases[] = {
        {"word with decimal", {{3, 0x3FFF}}, "Word 3:", "0x3FFF(16383)"},
        {"cycle time", {{66, 0x0078}}, "Word 66:", "0x0078(120nS)"},
        {"erase time is twice the word", {{89, 0x001E}}, "Word 89:", "0x001E(60min)"},
        {"double word: n low, n + 1 high",
         {{60, 0x5678}, {61, 0x1234}},
         "Word (61:60)",
         "0x12345678"},
        {"word pair: n then n + 1", {{117, 0x1234}, {118, 0x5678}}, "Words 117-118", "0x12345678"},
        {"quad word of 100-103",
         {{100, 0x6DB0}, {101, 0x3B9E}, {102, 0x0001}, {103, 0x0000}},
         "Words (103:100)",
         "0x000000013B9E6DB0"},
        {"world wide name",
         {{108, 0x5001}, {109, 0x2345}, {110, 0x6789}, {111, 0xABCD}},
         "Words (108:111)",
         "0x5001-0x2345-0x6789-0xABCD"},
        {"fixed and removable media",
         {{0, 0x00C0}},
         "Word 0:",
         "0x00C0  Fixed Media Device  Removable Media Device"},
        {"PIO mode 2", {{51, 0x0200}}, "Words (52:51)", "0x00000200 (PIO Mode 2)"},
        {"PIO mode past 2 is reserved", {{51, 0x0300}}, "Words (52:51)", "0x00000300 (Reserved)"},
        {"PIO modes 3 and 4",
         {{64, 0x0003}},
         "Word 64:",
         "0x0003 (Support PIO Mode 3) (Support PIO Mode 4)"},
        {"CPRM", {{162, 0x0001}}, "Word 162", "0x0001 (Support CPRM Scheme)"},
        {"another key scheme", {{162, 0x0002}}, "Word 162", "0x0002"},
        {"the reserved range shows its first word",
         {{119, 0x4000}, {120, 0x1234}},
         "Words (126:119)",
         "0x4000..."},
    };
    for (const Case& c : cases) {
        Page page;
        for (auto [n, v] : c.words) page.Word(n, v);
        // Kept in a named vector because the row pointer below refers into it.
        const std::vector<IdRow> rows = page.Rows();
        const IdRow* row = Title(rows, c.title);
        // The next line reads through the pointer, so a missing title has to end the test here.
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_EQ(row->description, c.value) << c.what;
    }
}

// Covers rows whose text depends on a field of several bits, which the single-bit table further
// down cannot express.
TEST(IdentifyDecode, ValueRowsUnderTheirWord) {
    struct Case {
        int word;
        unsigned value;
        const char* title;
        Texts rows;
    };
    // Several cases set bits outside the field to show they are masked off. Word 75 uses its low
    // five bits, so 0xFFE0 gives 0. Word 77 takes the speed from the bits above bit 0: 0x0006 >> 1
    // = 3. Word 163 is four fields of three bits: 0x0249 holds 1 in each and 0x0492 holds 2. In
    // 0x00E0 the fields are 0, 4, 3 and 0, and no row appears.
    const Case cases[] = {
        {47, 0x8010, "Word 47:", {" Max number of sector Per Command: 16"}},
        {59,
         0x0108,
         "Word 59:",
         {" Multiple Sector Setting is Vaild", " Current Sector Number of Multiple R/W:0x08"}},
        {75, 0x001F, "Word 75:", {"Maximum Queue Depth - 1 : 31"}},
        {75, 0xFFE0, "Word 75:", {"Maximum Queue Depth - 1 : 0"}},
        {77, 0x0006, "Word 77", {"Current negotiated Serial ATA signal speed : Gen3"}},
        {81, 0x000C, "Word 81:", {" Obsolete"}},
        {81, 0x000D, "Word 81:", {" ATA/ATAPI-4 X3T13 1153D revision 6"}},
        {81, 0x001D, "Word 81:", {" Reserved"}},
        {81, 0x0021, "Word 81:", {" ATA/ATAPI-7 T13 1532D revision 4a"}},
        {81, 0x0022, "Word 81:", {" ATA/ATAPI-6 published, ANSI INCITS 361-2002"}},
        {81, 0x0023, "Word 81:", {" Reserved"}},
        {81, 0xFFFF, "Word 81:", {" Reserved"}},
        {160, 0x8064, "Word 160", {"Maximum current: 100 mA", " Word 160 is supported"}},
        {163,
         0x0249,
         "Word 163",
         {" Support PIO Mode 5", " Support Multiword DMA Mode 3", " PIO Mode 5 Selected",
          " Multiword DMA Mode 3 Selected"}},
        {163,
         0x0492,
         "Word 163",
         {" Support PIO Mode 6", " Support Multiword DMA Mode 4", " PIO Mode 6 Selected",
          " Multiword DMA Mode 4 Selected"}},
        {163, 0x00E0, "Word 163", {}},
        {222,
         0x107F,
         "Word 222",
         {"Tansport Type: Serial", "ATA8-AST", "SATA 1.0a", "SATA II: Extensions", "SATA Rev 2.5",
          "SATA Rev 2.6", "SATA Rev 3.0", "SATA Rev 3.1"}},
        {222, 0x0003, "Word 222", {"Tansport Type: Parallel", "ATA8-APT", "ATA/ATAPI-7"}},
        {222, 0x2003, "Word 222", {}},
        {255, 0x12A5, "Word 255:", {" Checksum: 0x12 Signature: A5"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.Word(c.word, c.value);
        // Word 255 also gets a verdict row, and for 0x12A5 on an empty page that is not what this
        // case is about. Cutting to one row cannot hide a missing one: an empty list would grow to
        // one empty text and still differ from the expected row.
        Texts rows = Under(page.Rows(), c.title);
        // The checksum verdict follows word 255's own row.
        if (c.word == 255) rows.resize(1);
        EXPECT_EQ(rows, c.rows) << "word " << c.word << " = 0x" << std::hex << c.value;
    }
}

// Every flag: the row its bit adds under its own word, and for the words
// with a text for a clear bit, which text leaves.
struct FlagCase {
    // The IDENTIFY word that holds the flag, which may differ from the number a title starts with:
    // flags of word 49 appear under "Word (50:49)".
    int word;
    // Counted from 0 for the lowest bit, up to 15.
    int bit;
    // The prefix handed to Under. It has to pick out one title, because the first match is taken.
    const char* title;
    // The full text that must appear while the bit is set, compared exactly.
    const char* set;
    const char* clear;  // the text of the clear bit, or nullptr
};

// Each entry is tried alone on an otherwise empty page. Words whose bits are read together as a
// number or depend on one another, such as 75, 81, 163 and 222, are checked in
// ValueRowsUnderTheirWord instead. An entry with a clear text replaces a row and one without adds
// a row; a wrong nullptr here therefore fails the row count.
const FlagCase kFlags[] = {
    {49, 13, "Word (50:49)", " Standby Timer define by IDLE Command",
     " Standby Timer define by Vendor"},
    {49, 11, "Word (50:49)", " CF card supports IORDY operation",
     " CF card may support IORDY operation"},
    {49, 10, "Word (50:49)", " IORDY may be disabled", " IORDY may not be Disabled"},
    {49, 9, "Word (50:49)", " LBA Mode Support", " LBA Mode Not Support"},
    {49, 8, "Word (50:49)", " DMA Mode Support", " DMA Mode Not Support"},
    {53, 0, "Word 53:", " Words (58:54) are vaild", " Words (58:54) are not valid"},
    {53, 1, "Word 53:", " Words (70:64) are vaild", " Words (70:64) are not valid"},
    {53, 2, "Word 53:", " Word 88 are vaild", " Word 88 are not valid"},
    {63, 0, "Word 63:", " Support MDMA Mode 0", nullptr},
    {63, 1, "Word 63:", " Support MDMA Mode 1", nullptr},
    {63, 2, "Word 63:", " Support MDMA Mode 2", nullptr},
    {63, 8, "Word 63:", " MDMA Mode 0 is selected", nullptr},
    {63, 9, "Word 63:", " MDMA Mode 1 is selected", nullptr},
    {63, 10, "Word 63:", " MDMA Mode 2 is selected", nullptr},
    {69, 2, "Word 69", "All write cache is non-volatile", nullptr},
    {69, 3, "Word 69", "Extended Number of User Addressable Sectors is supported", nullptr},
    {69, 4, "Word 69", "Device Encrypts All User Data on the device", nullptr},
    {69, 5, "Word 69", "Trimmed LBA range(s) returning zeroed data is supported", nullptr},
    {69, 6, "Word 69", "Optional ATA device 28-bit commands not supported",
     "Optional ATA device 28-bit commands supported"},
    {69, 7, "Word 69", "Reserved for IEEE 1667", nullptr},
    {69, 8, "Word 69", "Download Microcode DMA is supported", nullptr},
    {69, 9, "Word 69", "Set Max Set Password DMA and Set Max Unlock DMA are supported", nullptr},
    {69, 10, "Word 69", "Write Buffer DMA is supported", nullptr},
    {69, 11, "Word 69", "Read Buffer DMA is supported", nullptr},
    {69, 12, "Word 69", "Device Configuration Identify DMA and Set DMA are supported", nullptr},
    {69, 13, "Word 69", "Long Physical Sector Alignment Error Reporting Control is supported",
     nullptr},
    {69, 14, "Word 69", "Deterministic read after TRIM is supported", nullptr},
    {69, 15, "Word 69", "CFast Specification is supported", nullptr},
    {76, 1, "Word 76", " Support Serial ATA Gen1 signaling speed (1.5 Gbps)", nullptr},
    {76, 2, "Word 76", " Support Serial ATA Gen2 signaling speed (3.0 Gbps)", nullptr},
    {76, 3, "Word 76", " Support Serial ATA Gen3 signaling speed (6.0 Gbps)", nullptr},
    {76, 8, "Word 76", " Support NCQ(Native Command Queuing)", nullptr},
    {76, 9, "Word 76", " Support receipt of host-initiated interface power management requests",
     nullptr},
    {76, 10, "Word 76", " Support Phy event counters", nullptr},
    {76, 11, "Word 76", " Support Unload while NCQ commands outstanding", nullptr},
    {76, 12, "Word 76", " Support Native Command Queuing priority information", nullptr},
    {76, 13, "Word 76", " Support Host Automatic Partial to Slumber transitions", nullptr},
    {76, 14, "Word 76", " Support Device Automatic Partial to Slumber transitions", nullptr},
    {76, 15, "Word 76", " Support READ LOG DMA EXT as equivalent to READ LOG EXT", nullptr},
    {77, 4, "Word 77", " Support NCQ Streaming", nullptr},
    {77, 5, "Word 77", " Support NCQ Queue Management Command", nullptr},
    {78, 1, "Word 78", " Support non-zero buffer offsets in DMA Setup FIS", nullptr},
    {78, 2, "Word 78", " Support DMA Setup Auto-Activate optimization", nullptr},
    {78, 3, "Word 78", " Device supports initiating interface power management", nullptr},
    {78, 4, "Word 78", " Supports in-order data delivery", nullptr},
    {78, 5, "Word 78", " Hardware Feature Control is supported", nullptr},
    {78, 6, "Word 78", " Support software settings preservation", nullptr},
    {78, 7, "Word 78", " Support NCQ Autosense", nullptr},
    {78, 8, "Word 78", " Device Sleep supported", nullptr},
    {79, 1, "Word 79", " Non-zero buffer offsets in DMA Setup FIS enabled", nullptr},
    {79, 2, "Word 79", " DMA Setup Auto-Activate optimization enabled", nullptr},
    {79, 3, "Word 79", " Device initiating interface power management enabled", nullptr},
    {79, 4, "Word 79", " In-order data delivery enabled", nullptr},
    {79, 5, "Word 79", " Hardware Feature Control is enabled", nullptr},
    {79, 6, "Word 79", " Software settings preservation enabled", nullptr},
    {79, 7, "Word 79", " Device Automatic Partial to Slumber transitions enabled", nullptr},
    {79, 8, "Word 79", " Device Sleep enabled", nullptr},
    {80, 4, "Word 80", " Support ATA/ATAPI-4", nullptr},
    {80, 5, "Word 80", " Support ATA/ATAPI-5", nullptr},
    {80, 6, "Word 80", " Support ATA/ATAPI-6", nullptr},
    {80, 7, "Word 80", " Support ATA/ATAPI-7", nullptr},
    {80, 8, "Word 80", " Support ATA/ATAPI-8", nullptr},
    {80, 9, "Word 80", " Support ACS-2", nullptr},
    {80, 10, "Word 80", " Support ACS-3", nullptr},
    {82, 0, "Word 82:", " Support SMART Feture Set", nullptr},
    {82, 1, "Word 82:", " Support Security Mode Feture Set", nullptr},
    {82, 2, "Word 82:", " Support Removable Media Feture Set", nullptr},
    {82, 3, "Word 82:", " Support Power management feature set", nullptr},
    {82, 4, "Word 82:", " Support PACKET Command Feture Set", nullptr},
    {82, 5, "Word 82:", " Support Write Cache", nullptr},
    {82, 6, "Word 82:", " Support Look-Ahead", nullptr},
    {82, 7, "Word 82:", " Support Release Interrupt", nullptr},
    {82, 8, "Word 82:", " Support Service Interrupt", nullptr},
    {82, 9, "Word 82:", " Support DEVICE RESET Command", nullptr},
    {82, 10, "Word 82:", " Support Host Protected Area Feture Set", nullptr},
    {82, 12, "Word 82:", " Support WRITE BUFFER command", nullptr},
    {82, 13, "Word 82:", " Support READ BUFFER command", nullptr},
    {82, 14, "Word 82:", " Support NOP command", nullptr},
    {83, 0, "Word 83:", " Support DOWNLOAD MICROCODE Command", nullptr},
    {83, 1, "Word 83:", " Support READ/WRITE DMA QUEUED", nullptr},
    {83, 2, "Word 83:", " Support CFA feature set", nullptr},
    {83, 3, "Word 83:", " Support Advanced Power Management feture Set", nullptr},
    {83, 4, "Word 83:", " Support Removable Media Status Notification Feture Set", nullptr},
    {83, 5, "Word 83:", " Support Power-Up In Standby feature Set", nullptr},
    {83, 6, "Word 83:", " SET FEATURES subcommand required to spinup after power-up", nullptr},
    {83, 8, "Word 83:", " SET MAX security extension supported", nullptr},
    {83, 10, "Word 83:", " 48-bit Address feature set supported", nullptr},
    {83, 11, "Word 83:", " Support Device Configuration Overlay feature set", nullptr},
    {83, 12, "Word 83:", " Support FLUSH CACHE command", nullptr},
    {83, 13, "Word 83:", " Support FLUSH CACHE EXT command", nullptr},
    {84, 0, "Word 84", " Support SMART error logging", nullptr},
    {84, 1, "Word 84", " Support SMART self-test ", nullptr},
    {84, 2, "Word 84", " Media Serial Number is supported ", nullptr},
    {84, 3, "Word 84", " The Media Card Pass Through Command feature set is supported", nullptr},
    {84, 4, "Word 84", " The Streaming feature set is supported", nullptr},
    {84, 5, "Word 84", " The GPL feature set is supported", nullptr},
    {84, 6, "Word 84", " WRITE DMA FUA EXT and WRITE MULTIPLE FUA EXT commands are supported",
     nullptr},
    {84, 7, "Word 84", " The WRITE DMA QUEUED FUA EXT command is supported", nullptr},
    {84, 8, "Word 84", " The 64-bit World Wide Name is supported", nullptr},
    {84, 13, "Word 84", " The IDLE IMEEDIATE command with UNLOAD feature is supported", nullptr},
    {85, 0, "Word 85:", " SMART feature set is enabled", nullptr},
    {85, 1, "Word 85:", " Security feature set is enabled", nullptr},
    {85, 2, "Word 85:", " Enable Removable Media Feture Set", nullptr},
    {85, 3, "Word 85:", " Power Management feature set is supported", nullptr},
    {85, 4, "Word 85:", " PACKET Command feture set is supported", nullptr},
    {85, 5, "Word 85:", " Volatile write cache is enabled", nullptr},
    {85, 6, "Word 85:", " Read look-ahead is enabled", nullptr},
    {85, 7, "Word 85:", " Release Interrupt is enabled", nullptr},
    {85, 8, "Word 85:", " Service interrupt is enabled", nullptr},
    {85, 9, "Word 85:", " DEVICE RESET command is supported", nullptr},
    {85, 10, "Word 85:", " Host Protected Area Feature Set is enabled", nullptr},
    {85, 12, "Word 85:", " WRITE BUFFER command is supported", nullptr},
    {85, 13, "Word 85:", " READ BUFFER command is supported", nullptr},
    {85, 14, "Word 85:", " NOP command is supported", nullptr},
    {86, 0, "Word 86:", " Supported DOWNLOAD MICROCODE Command",
     " Download Microcode command is not supported"},
    {86, 1, "Word 86:", " Supported READ/WRITE DMA QUEUED",
     " Read DMA Queue and Write DMA Queue are not supported"},
    {86, 2, "Word 86:", " Enable CFA feature set", " CFA feature set is not enabled"},
    {86, 3, "Word 86:", " Enable Advanced Power Management feture Set", nullptr},
    {86, 4, "Word 86:", " Enable Removable Media Status Notification Feture Set", nullptr},
    {86, 5, "Word 86:", " Enable Power-Up In Standby feature Set", nullptr},
    {86, 6, "Word 86:", " SET FEATURES subcommand required to spinup after power-up", nullptr},
    {86, 8, "Word 86:", " SET MAX security extension Enabled by SET MAX SET PASSWORD", nullptr},
    {86, 10, "Word 86:", " 48-bit Address feature set Supported", nullptr},
    {86, 11, "Word 86:", " Support  Device Configuration Overlay feature set", nullptr},
    {86, 12, "Word 86:", " Support FLUSH CACHE command", nullptr},
    {86, 13, "Word 86:", " Support FLUSH CACHE EXT command", nullptr},
    {87, 0, "Word 87:", " Support SMART error logging", nullptr},
    {87, 1, "Word 87:", " Support SMART self-test ", nullptr},
    {88, 0, "Word 88:", " True IDE UDMA mode 0 is supported", nullptr},
    {88, 1, "Word 88:", " True IDE UDMA mode 1 and below are supported", nullptr},
    {88, 4, "Word 88:", " True IDE UDMA mode 4 and below are supported", nullptr},
    {88, 6, "Word 88:", " True IDE UDMA mode 6 and below are supported", nullptr},
    {88, 8, "Word 88:", " True IDE UDMA mode 0 is selected", nullptr},
    {88, 11, "Word 88:", " True IDE UDMA mode 3 is selected", nullptr},
    {88, 14, "Word 88:", " True IDE UDMA mode 6 is selected", nullptr},
    {128, 0, "Word 128:", " Security Supported", " Security mode feature set not support"},
    {128, 1, "Word 128:", " Security Enabled", " Security is disabled"},
    {128, 2, "Word 128:", " Security locked", nullptr},
    {128, 3, "Word 128:", " Security Frozen", nullptr},
    {128, 4, "Word 128:", " Security count expired", nullptr},
    {128, 5, "Word 128:", " Enhanced security erase supported", nullptr},
    {128, 8, "Word 128:", " Maximum Security level", nullptr},
    {160, 12, "Word 160", " CFA power mode 1 disabled", nullptr},
    {160, 13, "Word 160",
     " CFA power mode 1 is required for one or more commands implemented by the device", nullptr},
    {160, 15, "Word 160", " Word 160 is supported", nullptr},
    {161, 0, "Word 161", " The device shall support PHYSLP mode.",
     " The device may support PHYSLP mode"},
    {161, 1, "Word 161", " ACTPM is supported", nullptr},
    {161, 12, "Word 161", " ACTPM is enabled", nullptr},
    {169, 0, "Word 169", "Trim is supported", nullptr},
    {206, 0, "Word 206", "The SCT Command Transport is supported", nullptr},
    {206, 1, "Word 206", "The SCT Read/Write Long Command is supported", nullptr},
    {206, 2, "Word 206", "The SCT Write Same Command is supported", nullptr},
    {206, 3, "Word 206", "The SCT Error Recovery Control Command is supported", nullptr},
    {206, 4, "Word 206", "The SCT Feature Control Command is supported", nullptr},
    {206, 5, "Word 206", "The SCT Data Tables Command is supported", nullptr},
};

// Looks for a whole text, not a part of one. This matters because some clear texts differ from the
// set text by little more than a word.
bool Has(const Texts& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Checks each flag in two ways: the text must stand under its own title, and the total number of
// rows must change by the right amount. The second check catches a bit that also adds a row under
// another word.
TEST(IdentifyDecode, EveryFlagBitAddsItsRowUnderItsOwnWordOnly) {
    const size_t emptyRows = Page().Rows().size();
    for (const FlagCase& f : kFlags) {
        Page page;
        // The bit is the sole one set in the page, so any difference from the empty page comes
        // from it.
        page.Word(f.word, 1u << f.bit);
        const std::vector<IdRow> rows = page.Rows();
        const Texts under = Under(rows, f.title);
        EXPECT_TRUE(Has(under, f.set)) << "word " << f.word << " bit " << f.bit;
        if (f.clear != nullptr) {
            EXPECT_FALSE(Has(under, f.clear)) << "word " << f.word << " bit " << f.bit;
            // The clear text must also be found on an empty page. Without this, a misspelled text
            // in the table would pass the check above, since it would be absent either way.
            EXPECT_TRUE(Has(Under(Page().Rows(), f.title), f.clear)) << f.clear;
        }
        // One row more (or one text for another), and none of it under another word.
        EXPECT_EQ(rows.size(), emptyRows + (f.clear == nullptr ? 1 : 0))
            << "word " << f.word << " bit " << f.bit;
    }
}

TEST(IdentifyDecode, TheChecksumIsCheckedWhenTheSignatureSaysSo) {
    Page good;
    // The bytes set are 0x40, 0x34 and 0x12, and the signature adds 0xA5. That makes 0x12B, or
    // 0x2B in eight bits, so Seal writes 0xD5.
    good.Word(0, 0x0040).Word(60, 0x1234).Seal();
    EXPECT_EQ(idtable::VerifyChecksum(good.bytes.data()), idtable::Checksum::kValid);
    // The verdict is the last row under word 255, after the row with the raw checksum and
    // signature.
    EXPECT_EQ(Under(good.Rows(), "Word 255:").back(), " Checksum is valid");

    Page bad = good;
    // Byte 120 is the low byte of word 60 and goes from 0x34 to 0x35. The sum rises by one, which
    // is the 0x01 the message must name.
    bad.bytes[120] ^= 0x01;  // one bit of the capacity changed after the seal
    EXPECT_EQ(idtable::VerifyChecksum(bad.bytes.data()), idtable::Checksum::kBad);
    EXPECT_EQ(Under(bad.Rows(), "Word 255:").back(),
              " Checksum is BAD: the 512 bytes sum to 0x01, not 0x00");

    // The trailing underscore is needed because the plain word is a C++ keyword.
    Page unsigned_ = good;
    // Without A5 here the sum no longer comes to zero either. The result must still be kNotUsed
    // and not kBad, so the signature has to be looked at before the sum.
    unsigned_.bytes[510] = 0x00;
    EXPECT_EQ(idtable::VerifyChecksum(unsigned_.bytes.data()), idtable::Checksum::kNotUsed);
}

// --- SMART -------------------------------------------------------------------

struct SmartPage {
    // Starts out all zero, which makes each entry of the table an unused one until Entry fills it.
    std::array<uint8_t, 512> bytes{};
    // Writes one 12-byte table entry: the id at byte 0, the current and worst values at 3 and 4,
    // and the raw value in bytes 5 to 10. It returns the page so that calls can be chained.
    SmartPage& Entry(int index, uint8_t id, uint8_t current, uint8_t worst, uint64_t raw) {
        // The table starts after two leading bytes. Entry 29 thus begins at 2 + 12 * 29 = 350 and
        // ends at byte 361.
        uint8_t* e = bytes.data() + 2 + 12 * index;
        e[0] = id;
        e[1] = 0x32;
        e[3] = current;
        e[4] = worst;
        // Six bytes, low byte first: 1234 is 0x4D2 and is stored as D2 04 00 00 00 00. Bits of raw
        // above 47 are dropped.
        for (int b = 0; b < 6; ++b) e[5 + b] = static_cast<uint8_t>(raw >> (8 * b));
        e[11] = 0xEE;  // the entry's last byte is not part of the raw value
        return *this;
    }
};

// The filled entries are not next to each other, so the test also shows that gaps are skipped and
// that the rows keep the order of the table.
TEST(SmartDecode, EachAttributeRowShowsAllSixRawBytes) {
    SmartPage page;
    // The second value needs more than four bytes: 50000000000 is 0xBA43B7400, and a decoder that
    // stopped at 32 bits would show 2755359744. The third has different current and worst values
    // at the ends of the range, so a swap of the two would be seen.
    page.Entry(0, 0x09, 100, 100, 1234)
        .Entry(1, 0xF1, 0xC8, 0x96, 50000000000ULL)     // past 32 bits
        .Entry(5, 0xAD, 0x01, 0xFF, 0xFFFFFFFFFFFFULL)  // all six bytes set
        .Entry(29, 0xC2, 67, 45, 0x2D);                 // the last of the 30 entries
    const std::vector<idtable::SmartRow> rows = idtable::DecodeSmart(page.bytes.data());
    // Ends the test on a wrong count, as the loop below uses the row index for expected as well.
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::vector<std::string>> expected = {
        {"09", "0x64 (100)", "0x64 (100)", "0x0000000004D2 (1234)"},
        {"F1", "0xC8 (200)", "0x96 (150)", "0x000BA43B7400 (50000000000)"},
        {"AD", "0x01 (1)", "0xFF (255)", "0xFFFFFFFFFFFF (281474976710655)"},
        {"C2", "0x43 (67)", "0x2D (45)", "0x00000000002D (45)"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // The parentheses around the vector are needed: the preprocessor does not treat braces as
        // grouping and would take each comma as a new macro argument.
        EXPECT_EQ(
            (std::vector<std::string>{rows[i].id, rows[i].current, rows[i].worst, rows[i].data}),
            expected[i]);
    }
}

// The id alone decides whether an entry is used. This one has normal values and a raw value of 77,
// but with id 0 it must give no row.
TEST(SmartDecode, EntriesWithIdZeroAndBytesPastTheTableGiveNoRows) {
    SmartPage page;
    page.Entry(3, 0x00, 100, 100, 77);
    // Byte 362 would be a 31st entry: the table has 30.
    page.bytes[362] = 0x05;
    // Both planted entries have to be ignored for this to hold. Byte 362 is 2 + 12 * 30, the first
    // one after the table, and a loop running one entry too far would read it as id 05.
    EXPECT_TRUE(idtable::DecodeSmart(page.bytes.data()).empty());
}

}  // namespace
