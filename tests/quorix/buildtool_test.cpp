// The build step that turns a key set into the library's built-in keys and
// writes the attribute block, run on small fixture folders and files.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>

#include "tests/quorix/support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace quorix_test;

// Runs the tool through the shell with its output discarded and returns its exit code, or -1 if it
// did not exit normally. Callers put paths in single quotes so that spaces in them survive.
int RunTool(const std::string& arguments) {
    const std::string command =
        std::string("'") + QUORIX_BUILDTOOL + "' " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text = "# a comment line\n";
    // The comment line above and a break after each 16 bytes make the tool cope with both. A
    // 31-byte key ends without a line break.
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        if (i % 16 == 15) text += "\n";
    }
    return text;
}

// A key set of a freshly made key, as a factory would hand it over.
struct KeySet {
    testsupport::TempDir dir;
    Bytes modulus;
    // Each key has its own fill byte, so two keys swapped in the output would show.
    Bytes ispKey = Bytes(32, 0x11);
    Bytes preDefKey = Bytes(64, 0x22);
    Bytes attributeId = Bytes(32, 0x33);

    KeySet() {
        const TestKey& key = OtherKey();
        modulus = key.modulus;
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key.key.get());
        char* data = nullptr;
        // The data still belongs to the BIO, so it is copied into the file before BIO_free.
        long n = BIO_get_mem_data(bio, &data);
        dir.write("package_public.pem", std::string(data, static_cast<size_t>(n)));
        BIO_free(bio);
        dir.write("isp_key.hex", Hex(ispKey));
        dir.write("predef_key.hex", Hex(preDefKey));
        dir.write("attribute_id.hex", Hex(attributeId));
    }
};

// The bytes of one array in the generated source, in order.
Bytes ArrayIn(const std::string& source, const std::string& name) {
    const size_t start = source.find("." + name + " = {");
    if (start == std::string::npos) return {};
    const size_t end = source.find("}", start);
    Bytes bytes;
    // Each step of 4 skips "0x" and two digits, so bytes must be written with both digits. When no
    // further "0x" exists, find returns the largest size_t, which also ends the loop.
    for (size_t at = source.find("0x", start); at < end; at = source.find("0x", at + 4))
        bytes.push_back(static_cast<uint8_t>(std::stoul(source.substr(at + 2, 2), nullptr, 16)));
    return bytes;
}

TEST(BuildToolTest, WritesTheKeySetAsBuiltInKeys) {
    KeySet set;
    testsupport::TempDir out;
    // The slash binds tighter than the plus, so the path is joined before the quotes go around it.
    ASSERT_EQ(RunTool("keys '" + set.dir.path() + "' '" + out / "keys.cpp" + "'"), 0);
    const std::string source = testsupport::TempDir::read(out / "keys.cpp");
    EXPECT_EQ(ArrayIn(source, "packageModulus"), set.modulus);
    EXPECT_EQ(ArrayIn(source, "ispKey"), set.ispKey);
    EXPECT_EQ(ArrayIn(source, "preDefKey"), set.preDefKey);
    EXPECT_EQ(ArrayIn(source, "attributeId"), set.attributeId);
}

TEST(BuildToolTest, RefusesAKeySetThatDoesNotFit) {
    const std::string privatePem = OtherKey().pem;
    std::string smallKey;
    {
        Pkey k(EVP_RSA_gen(1024));
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, k.get());
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        smallKey.assign(data, static_cast<size_t>(n));
        BIO_free(bio);
    }
    // Each case spoils one file of an otherwise valid set, so the refusal can only come from that
    // file. The text that is not hex has the right length of 64 characters, which leaves the
    // letters as its sole fault.
    struct Case {
        const char* what;
        const char* file;
        std::string content;
    } cases[] = {
        {"ISP key one byte short", "isp_key.hex", Hex(Bytes(31, 1))},
        {"predefined key one byte long", "predef_key.hex", Hex(Bytes(65, 1))},
        {"not hex", "attribute_id.hex", std::string(64, 'g')},
        {"a 1024-bit package key", "package_public.pem", smallKey},
        {"no public key in the PEM", "package_public.pem", "nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeySet set;
        set.dir.write(c.file, c.content);
        testsupport::TempDir out;
        EXPECT_NE(RunTool("keys '" + set.dir.path() + "' '" + out / "keys.cpp" + "'"), 0);
        // A refused key set must leave no source behind that a later build step could compile.
        EXPECT_FALSE(std::filesystem::exists(out / "keys.cpp"));
    }
    KeySet missing;
    std::filesystem::remove(missing.dir / "predef_key.hex");
    testsupport::TempDir out;
    EXPECT_NE(RunTool("keys '" + missing.dir.path() + "' '" + out / "keys.cpp" + "'"), 0);
}

TEST(BuildToolTest, AttributeBlockIsAppendedOnceAndRewrittenInPlace) {
    KeySet set;
    testsupport::TempDir out;
    const std::string library = out.write("libQuorix.so", std::string(3000, '\x7F'));
    ASSERT_EQ(RunTool("attribute '" + library + "' '" + set.dir.path() + "' 0"), 0);
    std::string file = testsupport::TempDir::read(library);
    // The block has 1376 bytes: 32 of attribute ID at 3000, the number from the command line at
    // 3032, then 1343 zeros.
    ASSERT_EQ(file.size(), 3000u + 1376u);
    EXPECT_EQ(file.substr(0, 3000), std::string(3000, '\x7F')) << "the library is untouched";
    EXPECT_EQ(Bytes(file.begin() + 3000, file.begin() + 3032), set.attributeId);
    EXPECT_EQ(file[3032], 0);
    EXPECT_EQ(file.substr(3033), std::string(1376 - 33, '\0'));

    // Run again on the same file (the step ran twice): the block is not stacked.
    ASSERT_EQ(RunTool("attribute '" + library + "' '" + set.dir.path() + "' 1"), 0);
    file = testsupport::TempDir::read(library);
    // A stacked second block would make the file 5752 bytes long instead of 4376; only the number
    // has changed.
    ASSERT_EQ(file.size(), 3000u + 1376u);
    EXPECT_EQ(file[3032], 1);

    // The number is stored in one byte, so 256 is the first value that does not fit.
    EXPECT_NE(RunTool("attribute '" + library + "' '" + set.dir.path() + "' 256"), 0);
    EXPECT_NE(RunTool("attribute '" + out / "missing.so" + "' '" + set.dir.path() + "' 0"), 0);
}

}  // namespace
