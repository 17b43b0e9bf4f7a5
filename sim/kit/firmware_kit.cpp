/*
 * Builds a kit folder of synthetic VX7093 firmware, with keys and libraries beside it.
 * MakeFirmwarePieces composes the images in memory: Piece makes most of them, IspPiece the two ISP
 * files, and both fill their code areas from a seed so that the same inputs give the same bytes.
 * WriteFirmwareKit writes the images to disk, packs them into Package.pkg, then adds the key sets
 * and libraries; WriteKit runs the settings step before it. The first failure ends the run without
 * removing what was already written.
 */
#include "sim/kit/firmware_kit.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "sim/drive/key_hex.h"
#include "sim/kit/kit_folder.h"
#include "sim/kit/settings_kit.h"
#include "sim/package/package_writer.h"

namespace simkit {
namespace {

constexpr const char* kSourceFolder = "/Firmware/7093/OriginalFW/";

// Layout of the kit's pieces (see KitCssDefinition).
constexpr uint32_t kPieceHeaderSize = 32;
// These sizes include the 32-byte piece header and have counterparts in KitCssDefinition:
// kMpispSize 0x28000 less 0x20 is MPISPSize 0x27FE0, and kDramSetSize 0x1C00 less 0x20 is the
// DRAMSET ImageSize 0x1BE0. The SHIM ImageSize is the full 0x8000.
constexpr uint32_t kShimSize = 0x8000;
constexpr uint32_t kDramSetSize = 0x1C00;
constexpr uint32_t kMpispSize = 0x28000;
constexpr uint32_t kPretestSize = 0x1E000;
constexpr uint32_t kBootIspSize = 14336;
constexpr uint32_t kIspFileSize = 656384;
constexpr uint32_t kSpiSize = 0x200000;
// Inside a raw ISP file.
constexpr uint32_t kIspIdentifyAt = 0x20400;
constexpr uint32_t kIspKeyAt = 516032;
constexpr uint32_t kIspDigestAt = 516064;
constexpr uint32_t kIspBodyEnd = 655360;  // the signed-package key block lies behind

// Returns false in every case, so a caller can set the message and leave in one statement; a null
// failure drops the text.
bool Fail(std::string* failure, std::string text) {
    if (failure) *failure = std::move(text);
    return false;
}

// Little-endian whatever the host's byte order: 0x80020000 is stored as 00 00 02 80. The string
// must already reach at + 4, since nothing here grows it.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string Sha256(std::string_view data) {
    unsigned char digest[32];
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), 32);
}

// Deterministic filler for code areas: SHA-256 in counter mode over a seed,
// so every kit holds the same bytes.
void FillCode(std::string& s, size_t from, size_t to, std::string_view seed) {
    uint32_t counter = 0;
    // Each 32-byte step hashes the seed with the counter appended in decimal, "ISP70930" then
    // "ISP70931"; the last block is cut to fit when the range is no multiple of 32.
    for (size_t at = from; at < to; at += 32, ++counter) {
        std::string block = Sha256(std::string(seed) + std::to_string(counter));
        std::memcpy(s.data() + at, block.data(), std::min<size_t>(32, to - at));
    }
}

// A piece: a 32-byte header ("VXFW", bin type, body length, load address,
// the version text, the first 8 bytes of the body's SHA-256), then the body.
std::string Piece(uint32_t size, uint32_t type, uint32_t address, std::string_view seed) {
    std::string s(size, '\0');
    FillCode(s, kPieceHeaderSize, size, seed);
    std::memcpy(s.data(), "VXFW", 4);
    PutU32(s, 4, type);
    PutU32(s, 8, size - kPieceHeaderSize);
    PutU32(s, 12, address);
    // This is the kit's fixed revision; the one passed to MakeFirmwarePieces reaches the ISP files
    // only.
    std::memcpy(s.data() + 16, kKitFirmwareRevision, 8);
    // Must follow FillCode, as it covers the body; the header lies outside the hashed range, so
    // the fields above can change without affecting it.
    std::memcpy(s.data() + 24, Sha256(std::string_view(s).substr(kPieceHeaderSize)).data(), 8);
    return s;
}

