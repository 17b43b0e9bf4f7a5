// The ISP update against a simulated VX7081: what it refuses before it
// touches the flash, the card reset and its polls, and the identity it
// shows in the port's row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_isp_update.h"
#include "legacy_engine/legacy_results.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace legacytest {
namespace {

constexpr uint32_t kTesterFixture = 1;
// A produced drive that runs its ISP.
const std::string kProduced = "FwState=2\nIspInstalled=1\n";

class IspUpdateTest : public Vx7081JobTest {
  protected:
    void SetUp() override {
        Vx7081JobTest::SetUp();
        StatusColumnIndex = 1;
        SerialColumnIndex = 2;
        ModelColumnIndex = 3;
        FirmwareColumnIndex = 4;
    }
    // The drive, settled: a produced drive has laid its copies down once
    // the first command reached it; the logs start after that.
    void InstallDrive(const std::string& keys) {
        Install(keys);
        job_.StepCode = 185;
        job_.ListCtrl = &row_;
        row_ = RowRecorder{};
        uint8_t sector[512];
        VRXReadSectorC2(&job_, 0, sector, sizeof sector, 0x28);
        vx().SetReceivedLog(true);
        drive().SetCommandLog(true);
    }
    size_t Sent(uint8_t direction, uint8_t opcode) {
        size_t n = 0;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == direction && r.sector[1] == opcode) ++n;
        }
        return n;
    }
    // Both ISP copies as the ROM code would boot them (empty: broken).
    std::vector<Bytes> IspCopies() { return {vx().ReadIspCopy(0), vx().ReadIspCopy(1)}; }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> texts;
        for (const auto& s : row_.statuses) texts.push_back(s.text);
        return texts;
    }

    RowRecorder row_;
};

TEST_F(IspUpdateTest, RefusalsBeforeTheFlashIsTouched) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t error;
        uint32_t detail;
    } cases[] = {
        {"the flash ID cannot be read", kProduced + "FailOpcode=0x20\n", 2, 0},
        {"the controller runs its ROM code", "", 155, 0},
        {"the parameter page cannot be read", kProduced + "FailOpcode=0x04\n", 10, 0},
        {"the first ISP page cannot be read", kProduced + "FailOpcode=0x0A\n", 157, 0},
        {"the page list cannot be read", kProduced + "IspPageList=1\nFailOpcode=0x1B\n", 157, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(c.keys);
        const std::vector<Bytes> before = IspCopies();
        job_.UpdateItems[kUpdateModelName] = 1;
        std::snprintf(job_.ModelName, sizeof job_.ModelName, "%s", "NEW MODEL");
        EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.ErrorDetail, c.detail);
        // Nothing erased, nothing written: both copies as they were.
        EXPECT_EQ(Sent(0xF0, 0x0C), 0u);
        EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
        EXPECT_EQ(IspCopies(), before);
        EXPECT_EQ(Statuses().front(), "Initial ....");
    }
}

TEST_F(IspUpdateTest, CardResetWaitsForTheIsp) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t tester;
        bool ispErased;
        int expect;
        uint32_t error;
        size_t flashIdPolls;
        size_t testerPolls;
        sim::Vx7081State after;
    } cases[] = {
        {"a produced drive comes back in ISP", kProduced, 0, false, 1, 80, 1, 0,
         sim::Vx7081State::kIsp},
        {"through the fixture, which sees the drive", kProduced, kTesterFixture, false, 1, 80, 1, 1,
         sim::Vx7081State::kIsp},
        // No ISP copy left in the flash: the reset boots the ROM code, and
        // the poll gives up after ten flash-ID reads a second apart.
        {"a drive that boots its ROM code", kProduced, 0, true, 0, 80, 10, 0,
         sim::Vx7081State::kRomCode},
        {"the reset is not taken", kProduced + "FailOpcode=0x2C\n", 0, false, 0, 81, 0, 0,
         sim::Vx7081State::kIsp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDrive(c.keys);
        if (c.ispErased) {
            for (uint16_t block : sim::Vx7081Controller::kIspBlocks) {
                for (int plane = 0; plane < vx().flash().geometry().planes; ++plane) {
                    ASSERT_TRUE(vx().flash().Erase(0, 0, plane, block));
                }
            }
        }
        g_TesterType = c.tester;
        g_sleeps.clear();
        EXPECT_EQ(CardReset7081(&job_), c.expect);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(Sent(0xF0, 0x20), c.flashIdPolls);
        size_t testerPolls = 0;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            if (!r.ata && r.cdb[0] == 0xF8) ++testerPolls;
        }
        EXPECT_EQ(testerPolls, c.testerPolls);
        if (c.flashIdPolls != 0) {
            // The reset's own waits (1 s, 3 s), then a second before each poll.
            const std::ptrdiff_t seconds = std::count(g_sleeps.begin(), g_sleeps.end(), 1000u);
            EXPECT_EQ(seconds, static_cast<std::ptrdiff_t>(1 + c.flashIdPolls + c.testerPolls));
            EXPECT_EQ(std::count(g_sleeps.begin(), g_sleeps.end(), 3000u), 1);
        }
        EXPECT_EQ(vx().state(), c.after);
    }
}

