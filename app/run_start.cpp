// Start and the serial-number allocation.
#include <QComboBox>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app/auto_detect.h"
#include "app/auto_handler.h"
#include "app/port_rows.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/random_ids.h"
#include "devio/shared_helpers.h"
#include "devio/wwn_builders.h"
#include "devio/wwn_table.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "settings/config_file.h"
#include "settings/config_writes.h"
#include "settings/flash_db.h"
#include "settings/quorix_binding.h"
#include "state/key_fields.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

std::atomic<uint8_t> PortPassFail[kMaxPorts + 1];

namespace {

constexpr const char* kAppCaption = "Mastrel";
constexpr int kRowSkip = 8;
constexpr size_t kSerialField = 21;

void PageBox(const std::string& text, const char* caption = "", unsigned type = ui::MB_OK) {
    ui::MessageBox(text, caption, type);
}
void AppBox(const std::string& text) {
    ui::MessageBox(text, kAppCaption, ui::MB_OK);
}

bool ListChosen(CTestPageDlg& page) {
    auto* combo = page.control<QComboBox>(tp::IDC_CONFIG_COMBO);
    return combo != nullptr && combo->currentIndex() >= 0;
}

void ArmRunTimer(CTestPageDlg& page, int id, int ms) {
    CTestPageDlg* target = &page;
    page.onTimer(id, ms, [target, id] { RunOnTimer(*target, id); });
}

// Rule 0 and 1 numbers come from the configuration file itself, one port at
// a time: a number read is written back advanced before the next port reads,
// so no two ports, and no run started again, ever get the same one.
std::mutex g_SerialMutex;
enum class SerialTake { kTaken, kEndReached, kWriteFailed, kNotCountable };

SerialTake TakeSerialNumber(const char* configPath, int rule, const char* mask, size_t length,
                            const char end[kSerialField], char out[kSerialField],
                            std::string* failure) {
    std::lock_guard lock(g_SerialMutex);
    // Start's load refused such a number; the file is read again here (by the
    // same declaration), and a drive is never given a serial that is not
    // text or not of the length SNLEN gives.
    const keys::ConfigReading file(configPath);
    const std::optional<std::string> stored = file.Raw(keys::Cfg::TEST_SERIALBEGIN);
    if (!stored || stored->size() != length ||
        !keys::FieldOf(keys::Cfg::TEST_SERIALBEGIN).Refusal(*stored).empty()) {
        return SerialTake::kNotCountable;
    }
    char begin[kSerialField] = {};
    std::memcpy(begin, stored->data(), length);
    if (!UnprintableSerialText(begin).empty() ||
        (rule == 0 &&
         FirstUncountableDigit(begin, mask, SettingFlags.SN16 != 0) != std::string_view::npos)) {
        return SerialTake::kNotCountable;
    }
    if (CompareBytesOrdered(reinterpret_cast<const uint8_t*>(begin),
                            reinterpret_cast<const uint8_t*>(end), kSerialField)) {
        return SerialTake::kEndReached;
    }
    if (rule == 0) {
        char next[kSerialField];
        std::memcpy(next, begin, sizeof next);
        // A counter that wraps would hand out its first numbers again.
        if (!IncrementSerialNumber(SettingFlags.SN16, next, mask)) return SerialTake::kEndReached;
        if (!WriteNextSerialBegin(configPath, next, SettingFlags, failure)) {
            return SerialTake::kWriteFailed;
        }
    }
    std::memcpy(out, begin, kSerialField);
    return SerialTake::kTaken;
}

// Copies at most n characters and ends the text (dest holds n + 1).
void CopyField(char* dest, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i] != 0; ++i) dest[i] = src[i];
    dest[i] = 0;
}

