/*
 * Compares a drive's CID block and settings page, bit by bit and byte by byte, with the values in
 * two settings files and the job. The settings are first gathered into one plain struct, and the
 * table then runs over that struct and the two buffers without touching the drive or the files.
 * Each check passes through one gate that decides whether it runs, and a difference appends its
 * code to a shared verdict instead of stopping the run. The order of the checks matters, because
 * the job keeps only the last code.
 */
#include "legacy_engine/legacy_qc_cid.h"

#include <cstring>
#include <string>

#include "devio/diagnostics.h"
#include "legacy_engine/legacy_cid.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"

namespace {

// The [CID] keys the checks read from the CID settings file.
const char* const kCidKeys[] = {
    "EnableSyncMode",
    "EnableNCQ",
    "PROGRAMFAILHANDLE",
    "EnableEarlyMoveAndretire",
    "ENCACHEPROGRAM",
    "RETURNUNC",
    "STANDBYMODE",
    "DIPM",
    "HIPM",
    "PARTIAL2SLUMBER",
    "OUTPUTUART",
    "MAXSATASPEED",
    "POWERONSWAPACTIVEBLOCK",
    "DISABLEATAWRITECACHE",
    "DELAYTOREAD",
    "DELAYTOWRITE",
    "AES",
    "TCG",
    "IEEE1667",
    "ZEZADURUFEATURE",
    "EnableSmart",
    "QUICKERASE",
    "EnableWriteProtect",
    "EarlyMoveThreshold",
    "EarlyRetireThreshold",
    "APROOPTION",
    "APROFEATURE",
    "RDTHOURS",
    "RDTTEMPERATUREFAILTH",
    "LTSSETUPTIME",
    "LTSTESTTIME",
    "RDTECCFAILTH",
    "RDTERASEFAILTH",
    "RDTPROGRAMFAILTH",
    "RDTLOOPS",
    "RDTECCTH",
    "ENABLEFIXTEMPERATURE",
    "ADJUSTTEMPERATURE",
    "DarararezTSBTek",
    "DAZEROV",
    "DCO",
    "SCT",
    "PHYEvent",
    "CMD31",
    "WWN",
    "DEVICESLEEPMODE",
    "DISABLESMARTTEMPERATURE",
    "TOGGLEDASP",
    "DISABLESSC",
    "FORCEENWRITECACHE",
    "FLUSHDRAM",
    "DEVICESLEEPNOSLUMBER",
    "READRETRYITERATION",
    "SMARTVENDORID",
    "ERASECOUNTTH",
    "SPAREBLOCKNUMBERTH",
    "EarlyRetirePE",
    "TMP102",
    "ENABLEDRAMSRT",
    "CUSTOMIZEDFEATURE",
};

// Read from section TEST of the configuration. A key that a check asks for but that is absent from
// these lists is never loaded, and Config() then quietly gives 0 for it.
const char* const kTestKeys[] = {
    "InterleaveWay", "SPAREBLOCKRATIO", "DRAMSize",       "DRAMSetting", "DRAMVENDOR",
    "DRAMCLOCK",     "DRAMTESTLOOP",    "SPEEDUPPRETEST", "DUALDRAM",
};
// These come from section CID of the configuration, not from the CID settings file, and share one
// map with the TEST keys, so a name must not occur in both lists.
const char* const kConfigCidKeys[] = {"SLCREGIONCAPACITY", "ADJUSTTRANNINGFAILBYPASS"};

// How a check is gated by the item selection: by its switch when selecting
// (kSwitch), only without selection (kAllOnly), only with it (kSelectedOnly).
enum class Gate { kSwitch, kAllOnly, kSelectedOnly };

// Holds references and bare pointers and owns nothing: the settings, both buffers and the verdict
// must outlive it.
class Table {
  public:
    Table(const QcCidSettings7081& s, const uint8_t* cid, const uint8_t* page,
          QcCidVerdict7081& verdict)
        : s_(s), cid_(cid), page_(page), verdict_(verdict) {}

