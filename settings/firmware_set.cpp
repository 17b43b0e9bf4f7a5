/*
 * Builds a set of firmware images from pieces on disk and a chosen configuration. The Load
 * functions fill a FirmwareSetConfig with options, build flags and the flash record, and a
 * FirmwareSetBuilder then works in two passes. CombineBinFiles joins the pieces into images in the
 * firmware folder; BuildCss copies these to a staging folder, patches the configuration in, renews
 * the digests, signs the ISP image and swaps the folder into place. The combine pass leaves
 * defaultSignal_ for the patch pass, so it runs first on the same builder. Steps return 1 for
 * success and 0 for failure.
 */
#include "settings/firmware_set.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "devio/number_text.h"
#include "devio/shared_helpers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "settings/cid_layout.h"
#include "settings/linux_tool_packages.h"
#include "settings/quorix_binding.h"
#include "settings/settings_util.h"
#include "state/key_fields.h"
#include "state/key_writes.h"
#include "state/run_state.h"
#include "ui/prompter.h"

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kFirmwareFolder = "\\Firmware\\7093\\";
constexpr const char* kSourceFolder = "\\Firmware\\7093\\OriginalFW\\";

using settings_util::Box;
using settings_util::PutU32;

// ReadBinDefinition finds a bin's section of CSSDef.SET through this, and names it in its
// messages, so a new bin type needs a case here before its definition can be read.
const char* BinSectionName(uint32_t type) {
    switch (type) {
        case kBinDramSet:
            return "DRAMSET";
        case kBinMpisp:
            return "MPISP";
        case kBinCid:
            return "CID";
        case kBinIsp:
            return "ISP";
        case kBinShim:
            return "SHIM";
        case 7:
            return "RDT";
        default:
            return "";
    }
}

// A piece of the firmware folder: the first name tried silently, the second
// must exist.
bool ReadPiece(const std::string& folder, const char* first, const char* second, std::string& out) {
    // A failure here stays silent because the second name is still to be tried. Callers pass
    // nullptr where a piece has just one accepted name.
    if (first != nullptr && platform::fs::ReadFile(folder + kSourceFolder + first, out)) {
        return true;
    }
    const std::string path = folder + kSourceFolder + second;
    if (!platform::fs::ReadFile(path, out)) {
        Box("ERROR", "Can't open %s, please check.", path.c_str());
        return false;
    }
    return true;
}

// Copies count bytes of piece from offset to out, when the piece holds them.
bool TakeFromPiece(const std::string& piece, uint64_t offset, uint64_t count, uint8_t* out,
                   const char* name) {
    // The callers pass lengths that fit 32 bits, so the 64-bit sum cannot wrap. Ending exactly at
    // the end is allowed: 992 bytes from offset 32 fit a piece of 1024.
    if (offset + count > piece.size()) {
        Box("ERROR", "%s is shorter than CSSDef.SET asks (0x%llX bytes from 0x%llX), please check.",
            name, static_cast<unsigned long long>(count), static_cast<unsigned long long>(offset));
        return false;
    }
    std::memcpy(out, piece.data() + offset, count);
    return true;
}

// Clears the whole header, then lays up to 32 bytes of words over its start. The six words take
// bytes 0 to 23. A header of 8 bytes receives only its own length and the image size, so the copy
// cannot run into the image behind it. The caller has checked that the header fits the buffer.
void WriteBinHeader(uint8_t* bin, const BinDefinition& def) {
    std::memset(bin, 0, def.headerLength);
    uint8_t words[32] = {};
    PutU32(words + 0, def.headerLength);
    PutU32(words + 4, def.imageSize);
    PutU32(words + 8, def.address);
    PutU32(words + 12, def.reserved);
    PutU32(words + 16, def.mpispSize);
    PutU32(words + 20, def.pretestSize);
    std::memcpy(bin, words, def.headerLength < 32 ? def.headerLength : 32);
}

// Zeros the front of the header and fills the rest, from the bin table on, with 0xFF. It has to
// run before SetBinEntry, whose entries it would otherwise wipe out.
void StartCssHeader(uint8_t* image) {
    std::memset(image, 0, kCssHeaderSize);
    std::memset(image + kCssBinTableAt, 0xFF, kCssHeaderSize - kCssBinTableAt);
}

// The entry is cleared first, which removes the 0xFF fill from any bytes behind its two words.
// offset counts from the start of the image, as ListCssBins reads it. The index is not checked;
// the callers use 0 and 1.
void SetBinEntry(uint8_t* image, int index, uint32_t type, uint32_t offset) {
    uint8_t* entry = image + kCssBinTableAt + kCssBinEntrySize * index;
    std::memset(entry, 0, kCssBinEntrySize);
    PutU32(entry, type);
    PutU32(entry + 4, offset);
}

// Bins of an image in table order: type, offset, header length, image size;
// false when one lies outside the image.
using BinRef = CssBinRef;

bool ListBins(uint8_t* image, uint32_t size, std::vector<BinRef>& bins) {
    return ListCssBins(image, size, bins);
}

std::string Mapped(const std::string& name) {
    return platform::fs::MapPath(name);
}

}  // namespace

// Reads the table up to an end entry or its last slot. On false, bins may already hold the entries
// before the bad one, so use the list only after true. The entry pointers lead into image and are
// valid only as long as that buffer.
bool ListCssBins(uint8_t* image, uint32_t size, std::vector<CssBinRef>& bins) {
    bins.clear();
    if (image == nullptr || size < kCssHeaderSize) return false;
    for (int i = 0; i < kCssBinEntryCount; ++i) {
        uint8_t* entry = image + kCssBinTableAt + kCssBinEntrySize * i;
        const uint32_t type = Le32(entry);
        if (type == kCssBinTypeEnd) break;
        const uint32_t offset = Le32(entry + 4);
        // A bin starts with its header length and image size, 4 bytes each, which must lie inside
        // the image before they are read. With a size of 0x1000, offset 0xFF8 passes and 0xFF9
        // does not.
        if (uint64_t{offset} + 8 > size) return false;
        const uint32_t h = Le32(image + offset);
        const uint32_t s = Le32(image + offset + 4);
        // The sum is made in 64 bits because damaged lengths could wrap in 32: offset 0x400,
        // header 0x20 and size 0xFFFFFFFF would come out as 0x41F and pass.
        if (uint64_t{offset} + h + s > size) return false;
        bins.push_back({type, offset, h, s, entry});
    }
    return true;
}

