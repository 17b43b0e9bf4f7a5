/*
 * Tests the unpacking of signed packages from end to end. A package is built or forged in memory,
 * signed, written to one temporary folder and handed to DecryptFrameImage, which unpacks into a
 * second one; the tests then compare the returned code and the files found there. Well-formed
 * packages come from the simulator's builder. Malformed headers are laid out byte by byte and then
 * properly signed, so that the layout checks behind the signature are reached at all.
 * ReadFileToBuffer is tested by itself at the end.
 */
#include "quorix/package.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "quorix/quorix.h"
#include "sim/package/package_writer.h"
#include "tests/quorix/support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace quorix_test;
using sim::package::PackageFile;
namespace fs = std::filesystem;

// Every file under a folder, by relative path.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    // Directory iteration has no fixed order. Sorting goes by byte value, so "Firmware/" comes
    // before "default.ini", and expected lists must follow that.
    std::sort(names.begin(), names.end());
    return names;
}

// A package header written by hand, so that it can be wrong.
struct RawEntry {
    uint32_t size;
    // Bytes the name takes in the name block, with any terminator, since the next name starts
    // right behind them.
    uint32_t nameLength;
};
// Puts the sector count at 0, the file count at 4, an 8-byte entry per file from 8, then the
// names, and appends the data. The counts are not compared with the entries, so a test can make
// them lie. headerBytes must be at least 8 + 8 * entries.size(), or the writes run past the
// string.
std::string RawBody(uint32_t sectors, uint32_t count, const std::vector<RawEntry>& entries,
                    const std::string& names, const std::string& data, size_t headerBytes) {
    std::string body(headerBytes, '\0');
    PutU32(reinterpret_cast<uint8_t*>(body.data()), sectors);
    PutU32(reinterpret_cast<uint8_t*>(body.data()) + 4, count);
    for (size_t i = 0; i < entries.size(); ++i) {
        PutU32(reinterpret_cast<uint8_t*>(body.data()) + 8 + 8 * i, entries[i].size);
        PutU32(reinterpret_cast<uint8_t*>(body.data()) + 12 + 8 * i, entries[i].nameLength);
    }
    // Names may reach beyond the header, because replace lets the string grow. With one entry and
    // 16 header bytes, "ok.bin" goes in at 16 and the body becomes 22 bytes long.
    body.replace(8 + 8 * entries.size(), names.size(), names);
    return body + data;
}

class PackageTest : public ::testing::Test {
  protected:
    // Signs any body, however malformed, so that a refusal under the demo key must come from the
    // checks behind the signature. EXPECT is used because googletest's ASSERT cannot stand in a
    // function that returns a value.
    std::string Signed(const std::string& body, const TestKey& key = DemoPackageKey()) {
        auto signature = sim::package::Sign(body, key.pem);
        EXPECT_TRUE(signature.has_value());
        return body + signature.value_or("");
    }
    std::string Built(const std::vector<PackageFile>& files) {
        auto package = sim::package::Build(files, DemoPackageKey().pem);
        EXPECT_TRUE(package.has_value());
        return package.value_or("");
    }
    int Run(const std::string& package) {
        const std::string path = store_.write("Package.pkg", package);
        return quorix::DecryptFrameImage(path.c_str(), DemoPackageKey().modulus.data(), 256,
                                         home_.path());
    }
    std::string Home(const std::string& name) { return testsupport::TempDir::read(home_ / name); }

    testsupport::TempDir store_;  // where the package lies
    testsupport::TempDir home_;   // the program folder it unpacks into
};

// Later tests pick from these by position: index 0 must not replace an existing copy, index 2
// must. The explicit length 4 keeps the second file's data from ending at its first zero byte.
const std::vector<PackageFile> kFiles = {
    {"default.ini", "[TEST]\r\nA=1\r\n"},
    {"Firmware\\7093\\Shim.bin", std::string("\x00\x01\xFF\x7F", 4)},
    {"Firmware\\7093\\OriginalFW\\ISP7093.bin", std::string(70000, '\x5A')},
    {"empty.txt", ""},
};

