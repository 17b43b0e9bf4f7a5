/*
 * Checks reading and editing of INI files through the Windows-style profile calls and through the
 * IniFile batch interface. A test writes exact bytes into a temporary folder, runs a call, and
 * compares the values, the return code, the last error or the bytes of the whole file. Tables of
 * cases go through both interfaces where both can do the same work, so a change of rule has to be
 * made for both. Update joins the two sides: it loads the current file, hands it to an edit
 * function and saves the result under a lock. The later tests cover failed saves, calls nested in
 * an update, and many threads writing at once.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

using namespace std::string_literals;
using platform::GetLastError;
using platform::WritePrivateProfileString;
using platform::ini::IniFile;
using platform::ini::Update;
using testsupport::GetPrivateProfileInt;
using testsupport::GetPrivateProfileSection;
using testsupport::GetPrivateProfileSectionNames;
using testsupport::GetPrivateProfileString;
using testsupport::TempDir;

namespace {

// Reads with a buffer of 262144 bytes, large enough that the longest value here, 100000 bytes, is
// not cut. The string is built from the returned length and not up to the first NUL, so values
// with a NUL inside and name lists come back whole.
std::string ReadString(const char* section, const char* key, const char* def,
                       const std::string& file) {
    std::vector<char> buf(1 << 18);
    uint32_t n = GetPrivateProfileString(section, key, def, buf.data(),
                                         static_cast<uint32_t>(buf.size()), file.c_str());
    return std::string(buf.data(), n);
}

// Sorted because a folder is listed in no fixed order. The order is by bytes, so "New.ini" comes
// before "keep". The tests compare the whole list to catch a temporary file left behind.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Tells whether a file was replaced: a save that renames a new file into place changes the number.
// A rewrite in place would keep it and go unnoticed here. If stat fails, the test is marked failed
// and 0 is returned.
ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

// One file with most of what the reads must get right.
const std::string kReadFixture =
    "\xEF\xBB\xBF; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Main]\r\n"
    "Name = Alpha  \r\n"
    "  Count=12\n"
    "quoted=\"  padded  \"\r\n"
    "single='x'\r\n"
    "mixed=\"abc'\r\n"
    "lonequote=\"\r\n"
    "inner=a \"b\" c\r\n"
    "empty=\r\n"
    "blankquotes=\"\"\r\n"
    "eqs=a=b=c\r\n"
    "\ttabbed\t=\ttab value\t\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    ";commented=1\r\n"
    "noequals line\r\n"
    "=nameless\r\n"
    "  [ Other ]  trailing\r\n"
    "key=other\r\n"
    "[main]\r\n"
    "Name=from second main\r\n"
    "late=only in second\r\n"
    "[Broken \r\n"
    "bkey=b";  // no final newline

// One read and its expected result. The default may be null, which reads as an empty default.
struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    std::string expected;
};

// No value in the fixture is "d", so a result of "d" shows that the key was not found. The rows
// with other defaults check how the default itself is trimmed.
const ReadCase kReadCases[] = {
    {"Main", "Name", "d", "Alpha"},
    {"MAIN", "nAmE", "d", "Alpha"},         // names ignore case
    {" Main ", "\tName ", "d", "Alpha"},    // and blanks around them
    {"Main", "Count", "d", "12"},           // indented key, LF line end
    {"Main", "quoted", "d", "  padded  "},  // quotes go, what they hold stays
    {"Main", "single", "d", "x"},
    {"Main", "mixed", "d", "\"abc'"},  // unlike quotes stay
    {"Main", "lonequote", "d", "\""},  // one quote is not a pair
    {"Main", "inner", "d", "a \"b\" c"},
    {"Main", "empty", "d", ""},  // present and empty: not the default
    {"Main", "blankquotes", "d", ""},
    {"Main", "eqs", "d", "a=b=c"},  // only the first '=' splits
    {"Main", "tabbed", "d", "tab value"},
    {"Main", "dup", "d", "first"},   // first key wins
    {"Main", "late", "d", "d"},      // a later section of the name is never read
    {"main", "Name", "d", "Alpha"},  // ...so the first one wins
    {"Other", "key", "d", "other"},
    {"Broken", "bkey", "d", "b"},  // header without ']', last line without end
    {"Main", "commented", "d", "d"},
    {"Main", ";commented", "d", "d"},
    {"Main", "noequals line", "d", "d"},
    {"Main", "", "d", "d"},                           // "=nameless" is no key
    {"", "orphan", "d", "d"},                         // lines before any header are in no section
    {"Main", "missing", "fallback \t ", "fallback"},  // the default loses trailing blanks
    {"Main", "missing", "  lead", "  lead"},          // but keeps leading ones
    {"Missing", "Name", "dflt", "dflt"},
    {"Main", "missing", nullptr, ""},
};

class IniTest : public ::testing::Test {
  protected:
    // Only builds the path and creates nothing, so a test can name a file that must not exist.
    // Write does create the file, with the folders it needs, and returns its path.
    std::string File(const std::string& name = "test.ini") const { return dir / name; }
    std::string Write(const std::string& content, const std::string& name = "test.ini") const {
        return dir.write(name, content);
    }
    TempDir dir;
};

TEST_F(IniTest, ReadsValuesAndDefaultsThroughBothInterfaces) {
    std::string file = Write(kReadFixture);
    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ReadString(c.section, c.key, c.def, file), c.expected);
        // Null is allowed as a default only in the profile call, so it is turned into an empty
        // string for the other interface.
        EXPECT_EQ(ini.GetString(c.section, c.key, c.def ? c.def : ""), c.expected);
    }
    // Get tells an empty value from a missing key, which GetString with an empty default cannot
    // do.
    EXPECT_EQ(ini.Get("Main", "empty"), std::optional<std::string>(""));
    EXPECT_EQ(ini.Get("Main", "missing"), std::nullopt);
    EXPECT_EQ(ini.Get("Missing", "Name"), std::nullopt);
    EXPECT_EQ(ini.Text(), kReadFixture) << "loading alone changes nothing";
}

// The habits of a file a person keeps by hand, read as the Windows reader
// reads them: a title line, "#" comments and keys put out of use with "#",
// a key written twice with one value, a later section of a name that is
// never read, and a Ctrl-Z after the last line or the last value.
TEST_F(IniTest, HandKeptHabitsReadAsTheWindowsReaderReadsThem) {
    const std::string text =
        "Line 3 production, 512 GB\r\n"
        "# line 3, 512 GB\r\n"
        "[TEST]\r\n"
        "#MANUALCAP=1000215216\r\n"
        "  # SNLEN=5\r\n"
        "SNLEN=2\r\n"
        "MODELSTRING=VX7093\r\n"
        "snlen = 2\r\n"
        "[OPTION]\r\n"
        "A=1\r\n"
        "[test]\r\n"
        "MODELSTRING=Other\r\n"
        "LATE=x\r\n"
        "[Z]\r\n"
        "last=9\x1A";
    const std::string file = Write(text);
    const testsupport::RawIni ini = testsupport::RawIni::Load(file);
    // MANUALCAP is looked up with and without its "#", and neither form is found. LATE exists only
    // in the second section of the name, so it reads as missing.
    const ReadCase cases[] = {
        {"TEST", "SNLEN", "d", "2"},     {"TEST", "MODELSTRING", "d", "VX7093"},
        {"TEST", "MANUALCAP", "d", "d"}, {"TEST", "#MANUALCAP", "d", "d"},
        {"TEST", "LATE", "d", "d"},      {"OPTION", "A", "d", "1"},
        {"Z", "last", "d", "9"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ReadString(c.section, c.key, c.def, file), c.expected);
        EXPECT_EQ(ini.GetString(c.section, c.key, c.def), c.expected);
    }
    EXPECT_EQ(GetPrivateProfileInt("Z", "last", -1, file.c_str()), 9);
    char buf[64];
    uint32_t n = GetPrivateProfileSection("TEST", buf, sizeof buf, file.c_str());
    // The returned count leaves out the final NUL, so n + 1 bytes take in the whole list with its
    // double NUL. The s suffix is needed because a plain literal would end at its first NUL. The
    // second spelling "snlen" is not listed again.
    EXPECT_EQ(std::string(buf, n + 1), "SNLEN=2\0MODELSTRING=VX7093\0\0"s);
    n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf, n + 1), "TEST\0OPTION\0Z\0\0"s);
    EXPECT_EQ(ini.Keys("test"), (std::vector<std::string>{"SNLEN", "MODELSTRING"}));
    EXPECT_EQ(ini.LineOf("TEST", "MODELSTRING"), 7);
    EXPECT_EQ(ini.LineOf("TEST", "LATE"), 0);
    EXPECT_EQ(ini.Text(), text) << "loading alone changes nothing";

    // What the checks of a reader walk: comments are passed over, the
    // title and the keys of the later section are there to be judged.
    std::vector<std::pair<int, platform::ini::LineKind>> seen;
    for (const IniFile::Entry& e : ini.Entries()) seen.emplace_back(e.line, e.kind);
    using K = platform::ini::LineKind;
    EXPECT_EQ(seen, (std::vector<std::pair<int, K>>{{1, K::kOther},
                                                    {3, K::kSection},
                                                    {6, K::kKey},
                                                    {7, K::kKey},
                                                    {8, K::kKey},
                                                    {9, K::kSection},
                                                    {10, K::kKey},
                                                    {11, K::kSection},
                                                    {12, K::kKey},
                                                    {13, K::kKey},
                                                    {14, K::kSection},
                                                    {15, K::kKey}}));
}

TEST_F(IniTest, MissingFileOrFolderReadsAsDefaults) {
    for (const std::string& file : {File("none.ini"), File("no/such/folder.ini")}) {
        EXPECT_EQ(ReadString("S", "k", "def  ", file), "def");
        EXPECT_EQ(GetPrivateProfileInt("S", "k", -3, file.c_str()), -3);
        // Filled with "x" so that both NULs of the empty list must have been written by the call.
        char buf[8] = "xxxxxxx";
        EXPECT_EQ(GetPrivateProfileSectionNames(buf, sizeof buf, file.c_str()), 0u);
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(buf[1], '\0');
        testsupport::RawIni ini = testsupport::RawIni::Load(file);
        EXPECT_EQ(ini.Text(), "");
        EXPECT_TRUE(ini.Sections().empty());
    }
}

TEST_F(IniTest, ValueThatDoesNotFitIsCutWithRoomForTheTerminator) {
    std::string file = Write("[S]\r\nk=Alpha\r\n");
    struct Case {
        const char* key;
        uint32_t size;
        std::string expected;
        uint32_t result;
    };
    // A size counts the terminator. With size 5, "Alpha" leaves room for "Alph" and the NUL, and
    // the result is 4, the characters copied. With size 1 only the NUL fits and the result is 0.
    const Case cases[] = {
        {"k", 6, "Alpha", 5}, {"k", 5, "Alph", 4},   {"k", 2, "A", 1},
        {"k", 1, "", 0},      {"none", 4, "dfl", 3},  // the default is cut alike
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " size " + std::to_string(c.size));
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        uint32_t n = GetPrivateProfileString("S", c.key, "dflt", buf, c.size, file.c_str());
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(std::string(buf, n), c.expected);
        EXPECT_EQ(buf[n], '\0');
        EXPECT_EQ(buf[c.size], '#') << "nothing written past size";
    }
    // With size 0 there is no room even for a NUL, so the byte must stay as it is. A null buffer
    // gives 0 whatever size is passed.
    char untouched = '#';
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", &untouched, 0, file.c_str()), 0u);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", nullptr, 10, file.c_str()), 0u);
}

// Holds what a listing has to leave out: a key before any section, a key repeated within [A], a
// header with an empty name, and a second [a] with keys of its own.
const std::string kListFixture =
    "top=0\r\n"
    "[A]\r\n"
    "one=1\r\n"
    "two = 2\r\n"
    "four=4\r\n"
    "one=again\r\n"
    "[b]\r\n"
    "three=3\r\n"
    "q=\"v\"\r\n"
    "[]\r\n"
    "[a]\r\n"
    "ONE=x\r\n"
    "five=5\r\n";

TEST_F(IniTest, ListsNamesOnceInFirstSpellingAndFileOrder) {
    std::string file = Write(kListFixture);
    char buf[64];
    uint32_t n = GetPrivateProfileSectionNames(buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf, n + 1), "A\0b\0\0"s);
    // A null section asks for the section names, and the key is then ignored.
    EXPECT_EQ(GetPrivateProfileString(nullptr, "ignored", "d", buf, sizeof buf, file.c_str()), n);

    n = GetPrivateProfileString("a", nullptr, "d", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf, n + 1), "one\0two\0four\0\0"s);

    n = GetPrivateProfileSection("A", buf, sizeof buf, file.c_str());
    // The line "two = 2" is listed as "two=2", so the blanks around "=" go. "one=again" is dropped
    // as a repeat, and the keys of the later [a] do not appear.
    EXPECT_EQ(std::string(buf, n + 1), "one=1\0two=2\0four=4\0\0"s)
        << "first value of each key, of the first section of the name";
    n = GetPrivateProfileSection("B", buf, sizeof buf, file.c_str());
    // A read of the single value would take the quotes off; the section listing does not.
    EXPECT_EQ(std::string(buf, n + 1), "three=3\0q=\"v\"\0\0"s) << "quotes kept";

    // "top" is a key that stands before any header, so it is no section name. The default "d" is
    // not used for a list: a missing section gives two NULs, and the "#" after them shows that no
    // more was written.
    for (const char* missing : {"none", "top"}) {
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetPrivateProfileString(missing, nullptr, "d", buf, sizeof buf, file.c_str()),
                  0u);
        EXPECT_EQ(std::string(buf, 3), "\0\0#"s);
        EXPECT_EQ(GetPrivateProfileSection(missing, buf, sizeof buf, file.c_str()), 0u);
    }

    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(ini.Keys("A"), (std::vector<std::string>{"one", "two", "four"}));
    EXPECT_TRUE(ini.Keys("none").empty());
}

TEST_F(IniTest, ListThatDoesNotFitEndsInTwoNulsAndReturnsSizeMinusTwo) {
    std::string file = Write(kListFixture);
    // The whole key list of [A] is "one\0two\0four\0" plus the final NUL: 14 bytes.
    struct Case {
        uint32_t size;
        std::string expected;
        uint32_t result;
    };
    // A list that is cut keeps size - 2 characters and ends in two NULs. With size 13 that is 11
    // characters, "one\0two\0fou". With size 9 the cut falls right after "two" and the list looks
    // complete, so only the result 7, which is size - 2, hints at the cut. With size 1 there is
    // room for one NUL only.
    const Case cases[] = {
        {15, "one\0two\0four\0\0"s, 13},
        {14, "one\0two\0four\0\0"s, 13},
        {13, "one\0two\0fou\0\0"s, 11},
        {9, "one\0two\0\0"s, 7},
        {8, "one\0tw\0\0"s, 6},
        {3, "o\0\0"s, 1},
        {2, "\0\0"s, 0},
        {1, "\0"s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetPrivateProfileString("A", nullptr, "", buf, c.size, file.c_str()), c.result);
        EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
        EXPECT_EQ(buf[c.size], '#');
    }
    char buf[32];
    // The section listing is cut by the same rule: size 10 leaves 8 characters, "one=1", a NUL and
    // "tw".
    EXPECT_EQ(GetPrivateProfileSection("A", buf, 10, file.c_str()), 8u);
    EXPECT_EQ(std::string(buf, 10), "one=1\0tw\0\0"s);
    EXPECT_EQ(GetPrivateProfileSectionNames(buf, 3, file.c_str()), 1u);
    EXPECT_EQ(std::string(buf, 3), "A\0\0"s);
}

TEST(ParseProfileInt, FollowsTheIntegerRule) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Blanks and one sign may come first, but the sign has to touch the digits, so "- 5" gives 0.
    // Reading stops at the first character that is no digit of the base. Large numbers keep their
    // low 32 bits: 4294967301 is 4294967296 + 5 and gives 5, and 0x1FFFFFFFF keeps 32 set bits,
    // which is -1.
    const Case cases[] = {
        {"42", 42},
        {"  \t-17", -17},
        {"+5", 5},
        {"007", 7},
        {"019", 19},  // leading zero is not octal
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0o17", 15},
        {"0o19", 1},  // digits stop at the first one outside the base
        {"0b101", 5},
        {"0b2", 0},
        {"0x", 0},
        {"0", 0},
        {"12abc", 12},
        {"1 2", 1},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},  // wraps to 32 bits
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967301", 5},
        {"0xFFFFFFFF", -1},
        {"0x1FFFFFFFF", -1},
        {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ini::ParseProfileInt(c.text), c.expected) << c.text;
    }
}

TEST_F(IniTest, IntReadsUseTheDefaultOnlyWhenMissingOrEmpty) {
    std::string file = Write(
        "[N]\r\ndec = 42 \r\nhex=0x20\r\nneg=-7\r\ngarbage=abc\r\nempty=\r\n"
        "quoted=\"9\"\r\nquotedempty=\"\"\r\n");
    struct Case {
        const char* key;
        int32_t expected;
    };
    // Text that is no number gives 0 and not the default. The default is for a key that is missing
    // or whose value is empty, and quotes are taken off before that is judged, so "" in quotes
    // gives 99 and "9" in quotes gives 9.
    const Case cases[] = {
        {"dec", 42},   {"HEX", 32},   {"neg", -7},         {"garbage", 0},
        {"empty", 99}, {"quoted", 9}, {"quotedempty", 99}, {"missing", 99},
    };
    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    for (const Case& c : cases) {
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, 99, file.c_str()), c.expected) << c.key;
        EXPECT_EQ(ini.GetInt("N", c.key, 99), c.expected) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileInt("Other", "dec", 99, file.c_str()), 99);
}

TEST_F(IniTest, OddContentReadsWithoutLosingOtherLines) {
    const std::string longValue(100000, 'v');
    // The bracket does not start the line, so this is a key named "garbage [not a header]" and no
    // section. The s suffix keeps the NUL near the end of the line.
    const std::string junk = "garbage [not a header] = x" + std::string(70000, '\x80') + "\0;"s;
    const std::string text = "[S]\r\n" + junk + "\r\n" + "nul=a\0b\r\n"s + "bin=\x01\xff\x7f\r\n" +
                             "long=" + longValue + "\n" + "crin=a\rb\r\n" + "after=ok\r\n" +
                             "[T]\0tail\r\n"s + "second=2\r\n";
    std::string file = Write(text);

    EXPECT_EQ(ReadString("S", "long", "", file), longValue);
    EXPECT_EQ(ReadString("S", "nul", "", file), "a\0b"s);
    EXPECT_EQ(ReadString("S", "bin", "", file), "\x01\xff\x7f");
    EXPECT_EQ(ReadString("S", "crin", "", file), "a\rb") << "a lone CR is text";
    EXPECT_EQ(ReadString("S", "after", "", file), "ok");
    EXPECT_EQ(ReadString("T", "second", "", file), "2") << "NUL after ']' is past the name";
    EXPECT_EQ(ReadString("S", "garbage [not a header]", "", file),
              "x" + std::string(70000, '\x80') + "\0;"s);

    // A byte order mark does not hide the header of the first line.
    std::string bom = Write("\xEF\xBB\xBF[First]\r\nk=v\r\n", "bom.ini");
    EXPECT_EQ(ReadString("first", "k", "", bom), "v");
    // The count takes in the NUL after each name but not the last one that closes the list, so one
    // name of five letters gives six characters.
    EXPECT_EQ(ReadString(nullptr, nullptr, "", bom), "First\0"s);
    EXPECT_EQ(testsupport::RawIni::Load(bom).Sections(), std::vector<std::string>{"First"});

    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    EXPECT_EQ(ini.Text(), text);
    ini.Set("S", "after", "changed");
    std::string expected = text;
    // The 8 bytes of "after=ok" are the only ones that may differ. The NULs, the bytes above 0x7F,
    // the lone CR and the mixed line ends must come through the edit unchanged.
    expected.replace(expected.find("after=ok"), 8, "after=changed");
    EXPECT_EQ(ini.Text(), expected);
}

// One edit with the whole file before and after it. A null value deletes the key, and a null key
// deletes the section.
struct WriteCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    std::optional<std::string> after;  // nullopt: still no file
};

// An edited line is written anew as key=value, with the key as the file spells it and the line end
// it had: "  A = 1 " set to 5 becomes "A=5". A new key goes after the last line of its section
// that is neither blank nor a comment, so "c=3" follows "list item" and stays ahead of "; about
// T". New lines end in CR LF even in a file that uses LF. Deleting reaches the later sections of
// the same name too.
const WriteCase kWriteCases[] = {
    {"replace keeps other lines, order and original key spelling",
     "; top\r\n[Main]\r\n  A = 1 \r\n; note\r\nB=2\r\n\r\n[Other]\r\nA=9\r\n", "main", "a", "5",
     "; top\r\n[Main]\r\nA=5\r\n; note\r\nB=2\r\n\r\n[Other]\r\nA=9\r\n"},
    {"replace keeps that line's own end", "[S]\nk=1\nj=2\r\nz=3", "S", "k", "x y",
     "[S]\nk=x y\nj=2\r\nz=3"},
    {"replace last line without end", "[S]\r\nz=3", "S", "z", "4", "[S]\r\nz=4"},
    {"a key of a later section of the name is written into the first, which is read",
     "[S]\r\nx=1\r\n[s]\r\nk=1\r\nk=2\r\n", "S", "K", "9",
     "[S]\r\nx=1\r\nK=9\r\n[s]\r\nk=1\r\nk=2\r\n"},
    {"a key written twice with one value takes the new value on both lines",
     "[S]\r\nk=1\r\nj=0\r\nK = 1\r\n[T]\r\nk=1\r\n", "S", "k", "2",
     "[S]\r\nk=2\r\nj=0\r\nK=2\r\n[T]\r\nk=1\r\n"},
    {"'#' lines are comments: a new key goes before those that head the next section",
     "[S]\r\na=1\r\n#b=2\r\n# about T\r\n[T]\r\n", "S", "b", "3",
     "[S]\r\na=1\r\nb=3\r\n#b=2\r\n# about T\r\n[T]\r\n"},
    {"a Ctrl-Z that ends the file stays last", "[S]\r\na=1\r\n\x1A", "S", "b", "2",
     "[S]\r\na=1\r\nb=2\r\n\x1A"},
    {"a Ctrl-Z right after the last value stays last", "[S]\r\na=1\x1A\x1A", "T", "b", "2",
     "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n\x1A\x1A"},
    {"value kept as given", "[S]\r\n", "S", "k", " \"q\" = 1 ", "[S]\r\nk= \"q\" = 1 \r\n"},
    {"insert after the last key, before what heads the next section",
     "[S]\r\na=1\r\nlist item\r\n\r\n; about T\r\n[T]\r\nb=2\r\n", "S", "c", "3",
     "[S]\r\na=1\r\nlist item\r\nc=3\r\n\r\n; about T\r\n[T]\r\nb=2\r\n"},
    {"insert into a section of only a header", "[S]\r\n; c\r\n[T]\r\n", "S", "a", "1",
     "[S]\r\na=1\r\n; c\r\n[T]\r\n"},
    {"insert into the first of duplicate sections", "[S]\r\na=1\r\n[T]\r\n[s]\r\nb=2\r\n", "S", "c",
     "3", "[S]\r\na=1\r\nc=3\r\n[T]\r\n[s]\r\nb=2\r\n"},
    {"insert after a header that ends the file", "[S]", "S", "a", "1", "[S]\r\na=1\r\n"},
    {"insert into LF file: only the new line has CRLF", "[S]\na=1\nb=2\n[T]\n", "S", "c", "3",
     "[S]\na=1\nb=2\nc=3\r\n[T]\n"},
    {"new section after a blank line", "[S]\r\na=1\r\n", "T", "b", "2",
     "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n"},
    {"new section when the last line has no end", "[S]\na=1", "T", "b", "2",
     "[S]\na=1\r\n\r\n[T]\r\nb=2\r\n"},
    {"new section: an existing blank last line is enough", "[S]\na=1\n\n", "T", "b", "2",
     "[S]\na=1\n\n[T]\r\nb=2\r\n"},
    {"new section after lines of no section", "x=1\r\n", "T", "x", "2",
     "x=1\r\n\r\n[T]\r\nx=2\r\n"},
    {"delete in a missing file creates nothing", std::nullopt, "S", "a", nullptr, std::nullopt},
    {"new file", std::nullopt, "S", "a", "1", "[S]\r\na=1\r\n"},
    {"empty file", "", "S", "a", "", "[S]\r\na=\r\n"},
    {"names are trimmed", "[S]\r\na=1\r\n", " S\t", " a ", "2", "[S]\r\na=2\r\n"},
    {"byte order mark kept", "\xEF\xBB\xBF[S]\r\na=1\r\n", "S", "a", "2",
     "\xEF\xBB\xBF[S]\r\na=2\r\n"},
    {"delete a key", "[S]\r\na=1\r\nb=2\r\n", "S", "a", nullptr, "[S]\r\nb=2\r\n"},
    {"delete a key everywhere it would be found",
     "[S]\r\na=1\r\n[T]\r\na=t\r\n[s]\r\nA=2\r\nA=3\r\n", "S", "a", nullptr,
     "[S]\r\n[T]\r\na=t\r\n[s]\r\n"},
    {"delete the last key of a file without final end", "[S]\r\nb=2\r\na=1", "S", "a", nullptr,
     "[S]\r\nb=2\r\n"},
    {"delete a section and every duplicate",
     "x=0\r\n[S]\r\na=1\r\n; c\r\n\r\n[T]\r\nb=2\r\n[s]\r\nc=3\r\n", "S", nullptr, nullptr,
     "x=0\r\n[T]\r\nb=2\r\n"},
    {"delete a missing key", "[S]\r\na=1", "S", "b", nullptr, "[S]\r\na=1"},
    {"delete a missing section", "[S]\r\na=1", "T", nullptr, nullptr, "[S]\r\na=1"},
};

TEST_F(IniTest, WritesChangeOnlyWhatTheyMust) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        std::string file = File();
        // All rows use the same file name, so the file of the row before has to go. Otherwise a
        // row that starts without a file would find one.
        std::filesystem::remove(file);
        if (c.before) Write(*c.before);
        // Deleting something that is not there counts as success too, so every row expects 1.
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()), 1);
        EXPECT_EQ(std::filesystem::exists(file), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(TempDir::read(file), *c.after);
        }

        // The batch interface makes the same edit.
        IniFile ini = IniFile::FromText(c.before.value_or(""));
        if (c.key == nullptr) {
            ini.RemoveSection(c.section);
        } else if (c.value == nullptr) {
            ini.RemoveKey(c.section, c.key);
        } else {
            ini.Set(c.section, c.key, c.value);
        }
        EXPECT_EQ(ini.Text(), c.after.value_or(""));
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"test.ini"}) << "no temp files left";
}

TEST_F(IniTest, WrittenValuesReadBack) {
    std::string file = File();
    const char* values[] = {"plain", "  padded  ", "\"quoted\"", "a=b", "", "\x01\xff"};
    for (const char* v : values) {
        ASSERT_EQ(WritePrivateProfileString("S", "k", v, file.c_str()), 1);
        // The value is stored as given, and it is the read that trims blanks and takes off a pair
        // of quotes. So these two values do not come back as they were written.
        std::string expected = v;
        if (expected == "  padded  ") expected = "padded";
        if (expected == "\"quoted\"") expected = "quoted";
        EXPECT_EQ(ReadString("S", "k", "d", file), expected) << v;
    }
}

TEST_F(IniTest, UnchangedFileIsNotRewritten) {
    std::string file = Write("[S]\r\na=1\r\n");
    ino_t before = Inode(file);
    // Three calls with nothing to do: the same value again, a key that is not there and a section
    // that is not there. Each succeeds without replacing the file.
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", file.c_str()), 1);
    EXPECT_EQ(WritePrivateProfileString("S", "b", nullptr, file.c_str()), 1);
    EXPECT_EQ(WritePrivateProfileString("T", nullptr, nullptr, file.c_str()), 1);
    EXPECT_EQ(Inode(file), before);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", file.c_str()), 1);
    EXPECT_NE(Inode(file), before) << "a real change replaces the file";
}

TEST_F(IniTest, RejectsWhatWouldBreakTheFile) {
    const std::string original = "[S]\r\na=1\r\n";
    std::string file = Write(original);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each row would read back as something else. A line break in a value would start a new line,
    // "a=b" would split at its first "=", "[k" would become a header, ";k" and "#k" would become
    // comments, and "S]" would end the header early.
    const Case cases[] = {
        {nullptr, "a", "1"}, {"S", "a", "1\r\n[X]"}, {"S", "a", "x\ny"}, {"S", "a", "x\r"},
        {"S", "a=b", "1"},   {"S", "", "1"},         {"S", "  ", "1"},   {"S", "[k", "1"},
        {"S", ";k", "1"},    {"S", "k\n", "1"},      {"", "a", "1"},     {"S]", "a", "1"},
        {"S\nT", "a", "1"},  {"S", "#k", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + c.key + "/" + c.value);
        // Cleared first, so that an error left from the row before cannot pass for this one.
        platform::SetLastError(0);
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()), 0);
        EXPECT_EQ(GetLastError(), platform::kErrorInvalidParameter);

        IniFile ini = IniFile::FromText(original);
        // Set has no result to check here: a refused edit shows only in the text staying the same.
        // The row with a null section is tried through the profile call alone.
        if (c.section) ini.Set(c.section, c.key, c.value);
        EXPECT_EQ(ini.Text(), original);
    }
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", nullptr), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidParameter);
    EXPECT_EQ(TempDir::read(file), original);
}

TEST_F(IniTest, FailedWriteLeavesTheOldFileAndNoTempFile) {
    // A missing folder is not created.
    std::string nested = File("nofolder/x.ini");
    platform::SetLastError(0);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", nested.c_str()), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(File("nofolder")));

    // A name long enough that the temporary name next to it cannot be made:
    // the old file must survive the failed save whole.
    const std::string original = "[S]\r\na=1\r\n";
    // 254 characters, just below the usual limit of 255 for one file name. The file itself can be
    // made, but a longer name derived from it cannot.
    std::string longName = std::string(250, 'n') + ".ini";
    std::string file = Write(original, longName);
    platform::SetLastError(0);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", file.c_str()), 0);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(TempDir::read(file), original);
    // Saving has to fail here as well, although the loaded file was not edited.
    EXPECT_EQ(testsupport::RawIni::Load(file).SaveAs(file), 0);

    // What cannot be read is not replaced by a file of only the new key: here
    // a link to a folder, which a rename would otherwise swap for a file.
    std::filesystem::create_directory(File("folder"));
    std::filesystem::create_directory_symlink(File("folder"), File("link.ini"));
    // The target of the link exists but is a folder, so it cannot be read as a file. Taking it for
    // an empty file would lose what is there.
    EXPECT_EQ(WritePrivateProfileString("S", "a", "1", File("link.ini").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(File("link.ini")));

    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"folder", "link.ini", longName}));
}

TEST_F(IniTest, ReadOnlyFolderOrUnreadableFileRefusesTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
    const std::string original = "[S]\r\na=1\r\n";
    std::string file = Write(original, "ro/x.ini");
    ::chmod(File("ro").c_str(), 0555);
    platform::SetLastError(0);
    EXPECT_EQ(WritePrivateProfileString("S", "a", "2", file.c_str()), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorAccessDenied);
    EXPECT_EQ(TempDir::read(file), original);
    EXPECT_EQ(FilesIn(File("ro")), std::vector<std::string>{"x.ini"});

    ::chmod(File("ro").c_str(), 0755);
    ::chmod(file.c_str(), 0200);
    // With mode 0200 the file can be written but not read, and the folder is writable again. The
    // write must still be refused, because without the old lines it could only save a file that
    // holds "b" alone.
    EXPECT_EQ(WritePrivateProfileString("S", "b", "2", file.c_str()), 0) << "unreadable";
    EXPECT_EQ(GetLastError(), platform::kErrorAccessDenied);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(TempDir::read(file), original);
}

TEST_F(IniTest, WindowsStyleNamesReachTheExistingFile) {
    Write("[S]\r\na=1\r\n", "Config/Main.ini");
    std::string name = dir.path() + "\\config\\MAIN.INI";
    EXPECT_EQ(ReadString("s", "A", "", name), "1");
    EXPECT_EQ(WritePrivateProfileString("S", "b", "2", name.c_str()), 1);
    EXPECT_EQ(TempDir::read(File("Config/Main.ini")), "[S]\r\na=1\r\nb=2\r\n");
    // A second file named MAIN.INI beside the first would show that the write had not found the
    // existing one.
    EXPECT_EQ(FilesIn(File("Config")), std::vector<std::string>{"Main.ini"});
}

TEST_F(IniTest, BatchEditsSaveToTheLoadedFile) {
    std::string file = Write("; settings\n[Port]\nSpeed=1\n");
    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    ini.Set("Port", "Speed", "3");
    ini.Set("Port", "Mode", "fast");
    ini.Set("Log", "Level", "2");
    // Takes back the key added two lines above, so no trace of Mode may be left in the saved file.
    ini.RemoveKey("Port", "Mode");
    ASSERT_EQ(ini.Save(), 1);
    // Speed keeps the LF of its line. The new section brings a blank line and its own lines, all
    // with CR LF, which is why "\n" is followed by "\r\n" before [Log].
    EXPECT_EQ(TempDir::read(file), "; settings\n[Port]\nSpeed=3\n\r\n[Log]\r\nLevel=2\r\n");

    std::string copy = File("copy.ini");
    ASSERT_EQ(ini.SaveAs(copy), 1);
    EXPECT_EQ(TempDir::read(copy), TempDir::read(file));

    platform::SetLastError(0);
    // An IniFile made from text has no file name of its own, so Save fails and only SaveAs could
    // write it.
    EXPECT_EQ(IniFile::FromText("[S]\r\n").Save(), 0) << "no file to save to";
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidParameter);

    // A file that exists but cannot be read must not be replaced by an empty save.
    std::filesystem::create_directory(File("folder"));
    std::filesystem::create_directory_symlink(File("folder"), File("unreadable.ini"));
    testsupport::RawIni unreadable = testsupport::RawIni::Load(File("unreadable.ini"));
    // The edit in memory is accepted even though loading failed. It is Save that refuses, so its
    // result has to be checked.
    unreadable.Set("S", "a", "1");
    EXPECT_EQ(unreadable.Save(), 0);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(File("unreadable.ini")));
}

TEST_F(IniTest, UpdateEditsTheCurrentFileAndSavesItInPlace) {
    std::string file = Write("; settings\n[Port]\nSpeed=1\nMode=slow\n");
    std::optional<std::string> seen;
    ASSERT_EQ(Update(file,
                     [&](IniFile& ini) {
                         // Stored outside the lambda because Update returns only success or
                         // failure. It stays empty if the edit is never called.
                         seen = ini.Get(testsupport::RawReads::Pass(), "port", "speed");
                         ini.Set("Port", "Speed", "3");
                         ini.RemoveKey("Port", "Mode");
                         ini.Set("Log", "Level", "2");
                     }),
              1);
    EXPECT_EQ(seen, "1") << "the edit starts from what is on disk";
    EXPECT_EQ(TempDir::read(file), "; settings\n[Port]\nSpeed=3\n\r\n[Log]\r\nLevel=2\r\n");

    // A missing file is created, in its folder named the Windows way.
    Write("", "Config/keep");
    // The folder exists as "Config" and is named "config" here. Update creates the missing file in
    // it but would not create a missing folder.
    std::string windowsName = dir.path() + "\\config\\New.ini";
    ASSERT_EQ(Update(windowsName, [](IniFile& ini) { ini.Set("S", "a", "1"); }), 1);
    EXPECT_EQ(TempDir::read(File("Config/New.ini")), "[S]\r\na=1\r\n");
    EXPECT_EQ(FilesIn(File("Config")), (std::vector<std::string>{"New.ini", "keep"}));
}

TEST_F(IniTest, UpdateThatChangesNothingLeavesTheFileAlone) {
    const std::string original = "[S]\r\na=1\r\n";
    std::string file = Write(original);
    ino_t before = Inode(file);
    // What counts is the text after the edit and not whether the edit made any calls. Adding a key
    // and removing it again, or assigning a new IniFile with the same text, leaves nothing to
    // save.
    const std::function<void(IniFile&)> noChanges[] = {
        [](IniFile&) {},
        [](IniFile& ini) { ini.Set("S", "a", "1"); },
        [](IniFile& ini) { ini.RemoveKey("S", "missing"); },
        [](IniFile& ini) {
            ini.Set("S", "b", "2");
            ini.RemoveKey("S", "b");
        },
        [&](IniFile& ini) { ini = IniFile::FromText(original); },
    };
    for (size_t i = 0; i < std::size(noChanges); ++i) {
        SCOPED_TRACE(i);
        // Any value but 0 would do. It shows that a successful update sets the last error to 0 and
        // does not merely leave it alone.
        platform::SetLastError(5);
        EXPECT_EQ(Update(file, noChanges[i]), 1);
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(Inode(file), before);
    }
    EXPECT_EQ(Update(file, [](IniFile& ini) { ini.Set("S", "a", "2"); }), 1);
    EXPECT_NE(Inode(file), before) << "a real change replaces the file";

    // Nothing to change in a missing file does not create it.
    EXPECT_EQ(Update(File("absent.ini"), [](IniFile&) {}), 1);
    EXPECT_FALSE(std::filesystem::exists(File("absent.ini")));
}

TEST_F(IniTest, FailedUpdateLeavesTheFileUnchanged) {
    const std::string original = "[S]\r\na=1\r\n";
    auto setB = [](IniFile& ini) { ini.Set("S", "b", "2"); };

    platform::SetLastError(0);
    EXPECT_EQ(Update("", setB), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidParameter);
    std::string file = Write(original);
    // An empty function is refused with an error code and is not called, which would throw.
    EXPECT_EQ(Update(file, nullptr), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorInvalidParameter);

    platform::SetLastError(0);
    EXPECT_EQ(Update(File("nofolder/x.ini"), setB), 0);
    EXPECT_EQ(GetLastError(), platform::kErrorPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(File("nofolder")));

    // The temporary name next to this one is too long to make: the save fails.
    std::string longName = Write(original, std::string(250, 'n') + ".ini");
    platform::SetLastError(0);
    EXPECT_EQ(Update(longName, setB), 0);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(TempDir::read(longName), original);

    // What exists but cannot be read is neither shown to the edit nor replaced.
    std::filesystem::create_directory(File("folder"));
    std::filesystem::create_directory_symlink(File("folder"), File("link.ini"));
    bool called = false;
    platform::SetLastError(0);
    // The file is read before the edit is called, so a failed read ends the update and the flag
    // stays false.
    EXPECT_EQ(Update(File("link.ini"), [&](IniFile&) { called = true; }), 0);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_FALSE(called);
    EXPECT_TRUE(std::filesystem::is_symlink(File("link.ini")));

    // An edit that throws saves nothing and does not keep the lock.
    EXPECT_THROW(Update(file,
                        [](IniFile& ini) {
                            // This change exists only in memory when the exception is thrown. The
                            // exception passes on to the caller of Update, and the file keeps its
                            // old bytes.
                            ini.Set("S", "a", "half done");
                            throw std::runtime_error("edit failed");
                        }),
                 std::runtime_error);
    EXPECT_EQ(TempDir::read(file), original);
    // This write would be refused if the update that threw still held its lock.
    EXPECT_EQ(WritePrivateProfileString("S", "c", "3", file.c_str()), 1);

    EXPECT_EQ(FilesIn(dir.path()),
              (std::vector<std::string>{"folder", "link.ini", std::string(250, 'n') + ".ini",
                                        "test.ini"}));
}

TEST_F(IniTest, WritesFromInsideAnUpdateFailInsteadOfBeingSavedOver) {
    std::string file = Write("[S]\r\na=1\r\n");
    std::string other = File("other.ini");
    std::vector<std::pair<int, uint32_t>> inner;
    // Takes the last error right after each call, before the next one can replace it. The pairs
    // are compared after the update has ended.
    auto record = [&](int result) { inner.emplace_back(result, GetLastError()); };
    ASSERT_EQ(Update(file,
                     [&](IniFile& ini) {
                         record(WritePrivateProfileString("S", "w", "1", file.c_str()));
                         record(WritePrivateProfileString("S", "w", "1", other.c_str()));
                         record(ini.SaveAs(other));
                         // Refused although it names another file and changes nothing. While an
                         // edit runs, its thread can start no other write through these calls,
                         // whichever file it is for.
                         record(Update(other, [](IniFile&) {}));
                         ini.Set("S", "a", "2");
                     }),
              1);
    const std::pair<int, uint32_t> busy{0, platform::kErrorBusy};
    // The parentheses matter: this is a vector of four equal pairs, one for each call above.
    EXPECT_EQ(inner, (std::vector<std::pair<int, uint32_t>>(4, busy)));
    // The refused calls do not spoil the outer update. Its own edit is saved, and the key "w" is
    // nowhere in the file.
    EXPECT_EQ(TempDir::read(file), "[S]\r\na=2\r\n");
    EXPECT_FALSE(std::filesystem::exists(other));
}

// Update batches and single writes on other keys of the same file, all at
// once: a batch that saved what it loaded before a single write landed would
// drop that write.
TEST_F(IniTest, UpdateBatchesAndSingleWritesLoseNothing) {
    std::string file = Write("; shared settings\r\n[Common]\r\nstable=yes\r\n");
    constexpr int kBatchThreads = 4;
    constexpr int kBatches = 15;
    constexpr int kKeysPerBatch = 4;
    constexpr int kWriterThreads = 4;
    constexpr int kWrites = 40;
    // Thread, batch and key number are all in the name, as in "u1_3_2", so no two writes share a
    // key and a missing one can be traced. The value b * 10 + k, here 32, differs for each key of
    // one thread.
    auto batchKey = [](int t, int b, int k) {
        return "u" + std::to_string(t) + "_" + std::to_string(b) + "_" + std::to_string(k);
    };
    auto writeKey = [](int t, int w) { return "w" + std::to_string(t) + "_" + std::to_string(w); };
    // Batch keys go both into a section of their own and into the one the
    // single writes use, so the two kinds also edit neighbouring lines.
    auto batchSection = [](int t) { return t % 2 ? "Common"s : "Batch" + std::to_string(t); };

    // Atomic because all threads count into it. It is checked once they have ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kBatchThreads; ++t) {
        // The thread number is copied because the loop goes on changing t while the thread runs.
        // The rest is taken by reference, which holds because all threads are joined before these
        // variables go.
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBatches; ++b) {
                int ok = Update(file, [&](IniFile& ini) {
                    for (int k = 0; k < kKeysPerBatch; ++k) {
                        ini.Set(batchSection(t), batchKey(t, b, k), std::to_string(b * 10 + k));
                        // Give the single writers every chance to slip in.
                        std::this_thread::yield();
                    }
                });
                if (ok != 1) ++failures;
            }
        });
    }
    for (int t = 0; t < kWriterThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int w = 0; w < kWrites; ++w) {
                std::string value = std::to_string(t * 1000 + w);
                if (WritePrivateProfileString("Common", writeKey(t, w).c_str(), value.c_str(),
                                              file.c_str()) != 1) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();

    EXPECT_EQ(failures, 0);
    // Four threads with 15 batches of 4 keys make 240 keys, and four with 40 single writes make
    // 160. All 400 have to be in the file, along with the line that was there at the start.
    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    EXPECT_EQ(ini.Get("Common", "stable"), "yes");
    for (int t = 0; t < kBatchThreads; ++t) {
        for (int b = 0; b < kBatches; ++b) {
            for (int k = 0; k < kKeysPerBatch; ++k) {
                EXPECT_EQ(ini.Get(batchSection(t), batchKey(t, b, k)), std::to_string(b * 10 + k))
                    << batchKey(t, b, k);
            }
        }
    }
    for (int t = 0; t < kWriterThreads; ++t) {
        for (int w = 0; w < kWrites; ++w) {
            EXPECT_EQ(ini.Get("Common", writeKey(t, w)), std::to_string(t * 1000 + w))
                << writeKey(t, w);
        }
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"test.ini"});
}

TEST_F(IniTest, ConcurrentWritersInOneProcessLoseNothing) {
    std::string file = Write("[Shared]\r\nstable=yes\r\n");
    constexpr int kThreads = 8;
    constexpr int kKeys = 25;
    // Counts down as the writers finish and tells the reader thread when to stop. Each writer
    // lowers it after its last write, whether or not its writes succeeded, so the reader cannot
    // wait for ever.
    std::atomic<int> writersLeft{kThreads};
    std::atomic<int> badReads{0};
    std::atomic<int> failedWrites{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "k" + std::to_string(k);
                std::string value = std::to_string(t * 1000 + k);
                // Half the threads share one section, so they edit the same lines.
                std::string section = t % 2 ? "Shared" : "Port" + std::to_string(t);
                // Odd threads share one section, so their keys carry the thread number, as in
                // "t3k7". Even threads have sections of their own, such as "Port2", and can all
                // use "k7".
                if (t % 2) key = "t" + std::to_string(t) + key;
                if (!WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(),
                                               file.c_str())) {
                    ++failedWrites;
                }
            }
            --writersLeft;
        });
    }
    // Readers meanwhile always see a whole file: the key that is always there.
    threads.emplace_back([&] {
        while (writersLeft > 0) {
            // "stable" is there from the start and no writer touches it. Any other answer means
            // that the reader met a missing or half-written file.
            if (ReadString("Shared", "stable", "", file) != "yes") ++badReads;
        }
    });
    // The checks below need every write finished, so all threads, the reader included, are joined
    // first.
    for (auto& th : threads) th.join();

    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(badReads, 0);
    testsupport::RawIni ini = testsupport::RawIni::Load(file);
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            // Builds section and key in the same way as the writers do, and the two places have to
            // be changed together. Eight threads with 25 keys each make 200 values to find.
            std::string key = "k" + std::to_string(k);
            std::string section = t % 2 ? "Shared" : "Port" + std::to_string(t);
            if (t % 2) key = "t" + std::to_string(t) + key;
            EXPECT_EQ(ini.Get(section, key), std::to_string(t * 1000 + k)) << section << key;
        }
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"test.ini"});
}

}  // namespace
