/*
 * Pins down the shared helpers, mostly through tables of edge cases with the exact result and text
 * expected. What a helper does outside its arguments is watched through seams: debugger output
 * through DebugCapture, message boxes through a ScriptedPrompter, the clock and program folder
 * through their ForTesting setters. Those seams, SettingFlags and TZ belong to the whole process,
 * so a destructor, a TearDown or a test's last line puts them back. Buffers are often filled with
 * a marker first, so that a missing write or one too many shows up.
 */
#include "devio/shared_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/setting_flags.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

// Writes the high half of a byte first and in lower case, 0xAB as "ab", to match the way the
// expected digests are spelled.
std::string Hex(const uint8_t* bytes, size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// Collects the debugger output for the lifetime of the object.
class DebugCapture {
  public:
    // The sink keeps a pointer to this object, so the destructor must take it out; otherwise a
    // later trace would append to a string that is gone.
    DebugCapture() {
        platform::debug::SetSink([this](std::string_view text) { text_ += text; });
    }
    ~DebugCapture() { platform::debug::SetSink({}); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

using testsupport::ProgramFolderTest;

// A line end is added only where the text lacks one: the first line gets it, the second keeps its
// own, and an empty text still gives a line.
TEST(TraceLogTest, FormatsAndEndsTheLine) {
    DebugCapture capture;
    TraceLog("[SPTISSD_ReadCMD]: Invalid Handle.");
    TraceLog("port %d step 0x%X\n", 3, 0x2Au);
    TraceLog("%s", "");
    EXPECT_EQ(capture.text(), "[SPTISSD_ReadCMD]: Invalid Handle.\nport 3 step 0x2A\n\n");
}

TEST(TraceLogTest, LongLinesAreNotCut) {
    // Lengths on both sides of the 1024-byte first try, ended or not.
    for (size_t length : {1022u, 1023u, 1024u, 3000u}) {
        for (const char* end : {"", "\n"}) {
            DebugCapture capture;
            const std::string longText(length, 'x');
            // The added end counts too: 1022 characters and '\n' fill 1024 bytes with the
            // terminator, while 1023 and '\n' need 1025 and no longer fit the first try.
            TraceLog("%s%s", longText.c_str(), end);
            EXPECT_EQ(capture.text(), longText + "\n") << length << (*end ? " ended" : "");
        }
    }
}

// A lone surrogate cannot be converted by %ls, so the formatting itself reports an error. Not even
// the "x" before it or a bare line end may come out.
TEST(TraceLogTest, AFormatThatFailsWritesNothing) {
    DebugCapture capture;
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};  // no narrow form
    TraceLog("x%lsy", bad);
    EXPECT_EQ(capture.text(), "");
}

// The buffer starts full of 'x', so zeros in bytes 10 to 15 show that the whole buffer is cleared
// and not just one terminator written.
TEST(GetProgramFolderTest, ZeroesTheBufferAndCopiesTheFolder) {
    platform::fs::SetProgramFolderForTesting("/opt/Tools");
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetProgramFolder(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/opt/Tools");
    for (size_t i = std::strlen("/opt/Tools"); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0) << i;
    platform::fs::SetProgramFolderForTesting("");
}

// Ten characters need eleven bytes with the terminator. One byte less gives 0 and an empty text,
// since a path cut short could name some other folder. A null buffer is refused whatever size is
// claimed for it.
TEST(GetProgramFolderTest, AFolderThatDoesNotFitLeavesAnEmptyText) {
    platform::fs::SetProgramFolderForTesting("/opt/Tools");  // 10 characters
    char exact[11];
    EXPECT_EQ(GetProgramFolder(exact, sizeof exact), 1);
    EXPECT_STREQ(exact, "/opt/Tools");
    char shortBuffer[10];
    std::memset(shortBuffer, 'x', sizeof shortBuffer);
    EXPECT_EQ(GetProgramFolder(shortBuffer, sizeof shortBuffer), 0);
    EXPECT_STREQ(shortBuffer, "");
    EXPECT_EQ(GetProgramFolder(nullptr, 100), 0);
    platform::fs::SetProgramFolderForTesting("");
}

class WritePortLogTest : public ::testing::Test {
  protected:
    // The switch is shared by the whole process; left on, it would turn on port logging in later
    // tests.
    void TearDown() override { SettingFlags.ENDEBUGLOG = 0; }
    testsupport::TempDir dir_;
};

// With the log off the call counts as done and returns 1, even for an invalid handle. The same
// handle gives 0 once the log is on, so callers see no error merely because logging is disabled.
TEST_F(WritePortLogTest, WritesNothingWhenTheLogIsOff) {
    const std::string path = dir_ / "port1.log";
    auto handle = platform::fs::CreateFile(path, platform::fs::Disposition::kCreateAlways);
    ASSERT_NE(handle, platform::fs::kInvalidFileHandle);
    SettingFlags.ENDEBUGLOG = 0;
    EXPECT_EQ(WritePortLog(handle, "abc", 3), 1);
    EXPECT_EQ(WritePortLog(platform::fs::kInvalidFileHandle, "abc", 3), 1);
    platform::fs::CloseHandle(handle);
    EXPECT_EQ(testsupport::TempDir::read(path), "");
}

// The count decides how much is written, not the terminator: 7 takes "first\r\n" and leaves
// "ignored" out. CloseHandle returning 1 at the end shows that the helper did not close the
// caller's handle.
TEST_F(WritePortLogTest, AppendsAtThePositionAndKeepsTheHandleOpen) {
    const std::string path = dir_ / "port1.log";
    auto handle = platform::fs::CreateFile(path, platform::fs::Disposition::kCreateAlways);
    ASSERT_NE(handle, platform::fs::kInvalidFileHandle);
    SettingFlags.ENDEBUGLOG = 1;
    EXPECT_EQ(WritePortLog(handle, "first\r\nignored", 7), 1);
    EXPECT_EQ(WritePortLog(handle, "second\r\n", 8), 1);
    EXPECT_EQ(platform::fs::CloseHandle(handle), 1);
    EXPECT_EQ(testsupport::TempDir::read(path), "first\r\nsecond\r\n");
}

TEST_F(WritePortLogTest, AnInvalidHandleOrAFailedWriteGivesZero) {
    SettingFlags.ENDEBUGLOG = 1;
    EXPECT_EQ(WritePortLog(platform::fs::kInvalidFileHandle, "abc", 3), 0);
    // On Linux /dev/full opens like any file but fails each write as if the disk were full, which
    // gives a failed write on a valid handle. Systems without it skip this half.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto full = platform::fs::CreateFile("/dev/full", platform::fs::Disposition::kOpenExisting);
    ASSERT_NE(full, platform::fs::kInvalidFileHandle);
    EXPECT_EQ(WritePortLog(full, "abc", 3), 0);
    platform::fs::CloseHandle(full);
}

// Besides the padding limit between 55 and 56 bytes, 63 and 64 lie around a full block: at 64 the
// data fills the block and the padding takes one of its own.
TEST(CalcSHA256Test, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Padding fits in one block up to 55 bytes and needs a second from 56.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& c : cases) {
        uint8_t digest[32] = {};
        EXPECT_EQ(CalcSHA256(c.input.data(), static_cast<uint32_t>(c.input.size()), digest), 1);
        EXPECT_EQ(Hex(digest, sizeof digest), c.digest) << "length " << c.input.size();
    }
}

// The digest still holds the empty message's hash when the second call is refused, so the zeros
// prove that a failure wipes it. A caller that misses the 0 result is not left with an earlier
// hash.
TEST(CalcSHA256Test, NullDataIsTheEmptyMessageOnlyWithLengthZero) {
    uint8_t digest[32];
    EXPECT_EQ(CalcSHA256(nullptr, 0, digest), 1);
    EXPECT_EQ(Hex(digest, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(CalcSHA256(nullptr, 5, digest), 0);
    EXPECT_EQ(Hex(digest, 32), std::string(64, '0'));
}

// A file exactly as large as the buffer fits, since no room is kept for a terminator; one byte
// more is refused with -1 instead of being cut. An empty file gives 0, which is a success.
TEST(ReadWholeFileTest, ReturnsTheSizeWhenTheFileFits) {
    testsupport::TempDir dir;
    struct Case {
        size_t fileSize;
        uint32_t bufferSize;
        int expected;
    };
    const Case cases[] = {
        {0, 16, 0},       {1, 1, 1},          {1023, 1024, 1023}, {1024, 1024, 1024},
        {1025, 1024, -1}, {3000, 4096, 3000}, {2, 1, -1},
    };
    for (const auto& c : cases) {
        std::string content(c.fileSize, '\0');
        // The pattern runs through zero bytes as well, for instance at i = 73, where 73 * 7 + 1 =
        // 512. A reader that treated the content as text would stop there and fail the comparison.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 1);
        const std::string path = dir.write("data.bin", content);
        // Eight bytes more than the size handed over, so that an overrun lands on markers the test
        // can check.
        std::vector<char> buffer(c.bufferSize + 8, '#');
        EXPECT_EQ(ReadWholeFile(path.c_str(), buffer.data(), c.bufferSize), c.expected)
            << c.fileSize << " into " << c.bufferSize;
        if (c.expected >= 0) {
            EXPECT_EQ(std::string(buffer.data(), c.fileSize), content);
        }
        // Never a byte beyond the buffer, and nothing at all for a refused file.
        const size_t untouchedFrom = c.expected < 0 ? 0 : c.fileSize;
        // For 1025 bytes into 1024 the check starts at 0 and covers all 1032 bytes: the file must
        // be refused before its first part is copied. The break keeps one bad read from reporting
        // a failure for each byte.
        for (size_t i = untouchedFrom; i < buffer.size(); ++i) {
            if (buffer[i] != '#') {
                ADD_FAILURE() << "byte " << i << " written for " << c.fileSize;
                break;
            }
        }
    }
}

// The null buffer comes with a size of 100, so it has to be refused for the pointer and not for
// lack of room. A null path gives -1 as well.
TEST(ReadWholeFileTest, MissingFileOrNullBufferGivesMinusOne) {
    testsupport::TempDir dir;
    char buffer[8];
    EXPECT_EQ(ReadWholeFile((dir / "missing.bin").c_str(), buffer, sizeof buffer), -1);
    const std::string path = dir.write("a.bin", "abc");
    EXPECT_EQ(ReadWholeFile(path.c_str(), nullptr, 100), -1);
    // Refused even when there is nothing to read into it.
    const std::string empty = dir.write("empty.bin", "");
    EXPECT_EQ(ReadWholeFile(empty.c_str(), nullptr, 100), -1);
    EXPECT_EQ(ReadWholeFile(nullptr, buffer, sizeof buffer), -1);
}

// Bytes with the top bit set stand in leading and inner places: read as signed, 0x80 would spread
// its sign into the bytes above it and spoil 0xFE01807F.
TEST(BigEndianTest, FirstByteIsMostSignificant) {
    const uint8_t bytes[] = {0xFE, 0x01, 0x80, 0x7F};
    EXPECT_EQ(GetBigEndian32(bytes), 0xFE01807Fu);
    EXPECT_EQ(GetBigEndian16(bytes), 0xFE01u);
    EXPECT_EQ(GetBigEndian16(bytes + 2), 0x807Fu);
}

// The value is written on failure too and holds the digits before the bad character: "12 " gives 0
// with 0x12. An empty text succeeds with 0, and a ninth digit pushes the first one out without an
// error, so a caller that minds either must check the text itself.
TEST(ParseHexNumberTest, ParsesUntilTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        int result;
        uint32_t value;
    };
    const Case cases[] = {
        {"1g", 0, 0x1},
        {"DEADbeef", 1, 0xDEADBEEF},
        {"0", 1, 0},
        {"", 1, 0},
        {"123456789", 1, 0x23456789},  // wraps at 32 bits
        {"0x10", 0, 0},
        {"12 ", 0, 0x12},
        {"-1", 0, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects shows that the helper writes the value in each of
        // them.
        uint32_t value = 0xCCCCCCCC;
        EXPECT_EQ(ParseHexNumber(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Both letter cases are accepted, even mixed within one pair, and the first pair goes to out[0].
TEST(HexTextToBytesTest, ConvertsSixteenPairsInOrder) {
    uint8_t out[16] = {};
    EXPECT_EQ(HexTextToBytes("00112233445566778899aAbBcCdDeEfF", out), 1);
    const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
    // Characters after the 32nd are not looked at.
    EXPECT_EQ(HexTextToBytes("0102030405060708090A0B0C0D0E0F10zz", out), 1);
    EXPECT_EQ(out[15], 0x10);
}

// The two failures differ in what they leave behind. A bad pair is found on the way, so the pairs
// before it, 01 02 03, are already written; a text that is too short leaves out[0] as it was.
TEST(HexTextToBytesTest, FailsAtABadPairOrAShortText) {
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(HexTextToBytes("0102030G05060708090A0B0C0D0E0F10", out), 0);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[2], 0x03);
    EXPECT_EQ(out[4], 0xEE);  // nothing after the bad pair

    // Exactly sized so that a read past the terminator would be caught by the
    // address sanitizer.
    std::memset(out, 0xEE, sizeof out);
    auto shortText = std::make_unique<char[]>(5);
    std::memcpy(shortText.get(), "0102", 5);
    EXPECT_EQ(HexTextToBytes(shortText.get(), out), 0);
    // 31 digits are fifteen pairs and a half, one character short of enough.
    EXPECT_EQ(HexTextToBytes(std::string(31, '1').c_str(), out), 0);
    EXPECT_EQ(out[0], 0xEE);
}

// The last argument chooses the place: 1 shows a box, 0 writes to the debugger output and shows
// none. Each byte is followed by a space, the last one too, and one line end closes the dump. The
// blocks end the first prompter before the second is made.
TEST(ShowHexDumpTest, ShowsTheBytesInABoxOrOnTheDebuggerOutput) {
    const uint8_t bytes[] = {0x00, 0x7F, 0xAB};
    {
        ui::ScriptedPrompter prompter;
        ShowHexDump(bytes, 3, 1);
        auto shown = prompter.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "0x00 0x7F 0xAB \r\n");
        EXPECT_EQ(shown[0].caption, "Mastrel");
    }
    {
        ui::ScriptedPrompter prompter;
        DebugCapture capture;
        ShowHexDump(bytes, 2, 0);
        EXPECT_EQ(capture.text(), "0x00 0x7F \r\n");
        EXPECT_TRUE(prompter.shown().empty());
    }
}

// The expected values are worked out from the version the platform reports, so the test does not
// depend on the system it runs on. The two calls together must write just this one pair of lines.
TEST(OsVersionTest, ThePresentedVersionCountsAsLaterThanBoth) {
    uint32_t major = 0, minor = 0;
    platform::sysinfo::GetOsVersion(&major, &minor);
    DebugCapture capture;
    EXPECT_EQ(IsVistaOrLater(), major >= 6 ? 1 : 0);
    // The minor number matters only under major 6: 6.1 is below Windows 8 and 6.2 is not, while
    // 10.0 counts as later although its minor is 0.
    EXPECT_EQ(IsWin8OrLater(), (major == 10 || (major == 6 && minor >= 2)) ? 1 : 0);
    EXPECT_EQ(capture.text(), std::string(major >= 6 ? "Win vista or later version\n"
                                                     : "Win XP or previous version\n") +
                                  "OS Major=" + std::to_string(major) +
                                  ", Minor=" + std::to_string(minor) + ", bSuccess=1\n");
}

// The platform call decides what to expect, so the test also holds on a machine without an
// adapter, where the text must be empty and the result 0. Twelve digits need thirteen bytes; a
// buffer of twelve gets an empty text, not a shortened address.
TEST(GetMacAddressTest, TwelveUpperCaseDigitsOfTheFirstAdapter) {
    uint8_t mac[6] = {};
    const int available = platform::sysinfo::GetMacAddress(mac);
    char out[13];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(GetMacAddress(out, sizeof out), available);
    if (available) {
        char expected[13];
        std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2],
                      mac[3], mac[4], mac[5]);
        EXPECT_STREQ(out, expected);
    } else {
        EXPECT_STREQ(out, "");
    }
    char shortBuffer[12];
    EXPECT_EQ(GetMacAddress(shortBuffer, sizeof shortBuffer), 0);
    EXPECT_STREQ(shortBuffer, "");
}

class ListConfigIniFilesTest : public ProgramFolderTest {
  protected:
    // Only the first g_ConfigCount entries belong to the current list. The names are copied out
    // because a later listing writes into the same entries.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (int i = 0; i < g_ConfigCount; ++i) names.emplace_back(g_ConfigList[i]);
        return names;
    }
};

// The extension matches in either case and only the last one is cut, so x.y.ini becomes "x.y". A
// file named just "ini" has no extension and is left out, as is a folder whose name ends in .ini.
TEST_F(ListConfigIniFilesTest, ListsIniNamesWithoutExtensionInNameOrder) {
    dir_.write("Config/Beta.ini", "");
    dir_.write("Config/ALPHA.INI", "");
    dir_.write("Config/x.y.ini", "");
    dir_.write("Config/notes.txt", "");
    dir_.write("Config/ini", "");
    std::filesystem::create_directories(dir_ / "Config/Folder.ini");
    // The current folder is shared by the whole process; a listing that moved it would break
    // relative paths used elsewhere.
    const auto before = std::filesystem::current_path();

    ui::ScriptedPrompter prompter;
    EXPECT_EQ(ListConfigIniFiles(), 1);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"ALPHA", "Beta", "x.y"}));
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// Plain byte order would give A, C, b, because 'C' (0x43) comes before 'b' (0x62).
TEST_F(ListConfigIniFilesTest, NameOrderIgnoresCase) {
    dir_.write("Config/C.ini", "");
    dir_.write("Config/b.ini", "");
    dir_.write("Config/A.ini", "");
    ui::ScriptedPrompter prompter;
    ASSERT_EQ(ListConfigIniFiles(), 1);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A", "b", "C"}));
}

// The numbers are padded to three digits so that name order is number order: cfg000 to cfg099 stay
// and the last five are dropped without an error.
TEST_F(ListConfigIniFilesTest, KeepsAtMostOneHundredAndReusesTheEntries) {
    for (int i = 0; i < 105; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Config/cfg%03d.ini", i);
        dir_.write(name, "");
    }
    ui::ScriptedPrompter prompter;
    ASSERT_EQ(ListConfigIniFiles(), 1);
    ASSERT_EQ(g_ConfigCount, 100);
    EXPECT_STREQ(g_ConfigList[0], "cfg000");
    EXPECT_STREQ(g_ConfigList[99], "cfg099");

    std::filesystem::remove_all(dir_ / "Config");
    dir_.write("Config/only.ini", "");
    // The second listing must write into the same memory. A pointer taken from the list therefore
    // stays valid here, but its text changes from "cfg000" to "only".
    char* first = g_ConfigList[0];
    ASSERT_EQ(ListConfigIniFiles(), 1);
    EXPECT_EQ(Listed(), std::vector<std::string>{"only"});
    EXPECT_EQ(g_ConfigList[0], first);
}

TEST_F(ListConfigIniFilesTest, ErrorsShowABoxAndEmptyTheList) {
    struct Case {
        const char* setup;  // what the Config folder holds
        const char* box;
    };
    const Case cases[] = {
        {"none", "Fail to find Config folder"},
        {"text", "Not find any *.ini files of Config folder"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_ / "Config");
        dir_.write("Config/a.ini", "");
        // A good listing first sets the count to 1, so the 0 expected below shows that the failure
        // emptied the list and not that it was empty before.
        ASSERT_EQ(ListConfigIniFiles(), 1);
        std::filesystem::remove_all(dir_ / "Config");
        if (std::string(c.setup) == "text") dir_.write("Config/readme.txt", "");

        ui::ScriptedPrompter prompter;
        EXPECT_EQ(ListConfigIniFiles(), 0) << c.setup;
        EXPECT_EQ(g_ConfigCount, 0) << c.setup;
        auto shown = prompter.shown();
        ASSERT_EQ(shown.size(), 1u) << c.setup;
        EXPECT_EQ(shown[0].text, c.box);
        EXPECT_EQ(shown[0].caption, "ERROR");
    }
}

// The folder counts as a match, which keeps the box away, but is not listed. Result 1 therefore
// does not promise an entry, and callers have to look at g_ConfigCount too.
TEST_F(ListConfigIniFilesTest, OnlyFoldersMatchingGiveAnEmptyListWithoutABox) {
    std::filesystem::create_directories(dir_ / "Config/Folder.ini");
    ui::ScriptedPrompter prompter;
    EXPECT_EQ(ListConfigIniFiles(), 1);
    EXPECT_EQ(g_ConfigCount, 0);
    EXPECT_TRUE(prompter.shown().empty());
}

// A '#' position keeps the serial's character if it is a digit of the base and otherwise takes the
// fill character; other positions come from the mask. "XY1AF" under "AA###" gives "AA1**" in
// decimal and "AA1AF" in hexadecimal. Lower-case letters are not kept here, though
// IncrementSerialNumber counts them as digits.
TEST(FormatSerialNumberTest, WithoutDateKeepsCounterDigitsAndCopiesTheMask) {
    struct Case {
        const char* serial;
        const char* mask;
        int length;
        int hex;
        const char* expected;
    };
    const Case cases[] = {
        {"XY12Z", "AA###", 5, 0, "AA12*"},
        {"XY1AF", "AA###", 5, 0, "AA1**"},
        {"XY1AF", "AA###", 5, 1, "AA1AF"},
        // Only real hexadecimal digits survive, not the characters between '9' and 'A'.
        {"00:@G", "#####", 5, 1, "00***"},
        {"00a9f", "#####", 5, 1, "00*9*"},
        // A serial shorter than the mask: the missing positions are filled.
        {"S7", "S###", 4, 0, "S7**"},
        // Date letters are plain characters without the date flag.
        {"", "YM-#", 4, 0, "YM-*"},
        // A mask shorter than length ends the serial.
        {"123456", "##", 6, 0, "12"},
        // Never more than 20 characters.
        {"123456789012345678901234", "########################", 24, 0, "12345678901234567890"},
        {"ABC", "###", 0, 0, ""},
    };
    for (const auto& c : cases) {
        char serial[32] = {};
        std::snprintf(serial, sizeof serial, "%s", c.serial);
        EXPECT_EQ(
            FormatSerialNumber(serial, sizeof serial, c.mask, c.length, 0, 0, 0, c.hex, '*', 0, ""),
            1);
        EXPECT_STREQ(serial, c.expected) << c.serial << " / " << c.mask;
    }
}

// Size 5 leaves room for four characters and the terminator, although mask and length ask for
// eight. The 'x' characters are no digits, so the two counter places that fit become '0'.
TEST(FormatSerialNumberTest, StaysInsideASmallSerialBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[4] = '\0';
    buffer[5] = 'z';  // beyond the size handed over
    EXPECT_EQ(FormatSerialNumber(buffer, 5, "AB######", 8, 0, 0, 0, 0, '0', 0, ""), 1);
    EXPECT_STREQ(buffer, "AB00");
    EXPECT_EQ(buffer[5], 'z');
}

class FormatSerialDateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        if (savedTz_) {
            setenv("TZ", savedTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // Runs one serial with the date flag on, '0' as the fill character and the mask's own length.
    // start and end are positions counted from 1, both included. The clock is set on each call,
    // and TearDown releases it.
    std::string Format(std::time_t now, const char* serial, const char* mask, int start, int end,
                       int hex = 0, int letterCount = 0, const char* letters = "") {
        platform::sysinfo::SetClockForTesting(now);
        char buffer[32] = {};
        std::snprintf(buffer, sizeof buffer, "%s", serial);
        FormatSerialNumber(buffer, sizeof buffer, mask, static_cast<int>(std::strlen(mask)), start,
                           end, 1, hex, '0', letterCount, letters);
        return buffer;
    }
    std::optional<std::string> savedTz_;
};

constexpr std::time_t kMarch5 = 1709647620;  // 2024-03-05 14:07:00 UTC, a Tuesday, week 09
constexpr std::time_t kNov25 = 1732525500;   // 2024-11-25 09:05:00 UTC, a Monday, week 47

// A run of one letter is one field, as wide as the run. In "YYYYYD#" the year 2024 becomes
// "02024", day 25 keeps only its "5" and the empty counter place is filled with '0', which gives
// "0202450". The date replaces whatever the serial held there, while the counter's 0042 stays.
TEST_F(FormatSerialDateTest, WritesDateFieldsInFrontOfTheCounter) {
    EXPECT_EQ(Format(kMarch5, "00000042", "YYMM####", 1, 4), "24030042");
    EXPECT_EQ(Format(kMarch5, "", "yymm####", 1, 4), "24030000");
    EXPECT_EQ(Format(kNov25, "", "YYYYMMDDWWHHNN##", 1, 14), "2024112547090500");
    // Wider fields are padded with '0' in front; narrower keep the last digits.
    EXPECT_EQ(Format(kNov25, "", "YYYYYD#", 1, 6), "0202450");
}

// The count limits how much of the set is used, and case does not matter. 2024 is 0x7E8 and month
// 11 is 0x0B; week 47 stays "47" while W is the third letter of a set counted to two, and becomes
// "2F" once the count is 3.
TEST_F(FormatSerialDateTest, LettersInTheSetAreWrittenInHexadecimal) {
    // Y and M among the first two letters of the set, W not.
    EXPECT_EQ(Format(kNov25, "", "YYYYMMWW##", 1, 8, 0, 2, "YMW"), "07E80B4700");
    EXPECT_EQ(Format(kNov25, "", "YYYYMMWW##", 1, 8, 0, 3, "ymw"), "07E80B2F00");
}

// With "S#MM" and a range of 3 to 99 the end drops to 4, so MM is still written as 03 and the '#'
// before it is filled as usual.
TEST_F(FormatSerialDateTest, TheRangeDecidesWhatIsADateField) {
    // Outside the range a date letter is an ordinary character.
    EXPECT_EQ(Format(kMarch5, "", "YY##Y", 1, 2), "2400Y");
    // A literal inside the range stays, the counter keeps its digits.
    EXPECT_EQ(Format(kMarch5, "xx-xx17", "YY-MM##", 1, 5), "24-0317");
    // An end beyond the serial is cut to its length.
    EXPECT_EQ(Format(kMarch5, "", "S#MM", 3, 99), "S003");
    // Start after end: no date at all.
    EXPECT_EQ(Format(kMarch5, "", "YY##", 3, 2), "YY00");
}

// A count beyond the text stops at its terminator, and the terminator itself is no member, unlike
// with strchr. A null set holds nothing.
TEST(IsCharInSetTest, LooksAtTheFirstCountCharacters) {
    EXPECT_EQ(IsCharInSet("YMD", 'M', 2), 1);
    EXPECT_EQ(IsCharInSet("YMD", 'D', 2), 0);
    EXPECT_EQ(IsCharInSet("YMD", 'D', 50), 1);
    EXPECT_EQ(IsCharInSet("YMD", '\0', 50), 0);
    EXPECT_EQ(IsCharInSet("YMD", 'Y', 0), 0);
    EXPECT_EQ(IsCharInSet(nullptr, 'Y', 3), 0);
}

// Result 0 has two meanings: the counter ran over and now reads zeros, as AA999 to AA000, or the
// step was refused and the serial is unchanged. Only the text tells them apart. A carry skips
// places the mask does not count, so "19-99" becomes "20-00", and a stepped hexadecimal digit
// keeps its case.
TEST(IncrementSerialNumberTest, StepsTheCounterDigits) {
    struct Case {
        int hex;
        const char* serial;
        const char* mask;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {0, "AA099", "AA###", "AA100", 1},
        {1, "AA0FF", "AA###", "AA100", 1},
        {1, "AA09F", "AA###", "AA0A0", 1},
        {1, "AA009", "AA###", "AA00A", 1},
        {0, "AA999", "AA###", "AA000", 0},
        {1, "AAFFF", "AA###", "AA000", 0},
        // Lower-case hexadecimal digits count by their value.
        {1, "AA00a", "AA###", "AA00b", 1},
        {1, "AA00f", "AA###", "AA010", 1},
        {1, "AA0ff", "AA###", "AA100", 1},
        // Only '#' positions change, even when other positions hold digits.
        {0, "1X9", "#X#", "2X0", 1},
        {0, "9X9", "#X#", "0X0", 0},
        {0, "19-99", "##-##", "20-00", 1},
        // Positions beyond the mask are not counter digits.
        {0, "12345", "###", "12445", 1},
        // No counter at all: nothing changes and the caller is told.
        {0, "ABC", "ABC", "ABC", 0},
        {0, "12345678901234567899", "####################", "12345678901234567900", 1},
        // Only digits count: a counter position holding anything else is
        // never stepped (a control byte would become the next one).
        {0,
         "AA\x01"
         "99",
         "AA###",
         "AA\x01"
         "99",
         0},
        {0, "AA9\x01", "AA##", "AA9\x01", 0},
        {0, "AA 99", "AA###", "AA 99", 0},
        {0, "AAX99", "AA###", "AAX99", 0},
        {1, "AAG99", "AA###", "AAG99", 0},
        {0,
         "AA\x7F"
         "9",
         "AA##",
         "AA\x7F"
         "9",
         0},
        // A byte outside the counter stays whatever it is.
        {0,
         "A\x01"
         "19",
         "A\x01"
         "##",
         "A\x01"
         "20",
         1},
    };
    for (const auto& c : cases) {
        char serial[64] = {};
        std::snprintf(serial, sizeof serial, "%s", c.serial);
        // The first argument picks the base: after 099 comes 100 in decimal, after 09F comes 0A0
        // in hexadecimal.
        EXPECT_EQ(IncrementSerialNumber(c.hex, serial, c.mask), c.result) << c.serial;
        EXPECT_STREQ(serial, c.expected) << c.serial << " / " << c.mask;
    }
}

// Printable means 0x20 to 0x7E, so a blank and '~' pass while a tab, 0x7F and the bytes of a UTF-8
// letter do not. The index counts from 0 but the message from 1: index 6 is reported as position
// 7.
TEST(SerialTextTest, OnlyPrintableBytesAreSerialText) {
    struct Case {
        std::string text;
        size_t first;
        std::string said;
    };
    const Case cases[] = {
        {"VX2612000001", std::string::npos, ""},
        {"AB 12~", std::string::npos, ""},
        {"", std::string::npos, ""},
        {std::string("VX2612\x01\x02", 8), 6,
         "\"VX2612\\x01\\x02\" holds byte 0x01 at position 7, which is not a printable "
         "character"},
        {std::string("LG79\x7F", 5), 4,
         "\"LG79\\x7F\" holds byte 0x7F at position 5, which is not a printable character"},
        {std::string("\xC3\xA9", 2), 0,
         "\"\\xC3\\xA9\" holds byte 0xC3 at position 1, which is not a printable character"},
        {std::string("A\tB", 3), 1,
         "\"A\\x09B\" holds byte 0x09 at position 2, which is not a printable character"},
    };
    for (const Case& c : cases) {
        // Both helpers must agree on a good text: npos from the one goes with an empty message
        // from the other.
        EXPECT_EQ(FirstUnprintableByte(c.text), c.first) << c.said;
        EXPECT_EQ(UnprintableSerialText(c.text), c.said);
    }
}

// The result is an index from 0: in "VX26X2000001" the X at 4 stands under a '#', while the one at
// 1 stands under a letter of the mask and is not looked at. In hexadecimal both cases count as
// digits, G does not.
TEST(SerialTextTest, TheCounterPositionsMustHoldDigitsOfItsBase) {
    EXPECT_EQ(FirstUncountableDigit("VX2612000001", "VX##########", false), std::string::npos);
    EXPECT_EQ(FirstUncountableDigit("VX26X2000001", "VX##########", false), 4u);
    EXPECT_EQ(FirstUncountableDigit("VX26A2000001", "VX##########", true), std::string::npos);
    EXPECT_EQ(FirstUncountableDigit("VX26a2000001", "VX##########", true), std::string::npos);
    EXPECT_EQ(FirstUncountableDigit("VX26G2000001", "VX##########", true), 4u);
    // Only the serial's own positions, and only where the mask counts.
    EXPECT_EQ(FirstUncountableDigit("A12", "A######", false), std::string::npos);
    EXPECT_EQ(FirstUncountableDigit("AB12", "AB", false), std::string::npos);
}

// One character over the limit of twenty refuses the whole serial, so the last digit is not
// stepped to 2.
TEST(IncrementSerialNumberTest, RefusesSerialsLongerThanTwentyCharacters) {
    char serial[] = "123456789012345678901";
    EXPECT_EQ(IncrementSerialNumber(0, serial, "#####################"), 0);
    EXPECT_STREQ(serial, "123456789012345678901");
}

// Same stepping rules as above, with the base in the function's name. "X0af" becomes "X0b0": f
// wraps to 0 and carries into a. The X under the mask's A stays, as a mask letter need not match
// the serial.
TEST(IncSerialTest, StepsTheMaskedCounter) {
    struct Case {
        bool hex;
        const char* serial;
        const char* mask;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {false, "AB0199", "AA####", "AB0200", 1},
        {true, "X09F", "A###", "X0A0", 1},
        {false, "9", "#", "0", 0},
        {false, "99", "##", "00", 0},
        {true, "X0af", "A###", "X0b0", 1},
        {true, "X0fF", "A###", "X100", 1},
        {false, "1A99", "#A##", "2A00", 1},
    };
    for (const auto& c : cases) {
        char serial[64] = {};
        std::snprintf(serial, sizeof serial, "%s", c.serial);
        const int result = c.hex ? IncSerialHex(serial, c.mask) : IncSerialDec(serial, c.mask);
        EXPECT_EQ(result, c.result) << c.serial;
        EXPECT_STREQ(serial, c.expected) << c.serial << " / " << c.mask;
    }
}

TEST(IncSerialTest, AcceptsFortyThreeCharactersAndNoMore) {
    std::string serial43(43, '0');
    std::string mask43(43, '#');
    EXPECT_EQ(IncSerialDec(serial43.data(), mask43.c_str()), 1);
    EXPECT_EQ(serial43, std::string(42, '0') + "1");

    std::string serial44(44, '0');
    std::string mask44(44, '#');
    EXPECT_EQ(IncSerialHex(serial44.data(), mask44.c_str()), 0);
    EXPECT_EQ(serial44, std::string(44, '0'));

    // The same counter under the shorter limit of the production serials.
    std::string serial21(21, '0');
    EXPECT_EQ(IncSerialDec(serial21.data(), mask43.c_str()), 1);
    // The call before has stepped the serial, so it is reset to give both functions the same
    // input. Twenty-one characters pass the limit of 43 but not the limit of 20.
    serial21.assign(21, '0');
    EXPECT_EQ(IncrementSerialNumber(0, serial21.data(), mask43.c_str()), 0);
}

// Returns 1 when a is not below b, equal and empty input included, and 0 otherwise; it is no
// three-way result like memcmp. Bytes count as signed, so 0x80 is -128 and lies below 0x7F. The
// first difference decides, whatever follows it.
TEST(CompareBytesOrderedTest, ComparesSignedBytesFromTheFirst) {
    struct Case {
        std::vector<uint8_t> a, b;
        int expected;
    };
    const Case cases[] = {
        {{0x80}, {0x7F}, 0},
        {{0x7F}, {0x80}, 1},
        {{0xFF}, {0x00}, 0},  // -1 is below 0
        {{0x01, 0x00}, {0x00, 0x7F}, 1},
        {{0x00, 0x7F}, {0x01, 0x00}, 0},
        {{0x12, 0x34}, {0x12, 0x34}, 1},
        {{}, {}, 1},
    };
    for (const auto& c : cases) {
        // One length serves both sides, so b must hold at least as many bytes as a.
        EXPECT_EQ(CompareBytesOrdered(c.a.data(), c.b.data(), static_cast<uint32_t>(c.a.size())),
                  c.expected);
    }
}

// The cases with bit 31 set make sure that the top bit is counted, and counted once.
TEST(CountBitsTest, CountsSetBits) {
    EXPECT_EQ(CountBits(0), 0);
    EXPECT_EQ(CountBits(1), 1);
    EXPECT_EQ(CountBits(0x80000000u), 1);
    EXPECT_EQ(CountBits(0xF0F0u), 8);
    EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
}

class CopyIspTest : public ProgramFolderTest {
  protected:
    void TearDown() override {
        SettingFlags.IntelL06B = 0;
        ProgramFolderTest::TearDown();
    }
    std::string Target() const {
        return testsupport::TempDir::read(dir_ / "File For Linux Tool/DLMicroCode.bin");
    }
};

// The old target is longer than either image, so a copy that did not cut the file would leave its
// tail behind and fail the comparison. The switch is read on each call: 0 takes ISP7093.bin, 1
// takes ISP7093_ori.bin.
TEST_F(CopyIspTest, TheOptionChoosesTheImageAndTheCopyOverwrites) {
    dir_.write("CSS/ISP7093.bin", "plain image");
    dir_.write("CSS/ISP7093_ori.bin", "original");
    dir_.write("File For Linux Tool/DLMicroCode.bin", "an older and longer image");

    SettingFlags.IntelL06B = 0;
    EXPECT_EQ(CopyIspForLinuxTool(), 1);
    EXPECT_EQ(Target(), "plain image");
    SettingFlags.IntelL06B = 1;
    EXPECT_EQ(CopyIspForLinuxTool(), 1);
    EXPECT_EQ(Target(), "original");
}

TEST_F(CopyIspTest, AFailedCopyIsReported) {
    dir_.write("CSS/ISP7093.bin", "plain image");
    dir_.write("File For Linux Tool/DLMicroCode.bin", "old");
    // The plain image is there but must not stand in for the missing one, and the old target has
    // to survive the failed copy.
    SettingFlags.IntelL06B = 1;  // its image is missing
    EXPECT_EQ(CopyIspForLinuxTool(), 0);
    EXPECT_EQ(Target(), "old");
    SettingFlags.IntelL06B = 0;
    // Now the image exists but the target's folder does not; the copy reports 0 instead of making
    // the folder.
    std::filesystem::remove_all(dir_ / "File For Linux Tool");
    EXPECT_EQ(CopyIspForLinuxTool(), 0);
}

}  // namespace