TEST_F(PackageTest, UnpacksEveryFileWithItsFolders) {
    ASSERT_EQ(Run(Built(kFiles)), QUORIX_DONE);
    EXPECT_THAT(Listing(home_.path()),
                ::testing::ElementsAre("Firmware/", "Firmware/7093/", "Firmware/7093/OriginalFW/",
                                       "Firmware/7093/OriginalFW/ISP7093.bin",
                                       "Firmware/7093/Shim.bin", "default.ini", "empty.txt"));
    for (const auto& f : kFiles) {
        std::string name = f.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_EQ(Home(name), f.data) << name;
    }
}

TEST_F(PackageTest, EmptyPackageWritesNothing) {
    ASSERT_EQ(Run(Built({})), QUORIX_DONE);
    EXPECT_TRUE(Listing(home_.path()).empty());
}

// To a POSIX system a backslash is an ordinary character in a file name, so this path taken
// literally names no existing file. The test passes only if the library treats it as a separator.
TEST_F(PackageTest, ProgramBuiltPathWithBackslash) {
    store_.write("Package.pkg", Built(kFiles));
    const std::string path = store_.path() + "\\Package.pkg";
    EXPECT_EQ(
        quorix::DecryptFrameImage(path.c_str(), DemoPackageKey().modulus.data(), 256, home_.path()),
        QUORIX_DONE);
    EXPECT_EQ(Home("default.ini"), kFiles[0].data);
}

TEST_F(PackageTest, TamperedOrTruncatedPackagesFailAndWriteNothing) {
    const std::string good = Built(kFiles);
    const size_t signatureAt = good.size() - 256;
    // Two 4-byte counts and four 8-byte entries put the names at 8 + 32 = 40. They end well before
    // 512, so the header fills one sector.
    const size_t namesAt = 8 + 8 * kFiles.size();
    const size_t dataAt = 512;
    auto flip = [&](size_t at) {
        std::string p = good;
        p[at] = static_cast<char>(p[at] ^ 0x01);
        return p;
    };
    std::string singleHash;
    {
        // Signed over SHA-256(data) rather than its digest's digest.
        const std::string body = good.substr(0, signatureAt);
        // Key and padding are the right ones here, so only the number of hash rounds can make the
        // library refuse the signature.
        Bytes digest = Sha256(body.data(), body.size());
        std::string sig(256, '\0');
        Pkcs1Sha256(DemoPackageKey().key.get(), true, reinterpret_cast<uint8_t*>(sig.data()),
                    digest.data());
        singleHash = body + sig;
    }

    // Cutting or adding a byte shifts the final 256 bytes, where the signature stands, so those
    // cases count as bad signatures. Only a file too short to hold one, such as the 255-byte case,
    // is a layout error.
    struct Case {
        const char* what;
        std::string package;
        int expected;
    } cases[] = {
        {"header sector count", flip(0), QUORIX_BAD_SIGNATURE},
        {"file count", flip(4), QUORIX_BAD_SIGNATURE},
        {"an entry's size", flip(8), QUORIX_BAD_SIGNATURE},
        {"an entry's name length", flip(12 + 8), QUORIX_BAD_SIGNATURE},
        {"a name", flip(namesAt + 3), QUORIX_BAD_SIGNATURE},
        {"header padding", flip(dataAt - 1), QUORIX_BAD_SIGNATURE},
        {"first file's data", flip(dataAt), QUORIX_BAD_SIGNATURE},
        {"last byte before the signature", flip(signatureAt - 1), QUORIX_BAD_SIGNATURE},
        {"signature's first byte", flip(signatureAt), QUORIX_BAD_SIGNATURE},
        {"signature's last byte", flip(good.size() - 1), QUORIX_BAD_SIGNATURE},
        {"signed over one SHA-256", singleHash, QUORIX_BAD_SIGNATURE},
        {"signed with another key", Signed(good.substr(0, signatureAt), OtherKey()),
         QUORIX_BAD_SIGNATURE},
        {"last byte cut", good.substr(0, good.size() - 1), QUORIX_BAD_SIGNATURE},
        {"a byte appended", good + '\0', QUORIX_BAD_SIGNATURE},
        {"signature cut off", good.substr(0, signatureAt), QUORIX_BAD_SIGNATURE},
        {"shorter than a signature", good.substr(0, 255), QUORIX_BAD_LAYOUT},
        {"empty file", "", QUORIX_BAD_LAYOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.package), c.expected);
        EXPECT_TRUE(Listing(home_.path()).empty());
    }
}

