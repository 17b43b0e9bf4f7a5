// The Download ISP step on a simulated VX7081: what it refuses before it
// erases anything, its codes on a failing drive, the image saved for the
// Linux tool, and both copies written, read back and booted.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_state.h"
#include "tests/legacy_engine/download_steps_fixture.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// Bytes that fill an image's length, no firmware the ROM code would boot.
Bytes RawImage(uint32_t bytes) {
    return Pattern(bytes, 0x3C);
}

sim::Vx7081IspIdentity Identity(const std::string& serial) {
    sim::Vx7081IspIdentity identity;
    identity.model = "VX7081 DOWNLOADED";
    identity.serial = serial;
    identity.revision = "V2.10";
    return identity;
}

class DownloadIspTest : public Vx7081JobTest {
  protected:
    // A drive running MPISP, as the run leaves it before this step.
    void InstallDrive(const std::string& keys = "") {
        Install("FwState=1\n" + keys);
        if (HasFatalFailure()) return;
        job_.ListCtrl = &row_;
        row_.texts.clear();
        SetImage(sim::MakeVx7081IspImage(Identity("DL0000000001")));
    }
    void SetImage(const Bytes& image) {
        image_ = image;
        job_.IspImage = ImageOf(image);
        job_.IspImageSize = static_cast<uint32_t>(image.size());
    }
    void ExpectCodes(uint32_t error, uint32_t detail, uint32_t phase, uint32_t sub) {
        EXPECT_EQ(job_.ErrorCode, error);
        EXPECT_EQ(job_.DetailCode, detail);
        EXPECT_EQ(job_.PhaseCode, phase);
        EXPECT_EQ(job_.SubCode, sub);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    std::string Read(const std::string& name) const {
        return testsupport::TempDir::read(dir_ / name);
    }
    // The commands of one direction and opcode the firmware took, in order.
    std::vector<sim::Vx7081Controller::Received> Took(uint8_t direction, uint8_t opcode) {
        std::vector<sim::Vx7081Controller::Received> out;
        for (const auto& r : vx().received()) {
            if (r.sector[0] == direction && r.sector[1] == opcode) out.push_back(r);
        }
        return out;
    }
    // What the flash holds in one unit (a page of every plane of a die),
    // and the placement byte that went into its spare area.
    Bytes FlashUnit(uint32_t row, uint32_t page, int channel, int ce) {
        sim::FlashArray& flash = vx().flash();
        const sim::FlashGeometry& g = flash.geometry();
        Bytes unit;
        Bytes raw(g.rawPageBytes());
        for (int plane = 0; plane < g.planes; ++plane) {
            EXPECT_TRUE(flash.Read({channel, ce, plane, row, page}, raw.data()));
            unit.insert(unit.end(), raw.begin(), raw.begin() + g.pageBytes);
        }
        return unit;
    }
    uint8_t FlashPlacement(uint32_t row, uint32_t page, int channel, int ce) {
        Bytes raw(vx().flash().geometry().rawPageBytes());
        vx().flash().Read({channel, ce, 0, row, page}, raw.data());
        return raw[vx().flash().geometry().pageBytes + 1];
    }

    DownloadRow row_;
    Bytes image_;
};

TEST_F(DownloadIspTest, AnImageItCannotPlaceIsRefusedBeforeAnythingIsErased) {
    struct Case {
        std::string name;
        bool held;
        uint32_t bytes;
    } cases[] = {
        {"no image", false, 0},
        {"an empty image", true, 0},
        {"a header without body", true, 1024},
        {"longer than the buffers", true, 1049601},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A produced drive: what it holds must survive the refusal.
        Install("FwState=2\nIspInstalled=1\n");
        if (c.held) {
            SetImage(RawImage(c.bytes));
        } else {
            job_.IspImage.reset();
            job_.IspImageSize = 4096;  // a size without an image is still no image
        }
        EXPECT_EQ(DL_ISP7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 65u);
        EXPECT_EQ(job_.DetailCode, 5u);
        EXPECT_EQ(job_.PhaseCode, 37u);
        EXPECT_EQ(job_.SubCode, 5u);
        EXPECT_TRUE(Blocks(0x0C).empty());
        EXPECT_TRUE(Blocks(0x0B).empty());
        EXPECT_FALSE(vx().ReadIspCopy(0).empty());
        EXPECT_FALSE(vx().ReadIspCopy(1).empty());
        ASSERT_EQ(DoResetCPU7081(&job_), 1);
        EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    }
}

TEST_F(DownloadIspTest, AFailedReadOrEraseEndsTheStepWithItsCodes) {
    struct Case {
        uint8_t opcode;
        uint32_t detail, phase, sub;
        bool erased;  // the erase had begun
    } cases[] = {
        {0x20, 176, 176, 1, false},   // the flash-ID reply
        {0x0A, 178, 178, 11, false},  // the CID reply
        {0x0C, 4, 15, 4, false},      // the first copy's erase
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.opcode));
        char keys[64];
        std::snprintf(keys, sizeof keys, "FailOpcode=0x%02X\n", c.opcode);
        InstallDrive(keys);
        EXPECT_EQ(DL_ISP7081(&job_), 0);
        ExpectCodes(65, c.detail, c.phase, c.sub);
        EXPECT_TRUE(Blocks(0x0B).empty());
        EXPECT_EQ(job_.StatusText, std::string("Download ISP"));
    }
    // The page list the reply announces.
    InstallDrive("IspPageList=1\nFailOpcode=0x1B\n");
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    ExpectCodes(65, 185, 185, 2);
    EXPECT_TRUE(Blocks(0x0C).empty());
    // The second copy's erase.
    InstallDrive("FailOpcode=0x0C\nFailOnCount=2\n");
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    ExpectCodes(65, 4, 15, 4);
    EXPECT_EQ(Blocks(0x0C).size(), 1u);
    EXPECT_TRUE(Blocks(0x0B).empty());
}

