// Every key each option dialog writes, walked through the dialog's own
// controls and its own OK: at both ends of what the key's field and the
// control take, OK then a load without a word; an untouched OK leaves the
// file's bytes as they were; and from stored values the load refuses, an
// untouched OK keeps them while working the controls writes what they show.
// The keys come from each dialog's KeyControls() and their fields from the
// key table, so a key added to a dialog is walked without a line of its own.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/adjust_channel_ce_dlg.h"
#include "settings/copy_compare_dlg.h"
#include "settings/fw_authentication_dlg.h"
#include "settings/mtp_setting_dlg.h"
#include "settings/other_setting_dlg.h"
#include "settings/qc_check_setting_dlg.h"
#include "settings/rdt_setting_dlg.h"
#include "settings/smart_option_dlg.h"
#include "tests/settings_ui/field_walk.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

// One dialog under the walk.
struct Walked {
    const char* name;
    std::vector<KeyControl> controls;
    // Opens the dialog on a configuration with the given option words.
    std::function<std::unique_ptr<ui::Dialog>(const std::string&, const SettingFlagsRecord&)> open;
    // What the dialog's own checks want of an edit where the field takes
    // more (empty: the field's end).
    std::function<std::string(const KeyControl&, bool high)> text = {};
    // Controls no pass reaches, each with why.
    std::set<int> unreached = {};
};

// Copy compare edits its caller's values in place.
struct CopyCompareValues {
    std::string order = "0";
    int32_t mode = 0, method = 0, lba = 128;
};

std::vector<Walked> Dialogs() {
    std::vector<Walked> out;
    out.push_back({"QC Setting", CQCCheckSettingDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord&) {
                       auto d = std::make_unique<CQCCheckSettingDlg>();
                       d->Open(path);
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   }});
    out.push_back({"Other Setting",
                   COtherSettingDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord& flags) {
                       auto d = std::make_unique<COtherSettingDlg>(nullptr, flags);
                       d->SetParameterPage(nullptr);
                       d->m_ConfigPath = path;
                       d->OnInitDialog();
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   },
                   // With Opal on, PSID and MSID must be full.
                   [](const KeyControl& c, bool high) -> std::string {
                       if (!high) return {};
                       if (c.id == COtherSettingDlg::IDC_PSID) return std::string(32, '1');
                       if (c.id == COtherSettingDlg::IDC_MSID) return std::string(16, '1');
                       return {};
                   },
                   // Enabled only while the Parameter page shows thermal throttling.
                   {COtherSettingDlg::IDC_TT_POLICY}});
    out.push_back({"FW Authentication", CFWAuthenticationDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord&) {
                       auto d = std::make_unique<CFWAuthenticationDlg>();
                       d->m_ConfigPath = path;
                       d->OnInitDialog();
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   },
                   // The 32 offsets must differ from each other.
                   [](const KeyControl& c, bool high) -> std::string {
                       if (c.id == CFWAuthenticationDlg::IDC_EACH_DEVICE_RANDOM) return {};
                       return HexOf(high ? 255 - c.index : c.index, 2);
                   }});
    out.push_back({"SMART option", CSmartOptionDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord& flags) {
                       auto d = std::make_unique<CSmartOptionDlg>(nullptr, flags);
                       d->m_ConfigPath = path;
                       d->OnInitDialog();
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   }});
    out.push_back({"MTP Setting", CMTPSettingDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord&) {
                       auto d = std::make_unique<CMTPSettingDlg>();
                       d->SetConfigPath(path);
                       d->OnInitDialog();
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   },
                   // Each register is two digits.
                   [](const KeyControl&, bool high) -> std::string { return high ? "FF" : "00"; }});
    for (const bool b27 : {true, false}) {
        // B27RDT shows the reliability-test options, else the access method.
        std::set<int> hidden;
        if (b27) {
            hidden = {CRDTSettingDlg::IDC_ONE_BLOCK_WRITE_READ,
                      CRDTSettingDlg::IDC_WRITE_ALL_THEN_READ};
        } else {
            for (size_t i = 0; i < CRDTSettingDlg::RdtLists().size(); ++i) {
                if (CRDTSettingDlg::RdtLists()[i].b27Only) {
                    hidden.insert(CRDTSettingDlg::IDC_LIST_FIRST + static_cast<int>(i));
                }
            }
            for (size_t i = 0; i < CRDTSettingDlg::RdtChecks().size(); ++i) {
                hidden.insert(CRDTSettingDlg::IDC_CHECK_FIRST + static_cast<int>(i));
            }
        }
        out.push_back({b27 ? "RDT Setting (B27RDT)" : "RDT Setting",
                       CRDTSettingDlg::KeyControls(),
                       [b27](const std::string& path, const SettingFlagsRecord& flags) {
                           SettingFlagsRecord f = flags;
                           f.B27RDT = b27 ? 1 : 0;
                           auto d = std::make_unique<CRDTSettingDlg>(nullptr, f);
                           d->SetConfigPath(path);
                           d->OnInitDialog();
                           return std::unique_ptr<ui::Dialog>(std::move(d));
                       },
                       {},
                       hidden});
    }
    out.push_back({"Copy Compare", CCopyCompareDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord&) {
                       static CopyCompareValues v;
                       auto d = std::make_unique<CCopyCompareDlg>();
                       d->Open(&v.order, &v.mode, &v.method, &v.lba, path);
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   }});
    return out;
}

class OptionDialogWalkTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        // Every group of every dialog shown.
        flags_ = SettingFlagsRecord{};
        for (int32_t SettingFlagsRecord::*w :
             {&SettingFlagsRecord::B16, &SettingFlagsRecord::ShowDynamicSLCSize,
              &SettingFlagsRecord::ShowThermalThrottlingPolicy, &SettingFlagsRecord::ShowGUID,
              &SettingFlagsRecord::ShowSupportSCP, &SettingFlagsRecord::ShowEnableShallowErase,
              &SettingFlagsRecord::EnableLoadPSID, &SettingFlagsRecord::ShowReadCountSetting,
              &SettingFlagsRecord::ENABLEVARAVUWWN,
              &SettingFlagsRecord::ShowVARIZIzozavuCustomization, &SettingFlagsRecord::EnableABS,
              &SettingFlagsRecord::Vavira, &SettingFlagsRecord::ENGINEERMODE,
              &SettingFlagsRecord::B27RDT, &SettingFlagsRecord::RerevuvLog}) {
            flags_.*w = 1;
        }
        SettingFlags = flags_;
        config_ = Config("FullProduction");
        dir_.write("psid.txt", std::string(32, '1') + "\r\n");
        // The customised patterns, so that their file edits are shown.
        platform::ini::Update(config_, [](platform::ini::IniFile& file) {
            for (int n = 1; n <= 3; ++n) {
                file.Set("CopyCmpPattern", std::to_string(8 + n), "Customize" + std::to_string(n));
            }
        });
    }
    void TearDown() override {
        SettingFlags = SettingFlagsRecord{};
        PageTest::TearDown();
    }

    // Works every reachable control to the low or high end; the ids worked.
    std::set<int> WorkAll(ui::Dialog& dlg, const Walked& d, bool high) {
        std::set<int> worked;
        for (int sweep = 0; sweep < 3; ++sweep) {
            const size_t before = worked.size();
            for (const KeyControl& c : d.controls) {
                if (worked.count(c.id)) continue;
                QWidget* w = dlg.control(c.id);
                if (w == nullptr || !w->isVisibleTo(&dlg) || !w->isEnabled()) continue;
                if (auto* radio = dynamic_cast<QRadioButton*>(w)) {
                    // Of two radios for one key, the second in the high pass.
                    const bool second = std::any_of(
                        d.controls.begin(), d.controls.end(),
                        [&](const KeyControl& o) { return o.field == c.field && o.id < c.id; });
                    if (second == high) radio->click();
                } else if (auto* box = dynamic_cast<QAbstractButton*>(w)) {
                    // Already at the end: the person clicks it off and on again.
                    if (box->isChecked() == high) box->click();
                    box->click();
                } else if (auto* list = dynamic_cast<QComboBox*>(w)) {
                    const int index = high ? list->count() - 1 : 0;
                    list->setCurrentIndex(index);
                    emit list->activated(index);
                } else if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
                    std::string text = d.text ? d.text(c, high) : std::string();
                    if (text.empty()) text = LimitText(*c.field, high, edit->maxLength());
                    edit->setText(QString::fromStdString(text));
                    emit edit->textEdited(edit->text());
                } else {
                    continue;
                }
                worked.insert(c.id);
            }
            if (worked.size() == before) break;
        }
        return worked;
    }

    void ExpectLoadsWithoutAWord(const std::string& name) {
        ConfigOptions loaded;
        for (const ConfigProblem& p : LoadConfigFile(config_, loaded, flags_)) {
            ADD_FAILURE() << name << ": " << p.Text();
        }
    }

    std::string config_;
};