// The ATA IDENTIFY template the firmware answers with until the builder
// writes its fields.
void PutIdentifyTemplate(std::string& s, size_t at) {
    // Replaces whatever filler lay there, so it must run after FillCode. IDENTIFY is an array of
    // 256 little-endian words, word n at byte 2n; word 255 thus ends the 512 bytes.
    std::memset(s.data() + at, 0, 512);
    auto word = [&](int index, uint32_t value) { PutU16(s, at + 2 * index, value); };
    word(0, 0x0040);
    word(1, 16383);
    word(3, 16);
    word(6, 63);
    word(47, 0x8010);
    word(49, 0x2F00);
    word(53, 0x0007);
    word(63, 0x0007);
    word(64, 0x0003);
    word(75, 31);
    word(76, 0x050E);
    word(80, 0x07F0);
    word(82, 0x746B);
    word(83, 0x7D09);
    word(84, 0x6163);
    word(88, 0x407F);
    word(217, 1);
    word(255, 0x00A5);
}

// A raw ISP file: the CID front (1024 bytes), the body with the IDENTIFY
// template, the ISP key and the keyed digest over key and file.
std::string IspPiece(std::string_view seed, const std::string& ispKey, const char* revision) {
    std::string s(kIspFileSize, '\0');
    // The filler starts behind the 1024-byte front and covers the places of the IDENTIFY template,
    // the key and the digest, so those have to be written after it.
    FillCode(s, 1024, kIspBodyEnd, seed);
    std::memcpy(s.data(), "VX7093IS", 8);
    // The revision must hold at least 8 characters, as 8 bytes are copied here and again at offset
    // 344.
    std::memcpy(s.data() + 8, revision, 8);
    PutU32(s, 16, kIspBodyEnd);
    PutU32(s, 20, 0x80020000);
    std::memset(s.data() + 24, 0, 1000);
    std::memcpy(s.data() + 344, revision, 8);
    s[352] = 0x40;
    // Default SATA Tx signal values and the Rx equaliser.
    const unsigned char signal[6] = {0x15, 0x15, 0x15, 0x54, 0x54, 0x60};
    std::memcpy(s.data() + 464, signal, 6);
    s[479] = 0x03;
    PutIdentifyTemplate(s, kIspIdentifyAt);
    std::memset(s.data() + 515056, 0, 32);
    std::memcpy(s.data() + kIspKeyAt, ispKey.data(), 32);
    // The digest is taken with its own field zeroed, over the key followed by the whole file,
    // which already contains the key. Recomputing it means blanking these 32 bytes first, and a
    // later change to the file makes it stale, so this step comes last.
    std::memset(s.data() + kIspDigestAt, 0, 32);
    std::memcpy(s.data() + kIspDigestAt, Sha256(ispKey + s).data(), 32);
    return s;
}

// Hex digits of a key-set file (white space and '#' lines ignored).
bool ReadHexFile(const std::string& path, size_t size, std::string& out) {
    std::string text;
    if (!platform::fs::ReadFile(path, text)) return false;
    std::optional<std::string> bytes = sim::KeyHexBytes(text, size);
    if (!bytes) return false;
    out = std::move(*bytes);
    return true;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
// Clears the number before freeing it, since one of them is the private exponent d.
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};

// Gives OpenSSL an empty password, so that an encrypted key does not bring up the terminal prompt
// of its default callback.
int NoPassword(char*, int, int, void*) {
    return 0;
}

