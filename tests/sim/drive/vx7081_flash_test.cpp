// The VX7081 model's flash as the host reaches it through the mailbox: page
// program by unit (F1 0B), page read (F0 0A), plane read by page number
// (F0 33), block-row erase (F0 0C), the ISP page list (F0 1B), and the ROM
// code's boot from the ISP copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_isp_image.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;
using sim::Vx7081State;

// The default model: 4 channels x 2 CEs, 2 planes, 16 sectors a page,
// 256 pages a block.
constexpr uint32_t kS = 16;
constexpr uint32_t kP = 2;
constexpr uint32_t kU = kS * kP;
constexpr uint32_t kUnitBytes = kU * 512;
constexpr uint32_t kDies = 8;
constexpr uint32_t kChannels = 4;

// Command byte 10: CE x 8 + channel.
uint8_t Die(int channel, int ce) {
    return static_cast<uint8_t>(ce * 8 + channel);
}
// The die of unit u of a copy: channels first, then CEs.
uint8_t DieOfUnit(uint32_t u) {
    return Die(int(u % kDies % kChannels), int(u % kDies / kChannels));
}

// The F1 0B command sector of one unit: markers on every plane, the placement.
Bytes ProgramSector(uint16_t row, uint16_t page, uint8_t die, uint8_t placement,
                    uint32_t planes = kP) {
    Bytes sector(512, 0);
    sector[0] = 0xF1;
    sector[1] = 0x0B;
    sector[2] = uint8_t(row >> 8);
    sector[3] = uint8_t(row);
    sector[4] = uint8_t(page);
    sector[7] = uint8_t(page >> 8);
    sector[8] = 0x01;
    sector[10] = die;
    sector[11] = kU;
    for (uint32_t q = 0; q < planes; ++q) std::memset(&sector[256 + 32 * q], 0xE4, 32);
    sector[257] = placement;
    return sector;
}

bool Program(sim::Drive& drive, const Bytes& sector, const Bytes& data) {
    Bytes status;
    return VendorWrite(drive, sector, data.data(), uint32_t(data.size()), &status) &&
           status[0] == 0;
}

Bytes ReadBlock(uint16_t row, uint16_t page, uint8_t die, uint8_t mode, uint8_t sectors) {
    return {0xF0, 0x0A,   uint8_t(row >> 8),  uint8_t(row), uint8_t(page),
            0,    0,      uint8_t(page >> 8), mode,         0,
            die,  sectors};
}

// A unit of data that names where it was meant to go.
Bytes UnitData(uint32_t seed) {
    Bytes data(kUnitBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7 + seed * 131) ^ (i >> 9));
    return data;
}

bool Erase(sim::Drive& drive, uint16_t row) {
    Bytes answer(512);
    return VendorRead(drive, {0xF0, 0x0C, uint8_t(row >> 8), uint8_t(row), 0, 0, 0, 0, 0, 0, 0, 1},
                      answer.data(), 512);
}

// A drive running MPISP: it erases and programs the flash for the host.
std::shared_ptr<sim::Drive> Loader(const std::string& keys = "") {
    return MakeDrive("FwState=1\n" + keys);
}