// The name has bytes 704 to 767 and the information line follows directly at 768. Both fields are
// cleared first, so nothing of a longer earlier text remains. A text that fills its field is cut
// there and has no closing zero. data must reach kFlashDBInfoKept bytes past 768.
void CopyFlashInfoToBin(uint8_t* data, const char* flashName, const char* flashDbInfo) {
    std::memset(data + 704, 0, 64);
    std::memcpy(data + 704, flashName, strnlen(flashName, 64));
    std::memset(data + 768, 0, kFlashDBInfoKept);
    std::memcpy(data + 768, flashDbInfo, strnlen(flashDbInfo, kFlashDBInfoKept));
}

// The kind is the index into the list, so the names must stay in the order of the kind numbers,
// with kKindSPI last. A number outside the list gives an empty name.
const char* ImageFileName(int kind) {
    static const char* const kNames[] = {"Shim7093.bin",     "MP7093.bin",          "ISP7093.bin",
                                         "SelfTest7093.bin", "MPISP7093_Debug.bin", "SPI7093.bin"};
    return kind >= 0 && kind <= kKindSPI ? kNames[kind] : "";
}

// Each row pairs a key of [OPTION] with the member that receives it, and one loop reads them all.
// A new flag needs a row here, and its key must be known to FindField, because the result is
// dereferenced directly.
CssBuildFlags CssBuildFlagsOf(const keys::SettingReading& file) {
    struct Word {
        const char* key;
        int32_t CssBuildFlags::*field;
    };
    using F = CssBuildFlags;
    static const Word kWords[] = {
        {"Vavira", &F::Vavira},
        {"B16", &F::B16},
        {"B27RDT", &F::B27RDT},
        {"EnableABS", &F::EnableABS},
        {"EnableBasicThermalThrottle", &F::EnableBasicThermalThrottle},
        {"HardResetNoP26P27Off", &F::HardResetNoP26P27Off},
        {"DisablePartialSwapAct0", &F::DisablePartialSwapAct0},
        {"DURUVEarlyMovePolicy", &F::DURUVEarlyMovePolicy},
        {"JudgeAct1PolicyOn", &F::JudgeAct1PolicyOn},
        {"DURUVInternalTest", &F::DURUVInternalTest},
        {"SNALIGNRIGHT", &F::SNALIGNRIGHT},
        {"ShowDarararezATASecurity", &F::ShowDarararezATASecurity},
        {"ShowDisableSmartC7Option", &F::ShowDisableSmartC7Option},
        {"ShowDownloadSPI", &F::ShowDownloadSPI},
        {"ShowDynamicSLCSize", &F::ShowDynamicSLCSize},
        {"ShowFLASHODT", &F::ShowFLASHODT},
        {"ShowForceDramECC", &F::ShowForceDramECC},
        {"ShowGUID", &F::ShowGUID},
        {"IntelL06B", &F::IntelL06B},
        {"ShowIgnoreEraseFailStatus", &F::ShowIgnoreEraseFailStatus},
        {"ShowManualFlashDriving", &F::ShowManualFlashDriving},
        {"ShowNandPECycle", &F::ShowNandPECycle},
        {"ShowOutputDriveStrength", &F::ShowOutputDriveStrength},
        {"ShowReadCountSetting", &F::ShowReadCountSetting},
        {"ShowSSCRange", &F::ShowSSCRange},
        {"ShowSataSignalAdjustment", &F::ShowSataSignalAdjustment},
        {"ShowSetPeakTemp", &F::ShowSetPeakTemp},
        {"ShowSupportSCP", &F::ShowSupportSCP},
        {"ShowL06BDirectWrite", &F::ShowL06BDirectWrite},
        {"ShowTMP102", &F::ShowTMP102},
        {"ShowThermalStage", &F::ShowThermalStage},
        {"ShowThermalThrottlingPolicy", &F::ShowThermalThrottlingPolicy},
        {"ShowTranAdjMaxECC", &F::ShowTranAdjMaxECC},
        {"ShowVARIZIzozavuCustomization", &F::ShowVARIZIzozavuCustomization},
        {"ShowWholeDriveStrongPage", &F::ShowWholeDriveStrongPage},
        {"VaviraUpdateOptionToBin", &F::VaviraUpdateOptionToBin},
        {"WriteVaviraNewRDTOption", &F::WriteVaviraNewRDTOption},
    };
    CssBuildFlags flags;
    for (const Word& w : kWords) {
        flags.*w.field = file.Int(*keys::FindField(keys::FileKind::kSetting, "OPTION", w.key));
    }
    return flags;
}

CssBuildFlags LoadCssBuildFlags(const std::string& settingFile) {
    return CssBuildFlagsOf(keys::SettingReading(settingFile));
}

// CssBuildFlagsOf reads from file, so file must be declared ahead of build in the class: members
// are initialised in that order. flags starts as a copy of base, which itself is not changed.
ToolStateWords::ToolStateWords(const std::string& settingFile, const SettingFlagsRecord& base)
    : file(settingFile), flags(base), build(CssBuildFlagsOf(file)) {
    ReadConfigGateWords(file, flags);
}

