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
    uint64_t ignoresForceRom = profile.ignoresForceRom;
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
                                   {"IgnoreForceRom", uint64_t{1}, &ignoresForceRom},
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
    profile.ignoresForceRom = ignoresForceRom == 1;
    profile.ispPageList = pageList == 1;
    if (const char* bad = ParseFlashFaultKeys(file, section, &profile.flashFaults)) {
        return fail(bad);
    }
    // The array's layout: what a VX7081 can name in its flash-ID reply.
    FlashGeometry& geometry = profile.geometry;
    uint64_t channels = static_cast<uint64_t>(geometry.channels);
    uint64_t ces = static_cast<uint64_t>(geometry.ces);
    uint64_t planes = static_cast<uint64_t>(geometry.planes);
    uint64_t pageBytes = geometry.pageBytes, pagesPerBlock = geometry.pagesPerBlock;
    for (auto [key, limit, out] : {std::tuple{"Channels", uint64_t{4}, &channels},
                                   {"CesPerChannel", uint64_t{8}, &ces},
                                   {"Planes", uint64_t{4}, &planes},
                                   {"PageBytes", uint64_t{32768}, &pageBytes},
                                   {"PagesPerBlock", uint64_t{512}, &pagesPerBlock}}) {
        if (!number(key, limit, out) || *out == 0) return fail(key);
    }
    if (pageBytes != 4096 && pageBytes != 8192 && pageBytes != 16384 && pageBytes != 32768) {
        return fail("PageBytes");
    }
    if (pagesPerBlock != 64 && pagesPerBlock != 128 && pagesPerBlock != 192 &&
        pagesPerBlock != 256 && pagesPerBlock != 258 && pagesPerBlock != 512) {
        return fail("PagesPerBlock");
    }
    geometry.channels = static_cast<int>(channels);
    geometry.ces = static_cast<int>(ces);
    geometry.planes = static_cast<int>(planes);
    geometry.pageBytes = static_cast<uint32_t>(pageBytes);
    geometry.pagesPerBlock = static_cast<uint32_t>(pagesPerBlock);
    if (file.Get(section, "ReplyUnitSectors")) {
        uint64_t unit = 0;
        if (!number("ReplyUnitSectors", 0xFF, &unit)) return fail("ReplyUnitSectors");
        profile.replyUnitSectors = static_cast<int>(unit);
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

    // The pretest: a forced result and the die it names, a hang, and the
    // blocks the dies came bad with.
    uint64_t pretestResult = 0, failDie = 0, hangs = 0;
    if (!number("PretestResult", 0xFF, &pretestResult)) return fail("PretestResult");
    if (!number("PretestFailDie", 31, &failDie)) return fail("PretestFailDie");
    if (!number("PretestHangs", 1, &hangs)) return fail("PretestHangs");
    profile.pretestResult = static_cast<uint8_t>(pretestResult);
    profile.pretestFailDie = static_cast<int>(failDie);
    profile.pretestHangs = hangs == 1;
    const FlashGeometry& g = profile.geometry;
    if (std::optional<std::string> value = file.Get(section, "BadBlocks")) {
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            uint64_t field[4] = {};
            const uint64_t limits[4] = {static_cast<uint64_t>(g.ces - 1),
                                        static_cast<uint64_t>(g.channels - 1),
                                        static_cast<uint64_t>(g.planes - 1), g.blocksPerPlane - 1};
            std::istringstream parts(word);
            std::string part;
            int n = 0;
            for (; n < 4 && std::getline(parts, part, ':'); ++n) {
                std::optional<uint64_t> v = ParseNumber(part);
                if (!v || *v > limits[n]) return fail("BadBlocks");
                field[n] = *v;
            }
            if (n != 4 || std::getline(parts, part, ':')) return fail("BadBlocks");
            FlashAddress at;
            at.ce = static_cast<int>(field[0]);
            at.channel = static_cast<int>(field[1]);
            at.plane = static_cast<int>(field[2]);
            at.block = static_cast<uint32_t>(field[3]);
            profile.factoryBad.push_back(at);
        }
    }
    if (std::optional<std::string> value = file.Get(section, "DieBadBlocks")) {
        // Past the system blocks, so that the information block and the ISP
        // copies stay usable.
        constexpr uint32_t kFirst = 16;
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            const size_t colon = word.find(':');
            if (colon == std::string::npos) return fail("DieBadBlocks");
            std::optional<uint64_t> die = ParseNumber(word.substr(0, colon));
            std::optional<uint64_t> count = ParseNumber(word.substr(colon + 1));
            if (!die || !count || *die > 31 || static_cast<int>(*die / 4) >= g.ces ||
                static_cast<int>(*die % 4) >= g.channels || *count > g.blocksPerPlane - kFirst) {
                return fail("DieBadBlocks");
            }
            for (uint32_t i = 0; i < *count; ++i) {
                FlashAddress at;
                at.ce = static_cast<int>(*die / 4);
                at.channel = static_cast<int>(*die % 4);
                at.plane = static_cast<int>(i % static_cast<uint32_t>(g.planes));
                at.block = kFirst + i;
                profile.factoryBad.push_back(at);
            }
        }
    }

    // The bad-block tables: the firmware's mark-bad records, a table page
    // range as a misbuilt table names it, a restore that does not take.
    if (std::optional<std::string> value = file.Get(section, "MarkBadRecords")) {
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            const uint64_t limits[9] = {0xFFFF, 0xFFFF, 0xFF,       0xFF,      0xFF,
                                        0xFF,   0xFF,   0xFFFFFFFF, 0xFFFFFFFF};
            uint64_t field[9] = {};
            std::istringstream parts(word);
            std::string part;
            int n = 0;
            for (; n < 9 && std::getline(parts, part, ':'); ++n) {
                std::optional<uint64_t> v = ParseNumber(part);
                if (!v || *v > limits[n]) return fail("MarkBadRecords");
                field[n] = *v;
            }
            if (n != 9 || std::getline(parts, part, ':')) return fail("MarkBadRecords");
            Vx7081Profile::MarkBadRecord record;
            record.block = static_cast<uint16_t>(field[0]);
            record.page = static_cast<uint16_t>(field[1]);
            record.reason = static_cast<uint8_t>(field[2]);
            record.eccBits = static_cast<uint8_t>(field[3]);
            record.ce = static_cast<uint8_t>(field[4]);
            record.channel = static_cast<uint8_t>(field[5]);
            record.plane = static_cast<uint8_t>(field[6]);
            record.eraseCount = static_cast<uint32_t>(field[7]);
            record.hours = static_cast<uint32_t>(field[8]);
            profile.markBadRecords.push_back(record);
        }
    }
    if (std::optional<std::string> value = file.Get(section, "BadTablePages")) {
        const std::string text = Trim(*value);
        const size_t colon = text.find(':');
        if (colon == std::string::npos) return fail("BadTablePages");
        std::optional<uint64_t> first = ParseNumber(text.substr(0, colon));
        std::optional<uint64_t> last = ParseNumber(text.substr(colon + 1));
        if (!first || !last || *first > 0xFF || *last > 0xFF) return fail("BadTablePages");
        profile.badTableFirst = static_cast<int>(*first);
        profile.badTableLast = static_cast<int>(*last);
    }
    uint64_t restoreFails = profile.badTableRestoreFails;
    if (!number("BadTableRestoreFails", 1, &restoreFails)) return fail("BadTableRestoreFails");
    profile.badTableRestoreFails = restoreFails == 1;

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

    // What the diagnosis pages read.
    uint64_t slcBase = 0, tlcBase = 0, firstSlc = 0;
    if (!number("SlcEraseBase", 0xFFFFFFFF, &slcBase)) return fail("SlcEraseBase");
    if (!number("TlcEraseBase", 0xFFFFFFFF, &tlcBase)) return fail("TlcEraseBase");
    if (!number("FirstSlcBlock", g.blocksPerPlane, &firstSlc)) return fail("FirstSlcBlock");
    profile.slcEraseBase = static_cast<uint32_t>(slcBase);
    profile.tlcEraseBase = static_cast<uint32_t>(tlcBase);
    profile.firstSlcBlock = static_cast<uint16_t>(firstSlc);
    if (std::optional<std::string> value = file.Get(section, "EraseWear")) {
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            const size_t colon = word.find(':');
            if (colon == std::string::npos) return fail("EraseWear");
            std::optional<uint64_t> block = ParseNumber(word.substr(0, colon));
            std::optional<uint64_t> count = ParseNumber(word.substr(colon + 1));
            if (!block || !count || *block >= g.blocksPerPlane || *count > 0xFFFFFFFF) {
                return fail("EraseWear");
            }
            profile.wear.emplace_back(static_cast<uint16_t>(*block), static_cast<uint32_t>(*count));
        }
    }
    if (std::optional<std::string> value = file.Get(section, "UncPages")) {
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            std::optional<uint64_t> page = ParseNumber(word);
            if (!page) return fail("UncPages");
            profile.uncPages.push_back(*page);
        }
    }
    return std::make_unique<Vx7081Controller>(std::move(profile));
}

}  // namespace sim
