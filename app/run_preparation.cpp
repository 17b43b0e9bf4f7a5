// Run preparation.
#include "app/run_preparation.h"

#include <QComboBox>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "app/test_page_settings.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/wwn_table.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "platform/text.h"
#include "settings/firmware_set.h"
#include "settings/linux_tool_packages.h"
#include "settings/parameter_page.h"
#include "settings/quorix_binding.h"
#include "state/key_fields.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

BarcodeTables g_BarcodeTables;

namespace {

std::string ProgramPath(const std::string& name) {
    return platform::fs::ProgramFolder() + name;
}

// The QC check's settings of the page's configuration; 0 after a message
// naming the file that could not be read.
int LoadQcSettings(CTestPageDlg& page) {
    TestPageRunSettings& run = page.RunSettings();
    const std::string file = page.ConfigPath();
    if (LoadQCCheckSetting(file.c_str(), run.qcCheck, run.cidCheck)) return 1;
    ui::MessageBox(std::string("Can't read the ID table file \"") + run.qcCheck.idTableFilePath +
                       "\" that [QC] CheckIDTableFilePath of " + file + " names, please check.",
                   "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    return 0;
}

// The builds sign with Quorix and the factory key: bound at the window's
// start-up, bound here when this process has not done it yet.
bool QuorixReady() {
    if (g_hQuorixDll != nullptr && g_PrivateKeyPem[0] != '\0') return true;
    return PrepareQuorixForBuild() != 0;
}

void RememberBuild(CTestPageDlg& page, const FirmwareSetConfig& config) {
    RunBuildSummary& b = page.RunState().prep.build;
    // The name of the file built from, a fixture's fetched one included.
    std::string name = config.configPath.substr(config.configPath.find_last_of("\\/") + 1);
    if (platform::EndsWithNoCase(name, ".ini")) name.resize(name.size() - 4);
    b.configName = name;
    b.firmwareFiles[0] = ImageFileName(kKindShim);
    b.firmwareFiles[1] = ImageFileName(kKindMP);
    b.firmwareFiles[2] = ImageFileName(kKindISP);
    b.flashName = config.flashName;
    std::memcpy(b.flashId, config.flashRecord.FlashId(), sizeof b.flashId);
    b.serialBegin = config.options.SERIALBEGIN;
    b.serialEnd = config.options.SERIALEND;
    b.builtAt = LocalTimeText();
    b.cid = BuiltCidValuesOf(config);
}

bool Empty(const char* entry) {
    return entry[0] == '\0';
}

}  // namespace

bool QuickModeOn(CTestPageDlg& page) {
    const bool erase = g_EraseSystemBlockMode && page.IsChecked(tp::IDC_ERASE_SYSTEM_BLOCK);
    return erase || g_ClearSmartMode || SettingFlags.ClearSmart ||
           SettingFlags.OnlyCheckIfMixedFlash || SettingFlags.OnlyCheckIfB16MixedFlash;
}

int LoadRunSettings(CTestPageDlg& page) {
    const std::string file = page.ConfigPath();
    PageRunSettings& s = page.RunState().prep.settings;
    TestPageRunSettings& run = page.RunSettings();

    // The whole configuration first, by the one reader a build takes it with,
    // under the gates of Start's reading of the tool state file (with its SN
    // changer's values): the run takes its words from there (a value it
    // refuses runs nothing).
    const ToolStateWords* words = StartWords(page);
    if (!LoadUsableConfig(file, s.options, words ? words->flags : SettingFlags,
                          words ? &words->file : nullptr)) {
        return 0;
    }
    const ConfigOptions& o = s.options;
    s.TIMEOUT = o.TIMEOUT;
    std::snprintf(s.MODELSTRING, sizeof s.MODELSTRING, "%s", o.MODELSTRING);
    s.PRETEST = o.PRETEST;
    s.PRETEST_OPTION = o.PRETEST_OPTION;
    s.DOWNLOADISP = o.DOWNLOADISP;
    if (s.DOWNLOADISP == 0 && SettingFlags.ShowNoRAIDISP) s.DOWNLOADISP = o.DownloadNoRaidISP;
    s.ISP_TYPE = o.ISP_TYPE;
    s.COPYCOMPARE = o.COPYCOMPARE;
    if (s.COPYCOMPARE) {
        LoadCopyCompareSetting(file.c_str(), run.copyCompare);
        LoadCopyComparePattern(file.c_str(), run.copyCompare);
    }
    s.DoRDT = o.DoRDT;
    s.CHECKRDT = o.CHECKRDT;
    s.QC = o.QC;
    if (s.QC && !LoadQcSettings(page)) return 0;
    s.AdjustChannelCE = o.AdjustChannelCE;
    // Each a byte by its field: the mask of a channel's enabled CEs.
    const int32_t restrict[4] = {o.RestrictCH0CE, o.RestrictCH1CE, o.RestrictCH2CE,
                                 o.RestrictCH3CE};
    for (int i = 0; i < 4; ++i) s.RestrictCE[i] = static_cast<uint8_t>(restrict[i]);
    s.WWN16 = o.WWN16;
    s.EnLoadPSIDFile = o.EnLoadPSIDFile;
    const std::string flash = keys::ReadText(keys::Cfg::TEST_FLASHNAME, file);
    s.flashNameB16B17 =
        flash.find("B16") != std::string::npos || flash.find("B17") != std::string::npos ? 1 : 0;
    s.AES = o.AES;
    s.TCG = o.TCG;
    s.EnVARAVUWWN = o.EnVARAVUWWN;
    s.EnCISCOWWN = o.EnCISCOWWN;

    LoadFlashIdFromConfig(file.c_str(), run.flashId);
    return 1;
}

void ExpectBuiltCidValues(CTestPageDlg& page, const BuiltCidValues& built) {
    CIDCheckRecord& cid = page.RunSettings().cidCheck;
    if (built.outputDriveStrength != 255) cid.ODS_VALUE = built.outputDriveStrength;
    cid.ThermalThrottlingStage1 = built.thermalStage[0];
    cid.ThermalThrottlingStage2 = built.thermalStage[1];
    cid.ThermalThrottlingStage3 = built.thermalStage[2];
    cid.NandPECycle = built.nandPeCycle;
    cid.EarlyRetirePE = built.earlyRetirePe;
    cid.SSCRange = built.sscRange;
    cid.AdjustTemperatureValue = built.temperatureAdjust;
    cid.ExtendEraseInterval = built.extendEraseInterval;
    cid.IgnoreEraseFailStatus = built.ignoreEraseFailStatus;
}

int LoadDramSettings(CTestPageDlg& page) {
    using keys::Cfg;
    static constexpr Cfg kKeys[8] = {Cfg::TEST_DRAMSetting,   Cfg::TEST_DRAMSize,
                                     Cfg::TEST_DRAMVENDOR,    Cfg::TEST_DRAMCLOCK,
                                     Cfg::TEST_DUALDRAM,      Cfg::TEST_DRAMTESTLOOP,
                                     Cfg::TEST_EnableDramECC, Cfg::TEST_ForceDramECC};
    PageRunSettings& s = page.RunState().prep.settings;
    const keys::ConfigReading file(page.ConfigPath());
    for (int i = 0; i < 8; ++i) s.dram[i] = file.Int(kKeys[i]);
    return 1;
}

int LoadPsidFile(CTestPageDlg& page) {
    RunPreparationState& prep = page.RunState().prep;
    const char* path = page.Paths().psidFile;
    // A list from an earlier load is not handed out once the file fails.
    prep.psids.clear();
    prep.psidLoaded = false;
    std::string text;
    if (!platform::fs::ReadFile(path, text)) {
        ui::MessageBox(std::string("Can't find PSID file - ") + path, "");
        return 0;
    }
    std::vector<PsidRecord> records;
    size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty()) continue;
        // A PSID cut or padded to size would be written into a drive as its
        // identity: refuse the file and say which line is wrong.
        if (line.size() != 32) {
            char message[600];
            std::snprintf(message, sizeof message,
                          "PSID file %s line %d is not 32 characters, please check.", path,
                          lineNumber);
            ui::MessageBox(message, "");
            return 0;
        }
        PsidRecord record;
        std::memcpy(record.psid, line.data(), 32);
        records.push_back(record);
    }
    prep.psids = std::move(records);
    prep.psidLoaded = true;
    return 1;
}