// A value that does not load as written (cut to its field, not a number,
// outside what its field holds) would build a set, or run a drive, that
// differs from the file without anyone noticing: such a configuration is
// used for nothing.
int LoadUsableConfig(const std::string& configPath, ConfigOptions& options,
                     const SettingFlagsRecord& gates, const keys::SettingReading* setting) {
    const std::vector<ConfigProblem> problems =
        LoadConfigFile(configPath, options, gates, {}, setting);
    if (problems.empty()) return 1;
    std::string text = Mapped(configPath) + " has values that can't be used as written:";
    // Every problem gets its own line in a single message, so one look shows all the values that
    // need correcting.
    for (const ConfigProblem& p : problems) text += "\r\n" + p.Text();
    text += "\r\nPlease correct the configuration first.";
    ui::MessageBox(text, "ERROR", ui::MB_OK | ui::MB_ICONWARNING);
    return 0;
}

int LoadFirmwareSetOptions(const std::string& configName, FirmwareSetConfig& config,
                           const ToolStateWords* words) {
    return LoadFirmwareSetOptionsFile(FlashDatabase::ConfigPathFor(configName), config, words);
}

// Fills the part of the config that needs no flash database: the path, the options, the build
// flags and two facts about the running process. LoadFirmwareSetConfigFile adds the flash
// afterwards; a caller that stops here has to call SetFirmwareSetFlash before BuildCss accepts the
// config.
int LoadFirmwareSetOptionsFile(const std::string& configPath, FirmwareSetConfig& config,
                               const ToolStateWords* words) {
    const std::string folder = platform::fs::ProgramFolder();
    config.configPath = configPath;
    if (!platform::fs::Exists(config.configPath)) {
        Box("ERROR", "Can't find %s, please check.", config.configPath.c_str());
        return 0;
    }
    // With words given, the gates and the build flags come from the one reading of the settings
    // file it holds. Without it the build flags are read from Setting.set here, and the gates are
    // the defaults of LoadUsableConfig.
    if (words != nullptr) {
        if (!LoadUsableConfig(config.configPath, config.options, words->flags, &words->file)) {
            return 0;
        }
        config.flags = words->build;
    } else {
        if (!LoadUsableConfig(config.configPath, config.options)) return 0;
        config.flags = LoadCssBuildFlags(folder + "\\VUV_IR\\Setting.set");
    }
    config.driveFlashIdFirstByte = g_DriveFlashId[0];
    // The command-line road marks the process; its SelfTest image gets the RDT bits.
    config.commandLine = g_CommandLineMode != 0;
    // The options now equal the file, so ConfirmSavedConfig lets them pass without a question.
    config.configSaved = true;
    return 1;
}

// The given name replaces the one in the record. Its field is zeroed and at most kFlashNameSize -
// 1 characters are copied, so a zero always ends it. The drive strength comes last because it is
// worked out from the flash name and record stored just before.
void SetFirmwareSetFlash(FirmwareSetConfig& config, const FlashDBRecord& record,
                         const std::string& flashName, const std::string& flashDbInfo) {
    config.flashRecord = record;
    std::memset(config.flashRecord.bytes, 0, kFlashNameSize);
    std::memcpy(config.flashRecord.bytes, flashName.data(),
                std::min(flashName.size(), kFlashNameSize - 1));
    std::snprintf(config.flashName, sizeof config.flashName, "%s", flashName.c_str());
    std::snprintf(config.flashDbInfo, sizeof config.flashDbInfo, "%s", flashDbInfo.c_str());
    config.options.ODS_VALUE = OutputDriveStrengthValue(config);
}

int LoadFirmwareSetConfig(const std::string& configName, FirmwareSetConfig& config,
                          const ToolStateWords* words) {
    return LoadFirmwareSetConfigFile(FlashDatabase::ConfigPathFor(configName), config, words);
}

// Loads the options, then looks up the flash they name and checks its database line before
// anything is parsed. If a step fails, config keeps the options already loaded but gets no flash
// from here, so a caller must not build with it after 0.
int LoadFirmwareSetConfigFile(const std::string& configPath, FirmwareSetConfig& config,
                              const ToolStateWords* words) {
    if (!LoadFirmwareSetOptionsFile(configPath, config, words)) return 0;

    // The flash the configuration names, with its information line from the
    // database (a name the database lacks builds nothing).
    const std::string flashName = keys::ReadText(keys::Cfg::TEST_FLASHNAME, config.configPath);
    FlashDatabase database(FlashDatabase::DefaultFlashSetPath(), config.configPath);
    char section[kFlashNameSize + 1] = {};
    if (!database.ReadFlashDBSection(section)) return 0;
    const std::string info =
        flashName.empty() ? std::string() : database.InfoOf(section, flashName);
    // An empty flash name and a name the database does not know end in the same message.
    if (info.empty()) {
        Box("ERROR", "Can't find flash information for %s at %s file", flashName.c_str(),
            Mapped(FlashDatabase::DefaultFlashSetPath()).c_str());
        return 0;
    }
    // The line is checked first because ParseFlashDBInfo gives no result that is looked at here.
    // The message quotes the flash name and its line, so the entry can be found.
    if (FlashDBLineProblem problem; !CheckFlashDBLine(info.c_str(), &problem)) {
        ui::MessageBox(
            FlashDBLineProblemText(flashName, database.LineOf(section, flashName),
                                   Mapped(FlashDatabase::DefaultFlashSetPath()), problem),
            "ERROR");
        return 0;
    }
    FlashDBRecord record;
    ParseFlashDBInfo(record, info.c_str(), 0);
    SetFirmwareSetFlash(config, record, flashName, info);
    return 1;
}

