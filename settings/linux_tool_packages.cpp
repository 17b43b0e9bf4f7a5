/*
 * Builds the signed packages, header files and key file for the Linux tool. CreateRSABinFiles
 * checks the configuration, the ISP source's version and the signing library, loads and imports
 * one key pair, then writes into a staged folder that is committed only after each package's kind
 * reads back correctly. Within a signed package the order is fixed: image changes, key block,
 * image signature, digests in the header, header signature, because later steps cover bytes set by
 * earlier ones. BuildSignedRunRecords uses the same block builders, so a run's records have the
 * packages' layout.
 */
#include "settings/linux_tool_packages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "settings/quorix_binding.h"
#include "settings/settings_util.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kSourceFolder = "\\Firmware\\7093\\OriginalFW\\";
// Where the ISP source keeps its default SATA signal values.
constexpr size_t kDefaultSignalAt = 464;
constexpr size_t kDefaultRxEqualizerAt = 479;

using settings_util::Box;
using settings_util::PutU32;

// Reads a source piece: at most limit bytes, exactly `exact` when non-zero.
bool ReadSource(const char* name, uint32_t limit, uint32_t exact, std::vector<uint8_t>& out) {
    const std::string path = platform::fs::ProgramFolder() + kSourceFolder + name;
    // The buffer is zeroed at full length first, so a source shorter than limit is followed by
    // zeros. MakeSignedPackage hashes and writes the whole limit, not the length read.
    out.assign(limit, 0);
    const int read = ReadWholeFile(path.c_str(), out.data(), limit);
    if (read < 0 || (exact != 0 && static_cast<uint32_t>(read) != exact)) {
        Box("WARNNING", "Cannot Open %s", path.c_str());
        return false;
    }
    return true;
}

bool WriteFileIn(const std::string& folder, const char* name, const uint8_t* data,
                 uint32_t length) {
    const std::string path = folder + "/" + name;
    if (!platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(data), length))) {
        Box("WARNNING", "Can't write %s, please check.", path.c_str());
        return false;
    }
    return true;
}

// The 512-byte header file of a kind.
std::vector<uint8_t> HeaderFile(int kind) {
    // Only the first 10 bytes are set here. MakeSignedPackage adds settings from byte 16 on for
    // the DRAM set and pretest kinds; for the others the rest stays zero.
    std::vector<uint8_t> file(kHeaderFileSize, 0);
    static const uint8_t kMp[10] = {0xF0, 0x27, 0, 0, 0, 0, 0, 0x70, 0x01, 0x40};
    static const uint8_t kIsp[10] = {0xF0, 0x27, 0, 0, 0, 0, 0, 0x00, 0x02, 0x80};
    const bool isp = kind == kPackageIsp || kind == kPackageRdtIsp;
    std::memcpy(file.data(), isp ? kIsp : kMp, 10);
    return file;
}

// Covers the five kinds MakeSignedPackage handles. The two key-flag kinds have no header file and
// would get the empty name.
const char* HeaderFileName(int kind) {
    switch (kind) {
        case kPackageDramSet:
            return "DRAMSetH_RSA.bin";
        case kPackagePretest:
            return "PRETH_RSA.bin";
        case kPackageMpisp:
            return "MPISPH_RSA.bin";
        case kPackageIsp:
            return "ISPH_RSA.bin";
        case kPackageRdtIsp:
            return "RDTISPH_RSA.bin";
        default:
            return "";
    }
}

// The key block of a signed-package ISP image and of a boot ISP image.
constexpr uint32_t kIspKeyBlockAt = 655856;
constexpr uint32_t kBootKeyBlockAt = 6576;

// Fills 16 bytes: 4 of magic, 1 with the key set as a single bit (set 2 gives 1 << 2 = 4) and 11
// of 0xFF.
void FillKeyTail(uint8_t* magicAt, int keySet) {
    PutU32(magicAt, kPackageMagic);
    magicAt[4] = static_cast<uint8_t>(1u << keySet);
    std::memset(magicAt + 5, 0xFF, 11);
}

struct PackageContext {
    FirmwareSetConfig& config;
    int keySet;
    std::string folder;
    uint32_t capacity;
    uint8_t defaultSignal[7];
};