    // The bound keeps a code past the 255 switches from reading outside the array. Such a code
    // counts as switched off, so under item selection its check never runs.
    bool Runs(Gate gate, uint32_t switchCode) const {
        const bool on = switchCode < sizeof s_.switches && s_.switches[switchCode] != 0;
        switch (gate) {
            case Gate::kSwitch:
                return !s_.itemSelect || on;
            case Gate::kAllOnly:
                return !s_.itemSelect;
            case Gate::kSelectedOnly:
                return s_.itemSelect && on;
        }
        return false;
    }
    // switchCode: the code whose switch gates the check (its first code).
    void Expect(Gate gate, uint32_t switchCode, bool equal, uint32_t code) {
        // The caller works out equal before the gate is asked, so the CID and page bytes are read
        // even for a check that does not run. Both buffers must therefore be full size whatever
        // the switches say.
        if (Runs(gate, switchCode) && !equal) verdict_.codes.push_back(code);
    }
    // Here one code is both the switch index and the reported code. A check that reports a code
    // other than its switch has to call Expect directly.
    void CidBit(uint32_t at, int bit, bool on, uint32_t code, Gate gate = Gate::kSwitch) {
        Expect(gate, code, Bit(cid_[at], bit) == on, code);
    }
    // Only the low 8 bits of the value count: 300 (0x12C) expects 0x2C, and -1 expects 0xFF.
    void CidByte(uint32_t at, int32_t value, uint32_t code, Gate gate = Gate::kSwitch) {
        Expect(gate, code, cid_[at] == static_cast<uint8_t>(value), code);
    }
    void CidKeyBit(uint32_t at, int bit, const char* key, uint32_t code,
                   Gate gate = Gate::kSwitch) {
        CidBit(at, bit, s_.Cid(key) != 0, code, gate);
    }
    void PageBit(uint32_t at, int bit, bool on, uint32_t code, Gate gate) {
        Expect(gate, code, Bit(page_[at], bit) == on, code);
    }

    static bool Bit(uint8_t byte, int bit) { return (byte >> bit & 1) != 0; }

