// The rig file's keys of a VX7081 drive and the board it sits in.
#include <limits>
#include <sstream>
#include <tuple>

#include "sim/drive/rig_internal.h"
#include "sim/drive/vx7081_controller.h"

namespace sim {

std::unique_ptr<Controller> MakeVx7081FromSection(const platform::ini::IniFile& file,
                                                  const std::string& section, std::string* error) {
    auto fail = [&](const char* key) -> std::unique_ptr<Controller> {
        *error =
            "[" + section + "] " + key + "=" + file.GetString(section, key) + ": not a valid value";
        return nullptr;
    };
    auto number = [&](const char* key, uint64_t limit, uint64_t* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n || *n > limit) return false;
        *out = *n;
        return true;
    };
    Vx7081Profile profile;
    if (auto v = file.Get(section, "ModelText")) profile.modelText = *v;

    uint64_t vendor = profile.vendorMode, installed = profile.ispInstalled;
    uint64_t state = static_cast<uint64_t>(profile.initialState);
    uint64_t notReady = profile.notReadyAfterReset, polls = profile.pretestPolls;
    uint64_t hangCount = profile.hangOnCount, goneCount = profile.goneOnCount;
    uint64_t failCount = profile.failOnCount;
    uint64_t ispCapacity = profile.ispCapacity, lba48 = profile.lba48;
    uint64_t aesPin = profile.aesPinHigh;
    uint64_t pageList = profile.ispPageList;
    for (auto [key, limit, out] : {std::tuple{"VendorMode", uint64_t{1}, &vendor},
                                   {"IspInstalled", uint64_t{1}, &installed},
                                   {"FwState", uint64_t{2}, &state},
                                   {"NotReadyAfterReset", uint64_t{100000}, &notReady},
                                   {"PretestPolls", uint64_t{100000}, &polls},
                                   {"HangOnCount", uint64_t{1000000}, &hangCount},
                                   {"GoneOnCount", uint64_t{1000000}, &goneCount},
                                   {"FailOnCount", uint64_t{1000000}, &failCount},
                                   {"IspCapacity", uint64_t{0xFFFFFFFF}, &ispCapacity},
                                   {"Lba48", uint64_t{1}, &lba48},
                                   {"AesPinHigh", uint64_t{1}, &aesPin},
                                   {"IspPageList", uint64_t{1}, &pageList}}) {
        if (!number(key, limit, out)) return fail(key);
    }
    if (hangCount == 0) return fail("HangOnCount");
    if (goneCount == 0) return fail("GoneOnCount");
    if (failCount == 0) return fail("FailOnCount");
    profile.vendorMode = vendor == 1;
    profile.ispInstalled = installed == 1;
    profile.initialState = static_cast<Vx7081State>(state);
    profile.notReadyAfterReset = static_cast<uint32_t>(notReady);
    profile.pretestPolls = static_cast<uint32_t>(polls);
    profile.hangOnCount = static_cast<uint32_t>(hangCount);
    profile.goneOnCount = static_cast<uint32_t>(goneCount);
    profile.failOnCount = static_cast<uint32_t>(failCount);
    profile.ispCapacity = static_cast<uint32_t>(ispCapacity);
    profile.lba48 = lba48 == 1;
    profile.aesPinHigh = aesPin == 1;
    profile.ispPageList = pageList == 1;
    if (const char* bad = ParseFlashFaultKeys(file, section, &profile.flashFaults)) {
        return fail(bad);
    }
    // Opcodes that are unset unless given.
    for (auto [key, out] : {std::pair{"HangOpcode", &profile.hangOpcode},
                            {"GoneOpcode", &profile.goneOpcode},
                            {"FailOpcode", &profile.failOpcode}}) {
        uint64_t code = 0;
        if (!file.Get(section, key)) continue;
        if (!number(key, 0xFF, &code)) return fail(key);
        *out = static_cast<int>(code);
    }
    if (auto v = file.Get(section, "FlashId")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        if (!bytes || bytes->empty() || bytes->size() > profile.flashId.size()) {
            return fail("FlashId");
        }
        profile.flashId.fill(0);
        std::copy(bytes->begin(), bytes->end(), profile.flashId.begin());
    }
    if (auto v = file.Get(section, "ForeignFlashId")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        if (!bytes || bytes->empty() || bytes->size() > profile.foreignFlashId.size()) {
            return fail("ForeignFlashId");
        }
        profile.foreignFlashId.fill(0);
        std::copy(bytes->begin(), bytes->end(), profile.foreignFlashId.begin());
    }
    for (auto [key, out] :
         {std::pair{"AbsentDies", &profile.absentDies}, {"ForeignDies", &profile.foreignDies}}) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) continue;
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            std::optional<uint64_t> n = ParseNumber(word);
            if (!n || *n > 31) return fail(key);
            out->push_back(static_cast<int>(*n));
        }
    }

    // The DRAM on the board.
    Vx7081DramConfig& dram = profile.dram;
    uint64_t dramSetting = dram.setting, dramChips = dram.chips, badCell = 0;
    if (!number("DramSetting", 0xFF, &dramSetting)) return fail("DramSetting");
    if (!number("DramChips", 2, &dramChips) || dramChips == 0) return fail("DramChips");
    dram.setting = static_cast<uint8_t>(dramSetting);
    dram.chips = static_cast<uint8_t>(dramChips);
    if (file.Get(section, "DramBadCell")) {
        if (!number("DramBadCell", uint64_t{dram.chipBytes} * dram.chips - 1, &badCell)) {
            return fail("DramBadCell");
        }
        dram.badCell = static_cast<int64_t>(badCell);
    }

    // The board: the same keys as the other fixtures where they mean the same.
    LegacyTesterConfig& tester = profile.tester;
    if (auto v = file.Get(section, "Tester")) {
        const std::string kind = Trim(*v);
        if (kind == "Fixture") {
            tester.kind = LegacyTesterKind::kFixture;
        } else if (kind == "Bridge") {
            tester.kind = LegacyTesterKind::kBridge;
        } else if (kind == "None") {
            tester.kind = LegacyTesterKind::kNone;
        } else {
            return fail("Tester");
        }
    }
    uint64_t port = tester.port, card = tester.card, powered = tester.powered;
    uint64_t c497 = tester.config497, c511 = tester.config511, powerPolls = tester.powerOnPolls;
    uint64_t asleep = tester.asleepFromCommand, wake = tester.wakeCycles;
    for (auto [key, limit, out] :
         {std::tuple{"BridgePort", uint64_t{0xFF}, &port},
          {"AsleepFromCommand", std::numeric_limits<uint64_t>::max(), &asleep},
          {"WakeCycles", uint64_t{1000}, &wake},
          {"Card", uint64_t{1}, &card},
          {"Powered", uint64_t{1}, &powered},
          {"ConfigByte497", uint64_t{0xFF}, &c497},
          {"ConfigByte511", uint64_t{0xFF}, &c511},
          {"PowerOnPolls", uint64_t{1000}, &powerPolls}}) {
        if (!number(key, limit, out)) return fail(key);
    }
    tester.port = static_cast<uint8_t>(port);
    tester.card = card == 1;
    tester.powered = powered == 1;
    tester.config497 = static_cast<uint8_t>(c497);
    tester.config511 = static_cast<uint8_t>(c511);
    tester.powerOnPolls = static_cast<uint32_t>(powerPolls);
    tester.asleepFromCommand = asleep;
    tester.wakeCycles = static_cast<uint32_t>(wake);
    return std::make_unique<Vx7081Controller>(std::move(profile));
}

}  // namespace sim