int TakeNextPsid(CTestPageDlg& page, char* psid) {
    for (PsidRecord& record : page.RunState().prep.psids) {
        if (record.used) continue;
        std::memcpy(psid, record.psid, sizeof record.psid);
        record.used = true;
        return 1;
    }
    return 0;
}

int WritePsidFile(CTestPageDlg& page) {
    const RunPreparationState& prep = page.RunState().prep;
    if (!prep.psidLoaded) return 1;
    std::string text;
    for (const PsidRecord& record : prep.psids) {
        if (record.used) continue;
        text.append(record.psid, 32);
        text += '\n';
    }
    // Through a temporary file: a failed write leaves the old list whole, so
    // no PSID is lost and none is handed out twice.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (platform::fs::WriteFileAtomic(page.Paths().psidFile, text)) return 1;
    }
    return 0;
}

ImageSlot& RsaPackageSlot(TestPageRunState& state, int i) {
    ImageSlot* const packageSlots[5] = {&state.mpisp, &state.dramSet, &state.pretest,
                                        &state.prep.rdtPackage, &state.isp};
    return *packageSlots[i];
}

void LoadRsaPackageBins(CTestPageDlg& page) {
    for (int i = 0; i < 5; ++i) {
        ImageSlot& slot = RsaPackageSlot(page.RunState(), i);
        const std::string path =
            ProgramPath(std::string("\\File For Linux Tool\\RSABin\\") + kRsaPackageNames[i]);
        std::string bytes;
        if (!platform::fs::ReadFile(path, bytes)) {
            // Never hand a drive the package of an earlier load.
            slot.loaded = false;
            slot.data.clear();
            continue;
        }
        // Sized to the file as it is now, whatever an earlier load held.
        slot.data.assign(bytes.begin(), bytes.end());
        slot.loaded = true;
    }
}

