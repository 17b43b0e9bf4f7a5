// One option dialog of the Parameter page, opened by name on a program
// folder's configuration and shown until it is closed (or for a while), so
// that scripts/screenshot-dialog can photograph it.
//   settings_dialog_example <program folder> NAME [--config NAME] [--quit-after ms]
//   settings_dialog_example --list          the names, one a line
//   settings_dialog_example --caption NAME  the dialog's window title
// The configuration is "\Config\<LISTNO>.ini" of the folder's tool state
// file unless --config names another. Message boxes go to standard error.
#include <QApplication>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/adjust_channel_ce_dlg.h"
#include "settings/config_file.h"
#include "settings/copy_compare_dlg.h"
#include "settings/debug_setting_dlg.h"
#include "settings/flash_management_dlg.h"
#include "settings/fw_authentication_dlg.h"
#include "settings/ignore_volume_dlg.h"
#include "settings/mtp_setting_dlg.h"
#include "settings/nimbo_cid_option_dlg.h"
#include "settings/other_setting_dlg.h"
#include "settings/password_dlg.h"
#include "settings/qc_check_setting_dlg.h"
#include "settings/rdt_setting_dlg.h"
#include "settings/smart_option_dlg.h"
#include "state/key_fields.h"
#include "state/option_dialog_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"