TEST_F(DownloadIspTest, TheStatusTextNamesTheJobKind) {
    struct Case {
        uint32_t downloadIsp, saveOriginalBad;
        std::string text;
    } cases[] = {
        {0, 0, "Download ISP"},
        {1, 0, "Download RDT ISP"},
        {1, 1, "Download RDT ISP"},
        {0, 1, "Download LTS ISP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InstallDrive("FailOpcode=0x20\n");
        job_.DownloadIsp = c.downloadIsp;
        job_.SaveOriginalBad = c.saveOriginalBad;
        DL_ISP7081(&job_);
        EXPECT_EQ(job_.StatusText, c.text);
        ASSERT_FALSE(row_.texts.empty());
        EXPECT_EQ(row_.texts.front(), c.text);
    }
}

TEST_F(DownloadIspTest, TheImageIsSavedForTheLinuxTool) {
    InstallDrive();
    std::filesystem::create_directories(dir_ / "File For Linux Tool");
    job_.MixFlashCheck = 1;
    g_LegacyNoDevice = 1;
    EXPECT_EQ(DL_ISP7081(&job_), 1);
    g_LegacyNoDevice = 0;
    const std::string saved = Read("File For Linux Tool/ISP.bin");
    EXPECT_EQ(Bytes(saved.begin(), saved.end()), image_);
    EXPECT_TRUE(vx().received().empty());

    // With a drive the image is saved and downloaded too.
    InstallDrive();
    std::filesystem::remove(dir_ / "File For Linux Tool/ISP.bin");
    job_.MixFlashCheck = 1;
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    const std::string again = Read("File For Linux Tool/ISP.bin");
    EXPECT_EQ(Bytes(again.begin(), again.end()), image_);
    EXPECT_EQ(vx().ReadIspCopy(1), image_);

    // An image the step refuses is not saved either.
    std::filesystem::remove(dir_ / "File For Linux Tool/ISP.bin");
    SetImage(RawImage(1049601));
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    EXPECT_FALSE(Exists("File For Linux Tool/ISP.bin"));
}

// Without a drive the saved image is all the step makes: one that cannot be
// written fails the step; a missing folder is made.
TEST_F(DownloadIspTest, WithoutADriveAnImageThatCannotBeSavedFails) {
    InstallDrive();
    job_.MixFlashCheck = 1;
    g_LegacyNoDevice = 1;
    ASSERT_FALSE(Exists("File For Linux Tool"));
    EXPECT_EQ(DL_ISP7081(&job_), 1);
    const std::string saved = Read("File For Linux Tool/ISP.bin");
    EXPECT_EQ(Bytes(saved.begin(), saved.end()), image_);

    // A file where the folder should be: nothing can be saved there.
    std::filesystem::remove_all(dir_ / "File For Linux Tool");
    dir_.write("File For Linux Tool", "not a folder");
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 65u);
    EXPECT_EQ(job_.SubCode, 12u);
    EXPECT_EQ(job_.DetailCode, 12u);
    EXPECT_EQ(job_.PhaseCode, 39u);
    g_LegacyNoDevice = 0;
    EXPECT_TRUE(vx().received().empty());

    // With a drive the file is an aside: the download goes on without it.
    ASSERT_EQ(DL_ISP7081(&job_), 1) << job_.PhaseCode;
    EXPECT_EQ(vx().ReadIspCopy(1), image_);
}

