// The SN changer through the Test page's own Scan and Start on drives that
// came off a production run: the port's new ISP image takes the drive's own
// ISP, read back from its flash, and changes nothing of it but the identity;
// a drive whose read-back cannot hold its whole ISP fails its port and keeps
// everything it had.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "settings/firmware_set.h"
#include "settings/image_patchers.h"
#include "sim/drive/vx_controller.h"
#include "sim/kit/settings_kit.h"
#include "tests/core/app/run_fixture.h"

namespace runtest {
namespace {

constexpr const char* kPsid = "PSIDSNCHANGER0123456789ABCDEFGHI";
constexpr const char* kNewSerial = "SNC000000001";

class SnChangerIspTest : public OperatorTest {
  protected:
    // Port 1's drive off the line: the page up and a whole production run.
    void Produce() {
        OpenPage();
        ASSERT_NO_FATAL_FAILURE(ScanAndStart());
        ASSERT_TRUE(Passed(1)) << RowStatus(1) << ": step " << PortStepCodes[0].load() << " error "
                               << PortErrorCodes[0].load();
        g_TotalCount = 0;
        g_PassCount = 0;
    }
    // The tool state file's SN changer for port 1, with a PSID.
    void TurnOnSnChanger() {
        SetOption("SNINDICATOR", "ENSNINDICATOR", "1");
        SetOption("SNINDICATOR", "PHYSICALDRIVE1_SN", kNewSerial);
        SetOption("SNINDICATOR", "ENPSIDChange", "1");
        SetOption("SNINDICATOR", "PSID1", kPsid);
    }