// The drive leaves the port while the host waits for the fixture to see it.
sim::LegacyTester* g_leaving = nullptr;
VRXTest7081* g_leavingJob = nullptr;
void LeaveWhileChecking(uint32_t milliseconds) {
    RecordSleep(milliseconds);
    if (g_leaving != nullptr && std::string(g_leavingJob->StatusText) == "Check ISP running") {
        g_leaving->Doze();
    }
}

TEST_F(IspUpdateTest, CardResetGivesUpWhenTheFixtureLosesTheDrive) {
    InstallDrive(kProduced + "WakeCycles=0\n");
    g_TesterType = kTesterFixture;
    g_leaving = &vx().tester();
    g_leavingJob = &job_;
    SetVendorSleep(LeaveWhileChecking);
    g_sleeps.clear();
    EXPECT_EQ(CardReset7081(&job_), 0);
    g_leaving = nullptr;
    EXPECT_EQ(job_.ErrorCode, 80u);
    EXPECT_EQ(job_.SubCode, 1u);
    size_t testerPolls = 0;
    for (const sim::CommandRecord& r : drive().CommandLog()) {
        if (!r.ata && r.cdb[0] == 0xF8) ++testerPolls;
    }
    EXPECT_EQ(testerPolls, 10u);
    // No flash-ID poll once the fixture gave up on the drive.
    EXPECT_EQ(Sent(0xF0, 0x20), 0u);
}