// n and d of a PEM RSA-2048 key, 256 bytes big-endian each.
bool RsaKeyBins(const std::string& pemPath, std::string& n256, std::string& d256) {
    std::string pem;
    if (!platform::fs::ReadFile(pemPath, pem)) return false;
    // The BIO reads from pem's own memory without copying, so pem has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassword, nullptr));
    if (!key) return false;
    // Starting from null makes OpenSSL allocate the numbers, which this function then owns; they
    // are wrapped before the null check so that one is freed even if the other is absent.
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d);
    std::unique_ptr<BIGNUM, BnFree> nHeld(n), dHeld(d);
    if (!n || !d) return false;
    n256.assign(256, '\0');
    d256.assign(256, '\0');
    // Shorter numbers are padded with leading zeros to 256 bytes; one that needs more makes the
    // call return -1, so a key above 2048 bits is refused.
    return BN_bn2binpad(n, reinterpret_cast<unsigned char*>(n256.data()), 256) == 256 &&
           BN_bn2binpad(d, reinterpret_cast<unsigned char*>(d256.data()), 256) == 256;
}

bool Write(const std::string& path, std::string_view data, std::string* failure) {
    if (platform::fs::WriteFileAtomic(path, data)) return true;
    return Fail(failure,
                "Can't write " + path + ", error " + std::to_string(platform::GetLastError()));
}

}  // namespace

FirmwareKitSources DefaultFirmwareKitSources() {
    FirmwareKitSources sources;
    sources.keyDir = MASTREL_KIT_KEY_DIR;
    sources.quorixLibrary = MASTREL_KIT_QUORIX_LIBRARY;
    sources.signingLibrary = MASTREL_KIT_SIGNING_LIBRARY;
    return sources;
}

std::string KitCssDefinition() {
    // The MPISP ImageSize is the sum of its two parts: 0x27FE0 + 0x21000 = 0x48FE0.
    return "; Header layout of the VX7093 firmware set bins\r\n"
           "[SHIM]\r\nHeaderLen=0x200\r\nImageSize=0x8000\r\nAddr=0x40010000\r\n"
           "[DRAMSET]\r\nHeaderLen=0x200\r\nImageSize=0x1BE0\r\nAddr=0x40080000\r\n"
           "[MPISP]\r\nHeaderLen=0x400\r\nImageSize=0x48FE0\r\nAddr=0x400420A0\r\n"
           "MPISPSize=0x27FE0\r\nPRETSize=0x21000\r\n"
           "[CID]\r\nHeaderLen=0x400\r\nImageSize=0x1FC00\r\nAddr=0x80000000\r\n"
           "[ISP]\r\nHeaderLen=0x400\r\nImageSize=0xA0000\r\n"
           "[RDT]\r\nHeaderLen=0x400\r\nImageSize=0xA0000\r\nAddr=0x80020000\r\n";
}

std::vector<KitPiece> MakeFirmwarePieces(const std::string& keyDir, std::string* failure,
                                         const char* revision) {
    std::string ispKey;
    if (!ReadHexFile(keyDir + "/isp_key.hex", 32, ispKey)) {
        Fail(failure, "Can't read the ISP key " + keyDir + "/isp_key.hex");
        return {};
    }
    std::string boot = Piece(kBootIspSize, 2, 0x80020000, "BootISP7093");
    // The boot ISP's key block (filled when it is packaged) starts empty.
    std::memset(boot.data() + 6576, 0, 7168 - 6576);
    std::vector<KitPiece> pieces = {
        {"Shim7093.bin", Piece(kShimSize, 8, 0x40010000, "Shim7093")},
        {"DRAMSET7093.bin", Piece(kDramSetSize, 1, 0x40080000, "DRAMSET7093")},
        {"MPISP7093.bin", Piece(kMpispSize, 2, 0x400420A0, "MPISP7093")},
        {"MPISP_Debug.bin", Piece(kMpispSize, 2, 0x400420A0, "MPISP_Debug")},
        {"PTEST7093.bin", Piece(kPretestSize, 2, 0x40020000, "PTEST7093")},
        {"PTEST7093_2P.bin", Piece(kPretestSize, 2, 0x40020000, "PTEST7093_2P")},
        {"BootISP7093.bin", std::move(boot)},
        {"ISP7093.bin", IspPiece("ISP7093", ispKey, revision)},
        {"ISP_SelfTest.bin", IspPiece("ISP_SelfTest", ispKey, revision)},
        {"SPI7093.bin", Piece(kSpiSize, 0, 0, "SPI7093")},
    };
    return pieces;
}