// Translates the list position stored in the configuration into the value of that entry. Position
// 1 gives 2 for a B27B flash and 1 for any other; position 3 gives 0 for B27B, whose list ends at
// 2. The value counts only when the first flash ID byte is 0x2C, 0x89 or 0xB5 and is 0 otherwise.
int32_t OutputDriveStrengthValue(const FirmwareSetConfig& config) {
    // The page's list: B27B flashes offer 0, 2, 3; every other flash 0..3.
    const bool b27b = std::strstr(config.flashName, "B27B") != nullptr;
    static const int32_t kB27B[] = {0, 2, 3};
    static const int32_t kOther[] = {0, 1, 2, 3};
    const int32_t index = config.options.OutputDriveStrength;
    int32_t itemData = 0;
    if (b27b && index >= 0 && index < 3) itemData = kB27B[index];
    if (!b27b && index >= 0 && index < 4) itemData = kOther[index];
    const uint8_t maker = config.flashRecord.FlashId()[0];
    return maker == 0x2C || maker == 0x89 || maker == 0xB5 ? itemData : 0;
}

// Collects the values as numbers, converting those the options hold as decimal text. ODS_VALUE is
// taken as already worked out, so SetFirmwareSetFlash or ConfirmSavedConfig must have stored it.
// Without its flag the drive strength keeps the default of BuiltCidValues, and the PE cycle
// becomes 0.
BuiltCidValues BuiltCidValuesOf(const FirmwareSetConfig& config) {
    const ConfigOptions& o = config.options;
    BuiltCidValues built;
    if (config.flags.ShowOutputDriveStrength) {
        built.outputDriveStrength = static_cast<uint8_t>(o.ODS_VALUE);
    }
    const char* stages[3] = {o.ThermalThrottlingStage1, o.ThermalThrottlingStage2,
                             o.ThermalThrottlingStage3};
    for (int i = 0; i < 3; ++i) built.thermalStage[i] = DecStrToInt(stages[i]);
    built.nandPeCycle = config.flags.ShowNandPECycle ? DecStrToInt(o.NandPECycle) : 0;
    built.earlyRetirePe = DecStrToInt(o.EarlyRetirePE);
    built.sscRange = o.SSCRange;
    built.temperatureAdjust = o.AdjustTemperatureValue;
    built.extendEraseInterval = o.ExtendEraseInterval;
    built.ignoreEraseFailStatus = o.IgnoreEraseFailStatus;
    return built;
}

// --- The builder ------------------------------------------------------------------

FirmwareSetBuilder::FirmwareSetBuilder(FirmwareSetConfig& config)
    : config_(config), folder_(platform::fs::ProgramFolder()) {}

// Both passes use this list, so BuildCss copies exactly the images that CombineBinFiles has
// written. The SPI image is in it only when the flag asks for it.
std::vector<int> FirmwareSetBuilder::Kinds() const {
    std::vector<int> kinds = {kKindShim, kKindMP, kKindMPISPDebug, kKindISP, kKindSelfTest};
    if (config_.flags.ShowDownloadSPI) kinds.push_back(kKindSPI);
    return kinds;
}

// Reads one bin's lengths from CSSDef.SET. An ISP section needs no Addr, so its address stays 0,
// and only the MPISP section is asked for the two part sizes. def is reset first, so a failed call
// may leave it half filled.
int FirmwareSetBuilder::ReadBinDefinition(uint32_t type, BinDefinition& def) {
    const char* section = BinSectionName(type);
    const std::string path = folder_ + kFirmwareFolder + "CSSDef.SET";
    auto read = [&](const char* key, uint32_t& out) {
        std::string text = CssDefValue(path, section, key);
        if (text.size() > 64) text.resize(64);
        unsigned value = 0;
        // The text must begin with "0x"; a plain "200" is refused with a message instead of being
        // taken as decimal. Text behind the digits is ignored, so "0x200 bytes" reads as 512.
        if (std::sscanf(text.c_str(), "0x%x", &value) != 1) {
            Box("ERROR", "Can't find [%s] : %s, please check.", section, key);
            return false;
        }
        out = value;
        return true;
    };
    def = BinDefinition{};
    if (!read("HeaderLen", def.headerLength) || !read("ImageSize", def.imageSize)) return 0;
    if (type != kBinIsp && !read("Addr", def.address)) return 0;
    if (type == kBinMpisp &&
        (!read("MPISPSize", def.mpispSize) || !read("PRETSize", def.pretestSize))) {
        return 0;
    }
    // Every bin header holds at least its two length words; the MPISP header
    // also holds the parameter block and the flash record.
    const uint32_t least = type == kBinMpisp ? kCssHeaderSize : 8;
    if (def.headerLength < least) {
        Box("ERROR", "[%s] : HeaderLen 0x%X is too small, please check.", section,
            def.headerLength);
        return 0;
    }
    return 1;
}