TEST_F(IspUpdateTest, NewIdentityGoesIntoTheRowBySwitch) {
    struct Case {
        const char* name;
        std::vector<int> items;
        std::vector<std::pair<PortCell, std::string>> cells;
    } cases[] = {
        {"nothing to show", {}, {}},
        {"serial number", {kUpdateSerialNumber}, {{PortCell::kSerial, "SN7081ABCDEF"}}},
        {"model and firmware",
         {kUpdateModelName, kUpdateFirmwareVersion},
         {{PortCell::kModel, "ACME SSD 128G"}, {PortCell::kFirmware, "V1.06"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running ISP's identity: the drive's serial and model, the
        // model's own revision.
        InstallDrive(kProduced + "Serial=SN7081ABCDEF\nModel=ACME SSD 128G\n");
        job_.PortIndex = 2;
        for (int item : c.items) job_.UpdateItems[item] = 1;
        EXPECT_EQ(ReadSerialToList7081(&job_), 1);
        ASSERT_EQ(row_.cells.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(row_.cells[i].port, 3);
            EXPECT_EQ(row_.cells[i].cell, c.cells[i].first);
            // The drive's text with its blank padding.
            EXPECT_EQ(row_.cells[i].text.substr(0, c.cells[i].second.size()), c.cells[i].second);
            EXPECT_EQ(row_.cells[i].text.find_first_not_of(' ', c.cells[i].second.size()),
                      std::string::npos);
        }
    }
}

TEST_F(IspUpdateTest, UnreadIdentityFailsTheRow) {
    InstallDrive(kProduced + "FailOpcode=0x3F\n");
    job_.UpdateItems[kUpdateSerialNumber] = 1;
    EXPECT_EQ(ReadSerialToList7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 9u);
    EXPECT_TRUE(row_.cells.empty());
}

// The new identity the tests give the job.
constexpr char kNewModel[] = "NEW MODEL 256G";
constexpr char kNewSerial[] = "NSN0000042";
constexpr char kNewRevision[] = "V9.99";
constexpr char kNewVendor[] = "VENDOR TEXT X";

class IspUpdateRoundTripTest : public IspUpdateTest {
  protected:
    void InstallProduced(const std::string& keys = "") {
        InstallDrive(kProduced + "Serial=OLDSERIAL01\nModel=OLD MODEL 128G\n" + keys);
        std::snprintf(job_.ModelName, sizeof job_.ModelName, "%s", kNewModel);
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", kNewSerial);
        std::snprintf(job_.FirmwareVersion, sizeof job_.FirmwareVersion, "%s", kNewRevision);
        std::snprintf(job_.VendorText, sizeof job_.VendorText, "%s", kNewVendor);
        for (int i = 0; i < 128; ++i) job_.CidBytes[i] = static_cast<uint8_t>(0xC0 ^ i);
        original_ = vx().ReadIspCopy(0);
        ASSERT_FALSE(original_.empty());
    }
    void Switch(std::initializer_list<int> items) {
        for (int item : items) job_.UpdateItems[item] = 1;
    }
    // The image with the job's new values in the places the switches name.
    Bytes Expected(std::initializer_list<int> items) const {
        Bytes image = original_;
        sim::Vx7081IspIdentity id;
        auto put = [&](size_t at, const std::string& text, size_t size, bool swap, char pad) {
            std::string padded = text;
            padded.resize(size, pad);
            for (size_t i = 0; i < size; ++i) image[at + (swap ? i ^ 1 : i)] = padded[i];
        };
        for (int item : items) {
            switch (item) {
                case kUpdateModelName:
                    put(296, kNewModel, 40, true, ' ');
                    put(0x20400 + 54, kNewModel, 40, true, ' ');
                    break;
                case kUpdateSerialNumber:
                    put(268, kNewSerial, 20, true, ' ');
                    put(0x20400 + 20, kNewSerial, 20, true, ' ');
                    break;
                case kUpdateFirmwareVersion:
                    put(344, kNewRevision, 8, false, ' ');
                    put(0x20400 + 46, kNewRevision, 8, true, ' ');
                    break;
                case kUpdateVendorSpecific:
                    put(192, kNewVendor, 62, true, '\0');
                    put(0x20400 + 258, kNewVendor, 62, true, '\0');
                    break;
                case kUpdateCid:
                    for (int i = 0; i < 128; ++i) image[384 + i] = job_.CidBytes[i];
                    break;
            }
        }
        // The header's checksum follows the body's new identity.
        PutCidImageChecksum7081(image.data(), static_cast<uint32_t>(image.size()));
        return image;
    }
    // IDENTIFY as the drive answers it now.
    Bytes Identify() {
        Bytes identify(512);
        EXPECT_TRUE(ReadIdentify7081(&job_, identify.data()));
        return identify;
    }

    Bytes original_;
};

TEST_F(IspUpdateRoundTripTest, EachSwitchReachesBothCopiesAndIdentifyAfterTheReset) {
    struct Case {
        const char* name;
        std::initializer_list<int> items;
    } cases[] = {
        {"model", {kUpdateModelName}},
        {"vendor text", {kUpdateVendorSpecific}},
        {"firmware revision", {kUpdateFirmwareVersion}},
        {"serial number", {kUpdateSerialNumber}},
        {"CID", {kUpdateCid}},
        {"all five",
         {kUpdateModelName, kUpdateVendorSpecific, kUpdateFirmwareVersion, kUpdateSerialNumber,
          kUpdateCid}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallProduced();
        Switch(c.items);
        ASSERT_EQ(UpdateISPProcedure7081(&job_), 1) << job_.ErrorCode << "/" << job_.ErrorDetail;
        const Bytes expected = Expected(c.items);
        EXPECT_EQ(vx().ReadIspCopy(0), expected);
        EXPECT_EQ(vx().ReadIspCopy(1), expected);
        EXPECT_EQ(Sent(0xF0, 0x0C), 2u);

        ASSERT_EQ(CardReset7081(&job_), 1);
        EXPECT_EQ(vx().bootCopy(), 0);
        const Bytes identify = Identify();
        // The identity words as the booted copy holds them (the capacity
        // words are the running firmware's own).
        for (auto [from, size] : {std::pair{20, 20}, {46, 8}, {54, 40}, {258, 62}}) {
            EXPECT_EQ(
                Bytes(identify.begin() + from, identify.begin() + from + size),
                Bytes(expected.begin() + 0x20400 + from, expected.begin() + 0x20400 + from + size))
                << "IDENTIFY from byte " << from;
        }
        const bool model =
            std::find(c.items.begin(), c.items.end(), kUpdateModelName) != c.items.end();
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 54, 40),
                  model ? kNewModel : "OLD MODEL 128G");
    }
}

TEST_F(IspUpdateRoundTripTest, StatusTextsInOrder) {
    InstallProduced();
    Switch({kUpdateModelName});
    ASSERT_EQ(UpdateISPProcedure7081(&job_), 1);
    const std::vector<std::string> expected = {
        "Initial ....",          "Dump original ISP  ....", "Update CID & ID information  ....",
        "Erase ISP Blocks ....", "Update ISP  ....",        "Erase ISP Blocks ....",
        "Update ISP  ...."};
    EXPECT_EQ(Statuses(), expected);
    for (const auto& st : row_.statuses) EXPECT_EQ(st.color, kLegacyStatusColor);
}

TEST_F(IspUpdateRoundTripTest, EmptyUpdateSetRewritesTheImageUnchanged) {
    InstallProduced();
    uint8_t reply[1024];
    ASSERT_TRUE(ReadFlashID7081(&job_, reply, 1));
    vx().SetReceivedLog(true);
    ASSERT_EQ(UpdateISPProcedure7081(&job_), 1);
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{original_, original_}));
    // Dumped, the second copy's header read to agree, erased and written:
    // the image the copy holds (its own length, not the repeats the dump
    // read after it) goes back in both copies with the repeats up to the page
    // limit, and each copy's image is read back.
    EXPECT_EQ(job_.IspImageSize, original_.size());
    uint8_t parameter[512] = {};
    const IspGeometry7081 g = IspGeometryOf7081(reply, parameter);
    const size_t pages = IspDumpWalk7081(g, nullptr).size();
    bool complete = false;
    const size_t written = IspWritePlan7081(g, job_.IspImageSize, nullptr, &complete).size();
    EXPECT_TRUE(complete);
    EXPECT_EQ(Sent(0xF0, 0x0C), 2u);
    EXPECT_EQ(Sent(0xF1, 0x0B), 2 * written);
    // The dump, the second copy's header, then each copy read back.
    EXPECT_EQ(Sent(0xF0, 0x0A), pages + 1 + 2 * IspImagePages7081(g, job_.IspImageSize));
    // The erase answers one sector and says so; each page write names its
    // sectors.
    for (const auto& r : vx().received()) {
        if (r.sector[0] == 0xF0 && r.sector[1] == 0x0C) {
            EXPECT_EQ(r.sector[11], 1);
        }
        if (r.sector[0] == 0xF1 && r.sector[1] == 0x0B) {
            EXPECT_EQ(r.sector[11] * 512u, r.data.size());
        }
    }
}