int WriteFirmwareKit(const std::string& folder, const FirmwareKitSources& sources,
                     std::string* failure) {
    for (const char* sub :
         {"/Firmware/7093/OriginalFW", "/Quorix", "/RSAKey/A", "/RSAKey/B", "/RSAKey/C"}) {
        if (!MakeKitFolder(folder + sub, failure)) return 0;
    }
    const std::vector<KitPiece> pieces = MakeFirmwarePieces(sources.keyDir, failure);
    if (pieces.empty()) return 0;
    const std::string cssDef = KitCssDefinition();
    std::vector<sim::package::PackageFile> packaged;
    for (const KitPiece& piece : pieces) {
        if (!Write(folder + kSourceFolder + piece.name, piece.data, failure)) return 0;
        // The SPI image is optional and large: it stays out of the package.
        if (piece.name != "SPI7093.bin") {
            // Package entries use backslash paths, while the files on disk take forward slashes.
            packaged.push_back({"Firmware\\7093\\OriginalFW\\" + piece.name, piece.data});
        }
    }
    packaged.push_back({"Firmware\\7093\\CSSDef.SET", cssDef});
    if (!Write(folder + "/Firmware/7093/CSSDef.SET", cssDef, failure)) return 0;

    // factory_private.pem is copied into the kit, whereas package_private.pem is only handed to
    // WritePackage.
    std::string pem, packageKey;
    if (!platform::fs::ReadFile(sources.keyDir + "/factory_private.pem", pem) ||
        !platform::fs::ReadFile(sources.keyDir + "/package_private.pem", packageKey)) {
        return Fail(failure, "Can't read the private keys of " + sources.keyDir);
    }
    if (!Write(folder + "/Quorix/private.pem", pem, failure)) return 0;
    std::string error;
    if (!sim::package::WritePackage(folder + "/Package.pkg", packaged, packageKey, &error)) {
        return Fail(failure, "Can't write Package.pkg: " + error);
    }
    for (const char* set : {"A", "B", "C"}) {
        std::string n, d;
        std::string lower(1, static_cast<char>(std::tolower(set[0])));
        // Set A comes from rsakey_a.pem; its modulus n becomes public.bin and its private exponent
        // d private.bin, 256 raw bytes each.
        if (!RsaKeyBins(sources.keyDir + "/rsakey_" + lower + ".pem", n, d)) {
            return Fail(failure,
                        "Can't read key set " + std::string(set) + " of " + sources.keyDir);
        }
        const std::string base = folder + "/RSAKey/" + set;
        if (!Write(base + "/public.bin", n, failure) || !Write(base + "/private.bin", d, failure)) {
            return 0;
        }
    }
    struct Library {
        // A reference is enough, as sources outlives the loop; the target path is built on the
        // spot and has to be owned.
        const std::string& from;
        std::string to;
    };
    for (const Library& lib : {Library{sources.quorixLibrary, folder + "/Quorix/libQuorix.so"},
                               Library{sources.signingLibrary, folder + "/libMSSHA256DLL.so"}}) {
        // An empty path leaves that library out without failing.
        if (lib.from.empty()) continue;
        if (!platform::fs::CopyFile(lib.from, lib.to, false)) {
            return Fail(failure, "Can't copy " + lib.from + " to " + lib.to);
        }
    }
    return 1;
}

int WriteKit(const std::string& folder, const FirmwareKitSources& sources, std::string* failure) {
    // Settings go first, and && skips the firmware when they fail.
    return WriteSettingsKit(folder, failure) && WriteFirmwareKit(folder, sources, failure) ? 1 : 0;
}

}  // namespace simkit