    // Every page of both ISP copy blocks of the drive, as its flash holds them.
    std::vector<uint8_t> IspCopies(int port) {
        sim::VxController& vx = Vx(port);
        const sim::FlashGeometry& g = vx.profile().geometry;
        std::vector<uint8_t> pages;
        std::vector<uint8_t> page(g.rawPageBytes());
        for (uint32_t block : vx.profile().ispCopyBlocks) {
            for (int plane = 0; plane < g.planes; ++plane) {
                for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
                    EXPECT_TRUE(vx.flash().Read({0, 0, plane, block, p}, page.data()));
                    pages.insert(pages.end(), page.begin(), page.end());
                }
            }
        }
        return pages;
    }
    std::vector<uint8_t> File(const char* name) const {
        std::string bytes;
        EXPECT_TRUE(platform::fs::ReadFile(dir_ / name, bytes)) << name;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    std::string DrivePsid(int port) {
        return std::string(reinterpret_cast<const char*>(Vx(port).psid()), 32);
    }
};

// What an ISP image holds of the drive it is for: the head of its CID bin's
// data and its ISP bin's data (the rest comes from the set of the run).
std::vector<uint8_t> DriveParts(std::vector<uint8_t> image) {
    std::vector<CssBinRef> bins;
    EXPECT_TRUE(ListCssBins(image.data(), static_cast<uint32_t>(image.size()), bins));
    std::vector<uint8_t> parts;
    for (uint32_t type : {kBinCid, kBinIsp}) {
        const auto bin = std::find_if(bins.begin(), bins.end(),
                                      [type](const CssBinRef& b) { return b.type == type; });
        if (bin == bins.end()) {
            ADD_FAILURE() << "no bin of type " << type;
            continue;
        }
        const uint32_t length = type == kBinCid ? std::min(1024u, bin->imageSize) : bin->imageSize;
        const auto from = image.begin() + bin->offset + bin->headerLength;
        parts.insert(parts.end(), from, from + length);
    }
    return parts;
}

bool Holds(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Where two images first differ; -1 when they are equal.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

// On the kit's flash (16 KB pages, two planes) the read-back holds the
// drive's whole ISP: the port's image is the ISP the drive was produced
// with, byte for byte, with the new identity written into it and its
// digests renewed; the changer leaves the drive's ISP copies as they were.
TEST_F(SnChangerIspTest, TheNewImageIsTheDrivesOwnIspWithOnlyItsIdentityChanged) {
    AddDrive(1);
    ASSERT_NO_FATAL_FAILURE(Produce());
    const std::vector<uint8_t> produced = File("Log file/7093/ISP_Normal_Write.bin");
    const std::vector<uint8_t> copies = IspCopies(1);

    TurnOnSnChanger();
    ASSERT_NO_FATAL_FAILURE(ScanAndStart());
    EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(RowStatus(1).rfind("SN Changer Pass!", 0), 0u) << RowStatus(1);
    EXPECT_TRUE(Passed(1));
    EXPECT_EQ(DriveSerial(1), kNewSerial);
    EXPECT_EQ(DrivePsid(1), kPsid);

    // The image the port made, as the run wrote it for the Linux tool.
    const PortLaunchRecord& record = g_PortLaunch[1];
    ASSERT_EQ(record.givenPsid, 1);
    std::vector<uint8_t> expected = produced;
    uint8_t* image = expected.data();
    const auto size = static_cast<uint32_t>(expected.size());
    ASSERT_EQ(PatchImageSerialNumber(image, size, record.serialNumber), 1);
    if (record.givenWwnB || record.givenOther || record.givenWwn) {
        ASSERT_EQ(PatchImageWWN(image, size, record.wwn), 1);
    }
    if (record.givenModel) {
        ASSERT_EQ(PatchImageModelName(image, size, record.model), 1);
    }
    ASSERT_EQ(PatchImageVendor32(image, size, reinterpret_cast<const uint8_t*>(kPsid)), 1);
    ASSERT_EQ(RenewImageDigests(image, size), 1);
    const std::vector<uint8_t> made = DriveParts(File("File For Linux Tool/ISP7093.bin"));
    EXPECT_EQ(FirstDifference(made, DriveParts(expected)), -1);
    // It carries its own length and digest, so that it reads back whole.
    EXPECT_EQ(IspOwnProblem(made.data(), static_cast<uint32_t>(made.size())), nullptr);
    EXPECT_EQ(FirstDifference(IspCopies(1), copies), -1);
}

// On a flash of 8 KB pages and one plane the read-back's 63 pages end inside
// the drive's ISP code. The port fails before anything is sent to change the
// drive, with the read-back's message and the mark of a port that failed
// before its run; the drive and its ISP copies are as they were, the port's
// image reaches neither the set nor the Linux tool, and the run's exit mask
// names the port.
TEST_F(SnChangerIspTest, ADriveWhoseReadBackCannotHoldItsIspFailsAndKeepsIt) {
    const simkit::KitFlash* small = nullptr;
    for (const simkit::KitFlash& flash : simkit::KitFlashes()) {
        if (std::string(flash.name) == "T2_MLC_64Gb_2CE_8KPage") small = &flash;
    }
    ASSERT_NE(small, nullptr);
    SetConfig("FLASHNAME", small->name);
    SetConfig("FLASHDBINFO", small->info);
    sim::VxProfile profile = Healthy();
    FlashDBRecord record;
    ParseFlashDBInfo(record, small->info, 1);
    std::copy(record.FlashId(), record.FlashId() + 6, profile.flashId.begin());
    profile.geometry.pageBytes = 8192;
    profile.geometry.planes = 1;
    profile.geometry.spareBytes = 1280;
    profile.geometry.pagesPerBlock = 256;
    AddDrive(1, profile);
    ASSERT_NO_FATAL_FAILURE(Produce());
    const std::string serial = DriveSerial(1);
    const std::string psid = DrivePsid(1);
    const std::vector<uint8_t> copies = IspCopies(1);

    TurnOnSnChanger();
    ASSERT_NO_FATAL_FAILURE(ScanAndStart());
    EXPECT_EQ(RowStatus(1), "Read ISP from drive fail !!");
    EXPECT_EQ(PortResultMark(1), 0x0058);
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(PortStepCodes[0].load(), 0u) << "its engine never ran";
    EXPECT_EQ(g_PassCount.load(), 0u);
    EXPECT_EQ(BuildPortResultMask(), 1u);

    EXPECT_EQ(DriveSerial(1), serial);
    EXPECT_NE(serial, kNewSerial);
    EXPECT_EQ(DrivePsid(1), psid);
    EXPECT_EQ(FirstDifference(IspCopies(1), copies), -1);
    // The port's image never became the set's or the Linux tool's ISP.
    for (const char* name : {"CSS/ISP7093.bin", "File For Linux Tool/ISP7093.bin"}) {
        EXPECT_FALSE(Holds(File(name), kPsid)) << name;
    }
}

// A firmware that answers the reads of its ISP copies with erased pages,
// noise, or a copy cut off in its middle, each with good status; or whole in
// the head, the length and the key its check once looked at but not in the
// code (every page after the one that holds the key erased, one page of the
// code erased, every page cut short in its middle), which the ISP's own
// digest tells: the port fails before anything is sent to change the drive,
// naming the read-back, and neither the drive nor the station's ISP files
// take anything of it.
TEST_F(SnChangerIspTest, AReadBackThatIsNoIspFailsThePortAndChangesNothing) {
    // The kit's flash: 16 KB pages on two planes; the code runs from page 1,
    // a page of each plane in turn, its key in the page below.
    const uint32_t keyPage = 1 + (kIspOwnKeyAt - kDriveIspHeadSize) / 16384 / 2;
    const struct {
        const char* name;
        sim::IspReadBack fault;
        sim::IspReadBackPages pages;
    } cases[] = {{"erased", sim::IspReadBack::kErased, {}},
                 {"noise", sim::IspReadBack::kRandom, {}},
                 {"cut off", sim::IspReadBack::kCut, {}},
                 {"erased after the key's page", sim::IspReadBack::kErased, {keyPage + 1, 63}},
                 {"one page erased", sim::IspReadBack::kErased, {3, 3}},
                 {"every page cut short", sim::IspReadBack::kPageCut, {1, 63}}};
    AddDrive(1);
    ASSERT_NO_FATAL_FAILURE(Produce());
    const std::string serial = DriveSerial(1);
    const std::string psid = DrivePsid(1);
    const std::vector<uint8_t> copies = IspCopies(1);
    // Each Start builds the set again; with the begin serial its build of
    // the production run wrote into it, the set comes out as it was.
    SetConfig("SERIALBEGIN", serial.c_str());
    TurnOnSnChanger();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::vector<uint8_t>> files;
        for (const char* name : {"CSS/ISP7093.bin", "File For Linux Tool/ISP7093.bin"}) {
            files[name] = File(name);
        }
        Vx(1).SetIspReadBack(c.fault, c.pages);
        g_PassCount = 0;
        ASSERT_NO_FATAL_FAILURE(ScanAndStart());
        EXPECT_EQ(RowStatus(1), "ISP read from drive is not valid !!");
        EXPECT_EQ(PortResultMark(1), 0x0058);
        EXPECT_EQ(PortPassFail[1].load(), 2);
        EXPECT_EQ(g_PassCount.load(), 0u);
        EXPECT_EQ(DriveSerial(1), serial);
        EXPECT_EQ(DrivePsid(1), psid);
        EXPECT_EQ(FirstDifference(IspCopies(1), copies), -1);
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(FirstDifference(File(name.c_str()), bytes), -1) << name;
            EXPECT_FALSE(Holds(File(name.c_str()), kPsid)) << name;
        }
    }
}

}  // namespace
}  // namespace runtest