int MakeSignedPackage(PackageContext& ctx, int kind) {
    static const struct {
        int kind;
        const char* source;
    } kSources[] = {{kPackageDramSet, "DRAMSET7093.bin"},
                    {kPackageMpisp, "MPISP7093.bin"},
                    {kPackageIsp, "ISP7093.bin"},
                    {kPackageRdtIsp, "ISP_SelfTest.bin"},
                    {kPackagePretest, "PTEST7093.bin"}};
    const char* source = "";
    for (const auto& s : kSources) {
        if (s.kind == kind) source = s.source;
    }
    const uint32_t limit = PackageReadLimit(kind);
    const bool isp = kind == kPackageIsp || kind == kPackageRdtIsp;
    std::vector<uint8_t> image;
    // The ISP kinds need all 656384 bytes, since their key block and signature sit at fixed
    // offsets at the very end. The other kinds may be shorter and are then filled up with zeros.
    if (!ReadSource(source, limit, isp ? kPackageIspImageSize : 0, image)) return 0;

    std::vector<uint8_t> headerFile = HeaderFile(kind);
    uint8_t header[kPackageHeaderSize];
    BuildPackageHeader(kind, ctx.keySet, g_RSAPublicKeyBin, header);
    if (kind == kPackageDramSet) {
        PackDriveSetting(ctx.config.options, headerFile.data() + 16);
    } else if (kind == kPackagePretest) {
        std::vector<uint8_t> boot;
        if (!ReadSource("BootISP7093.bin", kBootIspSize, kBootIspSize, boot)) return 0;
        uint8_t id[32];
        FillSignatureId(id);
        // The key block ends just before byte 6912, where the signed range stops, so it has to be
        // filled before signing.
        FillImageSignatureBlock(boot.data(), id, g_RSAPublicKeyBin, ctx.keySet);
        if (!SignHashOf(boot.data(), kBootSignedLength, boot.data() + kBootSignedLength)) {
            Box("WARNNING", "Boot ISP Sign hash fail!!");
            return 0;
        }
        // 131072 + 14336 = 145408 = 0x23800, so the boot ISP takes exactly the tail of the pretest
        // image. It is copied in after signing, and the image digest further down therefore covers
        // its signature too.
        std::memcpy(image.data() + 131072, boot.data(), kBootIspSize);
        uint8_t dpb[kDriveParamBlockSize];
        BuildDriveParamBlock(ctx.config, ctx.capacity, ctx.defaultSignal, dpb);
        uint8_t* h = headerFile.data();
        // Block bytes 0 to 303 are split: the first 240 go to 16..255 of the header file, the
        // other 64 to 448..511. The fields from block byte 512 on are packed without gaps into
        // 256..392. Block bytes 304 to 511 are zero and are not carried over.
        std::memcpy(h + 16, dpb, 240);
        std::memcpy(h + 256, dpb + 512, 32);
        std::memcpy(h + 288, dpb + 544, 16);
        std::memcpy(h + 304, dpb + 560, 20);
        std::memcpy(h + 324, dpb + 580, 16);
        std::memcpy(h + 340, dpb + 596, 40);
        std::memcpy(h + 380, dpb + 636, 13);
        std::memcpy(h + 448, dpb + 240, 64);
    } else if (isp) {
        // These changes come before the key block, signature and digests, all of which would
        // otherwise describe an older image. The revision is copied out first because
        // BuildCIDStrings is handed the same buffer.
        if (ctx.config.flags.VaviraUpdateOptionToBin) {
            char revision[9] = {};
            std::memcpy(revision, image.data() + 8, 8);
            BuildCIDStrings(ctx.config, image.data());
            BuildIdentifyData(ctx.config, revision, image.data() + 0x20400);
        }
        // Key block and tail end at 655856 + 256 + 16 = 656128, which is kIspSignedLength. The
        // signature covers them and takes the last 256 bytes of the image.
        FillISPSignatureBlock(image.data(), g_RSAPublicKeyBin, ctx.keySet);
        if (!SignHashOf(image.data(), kIspSignedLength, image.data() + kIspSignedLength)) {
            Box("WARNNING", "ISP bottom Sign hash fail!!");
            return 0;
        }
    }
    if (isp) {
        // The image is hashed in two parts, 1024 + 655360 = 656384 bytes, matching the two lengths
        // BuildPackageHeader enters. Both digests come after the image signature because the
        // second part contains it.
        CalcSHA256(image.data(), 1024, header + 48);
        CalcSHA256(image.data() + 1024, 655360, header + 96);
    } else {
        CalcSHA256(image.data(), limit, header + 48);
    }
    // The signed 768 bytes hold the digests, public key, magic and key-set bit, so nothing in them
    // may change afterwards. The signature fills the remaining 256 bytes of the header.
    if (!SignHashOf(header, 768, header + 768)) {
        Box("WARNNING", isp ? "ISP header Sign hash fail!!" : "Sign hash fail!!");
        return 0;
    }
    // The file is the header plus the full read limit: a DRAM set package is 1024 + 7168 = 8192
    // bytes, however short its source was.
    std::vector<uint8_t> package(kPackageHeaderSize + limit);
    std::memcpy(package.data(), header, kPackageHeaderSize);
    std::memcpy(package.data() + kPackageHeaderSize, image.data(), limit);
    if (!WriteFileIn(ctx.folder, PackageFileName(kind), package.data(),
                     static_cast<uint32_t>(package.size()))) {
        return 0;
    }
    return WriteFileIn(ctx.folder, HeaderFileName(kind), headerFile.data(), kHeaderFileSize);
}

