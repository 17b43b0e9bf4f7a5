// The rig file's keys of a VX7092/VX7093 drive: its firmware model's
// profile, the reliability test it comes back with included.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <sstream>

#include "sim/drive/reply_faults.h"
#include "sim/drive/rig_internal.h"
#include "sim/drive/vx_controller.h"

namespace sim {

// The reliability test a drive comes back from the test rack with; number
// reads a key within its limit. The key at fault, or nullptr.
using NumberKey = std::function<bool(const char* key, uint64_t limit, uint64_t* out)>;
// Every number lands in a local that starts from the profile's current value, so a key the section
// leaves out keeps its default. The return value is the name of the first key refused, which the
// caller turns into its error text; the names are string literals and outlive the call. After a
// refusal the profile may be partly filled, so the caller has to drop it.
static const char* ParseRdtKeys(const RigFile& file, const std::string& section,
                                const NumberKey& number, VxProfile& profile) {
    VxRdtProfile& rdt = profile.rdt;
    uint64_t ran = rdt.ran ? 1 : 0, runTime = rdt.runTimeTenths;
    uint64_t temperature = rdt.highestTemperature, threshold = rdt.temperatureThreshold;
    if (!number("RdtRan", 1, &ran)) return "RdtRan";
    if (!number("RdtRunTime", 0xFFFFFFFF, &runTime)) return "RdtRunTime";
    if (!number("RdtTemperature", 0xFF, &temperature)) return "RdtTemperature";
    if (!number("RdtTemperatureThreshold", 0xFF, &threshold)) return "RdtTemperatureThreshold";
    uint64_t retry = rdt.retrySupported ? 1 : 0;
    if (!number("RdtRetry", 1, &retry)) return "RdtRetry";
    // The first writes to rdt come after the five plain keys have passed, so a refusal among those
    // leaves the record as it was.
    rdt.retrySupported = retry == 1;
    rdt.ran = ran == 1;
    rdt.runTimeTenths = static_cast<uint32_t>(runTime);
    rdt.highestTemperature = static_cast<uint8_t>(temperature);
    rdt.temperatureThreshold = static_cast<uint8_t>(threshold);
    // Unlike the values above, the counts start at zero and not from the profile. RdtEccFails=5 on
    // its own therefore asks for 5, 0 and 0 fails.
    uint64_t counts[3] = {};
    const char* const countKeys[3] = {"RdtEccFails", "RdtProgramFails", "RdtEraseFails"};
    bool given = false;
    for (int kind = 0; kind < 3; ++kind) {
        if (!number(countKeys[kind], 0xFFFF, &counts[kind])) return countKeys[kind];
        // number also returns true for a missing key, so presence is asked separately. A key given
        // as 0 still counts as given and has the list of fails rebuilt; with none of the three
        // keys the profile's list stays.
        given = given || file.Get(section, countKeys[kind]).has_value();
    }
    if (given) {
        rdt.fails =
            MakeRdtFails(profile.geometry, rdt.firstTestedBlock, static_cast<uint32_t>(counts[0]),
                         static_cast<uint32_t>(counts[1]), static_cast<uint32_t>(counts[2]));
    }
    // The name is compared exactly after trimming, so another spelling or another case is refused.
    // Without the key the profile's fault stays.
    if (std::optional<std::string> v = file.Get(section, "RdtFault")) {
        const std::string name = Trim(*v);
        if (name == "Unreadable") {
            rdt.fault = VxRdtFault::kResultUnreadable;
        } else if (name == "InfoUnreadable") {
            rdt.fault = VxRdtFault::kInfoUnreadable;
        } else if (name == "CountsBeyondPage") {
            rdt.fault = VxRdtFault::kCountsBeyondPage;
        } else if (name == "NoSignature") {
            rdt.fault = VxRdtFault::kNoSignature;
        } else {
            return "RdtFault";
        }
    }
    return nullptr;
}

// Fills a VxProfile key by key and hands it to a new controller. The first bad value ends the work
// with a null pointer and a message in *error, so error must point to a string; on success this
// function leaves it alone. Keys are read by name, each one optional, and a missing key leaves the
// default of VxProfile.
std::unique_ptr<Controller> MakeVxFromSection(const RigFile& file, const std::string& section,
                                              const std::string& model, std::string* error) {
    // Section FwState=9 in a section named A gives "[A] FwState=9: not a valid value". It returns
    // the null result itself, so a caller can write return fail(...) in one step.
    auto fail = [&](const char* key, const std::string& value) -> std::unique_ptr<Controller> {
        *error = "[" + section + "] " + key + "=" + value + ": not a valid value";
        return nullptr;
    };
    VxProfile profile;
    profile.modelText = model;
    // The key wins over the model passed in, and its text is taken without trimming.
    if (auto v = file.Get(section, "ModelText")) profile.modelText = *v;
    // A missing key is a success that leaves *out untouched; only a value that is neither 0 nor 1
    // gives false.
    auto flag = [&](const char* key, bool* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n || *n > 1) return false;
        *out = *n == 1;
        return true;
    };
    // The limit is inclusive, and *out is written only when a given value passes. Callers must
    // therefore seed *out with the default first. The seed itself is not checked against the
    // limit.
    auto number = [&](const char* key, uint64_t limit, uint64_t* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n || *n > limit) return false;
        *out = *n;
        return true;
    };
    // The first entry spells out std::pair because the list's element type is deduced from it; the
    // bare braces after it follow that type. A new first entry has to keep the spelling. The loop
    // copies the pairs, but out is a pointer, so the writes reach the profile.
    for (auto [key, out] : {std::pair{"VendorMode", &profile.vendorMode},
                            {"IspInstalled", &profile.ispInstalled},
                            {"RdtForm", &profile.rdtForm},
                            {"Locked", &profile.locked},
                            {"ParameterFlag", &profile.parameterFlag}}) {
        if (!flag(key, out)) return fail(key, file.GetString(section, key));
    }
    // number writes a uint64_t, so the enum goes through an integer and is cast back only once the
    // range 0 to 4 has been checked.
    uint64_t state = static_cast<uint64_t>(profile.initialState);
    if (!number("FwState", 4, &state)) return fail("FwState", file.GetString(section, "FwState"));
    profile.initialState = static_cast<VxFwState>(state);
    uint64_t pretest = profile.pretestResult;
    if (!number("PretestResult", 0xFF, &pretest)) {
        return fail("PretestResult", file.GetString(section, "PretestResult"));
    }
    // The limit of 0xFF was applied before this cast, so no given value loses bits here. The other
    // narrowing casts below pair with their limits in the same way.
    profile.pretestResult = static_cast<uint8_t>(pretest);
    for (auto [key, out] : {std::pair{"DramSetSecureStatus", &profile.dramSetSecureStatus},
                            {"PretestSecureStatus", &profile.pretestSecureStatus}}) {
        uint64_t code = *out;
        if (!number(key, 0xFF, &code)) return fail(key, file.GetString(section, key));
        *out = static_cast<uint8_t>(code);
    }
    if (!flag("EfuseBlown", &profile.efuseBlown)) {
        return fail("EfuseBlown", file.GetString(section, "EfuseBlown"));
    }
    uint64_t grown = profile.grownBadBlocks, limit = profile.badBlockLimit;
    if (!number("GrownBadBlocks", 100000, &grown)) {
        return fail("GrownBadBlocks", file.GetString(section, "GrownBadBlocks"));
    }
    if (!number("BadBlockLimit", 100000, &limit)) {
        return fail("BadBlockLimit", file.GetString(section, "BadBlockLimit"));
    }
    profile.grownBadBlocks = static_cast<uint32_t>(grown);
    profile.badBlockLimit = static_cast<uint32_t>(limit);
    // The copy that reads back wrong: unset unless given.
    uint64_t copy = 0;
    // 0 is a valid copy number, so a missing key can't be told from 0 by the value. The field is
    // written only when the key is present.
    if (file.Get(section, "CorruptIspCopy")) {
        if (!number("CorruptIspCopy", 1, &copy)) {
            return fail("CorruptIspCopy", file.GetString(section, "CorruptIspCopy"));
        }
        profile.corruptIspCopy = static_cast<int>(copy);
    }
    // The vendor opcodes a fault strikes at (unset unless given), each from
    // its Nth arrival on: the firmware hangs, drops off the bus or refuses
    // the command.
    const struct {
        const char* opcodeKey;
        const char* countKey;
        int* opcode;
        uint32_t* onCount;
    } opcodeFaults[] = {
        {"HangOpcode", "HangOnCount", &profile.hangOpcode, &profile.hangOnCount},
        {"GoneOpcode", "GoneOnCount", &profile.goneOpcode, &profile.goneOnCount},
        {"FailOpcode", "FailOnCount", &profile.failOpcode, &profile.failOnCount},
    };
    for (const auto& f : opcodeFaults) {
        // The count starts from the profile's value and is checked and stored even when no opcode
        // is given. HangOpcode=10 with HangOnCount=3 sets the opcode to 10 and the count to 3.
        uint64_t code = 0, count = *f.onCount;
        if (file.Get(section, f.opcodeKey)) {
            if (!number(f.opcodeKey, 0xFF, &code)) {
                return fail(f.opcodeKey, file.GetString(section, f.opcodeKey));
            }
            *f.opcode = static_cast<int>(code);
        }
        // Arrivals count from 1, so 0 is refused although it is within the limit. The test runs on
        // the seeded value too, so a default of 0 would fail without the key.
        if (!number(f.countKey, 1000000, &count) || count == 0) {
            return fail(f.countKey, file.GetString(section, f.countKey));
        }
        *f.onCount = static_cast<uint32_t>(count);
    }
    // Per-drive faults of the identity and check steps.
    for (auto [key, out] : {std::pair{"BackupCapFails", &profile.backupCapFails},
                            {"StaleIdentity", &profile.staleIdentity},
                            {"TcgSupported", &profile.tcgSupported},
                            {"PsidWithoutMsid", &profile.psidWithoutMsid},
                            {"PpidFieldOnly", &profile.ppidFieldOnly}}) {
        if (!flag(key, out)) return fail(key, file.GetString(section, key));
    }
    uint64_t ignores = profile.idTableIgnores, dieLimit = profile.dieBadBlockLimit;
    if (!number("IdTableIgnores", 0xFF, &ignores)) {
        return fail("IdTableIgnores", file.GetString(section, "IdTableIgnores"));
    }
    if (!number("DieBadBlockLimit", 100000, &dieLimit)) {
        return fail("DieBadBlockLimit", file.GetString(section, "DieBadBlockLimit"));
    }
    profile.idTableIgnores = static_cast<uint8_t>(ignores);
    profile.dieBadBlockLimit = static_cast<uint32_t>(dieLimit);
    // What a finished drive reports other than it was set up (a QC check
    // finds these): a short capacity, another SATA speed in its CID, its DRAM.
    uint64_t shortfall = profile.capacityShortfall, dram = profile.dramSetting;
    if (!number("CapacityShortfall", 0xFFFFFFFF, &shortfall)) {
        return fail("CapacityShortfall", file.GetString(section, "CapacityShortfall"));
    }
    if (!number("DramSetting", 0xFF, &dram)) {
        return fail("DramSetting", file.GetString(section, "DramSetting"));
    }
    // As with the corrupt copy, 0 is a real setting here, so the field changes only when the key
    // is present.
    if (file.Get(section, "CidSataSpeed")) {
        uint64_t speed = 0;
        if (!number("CidSataSpeed", 2, &speed)) {
            return fail("CidSataSpeed", file.GetString(section, "CidSataSpeed"));
        }
        profile.cidSataSpeed = static_cast<int>(speed);
    }
    profile.capacityShortfall = static_cast<uint32_t>(shortfall);
    profile.dramSetting = static_cast<uint8_t>(dram);
    // What a failure leaves to explain it: the die a failing pretest names.
    uint64_t failDie = static_cast<uint64_t>(profile.pretestFailDie);
    if (!number("PretestFailDie", 31, &failDie)) {
        return fail("PretestFailDie", file.GetString(section, "PretestFailDie"));
    }
    profile.pretestFailDie = static_cast<int>(failDie);
    // How the firmware's reply is none of its own.
    if (const char* bad = ParseReplyFaultKeys(
            file, section,
            {&profile.replyFaultOpcode, &profile.replyFaultOnCount, &profile.replyFault,
             &profile.replyFaultBytes, &profile.replyFaultBlock})) {
        return fail(bad, file.GetString(section, bad));
    }
    // Lists of flash-ID positions (CE x 4 + channel, 0 to 31), blank-separated.
    auto positions = [&](const char* key, std::vector<int>* out) {
        // Positions are appended to what the list already holds, and repeats are kept. CE 2,
        // channel 1 is written as 9, from 2 x 4 + 1. Words before a bad one have already been
        // added, which does no harm as the whole profile is then dropped.
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            std::optional<uint64_t> n = ParseNumber(word);
            if (!n || *n > 31) return false;
            out->push_back(static_cast<int>(*n));
        }
        return true;
    };
    // The SMART history: blank-separated "ID:raw", the ID in hexadecimal
    // ("09:1200 F1:0x2540BE400"), raw values of at most six bytes.
    if (std::optional<std::string> value = file.Get(section, "Smart")) {
        std::istringstream words(*value);
        std::string word;
        while (words >> word) {
            const size_t colon = word.find(':');
            std::optional<uint64_t> id, raw;
            if (colon != std::string::npos) {
                // The prefix makes the ID hexadecimal without the file saying so: "F1" is read as
                // 0xF1, which is 241. The raw value gets no prefix and is read as written.
                id = ParseNumber("0x" + word.substr(0, colon));
                raw = ParseNumber(word.substr(colon + 1));
            }
            // A word without a colon leaves both values empty and is refused here. ID 0 is refused
            // because it marks an empty entry in the SMART table. The emptiness tests must come
            // before the values are used.
            if (!id || *id == 0 || *id > 0xFF || !raw || *raw >> 48 != 0) {
                return fail("Smart", *value);
            }
            // When an ID is given twice the last one wins. InitSmart looks up only the IDs of the
            // firmware's own table, so a history for another ID never shows in the attributes.
            profile.smartRaw[static_cast<uint8_t>(*id)] = *raw;
        }
    }
    // These positions wait in a local list because their IDs are derived from flashId, which the
    // FlashId key further down may still replace.
    std::vector<int> otherGrade;
    if (!positions("AbsentDies", &profile.absentDies)) {
        return fail("AbsentDies", file.GetString(section, "AbsentDies"));
    }
    if (!positions("OtherGradeDies", &otherGrade)) {
        return fail("OtherGradeDies", file.GetString(section, "OtherGradeDies"));
    }
    if (auto v = file.Get(section, "FlashId")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        if (!bytes || bytes->empty() || bytes->size() > profile.flashId.size()) {
            return fail("FlashId", *v);
        }
        // Clearing first keeps the tail of the default ID out of a shorter one: three given bytes
        // are followed by five zeros.
        profile.flashId.fill(0);
        std::copy(bytes->begin(), bytes->end(), profile.flashId.begin());
    }
    uint64_t flashType = profile.flashType, tlcLayout = profile.tlcLayout;
    // Types 1 to 3 are accepted. Type 3 is what opens the TLC table and word-line commands, and
    // the flash-ID reply picks its cell type from this value.
    if (!number("FlashType", 3, &flashType) || flashType == 0) {
        return fail("FlashType", file.GetString(section, "FlashType"));
    }
    if (!number("TlcLayout", 0xFF, &tlcLayout)) {
        return fail("TlcLayout", file.GetString(section, "TlcLayout"));
    }
    profile.flashType = static_cast<uint8_t>(flashType);
    profile.tlcLayout = static_cast<uint8_t>(tlcLayout);
    // number is wrapped in a NumberKey for this call. It refers to locals of this function, so the
    // wrapper must not be kept beyond it.
    if (const char* key = ParseRdtKeys(file, section, number, profile)) {
        return fail(key, file.GetString(section, key));
    }
    if (const char* key = ParseFlashFaultKeys(file, section, &profile.flashFaults)) {
        return fail(key, file.GetString(section, key));
    }
    if (const char* key =
            ParseIspReadBackKey(file, section, &profile.ispReadBack, &profile.ispReadBackPages)) {
        return fail(key, file.GetString(section, key));
    }
    // The long-time self test's record and the PHY mailbox's pace.
    uint64_t ltsRan = profile.lts.ran, ltsPassed = profile.lts.passed;
    uint64_t ltsTime = profile.lts.runTimeTenths, phyReads = profile.phyBusyReads;
    // The limits are spelled as uint64_t so that each entry matches the tuple type the first one
    // sets. All four values pass their checks before any is stored; phyReads is stored further
    // down, with the parameter block's values.
    for (auto [key, most, out] : {std::tuple{"LtsRan", uint64_t{1}, &ltsRan},
                                  {"LtsPassed", uint64_t{1}, &ltsPassed},
                                  {"LtsRunTime", uint64_t{0xFFFFFFFF}, &ltsTime},
                                  {"PhyBusyReads", uint64_t{1000}, &phyReads}}) {
        if (!number(key, most, out)) return fail(key, file.GetString(section, key));
    }
    profile.lts = {ltsRan == 1, ltsPassed == 1, static_cast<uint32_t>(ltsTime)};
    // What an assembled drive reports of itself: its bad-block counts in the
    // parameter block (the total and the original ones) and its DRAM clock.
    uint64_t totalBad = profile.parameterValue, originalBad = profile.parameterWord;
    uint64_t dramPll = profile.dramPllCode;
    for (auto [key, most, out] : {std::tuple{"TotalBadBlocks", uint64_t{0xFFFF}, &totalBad},
                                  {"OriginalBadBlocks", uint64_t{0xFFFF}, &originalBad},
                                  {"DramPllCode", uint64_t{0xFF}, &dramPll}}) {
        if (!number(key, most, out)) return fail(key, file.GetString(section, key));
    }
    profile.parameterValue = static_cast<uint16_t>(totalBad);
    profile.parameterWord = static_cast<uint16_t>(originalBad);
    profile.dramPllCode = static_cast<uint8_t>(dramPll);
    profile.phyBusyReads = static_cast<uint32_t>(phyReads);
    // This has to follow the FlashId step, so that each other-grade die starts from the final ID.
    // Flipping the lowest bit gives a different byte whatever it was: 0x54 becomes 0x55, and the
    // zero padding of a five-byte ID becomes 0x01. A repeated position just stores the same ID
    // again.
    for (int position : otherGrade) {
        std::array<uint8_t, 8> id = profile.flashId;
        id[5] ^= 0x01;  // another grade of the same part: its last ID byte differs
        profile.otherGradeDies[position] = id;
    }
    // The profile is moved into the controller, so nothing may read it after this line.
    return std::make_unique<VxController>(std::move(profile));
}

}  // namespace sim