TEST_F(PackageTest, SignedButMalformedLayoutsFailAndWriteNothing) {
    const std::string ok = "ok.bin";
    const std::string name255 = "dir\\" + std::string(251, 'n');
    // Files of 4 and 5 bytes need 9 where 8 are present. 4 + 0xFFFFFFFF is 3 in 32 bits and would
    // seem to fit, and 0xE0000000 entries of 8 bytes come to 0 modulo 2^32. The 200-byte name
    // would end at 216, inside the 272 bytes of the signed file but outside the 16 that the
    // signature covers.
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"header sectors past the signed part", RawBody(3, 0, {}, "", "", 512)},
        {"file count past the signed part", RawBody(1, 0x20000000, {}, "", "", 512)},
        {"file count that wraps in 32 bits", RawBody(1, 0xE0000000, {}, "", "", 512)},
        {"data past the signed part",
         RawBody(1, 2, {{4, 6}, {5, 6}}, "ok.binxx.bin", "abcdefgh", 512)},
        {"data size that wraps in 32 bits",
         RawBody(1, 2, {{4, 6}, {0xFFFFFFFF, 6}}, "ok.binxx.bin", "abcdefgh", 512)},
        {"names past the signed part", RawBody(0, 1, {{0, 200}}, "", "", 16)},
        {"a name of 256 bytes",
         RawBody(1, 2, {{1, 6}, {1, 256}}, ok + "d\\" + std::string(254, 'n'), "xy", 512)},
        {"an empty name", RawBody(1, 2, {{1, 6}, {1, 0}}, ok, "xy", 512)},
        {"a name empty up to its zero byte",
         RawBody(1, 2, {{1, 6}, {1, 3}}, ok + std::string("\0ab", 3), "xy", 512)},
        {"a climbing name up to its zero byte",
         RawBody(1, 2, {{1, 6}, {1, 8}}, ok + std::string("..\\\0x.bin", 8), "xy", 512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(Signed(c.body)), QUORIX_BAD_LAYOUT);
        EXPECT_TRUE(Listing(home_.path()).empty());
    }

    // The longest name that fits is written.
    ASSERT_EQ(Run(Signed(RawBody(1, 1, {{2, 255}}, name255, "ok", 512))), QUORIX_DONE);
    EXPECT_EQ(Home("dir/" + std::string(251, 'n')), "ok");
}

// The reader takes the header as it stands: names from behind the entries,
// each up to its first zero byte, and data from the sector count.
TEST_F(PackageTest, OddButReadableHeadersUnpackAsTheyRead) {
    ASSERT_EQ(Run(Signed(RawBody(0, 0, {}, "", "", 8))), QUORIX_DONE) << "an empty package";
    EXPECT_TRUE(Listing(home_.path()).empty());

    // A sector count of 0: the data starts at byte 0, over the header.
    ASSERT_EQ(Run(Signed(RawBody(0, 1, {{8, 6}}, "ok.bin", "", 16))), QUORIX_DONE);
    // The expected bytes are the header itself: sector count 0, then file count 1, little-endian.
    EXPECT_EQ(Home("ok.bin"), std::string("\0\0\0\0\1\0\0\0", 8));

    // Names counted with their terminator, or holding a zero byte.
    ASSERT_EQ(Run(Signed(RawBody(1, 3, {{1, 7}, {1, 3}, {1, 17}},
                                 std::string("a.bin\0\0b\0cd\\ISP7093.bin\0bak", 27), "xyz", 512))),
              QUORIX_DONE);
    // The lengths 7, 3 and 17 cut the 27 name bytes into "a.bin" and two zeros, "b", a zero and
    // "c", then "d\ISP7093.bin", a zero and "bak".
    EXPECT_EQ(Home("a.bin"), "x");
    EXPECT_EQ(Home("b"), "y");
    EXPECT_EQ(Home("d/ISP7093.bin"), "z");
    EXPECT_FALSE(fs::exists(home_ / "d/ISP7093.bin.bak"));
}