int MakeKeyFlagPackage(PackageContext& ctx, int kind) {
    uint8_t header[kPackageHeaderSize];
    BuildPackageHeader(kind, ctx.keySet, g_RSAPublicKeyBin, header);
    // The PSID goes in before signing, so the signature of an unlock package holds for this one
    // PSID only.
    if (kind == kPackageUnlockAccess) std::memcpy(header + 128, ctx.config.options.PSID, 32);
    // A file whose signature failed is not written: it would be refused by
    // every drive.
    if (!SignHashOf(header, 768, header + 768)) {
        Box("Error", "Sign hash fail!!");
        return 0;
    }
    // The PSID is signed but not stored: the file carries 0xFF in its place, and whoever verifies
    // it must put the PSID back before hashing. For the other kind these bytes are 0xFF already.
    std::memset(header + 128, 0xFF, 32);
    return WriteFileIn(ctx.folder, PackageFileName(kind), header, kPackageHeaderSize) ? 1 : 0;
}

// Needs all three key sets, not just the configured one; a set that fails to load ends the whole
// run. The public keys start at bytes 4, 260 and 516, and everything from 772 on stays zero.
int MakeEfuseKeyFile(PackageContext& ctx) {
    uint8_t file[1024] = {};
    PutU32(file, 7);
    for (int set = 0; set < 3; ++set) {
        uint8_t publicKey[kRsaKeyBinSize];
        uint8_t privateKey[kRsaKeyBinSize];
        if (!LoadRSAKeyPair(set, publicKey, privateKey)) return 0;
        std::memcpy(file + 4 + 256 * set, publicKey, kRsaKeyBinSize);
        std::memset(privateKey, 0, sizeof privateKey);
    }
    return WriteFileIn(ctx.folder, "DownloadefuseKey.bin", file, sizeof file) ? 1 : 0;
}

}  // namespace

bool SignHashOf(const uint8_t* data, uint32_t length, uint8_t* signature) {
    uint8_t digest[32];
    if (!CalcSHA256(data, length, digest)) return false;
    // The library reports success as 0. It is given no key here, so it signs with the pair
    // imported beforehand.
    return Sign_Hash != nullptr && Sign_Hash(digest, signature) == 0;
}

void FillISPSignatureBlock(uint8_t* image, const uint8_t publicKey[256], int keySet) {
    std::memcpy(image + kIspKeyBlockAt, publicKey, kRsaKeyBinSize);
    FillKeyTail(image + kIspKeyBlockAt + kRsaKeyBinSize, keySet);
}

void FillImageSignatureBlock(uint8_t* bootImage, const uint8_t id[32], const uint8_t publicKey[256],
                             int keySet) {
    uint8_t* block = bootImage + kBootKeyBlockAt;
    std::memcpy(block, id, 32);
    // The hashed range starts at 7168, behind the 256-byte signature at 6912, so writing the
    // signature later does not upset this digest. The signature in turn covers the digest.
    CalcSHA256(bootImage + 7168, kBootIspSize - 7168, block + 32);
    std::memcpy(block + 64, publicKey, kRsaKeyBinSize);
    FillKeyTail(block + 320, keySet);
}

const char* PackageFileName(int kind) {
    switch (kind) {
        case kPackageDramSet:
            return "DRAMSETPKG_RSA.bin";
        case kPackageMpisp:
            return "MPISPPKG_RSA.bin";
        case kPackageIsp:
            return "ISPPKG_RSA.bin";
        case kPackageRdtIsp:
            return "RDTPKG_RSA.bin";
        case kPackagePretest:
            return "PRETPKG_RSA.bin";
        case kPackageUnlockAccess:
            return "UnlockAccess.bin";
        case kPackageInvalidKeyFlag:
            return "SetInvalidKeyFlag.bin";
        default:
            return "";
    }
}

