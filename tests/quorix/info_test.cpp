#include "quorix/info.h"

#include <gmock/gmock.h>

#include <cstring>

#include "quorix/builtin_keys.h"
#include "tests/quorix/support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace quorix_test;
using ::testing::ElementsAre;

TEST(ProjectNameTest, LengthQueryShortBufferAndExactFit) {
    int length = 0;
    EXPECT_EQ(quorix::GetProjectName(nullptr, &length), 1);
    EXPECT_EQ(length, 10);

    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    length = 9;
    EXPECT_EQ(quorix::GetProjectName(buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, '#')) << "nothing written";

    length = 10;
    EXPECT_EQ(quorix::GetProjectName(buffer, &length), 1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "VX7093_B27######") << "no terminator";
    EXPECT_EQ(length, 10) << "length is not changed";

    length = 16;
    EXPECT_EQ(quorix::GetProjectName(buffer, &length), 1);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(quorix::GetProjectName(buffer, nullptr), 0);
}

TEST(LibraryVersionTest, FillsTheProductVersion) {
    int version[4] = {-1, -1, -1, -1};
    ASSERT_EQ(quorix::GetLibraryVersion(version), 1);
    EXPECT_THAT(version, ElementsAre(2, 0, 4, 0));
    EXPECT_EQ(quorix::GetLibraryVersion(nullptr), 0);
}

// A file that ends in an attribute block: `size` bytes in all, the block's
// identifier and flags 1376 bytes before the end.
std::string WithBlock(size_t size, const uint8_t* id, uint8_t flags) {
    std::string file(size, '\x7F');
    if (size >= 1376) {
        std::memset(file.data() + size - 1376, 0, 1376);
        std::memcpy(file.data() + size - 1376, id, 32);
        file[size - 1376 + 32] = static_cast<char>(flags);
    }
    return file;
}

TEST(TcgStatusTest, ReadsTheAttributeBlockAtItsDistanceFromTheEnd) {
    testsupport::TempDir dir;
    uint8_t id[32];
    for (int i = 0; i < 32; ++i) id[i] = static_cast<uint8_t>(0xC0 + i);
    uint8_t otherId[32];
    std::memcpy(otherId, id, 32);
    otherId[31] ^= 0x01;

    std::string shifted = WithBlock(5000, id, 1);
    shifted.push_back('\0');  // one byte further from the end: not the block

    struct Case {
        const char* what;
        std::string file;
        int expected;
        const char* logged;
    } cases[] = {
        {"identifier and TCG flag", WithBlock(5000, id, 0x01), 1, "[Quorix]TCG=TRUE\n"},
        {"other flag bits only", WithBlock(5000, id, 0xFE), 0, nullptr},
        {"flag clear", WithBlock(5000, id, 0x00), 0, nullptr},
        {"other identifier", WithBlock(5000, otherId, 0x01), 0,
         "[Quorix]Can't find Attribute GUID in Quorix.dll, Error Code : 0x04\n"},
        {"block exactly the file", WithBlock(1376, id, 0x01), 1, "[Quorix]TCG=TRUE\n"},
        {"file shorter than the block", WithBlock(1375, id, 0x01), 0,
         "[Quorix]Can't find Attribute GUID in Quorix.dll, Error Code : 0x04\n"},
        {"block not at its place", shifted, 0,
         "[Quorix]Can't find Attribute GUID in Quorix.dll, Error Code : 0x04\n"},
        {"empty file", "", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const std::string path = dir.write("lib.so", c.file);
        EXPECT_EQ(quorix::TcgStatusOfFile(path, id), c.expected);
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[Quorix]Do_Get_Quorix_TCG_Status End\n");
        if (c.logged) {
            EXPECT_THAT(lines, ::testing::Contains(std::string(c.logged)));
        }
    }

    LogCapture log;
    EXPECT_EQ(quorix::TcgStatusOfFile(dir / "missing.so", id), 0);
    EXPECT_THAT(log.lines(), ElementsAre("[Quorix]Open File failed, Error Code : 0x03\n"));
}

}  // namespace
