// The debug dialog's firmware buttons: the mode switches and downloads run on
// the dialog's own port, built from the Test page's chosen configuration.
#include <cstring>

#include "settings/firmware_set.h"
#include "settings/linux_tool_packages.h"
#include "state/setting_flags.h"
#include "tools/signed_download.h"
#include "tools/view_cid_dlg.h"

// Bundles what the fwtools operations need from this dialog: callbacks that open and close its
// port, one setting flag and, if a configuration is chosen, two builders. The port callbacks hold
// this, so a context must not outlive the dialog.
fwtools::FwToolContext CViewCidDlg::FirmwareContext() {
    fwtools::FwToolContext ctx;
    ctx.openPort = [this](DriveHandle* handle, TransportMode* mode) {
        // A return of 0 means no port, and the caller's handle and mode are then left untouched.
        if (!OpenPortDevice()) return 0;
        *handle = handle_;
        *mode = transportMode_;
        return 1;
    };
    ctx.closePort = [this] { ClosePortDevice(); };
    ctx.vavira = SettingFlags.Vavira != 0;
    if (!configName.empty()) {
        // The builders keep their own copy of the name and load the configuration anew on each
        // call. With no name chosen they stay unset.
        const std::string name = configName;
        ctx.generateCssFiles = [name] {
            FirmwareSetConfig config;
            if (!LoadFirmwareSetConfig(name, config)) return 0;
            FirmwareSetBuilder builder(config);
            return builder.GenerateCSSFiles();
        };
        ctx.fillDriveParamBlock = [name](uint8_t* record) {
            FirmwareSetConfig config;
            uint8_t dramSetOption[2] = {};
            if (!LoadFirmwareSetConfig(name, config) ||
                BuildSignedRunRecords(config, dramSetOption, record) != RunRecords::kBuilt) {
                // A record half made would be signed and sent as if it were whole.
                std::memset(record, 0, kDriveParamBlockSize);
            }
        };
    }
    return ctx;
}

// Builds a fresh context for each press, so a configuration chosen in between is picked up, and
// keeps the result in lastFirmware_.
void CViewCidDlg::RunFirmware(fwtools::FwToolResult (*operation)(const fwtools::FwToolContext&)) {
    lastFirmware_ = operation(FirmwareContext());
}

void CViewCidDlg::OnButtonJumpRomcode() {
    // The fwtools:: prefix is needed: the bare name would mean this member function.
    RunFirmware(fwtools::OnButtonJumpRomcode);
}
void CViewCidDlg::OnButtonResetCPU() {
    RunFirmware(fwtools::OnButtonResetCPU);
}
void CViewCidDlg::OnButtonDLShim() {
    RunFirmware(fwtools::OnButtonDLShim);
}
void CViewCidDlg::OnButtonDLMPISP() {
    RunFirmware(fwtools::OnButtonDLMPISP);
}
void CViewCidDlg::OnButtonDLAEMPISP() {
    RunFirmware(fwtools::OnButtonDLAEMPISP);
}
void CViewCidDlg::OnButtonDownloadISP() {
    RunFirmware(fwtools::OnButtonDownloadISP);
}
void CViewCidDlg::OnButtonDLDramSet() {
    RunFirmware(fwtools::OnButtonDLDramSet);
}
void CViewCidDlg::OnButtonDLPretest() {
    RunFirmware(fwtools::OnButtonDLPretest);
}
void CViewCidDlg::OnButtonDumpISP() {
    RunFirmware(fwtools::OnButtonDumpISP);
}