void LoadSnChangerOptions(CTestPageDlg& page) {
    using keys::Set;
    const char* file = page.Paths().settingFile;
    const keys::SettingReading setting(file);
    SettingFlags.EnInitCardWithSNChanger = setting.Int(Set::OPTION_EnInitCardWithSNChanger);
    SettingFlags.SkipWWN = setting.Int(Set::OPTION_SkipWWN);
    SettingFlags.ENSNINDICATOR = setting.Int(Set::SNINDICATOR_ENSNINDICATOR);
    if (SettingFlags.ENSNINDICATOR) LoadSNIndicator(file, g_SnIndicator);
    // The PSID changer is a switch of its own: its flag and its table are
    // read together, so that a flag is never on over a table not loaded.
    SettingFlags.ENPSIDChange = setting.Int(Set::SNINDICATOR_ENPSIDChange);
    if (SettingFlags.ENPSIDChange) LoadPSIDIndicator(file, g_PsidIndicator);
}

int CheckBarcodeEntries(CTestPageDlg& page) {
    if (QuickModeOn(page)) return 1;
    if (!SettingFlags.ENABLEBARCODE && !SettingFlags.ENABLEBARCODEWWN) return 1;
    const BarcodeTables& b = g_BarcodeTables;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (PortCardFlags[port] != 1) continue;
        const int i = port - 1;
        const char* what = nullptr;
        if (Empty(b.serial[i])) {
            what = "Serial Number";
        } else if (SettingFlags.ENABLEBARCODEWWN && !b.wwnWaived && Empty(b.wwn[i])) {
            what = "WWN";
        } else if (SettingFlags.ShowPPID) {
            if (Empty(b.ppid[i])) what = "PPID";
        } else if (IsBarcodePsidMsidShown()) {
            if (Empty(b.psid[i])) {
                what = "PSID";
            } else if (Empty(b.msid[i])) {
                what = "MSID";
            }
        }
        if (what) {
            char message[128];
            std::snprintf(message, sizeof message, "Port %d %s is empty in Barcode!", port, what);
            ui::MessageBox(message, "WARNING!!");
            return 0;
        }
    }
    return 1;
}

void ClearBarcodeTables() {
    BarcodeTables& b = g_BarcodeTables;
    std::memset(b.serial, 0, sizeof b.serial);
    std::memset(b.wwn, 0, sizeof b.wwn);
    std::memset(b.ppid, 0, sizeof b.ppid);
    std::memset(b.psid, 0, sizeof b.psid);
    std::memset(b.msid, 0, sizeof b.msid);
}

void ParseB16SkipValues() {
    ParseB16MixedSkipValue(SettingFlags.B16MixedSkipValue);
}

void WarnOptionConflicts(CTestPageDlg&) {
    const SettingFlagsRecord& f = SettingFlags;
    const unsigned type = ui::MB_OK | ui::MB_ICONWARNING;
    if (f.ShowSmartC7Always0Option && f.RerevuvLog) {
        ui::MessageBox(
            "Setting.set ShowSmartC7Always0Option = 1 and RerevuvLog = 1\n"
            "Please set ShowSmartC7Always0Option = 0",
            "WARNNING", type);
    }
    if (f.ShowSmartC7Always0Option && f.ShowSmartOption) {
        ui::MessageBox(
            "Setting.set ShowSmartC7Always0Option = 1 and ShowSmartOption = 1\n"
            "Please set ShowSmartC7Always0Option = 0",
            "WARNNING", type);
    }
    if (f.RerevuvLog && f.ShowSmartOption) {
        ui::MessageBox(
            "Setting.set RerevuvLog = 1 and ShowSmartOption = 1\n"
            "Please check these option, only one can be 1",
            "WARNNING", type);
    }
}

