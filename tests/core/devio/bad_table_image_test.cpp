// A bad-block image as a .bad file holds it, or as it is put together from
// a drive's table pages, checked before it is saved or written to a drive.
#include "devio/bad_table_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A bad-block image as the table of a drive of 2 CEs x 3 channels x 2
// planes and 100 blocks a CE: only its dies, planes and blocks may be marked.
TEST(BadTableImageTest, AnImageMarksOnlyBlocksTheDriveHas) {
    std::vector<uint8_t> reply(1024, 0);
    reply[11] = static_cast<uint8_t>(1 | 2 << 3);  // 2 CEs, 3 channels
    reply[45] = 1 << 5;                            // 2 planes
    reply[16] = 0;
    reply[17] = 100;
    std::vector<uint8_t> image(262144, 0);
    image[32 * 7 + 4 * 1 + 1] = 0x02;   // block 7, CE 1, channel 2, plane 1
    image[32 * 99 + 4 * 0 + 0] = 0x30;  // block 99, CE 0, channel 1, both planes
    EXPECT_EQ(BadTableImageProblem(image.data(), image.size(), reply.data()), nullptr);
    const struct {
        const char* what;
        size_t at;
        uint8_t bits;
    } outside[] = {
        {"a third plane", 32 * 7 + 4 * 1 + 1, 0x04},
        {"a fourth channel", 32 * 7 + 4 * 1 + 1, 0x10},
        {"a third CE", 32 * 7 + 4 * 2 + 0, 0x01},
        {"a block past the CE's", 32 * 100, 0x01},
    };
    for (const auto& o : outside) {
        SCOPED_TRACE(o.what);
        std::vector<uint8_t> marked = image;
        marked[o.at] |= o.bits;
        EXPECT_STREQ(BadTableImageProblem(marked.data(), marked.size(), reply.data()),
                     "marking blocks the drive does not have");
    }
    EXPECT_STREQ(BadTableImageProblem(std::vector<uint8_t>(262144, 0).data(), 262144, reply.data()),
                 "marking no bad block");
    EXPECT_STREQ(
        BadTableImageProblem(std::vector<uint8_t>(262144, 0xFF).data(), 262144, reply.data()),
        "erased");
    EXPECT_STREQ(BadTableImageProblem(image.data(), 262143, reply.data()), "not 262144 bytes");
    // Without a drive's reply, any table that marks bad blocks is one.
    EXPECT_EQ(BadTableImageProblem(image.data(), image.size(), nullptr), nullptr);
}

}  // namespace