// For the kinds in kLayouts these numbers must equal the lengths BuildPackageHeader writes;
// otherwise the header would announce a different length than the one hashed and written.
uint32_t PackageReadLimit(int kind) {
    switch (kind) {
        case kPackageDramSet:
            return 0x1C00;
        case kPackageMpisp:
            return 0x28000;
        case kPackageIsp:
        case kPackageRdtIsp:
            return kPackageIspImageSize;
        case kPackagePretest:
            return 0x23800;
        default:
            return 0;
    }
}

void BuildPackageHeader(int kind, int keySet, const uint8_t publicKey[256],
                        uint8_t h[kPackageHeaderSize]) {
    // Whatever is not set below stays 0xFF, including the digest and signature places that callers
    // fill in. The two key-flag kinds carry no image and keep 0xFF in the length fields as well.
    std::memset(h, 0xFF, kPackageHeaderSize);
    static const uint8_t kStart[4] = {0x00, 0x04, 0x00, 0x00};
    std::memcpy(h, kStart, 4);
    const bool isp = kind == kPackageIsp || kind == kPackageRdtIsp;
    // Both ISP kinds store 4 here and their own number at byte 80, so a RDT ISP package has 4 and
    // 7. CheckPackageId depends on this pairing.
    PutU32(h + 32, isp ? 4u : static_cast<uint32_t>(kind));
    if (kind != kPackageUnlockAccess && kind != kPackageInvalidKeyFlag) PutU32(h + 36, 1024);
    static const struct {
        int kind;
        uint32_t length;
        uint8_t address[4];
    } kLayouts[] = {{kPackageDramSet, 0x1C00, {0x00, 0x00, 0x08, 0x40}},
                    {kPackageMpisp, 0x28000, {0xA0, 0x20, 0x04, 0x40}},
                    {kPackagePretest, 0x23800, {0x00, 0x00, 0x02, 0x80}}};
    for (const auto& l : kLayouts) {
        if (l.kind == kind) {
            PutU32(h + 40, l.length);
            std::memcpy(h + 44, l.address, 4);
        }
    }
    if (isp) {
        // Two parts are described: 0x400 bytes, then 655360 bytes. 0x800 agrees with the second
        // part's place in the file, behind the 1024-byte header and the first 1024 image bytes.
        PutU32(h + 40, 0x400);
        PutU32(h + 80, static_cast<uint32_t>(kind));
        PutU32(h + 84, 0x800);
        PutU32(h + 88, 655360);
        static const uint8_t kIspAddress[4] = {0x00, 0x00, 0x02, 0x80};
        std::memcpy(h + 92, kIspAddress, 4);
    }
    std::memcpy(h + 496, publicKey, 256);
    PutU32(h + 752, kPackageMagic);
    h[756] = static_cast<uint8_t>(1u << keySet);
}

// The second byte packs size in bits 0-2, DUALDRAM in bit 3, vendor in bits 4-6 and clock in bit
// 7. Size 5, DUALDRAM 1, vendor 2 and clock 1 give 0x0D | 0x20 | 0x80 = 0xAD.
void PackDriveSetting(const ConfigOptions& o, uint8_t out[2]) {
    out[0] = static_cast<uint8_t>(o.DRAMSetting);
    out[1] = static_cast<uint8_t>(((o.DRAMSize & 7) + o.DUALDRAM * 8) | (o.DRAMVENDOR & 7) * 16 |
                                  o.DRAMCLOCK * 128);
}