int GenerateFirmwareSet(CTestPageDlg& page) {
    FirmwareSetConfig config;
    int built = 0;
    if (page.UseSelectedConfig()) {
        // The build hashes and signs the whole set: the page keeps answering.
        // The path is taken here: a tab switch meanwhile writes it anew. It is
        // the run's file, a fixture's fetched one included.
        const std::string path = page.ConfigPath();
        const ToolStateWords* words = StartWords(page);
        ui::RunOffUiThread([&config, &built, &path, words] {
            built = LoadFirmwareSetConfigFile(path, config, words) != 0 && QuorixReady();
            if (!built) return;
            if (config.flags.Vavira) {
                built = CreateRSABinFiles(config, config.options.FIRMWAREVERSION);
            } else {
                FirmwareSetBuilder builder(config);
                built = builder.GenerateCSSFiles();
            }
        });
    }
    if (!built) {
        ui::MessageBox("Generage bin Fail.", "");
        return 0;
    }
    RememberBuild(page, config);
    return 1;
}

namespace {

// The plain bin merge of the configuration file; 0 after its message.
int MergeFirmwareBin(const std::string& path, FirmwareSetConfig& config,
                     const ToolStateWords* words) {
    if (!LoadFirmwareSetConfigFile(path, config, words) || !QuorixReady()) {
        ui::MessageBox("Merge bin Fail.", "");
        return 0;
    }
    LoadWWNTable();
    FirmwareSetBuilder builder(config);
    if (!builder.CombineBinFiles()) {
        ui::MessageBox("Merge bin Fail.", "");
        return 0;
    }
    if (!builder.CopyFirmwareToCSS()) {
        ui::MessageBox("Generate bin Fail.", "");
        return 0;
    }
    if (SettingFlags.ENABLEBARCODEWWN) {
        platform::fs::CreateDirectories(ProgramPath("\\File For Linux Tool"));
        if (!CopyIspForLinuxTool()) {
            ui::MessageBox("Create ./File For Linux Tool/ISP7092 bin Fail.", "");
            return 0;
        }
    }
    return 1;
}

}  // namespace

int BuildFirmwareBin(CTestPageDlg& page) {
    FirmwareSetConfig config;
    if (!page.UseSelectedConfig()) {
        ui::MessageBox("Merge bin Fail.", "");
        return 0;
    }
    // The merge hashes and signs the whole set: the page keeps answering.
    // The path is taken here: a tab switch meanwhile writes it anew.
    const std::string path = page.ConfigPath();
    const ToolStateWords* words = StartWords(page);
    int merged = 0;
    ui::RunOffUiThread(
        [&config, &merged, &path, words] { merged = MergeFirmwareBin(path, config, words); });
    if (!merged) return 0;
    RememberBuild(page, config);
    return 1;
}

void ArrangeQcLayout(CTestPageDlg& page) {
    for (int id : {tp::IDC_PROGRAM_EFUSE, tp::IDC_UPDATE_TESTER, tp::IDC_AUTO_TEST,
                   tp::IDC_ERASE_SYSTEM_BLOCK, tp::IDC_CLEAR_SMART, tp::IDC_QC_TEST_ONLY}) {
        page.Show(id, false);
        page.Check(id, false);
    }
    for (int id : {tp::IDC_CONFIG_SUMMARY, tp::IDC_BAR_CODE, tp::IDC_BAR_CODE_SN_WWN, tp::IDC_START,
                   tp::IDC_ONLY_CHECK_MIXED, tp::IDC_ONLY_CHECK_B16_MIXED}) {
        page.Show(id, false);
    }
    page.Show(tp::IDC_QC, true);
    QWidget* qc = page.control(tp::IDC_QC);
    QWidget* start = page.control(tp::IDC_START);
    if (qc && start) qc->setGeometry(start->geometry());
    QWidget* sata = page.control(tp::IDC_DRIVE_ON_SATA);
    QWidget* mixed = page.control(tp::IDC_ONLY_CHECK_MIXED);
    if (sata && mixed) sata->setGeometry(mixed->geometry());
}

void OnButtonQc(CTestPageDlg& page) {
    // A press during its run stops that run, whatever a scan does meanwhile.
    if (page.RunState().qcRunActive) {
        StopQcRun(page);
        return;
    }
    // Before a scan has found the drives there is nothing to check; while one
    // reads them its tables are half filled (the page handles events then).
    if (g_TestPageScan.done.load() != 1 || g_TestPageScan.running.load() != 0) {
        TraceLog("[OnButtonQc]: no finished scan, QC start ignored");
        return;
    }
    SettingFlags.QCTestOnly = 1;
    page.Check(tp::IDC_QC_TEST_ONLY, true);
    OnButtonQcStart(page);
}

