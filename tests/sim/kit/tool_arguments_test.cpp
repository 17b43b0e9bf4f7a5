// The values the sample tools take on their command lines: a number is whole,
// decimal and in its range, or refused; a port list is what the handler
// demo takes.
#include "sim/kit/tool_arguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(ToolArgumentsTest, ANumberIsTakenWholeAndInItsRangeOnly) {
    struct Case {
        const char* text;
        std::optional<int> com;
        std::optional<int> gap;
    };
    const Case cases[] = {
        {"1", 1, 1},
        {"20", 20, 20},
        {"007", 7, 7},
        {"0", std::nullopt, 0},
        {"21", std::nullopt, 21},
        {"60000", std::nullopt, 60000},
        {"60001", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"+3", std::nullopt, std::nullopt},
        {" 3", std::nullopt, std::nullopt},
        {"3 ", std::nullopt, std::nullopt},
        {"3x", std::nullopt, std::nullopt},
        {"x", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"--rigs", std::nullopt, std::nullopt},
        // Past what an int holds: refused, not wrapped into the range.
        {"4294967297", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simkit::ParseComPort(c.text), c.com) << "'" << c.text << "'";
        EXPECT_EQ(simkit::ParseGapMs(c.text), c.gap) << "'" << c.text << "'";
    }
    EXPECT_EQ(simkit::ParseNumberIn("65535", 0, 0xFFFF), 65535);
    EXPECT_EQ(simkit::ParseNumberIn("65536", 0, 0xFFFF), std::nullopt);
}

TEST(ToolArgumentsTest, APortListIsOneToSixteenDigitsOfZeroAndOne) {
    for (const std::string list : {"1", "0", "0101", "1111111111111111", "0000000000000000"}) {
        EXPECT_TRUE(simkit::IsPortList(list)) << list;
    }
    for (const std::string list :
         {"", "12", "abc", "1x", "1 1", " 1", "-1", "11111111111111111", "--ports"}) {
        EXPECT_FALSE(simkit::IsPortList(list)) << list;
    }
}

// The kit writes into the folder it is given: the file system's root, however
// written ("$DIR/" with DIR unset is "/"), is refused as an empty name is.
TEST(ToolArgumentsTest, AProgramFolderIsNeitherEmptyNorTheRoot) {
    testsupport::TempDir dir;
    std::filesystem::create_symlink("/", dir / "root-link");
    const std::vector<std::string> roots = {
        "", "/", "//", "///", "/.", "/./", "/tmp/..", "/..", dir / "root-link", dir / "root-link/"};
    for (const std::string& folder : roots) {
        EXPECT_NE(simkit::ProgramFolderRefusal(folder), std::nullopt) << "'" << folder << "'";
    }
    EXPECT_EQ(simkit::ProgramFolderRefusal(""), "the program folder's name is empty");
    EXPECT_EQ(simkit::ProgramFolderRefusal("/"),
              "/ is the file system's root, not a program folder");
    const std::vector<std::string> folders = {dir / "kit", dir / "kit/", "kit",
                                              "./kit",     "/tmp/kit",   dir / "root-link/../kit"};
    for (const std::string& folder : folders) {
        EXPECT_EQ(simkit::ProgramFolderRefusal(folder), std::nullopt) << folder;
    }
}

}  // namespace
