// The QC checks on their own: what the four replies decode to and how each
// item judges a drive against a QC Test file.
#include "pages/qc_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace qccheck;
using qcfile::QcCheck;
using qcfile::QcSettings;

// IDENTIFY texts are stored with each byte pair swapped.
void PutSwapped(uint8_t* identify, size_t at, const std::string& text, size_t width) {
    // Blanks fill the text up to width before the bytes of each pair trade places, so "FW01" in 8
    // bytes is stored as "WF10" and four blanks. The width must be even, because the loop reads
    // padded[i + 1], and a text longer than the width is cut by the resize.
    std::string padded = text;
    padded.resize(width, ' ');
    for (size_t i = 0; i < width; i += 2) {
        identify[at + i] = static_cast<uint8_t>(padded[i + 1]);
        identify[at + i + 1] = static_cast<uint8_t>(padded[i]);
    }
}

// The buffers start out zeroed, so a test sets only the bytes it cares about. They are listed in
// the order DecodeQcReplies takes them.
struct Replies {
    uint8_t flashId[kFlashIdBytes] = {};
    uint8_t parameter[kParameterBytes] = {};
    uint8_t cid[kCidBytes] = {};
    uint8_t identify[kIdentifyBytes] = {};
};

// A drive that decodes without a gap: a CID location, a measured SATA speed and both bad-block
// counts. The tests below take it as the passing baseline and spoil one value at a time.
Replies GoodReplies() {
    Replies r;
    r.flashId[4] = kIspState;
    r.flashId[9] = 0x84;  // CID at 564-565
    // Decodes to DRAM index 2, so the upper half of the byte must not reach the result.
    r.flashId[12] = 0xA2;
    // 4,000,797,360 sectors: the top bit of the 32 is set.
    r.flashId[20] = 0xEE;
    // The count is stored high byte first: 0xEE7752B0 is 4,000,797,360. Read as a signed 32-bit
    // number it would be negative.
    r.flashId[21] = 0x77;
    r.flashId[22] = 0x52;
    r.flashId[23] = 0xB0;
    r.flashId[564] = 0x01;
    r.flashId[565] = 0x02;
    // The parameter page puts the low byte first, unlike the flash ID reply: 0x03 then 0x01 is
    // 0x0103, or 259.
    r.parameter[70] = 0x03;
    r.parameter[71] = 0x01;  // 259
    // The second bad-block count is kept apart from the first; BadBlockSum() adds them, 259 + 5 =
    // 264.
    r.parameter[138] = 0x05;
    r.cid[386] = 0x08;  // Gen2
    PutSwapped(r.identify, 20, "SN0001", 20);
    PutSwapped(r.identify, 46, "FW01", 8);
    PutSwapped(r.identify, 54, "MASTREL SSD", 40);
    // Byte 153 is the high byte of IDENTIFY word 76, where ATA keeps the NCQ support flag as bit
    // 8. It is a number and not a text, so it is set directly and not through PutSwapped.
    r.identify[153] = 0x01;
    return r;
}

