// The kit's VX7081 program folder: firmware pieces the controller takes,
// the settings the identity-update page reads, and two rigs of eight
// produced drives of which only the faulty one's three ports misbehave.
#include "sim/kit/legacy_kit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_isp_image.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

// Appends what the program prints to the caller's text and returns its exit code, or -1 when it
// could not be started or did not exit normally. The arguments pass through a shell, so paths need
// their quotes.
int RunKit(const std::string& arguments, std::string* output) {
    const std::string command = std::string(KIT_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) *output += buffer;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets a temporary folder and a kit of its own, written by the real program. A test can
// therefore change its files without touching another's.
class LegacyKitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string output;
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // finished kit and need not check the run again.
        ASSERT_EQ(RunKit("'" + dir_.path() + "/kit' --legacy", &output), 0) << output;
        EXPECT_NE(output.find("rig-update-cid-faulty.ini"), std::string::npos) << output;
        kit_ = dir_ / "kit";
    }
    // The folder constant is joined to both neighbours without separators, so it has to bring its
    // own leading and closing slash, unlike the rig and vendor file names, which get theirs where
    // they are used.
    std::vector<uint8_t> Piece(const char* name) {
        const std::string bytes =
            testsupport::TempDir::read(kit_ + simkit::kLegacyFirmwareFolder + name);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    testsupport::TempDir dir_;
    std::string kit_;
};

// Each code image as the ROM checks it before it jumps: header opcode, load
// address, descriptor magic, kind, length and sum.
TEST_F(LegacyKitTest, FirmwarePiecesAreImagesTheControllerStarts) {
    const struct {
        const char* file;
        sim::Vx7081CodeKind kind;
        uint32_t load;
    } codes[] = {
        {simkit::kLegacyMpispFile, sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress},
        {simkit::kLegacyPretestFile, sim::Vx7081CodeKind::kPretest, sim::kVx7081PretestLoadAddress},
        {simkit::kLegacyDramTestFile, sim::Vx7081CodeKind::kDramTest,
         sim::kVx7081DramTestLoadAddress},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> image = Piece(c.file);
        // Everything read below at fixed offsets lies in the header or the descriptor. The
        // assertion stops a short file before those reads could leave the buffer.
        ASSERT_GT(image.size(), sim::kVx7081ImageHeaderBytes + sim::kVx7081DescriptorBytes);
        EXPECT_EQ(image[0], 0xF1);
        EXPECT_EQ(image[1], sim::kVx7081DownloadOpcode);
        uint32_t load = 0;
        // The four bytes are copied out because their place in the buffer need not be aligned for
        // a uint32_t. They are taken in the host's byte order.
        std::memcpy(&load, image.data() + sim::kVx7081LoadAddressAt, 4);
        EXPECT_EQ(load, c.load);
        const uint8_t* payload = image.data() + sim::kVx7081ImageHeaderBytes;
        EXPECT_EQ(std::memcmp(payload, sim::kVx7081CodeMagic, 4), 0);
        EXPECT_EQ(payload[sim::kVx7081CodeKindAt], static_cast<uint8_t>(c.kind));
        uint32_t length = 0, sum = 0;
        std::memcpy(&length, payload + sim::kVx7081CodeLengthAt, 4);
        std::memcpy(&sum, payload + sim::kVx7081CodeSumAt, 4);
        // The length comes from the image itself, so it is asserted to fit behind the header
        // before the sum runs over that many bytes.
        ASSERT_LE(length, image.size() - sim::kVx7081ImageHeaderBytes);
        EXPECT_EQ(sum, sim::Vx7081CodeSum(payload, length));
    }
    // The pretest piece has to reach past its code to the end of its tables. The descriptor's
    // length and sum would not show that they were cut off.
    EXPECT_GE(Piece(simkit::kLegacyPretestFile).size(), sim::kVx7081PretestTablesEnd);

    const std::vector<uint8_t> isp = Piece(simkit::kLegacyIspFile);
    EXPECT_TRUE(sim::Vx7081IspImageWhole(isp.data(), static_cast<uint32_t>(isp.size())));
    // ATA text keeps the two characters of each 16-bit word swapped, so the model is compared
    // through the helper and not as raw bytes. 40 bytes is the length of an ATA model number.
    EXPECT_EQ(sim::Vx7081AtaText(isp.data() + 296, 40), simkit::kLegacyRigModel);
}

