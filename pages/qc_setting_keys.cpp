/*
 * Builds one table of configuration rows and hands it to the shared loader and saver, so the
 * page's load and its save work on the same keys. Rows borrow their word, kind and default from
 * the Parameter page, while the gates chosen here decide from the flags and the options whether a
 * row is read or written. A load fills the options first and only then works out the flash speed
 * position, which depends on them. The lists at the end supply the disk size and flash speed
 * combos, with a code beside the text where the position is not the stored value.
 */
#include "pages/qc_setting_keys.h"

#include "settings/config_gates.h"

namespace {

using R = SettingFlagsRecord;
using O = ConfigOptions;

using namespace config_gates;

// The Opal keys belong to a configuration with Opal on: read when the file
// has it, written when the page saves it on.
bool TcgOn(const R&, const O& o) {
    // A gate is given the flags too, but this one depends on the options alone. TCG is itself a
    // row and stands in the table ahead of IEEE1667, PSID, MSID, Pyrite and Opalite. Keep it
    // there: rows are read in table order, and this test needs the value of the file being read,
    // not one left from before.
    return o.TCG != 0;
}

// The Parameter page's row of [section] key under the QC page's gates: one
// definition of each key's word, kind and default.
constexpr auto& Row = RegatedConfigKey;
// One gate serves for both reading and writing, so a key skipped on load is skipped on save as
// well. Without a gate argument the row is open both ways.
ConfigKey Both(const char* section, const char* key, ConfigGate gate = Always) {
    return Row(section, key, gate, gate);
}
// The Parameter page's row with its own gates: both pages save it alike.
ConfigKey AsParameterPage(const char* section, const char* key) {
    // The lookup can come back null. The gates then fall back to Never, which closes the row both
    // ways instead of reading through the null pointer.
    const ConfigKey* row = FindConfigKey(section, key);
    return Row(section, key, row != nullptr ? row->read : Never,
               row != nullptr ? row->write : Never);
}

// Rows built with Row directly have two different gates. RestrictCH0CE to RestrictCH3CE are always
// read and never written; Smart5Be0, SmartC3Be0 and SmartC4Be0 are read only under RerevuvLog and
// never written. The [CID] copies of ExtendEraseInterval and IgnoreEraseFailStatus are the
// reverse, written but never read, so on load the [TEST] value is the one that counts.
std::vector<ConfigKey> BuildTable() {
    return {
        // [TEST], kept words first
        Both("TEST", "PRETEST_OPTION"),
        Both("TEST", "DOWNLOADISP"),
        Both("TEST", "ISP_TYPE"),
        Both("TEST", "DOWNLOADSPI", On<&R::ShowDownloadSPI>),
        Both("TEST", "CHECKRDT"),
        Both("TEST", "COPYCOMPARE"),
        Both("TEST", "COPYCOMPARETYPE"),
        Both("TEST", "COPYCOMPAREPERCENTAGE"),
        Both("TEST", "COPYCOMPAREPERCENTAGEMB"),
        Both("TEST", "COPYCOMPAREFAILCOUNT"),
        Both("TEST", "COPYCOMPARERANDOM"),
        Both("TEST", "COPYCOMPARELBACOUNT"),
        Both("TEST", "COPYCOMPAREPATTERNORDER"),
        Both("TEST", "QC"),
        Both("TEST", "MODELSTRING"),
        Both("TEST", "VENDORSPECIFIC"),
        Both("TEST", "FIRMWAREVERSION"),
        TextConfigKey<&O::ISPVersion>(keys::Cfg::TEST_ISPVersion, Always, Always),
        Both("TEST", "DISKTYPE"),
        Both("TEST", "CAPACITYTYPE"),
        Both("TEST", "DISKSIZE"),
        Both("TEST", "MANUALCAP"),
        Both("TEST", "SNLEN"),
        Both("TEST", "STRONGPAGEMODE"),
        // Read under its option, always written: 0 when the option is off.
        AsParameterPage("TEST", "ADJUSTTRANNINGFAILBYPASS"),
        Both("TEST", "AdjustChannelCE"),
        Row("CID", "RestrictCH0CE", Always, Never),
        Row("CID", "RestrictCH1CE", Always, Never),
        Row("CID", "RestrictCH2CE", Always, Never),
        Row("CID", "RestrictCH3CE", Always, Never),
        Both("TEST", "FormFactor"),
        Both("TEST", "ManualFlashDriving"),
        Both("TEST", "ManualFlashDrivingValue"),
        Both("TEST", "ExtendEraseInterval"),
        Both("TEST", "Run2Plane", On<&R::ShowRun2Plane>),
        Both("TEST", "IgnoreEraseFailStatus", On<&R::ShowIgnoreEraseFailStatus>),
        Both("TEST", "DRAMSetting"),
        Both("TEST", "DRAMVENDOR"),
        Both("TEST", "DRAMCLOCK"),
        Both("TEST", "DRAMSize"),
        Both("TEST", "DRAMTESTLOOP"),
        Both("TEST", "DUALDRAM"),
        Both("TEST", "EnableDramECC"),
        Both("TEST", "ForceDramECC"),
        // [CID]
        Both("CID", "ENNCQ"),
        Both("CID", "PROGRAMFAILHANDLE"),
        Both("CID", "ENEARLYMOVERETIRE"),
        Both("CID", "ENUNC"),
        Both("CID", "STANDBY"),
        Both("CID", "DIPM"),
        Both("CID", "HIPM"),
        Both("CID", "FwPartialToSlumber"),
        Both("CID", "OutputUART"),
        Both("CID", "MaxSATAspeed"),
        Both("CID", "EnATAWriteCache"),
        Both("CID", "ThermalThrottlingStage1", ThermalStage1),
        Both("CID", "ThermalThrottlingStage2", On<&R::ShowThermalStage>),
        Both("CID", "ThermalThrottlingStage3", On<&R::ShowThermalStage>),
        Both("CID", "EnableSMART"),
        Both("CID", "AES"),
        Both("CID", "TCG"),
        Both("CID", "IEEE1667", TcgOn),
        Both("CID", "PSID", TcgOn),
        Both("CID", "MSID", TcgOn),
        Both("CID", "Pyrite", TcgOn),
        Both("CID", "Opalite", TcgOn),
        Both("CID", "EnDarararezATASecurity", On<&R::ShowDarararezATASecurity>),
        Both("CID", "HwWriteProtect"),
        Both("CID", "OutputDriveStrength", On<&R::ShowOutputDriveStrength>),
        Both("CID", "EarlyMoveTH"),
        Both("CID", "EarlyRetireTH"),
        Both("CID", "FixDeviceTemperature"),
        Both("CID", "SetPeakTemp", On<&R::ShowSetPeakTemp>),
        // Stands in for a SetPeakTemp the file lacks; never written here.
        *FindConfigKey("CID", "MaxTemp54"),
        Both("CID", "DisableSmartC7", On<&R::ShowDisableSmartC7Option>),
        Row("CID", "SmartC7Be0", SmartC7Shown, On<&R::ShowSmartC7Always0Option>),
        Both("CID", "FlashDDRSpeed"),
        Both("CID", "SCT"),
        Both("CID", "PHYEvent"),
        Both("CID", "WWN16"),
        Both("CID", "WWN"),
        Both("CID", "WWNStr"),
        Both("CID", "SupportDEVSLP"),
        Both("CID", "DisableSmartTemp"),
        Both("CID", "ToggleDASP"),
        Both("CID", "DisableSSC"),
        Both("CID", "FlushDRAM"),
        Both("CID", "DevSlpNoSlb"),
        Both("CID", "ReadRetryIteration"),
        Both("CID", "SmartVendorID"),
        Both("CID", "SataTxPreEmphasisGen1", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "SataTxPreEmphasisGen2", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "SataTxPreEmphasisGen3", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "SataTxAmplitudeGen1", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "SataTxAmplitudeGen2", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "SataTxAmplitudeGen3", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "EarlyRetirePE"),
        Both("CID", "SataRxEqualizer", On<&R::ShowSataSignalAdjustment>),
        Both("CID", "DisableL06BDirectWrite", L06BDirectWrite),
        Both("CID", "EnableODTandDiffClock"),
        Both("CID", "RDTLedLowActive"),
        Both("CID", "ForceIMSetFeature"),
        Both("CID", "AdjustTemperatureValue"),
        Both("CID", "SSCRange"),
        Row("CID", "Smart5Be0", On<&R::RerevuvLog>, Never),
        Row("CID", "SmartC3Be0", On<&R::RerevuvLog>, Never),
        Row("CID", "SmartC4Be0", On<&R::RerevuvLog>, Never),
        Both("CID", "EnThermalThrottling"),
        // The second copies in [CID], written with their [TEST] twins.
        Row("CID", "ExtendEraseInterval", Never, Always),
        Row("CID", "IgnoreEraseFailStatus", Never, On<&R::ShowIgnoreEraseFailStatus>),
    };
}

// Entries run by size, codes do not: "60GB" is at position 6 but has code 0, and "720GB" has code
// 23 between 9 and 10. Always store the code, never the position. "1000GB" and "1TB" are separate
// entries with codes 13 and 14.
constexpr QCListEntry kIdema[] = {
    {"24GB", 17},  {"30GB", 18},  {"32GB", 19},   {"48GB", 20}, {"50GB", 21},  {"56GB", 22},
    {"60GB", 0},   {"64GB", 1},   {"120GB", 2},   {"128GB", 3}, {"240GB", 4},  {"250GB", 5},
    {"256GB", 6},  {"480GB", 7},  {"500GB", 8},   {"512GB", 9}, {"720GB", 23}, {"750GB", 10},
    {"768GB", 11}, {"960GB", 12}, {"1000GB", 13}, {"1TB", 14},  {"1.5TB", 15}, {"2TB", 24},
};
// Nothing but the order carries the value here: "256GB" is stored as 2. Inserting or moving an
// entry would change the meaning of saved files, so a new size can only go at the end.
constexpr const char* kPlain[] = {"Auto", "128GB", "256GB", "512GB", "1024GB", "2048GB"};

}  // namespace