TEST_F(IspUpdateRoundTripTest, SerialMethodOneLeavesTheSerialNumber) {
    InstallProduced();
    Switch({kUpdateSerialNumber, kUpdateModelName});
    job_.SnMethod = 1;
    ASSERT_EQ(UpdateISPProcedure7081(&job_), 1);
    EXPECT_EQ(vx().ReadIspCopy(0), Expected({kUpdateModelName}));
    ASSERT_EQ(CardReset7081(&job_), 1);
    EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), "OLDSERIAL01");
}

TEST_F(IspUpdateRoundTripTest, PageListRoad) {
    InstallProduced("IspPageList=1\n");
    Switch({kUpdateModelName, kUpdateSerialNumber});
    ASSERT_EQ(UpdateISPProcedure7081(&job_), 1) << job_.ErrorCode << "/" << job_.ErrorDetail;
    EXPECT_EQ(Sent(0xF0, 0x1B), 1u);
    const Bytes expected = Expected({kUpdateModelName, kUpdateSerialNumber});
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));
    ASSERT_EQ(CardReset7081(&job_), 1);
    EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), kNewSerial);
}

TEST_F(IspUpdateRoundTripTest, FailuresNeverLeaveTheDriveWithoutAWholeCopy) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t error, detail;
        // What each copy holds afterwards: 'o' the original, 'n' the new
        // image, 'x' broken.
        const char* copies;
    } cases[] = {
        {"the first erase is refused", "FailOpcode=0x0C\n", 158, 0, "oo"},
        {"a write of the first copy is refused", "FailOpcode=0x0B\nFailOnCount=3\n", 159, 0, "xo"},
        {"the second erase is refused", "FailOpcode=0x0C\nFailOnCount=2\n", 158, 0, "no"},
        {"a write of the second copy is refused", "FailOpcode=0x0B\nFailOnCount=80\n", 159, 0,
         "nx"},
        // Row 3 is the second copy's: its page 1 reads back with a bit
        // flipped, or not at all, or was never programmed.
        {"the second copy reads back wrong", "FlashFlipPages=3:1\n", 159, 38, "nx"},
        {"the second copy cannot be read back", "FlashUnreadablePages=3:1\n", 159, 182, "nx"},
        {"a page of the second copy is dropped", "FlashDropPrograms=3:1\n", 159, 38, "nx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallProduced(c.keys);
        // A dropped or unreadable page may break the second copy from the
        // start; what the update must keep is what was whole.
        const Bytes second = vx().ReadIspCopy(1);
        Switch({kUpdateModelName});
        EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, c.error);
        EXPECT_EQ(job_.ErrorDetail, c.detail);
        const Bytes expected = Expected({kUpdateModelName});
        for (int copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE(copy);
            const Bytes now = vx().ReadIspCopy(copy);
            switch (c.copies[copy]) {
                case 'o':
                    EXPECT_EQ(now, copy == 0 ? original_ : second);
                    break;
                case 'n':
                    EXPECT_EQ(now, expected);
                    break;
                default:
                    EXPECT_NE(now, expected);
                    break;
            }
        }
        // Whichever copy is whole, the drive boots it.
        EXPECT_TRUE(!vx().ReadIspCopy(0).empty() || !vx().ReadIspCopy(1).empty());
    }
}

TEST_F(IspUpdateRoundTripTest, DriveThatDropsOffIsNeverReportedUpdated) {
    // Each copy takes 77 page writes here (13 image pages, then 8 a plane
    // and way).
    struct Case {
        uint32_t at;  // the page write the drive leaves at
        bool inFirstCopy;
    } cases[] = {{1, true}, {70, true}, {78, false}, {150, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        InstallProduced("GoneOpcode=0x0B\nGoneOnCount=" + std::to_string(c.at) + "\n");
        Switch({kUpdateModelName});
        EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 159u);
        EXPECT_EQ(Sent(0xF1, 0x0B), c.at - 1);  // the one it left at never arrived
        if (c.inFirstCopy) {
            EXPECT_EQ(vx().ReadIspCopy(1), original_);  // the second copy never touched
        } else {
            EXPECT_EQ(vx().ReadIspCopy(0), Expected({kUpdateModelName}));  // verified
        }
        EXPECT_EQ(CardReset7081(&job_), 0);
    }
}