// The model's array: 4 channels x 2 CEs, 2 planes of 8 KiB pages, 256
// pages a block; the ISP copies in block rows 2 and 3.
constexpr uint32_t kUnitBytes = 16384;
constexpr uint32_t kDies = 8;

TEST_F(DownloadIspTest, BothCopiesHoldTheImageAndTheDriveBootsIt) {
    InstallDrive();
    const Bytes image = sim::MakeVx7081IspImage(Identity("DL0000000042"), 0x30000);
    SetImage(image);
    // 196,608 bytes of body: D = 12 units of 16 KiB, T = 13, W = 13 + 8 x 8.
    const uint32_t d = 12, t = 13, w = 77;
    job_.IspBlockHigh2 = 0x77;  // the flash-ID compare's, kept
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    ExpectCodes(65, 0, 0, 0);
    EXPECT_EQ(job_.IspBlockHigh2, 0x77);
    EXPECT_EQ(job_.IspBlockHigh1, 0);
    EXPECT_EQ(job_.IspBlockLow1, 2);
    EXPECT_EQ(job_.IspBlockLow2, 3);

    // A drive fresh from assembly: each copy's header unit reads erased, so
    // the step's own order: erase both, write both, then read both back.
    std::vector<std::pair<uint8_t, uint8_t>> order;  // (opcode, row)
    for (const auto& r : vx().received()) {
        if (r.sector[1] == 0x0C || r.sector[1] == 0x0B ||
            (r.sector[1] == 0x0A && r.sector[8] == 0x05))
            order.emplace_back(r.sector[1], r.sector[3]);
    }
    std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {0x0A, 2}, {0x0A, 3}, {0x0C, 2}, {0x0C, 3}};
    for (uint8_t row : {2, 3}) expected.insert(expected.end(), w, {0x0B, row});
    for (uint8_t row : {2, 3}) expected.insert(expected.end(), t, {0x0A, row});
    EXPECT_EQ(order, expected);

    // Each copy as the ROM code reads it, and unit by unit in the flash:
    // the header unit, the body, and the spare units repeating the body.
    // Unit u is on die u mod 8, the 4 channels first, then the 2 CEs.
    for (int copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(vx().ReadIspCopy(copy), image);
        const uint32_t row = 2 + copy;
        Bytes header(kUnitBytes, 0);
        std::copy(image.begin(), image.begin() + 1024, header.begin());
        EXPECT_EQ(FlashUnit(row, 0, 0, 0), header);
        for (uint32_t u : {1u, 9u, 12u, 13u, 40u, 76u}) {
            const uint32_t from = 1024 + ((u - 1) % d) * kUnitBytes;
            Bytes unit(kUnitBytes, 0);
            std::copy(image.begin() + from,
                      image.begin() + std::min<size_t>(from + kUnitBytes, image.size()),
                      unit.begin());
            const int die = static_cast<int>(u % kDies);
            EXPECT_EQ(FlashUnit(row, u / kDies, die % 4, die / 4), unit) << "unit " << u;
        }
        // Placement: body units 0-7 (256 sectors) count from 0, the next
        // four from 0 again; the spare units carry 0.
        const std::vector<std::pair<uint32_t, uint8_t>> placements = {
            {0, 0}, {1, 0}, {8, 7}, {9, 0}, {12, 3}, {13, 0}, {20, 0}, {76, 0}};
        for (auto [u, byte] : placements) {
            const int die = static_cast<int>(u % kDies);
            EXPECT_EQ(FlashPlacement(row, u / kDies, die % 4, die / 4), byte) << "unit " << u;
        }
        // Nothing past the write limit.
        const uint32_t next = w;
        const int die = static_cast<int>(next % kDies);
        EXPECT_EQ(FlashUnit(row, next / kDies, die % 4, die / 4), Bytes(kUnitBytes, 0xFF));
    }
    EXPECT_FALSE(Exists("Fail_ISPBlock02.bin"));
    EXPECT_FALSE(Exists("Fail_ISPBlock03.bin"));

    // After a reset the ROM code boots the first copy, which names the drive.
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    EXPECT_EQ(vx().bootCopy(), 0);
    uint8_t identify[512];
    ASSERT_EQ(ReadIdentify7081(&job_, identify), 1);
    EXPECT_EQ(sim::Vx7081AtaText(identify + 20, 20), "DL0000000042");
    EXPECT_EQ(sim::Vx7081AtaText(identify + 54, 40), "VX7081 DOWNLOADED");
    EXPECT_EQ(sim::Vx7081AtaText(identify + 46, 8), "V2.10");
}