std::span<const ConfigKey> QCSettingKeyTable() {
    // Built on the first call and never changed afterwards, so the returned span stays valid for
    // the rest of the run.
    static const std::vector<ConfigKey> table = BuildTable();
    return table;
}

std::vector<ConfigProblem> LoadQCSettingKeys(std::string_view path, ConfigOptions& options,
                                             const SettingFlagsRecord& flags) {
    std::vector<ConfigProblem> problems = LoadConfigKeys(path, QCSettingKeyTable(), options, flags);
    // Must follow the load, because it works from the options just read. It runs even when
    // problems were found, so the position matches whatever the options now hold.
    SelectFlashSpeedIndex(options, flags);
    return problems;
}

int SaveQCSettingKeys(std::string_view path, const ConfigOptions& options,
                      const SettingFlagsRecord& flags, std::string* failure,
                      const std::vector<ConfigExtraKey>& extra) {
    return SaveConfigKeys(path, QCSettingKeyTable(), options, flags, failure, extra);
}

std::span<const QCListEntry> QCIdemaDiskSizes() {
    return kIdema;
}

std::span<const char* const> QCPlainDiskSizes() {
    return kPlain;
}

// Returned by value, since the flag picks one of two lists. Codes 3 to 6 exist only in the longer
// one, and the order is by speed: DDR-400 has code 2 in both lists but sits at position 6 in the
// long one and 2 in the short one.
std::vector<QCListEntry> QCFlashSpeeds(const SettingFlagsRecord& flags) {
    if (flags.ShowMoreFlashClock != 0) {
        return {{"DDR-200", 0},   {"DDR-300", 1}, {"DDR-325", 3}, {"DDR-350", 4}, {"DDR-375", 5},
                {"DDR-387.5", 6}, {"DDR-400", 2}, {"DDR-450", 7}, {"DDR-500", 8}};
    }
    return {{"DDR-200", 0}, {"DDR-300", 1}, {"DDR-400", 2}, {"DDR-450", 7}, {"DDR-500", 8}};
}