// Lays out one image in the shared buffer and writes it to the firmware folder. Apart from SPI, an
// image is a CSS header with its bin table, followed by each bin's header and data. The lengths
// are added up and checked against the buffer before the bins are written.
int FirmwareSetBuilder::CombineImage(int kind, uint8_t* buffer, uint32_t size) {
    // The buffer still holds the previous image. Bytes that no piece covers, such as the zeros
    // appended to the ISP, rely on this.
    std::memset(buffer, 0, size);
    uint64_t length = 0;
    auto fits = [&](uint64_t end) {
        if (end > size) {
            Box("ERROR", "%s doesn't fit the build buffer, please check.", ImageFileName(kind));
            return false;
        }
        return true;
    };
    std::string piece;
    if (kind == kKindSPI) {
        if (!ReadPiece(folder_, "SPI7093.bin", "SPI7092.bin", piece)) return 0;
        if (!fits(kSpiImageSize) || piece.size() > kSpiImageSize) {
            Box("ERROR", "SPI piece is larger than 0x%X bytes, please check.", kSpiImageSize);
            return 0;
        }
        // A shorter piece is padded with the zeros of the buffer, as the file always has the full
        // SPI size.
        std::memcpy(buffer, piece.data(), piece.size());
        length = kSpiImageSize;
    } else if (kind == kKindShim) {
        BinDefinition shim;
        if (!ReadBinDefinition(kBinShim, shim)) return 0;
        if (!ReadPiece(folder_, "Shim7092.bin", "Shim7093.bin", piece)) return 0;
        StartCssHeader(buffer);
        SetBinEntry(buffer, 0, kBinShim, kCssHeaderSize);
        length = uint64_t{kCssHeaderSize} + shim.headerLength + shim.imageSize;
        if (!fits(length)) return 0;
        WriteBinHeader(buffer + kCssHeaderSize, shim);
        if (!TakeFromPiece(piece, 0, shim.imageSize, buffer + kCssHeaderSize + shim.headerLength,
                           "Shim piece")) {
            return 0;
        }
    } else if (kind == kKindMP || kind == kKindMPISPDebug) {
        BinDefinition dram, mpisp;
        if (!ReadBinDefinition(kBinDramSet, dram) || !ReadBinDefinition(kBinMpisp, mpisp)) return 0;
        std::string dramPiece, mpispPiece, pretest, bootIsp;
        const char* mpispName = kind == kKindMP ? "MPISP7093.bin" : "MPISP_Debug.bin";
        const char* pretestName = config_.options.Run2Plane ? "PTEST7093_2P.bin" : "PTEST7093.bin";
        if (!ReadPiece(folder_, "DRAMSET7092.bin", "DRAMSET7093.bin", dramPiece) ||
            !ReadPiece(folder_, nullptr, mpispName, mpispPiece) ||
            !ReadPiece(folder_, nullptr, pretestName, pretest) ||
            !ReadPiece(folder_, nullptr, "BootISP7093.bin", bootIsp)) {
            return 0;
        }
        // The second bin starts directly behind the first. With a DRAMSET header of 0x20 and an
        // image of 0x100 bytes it is at kCssHeaderSize + 0x120.
        const uint64_t second = uint64_t{kCssHeaderSize} + dram.headerLength + dram.imageSize;
        length = second + mpisp.headerLength + mpisp.mpispSize + mpisp.pretestSize;
        // ImageSize is a separate key and may be larger than the MPISP and pretest parts together,
        // so both possible ends must fit.
        if (!fits(length) || !fits(second + mpisp.headerLength + mpisp.imageSize)) return 0;
        StartCssHeader(buffer);
        SetBinEntry(buffer, 0, kBinDramSet, kCssHeaderSize);
        SetBinEntry(buffer, 1, kBinMpisp, static_cast<uint32_t>(second));
        WriteBinHeader(buffer + kCssHeaderSize, dram);
        // The first 32 bytes of this piece are skipped, because WriteBinHeader has just written
        // the header the image uses.
        if (!TakeFromPiece(dramPiece, 32, dram.imageSize,
                           buffer + kCssHeaderSize + dram.headerLength, "DRAMSET piece")) {
            return 0;
        }
        uint8_t* bin = buffer + second;
        WriteBinHeader(bin, mpisp);
        if (!TakeFromPiece(mpispPiece, 32, mpisp.mpispSize, bin + mpisp.headerLength, mpispName)) {
            return 0;
        }
        // The pretest piece with the boot ISP laid over it, taken behind the
        // piece's own 32-byte header like the other pieces.
        std::vector<uint8_t> work(
            std::max<uint64_t>({pretest.size(), uint64_t{kBootIspOverlayAt} + bootIsp.size(),
                                uint64_t{32} + mpisp.pretestSize}));
        // The work area is sized for the largest of the three needs and starts as zeros. A short
        // pretest piece is therefore padded and not refused. The boot ISP is copied second because
        // it has to replace the bytes beneath it.
        std::memcpy(work.data(), pretest.data(), pretest.size());
        std::memcpy(work.data() + kBootIspOverlayAt, bootIsp.data(), bootIsp.size());
        std::memcpy(bin + mpisp.headerLength + mpisp.mpispSize, work.data() + 32,
                    mpisp.pretestSize);
        // ListCssBins refuses a bin that runs past the end of the file, so the file must reach as
        // far as ImageSize says. The added bytes are zeros.
        if (length < second + mpisp.headerLength + mpisp.imageSize) {
            length = second + mpisp.headerLength + mpisp.imageSize;
        }
    } else if (kind == kKindISP || kind == kKindSelfTest) {
        BinDefinition cid, isp;
        if (!ReadBinDefinition(kBinCid, cid) || !ReadBinDefinition(kBinIsp, isp)) return 0;
        const char* sourceName = kind == kKindISP ? "ISP7093.bin" : "ISP_SelfTest.bin";
        if (!ReadPiece(folder_, nullptr, sourceName, piece)) return 0;
        const uint64_t second = uint64_t{kCssHeaderSize} + cid.headerLength + cid.imageSize;
        // The appended zeros count towards the file length but not towards the bin's image size,
        // so the bin's own header does not mention them.
        length = second + isp.headerLength + isp.imageSize + kIspAppendedZeros;
        if (!fits(length)) return 0;
        StartCssHeader(buffer);
        SetBinEntry(buffer, 0, kBinCid, kCssHeaderSize);
        SetBinEntry(buffer, 1, kBinIsp, static_cast<uint32_t>(second));
        WriteBinHeader(buffer + kCssHeaderSize, cid);
        // A single piece feeds both bins: its start becomes the CID data, and its bytes from 1024
        // on become the ISP data.
        if (!TakeFromPiece(piece, 0, cid.imageSize, buffer + kCssHeaderSize + cid.headerLength,
                           sourceName)) {
            return 0;
        }
        uint8_t* bin = buffer + second;
        WriteBinHeader(bin, isp);
        // Bytes 8 to 15 of the bin header come from the piece and replace the address and reserved
        // words written above. A shorter header has no room for them and is left alone.
        if (isp.headerLength >= 16 && !TakeFromPiece(piece, 8, 8, bin + 8, sourceName)) return 0;
        if (!TakeFromPiece(piece, 1024, isp.imageSize, bin + isp.headerLength, sourceName)) {
            return 0;
        }
        if (kind == kKindISP) {
            // Kept for PatchMp and PatchIsp, which hand it to the parameter block and the CID
            // page. Index 479 is within the piece, because the copy from offset 1024 has already
            // succeeded.
            if (!TakeFromPiece(piece, 464, 6, defaultSignal_, sourceName)) return 0;
            defaultSignal_[6] = static_cast<uint8_t>(piece[479]);
        }
    } else {
        return 0;
    }
    const std::string target = folder_ + kFirmwareFolder + ImageFileName(kind);
    if (!platform::fs::WriteFileAtomic(
            target, std::string_view(reinterpret_cast<const char*>(buffer), length))) {
        Box("ERROR", "Can't create %s, please check.", target.c_str());
        return 0;
    }
    return 1;
}

