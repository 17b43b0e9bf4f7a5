// The per-drive patchers on small combined images: where each value lands,
// the byte-swapped identity strings, the bins they must leave alone, and
// images whose bin table points outside them.
#include "settings/image_patchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devio/code_download.h"
#include "devio/device_info.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "settings/firmware_set.h"
#include "settings/settings_util.h"
#include "tests/core/devio/vendor_support.h"
#include "tests/support/program_folder.h"

namespace {

using settings_util::PutU32;

// A combined image: the 1024-byte header with its bin table, then the bins
// given (type, header length, data size), each right after the last.
struct BinSpec {
    uint32_t type;
    uint32_t headerLength;
    uint32_t dataSize;
};

struct Image {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;  // of each bin

    explicit Image(const std::vector<BinSpec>& bins, bool endMarker = true) {
        uint32_t at = kCssHeaderSize;
        for (const BinSpec& b : bins) {
            offsets.push_back(at);
            at += b.headerLength + b.dataSize;
        }
        bytes.assign(at, 0);
        for (int i = 0; i < kCssBinEntryCount; ++i) {
            PutU32(&bytes[kCssBinTableAt + kCssBinEntrySize * i], 0);
        }
        for (size_t i = 0; i < bins.size(); ++i) {
            uint8_t* entry = &bytes[kCssBinTableAt + kCssBinEntrySize * i];
            PutU32(entry, bins[i].type);
            PutU32(entry + 4, offsets[i]);
            PutU32(&bytes[offsets[i]], bins[i].headerLength);
            PutU32(&bytes[offsets[i] + 4], bins[i].dataSize);
        }
        if (endMarker && bins.size() < kCssBinEntryCount) {
            PutU32(&bytes[kCssBinTableAt + kCssBinEntrySize * bins.size()], kCssBinTypeEnd);
        }
    }
    uint8_t* data() { return bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
    uint8_t* BinData(size_t i) { return &bytes[offsets[i] + Header(i)]; }
    uint32_t Header(size_t i) const {
        return bytes[offsets[i]] | bytes[offsets[i] + 1] << 8 | bytes[offsets[i] + 2] << 16;
    }
    uint8_t* ParamBlock(size_t i) { return &bytes[offsets[i] + kParameterBlockAt]; }
    uint8_t* Identify(size_t i) { return BinData(i) + kIdentifyAt; }
};

constexpr BinSpec kMpisp{kBinMpisp, 32, 256};
constexpr BinSpec kCid{kBinCid, 64, 1024};
constexpr BinSpec kIsp{kBinIsp, 64, kIdentifyAt + kIdentifySize};
constexpr BinSpec kShim{kBinShim, 32, 64};

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
    return std::vector<uint8_t>(p, p + n);
}

TEST(PatchImageWWN, WritesTheSwappedPairsAndFlagsTheCidBin) {
    struct Case {
        const char* wwn;
        std::vector<uint8_t> identify;  // bytes 216..231
    };
    const Case cases[] = {
        {"5000000000000001", {0x00, 0x50, 0, 0, 0, 0, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Conversion ends at the first pair that is not hexadecimal.
        {"5001ZZ0203", {0x01, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A trailing half pair is no byte.
        {"ab1", {0x00, 0xAB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"00112233445566778899AABBCCDDEEFF",
         {0x11, 0x00, 0x33, 0x22, 0x55, 0x44, 0x77, 0x66, 0x99, 0x88, 0xBB, 0xAA, 0xDD, 0xCC, 0xFF,
          0xEE}},
    };
    for (const Case& c : cases) {
        Image image({kCid, kIsp});
        std::memset(image.Identify(1) + kIdentifyWwnAt, 0x5A, 16);
        ASSERT_EQ(PatchImageWWN(image.data(), image.size(), c.wwn), 1) << c.wwn;
        EXPECT_EQ(Bytes(image.Identify(1) + kIdentifyWwnAt, 16), c.identify) << c.wwn;
        EXPECT_EQ(image.BinData(0)[kCidWwnFlagAt], 0x40) << c.wwn;
    }
}

TEST(PatchImageModelName, SwapsPairsAndPadsAShortModelWithBlanks) {
    Image image({kCid, kIsp});
    std::memset(image.BinData(0) + kCidModelAt, 0xEE, 48);
    std::memset(image.Identify(1) + kIdentifyModelAt, 0xEE, 48);
    ASSERT_EQ(PatchImageModelName(image.data(), image.size(), "ABC"), 1);
    std::vector<uint8_t> expected(40, ' ');
    expected[0] = 'B';
    expected[1] = 'A';
    expected[2] = ' ';
    expected[3] = 'C';
    EXPECT_EQ(Bytes(image.BinData(0) + kCidModelAt, 40), expected);
    EXPECT_EQ(Bytes(image.Identify(1) + kIdentifyModelAt, 40), expected);
    // Nothing beyond the 40-byte fields.
    EXPECT_EQ(image.BinData(0)[kCidModelAt + 40], 0xEE);
    EXPECT_EQ(image.Identify(1)[kIdentifyModelAt + 40], 0xEE);

    // A model longer than the field is cut at 40 characters.
    const std::string longModel(50, 'M');
    ASSERT_EQ(PatchImageModelName(image.data(), image.size(), longModel.c_str()), 1);
    EXPECT_EQ(Bytes(image.Identify(1) + kIdentifyModelAt, 40), std::vector<uint8_t>(40, 'M'));
    EXPECT_EQ(image.Identify(1)[kIdentifyModelAt + 40], 0xEE);
}

TEST(IdentityPatchers, PsidAndMsidGoIntoEveryCidBinAsGiven) {
    Image image({kCid, kShim, kCid});
    uint8_t psid[32];
    uint8_t msid[16];
    for (int i = 0; i < 32; ++i) psid[i] = static_cast<uint8_t>('A' + i % 26);
    for (int i = 0; i < 16; ++i) msid[i] = static_cast<uint8_t>(0xF0 + i);
    const std::vector<uint8_t> shimBefore = Bytes(image.BinData(1), 64);
    ASSERT_EQ(PatchImageVendor32(image.data(), image.size(), psid), 1);
    ASSERT_EQ(PatchImageField16(image.data(), image.size(), msid), 1);
    for (size_t bin : {0u, 2u}) {
        EXPECT_EQ(Bytes(image.BinData(bin) + kCidPsidAt, 32), Bytes(psid, 32));
        EXPECT_EQ(Bytes(image.BinData(bin) + kCidMsidAt, 16), Bytes(msid, 16));
        EXPECT_EQ(image.BinData(bin)[kCidPsidAt - 1], 0);
        EXPECT_EQ(image.BinData(bin)[kCidMsidAt + 16], 0);
    }
    EXPECT_EQ(Bytes(image.BinData(1), 64), shimBefore);
}

TEST(ParameterBlockPatchers, FlagBitAndDriveValues) {
    Image image({kMpisp, kCid, kMpisp});
    image.ParamBlock(0)[kParamFlagAt] = 0x80;
    image.ParamBlock(2)[kParamFlagAt] = 0x01;
    ASSERT_EQ(SetParamBlockFlag(image.data(), image.size()), 1);
    EXPECT_EQ(image.ParamBlock(0)[kParamFlagAt], 0x81);
    EXPECT_EQ(image.ParamBlock(2)[kParamFlagAt], 0x01);

    std::vector<uint8_t> system(kSystemDataSize, 0);
    system[440] = 0x11;
    system[450] = 0x22;
    system[491] = 0x33;
    system[451] = 0x44;
    system[483] = 0xFF;  // only bit 0x20 is taken
    ASSERT_EQ(PatchParamBlockFromSystemData(image.data(), image.size(), system.data()), 1);
    for (size_t bin : {0u, 2u}) {
        EXPECT_EQ(Bytes(image.ParamBlock(bin) + 32, 5),
                  (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x20}));
    }
    EXPECT_EQ(image.BinData(1)[32], 0);
}

// Every patcher on images it must refuse: nothing of the image may change.
TEST(ImagePatchers, RefuseImagesWhoseBinsLieOutsideThem) {
    using Patch = int (*)(uint8_t*, uint32_t);
    static const uint8_t kValue[32] = {1, 2, 3};
    static const std::vector<uint8_t> kSystem(kSystemDataSize, 0x77);
    const std::pair<const char*, Patch> patchers[] = {
        {"wwn", [](uint8_t* p, uint32_t n) { return PatchImageWWN(p, n, "5000000000000001"); }},
        {"model", [](uint8_t* p, uint32_t n) { return PatchImageModelName(p, n, "MODEL"); }},
        {"flag", [](uint8_t* p, uint32_t n) { return SetParamBlockFlag(p, n); }},
        {"drive", [](uint8_t* p,
                     uint32_t n) { return PatchParamBlockFromSystemData(p, n, kSystem.data()); }},
        {"psid", [](uint8_t* p, uint32_t n) { return PatchImageVendor32(p, n, kValue); }},
        {"msid", [](uint8_t* p, uint32_t n) { return PatchImageField16(p, n, kValue); }},
    };
    struct Shape {
        const char* name;
        std::function<void(Image&)> spoil;
    };
    const Shape shapes[] = {
        {"second bin's offset past the end",
         [](Image& im) {
             PutU32(&im.bytes[kCssBinTableAt + kCssBinEntrySize + 4], im.size() + 16);
         }},
        {"image cut inside the ISP identify data",
         [](Image& im) { im.bytes.resize(im.bytes.size() - 100); }},
        {"header length of the CID bin beyond the image",
         [](Image& im) { PutU32(&im.bytes[im.offsets[1]], 0x7FFFFFF0); }},
        {"shorter than a header", [](Image& im) { im.bytes.resize(600); }},
    };
    for (const Shape& shape : shapes) {
        for (const auto& [name, patch] : patchers) {
            Image image({kMpisp, kCid, kIsp});
            shape.spoil(image);
            const std::vector<uint8_t> before = image.bytes;
            EXPECT_EQ(patch(image.data(), image.size()), 0) << name << ", " << shape.name;
            EXPECT_EQ(image.bytes, before) << name << ", " << shape.name;
        }
    }
    EXPECT_EQ(PatchImageWWN(nullptr, 0, "50"), 0);
}

TEST(ImagePatchers, StopAtTheEndMarker) {
    // A stale CID entry after the end marker points at the MPISP bin's data:
    // patching through it would overwrite the parameter block.
    Image image({kMpisp, kIsp});
    uint8_t* stale = &image.bytes[kCssBinTableAt + kCssBinEntrySize * 3];
    PutU32(stale, kBinCid);
    PutU32(stale + 4, image.offsets[0]);
    const std::vector<uint8_t> mpisp = Bytes(image.ParamBlock(0), 256);
    uint8_t psid[32];
    std::memset(psid, 0xAB, sizeof psid);
    EXPECT_EQ(PatchImageVendor32(image.data(), image.size(), psid), 1);
    EXPECT_EQ(PatchImageModelName(image.data(), image.size(), "X"), 1);
    EXPECT_EQ(Bytes(image.ParamBlock(0), 256), mpisp);
}

// The drive's own ISP parts go into the bins' data whatever the sizes of
// the bins' headers: with 16-byte headers and a 1024-byte CID bin they land
// at bytes 1040 and 2080 of the image; with the set's larger headers no
// header or table byte is touched, so the serial number still goes in.
TEST(MergeDriveIspParts, TheDrivesPartsGoIntoTheBinsDataAndNeverOverTheirHeaders) {
    struct Case {
        const char* name;
        BinSpec cid, isp;
        uint32_t driveSize;
        uint32_t headAt, codeAt;  // 0: not checked against a fixed place
    };
    const Case cases[] = {
        {"16-byte headers, 1024-byte CID, a read that holds the ISP bin exactly",
         {kBinCid, 16, 1024},
         {kBinIsp, 16, 0xBFC00},
         0xC0000,
         1040,
         2080},
        {"1 KB headers, large CID",
         {kBinCid, 0x400, 0x1FC00},
         {kBinIsp, 0x400, 0xA0000},
         0xC0000,
         0,
         0},
        {"a CID bin shorter than the head, a read longer than the image needs",
         {kBinCid, 16, 512},
         kIsp,
         1024 + kIsp.dataSize + 4096,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image({c.cid, c.isp});
        // The new image's data: 0xEE from the CID bin's data on, the ISP
        // bin's header written again over it.
        std::fill(image.bytes.begin() + image.offsets[0] + c.cid.headerLength, image.bytes.end(),
                  0xEE);
        PutU32(&image.bytes[image.offsets[1]], c.isp.headerLength);
        PutU32(&image.bytes[image.offsets[1] + 4], c.isp.dataSize);
        std::memset(&image.bytes[image.offsets[1] + 8], 0, c.isp.headerLength - 8);
        const std::vector<uint8_t> before = image.bytes;
        std::vector<uint8_t> drive(c.driveSize);
        for (size_t i = 0; i < drive.size(); ++i) drive[i] = static_cast<uint8_t>(i * 7 + i / 251);

        EXPECT_EQ(DriveIspBytesNeeded(image.data(), image.size()), 1024 + c.isp.dataSize);
        ASSERT_EQ(MergeDriveIspParts(image.data(), image.size(), drive.data(), c.driveSize), 1);
        if (c.headAt != 0) {
            EXPECT_EQ(image.BinData(0) - image.data(), c.headAt);
            EXPECT_EQ(image.BinData(1) - image.data(), c.codeAt);
        }
        const uint32_t head = std::min(1024u, c.cid.dataSize);
        EXPECT_EQ(Bytes(image.BinData(0), head), Bytes(drive.data(), head));
        const uint32_t code = c.isp.dataSize;
        EXPECT_EQ(Bytes(image.BinData(1), code), Bytes(drive.data() + 1024, code));
        // Everything else is as it was: the table, both headers, the rest of
        // each bin's data.
        for (size_t i = 0; i < image.bytes.size(); ++i) {
            const bool inHead = i >= image.offsets[0] + c.cid.headerLength &&
                                i < image.offsets[0] + c.cid.headerLength + head;
            const bool inCode = i >= image.offsets[1] + c.isp.headerLength &&
                                i < image.offsets[1] + c.isp.headerLength + code;
            if (!inHead && !inCode && image.bytes[i] != before[i]) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
        }
        EXPECT_EQ(PatchImageSerialNumber(image.data(), image.size(), "SNC0001"), 1);
        EXPECT_EQ(UpdateCSSDigests(image.data(), image.size()), 1);
    }
}

// A read-back that holds less than the image's ISP bin: the tail of the
// drive's code is not in it, and neither zeros nor the new image's own code
// may stand in for it. The image is left exactly as it was.
TEST(MergeDriveIspParts, AReadShorterThanTheIspBinIsRefused) {
    const BinSpec cid{kBinCid, 0x400, 0x1FC00};
    const BinSpec isp{kBinIsp, 0x400, 0xA0000};
    const uint32_t needed = 1024 + 0xA0000;
    // 1024 + 63 pages of 8 KB: where the read-back ends on one plane.
    for (uint32_t read : {needed - 1, 1024u + 63 * 8192, 0x8000u, 1024u, 512u, 0u}) {
        SCOPED_TRACE(read);
        Image image({cid, isp});
        std::fill(image.bytes.begin() + image.offsets[0] + cid.headerLength, image.bytes.end(),
                  0xEE);
        PutU32(&image.bytes[image.offsets[1]], isp.headerLength);
        PutU32(&image.bytes[image.offsets[1] + 4], isp.dataSize);
        std::memset(&image.bytes[image.offsets[1] + 8], 0, isp.headerLength - 8);
        const std::vector<uint8_t> before = image.bytes;
        std::vector<uint8_t> drive(kIspImageSize, 0x5A);
        EXPECT_EQ(DriveIspBytesNeeded(image.data(), image.size()), needed);
        EXPECT_EQ(MergeDriveIspParts(image.data(), image.size(), drive.data(), read), 0);
        EXPECT_EQ(image.bytes, before);
    }
}

TEST(MergeDriveIspParts, AnImageWithoutBothBinsIsLeftAlone) {
    std::vector<uint8_t> drive(4096, 0x5A);
    for (const std::vector<BinSpec>& bins :
         {std::vector<BinSpec>{kCid}, std::vector<BinSpec>{kIsp}, std::vector<BinSpec>{kMpisp}}) {
        Image image(bins);
        const std::vector<uint8_t> before = image.bytes;
        EXPECT_EQ(MergeDriveIspParts(image.data(), image.size(), drive.data(), 4096), 0);
        EXPECT_EQ(image.bytes, before);
    }
    Image image({kCid, kIsp});
    image.bytes.resize(image.bytes.size() - 1);  // the ISP bin runs past the end
    EXPECT_EQ(MergeDriveIspParts(image.data(), image.size(), drive.data(), 4096), 0);
    EXPECT_EQ(DriveIspBytesNeeded(image.data(), image.size()), 0u);
    Image ispOnly({kIsp});
    EXPECT_EQ(DriveIspBytesNeeded(ispOnly.data(), ispOnly.size()), 0u);
}

// The drive's values come from its system data only in the ISP's
// reliability-test form; a read that fails changes nothing.
class PatchImageFromDriveTest : public vendortest::VendorFixture {
  protected:
    void StartWithSystemData(sim::VxFwState state, sim::DriveFaults faults = {}) {
        StartIn(state, faults);
        std::vector<uint8_t> page(kSystemDataSize, 0);
        page[15] = 0x52;  // a produced drive's system page
        page[440] = 0xA1;
        page[450] = 0xB2;
        page[451] = 0xC3;
        page[483] = 0x3F;
        page[491] = 0xD4;
        // In place of what the drive holds at the block its flash-ID reply names.
        const uint32_t block = sim::VxProfile{}.systemBlock;
        ASSERT_TRUE(vx().flash().Erase(0, 0, 0, block));
        ASSERT_TRUE(vx().flash().Program({0, 0, 0, block, 0}, page.data(), kSystemDataSize));
    }
};

TEST_F(PatchImageFromDriveTest, CopiesTheFiveValuesInTheRdtForm) {
    StartWithSystemData(sim::VxFwState::kIspRdt);
    Image image({kMpisp});
    std::memset(image.ParamBlock(0) + 32, 0x99, 5);
    CmdStatus status{};
    ASSERT_EQ(PatchImageFromDrive(&status, handle_, kTransportScsi, image.data(), image.size()), 1);
    EXPECT_EQ(Bytes(image.ParamBlock(0) + 32, 5),
              (std::vector<uint8_t>{0xA1, 0xB2, 0xD4, 0xC3, 0x20}));
}

TEST_F(PatchImageFromDriveTest, WritesZerosInOtherStates) {
    StartWithSystemData(sim::VxFwState::kIsp);
    Image image({kMpisp});
    std::memset(image.ParamBlock(0) + 32, 0x99, 5);
    CmdStatus status{};
    ASSERT_EQ(PatchImageFromDrive(&status, handle_, kTransportScsi, image.data(), image.size()), 1);
    EXPECT_EQ(Bytes(image.ParamBlock(0) + 32, 5), std::vector<uint8_t>(5, 0));
}

// A flash-ID reply or a system page the drive did not fill is no value of
// the drive's: the image keeps what it had and the caller is told why.
TEST_F(PatchImageFromDriveTest, RepliesTheDriveDidNotFillLeaveTheImageAlone) {
    const struct {
        int opcode;
        sim::VxReplyFault fault;
        const char* problem;
    } cases[] = {
        {0x20, sim::VxReplyFault::kBlank, "flash ID reads blank"},
        {0x20, sim::VxReplyFault::kRandom, "flash ID reads as noise"},
        {0x12, sim::VxReplyFault::kBlank, "system page reads blank"},
        {0x12, sim::VxReplyFault::kErased, "system page reads erased"},
        {0x12, sim::VxReplyFault::kEcho, "system page is the command block sent back"},
        {0x12, sim::VxReplyFault::kRandom, "system page reads as noise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        StartWithSystemData(sim::VxFwState::kIspRdt);
        vx().SetReplyFault(c.opcode, c.fault);
        Image image({kMpisp});
        std::memset(image.ParamBlock(0) + 32, 0x99, 5);
        const std::vector<uint8_t> before = image.bytes;
        CmdStatus status{};
        std::string problem;
        EXPECT_EQ(PatchImageFromDrive(&status, handle_, kTransportScsi, image.data(), image.size(),
                                      &problem),
                  0);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(image.bytes, before);
    }
}

// A system page the drive filled, but not as a produced drive's (without
// its mark), holds no values its MPISP keeps: refused as its kind.
TEST_F(PatchImageFromDriveTest, ASystemPageWithoutTheProducedMarkLeavesTheImageAlone) {
    StartWithSystemData(sim::VxFwState::kIspRdt);
    std::vector<uint8_t> page(vx().profile().geometry.rawPageBytes());
    const uint32_t block = sim::VxProfile{}.systemBlock;
    ASSERT_TRUE(vx().flash().Read({0, 0, 0, block, 0}, page.data()));
    page.resize(kSystemDataSize);
    page[15] = 0;
    ASSERT_TRUE(vx().flash().Erase(0, 0, 0, block));
    ASSERT_TRUE(vx().flash().Program({0, 0, 0, block, 0}, page.data(), kSystemDataSize));
    Image image({kMpisp});
    std::memset(image.ParamBlock(0) + 32, 0x99, 5);
    const std::vector<uint8_t> before = image.bytes;
    CmdStatus status{};
    std::string problem;
    EXPECT_EQ(
        PatchImageFromDrive(&status, handle_, kTransportScsi, image.data(), image.size(), &problem),
        0);
    EXPECT_EQ(problem, "system page holds no produced drive's mark");
    EXPECT_EQ(image.bytes, before);
}

TEST_F(PatchImageFromDriveTest, AFailedReadLeavesTheImageAlone) {
    sim::DriveFaults faults;
    faults.timeoutOnCommand = 1;
    StartWithSystemData(sim::VxFwState::kIspRdt, faults);
    Image image({kMpisp});
    std::memset(image.ParamBlock(0) + 32, 0x99, 5);
    const std::vector<uint8_t> before = image.bytes;
    CmdStatus status{};
    EXPECT_EQ(PatchImageFromDrive(&status, handle_, kTransportScsi, image.data(), image.size()), 0);
    EXPECT_EQ(image.bytes, before);
}

// The read-back and the merge together, on a drive that holds an ISP
// image of the set's layout: where the read-back holds the drive's whole ISP
// the new image takes the drive's head and code byte for byte; where its 63
// pages end inside the code, the merge is refused and the image stays whole.
class DriveIspMergeTest : public vendortest::VendorFixture {
  protected:
    void SetUp() override {
        VendorFixture::SetUp();
        platform::fs::SetProgramFolderForTesting(dir_.path());
        std::filesystem::create_directories(dir_.path() + "/Log file/7093");
    }
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        VendorFixture::TearDown();
    }
    // An ISP image of the set's bin sizes, its data from the seed on.
    static Image SetImage(uint8_t seed) {
        Image image({{kBinCid, 0x400, 0x1FC00}, {kBinIsp, 0x400, 0xA0000}});
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<uint8_t> data =
                vendortest::Pattern(i == 0 ? 0x1FC00 : 0xA0000, static_cast<uint8_t>(seed + i));
            std::copy(data.begin(), data.end(), image.BinData(i));
        }
        EXPECT_EQ(UpdateCSSDigests(image.data(), image.size()), 1);
        return image;
    }
    // A drive of this geometry, running the ISP it was given.
    void Produce(uint32_t pageBytes, int planes, Image& isp) {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kMpisp;
        profile.geometry.pageBytes = pageBytes;
        profile.geometry.planes = planes;
        profile.geometry.spareBytes = pageBytes / 16;
        StartVx(profile);
        CmdStatus status{};
        ASSERT_EQ(DownloadCodeInPieces(&status, handle_, 0x80000000, isp.data(), isp.size(),
                                       kTransportScsi),
                  1);
        ASSERT_EQ(ActiveISPCode(&status, handle_, 0x80000000, kTransportScsi), 1);
        ASSERT_EQ(vx().ispCopies(), 3);
        ASSERT_EQ(ResetCPU(&status, handle_, kTransportScsi), 1);
        ASSERT_EQ(vx().state(), sim::VxFwState::kIsp);
    }
    testsupport::TempDir dir_;
};

TEST_F(DriveIspMergeTest, TheNewImageTakesTheDrivesWholeIspOrNothing) {
    struct Case {
        uint32_t pageBytes;
        int planes;
        bool whole;  // the read-back holds the drive's whole ISP code
    };
    const Case cases[] = {{16384, 2, true}, {16384, 1, true}, {8192, 2, true},
                          {8192, 1, false}, {4096, 2, false}, {4096, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageBytes) + " bytes x " + std::to_string(c.planes));
        Image old = SetImage(0x10);
        ASSERT_NO_FATAL_FAILURE(Produce(c.pageBytes, c.planes, old));
        std::vector<uint8_t> drive(kIspImageSize, 0);
        uint32_t read = 0;
        ASSERT_EQ(SaveReadIspImage(handle_, drive.data(), 0, &read), 1);

        Image fresh = SetImage(0x80);
        const std::vector<uint8_t> before = fresh.bytes;
        const uint32_t needed = DriveIspBytesNeeded(fresh.data(), fresh.size());
        EXPECT_EQ(read >= needed, c.whole) << read;
        const int merged = MergeDriveIspParts(fresh.data(), fresh.size(), drive.data(), read);
        if (!c.whole) {
            EXPECT_EQ(merged, 0);
            EXPECT_EQ(fresh.bytes, before);
            continue;
        }
        ASSERT_EQ(merged, 1);
        EXPECT_EQ(Bytes(fresh.BinData(0), 1024), Bytes(old.BinData(0), 1024));
        EXPECT_EQ(Bytes(fresh.BinData(0) + 1024, 0x1FC00 - 1024),
                  Bytes(&before[fresh.BinData(0) + 1024 - fresh.data()], 0x1FC00 - 1024))
            << "behind the head the CID bin is the new image's";
        EXPECT_EQ(Bytes(fresh.BinData(1), 0xA0000), Bytes(old.BinData(1), 0xA0000));
    }
}

// An ISP image of the set's layout that carries what an ISP carries of
// itself: its code's length in its head, the ISP key and its keyed digest.
Image OwnedImage(uint8_t seed, const uint8_t key[kIspKeySize]) {
    Image image({{kBinCid, 0x400, 0x1FC00}, {kBinIsp, 0x400, 0xA0000}});
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint8_t> data =
            vendortest::Pattern(i == 0 ? 0x1FC00 : 0xA0000, static_cast<uint8_t>(seed + i));
        std::copy(data.begin(), data.end(), image.BinData(i));
    }
    PutU32(image.BinData(0) + kIspOwnLengthAt, 0xA0000);
    std::memcpy(image.BinData(1) + (kIspOwnKeyAt - kDriveIspHeadSize), key, kIspKeySize);
    EXPECT_EQ(RenewImageDigests(image.data(), image.size()), 1);
    return image;
}

// The ISP a drive keeps, as the read-back of each page size and plane count
// the flash model has brings it up: whole, it is merged; a page missing
// anywhere (erased after the page that holds the key, one page erased in
// the code's middle, every page cut short) leaves its head, its length and
// its key as they were, and is refused by the digest it carries.
TEST_F(DriveIspMergeTest, AReadBackIsTakenOnlyWholeByItsOwnLengthAndDigest) {
    struct Geometry {
        uint32_t pageBytes;
        int planes;
    };
    const Geometry geometries[] = {{32768, 1}, {16384, 2}, {16384, 1}, {8192, 2}, {4096, 4}};
    uint8_t key[kIspKeySize];
    for (uint32_t i = 0; i < kIspKeySize; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(std::to_string(g.pageBytes) + " bytes x " + std::to_string(g.planes));
        Image old = OwnedImage(0x10, key);
        ASSERT_NO_FATAL_FAILURE(Produce(g.pageBytes, g.planes, old));
        Image fresh = OwnedImage(0x80, key);
        // Where the code holds the key: page 0 is the head's, the code runs
        // on from page 1 a page of each plane in turn.
        const uint32_t keyPage =
            1 + (kIspOwnKeyAt - kDriveIspHeadSize) / g.pageBytes / static_cast<uint32_t>(g.planes);
        struct Fault {
            const char* name;
            sim::IspReadBack kind;
            sim::IspReadBackPages pages;
        } faults[] = {{"whole", sim::IspReadBack::kWhole, {}},
                      {"erased after the key's page", sim::IspReadBack::kErased, {keyPage + 1, 63}},
                      {"one page erased", sim::IspReadBack::kErased, {2, 2}},
                      {"every page cut short", sim::IspReadBack::kPageCut, {1, 63}}};
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.name);
            vx().SetIspReadBack(f.kind, f.pages);
            std::vector<uint8_t> drive(kIspImageSize, 0);
            uint32_t read = 0;
            ASSERT_EQ(SaveReadIspImage(handle_, drive.data(), 0, &read), 1);
            ASSERT_GE(read, DriveIspBytesNeeded(fresh.data(), fresh.size()));
            const char* problem =
                DriveIspReadBackProblem(fresh.data(), fresh.size(), drive.data(), read);
            if (f.kind == sim::IspReadBack::kWhole) {
                EXPECT_EQ(problem, nullptr) << problem;
                continue;
            }
            ASSERT_NE(problem, nullptr);
            // A cut page loses the key where it lies in the page's second half.
            const uint32_t inPage = (kIspOwnKeyAt - kDriveIspHeadSize) % g.pageBytes;
            if (f.kind == sim::IspReadBack::kPageCut && inPage + kIspKeySize > g.pageBytes / 2) {
                EXPECT_STREQ(problem, "its code lacks the ISP key");
                continue;
            }
            // What the check looked at before is whole: the head and the key.
            EXPECT_EQ(Bytes(drive.data(), 1024), Bytes(old.BinData(0), 1024));
            EXPECT_EQ(Bytes(drive.data() + kIspOwnKeyAt, kIspKeySize), Bytes(key, kIspKeySize));
            EXPECT_STREQ(problem, "its own digest does not match it");
        }
    }
}

// A drive that came with its ISP installed carries it as a produced drive
// does: its read-back is whole by its own length and digest.
TEST_F(DriveIspMergeTest, AnInstalledIspReadsBackWholeByItsOwnLengthAndDigest) {
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    StartVx(profile);
    std::vector<uint8_t> drive(kIspImageSize, 0);
    uint32_t read = 0;
    ASSERT_EQ(SaveReadIspImage(handle_, drive.data(), 0, &read), 1);
    EXPECT_EQ(IspOwnProblem(drive.data(), read), nullptr);
    drive[kIspOwnKeyAt - 100] ^= 0x01;
    EXPECT_STREQ(IspOwnProblem(drive.data(), read), "its own digest does not match it");
}

// The ISP's own length and digest: what a patch breaks, a renewal mends; a
// head that names more than was read, or a length that ends before the
// digest, is no whole ISP.
TEST(IspOwnDigest, TheIspCarriesItsLengthAndDigest) {
    uint8_t key[kIspKeySize] = {1, 2, 3};
    Image image = OwnedImage(0x33, key);
    std::vector<uint8_t> raw(Bytes(image.BinData(0), 1024));
    const std::vector<uint8_t> code = Bytes(image.BinData(1), 0xA0000);
    raw.insert(raw.end(), code.begin(), code.end());
    const auto size = static_cast<uint32_t>(raw.size());
    EXPECT_EQ(IspOwnProblem(raw.data(), size), nullptr);
    EXPECT_STREQ(IspOwnProblem(raw.data(), size - 1), "it is shorter than its own length");
    // A patch of the code without the renewal.
    ASSERT_EQ(PatchImageSerialNumber(image.data(), image.size(), "SNC0001"), 1);
    std::vector<uint8_t> patched(Bytes(image.BinData(0), 1024));
    const std::vector<uint8_t> patchedCode = Bytes(image.BinData(1), 0xA0000);
    patched.insert(patched.end(), patchedCode.begin(), patchedCode.end());
    EXPECT_STREQ(IspOwnProblem(patched.data(), size), "its own digest does not match it");
    ASSERT_EQ(RenewImageDigests(image.data(), image.size()), 1);
    std::copy_n(image.BinData(1) + (kIspOwnDigestAt - 1024), kIspOwnDigestSize,
                patched.begin() + kIspOwnDigestAt);
    EXPECT_EQ(IspOwnProblem(patched.data(), size), nullptr);
    // A length that ends before the digest's field carries no digest.
    PutU32(raw.data() + kIspOwnLengthAt, kIspOwnDigestAt - 1024);
    EXPECT_STREQ(IspOwnProblem(raw.data(), size), "its own length ends before its digest");
}

// The ISP bin takes the drive's code whole: a read-back whose own length
// (and digest) ends before the bin's end would leave the bin's tail to bytes
// no digest speaks for (an erased page, say); one that runs past it would be
// cut. Each is refused, though the ISP is whole by itself.
TEST(DriveIspReadBackProblem, AnIspWhoseOwnLengthIsNotTheBinsIsRefused) {
    uint8_t key[kIspKeySize] = {9, 8, 7};
    Image fresh = OwnedImage(0x80, key);
    Image old = OwnedImage(0x10, key);
    struct Case {
        const char* name;
        int32_t change;  // bytes the drive's own length differs by
        const char* problem;
    } cases[] = {
        {"a page shorter, its tail erased", -4096,
         "its own length is shorter than the image's ISP"},
        {"a page longer", 4096, "its own length is longer than the image's ISP"},
        {"the bin's own length", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> drive(Bytes(old.BinData(0), 1024));
        const std::vector<uint8_t> code = Bytes(old.BinData(1), 0xA0000);
        drive.insert(drive.end(), code.begin(), code.end());
        const uint32_t own = static_cast<uint32_t>(0xA0000 + c.change);
        drive.resize(1024 + std::max<uint32_t>(own, 0xA0000), 0xFF);
        if (c.change < 0) std::fill(drive.begin() + 1024 + own, drive.end(), 0xFF);
        PutU32(drive.data() + kIspOwnLengthAt, own);
        const auto size = static_cast<uint32_t>(drive.size());
        ASSERT_EQ(IspOwnDigest(drive.data(), size, drive.data() + kIspOwnDigestAt), 1);
        ASSERT_EQ(IspOwnProblem(drive.data(), size), nullptr) << "whole by itself";
        const char* problem =
            DriveIspReadBackProblem(fresh.data(), fresh.size(), drive.data(), size);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, nullptr) << problem;
        } else {
            EXPECT_STREQ(problem, c.problem);
        }
    }
}