    const QcCidSettings7081& s_;
    const uint8_t* cid_;
    const uint8_t* page_;
    QcCidVerdict7081& verdict_;
};

// Several settings share a page byte, so each check masks out its own bits; a whole-byte compare
// would blame one setting for another's difference.
void SettingsPageChecks(Table& t) {
    const QcCidSettings7081& s = t.s_;
    const uint8_t* page = t.page_;
    const Gate all = Gate::kAllOnly;
    const Gate sw = Gate::kSwitch;
    const Gate only = Gate::kSelectedOnly;
    // High byte first, unlike the early retire count in the CID block: bytes 0x01, 0x2C give 300.
    const uint32_t slc = static_cast<uint32_t>(page[4]) << 8 | page[5];
    t.Expect(all, 90, slc == (static_cast<uint32_t>(s.Config("SLCREGIONCAPACITY")) & 0xFFFF), 90);
    t.Expect(all, 62, (page[11] & 0x0F) == (s.Config("InterleaveWay") & 0x0F), 62);
    t.Expect(all, 63, (page[13] >> 4) == (s.Config("SPAREBLOCKRATIO") & 0x0F), 63);
    // Byte 18 packs three settings: the size in bits 4-7, the vendor in bits 1-3 and the setting
    // in bit 0. So 0x45 reads as size 4, vendor 2, setting 1.
    t.Expect(sw, 60, (page[18] >> 4) == (s.Config("DRAMSize") & 0x0F), 60);
    t.Expect(sw, 61, (page[18] & 1) == (s.Config("DRAMSetting") & 1), 61);
    t.Expect(sw, 59, ((page[18] >> 1) & 7) == (s.Config("DRAMVENDOR") & 7), 59);
    t.PageBit(11, 4, s.Config("DRAMCLOCK") != 0, 58, sw);
    t.PageBit(11, 5, s.Config("DUALDRAM") != 0, 91, sw);
    t.PageBit(13, 1, s.Config("SPEEDUPPRETEST") != 0, 66, sw);
    t.PageBit(13, 2, s.Config("ADJUSTTRANNINGFAILBYPASS") != 0, 92, all);
    // The same key is checked again in CID byte 0 under the same code, so 107 can stand twice in
    // the verdict.
    t.PageBit(13, 3, s.Cid("PROGRAMFAILHANDLE") != 0, 107, all);
    t.Expect(sw, 80, page[27] == static_cast<uint8_t>(s.Config("DRAMTESTLOOP")), 80);

    t.PageBit(25, 7, s.qcFlag7, 47, only);
    // Bit 6 is left out of the compare. The check reports 48 but runs under switch 47, so setting
    // switch 48 alone does not start it.
    if (s.qcFlag7) t.Expect(only, 47, (page[25] & 0x3F) == (s.byte25 & 0x3F), 48);
    // Only the low four bits decide: 0x10 counts as 0 and expects 15, while 0x13 expects 3.
    const uint32_t low = (s.nibbleLow & 0x0F) != 0 ? s.nibbleLow & 0x0F : 15;
    const uint32_t high = (s.nibbleHigh & 0x0F) != 0 ? s.nibbleHigh & 0x0F : 15;
    t.Expect(only, 69, (page[20] & 0x0F) == low, 69);
    t.Expect(only, 70, (page[20] >> 4) == high, 70);
    t.PageBit(12, 0, s.byte12Bit != 0, 71, only);
}

// Both branches run under the same switches, 34 to 36, but report different codes: 34 to 36 when
// the feature is configured on, 37 to 39 when it is off. Code 79 can arise only in the on branch.
void EarlyMoveChecks(Table& t) {
    const QcCidSettings7081& s = t.s_;
    const uint8_t* cid = t.cid_;
    if (s.Cid("EnableEarlyMoveAndretire") != 0) {
        t.Expect(Gate::kSwitch, 34, Table::Bit(cid[0], 4), 34);
        t.CidByte(42, s.Cid("EarlyMoveThreshold"), 35);
        t.CidByte(43, s.Cid("EarlyRetireThreshold"), 36);
        // Low byte first: bytes 0xB8, 0x0B give 3000.
        const uint32_t pe = cid[93] | static_cast<uint32_t>(cid[94]) << 8;
        t.Expect(Gate::kSwitch, 79, pe == (static_cast<uint32_t>(s.Cid("EarlyRetirePE")) & 0xFFFF),
                 79);
    } else {
        t.Expect(Gate::kSwitch, 34, !Table::Bit(cid[0], 4), 37);
        // With the feature off the threshold bytes must be 0xFF, not 0, and the thresholds in the
        // file are ignored.
        t.Expect(Gate::kSwitch, 35, cid[42] == 0xFF, 38);
        t.Expect(Gate::kSwitch, 36, cid[43] == 0xFF, 39);
    }
}

void CidChecks(Table& t) {
    const QcCidSettings7081& s = t.s_;
    const uint8_t* cid = t.cid_;
    const Gate all = Gate::kAllOnly;
    t.CidKeyBit(0, 0, "EnableSyncMode", 16);
    t.CidKeyBit(0, 1, "EnableNCQ", 17);
    t.CidKeyBit(0, 2, "PROGRAMFAILHANDLE", 107, all);
    t.CidKeyBit(1, 1, "ENCACHEPROGRAM", 19);
    t.CidKeyBit(1, 2, "RETURNUNC", 20);
    t.CidKeyBit(1, 3, "STANDBYMODE", 21);
    t.CidKeyBit(1, 4, "DIPM", 23);
    t.CidKeyBit(1, 5, "HIPM", 24);
    t.CidKeyBit(1, 6, "PARTIAL2SLUMBER", 22);
    t.CidKeyBit(2, 0, "OUTPUTUART", 108, all);
    // Bits 2-3: speed 0 gives 1, 1 gives 2, anything else 0.
    const int32_t speed = s.Cid("MAXSATASPEED");
    const uint32_t speedBits = speed == 0 ? 1 : speed == 1 ? 2 : 0;
    // The code names the speed that was expected, not the one found: setting 1 expects bits 2 and
    // reports 26 on a difference. Switch 25 gates all three codes.
    const uint32_t speedCode = speed == 0 ? 25 : speed == 1 ? 26 : 27;
    t.Expect(Gate::kSwitch, 25, ((cid[2] >> 2) & 3) == speedBits, speedCode);
    t.CidKeyBit(5, 1, "POWERONSWAPACTIVEBLOCK", 127, all);
    // The sense is inverted: a nonzero key expects the bit clear.
    t.CidBit(7, 4, s.Cid("DISABLEATAWRITECACHE") == 0, 109, all);
    if (s.pnyDelays) {
        t.CidByte(13, s.Cid("DELAYTOREAD"), 124, all);
        t.CidByte(14, s.Cid("DELAYTOWRITE"), 125, all);
    }
    t.CidKeyBit(36, 3, "AES", 116, all);
    t.CidKeyBit(36, 4, "TCG", 117, all);
    t.CidKeyBit(36, 5, "IEEE1667", 118, all);
    t.CidKeyBit(36, 6, "ZEZADURUFEATURE", 128, all);
    t.CidKeyBit(36, 7, "EnableSmart", 43, Gate::kSelectedOnly);
    // QUICKERASE has no code of its own: a difference fails the check.
    if (t.Runs(all, 0) && Table::Bit(cid[38], 6) != (s.Cid("QUICKERASE") != 0)) {
        // The gate used here ignores its switch argument, so the 0 selects nothing. This flag
        // alone makes Passed() false while the code list may stay empty.
        t.verdict_.quickEraseMatched = false;
    }
    t.CidKeyBit(38, 7, "EnableWriteProtect", 28, all);
    if (s.Cid("APROFEATURE") != 0) t.CidByte(48, s.Cid("APROOPTION"), 146, all);
    t.CidByte(56, s.Cid("RDTHOURS"), 29);
    // The drive's byte decides whether the check runs: 0 and 255 are skipped. Otherwise the byte
    // must be the setting plus 19, so 70 expects 89.
    if (cid[57] >= 1 && cid[57] <= 254) t.CidByte(57, s.Cid("RDTTEMPERATUREFAILTH") + 19, 93);
    t.CidByte(58, s.Cid("LTSSETUPTIME"), 64);
    t.CidByte(59, s.Cid("LTSTESTTIME"), 65);
    t.CidByte(61, s.Cid("RDTECCFAILTH"), 30);
    t.CidByte(62, s.Cid("RDTERASEFAILTH"), 33);
    t.CidByte(63, s.Cid("RDTPROGRAMFAILTH"), 32);
    EarlyMoveChecks(t);
    t.CidByte(66, s.Cid("RDTLOOPS"), 44);
    t.CidByte(67, s.Cid("RDTECCTH") + 1, 68);
    t.CidKeyBit(74, 0, "ENABLEFIXTEMPERATURE", 40);
    // The temperature byte as the CID write makes it (sign and magnitude).
    const int32_t adjust = s.Cid("ADJUSTTEMPERATURE");
    // Switch 41 gates both signs. A negative setting reports 41, zero or a positive one 42.
    t.Expect(Gate::kSwitch, 41, cid[75] == CidTemperatureByte7081(adjust), adjust < 0 ? 41 : 42);
    t.CidKeyBit(76, 0, "DarararezTSBTek", 50);
    t.CidKeyBit(76, 1, "DAZEROV", 51);
    t.CidKeyBit(76, 2, "DCO", 52);
    t.CidKeyBit(76, 3, "SCT", 53);
    t.CidKeyBit(76, 4, "PHYEvent", 54);
    t.CidKeyBit(76, 5, "CMD31", 67);
    t.CidBit(76, 6, s.wwnBit, 72);
    t.CidKeyBit(77, 0, "DEVICESLEEPMODE", 73);
    t.CidKeyBit(77, 1, "DISABLESMARTTEMPERATURE", 74);
    t.CidKeyBit(77, 2, "TOGGLEDASP", 76);
    t.CidKeyBit(77, 3, "DISABLESSC", 77);
    t.CidKeyBit(77, 5, "FORCEENWRITECACHE", 102, all);
    t.CidKeyBit(77, 6, "FLUSHDRAM", 103, all);
    t.CidKeyBit(77, 7, "DEVICESLEEPNOSLUMBER", 104, all);
    t.CidByte(78, s.Cid("READRETRYITERATION"), 78);
    // The CID write leaves the image's own vendor id when the file names none.
    if (s.Cid("SMARTVENDORID") != 0) t.CidByte(79, s.Cid("SMARTVENDORID"), 75);
    // The three threshold bytes are compared only when this key is on. The erase count is stored
    // high byte first, so 3000 expects 0x0B in byte 86 and 0xB8 in byte 87.
    if (s.Cid("DarararezTSBTek") != 0) {
        const int32_t eraseCount = s.Cid("ERASECOUNTTH");
        t.CidByte(86, eraseCount >> 8, 55, all);
        t.CidByte(87, eraseCount, 56, all);
        t.CidByte(88, s.Cid("SPAREBLOCKNUMBERTH"), 57, all);
    }
    t.CidKeyBit(96, 0, "TMP102", 105, all);
    t.CidKeyBit(96, 1, "APROFEATURE", 145, all);
    t.CidKeyBit(96, 3, "ENABLEDRAMSRT", 123, all);
    if (s.rdtOnly) t.CidBit(96, 5, false, 140, all);
    t.CidKeyBit(96, 7, "CUSTOMIZEDFEATURE", 143, all);
}

}  // namespace