TEST_F(IspUpdateRoundTripTest, AnEmptyDumpErasesNothing) {
    InstallProduced();
    // The first copy's rows are erased under the running firmware: its dump
    // reads back erased pages.
    for (int channel = 0; channel < vx().flash().geometry().channels; ++channel) {
        for (int ce = 0; ce < vx().flash().geometry().ces; ++ce) {
            for (int plane = 0; plane < vx().flash().geometry().planes; ++plane) {
                ASSERT_TRUE(
                    vx().flash().Erase(channel, ce, plane, sim::Vx7081Controller::kIspBlocks[0]));
            }
        }
    }
    Switch({kUpdateModelName});
    EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 157u);
    EXPECT_EQ(Sent(0xF0, 0x0C), 0u);
    EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
    EXPECT_EQ(vx().ReadIspCopy(1), original_);
}

TEST_F(IspUpdateRoundTripTest, SerialNumberUpdateDownloadsTheImageWithTheNewSerial) {
    for (const char* keys : {"", "IspPageList=1\n"}) {
        SCOPED_TRACE(*keys ? "page list" : "no page list");
        InstallProduced(keys);
        job_.StepCode = 178;
        ASSERT_EQ(UpdateISPSerialNumber7081(&job_), 1) << job_.ErrorCode << "/" << job_.SubCode;
        EXPECT_EQ(job_.ErrorCode, 72u);  // until the worker clears it
        // What the download was given: the drive's own image as its header
        // measures it (not the repeats read after it), serial patched.
        ASSERT_NE(job_.IspImage, nullptr);
        const Bytes expected = Expected({kUpdateSerialNumber});
        const Bytes given(job_.IspImage.get(), job_.IspImage.get() + job_.IspImageSize);
        EXPECT_EQ(given, expected);
        EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));
        // Each plane read names one plane of sectors and the spare sector.
        size_t planeReads = 0;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == 0xF0 && r.sector[1] == 0x33) {
                ++planeReads;
                EXPECT_EQ(r.sector[11], 17);  // 16 sectors a plane, then the spare sector
            }
        }
        EXPECT_GT(planeReads, 0u);
        ASSERT_EQ(CardReset7081(&job_), 1);
        EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), kNewSerial);
        EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 54, 40), "OLD MODEL 128G");
    }
}

TEST_F(IspUpdateRoundTripTest, SerialNumberUpdateFailures) {
    struct Case {
        const char* name;
        std::string keys;
        bool eraseFirstCopy;  // under the running firmware
        uint32_t sub;
        bool erased;  // the download got as far as its erase
    } cases[] = {
        {"the flash ID cannot be read", "FailOpcode=0x20\n", false, 1, false},
        {"a plane cannot be read", "FailOpcode=0x33\nFailOnCount=5\n", false, 9, false},
        {"the copy reads back empty", "", true, 11, false},
        {"the download fails", "FailOpcode=0x0B\nFailOnCount=3\n", false, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallProduced(c.keys);
        if (c.eraseFirstCopy) {
            const sim::FlashGeometry& g = vx().flash().geometry();
            for (int channel = 0; channel < g.channels; ++channel) {
                for (int ce = 0; ce < g.ces; ++ce) {
                    for (int plane = 0; plane < g.planes; ++plane) {
                        ASSERT_TRUE(vx().flash().Erase(channel, ce, plane,
                                                       sim::Vx7081Controller::kIspBlocks[0]));
                    }
                }
            }
        }
        EXPECT_EQ(UpdateISPSerialNumber7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 72u);
        EXPECT_EQ(job_.SubCode, c.sub);
        EXPECT_EQ(Sent(0xF0, 0x0C) != 0, c.erased);
        if (!c.erased) {
            EXPECT_EQ(vx().ReadIspCopy(1), original_);
        }
    }
}

TEST_F(IspUpdateRoundTripTest, BothCopiesAtOnceEraseThenWrite) {
    InstallProduced();
    uint8_t reply[1024];
    uint8_t parameter[512];
    ASSERT_TRUE(ReadFlashID7081(&job_, reply, 1));
    ASSERT_TRUE(ReadParameter7081(&job_, parameter));
    Bytes image(kIspBufferBytes7081);
    uint16_t list[kIspListEntries7081] = {};
    ASSERT_EQ(DumpOriginalISP7081(&job_, reply, parameter, list, image.data()), 1);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + original_.size()), original_);

    ASSERT_EQ(EraseISPBlocks7081(&job_, reply), 1);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{{}, {}}));

    PatchIdentifyModel7081(&job_, image.data());
    PutCidImageChecksum7081(image.data(), job_.IspImageSize);
    ASSERT_EQ(UpdateISPBlocks7081(&job_, reply, parameter, list, image.data()), 1);
    const Bytes expected = Expected({kUpdateModelName});
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));

    // An image of 130 pages or more does not go down, and is refused before
    // any page is written.
    vx().SetReceivedLog(true);
    job_.IspImageSize = 1024 + 129 * 16384;
    EXPECT_EQ(UpdateISPBlocks7081(&job_, reply, parameter, list, image.data()), 0);
    EXPECT_EQ(job_.ErrorCode, 159u);
    EXPECT_EQ(job_.ErrorDetail, 37u);
    EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
}

