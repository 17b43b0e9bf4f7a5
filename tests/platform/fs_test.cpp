/*
 * Checks file functions that take Windows names and report Windows error codes while working on
 * the real file system. The fixture makes a temporary folder the program folder, and the tests
 * build names with backslashes or other letter case under it, then look at the real files. Path
 * mapping comes first because the later tests depend on it: creating, copying, moving, listing and
 * opening are all given such names. Failures are checked in pairs, the return value and then the
 * last error, so no other platform call may come between the two.
 */
#include "platform/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace fs = platform::fs;
using testsupport::TempDir;

namespace {

class FsTest : public ::testing::Test {
  protected:
    // The override is global to the process, so TearDown clears it again. The temporary folder is
    // a member and therefore exists before SetUp and until after TearDown.
    void SetUp() override { fs::SetProgramFolderForTesting(dir.path()); }
    void TearDown() override { fs::SetProgramFolderForTesting(""); }
    TempDir dir;
};

TEST_F(FsTest, ProgramFolderComesFromTheOverrideThenTheEnvironmentThenTheExecutable) {
    EXPECT_EQ(fs::ProgramFolder(), dir.path());
    // Clears the override so that the environment variable is consulted. Once that is unset as
    // well, the folder of the running executable is left.
    fs::SetProgramFolderForTesting("");
    ::setenv("MASTREL_HOME", (dir.path() + "/home/").c_str(), 1);
    EXPECT_EQ(fs::ProgramFolder(), dir.path() + "/home") << "no trailing separator";
    ::unsetenv("MASTREL_HOME");
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(fs::ProgramFolder(), exe);
}

TEST_F(FsTest, MapPathTurnsProgramNamesIntoRealPaths) {
    dir.write("Config/Main.ini", "x");
    dir.write("Log File/7093/a.txt", "x");
    const std::string p = dir.path();
    struct Case {
        std::string name;
        std::string expected;
    };
    // Parts that exist take their spelling from the disk, and from the first missing part on the
    // name is kept as typed. So "\Log file\NEW\b.txt" gives "/Log File/NEW/b.txt". A doubled
    // separator shrinks to one, and a relative name only has its separators changed.
    const Case cases[] = {
        {p + "\\Config\\Main.ini", p + "/Config/Main.ini"},
        {p + "\\config\\MAIN.INI", p + "/Config/Main.ini"},           // case-insensitive lookup
        {p + "\\LOG FILE\\7093\\A.TXT", p + "/Log File/7093/a.txt"},  // blanks inside names
        {p + "\\Config\\New.ini", p + "/Config/New.ini"},             // missing last part kept
        {p + "\\NoSuch\\Deeper\\x.ini", p + "/NoSuch/Deeper/x.ini"},
        {p + "\\Log file\\NEW\\b.txt", p + "/Log File/NEW/b.txt"},  // existing parts resolved
        {p + "/Config//Main.ini", p + "/Config/Main.ini"},
        {"relative\\name.txt", "relative/name.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(fs::MapPath(c.name), c.expected) << c.name;
}

TEST_F(FsTest, DriveLetterNamesLiveUnderTheDriveRoot) {
    EXPECT_EQ(fs::DriveRoot(), dir.path() + "/drives");
    // A name that forgot its folder lands on drive C, never at this machine's root.
    EXPECT_EQ(fs::MapPath("\\Config\\x.ini"), dir.path() + "/drives/C/Config/x.ini");
    EXPECT_EQ(fs::MapPath("C:\\VRX_Port_Info\\BypassVol.map"),
              dir.path() + "/drives/C/VRX_Port_Info/BypassVol.map");
    // The drive letter is turned into upper case, so "d:" and "D:" share one folder.
    EXPECT_EQ(fs::MapPath("d:\\x"), dir.path() + "/drives/D/x");
    ::setenv("MASTREL_DRIVES", (dir.path() + "/other").c_str(), 1);
    // The variable replaces the whole drive root: the result is /other/C/a, with no "drives" part
    // in it.
    EXPECT_EQ(fs::MapPath("C:\\a"), dir.path() + "/other/C/a");
    ::unsetenv("MASTREL_DRIVES");
}

TEST_F(FsTest, CaseInsensitiveLookupPicksTheFirstNameInOrder) {
    dir.write("cfg/b.ini", "lower");
    dir.write("CFG/b.ini", "upper");
    // "Cfg" matches neither folder exactly, and both match without regard to case. "CFG" wins
    // because upper case letters sort before lower case ones in byte order. The test needs a file
    // system that keeps the two folders apart.
    EXPECT_EQ(fs::MapPath(dir.path() + "\\Cfg\\B.INI"), dir.path() + "/CFG/b.ini");
}

TEST_F(FsTest, CreateDirectoryReportsLikeWindows) {
    const std::string p = dir.path();
    EXPECT_EQ(fs::CreateDirectory(p + "\\A"), 1);
    EXPECT_EQ(fs::CreateDirectory(p + "\\a"), 0) << "exists, found without regard to case";
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
    // CreateDirectory makes one level only, so the missing parent B is an error. CreateDirectories
    // makes the whole chain and also succeeds when it is already there.
    EXPECT_EQ(fs::CreateDirectory(p + "\\B\\C"), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
    EXPECT_EQ(fs::CreateDirectories(p + "\\B\\C\\D"), 1);
    EXPECT_EQ(fs::CreateDirectories(p + "\\B\\C\\D"), 1);
    EXPECT_TRUE(fs::IsDirectory(p + "/B/C/D"));
    dir.write("file", "x");
    EXPECT_EQ(fs::CreateDirectories(p + "\\file"), 0) << "a file is in the way";
}

TEST_F(FsTest, CopyFileHonoursFailIfExistsAndReportsMissingSources) {
    const std::string p = dir.path();
    // The pattern runs through all 256 byte values, NUL included, before it repeats. A copy that
    // stopped at a NUL or lost a byte would not compare equal, and 200000 bytes is long enough to
    // need several rounds with a small buffer.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    dir.write("src.bin", data);
    EXPECT_EQ(fs::CopyFile(p + "\\SRC.bin", p + "\\dst.bin", false), 1);
    EXPECT_EQ(TempDir::read(p + "/dst.bin"), data);
    EXPECT_EQ(fs::CopyFile(p + "\\src.bin", p + "\\dst.bin", true), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileExists);
    // Onto itself (another spelling of the same file): refused, nothing lost.
    EXPECT_EQ(fs::CopyFile(p + "\\src.bin", p + "\\SRC.BIN", false), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorSharingViolation);
    EXPECT_EQ(TempDir::read(p + "/src.bin"), data);
    EXPECT_EQ(fs::CopyFile(p + "\\none.bin", p + "\\x.bin", false), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // A missing folder at the destination gives kErrorPathNotFound, while the missing source above
    // gives kErrorFileNotFound.
    EXPECT_EQ(fs::CopyFile(p + "\\src.bin", p + "\\nodir\\x.bin", false), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
}

TEST_F(FsTest, WriteFileAtomicReplacesWholeOrNotAtAll) {
    const std::string target = dir.write("set/a.ini", "old");
    ASSERT_EQ(fs::WriteFileAtomic(dir.path() + "\\set\\a.ini", "new content"), 1);
    EXPECT_EQ(TempDir::read(target), "new content");

    // Without write permission on the folder no new file can be made in it, so the write has to
    // fail and leave the old content. The permission is given back afterwards so that the rest of
    // the test and the clean-up can work in the folder.
    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        ::chmod((dir.path() + "/set").c_str(), 0555);
        EXPECT_EQ(fs::WriteFileAtomic(target, "lost"), 0);
        EXPECT_EQ(TempDir::read(target), "new content");
        ::chmod((dir.path() + "/set").c_str(), 0755);
    }
    EXPECT_EQ(fs::WriteFileAtomic(dir.path() + "/missing/a.ini", "x"), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
    // No temporary files are left beside the target.
    EXPECT_EQ(fs::FindFiles(dir.path() + "/set/*").size(), 1u);
}

TEST_F(FsTest, WriteFileAtomicWritesThroughALinkAndKeepsTheLink) {
    const std::string real = dir.write("real/s.ini", "old");
    std::filesystem::create_symlink(real, dir / "link.ini");
    // Renaming a new file onto the link would replace the link itself and leave the real file old.
    // The checks below cover both sides.
    ASSERT_EQ(fs::WriteFileAtomic(dir / "link.ini", "new"), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(TempDir::read(real), "new");
}

TEST_F(FsTest, WriteFileAtomicKeepsThePermissionsOfTheFileItReplaces) {
    const std::string target = dir.write("p.ini", "old");
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(fs::WriteFileAtomic(target, "new"), 1);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WildcardTest, MatchesLikeFindFirstFile) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The pattern has to cover the whole name, so "*.ini" refuses "a.ini.bak". A star may stand
    // for nothing, as in ".ini", while "?" takes exactly one character. "*.*" also matches a name
    // without a dot.
    const Case cases[] = {
        {"*.ini", "a.ini", true},          {"*.ini", "A.INI", true},
        {"*.ini", "a.ini.bak", false},     {"*.ini", ".ini", true},
        {"?.bin", "a.bin", true},          {"?.bin", "ab.bin", false},
        {"*", "anything", true},           {"*.*", "noext", true},
        {"a*b*c", "aXXbYYc", true},        {"a*b*c", "aXXbYY", false},
        {"ISP*.bin", "isp7093.BIN", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
    }
}

TEST_F(FsTest, FindFilesListsMatchesInNameOrderWithKinds) {
    dir.write("Config/b.ini", "12");
    dir.write("Config/a.ini", "1");
    dir.write("Config/C.INI", "123");
    dir.write("Config/c.txt", "x");
    std::filesystem::create_directories(dir.path() + "/Config/dir.ini");
    auto entries = fs::FindFiles(dir.path() + "\\config\\*.ini");
    // Five entries were made and c.txt does not match. In plain byte order C.INI would come first;
    // here it stands between b.ini and dir.ini.
    ASSERT_EQ(entries.size(), 4u);
    // Without regard to case, as Windows lists them.
    EXPECT_EQ(entries[0].name, "a.ini");
    EXPECT_EQ(entries[0].size, 1u);
    EXPECT_EQ(entries[1].name, "b.ini");
    EXPECT_EQ(entries[2].name, "C.INI");
    EXPECT_EQ(entries[3].name, "dir.ini");
    EXPECT_TRUE(entries[3].isDirectory);
    // An empty list alone does not say why it is empty. The last error tells that the folder is
    // missing.
    EXPECT_TRUE(fs::FindFiles(dir.path() + "\\none\\*.ini").empty());
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
}

TEST_F(FsTest, FileHandlesAppendAndReportBadHandles) {
    const std::string name = dir.path() + "\\logs\\port1.log";
    // kCreateAlways creates the file but not the folder it belongs in.
    EXPECT_EQ(fs::CreateFile(name, fs::Disposition::kCreateAlways), fs::kInvalidFileHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
    fs::CreateDirectory(dir.path() + "\\logs");
    fs::FileHandle h = fs::CreateFile(name, fs::Disposition::kCreateAlways);
    ASSERT_NE(h, fs::kInvalidFileHandle);
    uint32_t written = 0;
    EXPECT_EQ(fs::WriteFile(h, "abc", 3, &written), 1);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(fs::CloseHandle(h), 1);
    // The third argument asks for appending, so "def" lands after "abc" instead of over it.
    h = fs::CreateFile(name, fs::Disposition::kOpenAlways, true);
    EXPECT_EQ(fs::WriteFile(h, "def", 3, &written), 1);
    fs::CloseHandle(h);
    EXPECT_EQ(TempDir::read(dir.path() + "/logs/port1.log"), "abcdef");
    EXPECT_EQ(fs::WriteFile(fs::kInvalidFileHandle, "x", 1, &written), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    EXPECT_EQ(fs::CreateFile(dir.path() + "\\nope.log", fs::Disposition::kOpenExisting),
              fs::kInvalidFileHandle);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(FsTest, TextModeWritesCrLfAndReadsItBack) {
    const std::string name = dir.path() + "\\report.txt";
    // The returned FILE* belongs to the caller. It has to be closed before the file is read back,
    // since the text may still sit in the buffer until then.
    FILE* f = fs::OpenFile(name, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("line 1\nline 2\n", f);
    std::fclose(f);
    f = fs::OpenFile(name, "a");
    std::fprintf(f, "%s\n", "line 3");
    std::fclose(f);
    EXPECT_EQ(TempDir::read(dir / "report.txt"), "line 1\r\nline 2\r\nline 3\r\n");

    // Binary mode leaves bytes alone.
    f = fs::OpenFile(name, "ab");
    std::fputs("raw\n", f);
    std::fclose(f);
    EXPECT_EQ(TempDir::read(dir / "report.txt"), "line 1\r\nline 2\r\nline 3\r\nraw\n");
}

TEST_F(FsTest, TextModeReadTranslatesCrLfAndStopsAtCtrlZ) {
    struct Case {
        std::string raw;
        std::string text;
    };
    // 3000 rounds give 12000 raw bytes and 9000 bytes of text.
    std::string longRaw, longText;
    for (int i = 0; i < 3000; ++i) {  // CR LF pairs across the reader's chunk edges
        longRaw += "ab\r\n";
        longText += "ab\n";
    }
    // In "a\n\r\r\n" the first CR is followed by another CR and stays, and only the second joins
    // the LF. The Ctrl-Z literal is split in two because a hex escape takes in every hex digit
    // after it, and "cd" would become part of it.
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb", "a\rb"},  // a lone CR stays
        {"a\r", "a\r"},    // even at the end
        {"a\n\r\r\n", "a\n\r\n"},
        {"ab\x1A"
         "cd",
         "ab"},  // Ctrl-Z ends the text
        {longRaw, longText},
    };
    for (const auto& c : cases) {
        dir.write("in.txt", c.raw);
        FILE* f = fs::OpenFile(dir / "in.txt", "r");
        ASSERT_NE(f, nullptr);
        std::string got;
        // Has to be an int: in a char, EOF could not be told from a byte of value 0xFF.
        int ch;
        while ((ch = std::fgetc(f)) != EOF) got.push_back(static_cast<char>(ch));
        std::fclose(f);
        EXPECT_EQ(got, c.text) << c.raw.substr(0, 20);
    }
}

TEST_F(FsTest, OpenFileReportsMissingFilesAndFolders) {
    EXPECT_EQ(fs::OpenFile(dir / "none.txt", "r"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    // Opening for writing would create a missing file, so the error here comes from the missing
    // folder.
    EXPECT_EQ(fs::OpenFile(dir / "nodir/none.txt", "w"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorPathNotFound);
    EXPECT_EQ(fs::OpenFile(dir / "none.bin", "rb"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(FsTest, MoveAndDeleteFollowWindowsRules) {
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    EXPECT_EQ(fs::MoveFile(dir / "a.txt", dir / "b.txt"), 0) << "never moves over a file";
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAlreadyExists);
    EXPECT_EQ(fs::MoveFile(dir / "a.txt", dir / "c.txt"), 1);
    // The file is named c.txt, so this also shows that deleting ignores case. The second delete
    // then finds nothing.
    EXPECT_EQ(fs::DeleteFile(dir / "C.TXT"), 1);
    EXPECT_EQ(fs::DeleteFile(dir / "c.txt"), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_EQ(fs::FileSize(dir / "b.txt"), 1);
    // -1 keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(fs::FileSize(dir / "none"), -1);
}

}  // namespace
