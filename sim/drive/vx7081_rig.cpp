// The rig file's keys of a VX7081 drive and the board it sits in.
#include <limits>
#include <sstream>
#include <tuple>

#include "sim/drive/rig_internal.h"
#include "sim/drive/vx7081_controller.h"

namespace sim {

// Builds a Vx7081Controller from one section of a rig file, or returns null with the section, key
// and rejected text in *error. The work starts from a default Vx7081Profile; keys are parsed into
// 64-bit locals, range-checked and only then narrowed into the profile, and the first bad key ends
// the call. Order matters: the geometry is settled before bad blocks, erase cycles and wear are
// checked against it. The clashes between system blocks are tested last, once the information
// block, the dump block and the block count are all known.
std::unique_ptr<Controller> MakeVx7081FromSection(const RigFile& file, const std::string& section,
                                                  std::string* error) {
    // Each rejection leaves through here, so the half-filled profile is simply dropped with the
    // stack frame. The caller must pass a real error pointer, since it is written without a test.
    auto fail = [&](const char* key) -> std::unique_ptr<Controller> {
        *error =
            "[" + section + "] " + key + "=" + file.GetString(section, key) + ": not a valid value";
        return nullptr;
    };
    // An absent key counts as success and leaves *out alone, so whatever the caller put there
    // beforehand acts as the default. False means the text is no number or exceeds the limit,
    // which is itself allowed: with limit 1, both 0 and 1 pass and 2 fails.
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

    // The locals are 64 bits wide because number() writes through a uint64_t pointer. Comparing
    // before narrowing matters: 256 cast to uint8_t first would become 0 and slip through.
    uint64_t vendor = profile.vendorMode, installed = profile.ispInstalled;
    uint64_t state = static_cast<uint64_t>(profile.initialState);
    uint64_t notReady = profile.notReadyAfterReset, polls = profile.pretestPolls;
    uint64_t hangCount = profile.hangOnCount, goneCount = profile.goneOnCount;
    uint64_t failCount = profile.failOnCount;
    uint64_t ispCapacity = profile.ispCapacity, lba48 = profile.lba48;
    uint64_t capacityLost = profile.capacityLost;
    uint64_t aesPin = profile.aesPinHigh;
    uint64_t ignoresForceRom = profile.ignoresForceRom;
    uint64_t pageList = profile.ispPageList;
    uint64_t older = profile.olderFirmware;
    uint64_t sensor = profile.temperatureSensor, temperature = profile.temperature;
    // Each row pairs a key with its highest allowed value and the local it fills. A new key needs
    // three edits: a local that starts from the profile, a row here, and the copy back into the
    // profile after the loop.
    for (auto [key, limit, out] : {std::tuple{"VendorMode", uint64_t{1}, &vendor},
                                   {"IspInstalled", uint64_t{1}, &installed},
                                   {"FwState", uint64_t{2}, &state},
                                   {"NotReadyAfterReset", uint64_t{100000}, &notReady},
                                   {"PretestPolls", uint64_t{100000}, &polls},
                                   {"HangOnCount", uint64_t{1000000}, &hangCount},
                                   {"GoneOnCount", uint64_t{1000000}, &goneCount},
                                   {"FailOnCount", uint64_t{1000000}, &failCount},
                                   {"IspCapacity", uint64_t{0xFFFFFFFF}, &ispCapacity},
                                   {"CapacityLost", uint64_t{1}, &capacityLost},
                                   {"Lba48", uint64_t{1}, &lba48},
                                   {"AesPinHigh", uint64_t{1}, &aesPin},
                                   {"IgnoreForceRom", uint64_t{1}, &ignoresForceRom},
                                   {"IspPageList", uint64_t{1}, &pageList},
                                   {"OlderFirmware", uint64_t{1}, &older},
                                   {"TemperatureSensor", uint64_t{1}, &sensor},
                                   {"Temperature", uint64_t{0xFE}, &temperature}}) {
        if (!number(key, limit, out)) return fail(key);
    }
    // The table only sets upper limits, so zero has to be refused separately for the three counts.
    // The tests also cover a default that was left in place.
    if (hangCount == 0) return fail("HangOnCount");
    if (goneCount == 0) return fail("GoneOnCount");
    if (failCount == 0) return fail("FailOnCount");
    profile.vendorMode = vendor == 1;
    profile.ispInstalled = installed == 1;
    // FwState was held to 0 through 2 above, so the cast can yield only those three values. If the
    // enum gains a state that rig files should reach, the limit in the table must rise with it.
    profile.initialState = static_cast<Vx7081State>(state);
    profile.notReadyAfterReset = static_cast<uint32_t>(notReady);
    profile.pretestPolls = static_cast<uint32_t>(polls);
    profile.hangOnCount = static_cast<uint32_t>(hangCount);
    profile.goneOnCount = static_cast<uint32_t>(goneCount);
    profile.failOnCount = static_cast<uint32_t>(failCount);
    profile.ispCapacity = static_cast<uint32_t>(ispCapacity);
    profile.capacityLost = capacityLost == 1;
    profile.lba48 = lba48 == 1;
    profile.aesPinHigh = aesPin == 1;
    profile.ignoresForceRom = ignoresForceRom == 1;
    profile.olderFirmware = older == 1;
    // Without the key the profile keeps its own information block, which is still checked against
    // the block count near the end.
    if (file.Get(section, "InfoBlock")) {
        uint64_t block = 0;
        // The other system blocks keep their rows.
        if (!number("InfoBlock", 0xFFFF, &block) || block == Vx7081Controller::kTableBlock ||
            block == Vx7081Controller::kIspBlocks[0] || block == Vx7081Controller::kIspBlocks[1]) {
            return fail("InfoBlock");
        }
        profile.infoBlock = static_cast<uint16_t>(block);
    }
    profile.ispPageList = pageList == 1;
    profile.temperatureSensor = sensor == 1;
    profile.temperature = static_cast<uint8_t>(temperature);
    // These helpers return the name of the offending key, or null when all went well, so one call
    // can cover several keys and the message still names the right one.
    if (const char* bad = ParseFlashFaultKeys(file, section, &profile.flashFaults)) {
        return fail(bad);
    }
    if (const char* bad =
            ParseIspReadBackKey(file, section, &profile.ispReadBack, &profile.ispReadBackPages)) {
        return fail(bad);
    }
    if (const char* bad = ParseReplyFaultKeys(
            file, section,
            {&profile.replyFaultOpcode, &profile.replyFaultOnCount, &profile.replyFault,
             &profile.replyFaultBytes, &profile.replyFaultBlock})) {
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
        // A zero dimension must not get through: later code takes ces - 1, channels - 1 and planes
        // - 1 as limits and divides by planes.
        if (!number(key, limit, out) || *out == 0) return fail(key);
    }
    // The limit of 32768 in the table would still let 5000 through, so the exact sizes are listed
    // here.
    if (pageBytes != 4096 && pageBytes != 8192 && pageBytes != 16384 && pageBytes != 32768) {
        return fail("PageBytes");
    }
    // 192 and 258 are allowed and are not powers of two, so a power-of-two test could not replace
    // this list.
    if (pagesPerBlock != 64 && pagesPerBlock != 128 && pagesPerBlock != 192 &&
        pagesPerBlock != 256 && pagesPerBlock != 258 && pagesPerBlock != 512) {
        return fail("PagesPerBlock");
    }
    // From here on the profile holds the final dimensions, and the later checks read them through
    // g.
    geometry.channels = static_cast<int>(channels);
    geometry.ces = static_cast<int>(ces);
    geometry.planes = static_cast<int>(planes);
    geometry.pageBytes = static_cast<uint32_t>(pageBytes);
    geometry.pagesPerBlock = static_cast<uint32_t>(pagesPerBlock);
    // The tests the ISP ran on its own: the LTS block, and where the RDT
    // left its ECC statistics; the blocks a plane the array holds.
    {
        uint64_t ltsTime = profile.lts.runSeconds, ltsPassed = profile.lts.passed;
        uint64_t ltsTag = profile.lts.tagged, blocks = geometry.blocksPerPlane;
        for (auto [key, limit, out] : {std::tuple{"LtsRunTime", uint64_t{0xFFFFFFFF}, &ltsTime},
                                       {"LtsPassed", uint64_t{1}, &ltsPassed},
                                       {"LtsTag", uint64_t{1}, &ltsTag},
                                       {"BlocksPerPlane", uint64_t{0xFFFF}, &blocks}}) {
            if (!number(key, limit, out)) return fail(key);
        }
        // This also keeps blocksPerPlane - 1, used below as a limit, from wrapping around.
        if (blocks < 8) return fail("BlocksPerPlane");  // the system blocks need room
        profile.lts = {ltsPassed == 1, static_cast<uint32_t>(ltsTime), ltsTag == 1};
        geometry.blocksPerPlane = static_cast<uint32_t>(blocks);
        // Presence is tested separately because number() reports success for a missing key, and
        // block would then store 0 as if row 0 had been chosen. A negative rdtEccBlock stands for
        // no dump.
        if (file.Get(section, "RdtEccDumpBlock")) {
            uint64_t block = 0;
            // The row must lie inside the array: with BlocksPerPlane=1000, 999 passes and 1000
            // fails. Clashes with the system rows are tested at the end of the function.
            if (!number("RdtEccDumpBlock", 0xFFFF, &block) || block >= blocks) {
                return fail("RdtEccDumpBlock");
            }
            profile.rdtEccBlock = static_cast<int>(block);
        }
    }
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
        // Zero is an opcode a file may give, so the starting value of code cannot serve as a sign
        // that the key is missing. Skipping here leaves the profile's unset value in place.
        if (!file.Get(section, key)) continue;
        if (!number(key, 0xFF, &code)) return fail(key);
        *out = static_cast<int>(code);
    }
    if (auto v = file.Get(section, "FlashId")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        // Too many bytes are an error, but fewer than the array holds are fine; the rest becomes
        // zero.
        if (!bytes || bytes->empty() || bytes->size() > profile.flashId.size()) {
            return fail("FlashId");
        }
        // Clearing first keeps the tail of the default ID from showing behind a shorter one: after
        // three given bytes, every later position reads 0.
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
        // The value is a list of die numbers parted by white space. They are appended in file
        // order, and a number given twice is stored twice.
        std::optional<std::string> value = file.Get(section, key);
        if (!value) continue;
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            std::optional<uint64_t> n = ParseNumber(word);
            // The range 0 to 31 spans the largest array the geometry keys allow, eight CEs of four
            // channels.
            if (!n || *n > 31) return fail(key);
            out->push_back(static_cast<int>(*n));
        }
    }

    // The pretest: a forced result and the die it names, a hang, and the
    // blocks the dies came bad with.
    uint64_t pretestResult = 0, failDie = 0, hangs = 0;
    // Unlike the keys above, these three start from zero rather than from the profile, so leaving
    // one out sets its field to 0 or false whatever the default was.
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
            // The parts are ce:channel:plane:block, each limited by the geometry read above. On an
            // array with two CEs, 1:0:0:37 marks block 37 of CE 1, while 2:0:0:37 is refused
            // because the first limit is 1.
            const uint64_t limits[4] = {static_cast<uint64_t>(g.ces - 1),
                                        static_cast<uint64_t>(g.channels - 1),
                                        static_cast<uint64_t>(g.planes - 1), g.blocksPerPlane - 1};
            std::istringstream parts(word);
            std::string part;
            int n = 0;
            // n is tested before getline, so the loop stops after four parts without consuming a
            // fifth.
            for (; n < 4 && std::getline(parts, part, ':'); ++n) {
                std::optional<uint64_t> v = ParseNumber(part);
                if (!v || *v > limits[n]) return fail("BadBlocks");
                field[n] = *v;
            }
            // Too few parts leave n below 4, as 1:0:5 does with n at 3. The extra getline then
            // finds a fifth part, so 1:0:0:5:9 is refused instead of being cut short.
            if (n != 4 || std::getline(parts, part, ':')) return fail("BadBlocks");
            FlashAddress at;
            at.ce = static_cast<int>(field[0]);
            at.channel = static_cast<int>(field[1]);
            at.plane = static_cast<int>(field[2]);
            at.block = static_cast<uint32_t>(field[3]);
            profile.factoryBad.push_back(at);
        }
    }
    if (const char* bad = ParsePeKeys(file, section, &profile)) return fail(bad);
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
            // A die number splits as ce = die / 4 and channel = die % 4, with the 4 fixed even
            // when fewer channels are fitted. Die 9 is CE 2, channel 1; with two channels, dies 2
            // and 3 do not exist and are refused. The test against 31 comes before the casts to
            // int, so a huge number cannot narrow into a valid one.
            if (!die || !count || *die > 31 || static_cast<int>(*die / 4) >= g.ces ||
                static_cast<int>(*die % 4) >= g.channels || *count > g.blocksPerPlane - kFirst) {
                return fail("DieBadBlocks");
            }
            // The plane goes round while the block climbs by one each time, so no row is used
            // twice for the die. With two planes, a count of 3 gives plane 0 block 16, plane 1
            // block 17 and plane 0 block 18.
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
            // The order is block:page:reason:eccBits:ce:channel:plane:eraseCount:hours. The limits
            // follow the widths of the record's fields, not the geometry, so the casts below lose
            // nothing, but a record may name a place the array does not have.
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
            // All nine parts are required; none has a default.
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
        // Each end is checked by itself and no order is asked of the two, so 9:4 is stored as
        // given.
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
    // Zero chips would make the cell limit below wrap around to the largest 64-bit number, so at
    // least one is required.
    if (!number("DramChips", 2, &dramChips) || dramChips == 0) return fail("DramChips");
    dram.setting = static_cast<uint8_t>(dramSetting);
    dram.chips = static_cast<uint8_t>(dramChips);
    if (file.Get(section, "DramBadCell")) {
        // The multiplication is done in 64 bits, so two large chips cannot overflow it. The limit
        // is the last byte of all chips together: two chips of 268435456 bytes allow cells up to
        // 536870911.
        if (!number("DramBadCell", uint64_t{dram.chipBytes} * dram.chips - 1, &badCell)) {
            return fail("DramBadCell");
        }
        dram.badCell = static_cast<int64_t>(badCell);
    }

    // The board: the same keys as the other fixtures where they mean the same.
    LegacyTesterConfig& tester = profile.tester;
    // The names are compared exactly after trimming, so "fixture" in lower case is refused.
    // Without the key the default kind stays.
    if (auto v = file.Get(section, "Tester")) {
        const std::string kind = Trim(*v);
        if (kind == "Fixture") {
            tester.kind = LegacyTesterKind::kFixture;
        } else if (kind == "Bridge") {
            tester.kind = LegacyTesterKind::kBridge;
        } else if (kind == "Genesys") {
            tester.kind = LegacyTesterKind::kGenesys;
        } else if (kind == "None") {
            tester.kind = LegacyTesterKind::kNone;
        } else {
            return fail("Tester");
        }
    }
    uint64_t port = tester.port, card = tester.card, powered = tester.powered;
    uint64_t c497 = tester.config497, c511 = tester.config511, powerPolls = tester.powerOnPolls;
    uint64_t asleep = tester.asleepFromCommand, wake = tester.wakeCycles;
    // AsleepFromCommand has the full 64-bit range as its limit, so it can fail only by not being a
    // number.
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
    // The text is kept unparsed and only trimmed, whereas ModelText above keeps its surrounding
    // blanks if the file reader hands them over.
    if (auto v = file.Get(section, "TesterSettings")) tester.settingsText = Trim(*v);
    uint64_t failWrite = 0, stuck = 0;
    // The local starts at 0, so a missing key stores 0 here rather than keeping the tester's
    // default.
    if (!number("TesterFailWrite", std::numeric_limits<uint32_t>::max(), &failWrite)) {
        return fail("TesterFailWrite");
    }
    tester.failFirmwareWrite = static_cast<uint32_t>(failWrite);
    // Byte 0 is a valid choice, so the key's presence decides, not the value. The limit is the
    // last index of the kTesterSdBytes area.
    if (file.Get(section, "TesterStuckByte")) {
        if (!number("TesterStuckByte", kTesterSdBytes - 1, &stuck)) return fail("TesterStuckByte");
        tester.stuckFirmwareByte = static_cast<int64_t>(stuck);
    }

    // The reliability test's outcome.
    Vx7081Rdt& rdt = profile.rdt;
    // The 2 lies outside what RdtTag may hold and is never stored: the tag is copied only when the
    // key is present, and the table then guarantees 0 or 1.
    uint64_t runTime = rdt.runTime, tag = 2, maxTemp = rdt.maxTemp;
    uint64_t dumpBlock = rdt.eccDumpBlock;
    for (auto [key, limit, out] : {std::tuple{"RdtRunTime", uint64_t{0xFFFFFFFF}, &runTime},
                                   {"RdtTag", uint64_t{1}, &tag},
                                   {"RdtMaxTemp", uint64_t{0xFF}, &maxTemp},
                                   {"RdtEccDumpBlock", uint64_t{0xFFFF}, &dumpBlock}}) {
        if (!number(key, limit, out)) return fail(key);
    }
    rdt.runTime = static_cast<uint32_t>(runTime);
    if (file.Get(section, "RdtTag")) rdt.tag = static_cast<int>(tag);
    rdt.maxTemp = static_cast<uint8_t>(maxTemp);
    rdt.eccDumpBlock = static_cast<uint16_t>(dumpBlock);
    // Colon-separated numbers, each within its limit; false for a wrong count.
    auto fields = [](const std::string& word, const std::vector<uint64_t>& limits, size_t least,
                     std::vector<uint64_t>* out) {
        std::istringstream parts(word);
        std::string part;
        // The callers reuse one vector for many words and keys, so leftovers from the previous
        // parse must go first.
        out->clear();
        while (std::getline(parts, part, ':')) {
            std::optional<uint64_t> v = ParseNumber(part);
            // The size test has to come before limits is indexed. It also rejects surplus parts,
            // so the length of limits is the highest count allowed and least is the lowest.
            if (!v || out->size() >= limits.size() || *v > limits[out->size()]) return false;
            out->push_back(*v);
        }
        return out->size() >= least;
    };
    // block:page:eccBits:ce:channel:plane[:eraseCount[:source]]
    const std::vector<uint64_t> recordLimits = {0xFFFF, 0xFFFF, 0xFF,   0xFF,
                                                0xFF,   0xFF,   0xFFFF, 0xFF};
    // Six parts are required and two may follow. 12:3:40:0:1:0 gives an erase count of 0 and the
    // caller's source; adding :7:2 gives an erase count of 7 and source 2. On failure *r is left
    // untouched.
    auto record = [&](const std::string& word, uint8_t source, Vx7081RdtRecord* r) {
        std::vector<uint64_t> f;
        if (!fields(word, recordLimits, 6, &f)) return false;
        r->block = static_cast<uint16_t>(f[0]);
        r->page = static_cast<uint16_t>(f[1]);
        r->eccBits = static_cast<uint8_t>(f[2]);
        r->ce = static_cast<uint8_t>(f[3]);
        r->channel = static_cast<uint8_t>(f[4]);
        r->plane = static_cast<uint8_t>(f[5]);
        r->eraseCount = static_cast<uint16_t>(f.size() > 6 ? f[6] : 0);
        r->source = static_cast<uint8_t>(f.size() > 7 ? f[7] : source);
        return true;
    };
    if (auto v = file.Get(section, "RdtMaxEcc")) {
        if (!record(Trim(*v), 0, &rdt.maxEcc)) return fail("RdtMaxEcc");
    }
    // The number in each row is the source given to records that do not name their own, so the
    // list a record stands in normally settles it.
    for (auto [key, source, list] : {std::tuple{"RdtEccFails", uint8_t{0}, &rdt.eccFails},
                                     {"RdtProgramFails", uint8_t{1}, &rdt.programFails},
                                     {"RdtEraseFails", uint8_t{2}, &rdt.eraseFails}}) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) continue;
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            Vx7081RdtRecord r;
            if (!record(word, source, &r)) return fail(key);
            list->push_back(r);
        }
    }
    std::vector<uint64_t> f;
    if (auto v = file.Get(section, "RdtCounts")) {
        // Three limits and a minimum of three demand exactly three numbers. The counts are stored
        // as given and are not compared with the lengths of the lists above, so a file can make
        // them disagree.
        if (!fields(Trim(*v), {0xFFFF, 0xFFFF, 0xFFFF}, 3, &f)) return fail("RdtCounts");
        rdt.eccCount = static_cast<int>(f[0]);
        rdt.programCount = static_cast<int>(f[1]);
        rdt.eraseCount = static_cast<int>(f[2]);
    }
    if (auto v = file.Get(section, "RdtLimits")) {
        if (!fields(Trim(*v), {0xFF, 0xFF, 0xFF, 0xFF}, 4, &f)) return fail("RdtLimits");
        // The flag records that the limits came from the file, which the four values alone could
        // not show.
        rdt.limitsSet = true;
        for (size_t i = 0; i < 4; ++i) rdt.limits[i] = static_cast<uint8_t>(f[i]);
    }
    if (auto v = file.Get(section, "RdtEraseCycles")) {
        std::istringstream words(*v);
        std::string word;
        while (words >> word) {
            // Each word is block:cycles, both required, with the block inside the array and at
            // most 1000000 cycles.
            if (!fields(word, {g.blocksPerPlane - 1, 1000000}, 2, &f)) {
                return fail("RdtEraseCycles");
            }
            rdt.eraseCycles.emplace_back(static_cast<uint32_t>(f[0]), static_cast<uint32_t>(f[1]));
        }
    }

    // What the diagnosis pages read.
    uint64_t slcBase = 0, tlcBase = 0, firstSlc = 0;
    if (!number("SlcEraseBase", 0xFFFFFFFF, &slcBase)) return fail("SlcEraseBase");
    if (!number("TlcEraseBase", 0xFFFFFFFF, &tlcBase)) return fail("TlcEraseBase");
    // The limit is the block count itself, not the last block. With 1000 blocks, 1000 is accepted
    // and lies past every block.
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
            // The count is limited to 32 bits so that the cast below keeps its value. A block
            // listed twice yields two entries, in file order.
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
            // Page numbers stay 64 bits wide and are not compared with the geometry, so any number
            // that parses is stored.
            std::optional<uint64_t> page = ParseNumber(word);
            if (!page) return fail("UncPages");
            profile.uncPages.push_back(*page);
        }
    }
    // The rows the firmware keeps for itself never share a block: a dump or
    // a test record laid over the information block would leave the drive
    // without one.
    const FlashGeometry& rows = profile.geometry;
    // This waits until here because InfoBlock is read before BlocksPerPlane. With
    // BlocksPerPlane=8, InfoBlock=9 passes the first check and fails this one. It also catches a
    // default block that a small array does not have.
    if (profile.infoBlock >= rows.blocksPerPlane) return fail("InfoBlock");
    // Only the row number is compared, so a system row is reserved on every die and plane.
    auto systemRow = [&](uint32_t row) {
        return row == profile.infoBlock || row == Vx7081Controller::kTableBlock ||
               row == Vx7081Controller::kIspBlocks[0] || row == Vx7081Controller::kIspBlocks[1];
    };
    if (profile.rdtEccBlock >= 0) {
        if (systemRow(static_cast<uint32_t>(profile.rdtEccBlock))) return fail("RdtEccDumpBlock");
        // The RDT block names the row that holds the dump.
        profile.rdt.eccDumpBlock = static_cast<uint16_t>(profile.rdtEccBlock);
    }
    // The erase records can be judged only now, when both the information block and the dump row
    // are final. The message names PeLoops as the key at fault.
    for (const Vx7081Profile::PeRecord& pe : profile.peRecords) {
        if (systemRow(pe.block) || (profile.rdtEccBlock >= 0 && pe.block == profile.rdtEccBlock)) {
            return fail("PeLoops");
        }
    }
    // The profile is moved out, so nothing after this may use it or the references into it, such
    // as g, dram, tester and rdt.
    return std::make_unique<Vx7081Controller>(std::move(profile));
}

}  // namespace sim