void TrimRight(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

std::string StatusCell(CTestPageDlg& page, int port) {
    controls::CReportListCtrl* list = page.PortList();
    if (list == nullptr || g_ColumnIndex[2] <= 0 || port > list->GetItemCount()) return {};
    return list->GetItemText(port - 1, g_ColumnIndex[2]);
}

// The WWN a customer's rule makes from the serial number; 0 when the rule
// is on but the serial gives no WWN.
int MakeWwnFromSerial(const CTestPageDlg& page, PortLaunchRecord& r, int length) {
    const PageRunSettings& s = const_cast<CTestPageDlg&>(page).RunState().prep.settings;
    char wwn[kWwnTextBufferSize] = {};
    // The rule the load shaped the begin serial by (CheckConfigAcrossKeys).
    const WwnRule rule =
        ChosenWwnRule(SettingFlags.ENABLEAVANTWWN != 0, SettingFlags.ENABLECPGWWN != 0,
                      SettingFlags.ENABLEVARAVUWWN != 0, s.EnVARAVUWWN != 0, s.EnCISCOWWN != 0);
    const int made = BuildWwnByRule(rule, r.serialNumber, length, wwn);
    if (SettingFlags.ENABLEAVANTWWN || SettingFlags.ENABLECPGWWN || SettingFlags.ENABLEVARAVUWWN) {
        r.givenWwn = 1;
    }
    if (made < 0) return 1;
    if (made == 0) return 0;
    CopyField(r.wwn, wwn, 32);
    return 1;
}

// The options that promise the drives a WWN and give none: the refusal's
// text, or null.
const char* OptionsGivingNoWwn(const PageRunSettings& s) {
    const bool customerRule = SettingFlags.ENABLEVARAVUWWN && (s.EnVARAVUWWN || s.EnCISCOWWN);
    if (SettingFlags.ENABLEVARAVUWWN && !customerRule) {
        return "ENABLEVARAVUWWN=1 needs EnVARAVUWWN or EnCISCOWWN in the configuration, please "
               "check.";
    }
    const bool fromSerial =
        SettingFlags.ENABLEAVANTWWN || SettingFlags.ENABLECPGWWN || customerRule;
    // Scanned labels promise their WWNs; the default-WWN option drops them.
    if (SettingFlags.ENABLEBARCODEWWN == 1 && g_BarcodeTables.entered &&
        SettingFlags.ENABLEDEFAULTWWN && !fromSerial) {
        return "ENABLEDEFAULTWWN=1 with ENABLEBARCODEWWN=1 gives the drives no WWN, please check.";
    }
    return nullptr;
}

// A WWN text as the image patch reads it (hexadecimal pairs up to the first
// pair that is not one) names a WWN: at least one byte is not zero.
template <size_t N>
bool NamesWwn(const char (&text)[N]) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i + 1 < N && hex(text[i]) && hex(text[i + 1]); i += 2) {
        if (text[i] != '0' || text[i + 1] != '0') return true;
    }
    return false;
}

// A box from the launcher thread, shown on the user-interface thread.
void PostBox(CTestPageDlg& page, std::string text, std::string caption) {
    ui::post(&page, [text = std::move(text), caption = std::move(caption)] {
        ui::MessageBox(text, caption, ui::MB_OK);
    });
}

// The allocation's rule, read once at its start.
struct SerialRule {
    std::string configPath;
    char serialEnd[kSerialField] = {};
    char mask[kSerialField] = {};
    int rule = 4;
    int length = 0;
    // The bar codes entered for this run, taken whole at the allocation: the
    // entry tables are cleared for the next batch while the ports start.
    bool barcodesEntered = false;
    BarcodeTables barcodes;
};

// A ready port to start, with its row's serial cell (rule 2) and the serial
// the scan read from its drive, taken on the user-interface thread.
struct PortPlan {
    PortLaunchRecord* record;
    std::string serialCell;
    std::string driveSerial;
};

// Keep SN gives the drive the serial the scan read from it, and nothing
// else: a cell the scan could not fill from this drive is refused before
// anything is written to it. False when the port was booked failed.
bool TakeKeptSerial(CTestPageDlg& page, const SerialRule& rule, const PortPlan& plan) {
    PortLaunchRecord& r = *plan.record;
    const std::string why =
        KeptSerialProblem(plan.serialCell, plan.driveSerial, static_cast<size_t>(rule.length));
    if (!why.empty()) {
        TraceLog("[AllocateSNAndStartPorts]: port %d: %s", r.port, why.c_str());
        BookEarlyFailure(page, r.port, kSerialNotReadText, kErrorAllocFail);
        return false;
    }
    CopyField(r.serialNumber, plan.serialCell.c_str(), 20);
    return true;
}

enum class Fill { kStart, kSkip, kStop };