void StopQcRun(CTestPageDlg& page) {
    TestPageRunState& run = page.RunState();
    run.qcRunActive = false;
    // Ports already started run to their end and are booked as any others.
    if (run.autoTestMode) StopAutoTestMode(page);
    page.killTimer(tp::kTimerRunClock);
    page.killTimer(tp::kTimerAutoTest);
    page.SetText(tp::IDC_START, "Start\n\r(Space Key)");
    page.SetText(tp::IDC_SCAN, "Scan Drive");
    page.EnableMainButtons(true, false);
    run.runEndTime = LocalTimeText();
    page.SetText(tp::IDC_SPEND_TIME, QString::fromStdString(run.runEndTime));
    // A port still starting copies its images from these buffers.
    if (!run.launching.load() && run.runningMask.load() == 0 && g_MPRunning.load() == 0)
        FreePageImages(page);
}

void OnButtonQcStart(CTestPageDlg& page) {
    TestPageRunState& run = page.RunState();
    if (run.qcRunActive) {
        StopQcRun(page);
        return;
    }
    if (g_TestPageScan.running.load() != 0 || run.starting) {
        TraceLog("[OnButtonQcStart]: a scan or a Start is running, QC start ignored");
        return;
    }
    // As pressed: the host's start stays the host's if the link goes meanwhile.
    const bool hostRoad = g_AutoHandlerConnected.load() != 0;
    if (!CheckSettingFiles(page)) return;
    if (SettingFlags.ENSNINDICATOR || SettingFlags.EnInitCardWithSNChanger) {
        LoadSNIndicator(StartWords(page)->file, g_SnIndicator);
        if (std::all_of(std::begin(g_SnIndicator.marks), std::end(g_SnIndicator.marks),
                        [](uint8_t m) { return m == 0; })) {
            ui::MessageBox("ALL SN Changer will not execute because all PHYSICALDRIVEx_SN=DEFAULT",
                           "");
            return;
        }
    }
    // Ports of an ended auto test still running are theirs until they end.
    if (RunHoldsAnyPort()) {
        ui::MessageBox("Thread is running", "");
        return;
    }
    auto* combo = page.control<QComboBox>(tp::IDC_CONFIG_COMBO);
    if (!combo || combo->currentIndex() < 0) {
        ui::MessageBox("Please selected one List No. First", "");
        return;
    }
    if (!page.UseSelectedConfig()) return;
    if (!CheckRunConfig(page, page.ConfigPath())) return;
    RunBeginning begun;
    // The ports take every run setting from the page, as Start's do; the QC
    // check's settings whether or not the configuration's own run has a QC.
    if (!LoadRunSettings(page)) return;
    PageRunSettings& s = run.prep.settings;
    if (!s.QC && !LoadQcSettings(page)) return;
    // The drives were built by Start from this configuration: the check
    // expects what that build wrote, worked out as the build works it out.
    // A configuration the build could not load (its box said why) built none.
    FirmwareSetConfig built;
    if (!LoadFirmwareSetConfigFile(page.ConfigPath(), built, StartWords(page))) return;
    ExpectBuiltCidValues(page, BuiltCidValuesOf(built));
    if (s.WWN16 && !LoadWWNTable()) {
        ui::MessageBox("Please Check the WWN.ini file!", "");
        return;
    }
    run.runClock = 0;
    // A stop left by the run before (its overall or the host's time-out)
    // would stop every port of this one before its engine began.
    StopAllFlag = 0;
    page.onTimer(tp::kTimerRunClock, 1000, [&page] { RunOnTimer(page, tp::kTimerRunClock); });
    // Start's roads: the auto-handler's host allocates at once; auto-test
    // mode hands the ports to its scans and launcher; else every ready port
    // starts now.
    if (!hostRoad && page.AutoTestFlag()) {
        if (!StartAutoTestMode(page)) {
            page.killTimer(tp::kTimerRunClock);
            return;
        }
        run.qcRunActive = true;
        return;
    }
    if (!LoadRunImages(page)) return;
    begun.Keep();
    run.qcRunActive = true;
    AllocateSNAndStartPorts(page);
}

std::string LocalTimeText() {
    const std::tm t = platform::sysinfo::LocalTime();
    char text[96];
    std::snprintf(text, sizeof text, "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}