// Writes the plain images one after another through one buffer and stops at the first failure.
// Images finished before it stay in the firmware folder; the CSS folder is not touched in this
// pass.
int FirmwareSetBuilder::CombineBinFiles() {
    const uint32_t size = config_.flags.ShowDownloadSPI ? kSpiImageSize : kBuildBufferSize;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) {
        Box("ERROR", "Can't allocate memory to combine binary file");
        return 0;
    }
    for (int kind : Kinds()) {
        if (!CombineImage(kind, buffer.get(), size)) return 0;
    }
    return 1;
}

// Writes the configuration into an MP or MPISP debug image, bin by bin. A result of 0 means the
// image does not have the expected layout, and GenerateCSSFile then reports it and writes nothing.
int FirmwareSetBuilder::PatchMp(uint8_t* image, uint32_t size) {
    const ConfigOptions& o = config_.options;
    std::vector<BinRef> bins;
    if (!ListBins(image, size, bins)) return 0;
    for (const BinRef& bin : bins) {
        uint8_t* b = image + bin.offset;
        if (bin.type == kBinDramSet) {
            if (bin.headerLength < 14) return 0;
            // Several options share a byte. Setting 1, vendor 2 and size 3 give 1 | 4 | 48 = 0x35;
            // in the next byte clock 2 and dual 1 give 32 | 64 = 0x60.
            b[12] = static_cast<uint8_t>(o.DRAMSetting | o.DRAMVENDOR * 2 | o.DRAMSize * 16);
            b[13] = static_cast<uint8_t>(o.DRAMCLOCK * 16 | o.DUALDRAM * 64);
        } else if (bin.type == kBinMpisp) {
            const uint32_t mpispSize = Le32(b + 16);
            // The tag belongs behind the MPISP part, whose size is read from the bin header as
            // WriteBinHeader stored it. The check below covers the 16 tag bytes as well as the
            // room for the flash record in the header.
            const uint64_t tagAt = uint64_t{bin.headerLength} + mpispSize + kRetryTableTagAt;
            if (bin.headerLength < kFlashRecordAt + (kFlashDBRecordSize - 64) ||
                bin.offset + tagAt + 16 > size) {
                return 0;
            }
            BuildParameterBlock(config_, capacity_, defaultSignal_, b + kParameterBlockAt);
            const FlashDBRecord record = TweakFlashRecord(config_);
            // The first 64 bytes of the record are left out, which is why the length check above
            // also subtracts 64.
            std::memcpy(b + kFlashRecordAt, record.bytes + 64, kFlashDBRecordSize - 64);
            // The text has exactly 16 characters, so no closing zero is written.
            std::memcpy(b + tagAt, "VRXSSDRetryTable", 16);
        }
    }
    return 1;
}

// Fills the CID and ISP bins. The order of the bins matters: the revision saved from the CID data
// goes into the identify data of the ISP bin, and CombineImage puts the CID first in the table.
int FirmwareSetBuilder::PatchIsp(int kind, uint8_t* image, uint32_t size) {
    std::vector<BinRef> bins;
    if (!ListBins(image, size, bins)) return 0;
    for (const BinRef& bin : bins) {
        uint8_t* data = image + bin.offset + bin.headerLength;
        if (bin.type == kBinCid) {
            // The CID page is placed from the start of the image, not from the bin, so it is
            // checked against the size of the whole file.
            if (bin.imageSize < 992 || uint64_t{kCidPageAt} + kCidPageSize > size) return 0;
            BuildCIDStrings(config_, data);
            BuildCIDSettings(config_, data);
            if (kind == kKindSelfTest && config_.commandLine) data[458] |= 12;
            // Taken after the CID has been built, so it is the configured text and not the one
            // from the piece. The added zero makes the 8 bytes a string.
            std::memcpy(defaultRevision_, data + 8, 8);
            defaultRevision_[8] = '\0';
            CopyFlashInfoToBin(data, config_.flashName, config_.flashDbInfo);
            BuildCIDPage(config_, defaultSignal_, image + kCidPageAt);
        } else if (bin.type == kBinIsp) {
            if (uint64_t{bin.imageSize} < uint64_t{kIdentifyAt} + kIdentifySize) return 0;
            BuildIdentifyData(config_, defaultRevision_, data + kIdentifyAt);
        }
    }
    return 1;
}