// Covers climbing with either separator, absolute paths and drive letters.
// "Firmware\..\..\escape.bin" goes one level down and two up, so looking at the first component
// alone would miss it.
TEST_F(PackageTest, NamesThatLeaveTheProgramFolderAreRefused) {
    const char* names[] = {
        "..\\escape.bin",     "Firmware\\..\\..\\escape.bin",
        "a/../../escape.bin", "..",
        "\\escape.bin",       "/tmp/escape.bin",
        "C:\\escape.bin",     "C:escape.bin",
        "Firmware\\..\\..",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A good file first: nothing at all may be written.
        const std::string n(name);
        EXPECT_EQ(Run(Signed(RawBody(1, 2, {{2, 6}, {3, static_cast<uint32_t>(n.size())}},
                                     "ok.bin" + n, "okbad", 512))),
                  QUORIX_BAD_LAYOUT);
        EXPECT_TRUE(Listing(home_.path()).empty());
        // A climbing name would land beside home_, where the listing cannot see it.
        EXPECT_FALSE(fs::exists(fs::path(home_.path()).parent_path() / "escape.bin"));
    }
    // A ".." inside a longer component is an ordinary name.
    ASSERT_EQ(Run(Built({{"v1..2\\a..b.bin", "z"}})), QUORIX_DONE);
    EXPECT_EQ(Home("v1..2/a..b.bin"), "z");
}

// Existing files are kept, but ISP7093.bin and BootISP7093.bin are replaced. Case counts in that
// match: isp7093.bin is created by the first run because it is absent, and left alone by the
// second.
TEST_F(PackageTest, ExistingFilesAreKeptExceptTheIspFirmware) {
    home_.write("default.ini", "local edit");
    home_.write("Firmware/7093/OriginalFW/ISP7093.bin", "stale ISP");
    home_.write("Firmware/7093/BootISP7093.bin", "stale boot");
    std::vector<PackageFile> files = kFiles;
    files.push_back({"Firmware\\7093\\BootISP7093.bin", "new boot"});
    files.push_back({"Firmware\\7093\\isp7093.bin", "lower case"});  // not a rewrite match

    ASSERT_EQ(Run(Built(files)), QUORIX_DONE);
    EXPECT_EQ(Home("default.ini"), "local edit");
    EXPECT_EQ(Home("Firmware/7093/OriginalFW/ISP7093.bin"), kFiles[2].data);
    EXPECT_EQ(Home("Firmware/7093/BootISP7093.bin"), "new boot");
    EXPECT_EQ(Home("Firmware/7093/isp7093.bin"), "lower case");

    // A second run rewrites only the forced files.
    home_.write("Firmware/7093/Shim.bin", "changed");
    home_.write("Firmware/7093/isp7093.bin", "changed");
    home_.write("Firmware/7093/OriginalFW/ISP7093.bin", "changed");
    ASSERT_EQ(Run(Built(files)), QUORIX_DONE);
    EXPECT_EQ(Home("Firmware/7093/Shim.bin"), "changed");
    EXPECT_EQ(Home("Firmware/7093/isp7093.bin"), "changed");
    EXPECT_EQ(Home("Firmware/7093/OriginalFW/ISP7093.bin"), kFiles[2].data);
}

// The file must go into the folder already on disk, and no second folder may appear where the file
// system tells the two spellings apart.
TEST_F(PackageTest, FoldersMatchWithoutRegardToCase) {
    home_.write("firmware/7093/keep.txt", "k");
    ASSERT_EQ(Run(Built({{"FIRMWARE\\7093\\Shim.bin", "s"}})), QUORIX_DONE);
    EXPECT_EQ(Home("firmware/7093/Shim.bin"), "s");
    EXPECT_FALSE(fs::exists(home_ / "FIRMWARE"));
}