// The port's serial number, WWN, SN changer values and PSID. Runs on the
// launcher thread, so a number is taken from the file only when its port
// is about to start. A skipped port has been booked failed; on a stop, why
// says what ended the allocation.
Fill FillPortIdentity(CTestPageDlg& page, const SerialRule& rule, const PortPlan& plan,
                      std::string& why) {
    PortLaunchRecord& r = *plan.record;
    const int port = r.port;
    const PageRunSettings& settings = page.RunState().prep.settings;
    const bool snChanger = SettingFlags.ENSNINDICATOR || SettingFlags.EnInitCardWithSNChanger;

    if (rule.rule == 2 && (rule.barcodesEntered || !snChanger)) {
        if (!TakeKeptSerial(page, rule, plan)) return Fill::kSkip;
    } else if (rule.barcodesEntered) {
        // The drive's label was scanned: its number, never the file's.
        CopyField(r.serialNumber, rule.barcodes.serial[port - 1], 20);
    } else if (snChanger) {
        CopyField(r.serialNumber, g_SnIndicator.serial[port - 1], 20);
        TrimRight(r.serialNumber);
    } else if (rule.rule == 0 || rule.rule == 1) {
        std::string failure;
        const SerialTake take = TakeSerialNumber(rule.configPath.c_str(), rule.rule, rule.mask,
                                                 static_cast<size_t>(rule.length), rule.serialEnd,
                                                 r.serialNumber, &failure);
        if (take == SerialTake::kEndReached) {
            why = "Caution! Current serial number is same as end serial number!  ";
            PostBox(page, why, "Please check the serial number setting");
            return Fill::kStop;
        }
        if (take == SerialTake::kWriteFailed) {
            why = "Can't write the next serial number to " + rule.configPath;
            if (!failure.empty()) why += ":\n" + failure;
            PostBox(page, why, "Please check the serial number setting");
            return Fill::kStop;
        }
        if (take == SerialTake::kNotCountable) {
            why = "[TEST] SERIALBEGIN of " + rule.configPath +
                  " is not a serial number the counter can give out (text of the length SNLEN "
                  "gives, digits where SERIALMASK counts)";
            PostBox(page, why, "Please check the serial number setting");
            return Fill::kStop;
        }
    } else if (rule.rule == 3) {
        if (rule.length > 20) {
            const std::string text = "Caution! SN length > 20 over standard!  ";
            PostBox(page, text, "Please check the SNLEN of *.ini");
            BookEarlyFailure(page, port, text, kErrorAllocFail);
            return Fill::kSkip;
        }
        MakeRandomString(r.serialNumber, rule.length, port);
    }
    if (!rule.barcodesEntered && !snChanger && SettingFlags.SNALIGNRIGHT) {
        AlignSerialRight(r.serialNumber);
    }

    const bool barcodeIdentity = SettingFlags.ENABLEBARCODEWWN == 1;
    if (rule.barcodesEntered && barcodeIdentity) {
        if (!SettingFlags.ENABLEDEFAULTWWN) {
            CopyField(r.wwn, rule.barcodes.wwn[port - 1], 17);
            r.givenWwnB = 1;
        }
        r.givenWwn = 1;
    }

    if (!MakeWwnFromSerial(page, r, rule.length)) {
        BookEarlyFailure(page, port, "Make WWN from serial number fail !!", kErrorAllocFail);
        return Fill::kSkip;
    }

    if (SettingFlags.ENSNINDICATOR == 1 || SettingFlags.EnInitCardWithSNChanger == 1) {
        char wwn[65];
        CopyField(wwn, g_SnIndicator.wwn[port - 1], 32);
        TrimRight(wwn);
        if (!SettingFlags.SkipWWN && wwn[0] != 0) {
            CopyField(r.wwn, wwn, 32);
            r.givenOther = 1;
        }
        if (SettingFlags.EnInitCardWithSNChanger == 1) {
            CopyField(r.model, settings.options.MODELSTRING, 40);
            r.givenModel = 1;
        } else {
            char model[65];
            CopyField(model, g_SnIndicator.model[port - 1], 40);
            TrimRight(model);
            if (model[0] != 0) {
                CopyField(r.model, g_SnIndicator.model[port - 1], 40);
                r.givenModel = 1;
            }
        }
    }

    if (rule.barcodesEntered && SettingFlags.ShowPPID == 1 && barcodeIdentity) {
        CopyField(r.ppid, rule.barcodes.ppid[port - 1], 24);
    }
    // Only scanned entries are written: an empty table would give the drive
    // a PSID of zeros.
    const bool barcodePsidMsid =
        rule.barcodesEntered && IsBarcodePsidMsidShown() && barcodeIdentity;
    if (SettingFlags.EnableLoadPSID && settings.EnLoadPSIDFile) {
        char psid[33] = {};
        if (!TakeNextPsid(page, psid)) {
            why = "Can't find valid PSID string";
            PostBox(page, why, "");
            return Fill::kStop;
        }
        if (!WritePsidFile(page)) {
            why = "Can't save psid.txt file";
            PostBox(page, why, "");
            return Fill::kStop;
        }
        CopyField(r.psid, psid, 32);
        r.givenPsid = 1;
    } else if (barcodePsidMsid) {
        CopyField(r.psid, rule.barcodes.psid[port - 1], 32);
        r.givenPsid = 1;
        r.givenWwn = 1;
    } else if (SettingFlags.ENPSIDChange) {
        CopyField(r.psid, g_PsidIndicator.psid[port - 1], 32);
        r.givenPsid = 1;
    }
    if (barcodePsidMsid) {
        CopyField(r.msid, rule.barcodes.msid[port - 1], 16);
        r.givenMsid = 1;
    }
    // A value given empty would be written as zeros over the drive's own.
    if ((r.givenWwn || r.givenWwnB || r.givenOther) && !NamesWwn(r.wwn)) {
        BookEarlyFailure(page, port, "No WWN for this drive, nothing to write !!", kErrorAllocFail);
        return Fill::kSkip;
    }
    if (r.givenPsid && r.psid[0] == 0) {
        BookEarlyFailure(page, port, "PSID is empty, nothing to write !!", kErrorAllocFail);
        return Fill::kSkip;
    }
    if (r.givenMsid && r.msid[0] == 0) {
        BookEarlyFailure(page, port, "MSID is empty, nothing to write !!", kErrorAllocFail);
        return Fill::kSkip;
    }
    return Fill::kStart;
}