void BuildDriveParamBlock(const FirmwareSetConfig& config, uint32_t capacity,
                          const uint8_t defaultSignal[7], uint8_t d[kDriveParamBlockSize]) {
    const ConfigOptions& o = config.options;
    std::memset(d, 0, kDriveParamBlockSize);
    uint8_t block[kParameterBlockSize];
    BuildParameterBlock(config, capacity, defaultSignal, block);
    // Only the first 176 bytes of the parameter block are used; 128 bytes of the flash record
    // follow directly and end at 303.
    std::memcpy(d, block, 176);
    std::memcpy(d + 176, config.flashRecord.bytes + 64, 128);
    std::memcpy(d + 512, o.PSID, 32);
    std::memcpy(d + 544, o.MSID, 16);
    std::memcpy(d + 560, o.SERIALBEGIN, 20);
    // WWN wins over WWN16 when both are set. It turns 16 hex characters into 8 bytes, taking '0'
    // for missing ones: "5002A" with zeros behind it gives the pairs 50, 02, A0 and then 00. WWN16
    // copies the 16 characters unconverted, and with neither set the field stays zero.
    if (o.WWN) {
        for (int i = 0; i < 8; ++i) {
            const char pair[3] = {
                o.WWNStr[2 * i] ? o.WWNStr[2 * i] : '0',
                o.WWNStr[2 * i] && o.WWNStr[2 * i + 1] ? o.WWNStr[2 * i + 1] : '0', 0};
            d[580 + i] = HexPairToByte(pair);
        }
    } else if (o.WWN16) {
        std::memcpy(d + 580, o.WWNStr, 16);
    }
    std::memcpy(d + 596, o.MODELSTRING, 40);
    // The three switches add up as bits: DoRDT together with DoLTS gives 4 | 8 = 12.
    d[636] =
        static_cast<uint8_t>((o.RDTAccessMethod ? 2 : 0) | (o.DoRDT ? 4 : 0) | (o.DoLTS ? 8 : 0));
    d[637] = static_cast<uint8_t>(o.RDTHours);
    // 0 is stored as 0xFF; other settings are shifted by 19, so 1 becomes 20 and 51 becomes 70.
    d[638] = o.RDTTempFailTH == 0 ? 0xFF : static_cast<uint8_t>(o.RDTTempFailTH + 19);
    d[639] = static_cast<uint8_t>(o.LTSSetupTime);
    d[640] = static_cast<uint8_t>(o.LTSTestTime);
    d[641] = o.DownloadNoRaidISP ? 1 : 0;
    d[642] = static_cast<uint8_t>(o.RDTECCFailTH);
    d[643] = static_cast<uint8_t>(o.RDTEraseFailTH);
    d[644] = static_cast<uint8_t>(o.RDTProgramFailTH);
    d[645] = static_cast<uint8_t>(o.RDTLoops);
    d[646] = static_cast<uint8_t>(o.RDTErrCntTH + 1);
    d[647] = static_cast<uint8_t>(o.RDTLoops);
    d[648] = static_cast<uint8_t>(o.RDTSLCErrBitsTH + 1);
}

void FillSignatureId(uint8_t id[32], const uint8_t* given) {
    static const uint8_t kFixed[11] = {0x80, 0x09, 0x15, 0x15, 0x15, 0x54,
                                       0x54, 0x60, 0x00, 0x00, 0x03};
    std::memset(id, 0, 32);
    // A given id must hold 32 bytes; the fixed one is 11 bytes followed by zeros.
    if (given != nullptr) {
        std::memcpy(id, given, 32);
    } else {
        std::memcpy(id, kFixed, sizeof kFixed);
    }
}

int CheckPackageId(const std::string& folder, int kind) {
    uint8_t head[512] = {};
    const std::string path = folder + "/" + PackageFileName(kind);
    FILE* file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) return 0;
    const size_t read = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // A missing file or one under 512 bytes counts as a failed check, the same as a wrong kind.
    if (read != sizeof head) return 0;
    const bool isp = kind == kPackageIsp || kind == kPackageRdtIsp;
    if (isp) return Le32(head + 32) == 4 && Le32(head + 80) == static_cast<uint32_t>(kind);
    return Le32(head + 32) == static_cast<uint32_t>(kind);
}