// No folder can be made where a plain file has the name. Files are written in package order and
// not rolled back, so first.bin stays and third.bin is never reached.
TEST_F(PackageTest, AFileThatCannotBeCreatedStopsAndKeepsEarlierFiles) {
    home_.write("blocker", "a file where a folder should be");
    ASSERT_EQ(Run(Built({{"first.bin", "1"}, {"blocker\\second.bin", "2"}, {"third.bin", "3"}})),
              QUORIX_CREATE_FAILED);
    EXPECT_EQ(Home("first.bin"), "1");
    EXPECT_FALSE(fs::exists(home_ / "third.bin"));
}

TEST_F(PackageTest, AShortWriteKeepsTheOldFileWhole) {
    home_.write("Firmware/7093/OriginalFW/ISP7093.bin", "the previous ISP firmware");
    const std::string package =
        Built({{"small.bin", "s"},
               {"Firmware\\7093\\OriginalFW\\ISP7093.bin", std::string(64 << 10, 'N')}});
    // The package is larger than 64 KiB, so it must be written before the child process lowers its
    // limit to 32 KiB.
    const std::string path = store_.write("Package.pkg", package);
    // A file-size limit makes the disk "full" part way through the large file.
    auto unpackWithSmallDisk = [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // A write past the limit raises SIGXFSZ, which would kill the process; ignored, it lets
        // the write fail with an error instead. The limit lets small.bin through and stops the 64
        // KiB file half way.
        const struct rlimit limit = {32 << 10, 32 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit status carries the result to the parent. _Exit runs no destructors, so the
        // temporary folders remain for the checks below, and the limit ends with the child.
        std::_Exit(quorix::DecryptFrameImage(path.c_str(), DemoPackageKey().modulus.data(), 256,
                                             home_.path()));
    };
    EXPECT_EXIT(unpackWithSmallDisk(), ::testing::ExitedWithCode(QUORIX_WRITE_SHORT), "");
    EXPECT_EQ(Home("small.bin"), "s");
    EXPECT_EQ(Home("Firmware/7093/OriginalFW/ISP7093.bin"), "the previous ISP firmware");
    EXPECT_THAT(Listing(home_.path() + "/Firmware/7093/OriginalFW"),
                ::testing::ElementsAre("ISP7093.bin"))
        << "no temporary file left behind";
}

TEST_F(PackageTest, FileErrorsAndKeyErrors) {
    EXPECT_EQ(quorix::DecryptFrameImage((store_ / "missing.pkg").c_str(),
                                        DemoPackageKey().modulus.data(), 256, home_.path()),
              QUORIX_OPEN_FAILED);
    EXPECT_EQ(quorix::DecryptFrameImage(store_.path().c_str(), DemoPackageKey().modulus.data(), 256,
                                        home_.path()),
              QUORIX_OPEN_FAILED)
        << "a folder is not a package";

    LogCapture log;
    const std::string path = store_.write("Package.pkg", Built(kFiles));
    EXPECT_EQ(
        quorix::DecryptFrameImage(path.c_str(), DemoPackageKey().modulus.data(), 0, home_.path()),
        QUORIX_SIGN_FAILED);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("[Quorix]Import PubKey for verify fail\n"));
    EXPECT_TRUE(Listing(home_.path()).empty());
}

// length goes both ways: with a null buffer the call stores the file's size in it, otherwise it
// states the room in the buffer and must be set first. 9 is one byte short of this file and is
// refused.
TEST(ReadFileToBufferTest, SizeQueryShortBufferAndRead) {
    testsupport::TempDir dir;
    const std::string path = dir.write("f.bin", "0123456789");
    uint64_t length = 0;
    ASSERT_EQ(quorix::ReadFileToBuffer(path.c_str(), nullptr, &length), 0);
    EXPECT_EQ(length, 10u);
    uint8_t buffer[12] = {};
    length = 9;
    EXPECT_EQ(quorix::ReadFileToBuffer(path.c_str(), buffer, &length), QUORIX_FILE_TOO_LARGE);
    length = 12;
    EXPECT_EQ(quorix::ReadFileToBuffer(path.c_str(), buffer, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");
    EXPECT_EQ(quorix::ReadFileToBuffer((dir / "none").c_str(), nullptr, &length),
              QUORIX_OPEN_FAILED);
}

}  // namespace
