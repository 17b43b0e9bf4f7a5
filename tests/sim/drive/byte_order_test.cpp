#include "sim/drive/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// The four bytes 12 34 56 78 as each order reads them, and the bytes each
// writer leaves; a high top bit checks that nothing sign-extends.
TEST(ByteOrderTest, EachOrderReadsAndWritesItsOwnBytes) {
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(sim::Be16(bytes), 0x1234u);
    EXPECT_EQ(sim::Be32(bytes), 0x12345678u);
    EXPECT_EQ(sim::Le32(bytes), 0x78563412u);
    const uint8_t high[4] = {0xFE, 0xDC, 0xBA, 0x98};
    EXPECT_EQ(sim::Be16(high), 0xFEDCu);
    EXPECT_EQ(sim::Be32(high), 0xFEDCBA98u);
    EXPECT_EQ(sim::Le32(high), 0x98BADCFEu);

    struct Case {
        void (*put)(uint8_t*, uint32_t);
        std::array<uint8_t, 6> after;  // a guard byte either side
    };
    const Case cases[] = {
        {[](uint8_t* p, uint32_t v) { sim::PutBe16(p, static_cast<uint16_t>(v)); },
         {0xAA, 0xBA, 0x98, 0xAA, 0xAA, 0xAA}},
        {[](uint8_t* p, uint32_t v) { sim::PutLe16(p, static_cast<uint16_t>(v)); },
         {0xAA, 0x98, 0xBA, 0xAA, 0xAA, 0xAA}},
        {sim::PutBe32, {0xAA, 0xFE, 0xDC, 0xBA, 0x98, 0xAA}},
        {sim::PutLe32, {0xAA, 0x98, 0xBA, 0xDC, 0xFE, 0xAA}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 6> out;
        out.fill(0xAA);
        c.put(out.data() + 1, 0xFEDCBA98u);
        EXPECT_EQ(out, c.after);
    }
    uint8_t round[4];
    sim::PutBe32(round, 0x80000001u);
    EXPECT_EQ(sim::Be32(round), 0x80000001u);
    sim::PutLe32(round, 0x80000001u);
    EXPECT_EQ(sim::Le32(round), 0x80000001u);
}

// The ATA text writer of IDENTIFY and the image tables: word bytes swapped,
// cut or padded to the field, and never a byte outside it (guards either
// side hold their 0xAA).
TEST(ByteOrderTest, AtaTextSwapsEachWordAndKeepsToItsField) {
    struct Case {
        const char* text;
        size_t size;
        char pad;
        std::string field;
    };
    const Case cases[] = {
        {"ABCD", 4, ' ', "BADC"},
        {"ABC", 6, ' ', "BA C  "},                      // blank-padded
        {"ABC", 6, '\0', std::string("BA\0C\0\0", 6)},  // the image's vendor text
        {"ABCDEFGH", 4, ' ', "BADC"},                   // cut to the field
        {"", 2, ' ', "  "},
        {"ABCDE", 5, ' ', "BADCE"},  // an odd field: the last byte has no partner
        {"ABC", 0, ' ', ""},
    };
    for (const Case& c : cases) {
        std::string out(c.size + 2, '\xAA');
        sim::PutAtaText(reinterpret_cast<uint8_t*>(out.data()) + 1, c.text, c.size, c.pad);
        EXPECT_EQ(out, "\xAA" + c.field + "\xAA") << c.text << " in " << c.size;
    }
}

}  // namespace