TEST(Vx7081FlashTest, UnitsRoundTripOnEveryDieAndLandOnBothPlanes) {
    auto drive = Loader();
    ASSERT_TRUE(drive);
    const uint16_t row = 40;
    ASSERT_TRUE(Erase(*drive, row));
    struct Case {
        int channel, ce;
        uint16_t page;
    };
    const Case cases[] = {{0, 0, 0}, {0, 1, 0}, {3, 1, 0}, {2, 0, 7}, {1, 1, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "CH " << c.channel << " CE " << c.ce << " page " << c.page);
        const Bytes data = UnitData(c.channel * 100 + c.ce * 10 + c.page);
        ASSERT_TRUE(Program(*drive, ProgramSector(row, c.page, Die(c.channel, c.ce), 9), data));
        // The ISP road's read: the unit, then its spare sector.
        Bytes back((kU + 1) * 512);
        ASSERT_TRUE(VendorRead(*drive, ReadBlock(row, c.page, Die(c.channel, c.ce), 0x05, kU + 1),
                               back.data(), uint32_t(back.size())));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        const uint8_t* spare = back.data() + kUnitBytes;
        EXPECT_EQ(spare[256], 0xE4);
        EXPECT_EQ(spare[257], 9);  // the placement byte it was given
        EXPECT_EQ(spare[288], 0xE4);
        // The model holds plane 0's half in plane 0's page, plane 1's in plane 1's.
        Bytes raw(Model(*drive).flash().geometry().rawPageBytes());
        for (int plane = 0; plane < 2; ++plane) {
            ASSERT_TRUE(
                Model(*drive).flash().Read({c.channel, c.ce, plane, row, c.page}, raw.data()));
            EXPECT_EQ(0, std::memcmp(raw.data(), data.data() + plane * kS * 512, kS * 512));
        }
        // A system-page read of the first five sectors gives the same bytes.
        Bytes head(5 * 512);
        ASSERT_TRUE(VendorRead(*drive, ReadBlock(row, c.page, Die(c.channel, c.ce), 0x11, 5),
                               head.data(), uint32_t(head.size())));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
        // Plane 1 alone, by page number through the dies (number = page x 8 + CE x 4 + CH).
        const uint16_t number = uint16_t(c.page * kDies + c.ce * kChannels + c.channel);
        Bytes plane1((kS + 1) * 512);
        ASSERT_TRUE(VendorRead(*drive,
                               {0xF0, 0x33, uint8_t(row >> 8), uint8_t(row), 0, 0, 0, 0,
                                0x11 + 0x40, uint8_t(number >> 8), uint8_t(number), kS + 1},
                               plane1.data(), uint32_t(plane1.size())));
        EXPECT_EQ(0, std::memcmp(plane1.data(), data.data() + kS * 512, kS * 512));
        EXPECT_EQ(plane1[kS * 512 + 256], 0xE4);
        // The whole unit by the same number, from plane 0; plane 1 holds only its half.
        Bytes whole((kU + 1) * 512);
        ASSERT_TRUE(VendorRead(*drive,
                               {0xF0, 0x33, uint8_t(row >> 8), uint8_t(row), 0, 0, 0, 0, 0x11,
                                uint8_t(number >> 8), uint8_t(number), kU + 1},
                               whole.data(), uint32_t(whole.size())));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin()));
        EXPECT_EQ(whole[kUnitBytes + 257], 9);
        EXPECT_FALSE(VendorRead(*drive,
                                {0xF0, 0x33, uint8_t(row >> 8), uint8_t(row), 0, 0, 0, 0, 0x51,
                                 uint8_t(number >> 8), uint8_t(number), kU + 1},
                                whole.data(), uint32_t(whole.size())));
    }
    // Another die's page of the same number stays erased.
    Bytes other((kU + 1) * 512);
    ASSERT_TRUE(VendorRead(*drive, ReadBlock(row, 0, Die(1, 0), 0x05, kU + 1), other.data(),
                           uint32_t(other.size())));
    EXPECT_EQ(Bytes(other.begin(), other.begin() + kUnitBytes), Bytes(kUnitBytes, 0xFF));
    EXPECT_EQ(other[kUnitBytes + 256], 0xFF);
}

