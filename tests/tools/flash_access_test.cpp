/*
 * Checks the arithmetic behind hand-made flash commands with no drive or dialog in play. Typed
 * text becomes bounded numbers, the numbers are packed into address bytes, and those bytes go into
 * a 16-byte command block with a sector count. Page and plane sizes are decoded from bits of a
 * 1024-byte reply, and the stepping of a field keeps its value within its range. Data to write
 * come from a short hex pattern or are cut into pieces of up to 64 KiB. The tests pass literal
 * values and share no state, so they can run in any order.
 */
#include "tools/flash_access.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fa = flashaccess;

namespace {

// Two limits work together: the digit count bounds the text and max bounds the value. Eleven
// digits are refused even though their value is 1. Ten F's pass the digit count but overflow 32
// bits; cut to 32 bits they would look like the allowed 0xFFFFFFFF. Blanks around a number are
// dropped, while a sign or a 0x prefix is refused.
TEST(FlashFieldParsing, AcceptsOnlyWhatTheFieldCanHold) {
    const struct {
        const char* text;
        int digits;
        uint32_t max;
        std::optional<uint32_t> want;
    } cases[] = {
        {"1A2b", 10, 0xFFFF, 0x1A2B},
        {" 7 ", 10, 0xFF, 7},
        {"", 10, 0xFF, std::nullopt},
        {"  ", 10, 0xFF, std::nullopt},
        {"12G", 10, 0xFFFF, std::nullopt},
        {"0x12", 10, 0xFFFF, std::nullopt},
        {"-1", 10, 0xFF, std::nullopt},
        {"100", 10, 0xFF, std::nullopt},
        {"FFFF", 10, 0xFFFF, 0xFFFF},
        {"10000", 10, 0xFFFF, std::nullopt},
        {"00000000001", 10, 0xFF, std::nullopt},  // eleven digits: more than the edit holds
        {"FFFFFFFFFF", 10, 0xFFFFFFFF, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fa::ParseHex(c.text, c.digits, c.max), c.want);
    }
    EXPECT_EQ(fa::ParseDecimal("4096", 0xFFFFFFFF), 4096u);
    EXPECT_EQ(fa::ParseDecimal("1F", 0xFFFFFFFF), std::nullopt);
    // This is 2 to the power 32, one more than the field's maximum.
    EXPECT_EQ(fa::ParseDecimal("4294967296", 0xFFFFFFFF), std::nullopt);
}

// Every field lands in its own byte, high before low where it has two.
TEST(FlashBlocks, PackTheAddressAndPutTheSectorCountOverByte11) {
    fa::FlashFields f;
    f.block = 0x1234;
    f.page = 0x0156;
    f.chunk = 0x07;
    f.retry = 0x08;
    f.intlv = 0x49;
    f.gp = 0xA1B2;
    f.option = 0xC3;
    const fa::FlashAddressBytes a = fa::PackFlashAddress(f);
    // The page is split: its low byte 0x56 is third and its high byte 0x01 sixth. The option
    // appears twice, at indexes 9 and 11.
    const fa::FlashAddressBytes want = {0x12, 0x34, 0x56, 0x07, 0x08, 0x01,
                                        0x49, 0xA1, 0xB2, 0xC3, 0x00, 0xC3};
    EXPECT_EQ(a, want);
    // The address starts at byte 2 of the block, so the option's first copy falls on byte 11 and
    // gives way to the sector count 3. The second copy, on byte 13, survives.
    const VendorCmdBlock b = fa::FlashBlock(0xF0, 0x0A, a, 3);
    const uint8_t block[16] = {0xF0, 0x0A, 0x12, 0x34, 0x56, 0x07, 0x08, 0x01,
                               0x49, 0xA1, 0xB2, 0x03, 0x00, 0xC3, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(b.bytes, block, 16), 0);
}

// The low four bits of byte 43 give the sectors, times the planes, which are the top three bits of
// byte 45 plus one: 0x0F with 0x40 is 64 x 3 = 192. The upper four bits give the pages, and byte
// 47 counts only when they are clear. Global pages multiply by two three-bit fields of byte 11,
// each plus one, so 0x3F gives 8 x 8.
TEST(FlashGeometryFromReply, SectorsAndPagesFollowTheirBits) {
    const struct {
        uint8_t byte43, byte45, byte47, byte11;
        uint32_t sectors, pages, global;
    } cases[] = {
        {0x00, 0x00, 0x00, 0x00, 8, 64, 64},           {0x01, 0x00, 0x00, 0x00, 8, 64, 64},
        {0x03, 0x20, 0x00, 0x00, 32, 64, 64},     // 16 sectors, two planes
        {0x0F, 0x40, 0x80, 0x00, 192, 512, 512},  // highest bit wins: 64 x 3 planes
        {0x08, 0x60, 0x00, 0x00, 256, 64, 64},    // 64 x 4 planes: past what a page write carries
        {0x10, 0x00, 0xFF, 0x09, 8, 128, 512},    // pages bits win over byte 47; 128 x 2 x 2
        {0x60, 0x00, 0x00, 0x3F, 8, 256, 256 * 8 * 8},  // bit 5 tested before bit 6
        {0x80, 0x00, 0x00, 0x00, 8, 258, 258},         {0x40, 0x00, 0x00, 0x00, 8, 192, 192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.byte43) << " " << int(c.byte45));
        uint8_t reply[1024] = {};
        reply[43] = c.byte43;
        reply[45] = c.byte45;
        reply[47] = c.byte47;
        reply[11] = c.byte11;
        EXPECT_EQ(fa::SectorsPerPage(reply), c.sectors);
        EXPECT_EQ(fa::PagesPerBlock(reply), c.pages);
        EXPECT_EQ(fa::GlobalPages(reply), c.global);
    }
}

