#include "settings/image_patchers.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devio/ata_text.h"
#include "devio/byte_helpers.h"
#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_reply.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "settings/firmware_set.h"

namespace {

constexpr const char* kCssIsp = "\\CSS\\ISP7093.bin";

// Where a patch writes inside one kind of bin: at data + at, count bytes.
struct Spot {
    uint32_t binType;
    uint64_t at;  // from the bin's data (its header skipped)
    uint64_t count;
};

uint64_t DataStart(const CssBinRef& bin) {
    // The parameter block of an MPISP bin sits behind a fixed 32-byte header.
    return bin.type == kBinMpisp ? uint64_t{bin.offset} + kParameterBlockAt
                                 : uint64_t{bin.offset} + bin.headerLength;
}

// The bins of the image when every spot of every matching bin lies inside
// it; otherwise false and nothing may be written.
bool Prepare(uint8_t* image, uint32_t size, std::initializer_list<Spot> spots,
             std::vector<CssBinRef>& bins) {
    if (!ListCssBins(image, size, bins)) return false;
    for (const CssBinRef& bin : bins) {
        for (const Spot& spot : spots) {
            if (bin.type == spot.binType && DataStart(bin) + spot.at + spot.count > size) {
                return false;
            }
        }
    }
    return true;
}

template <class Fn>
int ForEachBin(uint8_t* image, uint32_t size, std::initializer_list<Spot> spots, Fn write) {
    std::vector<CssBinRef> bins;
    if (!Prepare(image, size, spots, bins)) return 0;
    for (const CssBinRef& bin : bins) write(bin, image + DataStart(bin));
    return 1;
}

// The ports that personalise the set's ISP file take turns.
std::mutex& CssIspFileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

int PatchImageWWN(uint8_t* image, uint32_t size, const char* wwnText) {
    uint8_t bytes[16] = {};
    const size_t length = wwnText ? strnlen(wwnText, 64) : 0;
    for (size_t i = 0; i < 16 && 2 * i + 1 < length; ++i) {
        const char* pair = wwnText + 2 * i;
        if (!IsHexChar(pair[0]) || !IsHexChar(pair[1])) break;
        bytes[i] = HexPairToByte(pair);
    }
    return ForEachBin(image, size,
                      {{kBinCid, kCidWwnFlagAt, 1}, {kBinIsp, kIdentifyAt + kIdentifyWwnAt, 16}},
                      [&](const CssBinRef& bin, uint8_t* data) {
                          if (bin.type == kBinCid) data[kCidWwnFlagAt] |= 0x40;
                          if (bin.type != kBinIsp) return;
                          uint8_t* out = data + kIdentifyAt + kIdentifyWwnAt;
                          SwapBytePairs(bytes, out, 16);
                      });
}

int PatchImageModelName(uint8_t* image, uint32_t size, const char* model) {
    return ForEachBin(image, size,
                      {{kBinCid, kCidModelAt, kModelNameLength},
                       {kBinIsp, kIdentifyAt + kIdentifyModelAt, kModelNameLength}},
                      [&](const CssBinRef& bin, uint8_t* data) {
                          if (bin.type == kBinCid)
                              PutSwappedText(data + kCidModelAt, model, kModelNameLength);
                          if (bin.type == kBinIsp) {
                              PutSwappedText(data + kIdentifyAt + kIdentifyModelAt, model,
                                             kModelNameLength);
                          }
                      });
}

int SetParamBlockFlag(uint8_t* image, uint32_t size) {
    return ForEachBin(image, size, {{kBinMpisp, kParamFlagAt, 1}},
                      [](const CssBinRef& bin, uint8_t* block) {
                          if (bin.type == kBinMpisp) block[kParamFlagAt] |= 0x01;
                      });
}

int PatchParamBlockFromSystemData(uint8_t* image, uint32_t size,
                                  const uint8_t systemData[kSystemDataSize]) {
    const uint8_t* r = systemData + 384;
    const uint8_t values[5] = {r[56], r[66], r[107], r[67], static_cast<uint8_t>(r[99] & 0x20)};
    return ForEachBin(image, size, {{kBinMpisp, kParamDriveValuesAt, sizeof values}},
                      [&](const CssBinRef& bin, uint8_t* block) {
                          if (bin.type == kBinMpisp) {
                              std::memcpy(block + kParamDriveValuesAt, values, sizeof values);
                          }
                      });
}

int PatchImageFromDrive(CmdStatus* status, DriveHandle handle, TransportMode transportMode,
                        uint8_t* image, uint32_t size, std::string* problem) {
    std::vector<uint8_t> reply(1024, 0);
    std::vector<uint8_t> systemData(kSystemDataSize, 0);
    // The values go down with the MPISP in place of the drive's own: a
    // reply the one way in refused fails the read, and the caller is told
    // why rather than sending zeros, 0xFF or noise as them.
    auto failed = [problem](const char* what) {
        const char* why = LastRefusedVendorReply();
        if (problem != nullptr && why != nullptr) *problem = std::string(what) + " " + why;
        return 0;
    };
    if (!ReadFlashID(status, handle, reply.data(), 1024, transportMode)) return failed("flash ID");
    if (reply[4] == 4) {
        const uint16_t block = static_cast<uint16_t>(reply[564] << 8 | reply[565]);
        if (!ReadSystemDataAs(ReplyKind::kProducedSystemPage7093, status, handle, block, 0, 0, 0x11,
                              systemData.data(), kSystemDataSize, transportMode)) {
            return failed("system page");
        }
    }
    return PatchParamBlockFromSystemData(image, size, systemData.data());
}

int PatchImageVendor32(uint8_t* image, uint32_t size, const uint8_t psid[kPsidLength]) {
    return ForEachBin(image, size, {{kBinCid, kCidPsidAt, kPsidLength}},
                      [&](const CssBinRef& bin, uint8_t* data) {
                          if (bin.type == kBinCid)
                              std::memcpy(data + kCidPsidAt, psid, kPsidLength);
                      });
}

int PatchImageField16(uint8_t* image, uint32_t size, const uint8_t msid[kMsidLength]) {
    return ForEachBin(image, size, {{kBinCid, kCidMsidAt, kMsidLength}},
                      [&](const CssBinRef& bin, uint8_t* data) {
                          if (bin.type == kBinCid)
                              std::memcpy(data + kCidMsidAt, msid, kMsidLength);
                      });
}

namespace {

// The first CID and the first ISP bin of an image; false when it lacks one.
bool FindMergeBins(uint8_t* image, uint32_t size, CssBinRef& cid, CssBinRef& isp) {
    std::vector<CssBinRef> bins;
    if (image == nullptr || !ListCssBins(image, size, bins)) return false;
    const CssBinRef* foundCid = nullptr;
    const CssBinRef* foundIsp = nullptr;
    for (const CssBinRef& bin : bins) {
        if (bin.type == kBinCid && foundCid == nullptr) foundCid = &bin;
        if (bin.type == kBinIsp && foundIsp == nullptr) foundIsp = &bin;
    }
    if (foundCid == nullptr || foundIsp == nullptr) return false;
    cid = *foundCid;
    isp = *foundIsp;
    return true;
}

}  // namespace

uint32_t DriveIspBytesNeeded(const uint8_t* image, uint32_t size) {
    CssBinRef cid{}, isp{};
    // Only read: the table's entries are not written through.
    if (!FindMergeBins(const_cast<uint8_t*>(image), size, cid, isp)) return 0;
    return kDriveIspHeadSize + isp.imageSize;
}

const char* DriveIspReadBackProblem(const uint8_t* image, uint32_t size, const uint8_t* drive,
                                    uint32_t driveSize) {
    CssBinRef cid{}, isp{};
    if (drive == nullptr || !FindMergeBins(const_cast<uint8_t*>(image), size, cid, isp)) {
        return "the image has no CID and ISP bin to take it";
    }
    if (driveSize < kDriveIspHeadSize + isp.imageSize) return "it is shorter than the image's ISP";
    if (AllBytesAre(drive, kDriveIspHeadSize, 0xFF)) return "its head reads erased";
    if (AllBytesAre(drive, kDriveIspHeadSize, 0x00)) return "its head reads blank";
    // The key lies this far into the bin's data, and so into the code.
    if (kIspBinKeyAt >= isp.headerLength &&
        uint64_t{kIspBinKeyAt} - isp.headerLength + kIspKeySize <= isp.imageSize) {
        const uint32_t at = kIspBinKeyAt - isp.headerLength;
        const uint8_t* key = image + isp.offset + isp.headerLength + at;
        const bool keyed =
            !AllBytesAre(key, kIspKeySize, 0x00) && !AllBytesAre(key, kIspKeySize, 0xFF);
        if (keyed && std::memcmp(drive + kDriveIspHeadSize + at, key, kIspKeySize) != 0) {
            return "its code lacks the ISP key";
        }
    }
    // The bin takes the drive's code whole, or nothing of it: a shorter own
    // length would leave bytes in the bin that no digest speaks for.
    if (const uint32_t own = Le32(drive + kIspOwnLengthAt); own != isp.imageSize) {
        return own > isp.imageSize ? "its own length is longer than the image's ISP"
                                   : "its own length is shorter than the image's ISP";
    }
    // A page erased or cut short anywhere, however the rest reads.
    return IspOwnProblem(drive, driveSize);
}

const char* IspOwnProblem(const uint8_t* raw, uint32_t rawSize) {
    if (raw == nullptr || rawSize < kDriveIspHeadSize) return "it holds no head";
    const uint64_t whole = uint64_t{kDriveIspHeadSize} + Le32(raw + kIspOwnLengthAt);
    if (whole > rawSize) return "it is shorter than its own length";
    if (whole < uint64_t{kIspOwnDigestAt} + kIspOwnDigestSize) {
        return "its own length ends before its digest";
    }
    uint8_t digest[kIspOwnDigestSize];
    if (!IspOwnDigest(raw, rawSize, digest)) return "its digest cannot be computed";
    if (std::memcmp(digest, raw + kIspOwnDigestAt, kIspOwnDigestSize) != 0) {
        return "its own digest does not match it";
    }
    return nullptr;
}

int IspOwnDigest(const uint8_t* raw, uint32_t rawSize, uint8_t digest[kIspOwnDigestSize]) {
    if (raw == nullptr || rawSize < kDriveIspHeadSize) return 0;
    const uint64_t whole = uint64_t{kDriveIspHeadSize} + Le32(raw + kIspOwnLengthAt);
    if (whole > rawSize || whole < uint64_t{kIspOwnDigestAt} + kIspOwnDigestSize) return 0;
    // The key, then the ISP with its digest's bytes zeroed.
    std::vector<uint8_t> keyed(kIspKeySize + static_cast<size_t>(whole));
    std::memcpy(keyed.data(), raw + kIspOwnKeyAt, kIspKeySize);
    std::memcpy(keyed.data() + kIspKeySize, raw, static_cast<size_t>(whole));
    std::memset(keyed.data() + kIspKeySize + kIspOwnDigestAt, 0, kIspOwnDigestSize);
    return CalcSHA256(keyed.data(), static_cast<uint32_t>(keyed.size()), digest);
}

int RenewIspOwnDigest(uint8_t* image, uint32_t size) {
    CssBinRef cid{}, isp{};
    if (!FindMergeBins(image, size, cid, isp)) return 0;
    if (cid.imageSize < kDriveIspHeadSize) return 1;
    uint8_t* head = image + cid.offset + cid.headerLength;
    uint8_t* code = image + isp.offset + isp.headerLength;
    const uint32_t length = Le32(head + kIspOwnLengthAt);
    if (length > isp.imageSize) return 1;
    std::vector<uint8_t> raw(kDriveIspHeadSize + static_cast<size_t>(length));
    std::memcpy(raw.data(), head, kDriveIspHeadSize);
    std::memcpy(raw.data() + kDriveIspHeadSize, code, length);
    uint8_t digest[kIspOwnDigestSize];
    if (!IspOwnDigest(raw.data(), static_cast<uint32_t>(raw.size()), digest)) return 1;
    std::memcpy(code + (kIspOwnDigestAt - kDriveIspHeadSize), digest, kIspOwnDigestSize);
    return 1;
}

int RenewImageDigests(uint8_t* image, uint32_t size) {
    return RenewIspOwnDigest(image, size) && UpdateCSSDigests(image, size) ? 1 : 0;
}

int MergeDriveIspParts(uint8_t* image, uint32_t size, const uint8_t* drive, uint32_t driveSize) {
    CssBinRef cid{}, isp{};
    if (drive == nullptr || !FindMergeBins(image, size, cid, isp)) return 0;
    // Part of the drive's code and the rest from the new image would be
    // neither firmware; zeros in place of what was not read would wipe it.
    if (driveSize < kDriveIspHeadSize + isp.imageSize) return 0;
    // ListCssBins has checked that each bin's data lies inside the image.
    const uint32_t head = std::min(kDriveIspHeadSize, cid.imageSize);
    std::memcpy(image + cid.offset + cid.headerLength, drive, head);
    std::memcpy(image + isp.offset + isp.headerLength, drive + kDriveIspHeadSize, isp.imageSize);
    return 1;
}

int CopyISPForLinuxTool(const uint8_t* image, uint32_t size) {
    if (image == nullptr || size == 0) return 0;
    const std::string folder = platform::fs::ProgramFolder();
    const std::string set = folder + kCssIsp;
    const std::string linuxFolder = folder + "\\File For Linux Tool";
    std::lock_guard lock(CssIspFileLock());
    // Only an existing set is personalised: the port must not make one up.
    if (!platform::fs::Exists(set)) return 0;
    if (!platform::fs::WriteFileAtomic(
            set, std::string_view(reinterpret_cast<const char*>(image), size))) {
        return 0;
    }
    if (!platform::fs::CreateDirectories(linuxFolder)) return 0;
    return platform::fs::CopyFile(set, linuxFolder + "\\ISP7093.bin", false);
}

int UpdateCSSISPFile(const char* wwnText) {
    const std::string set = platform::fs::ProgramFolder() + kCssIsp;
    std::lock_guard lock(CssIspFileLock());
    std::string bytes;
    if (!platform::fs::ReadFile(set, bytes) || bytes.empty() || bytes.size() > UINT32_MAX) {
        return 0;
    }
    auto* image = reinterpret_cast<uint8_t*>(bytes.data());
    const auto size = static_cast<uint32_t>(bytes.size());
    if (!PatchImageWWN(image, size, wwnText) || !UpdateCSSDigests(image, size)) return 0;
    return platform::fs::WriteFileAtomic(set, bytes);
}
