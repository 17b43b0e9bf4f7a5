/*
 * The tests run the file helpers on real files in a temporary directory and check both the return
 * value, 1 or 0, and the bytes left behind. Loading also reports through message boxes, so a
 * scripted prompter records which boxes a call showed.
 */
#include "devio/program_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

TEST(FileHelpersTest, WriteBufferReplacesTheFile) {
    testsupport::TempDir dir;
    const std::string path = dir / "out.bin";
    // The count sets the length, not a terminator: 12 characters of text, a zero byte and the 'x'
    // make 14.
    EXPECT_EQ(WriteBufferToFile(path.c_str(), "long content\0x", 14), 1);
    EXPECT_EQ(testsupport::TempDir::read(path), std::string("long content\0x", 14));
    EXPECT_EQ(WriteBufferToFile(path.c_str(), "ab", 2), 1);
    EXPECT_EQ(testsupport::TempDir::read(path), "ab");
    EXPECT_EQ(WriteBufferToFile((dir / "missing/out.bin").c_str(), "ab", 2), 0);
}

TEST(FileHelpersTest, AppendCreatesAndAppendsInTextMode) {
    testsupport::TempDir dir;
    const std::string path = dir / "log.txt";
    EXPECT_EQ(AppendTextToFile(path.c_str(), "one\n"), 1);
    EXPECT_EQ(AppendTextToFile(path.c_str(), "two"), 1);
    // Text mode stores the line feed as a carriage return and a line feed, so the bytes on disk
    // differ from the text passed in.
    EXPECT_EQ(testsupport::TempDir::read(path), "one\r\ntwo");
    EXPECT_EQ(AppendTextToFile((dir / "missing/log.txt").c_str(), "x"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(FileHelpersTest, LoadFileToBufferReadsAFileThatFits) {
    testsupport::TempDir dir;
    const std::string path = dir.write("ReadISP1.bin", std::string("\x01\x00\x02", 3));
    // The fourth byte lies past the size of 3 given to the loader and must still be 'x'
    // afterwards.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    ui::ScriptedPrompter prompter;
    EXPECT_EQ(LoadFileToBuffer(path.c_str(), buffer, 3, 1), 1);
    EXPECT_EQ(std::string(buffer, 4), std::string("\x01\x00\x02x", 4));
    const std::string empty = dir.write("empty.bin", "");
    EXPECT_EQ(LoadFileToBuffer(empty.c_str(), buffer, 0, 1), 1);
    // An empty file needs no buffer at all.
    EXPECT_EQ(LoadFileToBuffer(empty.c_str(), nullptr, 100, 1), 1);
    EXPECT_TRUE(prompter.shown().empty());
}

TEST(FileHelpersTest, LoadFileToBufferRefusesWithAnOptionalBox) {
    testsupport::TempDir dir;
    const std::string big = dir.write("big.bin", "12345");
    const std::string missing = dir / "missing.bin";
    struct Case {
        const std::string* path;  // null: no name at all
        bool nullBuffer;
        int showError;
        std::string box;  // empty: no box
    };
    const Case cases[] = {
        {&big, false, 1, big + " is larger than the buffer (4 bytes), please check."},
        {&big, false, 0, ""},
        // Without a buffer a file with any content does not fit, whatever the size says.
        {&big, true, 1, big + " is larger than the buffer (4 bytes), please check."},
        {&missing, false, 1, "Can't open " + missing + ", please check."},
        {&missing, false, 0, ""},
        {&missing, true, 1, "Can't open " + missing + ", please check."},
        {nullptr, false, 1, ""},
    };
    for (const auto& c : cases) {
        const char* path = c.path ? c.path->c_str() : nullptr;
        // The array is twice the 4 bytes the loader is told of, so if the 5-byte file were copied
        // anyway, the extra byte would show up as a changed 'x' instead of damaging the stack.
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        // A new prompter for each case keeps its list to the boxes of this one call.
        ui::ScriptedPrompter prompter;
        EXPECT_EQ(LoadFileToBuffer(path, c.nullBuffer ? nullptr : buffer, 4, c.showError), 0)
            << (path ? path : "(null)");
        EXPECT_EQ(std::string(buffer, 8), std::string(8, 'x'));
        auto shown = prompter.shown();
        if (c.box.empty()) {
            EXPECT_TRUE(shown.empty()) << (path ? path : "(null)");
        } else {
            // This check is fatal because the lines after it read shown[0].
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.box);
            EXPECT_EQ(shown[0].caption, "ERROR");
        }
    }
}

}  // namespace