// The stagger between two ports' starts, cut short by a stop or by the
// host's time-out: nothing is left to wait for then.
void WaitStaggerUnlessStopped(CTestPageDlg& page, int stagger) {
    constexpr uint32_t kSliceMs = 20;
    const uint64_t end = platform::sysinfo::GetTickCount64() + static_cast<uint32_t>(stagger);
    while (StopAllFlag.load() == 0 && !HostTestTimedOut(page)) {
        const uint64_t now = platform::sysinfo::GetTickCount64();
        if (now >= end) return;
        platform::sysinfo::Sleep(static_cast<uint32_t>(std::min<uint64_t>(kSliceMs, end - now)));
    }
}

void StartLauncher(CTestPageDlg& page, SerialRule rule, std::vector<PortPlan> plans,
                   std::vector<int> scanFailed) {
    TestPageRunState& state = page.RunState();
    JoinRunThreads(state);
    if (plans.empty() && scanFailed.empty()) return;
    const int stagger = state.portStartStaggerMs;
    state.launching = true;
    // The ports come up one by one on a thread of their own, so the page
    // stays responsive through the waits and the serial-number file writes.
    state.launcher = std::thread([&page, &state, rule = std::move(rule), plans = std::move(plans),
                                  scanFailed = std::move(scanFailed), stagger] {
        bool started = false;
        for (size_t i = 0; i < plans.size(); ++i) {
            const int port = plans[i].record->port;
            // The drive is the run's before the port takes a serial number:
            // a drive a page's work holds is left alone and costs none.
            if (!TakePortForRun(page, port)) {
                plans[i].record->state = 2;
                continue;
            }
            if (started) WaitStaggerUnlessStopped(page, stagger);
            // A host that has had its time-out report bins the ports it was
            // told of as failed: none still waiting here takes a serial
            // number or starts.
            if (HostTestTimedOut(page)) {
                uint32_t left = 0;
                for (size_t j = i; j < plans.size(); ++j) {
                    const int waiting = plans[j].record->port;
                    state.runClaims[waiting].Release();
                    left |= 1u << waiting;
                    plans[j].record->state = 2;
                }
                ui::post(&page, [&page, left] { ShowHostTimedOutPorts(page, left); });
                break;
            }
            std::string why;
            const Fill fill = FillPortIdentity(page, rule, plans[i], why);
            if (fill == Fill::kStop) {
                // The drives left out were never made: they are failed,
                // not passed, in the counters, the rows and the exit
                // code, and the end of the run does not wait for them.
                for (size_t j = i; j < plans.size(); ++j) {
                    const int left = plans[j].record->port;
                    BookEarlyFailure(page, left, why, kErrorAllocFail);
                    state.runClaims[left].Release();
                    plans[j].record->state = 2;
                }
                break;
            }
            if (fill == Fill::kSkip) {
                state.runClaims[port].Release();
                plans[i].record->state = 2;
                continue;
            }
            started = true;
            std::lock_guard lock(state.threadsMutex);
            state.portThreads.emplace_back(AUTO_BUILD_THREAD, plans[i].record);
        }
        // The drives that failed the scan are drives of this run: failed,
        // with their rows, like the others.
        for (int port : scanFailed) {
            BookScanFailure(page, port);
            g_PortLaunch[port].state = 2;
        }
        state.launching = false;
    });
}