TEST_F(DownloadIspTest, AProducedDriveTakesANewImageOverItsOld) {
    // Its copies are erased first: a program over them would be refused.
    Install("FwState=2\nIspInstalled=1\n");
    const Bytes image = sim::MakeVx7081IspImage(Identity("DL0000000043"), 0x20000);
    SetImage(image);
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    EXPECT_EQ(vx().ReadIspCopy(0), image);
    EXPECT_EQ(vx().ReadIspCopy(1), image);
}

TEST_F(DownloadIspTest, ACopyThatReadsBackWrongIsDumpedUnderItsBlock) {
    const Bytes image = sim::MakeVx7081IspImage(Identity("DL0000000044"), 0x30000);
    struct Case {
        std::string rows;  // FlashFlipPages
        bool dump2, dump3;
    } cases[] = {
        {"3:1", false, true},
        {"2:1", true, false},
        {"2:1 3:1", true, true},  // the first copy's difference does not stop the second's read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        std::filesystem::remove(dir_ / "Fail_ISPBlock02.bin");
        std::filesystem::remove(dir_ / "Fail_ISPBlock03.bin");
        InstallDrive("FlashFlipPages=" + c.rows + "\nFlashFlipByte=17\nFlashFlipMask=0x10\n");
        SetImage(image);
        EXPECT_EQ(DL_ISP7081(&job_), 0);
        ExpectCodes(65, 10, 38, 10);
        // The CID reply, each copy's header unit, then both copies.
        EXPECT_EQ(Took(0xF0, 0x0A).size(), 1 + 2 + 2 * 13u);
        // Page 1 holds units 8-15, of which 8-12 are read back: body units
        // 7-11 of the image, each with byte 17 of both planes flipped.
        Bytes dumped = image;
        for (uint32_t j = 7; j <= 11; ++j) {
            dumped[1024 + j * kUnitBytes + 17] ^= 0x10;
            dumped[1024 + j * kUnitBytes + kUnitBytes / 2 + 17] ^= 0x10;
        }
        for (auto [name, wanted] : {std::pair{"Fail_ISPBlock02.bin", c.dump2},
                                    std::pair{"Fail_ISPBlock03.bin", c.dump3}}) {
            ASSERT_EQ(Exists(name), wanted) << name;
            if (wanted) {
                const std::string got = Read(name);
                EXPECT_EQ(Bytes(got.begin(), got.end()), dumped) << name;
            }
        }
    }
}

