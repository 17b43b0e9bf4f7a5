/*
 * Turns a list of named byte strings into one signed package: a header padded to whole sectors,
 * the contents back to back in list order, then the signature. LayOut checks names and sizes
 * before it writes a byte, Sign works on the finished body, and Build joins the two for
 * WritePackage. The steps share no state: each returns nothing or false on failure, with the
 * reason in *error, and the next one is then not tried.
 */
#include "sim/package/package_writer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/fs.h"
#include "quorix/package_format.h"

namespace sim::package {

namespace {

constexpr size_t kSectorSize = quorix::kPackageSectorSize;
constexpr size_t kSignatureSize = quorix::kPackageSignatureSize;

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Writes the low 32 bits, lowest byte first, over four bytes that must already exist: 0x0201
// becomes 01 02 00 00. Higher bits are dropped, hence the size checks in LayOut.
void PutU32(std::string& out, size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Answers an empty password; without a callback OpenSSL would stop and ask for one on the terminal
// when the key is encrypted.
int NoPassword(char*, int, int, void*) {
    return 0;
}

}  // namespace

std::optional<std::string> LayOut(const std::vector<PackageFile>& files, std::string* error) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // Two 4-byte numbers, then two more for each file, then the names: two files with names of 20
    // and 10 bytes need 8 + 16 + 30 = 54 bytes.
    uint64_t headerLength = 8 + 8 * uint64_t{files.size()};
    uint64_t dataLength = 0;
    for (const auto& file : files) {
        if (!quorix::IsSafePackageName(file.name)) {
            Fail(error, "package name refused: \"" + file.name + "\"");
            return std::nullopt;
        }
        if (file.data.size() > kMax) {
            Fail(error, "file too large for a package: \"" + file.name + "\"");
            return std::nullopt;
        }
        headerLength += file.name.size();
        dataLength += file.data.size();
    }
    // Rounds up; a header that just fills its sectors gets no further one.
    const uint64_t sectors = (headerLength + kSectorSize - 1) / kSectorSize;
    if (files.size() > kMax || sectors > kMax) {
        Fail(error, "too many files for a package");
        return std::nullopt;
    }

    std::string body(sectors * kSectorSize, '\0');
    body.reserve(body.size() + dataLength + kSignatureSize);
    PutU32(body, 0, sectors);
    PutU32(body, 4, files.size());
    size_t namePos = 8 + 8 * files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        PutU32(body, 8 + 8 * i, files[i].data.size());
        PutU32(body, 12 + 8 * i, files[i].name.size());
        // Replaces as many bytes as it puts in, so the padded header keeps its length.
        body.replace(namePos, files[i].name.size(), files[i].name);
        namePos += files[i].name.size();
    }
    for (const auto& file : files) body += file.data;
    return body;
}

std::optional<std::string> Sign(std::string_view body, std::string_view privateKeyPem,
                                std::string* error) {
    // The length goes to OpenSSL as an int, where a negative one would mean a C string.
    if (privateKeyPem.empty() ||
        privateKeyPem.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        Fail(error, "no private key");
        return std::nullopt;
    }
    BIO* bio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        bio ? PEM_read_bio_PrivateKey(bio, nullptr, NoPassword, nullptr) : nullptr);
    BIO_free(bio);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) != 2048) {
        Fail(error, "the private key is not a readable RSA-2048 PEM key");
        return std::nullopt;
    }

    unsigned char digest[32];
    unsigned digestLength = 0;
    std::string signature(kSignatureSize, '\0');
    size_t signatureLength = signature.size();
    // EVP_PKEY_sign does not hash its input; naming SHA-256 only makes it wrap the 32 bytes in
    // that DigestInfo.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The signed value is the digest of the digest.
    const bool ok =
        EVP_Digest(body.data(), body.size(), digest, &digestLength, EVP_sha256(), nullptr) == 1 &&
        EVP_Digest(digest, sizeof digest, digest, &digestLength, EVP_sha256(), nullptr) == 1 &&
        ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()),
                      &signatureLength, digest, sizeof digest) == 1 &&
        signatureLength == kSignatureSize;
    if (!ok) {
        Fail(error, "signing failed");
        return std::nullopt;
    }
    return signature;
}

std::optional<std::string> Build(const std::vector<PackageFile>& files,
                                 std::string_view privateKeyPem, std::string* error) {
    auto body = LayOut(files, error);
    if (!body) return std::nullopt;
    // Signed before the append, so the signature covers header and contents but not itself.
    auto signature = Sign(*body, privateKeyPem, error);
    if (!signature) return std::nullopt;
    *body += *signature;
    return body;
}

bool WritePackage(std::string_view path, const std::vector<PackageFile>& files,
                  std::string_view privateKeyPem, std::string* error) {
    auto package = Build(files, privateKeyPem, error);
    if (!package) return false;
    if (!platform::fs::WriteFileAtomic(path, *package))
        return Fail(error, "cannot write " + std::string(path));
    return true;
}

}  // namespace sim::package