TEST_F(OptionDialogWalkTest, EveryKeyAtBothEndsOkLoadsAndAnUntouchedOkKeepsItsBytes) {
    const std::string kit = Read(config_);
    for (const Walked& d : Dialogs()) {
        SCOPED_TRACE(d.name);
        dir_.write("Config/FullProduction.ini", kit);
        std::set<int> worked;
        for (const bool high : {false, true}) {
            SCOPED_TRACE(high ? "high ends" : "low ends");
            const size_t boxes = prompter_.shown().size();
            {
                auto dlg = d.open(config_, flags_);
                const std::set<int> now = WorkAll(*dlg, d, high);
                worked.insert(now.begin(), now.end());
                dlg->accept();
                ASSERT_EQ(dlg->result(), QDialog::Accepted) << LastBox();
            }
            ASSERT_EQ(prompter_.shown().size(), boxes) << LastBox();
            ExpectLoadsWithoutAWord(d.name);
            const std::string saved = Read(config_);
            {
                auto dlg = d.open(config_, flags_);
                dlg->accept();
                EXPECT_EQ(dlg->result(), QDialog::Accepted) << LastBox();
            }
            EXPECT_EQ(Read(config_), saved) << "an untouched OK changes no byte";
            ASSERT_EQ(prompter_.shown().size(), boxes) << LastBox();
        }
        for (const KeyControl& c : d.controls) {
            if (worked.count(c.id) || d.unreached.count(c.id)) continue;
            ADD_FAILURE() << c.field->section << " " << c.field->KeyName(c.index) << " (control "
                          << c.id << ") was never reached";
        }
    }
}

TEST_F(OptionDialogWalkTest, StoredRefusedValuesStayUntilTheirControlIsWorked) {
    const std::string kit = Read(config_);
    for (const Walked& d : Dialogs()) {
        SCOPED_TRACE(d.name);
        dir_.write("Config/FullProduction.ini", kit);
        // The keys whose controls a walk reaches, each stored refused.
        std::set<int> reachable;
        {
            auto dlg = d.open(config_, flags_);
            reachable = WorkAll(*dlg, d, true);
        }
        ASSERT_EQ(platform::ini::Update(config_,
                                        [&](platform::ini::IniFile& file) {
                                            for (const KeyControl& c : d.controls) {
                                                if (!reachable.count(c.id)) continue;
                                                file.Set(c.field->section,
                                                         c.field->KeyName(c.index),
                                                         RefusedText(*c.field));
                                            }
                                        }),
                  1);
        const std::string refused = Read(config_);
        const size_t boxes = prompter_.shown().size();
        {
            auto dlg = d.open(config_, flags_);
            EXPECT_EQ(prompter_.shown().size(), boxes + 1) << "the opening tells them";
            dlg->accept();
            EXPECT_EQ(dlg->result(), QDialog::Accepted) << LastBox();
        }
        EXPECT_EQ(prompter_.shown().size(), boxes + 1) << LastBox();
        EXPECT_EQ(Read(config_), refused) << "an untouched OK keeps every stored value";
        {
            auto dlg = d.open(config_, flags_);
            WorkAll(*dlg, d, true);
            dlg->accept();
            EXPECT_EQ(dlg->result(), QDialog::Accepted) << LastBox();
        }
        EXPECT_EQ(prompter_.shown().size(), boxes + 2) << LastBox();
        ExpectLoadsWithoutAWord(d.name);
    }
}

}  // namespace
}  // namespace pagetest