TEST_F(IspUpdateRoundTripTest, BigUnitsAreDumpedPlaneByPlane) {
    // Pages of 64 sectors on two planes: a unit of 128 sectors is read one
    // plane at a time. One die, so every page is on way 0 and plane 0 of the
    // interleave, and each page's second plane holds body bytes.
    InstallProduced("Channels=1\nCesPerChannel=1\nPlanes=2\nPageBytes=32768\n");
    Switch({kUpdateModelName, kUpdateSerialNumber});
    ASSERT_EQ(UpdateISPProcedure7081(&job_), 1) << job_.ErrorCode << "/" << job_.ErrorDetail;
    const Bytes expected = Expected({kUpdateModelName, kUpdateSerialNumber});
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));
    size_t secondPlaneReads = 0;
    for (const auto& r : vx().received()) {
        if (r.sector[0] == 0xF0 && r.sector[1] == 0x0A) {
            EXPECT_EQ(r.sector[11], 65);  // one plane and the spare sector
            if ((r.sector[8] & 0x40) != 0) ++secondPlaneReads;
        }
        if (r.sector[0] == 0xF1 && r.sector[1] == 0x0B) {
            EXPECT_EQ(r.sector[11], 128);  // the program takes the whole unit
        }
    }
    EXPECT_GT(secondPlaneReads, 0u);
    ASSERT_EQ(CardReset7081(&job_), 1);
    EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 54, 40), kNewModel);
}

// A drive the run itself produced: the loader running, the job's image of
// `body` bytes through Write CID and Download ISP, then the reset into it.
class IspUpdateProducedTest : public IspUpdateRoundTripTest {
  protected:
    void Produce(const std::string& keys, uint32_t body) {
        Install("FwState=1\n" + keys);
        job_.ListCtrl = &row_;
        std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
        dir_.write("CID/Line7081.ini", "[CID]\r\nAES=1\r\n");
        sim::Vx7081IspIdentity identity;
        identity.serial = "OLDSERIAL01";
        identity.model = "OLD MODEL 128G";
        const Bytes image = sim::MakeVx7081IspImage(identity, body);
        job_.IspImage = ImageOf(image);
        job_.IspImageSize = static_cast<uint32_t>(image.size());
        ASSERT_EQ(WriteCID7081(&job_), 1);
        ASSERT_EQ(DL_ISP7081(&job_), 1) << job_.PhaseCode;
        ASSERT_EQ(DoResetCPU7081(&job_), 1);
        ASSERT_EQ(vx().state(), sim::Vx7081State::kIsp);
        original_ = vx().ReadIspCopy(0);
        ASSERT_EQ(original_.size(), image.size());
        ASSERT_EQ(vx().ReadIspCopy(1), original_);
        job_.IspImage.reset();
        job_.IspImageSize = 0;
        job_.StepCode = 185;
        row_ = RowRecorder{};
        std::snprintf(job_.ModelName, sizeof job_.ModelName, "%s", kNewModel);
        std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", kNewSerial);
    }
};

// On small pages a copy of a large image spreads over more pages of the
// block than one plane and way hold: the dump reads it across all of them,
// so the whole image goes back with only its identity changed, and the
// drive boots it.
TEST_F(IspUpdateProducedTest, AnImagePastOneBlocksPagesComesBackWhole) {
    struct Case {
        const char* name;
        std::string keys;
        uint32_t body;
    } cases[] = {
        {"8 KB pages", "PagesPerBlock=64\nPlanes=1\nPageBytes=8192\n", 72 * 8192},
        {"4 KB pages", "PagesPerBlock=64\nPlanes=1\nPageBytes=4096\n", 80 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Produce(c.keys, c.body));
        vx().SetReceivedLog(true);
        Switch({kUpdateModelName, kUpdateSerialNumber});
        ASSERT_EQ(UpdateISPProcedure7081(&job_), 1) << job_.ErrorCode << "/" << job_.ErrorDetail;
        EXPECT_EQ(job_.IspImageSize, 1024 + c.body);
        const Bytes expected = Expected({kUpdateModelName, kUpdateSerialNumber});
        EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));
        ASSERT_EQ(CardReset7081(&job_), 1) << job_.ErrorCode;
        EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 54, 40), kNewModel);
        EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), kNewSerial);
    }
}