// Signs the ISP image in place and makes the SK map from the same private key. The buffer must
// hold kIspSignLength bytes even when the file is shorter. The map stays in skMap_ until BuildCss
// writes it, and the time for both calls is added to signingSeconds_.
int FirmwareSetBuilder::SignIsp(uint8_t* image, uint32_t size) {
    if (size < kIspSignLength) return 0;
    if (_Quorix_RSA_ISP == nullptr || _Quorix_Gen_SK_MAP == nullptr || g_PrivateKeyPem[0] == '\0') {
        Box("WARNNING", "Quorix or the private key is not loaded, the ISP image can't be signed.");
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const int status = _Quorix_RSA_ISP(image, kIspSignLength, g_PrivateKeyPem,
                                       static_cast<int>(kPrivateKeyPemSize));
    // An unsigned image must not reach production: the build stops.
    if (status != 0) {
        Box("WARNNING", "ISP RSA Fail(status = 0x%X)", status);
        return 0;
    }
    skMap_.assign(kSkMapSize, 0);
    const int mapStatus =
        _Quorix_Gen_SK_MAP(skMap_.data(), g_PrivateKeyPem, static_cast<int>(kPrivateKeyPemSize));
    signingSeconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A map whose self-test failed decodes to a wrong key: never written.
    if (mapStatus != 0) {
        skMap_.clear();
        Box("WARNNING", "Gen SK MAP Fail(status = 0x%X)", mapStatus);
        return 0;
    }
    return 1;
}

// Reads one staged image, patches it by kind, renews its digests, signs it if it is the ISP, and
// writes it back under the same name. Nothing is written when a step fails, so the staged copy
// then stays as it was.
int FirmwareSetBuilder::GenerateCSSFile(int kind, uint8_t* buffer, uint32_t size,
                                        const std::string& folder) {
    const std::string path = folder + "/" + ImageFileName(kind);
    // Besides removing the previous image, this makes the bytes between the end of a short ISP
    // file and the signed length zeros.
    std::memset(buffer, 0, size);
    size_t read = 0;
    const auto result = devio_detail::ReadFileInto(path.c_str(), buffer, size, &read);
    if (result != devio_detail::FileRead::kWhole) {
        Box("ERROR", "Can't open %s, please check.", path.c_str());
        return 0;
    }
    uint32_t length = static_cast<uint32_t>(read);
    if (kind == kKindSPI) return 1;
    bool ok = true;
    if (kind == kKindMP || kind == kKindMPISPDebug) ok = PatchMp(buffer, length);
    if (kind == kKindISP || kind == kKindSelfTest) ok = PatchIsp(kind, buffer, length);
    // The digests follow the patches, which change the data, and come before signing, so that the
    // signature is made on the final contents.
    if (ok) ok = UpdateCSSDigests(buffer, length);
    if (!ok) {
        Box("ERROR", "%s doesn't hold the bins that CSSDef.SET describes, please check.",
            path.c_str());
        return 0;
    }
    if (kind == kKindISP) {
        if (!SignIsp(buffer, size)) return 0;
        // The signature block stands at the end of the signed length: the
        // file is written at least that long so that it carries the block.
        if (length < kIspSignLength) length = kIspSignLength;
    }
    if (!platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(buffer), length))) {
        Box("ERROR", "Can't write %s, please check.", path.c_str());
        return 0;
    }
    return 1;
}

// Makes the whole CSS folder from the combined images, so CombineBinFiles must have run on this
// builder. copyMessagePrefix only starts the message for a failed copy and tells which caller was
// at work. Any return before Commit leaves the existing CSS folder as it is.
int FirmwareSetBuilder::BuildCss(const char* copyMessagePrefix) {
    signingSeconds_ = 0;
    skMap_.clear();
    // Without a flash every image would carry an empty flash record.
    static constexpr uint8_t kNoFlashId[6] = {};
    if (config_.flashName[0] == '\0' ||
        std::memcmp(config_.flashRecord.FlashId(), kNoFlashId, sizeof kNoFlashId) == 0) {
        Box("ERROR", "No flash is selected for this configuration, please check.");
        return 0;
    }
    // capacity_ is set here for BuildParameterBlock, which PatchMp calls later.
    if (!CalcCapacitySectors(config_.options, &capacity_)) {
        Box("ERROR",
            "The capacity setting (type %d, size %d, %s) gives no sector count, please check.",
            config_.options.CAPACITYTYPE, config_.options.DISKSIZE, config_.options.MANUALCAP);
        return 0;
    }
    const uint32_t size = config_.flags.ShowDownloadSPI ? kSpiImageSize : kBuildBufferSize;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) {
        Box("ERROR", "Can't allocate memory to generate CSS binary file");
        return 0;
    }

    // The set is built in a folder of its own and swapped in only when every
    // file is done.
    StagedFolder staged(folder_ + "\\CSS");
    // From here on a plain return is enough to clean up, because the destructor of staged removes
    // the unfinished folder.
    if (!staged.Begin()) return 0;
    const stdfs::path building = staged.Path();
    const std::vector<int> kinds = Kinds();
    for (int kind : kinds) {
        const char* name = ImageFileName(kind);
        if (!platform::fs::CopyFile(folder_ + kFirmwareFolder + name, (building / name).string(),
                                    false)) {
            Box("ERROR", "%sCan't copy file from .%s%s to .\\CSS\\%s, errorcode = %d",
                copyMessagePrefix, kFirmwareFolder, name, name,
                static_cast<int>(platform::GetLastError()));
            return 0;
        }
    }
    // The SPI image is missing from this list on purpose: it takes no configuration and is
    // complete once copied.
    for (int kind : {kKindShim, kKindMP, kKindMPISPDebug, kKindISP, kKindSelfTest}) {
        if (!GenerateCSSFile(kind, buffer.get(), size, building.string())) return 0;
    }

    // The SK map only once the set is complete, so a failed build leaves none.
    if (!skMap_.empty()) {
        const std::string linuxFolder = folder_ + "\\File For Linux Tool";
        platform::fs::CreateDirectories(linuxFolder);
        char mapPath[520];
        std::snprintf(mapPath, sizeof mapPath, "%s\\%s\\%s", folder_.c_str(), "File For Linux Tool",
                      "SKMap.bin");
        if (!platform::fs::WriteFileAtomic(
                mapPath,
                std::string_view(reinterpret_cast<const char*>(skMap_.data()), skMap_.size()))) {
            Box("ERROR", "Can't write %s, please check.", mapPath);
            return 0;
        }
    }
    return staged.Commit();
}