// A Start that ends before its ports: its images and clocks go.
void DropRunBeforePorts(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    FreePageImages(page);
    page.killTimer(tp::kTimerRunClock);
    if (state.overallTimeoutArmed) {
        page.killTimer(tp::kTimerOverallTimeout);
        state.overallTimeoutArmed = false;
    }
    page.SetText(tp::IDC_SPEND_TIME, QString::fromStdString(state.elapsedText));
}

// The image set of the tool's road: the signed set with [OPTION] Vavira.
void LoadImageSet(CTestPageDlg& page) {
    if (SettingFlags.Vavira) {
        LoadRsaPackageBins(page);
    } else {
        LoadPlainImageSet(page);
    }
}

}  // namespace

namespace {

std::string SettingFilesProblems(const ToolStateWords& words) {
    const std::string folder = platform::fs::ProgramFolder();
    std::string text = words.file.ProblemsText();
    const std::string defaults = keys::DefaultsReading(folder + "\\default.ini").ProblemsText();
    if (!defaults.empty()) text += (text.empty() ? "" : "\r\n") + defaults;
    if (text.empty()) return {};
    return "These settings can't be used as written:\r\n" + text +
           "\r\nPlease correct them first; nothing was started.";
}

}  // namespace

int CheckSettingFiles(CTestPageDlg& page) {
    // Read now, as the run will read them: the files may have been edited
    // since the window read them at start-up. This one reading is the run's.
    std::optional<ToolStateWords>& words = page.RunState().prep.words;
    words.emplace(platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set");
    if (const std::string why = SettingFilesProblems(*words); !why.empty()) {
        PageBox(why, "ERROR");
        return 0;
    }
    return 1;
}

const ToolStateWords* StartWords(CTestPageDlg& page) {
    const std::optional<ToolStateWords>& words = page.RunState().prep.words;
    return words ? &*words : nullptr;
}

int CheckRunConfig(CTestPageDlg& page, const std::string& configPath) {
    if (StartWords(page) == nullptr && !CheckSettingFiles(page)) return 0;
    if (const auto missing = MissingRunKeys(configPath); !missing.empty()) {
        PageBox(MissingRunKeysText(configPath, missing), "ERROR");
        return 0;
    }
    // The flash ID the drives are compared with is read from this line: a
    // typo would fail every drive for a flash it does not have.
    if (const std::string why = ConfigFlashInfoProblem(configPath); !why.empty()) {
        PageBox(why, "ERROR");
        return 0;
    }
    return 1;
}

int CheckWWN16(CTestPageDlg& page) {
    // The key the run settings take for Start: both roads need the same table.
    const int wwn16 = keys::ReadInt(keys::Cfg::CID_WWN16, page.ConfigPath());
    if (!ListChosen(page)) {
        PageBox("Please select one List No. First", "ERROR");
        return 0;
    }
    if (wwn16 && !LoadWWNTable()) {
        PageBox("Please Check the WWN.ini file", "ERROR");
        return 0;
    }
    LoadImageSet(page);
    return 1;
}

int LoadRunImages(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    ui::RunOffUiThread([&page] { LoadImageSet(page); });
    const char* missing = nullptr;
    if (!SettingFlags.Vavira && !state.shim.loaded) {
        missing = "Open Shim file fail";
    } else if (!state.mpisp.loaded) {
        missing = "Open MPISP file fail";
    } else if (!state.isp.loaded) {
        missing = "Open ISP file fail";
    } else if (SettingFlags.Vavira && !state.dramSet.loaded) {
        missing = "Open G DramSet file fail";
    } else if (SettingFlags.Vavira && !state.pretest.loaded) {
        missing = "Open G Pretest file fail";
    }
    if (missing != nullptr) {
        PageBox(missing, "ERROR");
        DropRunBeforePorts(page);
        return 0;
    }
    return 1;
}

void AllocateSNAndStartPorts(CTestPageDlg& page) {
    ArmRunTimer(page, tp::kTimerEndOfRun, 500);
    const bool snChanger = SettingFlags.ENSNINDICATOR || SettingFlags.EnInitCardWithSNChanger;
    const bool psidTable = SettingFlags.ENPSIDChange != 0;

    SerialRule rule;
    rule.configPath = page.ConfigPath();
    if (!SettingFlags.BeQCTool) {
        // The rule as Start's one reading of the configuration took it.
        const ConfigOptions& o = page.RunState().prep.settings.options;
        std::snprintf(rule.serialEnd, sizeof rule.serialEnd, "%s", o.SERIALEND);
        rule.rule = o.SNRULE;
        std::snprintf(rule.mask, sizeof rule.mask, "%s", o.SERIALMASK);
        rule.length = o.SerialLength;
    }
    rule.barcodesEntered = g_BarcodeTables.entered != 0;
    rule.barcodes = g_BarcodeTables;

    std::vector<PortPlan> plans;
    std::vector<int> scanFailed;
    for (int port = 1; port <= kMaxPorts; ++port) {
        PortLaunchRecord& r = g_PortLaunch[port];
        ResetLaunchRecord(r, port, &page);
        PortPassFail[port] = 0;
        if ((snChanger && g_SnIndicator.marks[port] == 0) ||
            (!SettingFlags.EnInitCardWithSNChanger && psidTable &&
             (g_PsidIndicator.marks[port] == 1 || g_PsidIndicator.marks[port] == 2))) {
            r.state = 2;
            UpdatePortItem(page, port, "Skip Case!", kRowSkip, "", 0, 0);
            continue;
        }
        if (PortCardFlags[port] != 1) {
            if (g_TestPageScan.failed[port]) {
                scanFailed.push_back(port);
                continue;
            }
            if (StatusCell(page, port).find("Ready") != std::string::npos) {
                UpdatePortItem(page, port, "Disk Missing, Please Reinsert Again!", kRowFail, "", 0,
                               0);
            }
            continue;
        }
        PortPlan plan{&r, {}, {}};
        controls::CReportListCtrl* list = page.PortList();
        if (rule.rule == 2 && list != nullptr && g_SerialColumn > 0) {
            plan.serialCell = list->GetItemText(port - 1, g_SerialColumn);
            plan.driveSerial.assign(PortDriveSerialTable[port - 1],
                                    strnlen(PortDriveSerialTable[port - 1], 20));
        }
        plans.push_back(std::move(plan));
    }
    // These bar codes belong to the drives now starting: the next batch
    // needs its own.
    g_BarcodeTables.entered = 0;
    StartLauncher(page, std::move(rule), std::move(plans), std::move(scanFailed));
}

void OnBUTTONStart(CTestPageDlg& page) {
    TestPageRunState& state = page.RunState();
    if (state.starting) {
        TraceLog("[OnBUTTONStart]: Start is already starting, ignored");
        return;
    }
    if (HostLotReadying(page)) {
        TraceLog("[OnBUTTONStart]: the host's start readies its lot, Start ignored");
        return;
    }
    state.starting = true;
    // Whose start this is, as it was pressed: a host's start stays the
    // host's run (never an auto test) if the link goes while it readies.
    const bool hostRoad = g_AutoHandlerConnected != 0;
    struct Started {
        CTestPageDlg& page;
        ~Started() {
            page.RunState().starting = false;
            StartEndedWithoutRun(page);
        }
    } started{page};
    // Start's long steps (the ISP check, the firmware build, the image load)
    // run away from the page's thread, which keeps answering meanwhile.
    int ispValid = 0;
    ui::RunOffUiThread([&ispValid] { ispValid = VerifyISPImage(); });
    if (ispValid != 1) return;
    if (SettingFlags.CheckBarcodeAllInput && !CheckBarcodeEntries(page)) return;
    // A press while ports run leaves that run alone: its clock, its overall
    // time-out and a stop already ordered stay as they are. So does a press
    // while ports of an ended auto test still run: their records and drives
    // are theirs until they end.
    if (!state.autoTestMode && RunHoldsAnyPort()) {
        PageBox("Thread is running");
        return;
    }
    // The scan is still filling the port tables that the allocation reads.
    // In auto-test mode Start stops the mode, and the stop waits for the
    // mode's own scan to end.
    if (g_TestPageScan.running.load() != 0 && !state.autoTestMode) {
        TraceLog("[OnBUTTONStart]: a scan is running, Start ignored");
        return;
    }
    if (state.takeStartTime) {
        state.runStartTime = LocalTimeText();
        state.takeStartTime = false;
    }
    state.runClock = 0;
    StopAllFlag = 0;
    if (state.overallTimeoutArmed) {
        page.killTimer(tp::kTimerOverallTimeout);
        state.overallTimeoutArmed = false;
    }
    if (SettingFlags.SupportHotKey && page.PortList() != nullptr) page.PortList()->setFocus();
    // The SN changer's serials come from the tool state file: a file whose
    // values its fields refuse is said as such, not as a changer with none.
    // (A press that ends auto-test mode is no start: it goes on below.)
    if (!state.autoTestMode && !CheckSettingFiles(page)) return;
    if (SettingFlags.ENSNINDICATOR || SettingFlags.EnInitCardWithSNChanger) {
        if (const ToolStateWords* words = StartWords(page); words && !state.autoTestMode) {
            LoadSNIndicator(words->file);
        } else {
            LoadSNIndicator(page.Paths().settingFile);
        }
        bool any = false;
        for (int port = 0; port <= kMaxPorts; ++port) any = any || g_SnIndicator.marks[port] != 0;
        if (!any) {
            PageBox("ALL SN Changer will not execute because all PHYSICALDRIVEx_SN=DEFAULT");
            return;
        }
    }
    // The PSIDs the ports get are the file's as it is now; with the changer
    // on, a table never read would give every drive an empty PSID.
    if (SettingFlags.ENPSIDChange) {
        if (const ToolStateWords* words = StartWords(page); words && !state.autoTestMode) {
            LoadPSIDIndicator(words->file);
        } else {
            LoadPSIDIndicator(page.Paths().settingFile);
        }
    }
    page.SetText(tp::IDC_SPEND_TIME, "Initial Card Spend Time");
    page.Show(tp::IDC_LOG_MODIFIED, false);

    if (state.autoTestMode) {
        // Auto-test mode that the QC button began ends here as well.
        state.qcRunActive = false;
        StopAutoTestMode(page);
        page.killTimer(tp::kTimerRunClock);
        page.SetText(tp::IDC_SPEND_TIME, QString::fromStdString(state.elapsedText));
        // A port still starting copies its images from these buffers; the
        // next Start's load replaces them.
        if (!state.launching.load() && state.runningMask.load() == 0) FreePageImages(page);
        page.EnableMainButtons(true, false);
        page.SetText(tp::IDC_START, "Start\n\r(Space Key)");
        page.SetText(tp::IDC_SCAN, "Scan Drive");
        state.runEndTime = LocalTimeText();
        return;
    }
    if (g_MPRunning) {
        PageBox("Thread is running");
        return;
    }
    if (!ListChosen(page)) {
        PageBox("Please selected one List No. First");
        return;
    }
    page.BuildConfigPath();
    if (!CheckRunConfig(page, page.ConfigPath())) return;
    RunBeginning begun;
    if (!(SettingFlags.Vavira ? GenerateFirmwareSet(page) : BuildFirmwareBin(page))) {
        PageBox(SettingFlags.Vavira ? "Build Vavira FW Bin Fail" : "Build FW Bin Fail",
                "Please Check FW package", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }

    // Half-loaded settings would run the ports on another configuration's
    // leftovers; the loader has said what failed.
    if (!LoadRunSettings(page)) return;
    ExpectBuiltCidValues(page, state.prep.build.cid);
    const PageRunSettings& settings = state.prep.settings;
    if (settings.WWN16 && !LoadWWNTable()) {
        AppBox("Please Check the WWN.ini file!");
        return;
    }
    if (SettingFlags.EnableLoadPSID && settings.EnLoadPSIDFile && !LoadPsidFile(page)) return;
    if ((SettingFlags.ENABLEBARCODEWWN == 1 || SettingFlags.ENABLEBARCODE == 1) &&
        !g_BarcodeTables.entered && !QuickModeOn(page)) {
        AppBox(SettingFlags.ENABLEBARCODE
                   ? "Please Check the Barcode SN whether is inputted !"
                   : "Please Check the Barcode SN/WWN whether is inputted !");
        return;
    }
    if (const char* noWwn = OptionsGivingNoWwn(settings)) {
        AppBox(noWwn);
        return;
    }
    if (IsBarcodePsidMsidShown() && !(settings.AES && settings.TCG)) {
        ui::MessageBox(
            "Please check AES/Opal option in parameter page because you turn on "
            "ShowBarcodePSIDMSID!",
            kAppCaption, ui::MB_OK);
        return;
    }
    const bool psidTable = SettingFlags.ENPSIDChange != 0;
    if (!SettingFlags.EnInitCardWithSNChanger && psidTable) {
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (PortCardFlags[port] == 1 && g_PsidIndicator.marks[port] == 2) {
                AppBox(QString::asprintf("PSID%d length is not 32 bytes, please check.", port)
                           .toStdString());
                return;
            }
        }
    }
    if (SettingFlags.EnInitCardWithSNChanger) {
        if (psidTable && !settings.TCG) {
            AppBox("OpalTCG is not enable but ENPSIDChange=1, please check.");
            return;
        }
        for (int port = 1; port <= kMaxPorts && psidTable; ++port) {
            if (PortCardFlags[port] != 1) continue;
            if (g_PsidIndicator.marks[port] == 2) {
                AppBox(QString::asprintf("PSID%d length is not 32 bytes, please check.", port)
                           .toStdString());
                return;
            }
            if (g_PsidIndicator.marks[port] == 1) {
                AppBox(QString::asprintf("Port%d's PSID didn't assigned, please check.", port)
                           .toStdString());
                return;
            }
        }
    }

    if (!SettingFlags.ENDARARAREZFEATURE) ArmRunTimer(page, tp::kTimerRunClock, 1000);
    if (settings.TIMEOUT != 0) {
        // The load refused a TIMEOUT outside 0 to kMaxTimeoutSeconds: the
        // sum below always fits the timer, so it is never armed short.
        static_assert(int64_t{kMaxTimeoutSeconds} * 1000 + 2000 <= INT32_MAX);
        ArmRunTimer(page, tp::kTimerOverallTimeout,
                    static_cast<int>(int64_t{settings.TIMEOUT} * 1000 + 2000));
        state.overallTimeoutArmed = true;
    }

    // The auto-handler's road starts the same way: a port run on an image
    // that did not load would program the drive with nothing.
    if (!hostRoad && page.AutoTestFlag()) {
        // Auto-test mode: the ports start one by one as the scans find them.
        StartAutoTestMode(page);
        return;
    }
    if (!LoadRunImages(page)) return;
    // The page's thread answered the host while Start readied the run: a
    // host that has had its time-out report gets no drive started.
    if (hostRoad && HostTestTimedOut(page)) {
        DropRunBeforePorts(page);
        ShowHostTimedOutPorts(page);
        return;
    }
    begun.Keep();
    AllocateSNAndStartPorts(page);
    if (!hostRoad && SettingFlags.CheckBarcodeAllInput) ClearBarcodeTables();
}