TEST(Vx7081FlashTest, EraseTakesTheBlockRowOnEveryDieAndPlaneAndNothingElse) {
    auto drive = Loader();
    for (uint16_t row : {10, 11}) {
        ASSERT_TRUE(Erase(*drive, row));
        for (int ch = 0; ch < 4; ++ch) {
            for (int ce = 0; ce < 2; ++ce) {
                ASSERT_TRUE(Program(*drive, ProgramSector(row, 3, Die(ch, ce), 0), UnitData(row)));
            }
        }
    }
    ASSERT_TRUE(Erase(*drive, 10));
    sim::FlashArray& flash = Model(*drive).flash();
    for (int ch = 0; ch < 4; ++ch) {
        for (int ce = 0; ce < 2; ++ce) {
            for (int plane = 0; plane < 2; ++plane) {
                EXPECT_FALSE(flash.Programmed({ch, ce, plane, 10, 3}));
                EXPECT_TRUE(flash.Programmed({ch, ce, plane, 11, 3}));
                EXPECT_EQ(flash.EraseCount(ch, ce, plane, 10), 2u);
            }
        }
    }
    // The erased row takes a program again.
    EXPECT_TRUE(Program(*drive, ProgramSector(10, 3, Die(2, 1), 0), UnitData(5)));
}

TEST(Vx7081FlashTest, ProgramsTheFirmwareRefusesLeaveTheFlashAsItWas) {
    struct Case {
        const char* what;
        std::string keys;
        void (*change)(Bytes& sector, Bytes& data);
    };
    const Case cases[] = {
        {"a unit already programmed", "", nullptr},
        {"plane 1 without its marker", "",
         [](Bytes& s, Bytes&) { std::memset(&s[288], 0x00, 32); }},
        {"a marker byte missing", "", [](Bytes& s, Bytes&) { s[256] = 0xE5; }},
        {"long-mode program on a drive that does not use it", "",
         [](Bytes& s, Bytes&) { s[8] = 0x11; }},
        {"a unit of one plane", "",
         [](Bytes& s, Bytes& d) {
             s[11] = kS;
             d.resize(kS * 512);
         }},
        {"no die at CH 2 CE 1", "FwState=1\nAbsentDies=6\n",
         [](Bytes& s, Bytes&) { s[10] = Die(2, 1); }},
        {"CE beyond the channel's", "", [](Bytes& s, Bytes&) { s[10] = Die(0, 2); }},
        {"a page past the block", "", [](Bytes& s, Bytes&) { s[7] = 1; }},
        {"in ROM code", "FwState=0\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive(c.keys.empty() ? "FwState=1\n" : c.keys);
        ASSERT_TRUE(Erase(*drive, 20));
        Bytes first = UnitData(1);
        if (c.change == nullptr && std::string(c.what) == "a unit already programmed") {
            ASSERT_TRUE(Program(*drive, ProgramSector(20, 4, Die(1, 1), 0), first));
        }
        Bytes sector = ProgramSector(20, 4, Die(1, 1), 0);
        Bytes data = UnitData(2);
        if (c.change) c.change(sector, data);
        EXPECT_FALSE(Program(*drive, sector, data));
        // Nothing of the refused unit reached the flash.
        Bytes raw(Model(*drive).flash().geometry().rawPageBytes());
        for (int plane = 0; plane < 2; ++plane) {
            if (Model(*drive).flash().Read({1, 1, plane, 20, 4}, raw.data())) {
                EXPECT_NE(0, std::memcmp(raw.data(), data.data(), 512));
            }
        }
    }
}

}  // namespace

