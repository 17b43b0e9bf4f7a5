// The option dialogs that the Parameter page's buttons open. Each is a local
// modal object on the current configuration; the page reads nothing back,
// since each dialog writes its own keys.
#include "settings/fw_authentication_dlg.h"
#include "settings/other_setting_dlg.h"
#include "settings/parameter_page.h"
#include "settings/smart_option_dlg.h"

void CParameterPage::RunOptionDialog(int buttonId) {
    switch (buttonId) {
        case pp::IDC_OTHER_SETTING: {
            COtherSettingDlg dlg(nullptr, flags_);
            dlg.SetParameterPage(this);
            dlg.ShowWithConfig(configPath_);
            break;
        }
        case pp::IDC_FW_AUTHENTICATION: {
            CFWAuthenticationDlg dlg;
            dlg.ShowWithConfig(configPath_);
            break;
        }
        case pp::IDC_REREVUV_OPTION: {
            CSmartOptionDlg dlg(nullptr, flags_);
            dlg.ShowWithConfig(configPath_);
            break;
        }
        default:
            break;
    }
}