// Uses find rather than the index operator, which would insert the missing key and cannot be
// called on a const map.
int32_t QcCidSettings7081::Cid(const std::string& key) const {
    const auto it = cid.find(key);
    return it == cid.end() ? 0 : it->second;
}

int32_t QcCidSettings7081::Config(const std::string& key) const {
    const auto it = config.find(key);
    return it == config.end() ? 0 : it->second;
}

QcCidSettings7081 LoadQcCidSettings7081(const VRXTest7081* job) {
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read correctly.
    const std::string name(job->ConfigName, strnlen(job->ConfigName, sizeof job->ConfigName));
    const std::string folder = platform::fs::ProgramFolder();
    // The values the run wrote, by the same declarations it read them with.
    const keys::CidReading cidFile(folder + "\\CID\\" + name + ".ini");
    const keys::ConfigReading config(folder + "\\Config\\" + name + ".ini");
    QcCidSettings7081 s;
    for (const char* key : kCidKeys) {
        s.cid[key] = cidFile.Int(keys::Declared(keys::FileKind::kCid, "CID", key));
    }
    for (const char* key : kTestKeys) {
        s.config[key] = config.Int(keys::Declared(keys::FileKind::kConfig, "TEST", key));
    }
    for (const char* key : kConfigCidKeys) {
        s.config[key] = config.Int(keys::Declared(keys::FileKind::kConfig, "CID", key));
    }
    const int32_t vendor = s.config["DRAMVENDOR"];
    // Must follow the loop that loads the key. The check compares the low three bits, so an
    // unmapped 5 would expect 5 in the page.
    if (vendor == 5 || vendor == 6) s.config["DRAMVENDOR"] = 0;

    s.itemSelect = job->PretestParams.QcItemSelect != 0;
    // Copies as many bytes as the destination holds, so the job's switch array must be at least
    // that long.
    std::memcpy(s.switches, job->QcItemSwitches, sizeof s.switches);
    // Needs the WWN key, so it has to come after the CID keys are loaded.
    s.wwnBit = CidWwnBit7081(job, s.Cid("WWN"));
    s.rdtOnly = job->RdtOnly != 0;
    s.pnyDelays = SettingFlags.ENABLEPNYMODE != 0 || SettingFlags.ENABLEPNYZUDEDI != 0;
    s.qcFlag7 = job->QcFlag7 != 0;
    s.byte25 = job->PretestParams.QcIspByte25;
    s.nibbleLow = job->PretestParams.PretestNibbleLow;
    s.nibbleHigh = job->PretestParams.PretestNibbleHigh;
    s.byte12Bit = job->PretestParams.QcIspByte12Bit;
    return s;
}

QcCidVerdict7081 CheckCidTable7081(const QcCidSettings7081& settings, const uint8_t* cid,
                                   const uint8_t* page) {
    QcCidVerdict7081 verdict;
    Table table(settings, cid, page, verdict);
    // The page goes first, so when both parts differ the last code comes from the CID block.
    SettingsPageChecks(table);
    CidChecks(table);
    return verdict;
}

int CheckCIDForQC7081(VRXTest7081* job, const uint8_t* cid, const uint8_t* page) {
    const QcCidVerdict7081 verdict = CheckCidTable7081(LoadQcCidSettings7081(job), cid, page);
    for (uint32_t code : verdict.codes)
        TraceLog("[CheckCIDForQC7081]: CID check %u differs\n", code);
    if (!verdict.quickEraseMatched) TraceLog("[CheckCIDForQC7081]: QUICKERASE differs\n");
    // With codes 60 and 17 in the list, QcResult becomes 17. When only QUICKERASE differs it keeps
    // its earlier value although the result is 0, so callers must go by the return value.
    if (!verdict.codes.empty()) job->QcResult = verdict.codes.back();
    return verdict.Passed() ? 1 : 0;
}