namespace {

// The ISP page list of a drive that keeps one (F0 1B, two sectors).
std::vector<uint16_t> PageList(sim::Drive& drive) {
    Bytes list(1024);
    EXPECT_TRUE(VendorRead(drive, {0xF0, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, list.data(), 1024));
    std::vector<uint16_t> pages;
    for (size_t i = 0; i < 512; ++i) pages.push_back(uint16_t(list[2 * i] | list[2 * i + 1] << 8));
    return pages;
}

// The host's download of an image into one ISP copy, unit by unit: unit 0
// the header, then the body units, repeating until eight spare units a die;
// with the page list, pages off its first 256 entries take filler units.
struct HostDownload {
    bool honourList = true;
    bool placementBytes = true;
};
bool Download(sim::Drive& drive, uint16_t row, const Bytes& image, const HostDownload& how,
              const std::vector<uint16_t>* list = nullptr) {
    if (!Erase(drive, row)) return false;
    const uint32_t body = uint32_t(image.size()) - 1024;
    const uint32_t bodyUnits = (body + kUnitBytes - 1) / kUnitBytes;
    const uint32_t units = bodyUnits + 1;
    uint32_t limit = std::min(units + 8 * kDies, 256 * kDies);
    auto listed = [&](uint32_t page) {
        if (list == nullptr || !how.honourList) return true;
        return std::find(list->begin(), list->begin() + 256, page) != list->begin() + 256;
    };
    uint32_t k = 0;
    for (uint32_t u = 0; u < limit; ++u) {
        const uint32_t page = u / kDies;
        const uint8_t die = DieOfUnit(u);
        uint8_t placement = 0;
        if (k > 0 && k - 1 < 128 && how.placementBytes) {
            const uint32_t j = k - 1;
            placement = uint8_t(j < 256 / kU ? j : j + 1 < units ? j - 256 / kU : 0);
        }
        Bytes data(kUnitBytes, 0);
        if (!listed(page)) {
            for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + u);
            ++limit;
        } else {
            if (k == 0) {
                std::copy(image.begin(), image.begin() + 1024, data.begin());
            } else {
                const uint32_t from = 1024 + ((k - 1) % bodyUnits) * kUnitBytes;
                const uint32_t n = std::min<uint32_t>(kUnitBytes, uint32_t(image.size()) - from);
                std::copy(image.begin() + from, image.begin() + from + n, data.begin());
            }
            ++k;
        }
        if (!Program(drive, ProgramSector(row, uint16_t(page), die, placement), data)) return false;
    }
    return true;
}

bool ResetCpu(sim::Drive& drive) {
    Bytes answer(512);
    return VendorRead(drive, {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, answer.data(), 512);
}

Bytes Identify(sim::Drive& drive) {
    Bytes identify(512);
    EXPECT_TRUE(
        VendorRead(drive, {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, identify.data(), 512));
    return identify;
}

sim::Vx7081IspIdentity NewIdentity() {
    sim::Vx7081IspIdentity identity;
    identity.model = "VRX NEW MODEL 256";
    identity.serial = "NEW0000000077";
    identity.revision = "V2.10";
    identity.vendorText = "VRX vendor text";
    return identity;
}

TEST(Vx7081BootTest, ADownloadedImageBootsAfterAResetAndNamesTheDrive) {
    struct Case {
        const char* what;
        std::string keys;
        HostDownload how;
        bool boots;
    };
    const Case cases[] = {
        {"the host's layout", "", {}, true},
        {"the host's layout through the page list", "IspPageList=1\n", {}, true},
        {"a host that ignores the page list", "IspPageList=1\n", {false, true}, false},
        {"a host that leaves the placement bytes out", "", {true, false}, false},
    };
    // 36 body units: they reach page 4, which the page list leaves out.
    const Bytes image = sim::MakeVx7081IspImage(NewIdentity(), 0x90000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive("FwState=1\n" + c.keys);
        std::vector<uint16_t> list;
        if (!c.keys.empty()) list = PageList(*drive);
        for (uint16_t row : sim::Vx7081Controller::kIspBlocks) {
            ASSERT_TRUE(Download(*drive, row, image, c.how, list.empty() ? nullptr : &list));
        }
        ASSERT_TRUE(ResetCpu(*drive));
        Bytes reply = FlashId(*drive);
        EXPECT_EQ(reply[4], c.boots ? 2 : 0);
        if (!c.boots) continue;
        EXPECT_EQ(Model(*drive).bootImage(), image);
        EXPECT_EQ(Model(*drive).bootCopy(), 0);
        Bytes identify = Identify(*drive);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 20, 20), "NEW0000000077");
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 46, 8), "V2.10");
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 54, 40), "VRX NEW MODEL 256");
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 258, 62), "VRX vendor text");
        // The header unit as the flash-ID compare reads it: the revision plain.
        Bytes head(2560);
        ASSERT_TRUE(VendorRead(*drive, ReadBlock(reply[564] << 8 | reply[565], 0, 0, 0x11, 5),
                               head.data(), 2560));
        EXPECT_EQ(Text(head, 344, 8), "V2.10   ");
        EXPECT_TRUE(std::equal(head.begin(), head.begin() + 1024, image.begin()));
    }
}