// Makes sure the options in memory are those of the file. Choosing Yes loads the file over the
// unsaved changes; any other answer stops the build. After success configSaved is set, so a second
// call does not ask again.
int ConfirmSavedConfig(FirmwareSetConfig& config) {
    if (config.configSaved) return 1;
    const int answer = ui::MessageBox(
        "You didn't save new config setting.\r\nDo you want to use old config setting?", "QUESTION",
        ui::MB_YESNO | ui::MB_ICONQUESTION);
    if (answer != ui::IDYES) {
        ui::MessageBox("Please click [Save Config] first.", "TIPS");
        return 0;
    }
    if (!LoadUsableConfig(config.configPath, config.options, SettingFlags)) return 0;
    // The drive strength value is worked out from the loaded word and the flash.
    config.options.ODS_VALUE = OutputDriveStrengthValue(config);
    config.configSaved = true;
    return 1;
}

// Confirms the configuration, records its name as LISTNO where it belongs to the list, and builds
// the set.
int FirmwareSetBuilder::CopyFirmwareToCSS() {
    if (!ConfirmSavedConfig(config_)) return 0;
    // The set in "\CSS\" is this configuration's: the tool starts with it.
    std::string name = config_.configPath.substr(config_.configPath.find_last_of("\\/") + 1);
    if (platform::EndsWithNoCase(name, ".ini")) name.resize(name.size() - 4);
    const std::string setting = folder_ + "\\VUV_IR\\Setting.set";
    // A file from outside the list (a fixture's fetched configuration) is no
    // list choice: the next start could not find it there.
    const bool listed = Mapped(config_.configPath) == Mapped(FlashDatabase::ConfigPathFor(name));
    std::string failure;
    if (listed && !keys::WriteKey(keys::Set::INITIAL_LISTNO, name, setting, &failure)) {
        Box("ERROR", "Can't write [INITIAL] LISTNO to %s:\r\n%s", Mapped(setting).c_str(),
            failure.c_str());
        return 0;
    }
    return BuildCss("1.");
}

// The complete build on request, with a message at the end. It refuses to start while g_MPRunning
// is set. versionField matters only for the RSA files.
int CreateCssFileWithAllParameter(FirmwareSetConfig& config, const char* versionField) {
    if (g_MPRunning.load()) {
        ui::MessageBox("Thread is running", "");
        return 0;
    }
    // With this flag the RSA files are made in place of the CSS set, and the builder is not used
    // at all.
    if (config.flags.Vavira) {
        if (!CreateRSABinFiles(config, versionField)) return 0;
        ui::MessageBox("All RSA bin file already created on .\\File For Linux Tool\\RSABin folder.",
                       "");
        return 1;
    }
    FirmwareSetBuilder builder(config);
    // The order is fixed: the second call copies the images that the first has written, and uses
    // the signal bytes it kept.
    if (!builder.CombineBinFiles() || !builder.CopyFirmwareToCSS()) return 0;
    ui::MessageBox("All CSS bin file already created on .\\CSS folder.", "");
    platform::fs::CreateDirectories(platform::fs::ProgramFolder() + "\\File For Linux Tool");
    return CopyIspForLinuxTool();
}

// Both helper folders stand beside the target, so they are normally on the same volume and Commit
// can rename them without copying. Their names come from target_, which must be declared first in
// the class.
StagedFolder::StagedFolder(const std::string& target)
    : target_(Mapped(target)), staging_(target_ + ".building"), previous_(target_ + ".previous") {}

// After a successful Commit the staging folder has been renamed away and there is nothing to
// remove. The error code form is used so that a failed removal throws nothing.
StagedFolder::~StagedFolder() {
    std::error_code ignored;
    stdfs::remove_all(staging_, ignored);
}

// Starts from an empty staging folder, removing what an interrupted build may have left.
int StagedFolder::Begin() {
    std::error_code ec;
    stdfs::remove_all(staging_, ec);
    stdfs::create_directories(staging_, ec);
    if (ec) {
        Box("ERROR", "Can't create %s, please check.", staging_.c_str());
        return 0;
    }
    // The present contents are copied in first, so files the build does not write are still there
    // after the swap. With no target yet, the set starts empty.
    if (stdfs::is_directory(target_, ec)) {
        stdfs::copy(target_, staging_, stdfs::copy_options::recursive, ec);
        if (ec) {
            Box("ERROR", "Can't copy %s, please check.", target_.c_str());
            return 0;
        }
    }
    return 1;
}

// Moves the old folder aside, puts the new one in its place and deletes the old one last. Until
// the second rename has worked, the old set still exists under one of the two names.
int StagedFolder::Commit() {
    std::error_code ec;
    stdfs::remove_all(previous_, ec);
    const bool hadTarget = stdfs::exists(target_);
    if (hadTarget) stdfs::rename(target_, previous_, ec);
    // Skipped if the old folder could not be moved, since the target name is then still taken.
    if (!ec) stdfs::rename(staging_, target_, ec);
    if (ec) {
        // The old folder was moved but the new one did not arrive: the old one gets its name back.
        if (hadTarget && !stdfs::exists(target_)) {
            std::error_code ignored;
            stdfs::rename(previous_, target_, ignored);
        }
        Box("ERROR", "Can't replace %s, please check.", target_.c_str());
        return 0;
    }
    // The new set is already in place, so a failure to delete the old one does not turn the result
    // into an error.
    stdfs::remove_all(previous_, ec);
    return 1;
}

// Does both passes without asking about unsaved settings and without writing LISTNO, unlike
// CopyFirmwareToCSS. The options are used as they stand in config_.
int FirmwareSetBuilder::GenerateCSSFiles() {
    if (!CombineBinFiles()) return 0;
    return BuildCss("2.");
}