// Going up past the end returns to 0 for block, chunk, retry and global page. Going down from 0,
// the first three stay at 0, while the global page wraps to the last one of the given count.
TEST(FieldSteps, WrapAndStopAsEachFieldDoes) {
    EXPECT_EQ(fa::StepBlock(0, -1), 0);  // 0xFFFF is past 16384
    EXPECT_EQ(fa::StepBlock(16383, 1), 16384);
    EXPECT_EQ(fa::StepBlock(16384, 1), 0);
    EXPECT_EQ(fa::StepBlock(5, -1), 4);
    EXPECT_EQ(fa::StepPage(0x00FF, 1), 0x0100);  // carry into the high byte
    EXPECT_EQ(fa::StepPage(0x0100, -1), 0x00FF);
    EXPECT_EQ(fa::StepChunk(15, 1), 0);
    EXPECT_EQ(fa::StepChunk(0, -1), 0);
    EXPECT_EQ(fa::StepChunk(3, -1), 2);
    EXPECT_EQ(fa::StepRetry(0, -1), 0);
    EXPECT_EQ(fa::StepRetry(0xFF, 1), 0);
    EXPECT_EQ(fa::StepGlobalPage(0, -1, 64), 63);
    EXPECT_EQ(fa::StepGlobalPage(63, 1, 64), 0);
    EXPECT_EQ(fa::StepGlobalPage(10, 1, 64), 11);
}

// One or two digits make a byte; three or four make a word, filled with a zero on the left, so 123
// is 01 23. An odd size cuts the last word after its high byte.
TEST(FillPatterns, OneByteOrAWordHighByteFirst) {
    EXPECT_EQ(fa::FillPattern("5", 4), (std::vector<uint8_t>{5, 5, 5, 5}));
    EXPECT_EQ(fa::FillPattern("A5", 3), (std::vector<uint8_t>{0xA5, 0xA5, 0xA5}));
    EXPECT_EQ(fa::FillPattern("123", 4), (std::vector<uint8_t>{0x01, 0x23, 0x01, 0x23}));
    EXPECT_EQ(fa::FillPattern("BEEF", 5), (std::vector<uint8_t>{0xBE, 0xEF, 0xBE, 0xEF, 0xBE}));
    EXPECT_EQ(fa::FillPattern("XY", 4), std::nullopt);
    EXPECT_EQ(fa::FillPattern("12345", 4), std::nullopt);
}

TEST(CommandWrites, TheBlockDecidesWhetherDataFollowAndThePiecesCoverAll) {
    uint8_t write10[16] = {0x2A};
    EXPECT_EQ(fa::CommandWriteLength(write10, 4096), 0u) << "WRITE(10) of length 0";
    // The low byte of the block's own length: 8 sectors of 512 bytes are the 4096 offered.
    write10[8] = 8;
    EXPECT_EQ(fa::CommandWriteLength(write10, 4096), 4096u);
    uint8_t vendor[16] = {0xF1, 0x0B};
    EXPECT_EQ(fa::CommandWriteLength(vendor, 4096), 0u) << "byte 11 is 0";
    vendor[11] = 8;
    EXPECT_EQ(fa::CommandWriteLength(vendor, 4096), 4096u);

    // 130 KiB and a half sector: two full pieces, then one padded to whole sectors.
    const auto pieces = fa::SplitCommandWrite(2 * 65536 + 2048 + 256);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].index, 0);
    EXPECT_EQ(pieces[0].sectors, 128);
    EXPECT_EQ(pieces[1].index, 1);
    EXPECT_EQ(pieces[1].offset, 65536u);
    EXPECT_EQ(pieces[2].index, 2);
    EXPECT_EQ(pieces[2].sectors, 5);
    EXPECT_EQ(pieces[2].length, 2304u);
    EXPECT_TRUE(fa::SplitCommandWrite(0).empty());
}

}  // namespace