class IspFileTest : public testsupport::ProgramFolderTest {
  protected:
    std::string Css() const { return dir_ / "CSS/ISP7093.bin"; }
    std::string LinuxCopy() const { return dir_ / "File For Linux Tool/ISP7093.bin"; }
};

TEST_F(IspFileTest, CopyWritesTheImageWholeAndItsLinuxCopy) {
    const std::vector<uint8_t> image(5000, 0x42);
    EXPECT_EQ(CopyISPForLinuxTool(image.data(), static_cast<uint32_t>(image.size())), 0)
        << "no set built: nothing to personalise";
    EXPECT_FALSE(std::filesystem::exists(Css()));

    dir_.write("CSS/ISP7093.bin", std::string(9000, 'x'));  // longer than the image
    ASSERT_EQ(CopyISPForLinuxTool(image.data(), static_cast<uint32_t>(image.size())), 1);
    const std::string expected(image.begin(), image.end());
    EXPECT_EQ(testsupport::TempDir::read(Css()), expected);
    EXPECT_EQ(testsupport::TempDir::read(LinuxCopy()), expected);
}

TEST_F(IspFileTest, PortsWritingTogetherNeverMixTheirImages) {
    dir_.write("CSS/ISP7093.bin", "set");
    std::vector<std::thread> ports;
    for (int port = 0; port < 4; ++port) {
        ports.emplace_back([port] {
            const std::vector<uint8_t> image(64 * 1024, static_cast<uint8_t>('a' + port));
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(CopyISPForLinuxTool(image.data(), static_cast<uint32_t>(image.size())),
                          1);
            }
        });
    }
    for (std::thread& t : ports) t.join();
    for (const std::string& file : {Css(), LinuxCopy()}) {
        const std::string bytes = testsupport::TempDir::read(file);
        ASSERT_EQ(bytes.size(), 64u * 1024);
        EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos) << file;
    }
}

TEST_F(IspFileTest, UpdatePatchesTheRunWwnAndRenewsTheDigests) {
    EXPECT_EQ(UpdateCSSISPFile("5000000000000001"), 0) << "no set: nothing written";
    EXPECT_FALSE(std::filesystem::exists(Css()));

    Image image({kCid, kIsp});
    dir_.write("CSS/ISP7093.bin", std::string(image.bytes.begin(), image.bytes.end()));
    ASSERT_EQ(UpdateCSSISPFile("5000000000000001"), 1);
    std::string bytes = testsupport::TempDir::read(Css());
    ASSERT_EQ(bytes.size(), image.bytes.size());
    Image expected({kCid, kIsp});
    ASSERT_EQ(PatchImageWWN(expected.data(), expected.size(), "5000000000000001"), 1);
    ASSERT_EQ(UpdateCSSDigests(expected.data(), expected.size()), 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected.bytes);

    // A set image that is not one is left as it was.
    dir_.write("CSS/ISP7093.bin", "short");
    EXPECT_EQ(UpdateCSSISPFile("5000000000000001"), 0);
    EXPECT_EQ(testsupport::TempDir::read(Css()), "short");
}

}  // namespace
