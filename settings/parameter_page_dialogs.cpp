// The option dialogs that the Parameter page's buttons open. Each is a local
// modal object on the current configuration that writes its own keys; the
// page's handler brings its words of those keys up to date after an OK.
#include "settings/fw_authentication_dlg.h"
#include "settings/other_setting_dlg.h"
#include "settings/parameter_page.h"
#include "settings/smart_option_dlg.h"
#include "ui/prompter.h"

int CParameterPage::RunOptionDialog(int buttonId) {
    switch (buttonId) {
        case pp::IDC_OTHER_SETTING: {
            COtherSettingDlg dlg(nullptr, flags_);
            dlg.SetParameterPage(this);
            return dlg.ShowWithConfig(configPath_);
        }
        case pp::IDC_FW_AUTHENTICATION: {
            CFWAuthenticationDlg dlg;
            return dlg.ShowWithConfig(configPath_);
        }
        case pp::IDC_REREVUV_OPTION: {
            CSmartOptionDlg dlg(nullptr, flags_);
            return dlg.ShowWithConfig(configPath_);
        }
        default:
            return ui::IDCANCEL;
    }
}