TEST(QcChecksDecode, RepliesGiveTheValuesAtTheirPlaces) {
    const Replies r = GoodReplies();
    uint16_t block = 0;
    // The CID block's number comes out of the flash ID reply, so that reply has to be there before
    // the CID can be asked for. The bytes 0x01, 0x02 at 564 are read high byte first.
    ASSERT_TRUE(CidBlockOf(r.flashId, &block));
    EXPECT_EQ(block, 0x0102);
    const QcDriveValues v = DecodeQcReplies(r.flashId, r.parameter, r.cid, r.identify);
    EXPECT_EQ(v.Sectors, 4'000'797'360u);
    EXPECT_EQ(v.DramSize, 2);
    EXPECT_EQ(v.BadBlocks, 259);
    EXPECT_EQ(v.SecondBadBlocks, 5);
    EXPECT_EQ(v.BadBlockSum(), 264u);
    EXPECT_TRUE(v.SataMeasured);
    EXPECT_EQ(v.SataSpeed, 1);
    // Serial() hands back the full 20-byte field with its blanks. Whoever shows or compares it has
    // to trim, as TrimPadding does for the model below.
    EXPECT_EQ(v.Serial(), std::string("SN0001") + std::string(14, ' '));
    EXPECT_EQ(v.Firmware(), "FW01    ");
    EXPECT_EQ(TrimPadding(v.Model()), "MASTREL SSD");
    EXPECT_EQ(v.Model().size(), 40u);
    EXPECT_EQ(v.Ncq, 1);
    // 2048 sectors of 512 bytes make one megabyte: 4,000,797,360 / 2048 is 1,953,514.3, and the
    // fraction is dropped.
    EXPECT_EQ(CapacityMbText(v.Sectors), "1953514 MB");
}

TEST(QcChecksDecode, CidLocationAndSataSpeedBits) {
    struct Case {
        uint8_t flags;
        uint8_t cidByte;
        bool measured;
        int speed;
        uint16_t block;
    } cases[] = {
        {0x04, 0x04, true, 0, 0x0102},  // bit 2: the block at 564
        {0x08, 0x08, true, 1, 0x0304},  // bit 3: the block at 566
        {0x0C, 0x00, true, 2, 0x0102},  // both: the first wins; no bit is Gen3
        {0x0C, 0x0C, true, 0, 0x0102},  // Gen1 bit before Gen2 bit
        {0x80, 0x04, false, -1, 0},     // no CID location: not measured
    };
    for (const Case& c : cases) {
        Replies r = GoodReplies();
        r.flashId[9] = c.flags;
        // The block at 566 gets a different number from the one at 564, so the result tells which
        // place was read.
        r.flashId[566] = 0x03;
        r.flashId[567] = 0x04;
        r.cid[386] = c.cidByte;
        uint16_t block = 0;
        EXPECT_EQ(CidBlockOf(r.flashId, &block), c.measured) << int(c.flags);
        if (c.measured) {
            // The block number is compared only when a location was found; CidBlockOf's return
            // value is what tells whether it means anything.
            EXPECT_EQ(block, c.block) << int(c.flags);
        }
        // Without a CID location there is no CID reply to pass. DecodeQcReplies takes nullptr for
        // it and reports the speed as unmeasured, with -1 in SataSpeed.
        const QcDriveValues v =
            DecodeQcReplies(r.flashId, r.parameter, c.measured ? r.cid : nullptr, r.identify);
        EXPECT_EQ(v.SataMeasured, c.measured);
        EXPECT_EQ(v.SataSpeed, c.speed) << int(c.flags);
    }
}

// Turns on the eight QC Test items and expects just what the given drive has, so that drive passes
// and a change to one value should fail one item.
QcSettings AllItems(const QcDriveValues& v) {
    QcSettings s;
    for (int i = 0; i < qcfile::kTestItemCount; ++i) s.Items.Item[i] = 1;
    qcfile::SetModelName(s.Config, TrimPadding(v.Model()));
    qcfile::SetSerialNumber(s.Config, TrimPadding(v.Serial()));
    qcfile::SetFwVersion(s.Config, TrimPadding(v.Firmware()));
    // The limit itself already fails, so the smallest limit that passes is the sum plus one: 265
    // for 264 bad blocks. One more bad block then reaches it.
    s.Config.BadBlockLimit = static_cast<int32_t>(v.BadBlockSum()) + 1;
    s.Config.SataSpeed = v.SataSpeed;
    // Type 1 makes Capacity a plain sector count, matched exactly. The count fits the unsigned
    // 32-bit field, since 4,000,797,360 is below 2^32.
    s.Config.DiskSizeType = 1;
    s.Config.Capacity = static_cast<uint32_t>(v.Sectors);
    s.Config.Ncq = v.Ncq;
    s.Config.DramSize = v.DramSize;
    return s;
}

TEST(QcChecksVerdict, EachFaultFailsExactlyItsItem) {
    const Replies r = GoodReplies();
    const QcDriveValues good = DecodeQcReplies(r.flashId, r.parameter, r.cid, r.identify);
    const QcSettings settings = AllItems(good);
    ASSERT_TRUE(CheckQcDrive(settings, good).Passed());

    // Two of the faults sit at an edge. One more bad block makes the sum equal to the limit, and
    // adding 2^32 sectors leaves the low 32 bits as they were, so a capacity compared in 32 bits
    // would miss it.
    struct Case {
        const char* name;
        QcCheck item;
        void (*spoil)(QcDriveValues&);
    } cases[] = {
        {"model", QcCheck::kModelName, [](QcDriveValues& v) { v.ModelName[0] = 'X'; }},
        {"serial", QcCheck::kSerialNumber, [](QcDriveValues& v) { v.SerialNumber[5] = '2'; }},
        {"firmware", QcCheck::kFwVersion, [](QcDriveValues& v) { v.FwVersion[3] = '2'; }},
        {"bad blocks at the limit", QcCheck::kBadBlocks,
         [](QcDriveValues& v) { ++v.SecondBadBlocks; }},
        {"sata", QcCheck::kSataSpeed, [](QcDriveValues& v) { v.SataSpeed = 2; }},
        {"sata unmeasured", QcCheck::kSataSpeed,
         [](QcDriveValues& v) {
             // An unmeasured speed has to fail a checked SATA item; it must not count as a match
             // or be passed over.
             v.SataMeasured = false;
             v.SataSpeed = -1;
         }},
        {"capacity", QcCheck::kCapacity, [](QcDriveValues& v) { v.Sectors -= 1; }},
        {"capacity beyond 32 bits", QcCheck::kCapacity,
         [](QcDriveValues& v) { v.Sectors += uint64_t{1} << 32; }},
        {"ncq", QcCheck::kNcq, [](QcDriveValues& v) { v.Ncq = 0; }},
        {"dram", QcCheck::kDramSize, [](QcDriveValues& v) { v.DramSize = 3; }},
    };
    for (const Case& c : cases) {
        QcDriveValues v = good;
        c.spoil(v);
        const QcVerdict verdict = CheckQcDrive(settings, v);
        EXPECT_FALSE(verdict.Passed()) << c.name;
        // Goes through the whole verdict, so a fault that also trips a neighbouring item is
        // caught. The index into failed is the QcCheck value, not the item number in the file.
        for (int i = 0; i < kCheckCount; ++i) {
            EXPECT_EQ(verdict.failed[i], i == static_cast<int>(c.item)) << c.name << " item " << i;
        }
        // The same fault passes once its item is off.
        QcSettings off = settings;
        // Item numbers start at 1 and depend on the dialect, while the array starts at 0, hence
        // ItemNumber(...) - 1.
        off.Items.Item[qcfile::ItemNumber(qcfile::QcDialect::kTest, c.item) - 1] = 0;
        EXPECT_TRUE(CheckQcDrive(off, v).Passed()) << c.name;
    }
}

TEST(QcChecksVerdict, SerialNumbersCompareWithoutPadding) {
    // Four characters and 16 blanks fill the 20 bytes of the serial number field.
    const std::string padded = std::string("AB12") + std::string(16, ' ');
    struct Case {
        std::string expected;
        std::string drive;
        bool match;
    } cases[] = {
        {"AB12", padded, true},                           // short expectation, padded drive
        {"AB12", std::string(16, ' ') + "AB12", true},    // right-justified drive field
        {"A#1#", padded, true},                           // '#' takes any character
        {"AB1", padded, false},                           // shorter after trimming
        {"AB123", padded, false},                         // longer
        {"AB13", padded, false},                          // a different character
        {"", std::string(20, ' '), true},                 // empty against blank
        {"AB 12", "AB 12" + std::string(15, ' '), true},  // inner blanks stay
        {"AB12", std::string("AB12") + std::string(16, '\0'), true},
    };
    for (const Case& c : cases) {
        // The expectation comes first and the drive's text second. The order matters, as '#' is a
        // wildcard in the expectation.
        EXPECT_EQ(MatchSerialNumber(c.expected, c.drive), c.match) << c.expected;
    }
}

TEST(QcChecksVerdict, ModelAndFirmwareCompareAgainstTheirPaddedExpectation) {
    // The expectation is filled with blanks on the right and then compared in full. Unlike a
    // serial number, a text shifted to the right does not match, and neither does one that merely
    // starts with the expectation.
    EXPECT_TRUE(MatchPaddedText("FW01", "FW01    "));
    EXPECT_FALSE(MatchPaddedText("FW01", "FW010   "));
    EXPECT_FALSE(MatchPaddedText("FW01", "  FW01  "));
    // A file with only ITEM1 expects a blank model name.
    EXPECT_TRUE(MatchPaddedText("", std::string(40, ' ')));
    EXPECT_FALSE(MatchPaddedText("", "MASTREL" + std::string(33, ' ')));
}

TEST(QcChecksVerdict, BadBlockLimitAndCapacityRules) {
    EXPECT_FALSE(BadBlocksPass(0, 0));  // a limit of 0 passes nothing
    EXPECT_FALSE(BadBlocksPass(-1, 0));
    EXPECT_TRUE(BadBlocksPass(10, 9));
    EXPECT_FALSE(BadBlocksPass(10, 10));
    // Two full 16-bit counts add up to 131,070. The sum needs more than 16 bits, or it would wrap
    // to 65,534.
    EXPECT_FALSE(BadBlocksPass(9999, 65535u + 65535u));  // both counts full

    qcfile::QCConfigRecord c;
    // Type 0 makes Capacity an IDEMA code and type 1 a sector count; with another type there is no
    // expectation, so the sectors are 0 and the text is empty.
    c.DiskSizeType = 0;
    c.Capacity = 5;
    EXPECT_EQ(ExpectedSectors(c), 4'000'797'360u);
    EXPECT_EQ(ExpectedCapacityText(c), "IDEMA-2048GB");
    // Code 29 stands for 15 GB, below the 50 GB the formula is based on: 97,696,368 - 35 *
    // 1,953,504 = 29,323,728.
    c.Capacity = 29;
    EXPECT_EQ(ExpectedSectors(c), 29'323'728u);
    c.Capacity = 32;  // no such code: nothing can match
    EXPECT_EQ(ExpectedSectors(c), 0u);
    c.DiskSizeType = 1;
    c.Capacity = 4'294'967'295u;
    EXPECT_EQ(ExpectedSectors(c), 4'294'967'295u);
    EXPECT_EQ(ExpectedCapacityText(c), "4294967295 Sectors");
    c.DiskSizeType = 2;
    EXPECT_EQ(ExpectedSectors(c), 0u);
    EXPECT_EQ(ExpectedCapacityText(c), "");

    // A capacity item against an impossible expectation fails even a drive of 0 sectors.
    QcSettings s;
    // Index 5 is ITEM6, the capacity item. Code 0 is not an IDEMA code, so the expected count is
    // 0, which means "nothing can match" and not "zero sectors".
    s.Items.Item[5] = 1;
    s.Config.DiskSizeType = 0;
    s.Config.Capacity = 0;
    QcDriveValues v;
    EXPECT_TRUE(CheckQcDrive(s, v).Failed(QcCheck::kCapacity));
}

TEST(QcChecksTexts, ListTexts) {
    EXPECT_EQ(SataSpeedText(0), "Gen1 (1.5Gb/s)");
    EXPECT_EQ(SataSpeedText(2), "Gen3 (6Gb/s)");
    // An index past the list gives an empty text, and NcqText below does the same.
    EXPECT_EQ(SataSpeedText(3), "");
    EXPECT_EQ(DramSizeText(6), "1GB");
    EXPECT_EQ(DramSizeText(9), "16MB");
    EXPECT_EQ(NcqText(1), "Enable");
    EXPECT_EQ(NcqText(2), "");
    QcDriveValues v;
    EXPECT_EQ(DriveSataSpeedText(v), "Not measured");
    // The length is passed because the text holds a NUL that would otherwise end it. The NUL is
    // shown as a blank and the control character as '?'.
    EXPECT_EQ(FieldText(std::string("A\0B\x01", 4)), "A B?");
    // 2^31 sectors and more: 1 TiB and beyond in megabytes.
    EXPECT_EQ(CapacityMbText(uint64_t{1} << 31), "1048576 MB");
    // 4,294,967,295 / 2048 is just under 2,097,152, and the result is cut, not rounded.
    EXPECT_EQ(CapacityMbText(0xFFFFFFFFu), "2097151 MB");
}

TEST(QcChecksVerdict, AnItemlessFileChecksNothing) {
    QcSettings s;
    EXPECT_FALSE(AnyItemChecked(s));
    s.Items.Item[7] = 1;
    EXPECT_TRUE(AnyItemChecked(s));
}

}  // namespace