namespace {

// One row of the table below. open hands back a dialog made with new, which main shows and
// deletes.
struct DialogEntry {
    const char* name;
    const char* caption;  // the window title the script waits for
    // The dialog on the configuration at configPath, filled and not yet shown.
    ui::Dialog* (*open)(const std::string& configPath);
};

// A drive as a scan would have read it: flash on CE 0 and 1 of every
// channel (maker code, then a device code), for the channel/CE grid.
void FillScannedDrive() {
    uint8_t reply[1024] = {};
    for (int ce = 0; ce < 2; ++ce) {
        for (int channel = 0; channel < 4; ++channel) {
            // Each CE takes 32 bytes and each channel 8, starting at byte 48. CE 1 on channel 2 is
            // at 48 + 32 + 16 = 96. The bytes not set here stay zero.
            uint8_t* id = reply + 48 + 32 * ce + 8 * channel;
            id[0] = 0x2C;
            id[1] = 0xA4;
        }
    }
    // The reply is handed over only once it is filled; the channel-ce entry then fetches it with
    // CopyScanFlashIdReply.
    KeepScanFlashIdReply(reply);
    g_ScanDeviceCount = 1;
}

// --list prints the names in this order. The lambdas capture nothing, which is what lets them
// convert to the plain function pointer in DialogEntry. Where an entry sets a path or a record, it
// does so before OnInitDialog or Open, because those fill the controls.
const DialogEntry kDialogs[] = {
    {"other-setting", "Other Setting",
     [](const std::string& configPath) -> ui::Dialog* {
         auto* dlg = new COtherSettingDlg(nullptr, SettingFlags);
         dlg->m_ConfigPath = configPath;
         dlg->OnInitDialog();
         return dlg;
     }},
    {"fw-authentication", "FW Authentication",
     [](const std::string& configPath) -> ui::Dialog* {
         auto* dlg = new CFWAuthenticationDlg;
         dlg->m_ConfigPath = configPath;
         dlg->OnInitDialog();
         return dlg;
     }},
    {"smart-option", "Rerevuv Setting",
     [](const std::string& configPath) -> ui::Dialog* {
         auto* dlg = new CSmartOptionDlg(nullptr, SettingFlags);
         dlg->m_ConfigPath = configPath;
         dlg->OnInitDialog();
         return dlg;
     }},
    {"debug-setting", "Debug/Setting",
     [](const std::string&) -> ui::Dialog* {
         // Its opener's record: channel 1, IntlvOddA 3, TLC, plane switch 2.
         auto* dlg = new CDebugSettingDlg;
         // The nine values follow the field order of DebugSettingRecord, so a field added or moved
         // there changes their meaning here. 2 << 6 is 128, list position 2 in the top two bits.
         dlg->m_Record = {1, 3, 1, 2 << 6, 1, 1, 0, 1, 0};
         dlg->OnInitDialog();
         return dlg;
     }},
    {"rdt-setting", "RDT Setting",
     [](const std::string& configPath) -> ui::Dialog* {
         auto* dlg = new CRDTSettingDlg(nullptr, SettingFlags);
         dlg->SetConfigPath(configPath);
         dlg->OnInitDialog();
         return dlg;
     }},
    {"channel-ce", "Adjust which Channel and CE Enable",
     [](const std::string& configPath) -> ui::Dialog* {
         // The drive has to be put in place first, because the reply copied below is what
         // SetInputs gives the dialog.
         FillScannedDrive();
         uint8_t reply[1024];
         CopyScanFlashIdReply(reply);
         auto* dlg = new CAdjustChannelCEDlg(nullptr, SettingFlags);
         dlg->SetInputs(reply, configPath);
         dlg->OnInitDialog();
         return dlg;
     }},
    {"mtp-setting", "MTP Setting",
     [](const std::string& configPath) -> ui::Dialog* {
         auto* dlg = new CMTPSettingDlg;
         dlg->SetConfigPath(configPath);
         dlg->OnInitDialog();
         return dlg;
     }},
    {"nimbo-cid", "Nimbo CID option",
     [](const std::string&) -> ui::Dialog* {
         // The flag is global, so it is set before the dialog is made and filled.
         g_NimboCidPageFlag = 0;
         auto* dlg = new CNimboCIDOptionDlg;
         dlg->OnInitDialog();
         return dlg;
     }},
    {"qc-setting", "QC Setting",
     [](const std::string& configPath) -> ui::Dialog* {
         auto* dlg = new CQCCheckSettingDlg;
         dlg->Open(configPath);
         return dlg;
     }},
    {"flash-management", "Flash Management",
     [](const std::string&) -> ui::Dialog* {
         // No configuration key holds these: a caller's maker and mask.
         static uint32_t maker = 6;
         static uint32_t mask = 0x0F0F;
         auto* dlg = new CFlashManagementDlg;
         dlg->Open(&maker, &mask);
         return dlg;
     }},
    {"copy-compare", "Set Copy Compare",
     [](const std::string& configPath) -> ui::Dialog* {
         // The dialog gets pointers into these options and outlives the call, so they are static
         // as well. They are loaded before Open receives them.
         static ConfigOptions options;
         LoadConfigFile(configPath, options);
         auto* dlg = new CCopyCompareDlg;
         dlg->Open(&options.COPYCOMPAREPATTERNORDER, &options.COPYCOMPAREFAILCOUNT,
                   &options.COPYCOMPARERANDOM, &options.COPYCOMPARELBACOUNT, configPath);
         return dlg;
     }},
    {"ignore-volume", "Ignore Volume Settings",
     [](const std::string&) -> ui::Dialog* { return new CIgnoreVolumeDlg; }},
    {"password", "Password",
     [](const std::string&) -> ui::Dialog* {
         auto* dlg = new CPasswordDlg;
         dlg->OnInitDialog();
         return dlg;
     }},
};

// Names must match exactly, including case. The result points into the static table and is null
// for an unknown name.
const DialogEntry* Find(const char* name) {
    for (const DialogEntry& d : kDialogs) {
        if (std::strcmp(d.name, name) == 0) return &d;
    }
    return nullptr;
}

// Returns the exit code 2, so that main can print the usage and leave in one statement.
int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s <program folder> NAME [--config NAME] [--quit-after ms]\n"
                 "       %s --list | --caption NAME\n",
                 self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // --list and --caption are answered before QApplication exists, so a script can call them
    // without a display.
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const DialogEntry& d : kDialogs) std::printf("%s\n", d.name);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--caption") == 0) {
        // A missing name and an unknown one both end in a null entry and the usage text.
        const DialogEntry* d = argc >= 3 ? Find(argv[2]) : nullptr;
        if (d == nullptr) return Usage(argv[0]);
        std::printf("%s\n", d->caption);
        return 0;
    }
    if (argc < 3) return Usage(argv[0]);
    // The name is checked before any window system or settings file is touched, so a typing error
    // ends quickly with code 2.
    const DialogEntry* entry = Find(argv[2]);
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: no dialog named %s (--list names them)\n", argv[0], argv[2]);
        return 2;
    }
    std::string config;
    int quitAfter = 0;
    for (int i = 3; i < argc; ++i) {
        // The value is taken with ++i, so it is not looked at again as an option. As the last
        // word, "--config" has no value and is ignored.
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) config = argv[++i];
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }

    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    // ProgramFolder is asked for the settings path on the next line and for the configuration path
    // further down, so the folder is set first.
    platform::fs::SetProgramFolderForTesting(argv[1]);
    const std::string setting = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    LoadMainSetting(setting.c_str());
    LoadTestPageSetting(setting.c_str());
    // LISTNO is read only when --config gave no name. A LISTNO of "Sample" leads to
    // "\Config\Sample.ini" under the program folder.
    if (config.empty()) {
        config = keys::ReadText(keys::Set::INITIAL_LISTNO, setting);
    }
    const std::string configPath = platform::fs::ProgramFolder() + "\\Config\\" + config + ".ini";

    ui::Dialog* dlg = entry->open(configPath);
    // The dialog is shown without exec, so its closing has to end the event loop itself.
    // Connecting before show means that no close can be missed.
    QObject::connect(dlg, &QDialog::finished, &app, &QApplication::quit);
    dlg->show();
    // The timer can end the loop while the dialog is still open; the delete below then closes it.
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    const int result = app.exec();
    // The dialog has no parent to delete it, and widgets have to be gone before the QApplication
    // of this function is destroyed.
    delete dlg;
    return result;
}
