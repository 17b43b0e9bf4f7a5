/*
 * Turns a raw 512-byte IDENTIFY or SMART page into rows of display text, without touching a drive.
 * DecodeIdentify hands the page to a Decoder, whose steps run in ascending word order and append
 * to one row list: Title starts a word's entry, Row adds a detail line with an empty item, and
 * Either and Flags choose such lines by bits. Word values are read through Lo, Hi and W, so the
 * byte order is settled in one place. VerifyChecksum's verdict becomes the last row and holds back
 * none of the others. DecodeSmart works on its own and walks a fixed table of attribute entries.
 */
#include "pages/identify_decode.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace idtable {

namespace {

// The attribute lets GCC and Clang check the arguments against the format at compile time, as they
// do for printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts a longer result to 159 characters and the closing zero, so a new text has to
    // fit in that.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A byte of a drive's text as UTF-8 (the drive speaks Latin-1 at best).
void AppendChar(std::string& out, uint8_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // Codes 0x80 to 0xFF take two UTF-8 bytes, the top two bits in the first and the low six
        // in the second. For 0xE9 that is 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Flag texts of one word: each shown when its bit is 1.
struct Flag {
    // Counted from 0, the lowest bit of the 16-bit word, as Bit() expects.
    int bit;
    const char* text;
};

// Keeps a pointer to the page and not a copy, so the page must outlive the decoder. Words up to
// 255 are read without a bounds check, so it must hold the full 512 bytes.
class Decoder {
  public:
    explicit Decoder(const uint8_t* data) : d_(data) {}

    std::vector<IdRow> Run();

  private:
    // Words are stored low byte first: word 255 is byte 510 (Lo) and byte 511 (Hi).
    uint8_t Lo(int n) const { return d_[2 * n]; }
    uint8_t Hi(int n) const { return d_[2 * n + 1]; }
    // The shift binds tighter than the |, so the stored bytes 0x34, 0x12 give 0x1234.
    unsigned W(int n) const { return Lo(n) | Hi(n) << 8; }
    // Shifts first and masks after: with W(n) = 0x0040, bit 6 gives true and bit 5 false.
    bool Bit(int n, int bit) const { return (W(n) >> bit & 1) != 0; }

    // The high byte is printed first, so the text reads as the word's value and not as its byte
    // order in the page.
    std::string Word(int n) const { return Format("0x%02X%02X", Hi(n), Lo(n)); }
    // The decimal is padded to four digits but not cut: 16 gives "0x0010(0016)" and 16383 gives
    // "0x3FFF(16383)".
    std::string WordDec(int n) const { return Format("0x%02X%02X(%04u)", Hi(n), Lo(n), W(n)); }
    // The conversion ends at %03u and "nS" is plain text: 120 gives "0x0078(120nS)".
    std::string Cycle(int n) const { return Format("0x%02X%02X(%03unS)", Hi(n), Lo(n), W(n)); }
    // The word counts in steps of two minutes, hence the doubling: 1 gives "0x0001(02min)".
    std::string Erase(int n) const { return Format("0x%02X%02X(%02umin)", Hi(n), Lo(n), 2 * W(n)); }
    // Word n is the low half, n + 1 the high half.
    std::string DWord(int n) const {
        // With word n = 0x2345 and word n + 1 = 0x0001 this gives "0x00012345".
        return Format("0x%02X%02X%02X%02X", Hi(n + 1), Lo(n + 1), Hi(n), Lo(n));
    }
    // Unlike DWord, prints the words in page order, n first: 0x2345 followed by 0x0001 gives
    // "0x23450001".
    std::string WordPair(int n) const {
        return Format("0x%02X%02X%02X%02X", Hi(n), Lo(n), Hi(n + 1), Lo(n + 1));
    }
    // Four words in page order with a dash between them; callers pass the first, so Name(108)
    // covers words 108 to 111.
    std::string Name(int n) const {
        return Format("0x%02X%02X-0x%02X%02X-0x%02X%02X-0x%02X%02X", Hi(n), Lo(n), Hi(n + 1),
                      Lo(n + 1), Hi(n + 2), Lo(n + 2), Hi(n + 3), Lo(n + 3));
    }
    // ATA string order: each word's high byte first; a 0 byte ends its word.
    std::string Text(int first, int words) const {
        std::string out;
        for (int n = first; n < first + words; ++n) {
            // A zero high byte drops its low byte too, but the loop goes on, so text after a gap
            // is still added. 0x4142 gives "AB", 0x4100 gives "A" and 0x0042 gives nothing.
            // Padding spaces are kept.
            if (Hi(n) == 0) continue;
            AppendChar(out, Hi(n));
            if (Lo(n) != 0) AppendChar(out, Lo(n));
        }
        return out;
    }

    // Starts a new entry; item must not be empty, because an empty item is what marks a detail
    // row.
    void Title(const char* item, std::string value) { rows_.push_back({item, std::move(value)}); }
    // The empty item tells the page that this line belongs to the title above it, so a Title call
    // has to come first.
    void Row(std::string text) { rows_.push_back({"", std::move(text)}); }
    // For bits whose 0 also has a meaning to show: adds exactly one row either way.
    void Either(int n, int bit, const char* set, const char* clear) {
        Row(Bit(n, bit) ? set : clear);
    }
    // For bits that matter only when set: adds a row for each set bit, in the order of the list,
    // and none when all are clear. A bit without an entry can be seen only in the title's hex
    // value.
    void Flags(int n, std::initializer_list<Flag> flags) {
        for (const Flag& f : flags) {
            if (Bit(n, f.bit)) Row(f.text);
        }
    }

    void Word0To46();
    void Word47To69();
    void Word75To88();
    void Word89To159();
    void Word160To255();
    std::string MinorVersion() const;

    const uint8_t* d_;
    std::vector<IdRow> rows_;
};

// The order of these calls is the order of the rows on screen. A member isn't moved by a plain
// return, so std::move saves copying the list; it also takes the rows out of the decoder, so Run
// is meant for one call per object.
std::vector<IdRow> Decoder::Run() {
    Word0To46();
    Word47To69();
    Word75To88();
    Word89To159();
    Word160To255();
    return std::move(rows_);
}

void Decoder::Word0To46() {
    // Both media texts go on the title's own line, not on detail rows; with bits 6 and 7 both set,
    // both appear.
    std::string general = Word(0);
    if (Bit(0, 6)) general += "  Fixed Media Device";
    if (Bit(0, 7)) general += "  Removable Media Device";
    Title("Word 0: General configuration", general);
    Title("Word 1: Obsolete", WordDec(1));
    Title("Word 2: Specific configuration", Word(2));
    Title("Word 3: Obsolete", WordDec(3));
    Title("Words (5:4): Retired", DWord(4));
    Title("Word 6: Obsolete", WordDec(6));
    Title("Words (7:8): Reserved for assignment by the CompactFlash Association", WordPair(7));
    Title("Word 9: Retired", Word(9));
    // Ten words hold up to 20 characters, two per word; the second argument of Text is a count of
    // words, not the last word.
    Title("Words (10:19): Serial number", Text(10, 10));
    Title("Word (21:20): Retired", DWord(20));
    Title("Word 22: Obsolete", Word(22));
    Title("Word (23:26): Firmware revision", Text(23, 4));
    Title("Words (27:46): Model Name", Text(27, 20));
}

void Decoder::Word47To69() {
    Title("Word 47: READ/WRITE MULTIPLE support", Word(47));
    // Only the low byte is the count; the title above shows the whole word.
    Row(Format(" Max number of sector Per Command: %02u", W(47) & 0xFF));
    Title("Word 48: Reserved", Word(48));
    Title("Word (50:49): Capabilities", DWord(49));
    Either(49, 13, " Standby Timer define by IDLE Command", " Standby Timer define by Vendor");
    Either(49, 11, " CF card supports IORDY operation", " CF card may support IORDY operation");
    Either(49, 10, " IORDY may be disabled", " IORDY may not be Disabled");
    Either(49, 9, " LBA Mode Support", " LBA Mode Not Support");
    Either(49, 8, " DMA Mode Support", " DMA Mode Not Support");
    static const char* const kPio[] = {" (PIO Mode 0)", " (PIO Mode 1)", " (PIO Mode 2)"};
    // The mode number is the high byte: 0x0200 gives 2 and " (PIO Mode 2)". The test against 3
    // below keeps a larger number from reading past the table and shows it as reserved.
    const unsigned pio = W(51) >> 8;
    Title("Words (52:51): Obsolete", DWord(51) + (pio < 3 ? kPio[pio] : " (Reserved)"));
    Title("Word 53: Field validity", Word(53));
    // These three bits say whether other words hold good values. They only add a text here: words
    // 54 to 58, 64 to 70 and 88 are decoded whatever the bits say, so a reader must weigh those
    // rows by this one.
    Either(53, 0, " Words (58:54) are vaild", " Words (58:54) are not valid");
    Either(53, 1, " Words (70:64) are vaild", " Words (70:64) are not valid");
    Either(53, 2, " Word 88 are vaild", " Word 88 are not valid");
    Title("Word 54 Current Cylinders:", WordDec(54));
    Title("Word 55 Current Heads:", WordDec(55));
    Title("Word 56 Current SectorPerTrack:", WordDec(56));
    Title("Word (57:58)  Current Capacity:", DWord(57));
    Title("Word 59: Multiple sector setting", Word(59));
    // Bit 8 tells whether the count in the low byte holds; the count is shown in the next row
    // either way.
    Either(59, 8, " Multiple Sector Setting is Vaild", " Multiple Sector Setting is not Vaild");
    Row(Format(" Current Sector Number of Multiple R/W:0x%02X", W(59) & 0xFF));
    Title("Word (61:60): Total number of user addressable sectors", DWord(60));
    Title("Word 62: Obsolete", Word(62));
    Title("Word 63: Multiword DMA transfer", Word(63));
    // The low bits list the supported modes and bits 8 to 10 the selected one: 0x0407 shows modes
    // 0, 1 and 2 as supported and mode 2 as selected.
    Flags(63, {{0, " Support MDMA Mode 0"},
               {1, " Support MDMA Mode 1"},
               {2, " Support MDMA Mode 2"},
               {8, " MDMA Mode 0 is selected"},
               {9, " MDMA Mode 1 is selected"},
               {10, " MDMA Mode 2 is selected"}});
    // Modes are appended to the title's line: 0x0003 adds both texts, and 0 leaves the bare hex
    // value.
    std::string pioModes = Word(64);
    if (Bit(64, 0)) pioModes += " (Support PIO Mode 3)";
    if (Bit(64, 1)) pioModes += " (Support PIO Mode 4)";
    Title("Word 64: PIO transfer modes supported", pioModes);
    Title("Word 65: Minimum Multiword DMA transfer cycle time per word", Cycle(65));
    Title("Word 66: Device recommended Multiword DMA cycle time", Cycle(66));
    Title("Word 67: Minimum PIO transfer cycle time without IORDY flow control", Cycle(67));
    Title("Word 68: Minimum PIO transfer cycle time with IORDY flow control", Cycle(68));
    Title("Word 69 Additional Supported:", Word(69));
    Flags(69, {{2, "All write cache is non-volatile"},
               {3, "Extended Number of User Addressable Sectors is supported"},
               {4, "Device Encrypts All User Data on the device"},
               {5, "Trimmed LBA range(s) returning zeroed data is supported"}});
    // Bit 6 has a text for 0 as well, so it can't be in a Flags list. It splits the list in two to
    // keep the rows in bit order.
    Either(69, 6, "Optional ATA device 28-bit commands not supported",
           "Optional ATA device 28-bit commands supported");
    Flags(69, {{7, "Reserved for IEEE 1667"},
               {8, "Download Microcode DMA is supported"},
               {9, "Set Max Set Password DMA and Set Max Unlock DMA are supported"},
               {10, "Write Buffer DMA is supported"},
               {11, "Read Buffer DMA is supported"},
               {12, "Device Configuration Identify DMA and Set DMA are supported"},
               {13, "Long Physical Sector Alignment Error Reporting Control is supported"},
               {14, "Deterministic read after TRIM is supported"},
               {15, "CFast Specification is supported"}});
}

void Decoder::Word75To88() {
    Title("Word 75: Queue depth", Word(75));
    // The five-bit field holds the depth less one, so 31 means a queue of 32 commands.
    Row(Format("Maximum Queue Depth - 1 : %u", W(75) & 0x1F));
    Title("Word 76 Serial ATA capabilities:", Word(76));
    // Each speed has its own bit, so a drive that sets bits 1 to 3 (0x000E) gets three rows, not
    // just the fastest.
    Flags(76, {{1, " Support Serial ATA Gen1 signaling speed (1.5 Gbps)"},
               {2, " Support Serial ATA Gen2 signaling speed (3.0 Gbps)"},
               {3, " Support Serial ATA Gen3 signaling speed (6.0 Gbps)"},
               {8, " Support NCQ(Native Command Queuing)"},
               {9, " Support receipt of host-initiated interface power management requests"},
               {10, " Support Phy event counters"},
               {11, " Support Unload while NCQ commands outstanding"},
               {12, " Support Native Command Queuing priority information"},
               {13, " Support Host Automatic Partial to Slumber transitions"},
               {14, " Support Device Automatic Partial to Slumber transitions"},
               {15, " Support READ LOG DMA EXT as equivalent to READ LOG EXT"}});
    Title("Word 77 Serial ATA Additional capabilities:", Word(77));
    // The speed is a number in bits 1 to 3, not a set of flags: 0x0006 & 0x0F is 6, and 6 >> 1
    // gives Gen3. A value of 0 shows as Gen0.
    Row(Format("Current negotiated Serial ATA signal speed : Gen%u", (W(77) & 0x0F) >> 1));
    Flags(77, {{4, " Support NCQ Streaming"}, {5, " Support NCQ Queue Management Command"}});
    Title("Word 78 Serial ATA features supported:", Word(78));
    Flags(78, {{1, " Support non-zero buffer offsets in DMA Setup FIS"},
               {2, " Support DMA Setup Auto-Activate optimization"},
               {3, " Device supports initiating interface power management"},
               {4, " Supports in-order data delivery"},
               {5, " Hardware Feature Control is supported"},
               {6, " Support software settings preservation"},
               {7, " Support NCQ Autosense"},
               {8, " Device Sleep supported"}});
    Title("Word 79 Serial ATA features enabled:", Word(79));
    Flags(79, {{1, " Non-zero buffer offsets in DMA Setup FIS enabled"},
               {2, " DMA Setup Auto-Activate optimization enabled"},
               {3, " Device initiating interface power management enabled"},
               {4, " In-order data delivery enabled"},
               {5, " Hardware Feature Control is enabled"},
               {6, " Software settings preservation enabled"},
               {7, " Device Automatic Partial to Slumber transitions enabled"},
               {8, " Device Sleep enabled"}});
    Title("Word 80 Major revision number:", Word(80));
    // Each standard has its own bit, so a drive that reports several gets a row for each.
    Flags(80, {{4, " Support ATA/ATAPI-4"},
               {5, " Support ATA/ATAPI-5"},
               {6, " Support ATA/ATAPI-6"},
               {7, " Support ATA/ATAPI-7"},
               {8, " Support ATA/ATAPI-8"},
               {9, " Support ACS-2"},
               {10, " Support ACS-3"}});
    Title("Word 81: Minor version number", Word(81));
    Row(MinorVersion());
    Title("Word 82: Features/command sets supported 0", Word(82));
    // Words 82 to 84 tell what the drive supports and words 85 to 87 the matching state, largely
    // bit for bit. Bit 5 set here but clear in word 85 means a write cache that exists but is off.
    Flags(82, {{0, " Support SMART Feture Set"},
               {1, " Support Security Mode Feture Set"},
               {2, " Support Removable Media Feture Set"},
               {3, " Support Power management feature set"},
               {4, " Support PACKET Command Feture Set"},
               {5, " Support Write Cache"},
               {6, " Support Look-Ahead"},
               {7, " Support Release Interrupt"},
               {8, " Support Service Interrupt"},
               {9, " Support DEVICE RESET Command"},
               {10, " Support Host Protected Area Feture Set"},
               {12, " Support WRITE BUFFER command"},
               {13, " Support READ BUFFER command"},
               {14, " Support NOP command"}});
    Title("Word 83: Features/command sets supported 1", Word(83));
    // Bits 7, 9, 14 and 15 have no text here, so they show only in the hex value of the title.
    Flags(83, {{0, " Support DOWNLOAD MICROCODE Command"},
               {1, " Support READ/WRITE DMA QUEUED"},
               {2, " Support CFA feature set"},
               {3, " Support Advanced Power Management feture Set"},
               {4, " Support Removable Media Status Notification Feture Set"},
               {5, " Support Power-Up In Standby feature Set"},
               {6, " SET FEATURES subcommand required to spinup after power-up"},
               {8, " SET MAX security extension supported"},
               {10, " 48-bit Address feature set supported"},
               {11, " Support Device Configuration Overlay feature set"},
               {12, " Support FLUSH CACHE command"},
               {13, " Support FLUSH CACHE EXT command"}});
    Title("Word 84 Command Sets Support 2:", Word(84));
    Flags(84, {{0, " Support SMART error logging"},
               {1, " Support SMART self-test "},
               {2, " Media Serial Number is supported "},
               {3, " The Media Card Pass Through Command feature set is supported"},
               {4, " The Streaming feature set is supported"},
               {5, " The GPL feature set is supported"},
               {6, " WRITE DMA FUA EXT and WRITE MULTIPLE FUA EXT commands are supported"},
               {7, " The WRITE DMA QUEUED FUA EXT command is supported"},
               {8, " The 64-bit World Wide Name is supported"},
               {13, " The IDLE IMEEDIATE command with UNLOAD feature is supported"}});
    Title("Word 85: Features/command sets enabled 0", Word(85));
    // Most texts say "enabled", but some commands can't be switched off, and for those the row
    // only repeats the support.
    Flags(85, {{0, " SMART feature set is enabled"},
               {1, " Security feature set is enabled"},
               {2, " Enable Removable Media Feture Set"},
               {3, " Power Management feature set is supported"},
               {4, " PACKET Command feture set is supported"},
               {5, " Volatile write cache is enabled"},
               {6, " Read look-ahead is enabled"},
               {7, " Release Interrupt is enabled"},
               {8, " Service interrupt is enabled"},
               {9, " DEVICE RESET command is supported"},
               {10, " Host Protected Area Feature Set is enabled"},
               {12, " WRITE BUFFER command is supported"},
               {13, " READ BUFFER command is supported"},
               {14, " NOP command is supported"}});
    Title("Word 86: Features/command sets enabled 1", Word(86));
    // The first three bits show a row for 0 as well; the bits after them appear only when set.
    Either(86, 0, " Supported DOWNLOAD MICROCODE Command",
           " Download Microcode command is not supported");
    Either(86, 1, " Supported READ/WRITE DMA QUEUED",
           " Read DMA Queue and Write DMA Queue are not supported");
    Either(86, 2, " Enable CFA feature set", " CFA feature set is not enabled");
    Flags(86, {{3, " Enable Advanced Power Management feture Set"},
               {4, " Enable Removable Media Status Notification Feture Set"},
               {5, " Enable Power-Up In Standby feature Set"},
               {6, " SET FEATURES subcommand required to spinup after power-up"},
               {8, " SET MAX security extension Enabled by SET MAX SET PASSWORD"},
               {10, " 48-bit Address feature set Supported"},
               {11, " Support  Device Configuration Overlay feature set"},
               {12, " Support FLUSH CACHE command"},
               {13, " Support FLUSH CACHE EXT command"}});
    Title("Word 87: Features/command sets enabled 2", Word(87));
    Flags(87, {{0, " Support SMART error logging"}, {1, " Support SMART self-test "}});
    Title("Word 88: Ultra DMA modes", Word(88));
    // Mode 0 has no mode below it, so it stands outside the loop with its own wording.
    if (Bit(88, 0)) Row(" True IDE UDMA mode 0 is supported");
    for (int bit = 1; bit <= 6; ++bit) {
        if (Bit(88, bit)) Row(Format(" True IDE UDMA mode %d and below are supported", bit));
    }
    // The high byte names the selected mode, moved up by eight bits: 0x207F shows modes 0 to 6 as
    // supported and, through bit 13, mode 5 as selected.
    for (int bit = 8; bit <= 14; ++bit) {
        if (Bit(88, bit)) Row(Format(" True IDE UDMA mode %d is selected", bit - 8));
    }
}

void Decoder::Word89To159() {
    Title("Word 89: Time required for Security erase unit completion", Erase(89));
    Title("Word 90: Time required for Enhanced security erase unit completion", Erase(90));
    Title("Word 91: Advanced power management level value", Word(91));
    Title("Word 92: Master Password Revision Code", Word(92));
    Title("Word 93: Hardware configuration test results", Word(93));
    Title("Word 94: Current automatic acoustic management value", Word(94));
    Title("Word 95: Stream Minimum Request Size", Word(95));
    Title("Word 96: Streaming Transfer Time -- DMA", Word(96));
    Title("Word 97: Streaming Access Latency - DMA and PIO", Word(97));
    Title("Words (99:98): Streaming Performance Granularity", DWord(98));
    // Four words form one 64-bit number with word 100 lowest, so the bytes are printed from word
    // 103 down.
    Title("Words (103:100): Maximum user LBA for 48-bit Address feature set",
          Format("0x%02X%02X%02X%02X%02X%02X%02X%02X", Hi(103), Lo(103), Hi(102), Lo(102), Hi(101),
                 Lo(101), Hi(100), Lo(100)));
    Title("Word 104: Streaming Transfer Time - PIO", Word(104));
    Title("Word 105: Reserved", Word(105));
    Title("Word 106: Physical sector size / Logical Sector Size", Word(106));
    Title("Word 107: Inter-seek delay for ISO 7779 standard acoustic testing", Word(107));
    Title("Words (108:111): World wide name", Name(108));
    Title("Words (112:115): Reserved for a 128-bit world wide name", Name(112));
    Title("Word 116: Reserved for technical report", Word(116));
    Title("Words 117-118: Logical Sector Size", WordPair(117));
    // The range is reserved: its first word stands for it, the dots say so.
    Title("Words (126:119): Reserved", Format("0x%02X%02X...", Hi(119), Lo(119)));
    Title("Word 127: Removable Media Status Notification feature set support", Word(127));
    Title("Word 128: Security Status", Word(128));
    // Supported and enabled each show a row either way, the other states only when set: 0x0021
    // gives supported, disabled and enhanced erase supported.
    Either(128, 0, " Security Supported", " Security mode feature set not support");
    Either(128, 1, " Security Enabled", " Security is disabled");
    Flags(128, {{2, " Security locked"},
                {3, " Security Frozen"},
                {4, " Security count expired"},
                {5, " Enhanced security erase supported"},
                {8, " Maximum Security level"}});
    // Vendor bytes need not be text. They go through Text all the same, so a word whose high byte
    // is 0 is left out and bytes from 0x80 up become two UTF-8 bytes.
    Title("Words (129:159): Vendor specific", Text(129, 31));
}

void Decoder::Word160To255() {
    Title("Word 160 CFA Power mode:", Word(160));
    // The current takes the low 12 bits and the flags the top four, so the mask keeps them apart:
    // 0x81F4 gives 500 mA and the row for bit 15. A current of 0 gets no row.
    if ((W(160) & 0x0FFF) != 0) Row(Format("Maximum current: %02u mA", W(160) & 0x0FFF));
    Flags(160, {{12, " CFA power mode 1 disabled"},
                {13,
                 " CFA power mode 1 is required for one or more commands implemented by the "
                 "device"},
                {15, " Word 160 is supported"}});
    Title("Word 161 CFast Specific Support:", Word(161));
    // A clear bit 0 doesn't deny the mode, it only leaves it open, hence a text for both states.
    Either(161, 0, " The device shall support PHYSLP mode.", " The device may support PHYSLP mode");
    Flags(161, {{1, " ACTPM is supported"}, {12, " ACTPM is enabled"}});
    // The second text needs the whole low byte to be 0, not just bit 0. With only bits 1 to 7 set,
    // neither text is added.
    std::string keys = Word(162);
    if (Bit(162, 0)) keys += " (Support CPRM Scheme)";
    if ((W(162) & 0xFF) == 0) keys += " (Don!|t support CPRM)";
    Title("Word 162 Key Management Schemes Supported:", keys);
    Title("Word 163 CF Advanced True IDE Timing Mode Capabilities and Settings:", Word(163));
    const unsigned w163 = W(163);
    // Bits 0 to 2 hold one number, not flags, so at most one of these two rows appears. Other
    // numbers, 0 included, show nothing.
    if ((w163 & 7) == 1) Row(" Support PIO Mode 5");
    if ((w163 & 7) == 2) Row(" Support PIO Mode 6");
    // The same scheme in bits 3 to 5: 0x0012 has 2 in both fields and gives PIO Mode 6 and
    // Multiword DMA Mode 4.
    if ((w163 >> 3 & 7) == 1) Row(" Support Multiword DMA Mode 3");
    if ((w163 >> 3 & 7) == 2) Row(" Support Multiword DMA Mode 4");
    if ((w163 & 0xE0) == 0x40) Row(" PIO Mode 5 Selected");
    if ((w163 & 0xE0) == 0x80) Row(" PIO Mode 6 Selected");
    // Bits 9 to 11 hold the selected DMA mode as a number: 0x0400 gives 2, which is Mode 4.
    if ((w163 >> 9 & 7) == 1) Row(" Multiword DMA Mode 3 Selected");
    if ((w163 >> 9 & 7) == 2) Row(" Multiword DMA Mode 4 Selected");
    // From here on the word numbers jump; a word without a Title call leaves no trace in the list.
    Title("Word 169 Data Set Management is Supported:", Word(169));
    Flags(169, {{0, "Trim is supported"}});
    Title("Words (176:205): Current media serial number", Text(176, 30));
    Title("Word 206 SCT Command Transport:", Word(206));
    Flags(206, {{0, "The SCT Command Transport is supported"},
                {1, "The SCT Read/Write Long Command is supported"},
                {2, "The SCT Write Same Command is supported"},
                {3, "The SCT Error Recovery Control Command is supported"},
                {4, "The SCT Feature Control Command is supported"},
                {5, "The SCT Data Tables Command is supported"}});
    Title("Word 217: Nominal media rotation rate", Word(217));
    Title("Word 222 Transport Major Version Number:", Word(222));
    // The top four bits choose how the low bits are read: bit 0 is ATA8-AST on a serial drive but
    // ATA8-APT on a parallel one. 0x107F gives serial and all seven serial rows. Any type other
    // than 0 and 1 adds no row below the title.
    const unsigned transport = W(222) >> 12;
    if (transport == 1) {
        Row("Tansport Type: Serial");
        Flags(222, {{0, "ATA8-AST"},
                    {1, "SATA 1.0a"},
                    {2, "SATA II: Extensions"},
                    {3, "SATA Rev 2.5"},
                    {4, "SATA Rev 2.6"},
                    {5, "SATA Rev 3.0"},
                    {6, "SATA Rev 3.1"}});
    } else if (transport == 0) {
        Row("Tansport Type: Parallel");
        Flags(222, {{0, "ATA8-APT"}, {1, "ATA/ATAPI-7"}});
    }
    Title("Word 234: Min number of 512-byte data blocks per Download Microcode operation",
          Word(234));
    Title("Word 235: Max number of 512-byte data blocks per Download Microcode operation",
          Word(235));
    Title("Word 255: Integrity word", Word(255));
    // The high byte of the last word is the checksum (byte 511) and the low byte the signature
    // (byte 510).
    Row(Format(" Checksum: 0x%02X Signature: %02X", Hi(255), Lo(255)));
    // A page whose checksum does not hold is not the drive's data as it
    // keeps it: say so, so that nobody takes its rows for good.
    switch (VerifyChecksum(d_)) {
        case Checksum::kValid:
            Row(" Checksum is valid");
            break;
        case Checksum::kBad: {
            // VerifyChecksum gives only a verdict, so the sum is formed again for the message.
            // Masking with 0xFF gives the same value as its eight-bit sum.
            unsigned sum = 0;
            for (int i = 0; i < kIdentifyBytes; ++i) sum += d_[i];
            Row(Format(" Checksum is BAD: the 512 bytes sum to 0x%02X, not 0x00", sum & 0xFF));
            break;
        }
        // Without the signature the last byte isn't a checksum, so the sum is neither good nor
        // bad.
        case Checksum::kNotUsed:
            Row(" No checksum (signature is not A5)");
            break;
    }
}

std::string Decoder::MinorVersion() const {
    // The index is the minor version less 0x0D, so the order and the "Reserved" fillers matter:
    // leaving one out would shift the texts after it. The 22 entries cover 0x0D to 0x22.
    static const char* const kVersions[] = {
        " ATA/ATAPI-4 X3T13 1153D revision 6",
        " ATA/ATAPI-4 T13 1153D revision 13",
        " ATA/ATAPI-4 X3T13 1153D revision 7",
        " ATA/ATAPI-4 T13 1153D revision 18",
        " ATA/ATAPI-4 T13 1153D revision 15",
        " ATA/ATAPI-4 published, ANSI INCITS 317-1998",
        " ATA/ATAPI-5 T13 1321D revision 3",
        " ATA/ATAPI-4 T13 1153D revision 14",
        " ATA/ATAPI-5 T13 1321D revision 1",
        " ATA/ATAPI-5 published, ANSI INCITS 340-2000",
        " ATA/ATAPI-4 T13 1153D revision 17",
        " ATA/ATAPI-6 T13 1410D revision 0",
        " ATA/ATAPI-6 T13 1410D revision 3a",
        " ATA/ATAPI-7 T13 1532D revision 1",
        " ATA/ATAPI-6 T13 1410D revision 2",
        " ATA/ATAPI-6 T13 1410D revision 1",
        " Reserved",
        " ATA/ATAPI-7 T13 1532D revision 0",
        " Reserved",
        " Reserved",
        " ATA/ATAPI-7 T13 1532D revision 4a",
        " ATA/ATAPI-6 published, ANSI INCITS 361-2002",
    };
    const unsigned minor = W(81);
    // These two tests keep the index inside the table: 0x0D gives entry 0, and 0x22 gives entry
    // 21, the last. 0 also counts as obsolete.
    if (minor <= 0x0C) return " Obsolete";
    if (minor >= 0x23) return " Reserved";
    return kVersions[minor - 0x0D];
}

}  // namespace

// Needs the full 512 bytes. The signature is tested first, because a page without it makes no
// promise about its sum.
Checksum VerifyChecksum(const uint8_t* data) {
    if (data[510] != kChecksumSignature) return Checksum::kNotUsed;
    uint8_t sum = 0;
    // The cast keeps the sum modulo 256. The signature and the checksum byte are included, so if
    // the first 511 bytes sum to 0x34, the last must be 0xCC to reach 0x100, which is kept as 0.
    for (int i = 0; i < kIdentifyBytes; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return sum == 0 ? Checksum::kValid : Checksum::kBad;
}

std::vector<IdRow> DecodeIdentify(const uint8_t* data) {
    // The decoder lives only for this call; the rows are moved out of it and don't refer to data.
    return Decoder(data).Run();
}

// Reads at most the first 362 bytes: a two-byte header and 30 entries of 12 bytes. Each entry has
// its id in byte 0, the current value in byte 3, the worst in byte 4 and the raw value in bytes 5
// to 10.
std::vector<SmartRow> DecodeSmart(const uint8_t* data) {
    constexpr int kEntries = 30;
    constexpr int kEntryBytes = 12;
    std::vector<SmartRow> rows;
    for (int i = 0; i < kEntries; ++i) {
        const uint8_t* e = data + 2 + kEntryBytes * i;
        // An id of 0 marks an unused slot. Skipping it means there can be fewer than 30 rows, so a
        // row's index isn't its slot number.
        if (e[0] == 0) continue;
        // The raw value is six bytes: counters such as LBAs written pass 32 bits.
        uint64_t raw = 0;
        // The raw value is stored low byte first, so the loop runs from byte 10 down to 5. With
        // 0x10 in byte 5, 0x27 in byte 6 and zeros above, raw is 0x2710.
        for (int b = 10; b >= 5; --b) raw = raw << 8 | e[b];
        // The precision pads with zeros: id 5 shows as "05", and a raw value of 0x2710 as
        // "0x000000002710 (10000)". The casts match %llX and %llu on platforms where uint64_t is
        // another type than unsigned long long.
        rows.push_back({Format("%.2X", e[0]), Format("0x%.2X (%d)", e[3], e[3]),
                        Format("0x%.2X (%d)", e[4], e[4]),
                        Format("0x%.12llX (%llu)", static_cast<unsigned long long>(raw),
                               static_cast<unsigned long long>(raw))});
    }
    return rows;
}

}  // namespace idtable
