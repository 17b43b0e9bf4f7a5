// Build-time helper of libQuorix.so, run on the build host:
//   quorix_buildtool keys <key-set dir> <out.cpp>
//       writes the library's built-in key values from a key-set folder;
//   quorix_buildtool attribute <library file> <key-set dir> <flags>
//       writes the attribute block at its fixed distance before the end of
//       the library file (appended once; rewritten in place when present).
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kModulusSize = 256;
constexpr size_t kIspKeySize = 32;
constexpr size_t kPreDefKeySize = 64;
constexpr size_t kAttributeIdSize = 32;
constexpr long kAttributeBlockSize = 1376;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "quorix_buildtool: %s\n", message.c_str());
    std::exit(1);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hex digits with white space and '#' comment lines; exactly `size` bytes.
std::vector<uint8_t> ReadHexFile(const std::string& path, size_t size) {
    std::istringstream lines(ReadText(path));
    std::string digits;
    for (std::string line; std::getline(lines, line);) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        for (char c : line) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                Fail(path + ": not a hex digit: '" + std::string(1, c) + "'");
            digits += c;
        }
    }
    if (digits.size() != size * 2)
        Fail(path + ": holds " + std::to_string(digits.size() / 2) + " bytes, needs " +
             std::to_string(size));
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// The 256-byte big-endian modulus of a 2048-bit RSA key with exponent 65537,
// from a PEM public key ("BEGIN PUBLIC KEY").
std::vector<uint8_t> ReadModulus(const std::string& path) {
    const std::string pem = ReadText(path);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) Fail("out of memory");
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) Fail(path + ": no PEM public key");
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    const bool rsa = EVP_PKEY_is_a(key, "RSA") &&
                     EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                     EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
    EVP_PKEY_free(key);
    std::vector<uint8_t> modulus(kModulusSize);
    std::string problem;
    if (!rsa) {
        problem = "not an RSA key";
    } else if (BN_num_bits(n) != 2048) {
        problem = "not a 2048-bit key";
    } else if (!BN_is_word(e, 65537)) {
        problem = "exponent is not 65537";
    } else if (BN_bn2binpad(n, modulus.data(), static_cast<int>(modulus.size())) < 0) {
        problem = "modulus does not fit";
    }
    BN_free(n);
    BN_free(e);
    if (!problem.empty()) Fail(path + ": " + problem);
    return modulus;
}

void WriteArray(std::ostream& out, const char* name, const std::vector<uint8_t>& bytes) {
    out << "    ." << name << " = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n        ";
        char cell[8];
        std::snprintf(cell, sizeof cell, "0x%02x,", bytes[i]);
        out << cell;
    }
    out << "\n    },\n";
}

int WriteKeys(const std::string& dir, const std::string& outPath) {
    const auto modulus = ReadModulus(dir + "/package_public.pem");
    const auto ispKey = ReadHexFile(dir + "/isp_key.hex", kIspKeySize);
    const auto preDefKey = ReadHexFile(dir + "/predef_key.hex", kPreDefKeySize);
    const auto attributeId = ReadHexFile(dir + "/attribute_id.hex", kAttributeIdSize);

    std::ostringstream out;
    out << "// Generated at build time from the key set " << dir << "; do not edit.\n"
        << "#include \"quorix/builtin_keys.h\"\n\n"
        << "namespace quorix {\n\n"
        << "const BuiltinKeys kBuiltinKeys = {\n";
    WriteArray(out, "packageModulus", modulus);
    WriteArray(out, "ispKey", ispKey);
    WriteArray(out, "preDefKey", preDefKey);
    WriteArray(out, "attributeId", attributeId);
    out << "};\n\n}  // namespace quorix\n";

    // Only replace the file when it changes, so the library is not rebuilt
    // for nothing.
    std::ifstream old(outPath, std::ios::binary);
    std::ostringstream oldText;
    if (old) oldText << old.rdbuf();
    if (old && oldText.str() == out.str()) return 0;
    std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) Fail("cannot write " + outPath);
    return 0;
}

int WriteAttributeBlock(const std::string& library, const std::string& dir,
                        const std::string& flagsText) {
    const auto id = ReadHexFile(dir + "/attribute_id.hex", kAttributeIdSize);
    const unsigned long flags = std::strtoul(flagsText.c_str(), nullptr, 0);
    if (flags > 0xFF) Fail("flags do not fit a byte: " + flagsText);

    std::vector<uint8_t> block(kAttributeBlockSize, 0);
    std::memcpy(block.data(), id.data(), id.size());
    block[32] = static_cast<uint8_t>(flags);

    FILE* f = std::fopen(library.c_str(), "r+b");
    if (!f) Fail("cannot open " + library);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    // A block already written (the step ran twice on one link) is rewritten
    // in place rather than stacked.
    long at = size;
    if (size >= kAttributeBlockSize) {
        std::vector<uint8_t> tail(kAttributeIdSize);
        std::fseek(f, size - kAttributeBlockSize, SEEK_SET);
        if (std::fread(tail.data(), 1, tail.size(), f) == tail.size() && tail == id)
            at = size - kAttributeBlockSize;
    }
    std::fseek(f, at, SEEK_SET);
    const bool ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    if (std::fclose(f) != 0 || !ok) Fail("cannot write the attribute block to " + library);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "keys") == 0) return WriteKeys(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "attribute") == 0)
        return WriteAttributeBlock(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: quorix_buildtool keys <key-set dir> <out.cpp>\n"
                 "       quorix_buildtool attribute <library> <key-set dir> <flags>\n");
    return 2;
}
