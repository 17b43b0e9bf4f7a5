// What the VX7081's ISP firmware answers to the reads of a finished drive's
// QC: its SMART data (F0 3E) and the settings page its information page
// keeps.
//
// SMART data (F0 3E, byte 3 = 0xD0, one sector): a revision word, then 30
// attribute entries of 12 bytes from byte 2 (id, two flag bytes, current,
// worst, six raw bytes, a reserved byte), unused entries zero. The
// temperature entry (0xC2) carries the sensor's reading in its first raw
// byte, 0xFF when the board has no working sensor.
//
// The settings page (laid out by vx7081_qc_isp.cpp from the pretest's
// command sector) can also be given to a drive that came with its system
// area installed, as a pretest of other settings would have left it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/drive/byte_order.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint8_t kSmartDataFeature = 0xD0;
constexpr uint32_t kEntriesAt = 2;
constexpr uint32_t kEntryBytes = 12;

void PutEntry(uint8_t* data, int index, uint8_t id, uint8_t current, uint64_t raw) {
    uint8_t* entry = data + kEntriesAt + kEntryBytes * static_cast<uint32_t>(index);
    entry[0] = id;
    entry[1] = 0x03;  // pre-failure warranty, online collection
    entry[3] = current;
    entry[4] = current;
    for (int i = 0; i < 6; ++i) entry[5 + i] = static_cast<uint8_t>(raw >> (8 * i));
}

}  // namespace

bool Vx7081Controller::OpSmartData(Drive&, const uint8_t*, uint32_t) {
    if (pending_[3] != kSmartDataFeature || pending_[11] != 1) return false;
    uint8_t* out = BeginReply(kSectorSize);
    std::memset(out, 0, kSectorSize);
    PutLe16(out, 0x0010);
    PutEntry(out, 0, 0x09, 100, 0);  // power-on hours
    PutEntry(out, 1, 0x0C, 100, smart_.powerCycles);
    const uint8_t reading = profile_.temperatureSensor ? profile_.temperature : 0xFF;
    PutEntry(out, 2, 0xC2, static_cast<uint8_t>(100 - std::min<uint8_t>(reading, 100)), reading);
    PutEntry(out, 3, 0xF1, 100, smart_.sectorsWritten);
    return true;
}

std::array<uint8_t, 512> Vx7081Controller::SettingsPage() const {
    std::array<uint8_t, 512> settings{};
    std::vector<uint8_t> raw(flash_.geometry().rawPageBytes());
    if (flash_.Read({0, 0, 0, profile_.infoBlock, kInfoPage}, raw.data())) {
        std::memcpy(settings.data(), raw.data() + kSettingsPageAt, settings.size());
    }
    return settings;
}

void Vx7081Controller::SetSettingsPage(const std::array<uint8_t, 512>& settings) {
    const FlashGeometry& g = flash_.geometry();
    // A page is only programmed erased: the block row goes through an erase,
    // and every other page it held on die 0 is programmed back as it was.
    std::vector<std::pair<FlashAddress, std::vector<uint8_t>>> kept;
    for (int plane = 0; plane < g.planes; ++plane) {
        for (uint32_t page = 0; page < g.pagesPerBlock; ++page) {
            const FlashAddress at{0, 0, plane, profile_.infoBlock, page};
            if (!flash_.Programmed(at)) continue;
            std::vector<uint8_t> raw(g.rawPageBytes(), 0xFF);
            flash_.Read(at, raw.data());
            kept.emplace_back(at, std::move(raw));
        }
    }
    bool placed = false;
    for (auto& [at, raw] : kept) {
        if (at.plane == 0 && at.page == kInfoPage) {
            std::memcpy(raw.data() + kSettingsPageAt, settings.data(), settings.size());
            placed = true;
        }
    }
    if (!placed) {
        std::vector<uint8_t> raw(g.rawPageBytes(), 0xFF);
        std::memcpy(raw.data() + kSettingsPageAt, settings.data(), settings.size());
        kept.emplace_back(FlashAddress{0, 0, 0, profile_.infoBlock, kInfoPage}, std::move(raw));
    }
    for (int plane = 0; plane < g.planes; ++plane) flash_.Erase(0, 0, plane, profile_.infoBlock);
    for (const auto& [at, raw] : kept) {
        flash_.Program(at, raw.data(), static_cast<uint32_t>(raw.size()));
    }
}

}  // namespace sim