// The serial-number update reads the same image by page number and sends
// it down whole.
TEST_F(IspUpdateProducedTest, TheSerialNumberUpdateTakesTheWholeImageToo) {
    ASSERT_NO_FATAL_FAILURE(Produce("PagesPerBlock=64\nPlanes=1\nPageBytes=8192\n", 72 * 8192));
    job_.StepCode = 178;
    ASSERT_EQ(UpdateISPSerialNumber7081(&job_), 1) << job_.ErrorCode << "/" << job_.SubCode;
    const Bytes expected = Expected({kUpdateSerialNumber});
    EXPECT_EQ(job_.IspImageSize, expected.size());
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));
    ASSERT_EQ(CardReset7081(&job_), 1) << job_.ErrorCode;
    EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), kNewSerial);
}

// Every geometry the flash model has that a page unit can be named on, with
// the longest image Download ISP lays down there (up to the whole 1 MiB and
// the header): the identity update reads it back whole and writes it, twice
// in a row, and the serial-number update after it; the drive boots each.
TEST_F(IspUpdateProducedTest, TheLongestImageOfEveryGeometryGoesRoundWhole) {
    for (uint32_t pageBytes : {4096u, 8192u, 16384u, 32768u}) {
        // Three planes: a unit that does not divide the image buffer, whose
        // last read brings only what the buffer has room for.
        for (uint32_t planes : {1u, 2u, 3u, 4u}) {
            const uint32_t unitBytes = pageBytes * planes;
            if (unitBytes / 512 > kIspMostUnitSectors7081) continue;
            const uint32_t body =
                std::min(kIspBufferBytes7081 - kIspHeaderBytes7081, (kIspMaxUnits - 1) * unitBytes);
            SCOPED_TRACE(std::to_string(pageBytes) + " bytes x " + std::to_string(planes) +
                         ", body " + std::to_string(body));
            ASSERT_NO_FATAL_FAILURE(Produce("PagesPerBlock=256\nPlanes=" + std::to_string(planes) +
                                                "\nPageBytes=" + std::to_string(pageBytes) + "\n",
                                            body));
            // A plane read names its plane by two bits (one plane on, the
            // unit's second half): the third of three planes cannot be named,
            // so a road that reads plane by plane brings up no image and
            // writes nothing.
            const bool thirdPlaneUnnamed = planes == 3;
            if (thirdPlaneUnnamed && unitBytes / 512 >= 128) {
                const std::vector<Bytes> before = IspCopies();
                Switch({kUpdateModelName});
                EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
                EXPECT_EQ(IspCopies(), before);
                continue;
            }
            for (int item : {kUpdateModelName, kUpdateSerialNumber}) {
                SCOPED_TRACE(item == kUpdateModelName ? "model" : "serial number");
                job_.UpdateItems[kUpdateModelName] = job_.UpdateItems[kUpdateSerialNumber] = 0;
                Switch({item});
                ASSERT_EQ(UpdateISPProcedure7081(&job_), 1)
                    << job_.ErrorCode << "/" << job_.ErrorDetail;
                EXPECT_EQ(job_.IspImageSize, kIspHeaderBytes7081 + body);
                const Bytes expected = Expected({item});
                EXPECT_EQ(IspCopies(), (std::vector<Bytes>{expected, expected}));
                ASSERT_EQ(CardReset7081(&job_), 1) << job_.ErrorCode;
                original_ = expected;
            }
            EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 54, 40), kNewModel);
            std::snprintf(job_.SerialNumber, sizeof job_.SerialNumber, "%s", "SERIALONLY0001");
            job_.StepCode = 178;
            if (thirdPlaneUnnamed) {  // it always reads plane by plane
                const std::vector<Bytes> before = IspCopies();
                EXPECT_EQ(UpdateISPSerialNumber7081(&job_), 0);
                EXPECT_EQ(job_.SubCode, 11u);
                EXPECT_EQ(IspCopies(), before);
                continue;
            }
            ASSERT_EQ(UpdateISPSerialNumber7081(&job_), 1) << job_.ErrorCode << "/" << job_.SubCode;
            ASSERT_NE(job_.IspImage, nullptr);
            const Bytes given(job_.IspImage.get(), job_.IspImage.get() + job_.IspImageSize);
            EXPECT_EQ(given.size(), original_.size());
            EXPECT_EQ(IspCopies(), (std::vector<Bytes>{given, given}));
            ASSERT_EQ(CardReset7081(&job_), 1) << job_.ErrorCode;
            EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), "SERIALONLY0001");
            EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 54, 40), kNewModel);
        }
    }
}