// What the identity-update page reads at its start and at START.
TEST_F(LegacyKitTest, SettingsNameTheVx7081PackageAndASerialRange) {
    const auto setting = testsupport::RawIni::Load(kit_ + "/VUV_IR/Setting.set");
    EXPECT_NE(setting.GetString("CONTROLLER", "ICVersion").find("VX7081"), std::string::npos);
    // Keys expected to be 0 are read with a fallback of -1, so a key that is missing fails instead
    // of looking switched off.
    EXPECT_EQ(setting.GetInt("FUNCTION", "AUTOSCANDEVICE", -1), 0);
    EXPECT_EQ(setting.GetInt("OPTION", "SN16", -1), 0);
    EXPECT_EQ(setting.GetInt("OPTION", "MainPageOnlyUpdateCID_Identify_ShowCID", -1), 1);

    const auto defaults = testsupport::RawIni::Load(kit_ + "/default.ini");
    EXPECT_EQ(defaults.GetInt("TEST", "KeepLastSNSetting", -1), 1);
    EXPECT_EQ(defaults.GetInt("TEST", "ENABLEAUTOTEST", -1), 0);
    EXPECT_EQ(defaults.GetInt("TEST", "SERIALMETHOD", -1), 0);
    const int snLen = defaults.GetInt("TEST", "SNLEN", -1);
    ASSERT_EQ(snLen, simkit::kLegacySnLen);
    const std::string begin = defaults.GetString("TEST", "SERIALBEGIN");
    const std::string end = defaults.GetString("TEST", "SERIALEND");
    const std::string mask = defaults.GetString("TEST", "SERIALMASK");
    // A usable range: all three as long as SNLEN, begin below end, and the
    // mask's fixed characters the range's own.
    for (const std::string* s : {&begin, &end, &mask}) EXPECT_EQ(s->size(), size_t(snLen)) << *s;
    // Strings compare character by character, which matches the order of the numbers when the
    // lengths are equal; otherwise "10" would sort below "9".
    EXPECT_LT(begin, end);
    // With a mask of "AB##" and a first serial of "AB01", positions 0 and 1 are compared and the
    // two # places are skipped. The length checks above do not stop the test, so the loop keeps to
    // the shorter of the two texts.
    for (size_t i = 0; i < mask.size() && i < begin.size(); ++i) {
        if (mask[i] != '#') {
            EXPECT_EQ(mask[i], begin[i]) << i;
        }
    }

    const std::string vendor =
        testsupport::TempDir::read(kit_ + "/VendorSpecific/" + simkit::kLegacyVendorFile);
    EXPECT_GE(vendor.size(), 62u);
    EXPECT_EQ(vendor.rfind(simkit::kLegacyVendorText, 0), 0u);
}

// Takes a port counted from 1 and asks the rig for the drive one below it. Another kind of
// controller makes the cast throw, which fails the test.
sim::Vx7081Controller& Model(sim::Rig& rig, int port) {
    return dynamic_cast<sim::Vx7081Controller&>(rig.drive(port - 1)->controller());
}

TEST_F(LegacyKitTest, RigsHoldEightProducedDrivesAndTheFaultyOneThreeFaults) {
    std::string error;
    auto healthy = sim::Rig::Load(kit_ + "/" + simkit::kLegacyHealthyRig, &error);
    ASSERT_TRUE(healthy) << error;
    auto faulty = sim::Rig::Load(kit_ + "/" + simkit::kLegacyFaultyRig, &error);
    ASSERT_TRUE(faulty) << error;
    const std::vector<int> numbers = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(healthy->numbers(), numbers);
    ASSERT_EQ(faulty->numbers(), numbers);

    std::set<std::string> serials;
    std::set<int> faultyPorts;
    // The ports come from the kit's own list, so moving a fault to another port needs no change
    // here. The set drops duplicates: a size of 3 means three different ports.
    for (const auto& d : simkit::LegacyFaultyDrives()) faultyPorts.insert(d.port);
    ASSERT_EQ(faultyPorts.size(), 3u);
    for (int port = 1; port <= 8; ++port) {
        SCOPED_TRACE(port);
        // The faulty rig's drives pass the same checks, its three faulty ports included: a fault
        // is added to a drive that is otherwise produced and bootable.
        for (sim::Rig* rig : {healthy.get(), faulty.get()}) {
            sim::Vx7081Controller& vx = Model(*rig, port);
            // Produced: it runs its ISP and both copies boot.
            EXPECT_EQ(vx.state(), sim::Vx7081State::kIsp);
            for (int copy = 0; copy < 2; ++copy) {
                const std::vector<uint8_t> image = vx.ReadIspCopy(copy);
                EXPECT_TRUE(
                    sim::Vx7081IspImageWhole(image.data(), static_cast<uint32_t>(image.size())));
            }
        }
        const auto& h = Model(*healthy, port).profile();
        EXPECT_EQ(h.hangOpcode, -1);
        EXPECT_EQ(h.failOpcode, -1);
        EXPECT_EQ(h.goneOpcode, -1);
        const auto& f = Model(*faulty, port).profile();
        // Each comparison counts as 0 or 1, as an opcode of -1 means no such fault. A port with
        // both a hang and a failure would give 2 and be refused.
        const int faults = (f.hangOpcode >= 0) + (f.failOpcode >= 0) + (f.goneOpcode >= 0);
        EXPECT_EQ(faults, faultyPorts.count(port) ? 1 : 0);
        serials.insert(healthy->drive(port - 1)->config().serial);
    }
    EXPECT_EQ(serials.size(), 8u);
    // One of each kind of fault.
    int hung = 0, failing = 0, gone = 0;
    // One fault per port would also hold if the three ports all hung, which would give 3, 0 and 0
    // here. The counts per kind rule that out.
    for (int port : faultyPorts) {
        const auto& f = Model(*faulty, port).profile();
        hung += f.hangOpcode >= 0;
        failing += f.failOpcode >= 0;
        gone += f.goneOpcode >= 0;
    }
    EXPECT_EQ(hung, 1);
    EXPECT_EQ(failing, 1);
    EXPECT_EQ(gone, 1);
}

}  // namespace