// The checks run before the staged folder is begun, so a wrong version, absent library or unusable
// key stops the run before any package is written.
int CreateRSABinFiles(FirmwareSetConfig& config, const char* versionField) {
    if (!ConfirmSavedConfig(config)) return 0;
    std::vector<uint8_t> isp;
    if (!ReadSource("ISP7093.bin", kPackageIspImageSize, 0, isp)) return 0;
    // The field's text as the image stores a revision: 8 characters, blank-padded.
    char version[9] = {};
    // "AB12" becomes "AB12" and four blanks, a longer text is cut to 8 characters, and a null
    // field compares as 8 blanks.
    std::snprintf(version, sizeof version, "%-8.8s", versionField ? versionField : "");
    // The image holds the revision in two places, and both must match the field.
    if (std::memcmp(version, isp.data() + 8, 8) != 0 ||
        std::memcmp(version, isp.data() + 344, 8) != 0) {
        ui::MessageBox("Please Check FW Version(G).", "Warnning!", ui::MB_OK | ui::MB_ICONWARNING);
        return 0;
    }
    if (Import_PrivateKey == nullptr || Destory_Private_Public_Keypair == nullptr ||
        Sign_Hash == nullptr) {
        Box("Error", "MSSHA256DLL is not loaded, the packages can't be signed.");
        return 0;
    }
    PackageContext ctx{config, NormalizeKeySet(config.options.PublicKey), {}, 0, {}};
    if (!CalcCapacitySectors(config.options, &ctx.capacity)) {
        Box("ERROR", "The capacity setting gives no sector count, please check.");
        return 0;
    }
    // Six values come from bytes 464 to 469 and the seventh from byte 479, the same picks
    // BuildSignedRunRecords makes.
    std::memcpy(ctx.defaultSignal, isp.data() + kDefaultSignalAt, 6);
    ctx.defaultSignal[6] = isp[kDefaultRxEqualizerAt];

    std::memset(g_RSAPublicKeyBin, 0, sizeof g_RSAPublicKeyBin);
    std::memset(g_RSAPrivateKeyBin, 0, sizeof g_RSAPrivateKeyBin);
    if (!LoadRSAKeyPair(ctx.keySet, g_RSAPublicKeyBin, g_RSAPrivateKeyBin)) return 0;
    // The library's earlier pair is removed before the import. Both steps must succeed before the
    // first SignHashOf call, which relies on the imported pair.
    if (Destory_Private_Public_Keypair() != 0) {
        ui::MessageBox("Delete original key pair fail!", "Error", ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }
    if (Import_PrivateKey(g_RSAPrivateKeyBin, g_RSAPublicKeyBin) != 0) {
        ui::MessageBox("Import private fail!", "Error", ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }

    platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\File For Linux Tool");
    StagedFolder staged(platform::fs::ProgramFolder() + "\\File For Linux Tool\\RSABin");
    if (!staged.Begin()) return 0;
    // All writers and the read-back check below use the staging path. Each early return skips
    // Commit, which is the only way to a result of success.
    ctx.folder = staged.Path();
    for (int kind :
         {kPackageMpisp, kPackageDramSet, kPackagePretest, kPackageIsp, kPackageRdtIsp}) {
        if (!MakeSignedPackage(ctx, kind)) return 0;
    }
    for (int kind : {kPackageUnlockAccess, kPackageInvalidKeyFlag}) {
        if (!MakeKeyFlagPackage(ctx, kind)) return 0;
    }
    if (!MakeEfuseKeyFile(ctx)) return 0;
    for (int kind : {kPackageDramSet, kPackageMpisp, kPackageIsp, kPackageRdtIsp, kPackagePretest,
                     kPackageUnlockAccess, kPackageInvalidKeyFlag}) {
        if (!CheckPackageId(ctx.folder, kind)) {
            Box("WARNNING", "Check %s ID fail ", PackageFileName(kind));
            return 0;
        }
    }
    return staged.Commit();
}

RunRecords BuildSignedRunRecords(const FirmwareSetConfig& config, uint8_t dramSetOption[2],
                                 uint8_t pretestKey[kDriveParamBlockSize]) {
    // Both records are cleared before anything can fail and filled only after the last check, so a
    // caller never gets one record without the other.
    std::memset(dramSetOption, 0, 2);
    std::memset(pretestKey, 0, kDriveParamBlockSize);
    uint32_t capacity = 0;
    if (!CalcCapacitySectors(config.options, &capacity)) return RunRecords::kNoCapacity;
    // The signal values the packages were built with: the ISP source's own,
    // where the configuration does not set them.
    std::string isp;
    // The size test asks for 464 + 16 = 480 bytes, just enough for the last byte read, at 479.
    if (!platform::fs::ReadFile(platform::fs::ProgramFolder() + kSourceFolder + "ISP7093.bin",
                                isp) ||
        isp.size() < kDefaultSignalAt + 16) {
        return RunRecords::kNoIspSource;
    }
    uint8_t defaultSignal[7];
    std::memcpy(defaultSignal, isp.data() + kDefaultSignalAt, 6);
    defaultSignal[6] = static_cast<uint8_t>(isp[kDefaultRxEqualizerAt]);
    PackDriveSetting(config.options, dramSetOption);
    BuildDriveParamBlock(config, capacity, defaultSignal, pretestKey);
    return RunRecords::kBuilt;
}