TEST_F(DownloadIspTest, ACopyThatCannotBeReadBackIsNeverReportedDownloaded) {
    struct Case {
        std::string rows;   // FlashUnreadablePages
        size_t copiesRead;  // copies whose read-back began
        bool written;
    } cases[] = {
        // The first copy's header, read before anything is erased: nothing
        // tells whether it holds the image the drive boots, so nothing is
        // erased or written.
        {"2:0", 0, false},
        {"2:1", 1, true},  // the second copy is not read back either
        {"3:1", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        InstallDrive("FlashUnreadablePages=" + c.rows + "\n");
        EXPECT_EQ(DL_ISP7081(&job_), 0);
        ExpectCodes(65, 9, 182, 9);
        EXPECT_EQ(!Took(0xF1, 0x0B).empty(), c.written);
        EXPECT_EQ(!Took(0xF0, 0x0C).empty(), c.written);
        // The reads after the last write are the read-back's.
        size_t lastWrite = 0;
        const auto& received = vx().received();
        for (size_t i = 0; i < received.size(); ++i) {
            if (received[i].sector[1] == 0x0B) lastWrite = i;
        }
        size_t copies = 0;
        for (uint8_t row : {2, 3}) {
            for (size_t i = lastWrite; c.written && i < received.size(); ++i) {
                const auto& r = received[i];
                if (r.sector[1] == 0x0A && r.sector[8] == 0x05 && r.sector[3] == row) {
                    ++copies;
                    break;
                }
            }
        }
        EXPECT_EQ(copies, c.copiesRead);
    }
}

TEST_F(DownloadIspTest, ADriveThatDropsOffMidDownloadFailsWithTheUnitsCodes) {
    // Each copy is 77 units: the header, then body and spare units.
    struct Case {
        uint32_t unit;  // the F1 0B at which the drive drops off, from 1
        uint32_t error, sub;
    } cases[] = {
        {1, 66, 7},    // the first copy's header
        {2, 66, 8},    // its first body unit
        {50, 66, 8},   // a spare unit
        {78, 67, 7},   // the second copy's header
        {154, 67, 8},  // its last unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        InstallDrive("GoneOpcode=0x0B\nGoneOnCount=" + std::to_string(c.unit) + "\n");
        EXPECT_EQ(DL_ISP7081(&job_), 0);
        ExpectCodes(c.error, 6, 180, c.sub);
        EXPECT_TRUE(vx().Gone());
        EXPECT_EQ(Took(0xF1, 0x0B).size(), c.unit - 1);
        // The CID reply and each copy's header unit: no read-back began.
        EXPECT_EQ(Took(0xF0, 0x0A).size(), 3u);
    }
    // With the page list, the 33rd unit is the first filler (page 4). Its
    // failure names the filler; the error code is the command layer's own.
    InstallDrive("IspPageList=1\nGoneOpcode=0x0B\nGoneOnCount=33\n");
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    EXPECT_EQ(job_.DetailCode, 6u);
    EXPECT_EQ(job_.PhaseCode, 180u);
    EXPECT_EQ(job_.SubCode, 6u);
    EXPECT_NE(job_.ErrorCode, 0u);
    EXPECT_TRUE(vx().Gone());
    EXPECT_EQ(Took(0xF1, 0x0B).size(), 32u);
}

TEST_F(DownloadIspTest, ThePageListLeavesFillersOnThePagesItOmits) {
    // The firmware lists pages 0-3, 6, 7, 10, 11 ... of a block. 36 body
    // units (T = 37, W = 101) fill twelve listed pages and five dies of
    // page 22; the ten pages off the list before it take 80 filler units.
    InstallDrive("IspPageList=1\n");
    const Bytes image = sim::MakeVx7081IspImage(Identity("DL0000000045"), 36 * kUnitBytes);
    SetImage(image);
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    ExpectCodes(65, 0, 0, 0);
    EXPECT_EQ(Took(0xF0, 0x1B).size(), 1u);
    const auto writes = Took(0xF1, 0x0B);
    ASSERT_EQ(writes.size(), 2 * (101 + 80u));
    std::set<uint32_t> pages, readPages;
    for (size_t i = 0; i < writes.size() / 2; ++i) pages.insert(writes[i].sector[4]);
    for (const auto& r : Took(0xF0, 0x0A)) {
        if (r.sector[8] == 0x05 && r.sector[3] == 2) readPages.insert(r.sector[4]);
    }
    std::set<uint32_t> written;
    for (uint32_t p = 0; p <= 22; ++p) written.insert(p);
    EXPECT_EQ(pages, written);
    // The image's 37 units: pages 0-3 and the first five dies of page 6.
    EXPECT_EQ(readPages, (std::set<uint32_t>{0, 1, 2, 3, 6}));
    for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(vx().ReadIspCopy(copy), image);

    // A filler unit is written (noise, not left erased) but holds no unit
    // of the image; the listed pages go on with the image where they left.
    EXPECT_NE(FlashUnit(2, 4, 0, 0), Bytes(kUnitBytes, 0xFF));
    auto bodyUnit = [&](uint32_t j) {
        const auto from = image.begin() + 1024 + j * kUnitBytes;
        return Bytes(from, from + kUnitBytes);
    };
    EXPECT_EQ(FlashUnit(2, 6, 0, 0), bodyUnit(31));        // unit 32
    EXPECT_EQ(FlashUnit(3, 22, 0, 0), bodyUnit(95 % 36));  // unit 96, a spare
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
}

TEST_F(DownloadIspTest, AReplyWhoseUnitDisagreesFailsBeforeAnyWrite) {
    // A produced drive whose firmware names 48 sectors a unit on an array
    // of 32: its copies stay as they were.
    Install("FwState=2\nIspInstalled=1\nReplyUnitSectors=0x30\n");
    SetImage(sim::MakeVx7081IspImage(Identity("DL0000000046")));
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    ExpectCodes(65, 3, 36, 3);
    EXPECT_TRUE(Took(0xF0, 0x0C).empty());
    EXPECT_TRUE(Took(0xF1, 0x0B).empty());
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
    EXPECT_EQ(vx().bootImage(), vx().ReadIspCopy(0));
}

TEST_F(DownloadIspTest, AUnitByte11CannotNameFailsBeforeAnyWrite) {
    // 32 KB pages on four planes: units of 256 sectors, which the write's
    // byte 11 (and the reply's byte 3) could only give as 0.
    Install("FwState=2\nIspInstalled=1\nChannels=1\nCesPerChannel=1\nPlanes=4\nPageBytes=32768\n");
    SetImage(sim::MakeVx7081IspImage(Identity("DL0000000047")));
    const Bytes before = vx().ReadIspCopy(0);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    ExpectCodes(65, 3, 36, 3);
    EXPECT_TRUE(Took(0xF0, 0x0C).empty());
    EXPECT_TRUE(Took(0xF1, 0x0B).empty());
    EXPECT_EQ(vx().ReadIspCopy(0), before);
    EXPECT_EQ(vx().ReadIspCopy(1), before);
}

TEST_F(DownloadIspTest, UnitsOf128SectorsAreReadBackInHalves) {
    // One channel of two CEs, four planes of 16 KiB: units of 128 sectors.
    // The smallest image's body is 2 units and 512 bytes, so its last
    // unit ends in its first half; the read-back still takes both halves
    // of every unit but the header's second.
    InstallDrive("Channels=1\nCesPerChannel=2\nPlanes=4\nPageBytes=16384\n");
    const Bytes image =
        sim::MakeVx7081IspImage(Identity("DL0000000047"), sim::kVx7081IspMinBodyBytes);
    ASSERT_EQ(image.size() - 1024, 2 * 65536u + 512);
    SetImage(image);
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    ExpectCodes(65, 0, 0, 0);
    // D = 3, T = 4, W = 4 + 8 x 2 units of 64 KiB a copy.
    const auto writes = Took(0xF1, 0x0B);
    ASSERT_EQ(writes.size(), 40u);
    EXPECT_EQ(writes[0].sector[11], 128);
    EXPECT_EQ(writes[0].data.size(), 65536u);
    std::vector<std::tuple<uint8_t, uint8_t, uint8_t, uint8_t, uint8_t>> reads, expected;
    for (const auto& r : Took(0xF0, 0x0A)) {
        if ((r.sector[8] & 0x7F) == 0x05) {
            reads.emplace_back(r.sector[3], r.sector[4], r.sector[10], r.sector[8], r.sector[11]);
        }
    }
    // Each copy's header unit before the erase, then the read-back.
    for (uint8_t row : {2, 3}) expected.emplace_back(row, 0, 0, 0x05, 65);
    for (uint8_t row : {2, 3}) {
        expected.emplace_back(row, 0, 0, 0x05, 65);  // the header's first half only
        for (uint8_t u = 1; u < 4; ++u) {
            for (uint8_t half : {0x05, 0x85}) {
                // Byte 10 names the die as CE x 8 + channel.
                expected.emplace_back(row, u / 2, u % 2 * 8, half, 65);
            }
        }
    }
    EXPECT_EQ(reads, expected);
    for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(vx().ReadIspCopy(copy), image);
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    uint8_t identify[512];
    ASSERT_EQ(ReadIdentify7081(&job_, identify), 1);
    EXPECT_EQ(sim::Vx7081AtaText(identify + 20, 20), "DL0000000047");
}

TEST_F(DownloadIspTest, AnImageOf129UnitsFitsAndOneMoreIsRefusedBeforeTheErase) {
    // One die, one plane of 4 KiB: units of 8 sectors.
    const std::string layout =
        "Channels=1\nCesPerChannel=1\nPlanes=1\nPageBytes=4096\nPagesPerBlock=256\n";
    InstallDrive(layout);
    const Bytes image = sim::MakeVx7081IspImage(Identity("DL0000000048"), 128 * 4096);
    SetImage(image);
    ASSERT_EQ(DL_ISP7081(&job_), 1);
    EXPECT_EQ(Took(0xF1, 0x0B).size(), 2 * 137u);  // T = 129, W = 137
    EXPECT_EQ(vx().ReadIspCopy(0), image);
    // 256 / 8 = 32 body units hold their index, the next 96 count from 0;
    // the spare units past the table's 128 entries carry 0.
    for (auto [page, byte] : std::vector<std::pair<uint32_t, uint8_t>>{
             {1, 0}, {32, 31}, {33, 0}, {128, 95}, {129, 0}, {130, 0}, {136, 0}}) {
        EXPECT_EQ(FlashPlacement(2, page, 0, 0), byte) << "unit " << page;
    }

    // One byte more: T = 130. A produced drive keeps the copies it has.
    Install("FwState=2\nIspInstalled=1\n" + layout);
    SetImage(sim::MakeVx7081IspImage(Identity("DL0000000049"), 128 * 4096 + 1));
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    ExpectCodes(65, 5, 37, 5);
    EXPECT_TRUE(Took(0xF0, 0x0C).empty());
    EXPECT_TRUE(Took(0xF1, 0x0B).empty());
    ASSERT_EQ(DoResetCPU7081(&job_), 1);
    EXPECT_EQ(vx().state(), sim::Vx7081State::kIsp);
}

TEST_F(DownloadIspTest, AnImageLargerThanTheBlockIsRefusedBeforeTheErase) {
    // 64 pages of one die hold 64 units; the image needs 101.
    Install(
        "FwState=2\nIspInstalled=1\nChannels=1\nCesPerChannel=1\nPlanes=1\nPageBytes=4096\n"
        "PagesPerBlock=64\n");
    SetImage(sim::MakeVx7081IspImage(Identity("DL0000000050"), 100 * 4096));
    EXPECT_EQ(DL_ISP7081(&job_), 0);
    ExpectCodes(65, 5, 37, 5);
    EXPECT_TRUE(Took(0xF0, 0x0C).empty());
    EXPECT_TRUE(Took(0xF1, 0x0B).empty());
}

}  // namespace