// The serial-number update lays its image down one copy at a time, each
// read back before the other is erased: whichever page write is refused,
// the drive keeps one whole copy and boots it.
TEST_F(IspUpdateRoundTripTest, TheSerialNumberUpdateAlwaysLeavesOneWholeCopy) {
    // The page writes one copy takes, as a whole update counts them.
    InstallProduced();
    job_.StepCode = 178;
    ASSERT_EQ(UpdateISPSerialNumber7081(&job_), 1) << job_.SubCode;
    ASSERT_EQ(Sent(0xF1, 0x0B) % 2, 0u);
    const size_t perCopy = Sent(0xF1, 0x0B) / 2;
    const Bytes updated = Expected({kUpdateSerialNumber});
    struct Case {
        const char* name;
        size_t refusedFrom;
        const char* copies;  // 'o' the original, 'n' the new image, 'x' broken
        const char* serial;  // what the drive boots with
    } cases[] = {
        {"the third write of the first copy", 3, "xo", "OLDSERIAL01"},
        {"the third write of the second copy", perCopy + 3, "nx", kNewSerial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallProduced("FailOpcode=0x0B\nFailOnCount=" + std::to_string(c.refusedFrom) + "\n");
        job_.StepCode = 178;
        EXPECT_EQ(UpdateISPSerialNumber7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 72u);
        EXPECT_EQ(job_.SubCode, 10u);
        for (int copy = 0; copy < 2; ++copy) {
            SCOPED_TRACE(copy);
            const Bytes now = vx().ReadIspCopy(copy);
            switch (c.copies[copy]) {
                case 'o':
                    EXPECT_EQ(now, original_);
                    break;
                case 'n':
                    EXPECT_EQ(now, updated);
                    break;
                default:
                    EXPECT_TRUE(now.empty());
                    break;
            }
        }
        ASSERT_EQ(CardReset7081(&job_), 1) << job_.ErrorCode;
        EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), c.serial);
    }
}

// A firmware that answers the reads of its ISP copies with erased pages,
// noise, or a copy cut off in its middle: neither road writes anything, each
// fails with its code, and the drive keeps its copies and boots them.
TEST_F(IspUpdateRoundTripTest, AReadBackThatIsNoImageLeavesBothCopies) {
    struct Case {
        const char* name;
        const char* fault;
    } faults[] = {{"erased", "Erased"}, {"noise", "Random"}, {"cut off", "Cut"}};
    for (const Case& c : faults) {
        for (bool serialRoad : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (serialRoad ? ", serial-number update" : ""));
            InstallProduced(std::string("IspReadBack=") + c.fault + "\n");
            const Bytes second = vx().ReadIspCopy(1);
            ASSERT_EQ(second, original_);
            if (serialRoad) {
                job_.StepCode = 178;
                EXPECT_EQ(UpdateISPSerialNumber7081(&job_), 0);
                EXPECT_EQ(job_.ErrorCode, 72u);
                EXPECT_EQ(job_.SubCode, 11u);
                EXPECT_EQ(PortResultText7081(&job_, job_.ErrorCode, job_.SubCode),
                          "Update ISP SN Fail(48) / ISP image not valid");
            } else {
                Switch({kUpdateModelName, kUpdateSerialNumber});
                EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
                EXPECT_EQ(job_.ErrorCode, 157u);
                EXPECT_EQ(job_.ErrorDetail, 38u);
                job_.IspUpdateMode = 1;
                EXPECT_EQ(PortResultText7081(&job_, job_.ErrorCode, job_.SubCode),
                          "Dump ISP fail(9D) / ISP image not valid");
            }
            EXPECT_EQ(Sent(0xF0, 0x0C), 0u);
            EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
            EXPECT_EQ(IspCopies(), (std::vector<Bytes>{original_, original_}));
            ASSERT_EQ(CardReset7081(&job_), 1);
            EXPECT_EQ(sim::Vx7081AtaText(Identify().data() + 20, 20), "OLDSERIAL01");
        }
    }
}

// 32 KB pages on four planes make a page of 256 sectors, which the write
// command's byte 11 cannot hold: refused before anything is read or erased.
TEST_F(IspUpdateRoundTripTest, APageUnitTheWriteCannotNameIsRefused) {
    InstallProduced("Channels=1\nCesPerChannel=1\nPlanes=4\nPageBytes=32768\n");
    Switch({kUpdateModelName});
    EXPECT_EQ(UpdateISPProcedure7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 159u);
    EXPECT_EQ(job_.ErrorDetail, 36u);
    job_.IspUpdateMode = 1;
    EXPECT_EQ(PortResultText7081(&job_, job_.ErrorCode, 0),
              "Update ISP fail(9F) / Page unit exceeds 255 sectors");
    EXPECT_EQ(Sent(0xF0, 0x0A), 0u);
    EXPECT_EQ(Sent(0xF0, 0x0C), 0u);
    EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
    EXPECT_EQ(IspCopies(), (std::vector<Bytes>{original_, original_}));

    // The write alone refuses it too, with nothing sent.
    uint8_t reply[1024];
    uint8_t parameter[512];
    ASSERT_TRUE(ReadFlashID7081(&job_, reply, 1));
    ASSERT_TRUE(ReadParameter7081(&job_, parameter));
    uint16_t list[kIspListEntries7081] = {};
    job_.IspImageSize = static_cast<uint32_t>(original_.size());
    job_.ErrorDetail = 0;
    EXPECT_EQ(UpdateISPBlocks7081(&job_, reply, parameter, list, original_.data()), 0);
    EXPECT_EQ(job_.ErrorDetail, 36u);
    EXPECT_EQ(Sent(0xF1, 0x0B), 0u);
}

}  // namespace
}  // namespace legacytest
