// The option dialogs write only what the next load takes, checked by the
// key's field, and an OK never replaces a stored value its control could not
// show by one nobody chose: the cases seen on the rig, through each dialog's
// own controls and its own OK.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/adjust_channel_ce_dlg.h"
#include "settings/config_writes.h"
#include "settings/other_setting_dlg.h"
#include "settings/qc_check_setting_dlg.h"
#include "state/scan_state.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using Other = COtherSettingDlg;

class OptionDialogWritesTest : public PageTest {
  protected:
    std::unique_ptr<Other> OpenOther() {
        flags_.B16 = 1;
        flags_.ShowDynamicSLCSize = 1;
        flags_.ShowReadCountSetting = 1;
        flags_.EnableABS = 1;
        flags_.Vavira = 1;
        auto dlg = std::make_unique<Other>(nullptr, flags_);
        dlg->SetParameterPage(nullptr);
        dlg->m_ConfigPath = Config("FullProduction");
        dlg->OnInitDialog();
        return dlg;
    }
    static void Type(Other& dlg, int id, const std::string& text) {
        auto* edit = dlg.control<QLineEdit>(id);
        edit->setText(QString::fromStdString(text));
        emit edit->textEdited(edit->text());
    }
};

// Each text the next load refuses is refused by Save, naming the key and the
// field it must fit, and nothing is written.
TEST_F(OptionDialogWritesTest, OtherSettingRefusesWhatTheLoadWouldRefuse) {
    struct Case {
        int edit;
        std::string text;
        const char* key;
    };
    const std::string psid =
        std::string(30, 'P') + "\xC3\xA9";  // 32 bytes, one letter beyond ASCII
    const std::vector<Case> cases = {
        {Other::IDC_CLOSE_SLC_TH, "70000", "CloseSLCBlockEarlyMoveTH"},
        {Other::IDC_OPEN_SLC_TH, "12abc", "OpenSLCBlockForceEarlyMoveTH"},
        {Other::IDC_TLC_TH, "", "TLCBlockEarlyMoveTH"},
        {Other::IDC_POH_TH_A, "70000", "POHTHA"},
        {Other::IDC_POH_TH_A, "+5", "POHTHA"},
        {Other::IDC_DYNAMIC_SLC, "+12", "DynamicSLCSize"},
        {Other::IDC_ROLLBACK_EPOCH, "12", "RollbackEpoch"},
        {Other::IDC_PSID, psid, "PSID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text);
        const std::string before = Read(Config("FullProduction"));
        auto dlg = OpenOther();
        if (c.edit == Other::IDC_PSID) {
            dlg->control<QCheckBox>(Other::IDC_OPAL)->click();
            Type(*dlg, Other::IDC_MSID, std::string(16, 'M'));
        }
        Type(*dlg, c.edit, c.text);
        const size_t boxes = prompter_.shown().size();
        dlg->control<QPushButton>(ui::IDOK)->click();
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        const keys::Field& field = keys::Declared(keys::FileKind::kConfig, "CID", c.key);
        EXPECT_EQ(LastBox(),
                  NotSavedText(Config("FullProduction"),
                               std::string("[CID] ") + c.key + ": " + field.Refusal(c.text)));
        EXPECT_EQ(Read(Config("FullProduction")), before);
    }
}

// AES=2 shows unchecked; an untouched Save keeps it, and so does the rest of
// the file; clicking AES off and on writes the person's choice.
TEST_F(OptionDialogWritesTest, OtherSettingKeepsAStoredAesTheBoxCannotShow) {
    const std::string config = Config("FullProduction");
    platform::WritePrivateProfileString("CID", "AES", "2", config.c_str());
    const std::string before = Read(config);
    {
        auto dlg = OpenOther();
        ASSERT_EQ(prompter_.shown().size(), 1u);
        EXPECT_NE(LastBox().find("[CID] AES: \"2\""), std::string::npos) << LastBox();
        EXPECT_FALSE(dlg->control<QCheckBox>(Other::IDC_AES)->isChecked());
        dlg->control<QPushButton>(ui::IDOK)->click();
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << LastBox();
    }
    EXPECT_EQ(Read(config), before);
    {
        auto dlg = OpenOther();
        dlg->control<QCheckBox>(Other::IDC_AES)->click();
        dlg->control<QCheckBox>(Other::IDC_AES)->click();
        dlg->control<QPushButton>(ui::IDOK)->click();
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << LastBox();
    }
    EXPECT_EQ(ReadKeys(config).at("[CID] AES"), "0");
}

// [QC] CheckSN=2 opens unchecked with a word; OK keeps it (the SN check is
// not switched off by a save nobody meant); a click off and on writes 0.
TEST_F(OptionDialogWritesTest, QcSettingKeepsAStoredCheckTheBoxCannotShow) {
    const std::string config = Config("FullProduction");
    platform::WritePrivateProfileString("QC", "CheckSN", "2", config.c_str());
    const std::string before = Read(config);
    {
        CQCCheckSettingDlg dlg;
        dlg.Open(config);
        ASSERT_EQ(prompter_.shown().size(), 1u);
        EXPECT_EQ(prompter_.shown()[0].caption, "WARNING");
        EXPECT_NE(LastBox().find("[QC] CheckSN: \"2\" is not a decimal number from 0 to 1"),
                  std::string::npos)
            << LastBox();
        EXPECT_FALSE(dlg.control<QCheckBox>(CQCCheckSettingDlg::IDC_CHECK_SN)->isChecked());
        dlg.control<QPushButton>(ui::IDOK)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << LastBox();
    }
    EXPECT_EQ(Read(config), before);
    {
        CQCCheckSettingDlg dlg;
        dlg.Open(config);
        dlg.control<QCheckBox>(CQCCheckSettingDlg::IDC_CHECK_SN)->click();
        dlg.control<QCheckBox>(CQCCheckSettingDlg::IDC_CHECK_SN)->click();
        dlg.control<QPushButton>(ui::IDOK)->click();
    }
    EXPECT_EQ(ReadKeys(config).at("[QC] CheckSN"), "0");
}

// The four channel masks are one choice: with one of them refused the grid
// shows the drive's layout, an untouched Save keeps all four as stored, and
// a box the person works writes all four from the grid.
TEST_F(OptionDialogWritesTest, ChannelCeKeepsStoredMasksUntilTheGridIsWorked) {
    const std::string config = Config("FullProduction");
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, const char*>>{{"RestrictCH0CE", "300"},
                                                          {"RestrictCH1CE", "1"},
                                                          {"RestrictCH2CE", "1"},
                                                          {"RestrictCH3CE", "1"}}) {
        platform::WritePrivateProfileString("CID", key, value, config.c_str());
    }
    const std::string before = Read(config);
    // A drive with flash on CE 0 and 1 of every channel.
    std::vector<uint8_t> reply(1024, 0);
    reply[4] = 1;
    const uint8_t id[8] = {0x89, 0xD3, 0xAC, 0x32, 0xE6, 0x00, 0x00, 0x00};
    for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < 4; ++c) std::memcpy(reply.data() + 48 + 32 * e + 8 * c, id, 8);
    }
    g_ScanDeviceCount = 1;
    {
        CAdjustChannelCEDlg dlg(nullptr, flags_);
        dlg.SetInputs(reply.data(), config);
        dlg.OnInitDialog();
        ASSERT_EQ(prompter_.shown().size(), 1u);
        dlg.control<QPushButton>(ui::IDOK)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << LastBox();
    }
    EXPECT_EQ(Read(config), before);
    {
        CAdjustChannelCEDlg dlg(nullptr, flags_);
        dlg.SetInputs(reply.data(), config);
        dlg.OnInitDialog();
        dlg.control<QCheckBox>(CAdjustChannelCEDlg::GridId(3, 1))->click();  // CH3 keeps CE0
        dlg.control<QPushButton>(ui::IDOK)->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << LastBox();
    }
    const Keys after = ReadKeys(config);
    EXPECT_EQ(after.at("[CID] RestrictCH0CE"), "3");
    EXPECT_EQ(after.at("[CID] RestrictCH1CE"), "3");
    EXPECT_EQ(after.at("[CID] RestrictCH2CE"), "3");
    EXPECT_EQ(after.at("[CID] RestrictCH3CE"), "1");
    g_ScanDeviceCount = 0;
}

}  // namespace
}  // namespace pagetest
