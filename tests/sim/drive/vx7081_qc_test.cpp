// What the VX7081's ISP answers to a finished drive's QC: SMART data with
// its temperature entry, and the settings page kept in the information page.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_support.h"

namespace {

using namespace vx7081test;

const Bytes kSmartData = {0xF0, 0x3E, 0, 0xD0, 0, 0, 0, 0, 0, 0, 0, 1};

// The SMART entry with this id, or an empty one.
Bytes Entry(const Bytes& data, uint8_t id) {
    for (int i = 0; i < 30; ++i) {
        const auto at = data.begin() + 2 + 12 * i;
        if (at[0] == id) return Bytes(at, at + 12);
    }
    return {};
}

TEST(Vx7081SmartDataTest, TemperatureEntryCarriesTheSensorReading) {
    struct Case {
        const char* keys;
        uint8_t raw;
    } cases[] = {{"", 38}, {"Temperature=51\n", 51}, {"TemperatureSensor=0\n", 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        auto drive = MakeDrive(std::string("FwState=2\nIspInstalled=1\n") + c.keys);
        Bytes data(512);
        ASSERT_TRUE(VendorRead(*drive, kSmartData, data.data(), 512));
        const Bytes entry = Entry(data, 0xC2);
        ASSERT_EQ(entry.size(), 12u);
        EXPECT_EQ(entry[5], c.raw);
    }
}

TEST(Vx7081SmartDataTest, PowerCyclesAreTheIspsOwnCount) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    ASSERT_TRUE(Cdb(*drive, {0x1B, 0, 0, 0, 2}, ps::Direction::kNone, nullptr, 0).ok());
    ASSERT_TRUE(Cdb(*drive, {0x1B, 0, 0, 0, 0}, ps::Direction::kNone, nullptr, 0).ok());
    Bytes data(512);
    ASSERT_TRUE(VendorRead(*drive, kSmartData, data.data(), 512));
    EXPECT_EQ(Entry(data, 0x0C).at(5), 1);
}

TEST(Vx7081SmartDataTest, RefusedOutsideTheIspAndWithoutTheDataFeature) {
    Bytes data(512);
    auto loader = MakeDrive("FwState=1\n");
    EXPECT_FALSE(VendorRead(*loader, kSmartData, data.data(), 512));
    auto isp = MakeDrive("FwState=2\nIspInstalled=1\n");
    Bytes other = kSmartData;
    other[3] = 0xD5;
    EXPECT_FALSE(VendorRead(*isp, other, data.data(), 512));
}

// The first system block's page 1, nine sectors: the settings page lies at
// bytes 2558-3069 of the answer, and the information page keeps its tag.
TEST(Vx7081SettingsPageTest, NineSectorReadOfTheInformationPageFindsIt) {
    auto drive = MakeDrive("FwState=2\nIspInstalled=1\n");
    sim::Vx7081Controller& model = Model(*drive);
    // Another record in the same block row, which the rewrite must keep.
    const Bytes other(512, 0x3C);
    ASSERT_TRUE(model.flash().Program({0, 0, 1, 0, 5}, other.data(), 512));
    std::array<uint8_t, 512> settings{};
    for (int i = 0; i < 512; ++i) settings[i] = static_cast<uint8_t>(i * 7 + 1);
    model.SetSettingsPage(settings);
    Bytes raw(model.flash().geometry().rawPageBytes());
    ASSERT_TRUE(model.flash().Read({0, 0, 1, 0, 5}, raw.data()));
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 512), other);
    const Bytes reply = FlashId(*drive);
    const Bytes read = {0xF0, 0x0A, reply[560], reply[561], 1, 0, 0, 0, 0x11, 0, 0, 9};
    Bytes answer(9 * 512);
    ASSERT_TRUE(VendorRead(*drive, read, answer.data(), 9 * 512));
    EXPECT_EQ(Bytes(answer.begin() + 2558, answer.begin() + 3070),
              Bytes(settings.begin(), settings.end()));
    EXPECT_EQ(Text(answer, 0, 10), "VX7081PARA");
    EXPECT_TRUE(model.HasInfoBlock());
    EXPECT_EQ(model.SettingsPage(), settings);
}

}  // namespace