TEST(Vx7081BootTest, TheRomCodeBootsTheFirstWholeCopy) {
    struct Case {
        const char* what;
        std::string keys;
        Vx7081State state;
        int copy;
        bool copy1Whole;
    };
    const Case cases[] = {
        {"both whole", "", Vx7081State::kIsp, 0, true},
        {"a page of copy 0 unreadable", "FlashUnreadablePages=2:1\n", Vx7081State::kIsp, 1, true},
        {"a byte of copy 0's body flipped", "FlashFlipPages=2:1\nFlashFlipByte=100\n",
         Vx7081State::kIsp, 1, true},
        {"copy 0's descriptor flipped", "FlashFlipPages=2:0\nFlashFlipByte=4\n", Vx7081State::kIsp,
         1, true},
        {"a program of copy 1 dropped", "FlashDropPrograms=3:1\n", Vx7081State::kIsp, 0, false},
        {"both broken", "FlashUnreadablePages=2:1 3:1\n", Vx7081State::kRomCode, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto drive = MakeDrive("FwState=2\nIspInstalled=1\nSerial=LEG0000000042\n" + c.keys);
        Bytes reply = FlashId(*drive);
        EXPECT_EQ(Model(*drive).state(), c.state);
        EXPECT_EQ(reply[4], static_cast<uint8_t>(c.state));
        EXPECT_EQ(Model(*drive).bootCopy(), c.copy);
        EXPECT_EQ(!Model(*drive).ReadIspCopy(1).empty(), c.copy1Whole);
        if (c.state == Vx7081State::kIsp) {
            EXPECT_EQ(sim::Vx7081AtaText(Identify(*drive).data() + 20, 20), "LEG0000000042");
        }
        // A reset decides the same way again.
        ASSERT_TRUE(ResetCpu(*drive));
        EXPECT_EQ(FlashId(*drive)[4], static_cast<uint8_t>(c.state));
    }
}

TEST(Vx7081FlashTest, ThePageListIsThereOnlyWhenTheReplySaysSo) {
    auto plain = Loader();
    EXPECT_EQ(FlashId(*plain)[42] & 0x40, 0);
    Bytes list(1024);
    EXPECT_FALSE(VendorRead(*plain, {0xF0, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, list.data(), 1024));

    auto listing = Loader("IspPageList=1\n");
    EXPECT_EQ(FlashId(*listing)[42] & 0x40, 0x40);
    const std::vector<uint16_t> pages = PageList(*listing);
    // The strong pages of the block: 0 to 3, then two of every four.
    EXPECT_EQ(std::vector<uint16_t>(pages.begin(), pages.begin() + 8),
              (std::vector<uint16_t>{0, 1, 2, 3, 6, 7, 10, 11}));
    const auto end = std::find(pages.begin(), pages.end(), 0xFFFF);
    ASSERT_NE(end, pages.end());
    EXPECT_EQ(end - pages.begin(), 130);  // of pages 0 to 255
    EXPECT_EQ(*(end - 1), 255);
    EXPECT_TRUE(std::all_of(end, pages.end(), [](uint16_t p) { return p == 0xFFFF; }));
}

TEST(Vx7081FlashTest, ADriveThatDropsOffInTheMiddleOfADownloadTakesNoMore) {
    auto drive = MakeDrive("FwState=1\nGoneOpcode=0x0B\nGoneOnCount=5\n");
    ASSERT_TRUE(Erase(*drive, 2));
    for (uint16_t u = 0; u < 4; ++u) {
        EXPECT_TRUE(Program(*drive, ProgramSector(2, 0, Die(u / 2, u % 2), 0), UnitData(u)));
    }
    EXPECT_FALSE(Program(*drive, ProgramSector(2, 0, Die(2, 0), 0), UnitData(4)));
    EXPECT_TRUE(Model(*drive).Gone());
    EXPECT_FALSE(Model(*drive).flash().Programmed({2, 0, 0, 2, 0}));
    Bytes sector(512);
    const auto outcome = Cdb(*drive, Rw10(0x28, 0, 1), ps::Direction::kIn, sector.data(), 512);
    EXPECT_EQ(outcome.reply.systemError, 55u);
}

}  // namespace

namespace {

TEST(Vx7081GeometryTest, TheReplyDescribesTheArrayAndUnitsFollowIt) {
    struct Case {
        const char* what;
        sim::FlashGeometry geometry;
        uint8_t byte3, byte11, byte43, byte45, byte47;
    };
    const Case cases[] = {
        {"the default", {4, 2, 2, 64, 256, 8192, 448}, 32, 0x19, 0x22, 0x20, 0x00},
        {"one die, 512 pages of 4 KiB", {1, 1, 2, 64, 512, 4096, 224}, 16, 0x00, 0x01, 0x20, 0x80},
        {"2 CH x 4 CE, one plane, 128 pages of 16 KiB",
         {2, 4, 1, 64, 128, 16384, 1024},
         32,
         0x0B,
         0x14,
         0x00,
         0x00},
        {"units of 128 sectors: 64-sector pages on 2 planes",
         {1, 2, 2, 64, 192, 32768, 1024},
         128,
         0x01,
         0x48,
         0x20,
         0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DriveConfig config;
        config.sectors = 0x400000;
        config.timeoutMicrosPerSecond = 0;
        sim::Vx7081Profile profile;
        profile.initialState = Vx7081State::kMpisp;
        profile.geometry = c.geometry;
        sim::Drive drive(config, std::make_unique<sim::Vx7081Controller>(profile));
        Bytes reply = FlashId(drive);
        EXPECT_EQ(reply[3], c.byte3);
        EXPECT_EQ(reply[11], c.byte11);
        EXPECT_EQ(reply[43], c.byte43);
        EXPECT_EQ(reply[45], c.byte45);
        EXPECT_EQ(reply[47], c.byte47);

        // A unit of the last page of the last die, as the reply sizes it.
        const sim::FlashGeometry& g = c.geometry;
        const uint32_t unit = c.byte3;
        const uint16_t page = uint16_t(g.pagesPerBlock - 1);
        const uint8_t die = Die(g.channels - 1, g.ces - 1);
        ASSERT_TRUE(Erase(drive, 5));
        Bytes sector = ProgramSector(5, page, die, 3, uint32_t(g.planes));
        sector[11] = uint8_t(unit);
        Bytes data(unit * 512);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3 + i / 512);
        ASSERT_TRUE(Program(drive, sector, data));
        Bytes back((unit + 1) * 512);
        ASSERT_TRUE(VendorRead(drive, ReadBlock(5, page, die, 0x05, uint8_t(unit + 1)), back.data(),
                               uint32_t(back.size())));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
        // The odd half of the unit, then the spare sector.
        Bytes half((unit / 2 + 1) * 512);
        ASSERT_TRUE(VendorRead(drive, ReadBlock(5, page, die, 0x85, uint8_t(unit / 2 + 1)),
                               half.data(), uint32_t(half.size())));
        EXPECT_TRUE(std::equal(data.begin() + unit / 2 * 512, data.end(), half.begin()));
        EXPECT_EQ(half[unit / 2 * 512 + 256], 0xE4);
        EXPECT_EQ(half[unit / 2 * 512 + 257], 3);
        // More than the unit holds is refused.
        Bytes over((unit / 2 + 2) * 512);
        EXPECT_FALSE(VendorRead(drive, ReadBlock(5, page, die, 0x85, uint8_t(unit / 2 + 2)),
                                over.data(), uint32_t(over.size())));
        // So is a page past the block, and the long-mode read this drive does not use.
        EXPECT_FALSE(
            VendorRead(drive, ReadBlock(5, uint16_t(g.pagesPerBlock), die, 0x05, uint8_t(unit + 1)),
                       back.data(), uint32_t(back.size())));
        EXPECT_FALSE(VendorRead(drive, ReadBlock(5, page, die, 0x15, uint8_t(unit + 1)),
                                back.data(), uint32_t(back.size())));
    }
}

}  // namespace

namespace {

// A produced drive's copies read back as the host's dump and identity steps
// read them: its header (mode 0x01, five sectors), unit by unit in write
// order (F0 0A 0x05), and page by page and plane by plane (F0 33).
TEST(Vx7081BootTest, AProducedDriveDumpsTheImageItBoots) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\nSerial=LEG0000000042\nModel=VRX LEGACY\n");
    // The copies are in the flash from the start, before the host says a word.
    EXPECT_TRUE(Model(*drive).HasIspCopy());
    EXPECT_EQ(Model(*drive).bootCopy(), 0);
    Bytes reply = FlashId(*drive);
    const Bytes image = Model(*drive).bootImage();
    ASSERT_GT(image.size(), 0x20400u + 512);
    const uint16_t row = uint16_t(reply[566] << 8 | reply[567]);  // the second copy

    Bytes head(5 * 512);
    ASSERT_TRUE(VendorRead(*drive, ReadBlock(row, 0, 0, 0x01, 5), head.data(), 2560));
    EXPECT_EQ(sim::Vx7081AtaText(head.data() + 268, 20), "LEG0000000042");
    EXPECT_EQ(sim::Vx7081AtaText(head.data() + 296, 40), "VRX LEGACY");
    EXPECT_EQ(Text(head, 344, 8), "V1.06   ");

    const uint32_t units = 1 + uint32_t((image.size() - 1024 + kUnitBytes - 1) / kUnitBytes);
    Bytes byUnit;
    for (uint32_t u = 0; u < units; ++u) {
        Bytes unit((kU + 1) * 512);
        const uint8_t die = DieOfUnit(u);
        ASSERT_TRUE(VendorRead(*drive, ReadBlock(row, uint16_t(u / kDies), die, 0x05, kU + 1),
                               unit.data(), uint32_t(unit.size())));
        byUnit.insert(byUnit.end(), unit.begin(), unit.begin() + (u == 0 ? 1024 : kUnitBytes));
    }
    byUnit.resize(image.size());
    EXPECT_EQ(byUnit, image);
    // The spare units after the image repeat its body and carry placement 0.
    Bytes spareUnit((kU + 1) * 512);
    const uint8_t die = DieOfUnit(units);
    ASSERT_TRUE(VendorRead(*drive, ReadBlock(row, uint16_t(units / kDies), die, 0x05, kU + 1),
                           spareUnit.data(), uint32_t(spareUnit.size())));
    EXPECT_TRUE(
        std::equal(spareUnit.begin(), spareUnit.begin() + kUnitBytes, image.begin() + 1024));
    EXPECT_EQ(spareUnit[kUnitBytes + 257], 0);
    EXPECT_EQ(spareUnit[kUnitBytes + 256], 0xE4);

    Bytes byPlane;
    for (uint32_t p = 0; p < units && byPlane.size() < image.size(); ++p) {
        for (uint32_t j = 0; j < kP && byPlane.size() < image.size(); ++j) {
            Bytes plane((kS + 1) * 512);
            ASSERT_TRUE(VendorRead(*drive,
                                   {0xF0, 0x33, uint8_t(row >> 8), uint8_t(row), 0, 0, 0, 0,
                                    uint8_t(0x11 + (j << 6)), uint8_t(p >> 8), uint8_t(p), kS + 1},
                                   plane.data(), uint32_t(plane.size())));
            if (p == 0 && j > 0) continue;
            byPlane.insert(byPlane.end(), plane.begin(),
                           plane.begin() + (p == 0 ? 1024 : kS * 512));
        }
    }
    byPlane.resize(image.size());
    EXPECT_EQ(byPlane, image);
}

// A firmware whose answers to the host's reads of its ISP copies are
// broken: erased pages, noise (the same for the same read), or the copy cut
// off in the middle of its image, each with good status; by unit (F0 0A)
// and by page number (F0 33) alike. The ROM code still boots the copies.
TEST(Vx7081BootTest, AFailingFirmwareAnswersTheIspReadsItsOwnWay) {
    struct Case {
        const char* name;
        const char* fault;
    } cases[] = {{"erased", "Erased"}, {"noise", "Random"}, {"cut off", "Cut"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive =
            MakeDrive(std::string("FwState=2\nIspInstalled=1\nIspReadBack=") + c.fault + "\n");
        const Bytes image = Model(*drive).bootImage();
        ASSERT_FALSE(image.empty());
        Bytes reply = FlashId(*drive);
        const uint16_t row = uint16_t(reply[564] << 8 | reply[565]);  // the first copy
        const uint32_t units = 1 + uint32_t((image.size() - 1024 + kUnitBytes - 1) / kUnitBytes);
        auto unitAt = [&](uint32_t u) {
            Bytes unit((kU + 1) * 512);
            EXPECT_TRUE(VendorRead(*drive,
                                   ReadBlock(row, uint16_t(u / kDies), DieOfUnit(u), 0x05, kU + 1),
                                   unit.data(), uint32_t(unit.size())));
            return Bytes(unit.begin(), unit.begin() + kUnitBytes);
        };
        auto planeAt = [&](uint32_t p) {
            Bytes plane((kS + 1) * 512);
            EXPECT_TRUE(VendorRead(*drive,
                                   {0xF0, 0x33, uint8_t(row >> 8), uint8_t(row), 0, 0, 0, 0, 0x11,
                                    uint8_t(p >> 8), uint8_t(p), kS + 1},
                                   plane.data(), uint32_t(plane.size())));
            return Bytes(plane.begin(), plane.begin() + kS * 512);
        };
        const Bytes erased(kUnitBytes, 0xFF);
        const Bytes first = unitAt(1);
        const Bytes last = unitAt(units - 1);
        const Bytes body(image.begin() + 1024, image.begin() + 1024 + kUnitBytes);
        if (std::string(c.fault) == "Erased") {
            EXPECT_EQ(first, erased);
            EXPECT_EQ(planeAt(1), Bytes(kS * 512, 0xFF));
        } else if (std::string(c.fault) == "Random") {
            EXPECT_NE(first, body);
            EXPECT_NE(first, erased);
            EXPECT_EQ(unitAt(1), first);
            EXPECT_NE(planeAt(1), Bytes(body.begin(), body.begin() + kS * 512));
        } else {
            EXPECT_EQ(first, body);
            EXPECT_EQ(planeAt(1), Bytes(body.begin(), body.begin() + kS * 512));
            EXPECT_EQ(last, erased);
            EXPECT_EQ(planeAt(units - 1), Bytes(kS * 512, 0xFF));
        }
        // What the ROM code boots is whole.
        EXPECT_EQ(Model(*drive).ReadIspCopy(0), image);
        EXPECT_EQ(Model(*drive).ReadIspCopy(1), image);
    }
    std::string error;
    EXPECT_EQ(sim::Rig::FromText("[Drive0]\nController=VX7081\nIspReadBack=Half\n", &error),
              nullptr);
    EXPECT_NE(error.find("IspReadBack=Half"), std::string::npos) << error;
}

}  // namespace
