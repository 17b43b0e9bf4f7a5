// Every key each option dialog writes, walked through the dialog's own
// controls and its own OK (tests/settings_ui/dialog_walk.h).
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
#include "tests/settings_ui/dialog_walk.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

// Copy compare edits its caller's values in place.
struct CopyCompareValues {
    std::string order = "0";
    int32_t mode = 0, method = 0, lba = 128;
};

// Describes each dialog for the walkers: a title, the dialog's own KeyControls(), a function that
// opens it on a path, and where needed a function for special texts and a set of control ids to
// leave out. The openers run later, and each call builds a new dialog that the caller owns. The
// braces fill the members by position, so a dialog with only a set of ids passes {} in place of
// the text function.
std::vector<DialogWalk> Dialogs() {
    std::vector<DialogWalk> out;
    out.push_back({"QC Setting", CQCCheckSettingDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord&) {
                       // Built under its own type, because the opening call differs from dialog to
                       // dialog, and handed over as a plain ui::Dialog.
                       auto d = std::make_unique<CQCCheckSettingDlg>();
                       d->Open(path);
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   }});
    out.push_back({"Other Setting",
                   COtherSettingDlg::KeyControls(),
                   [](const std::string& path, const SettingFlagsRecord& flags) {
                       auto d = std::make_unique<COtherSettingDlg>(nullptr, flags);
                       // No Parameter page stands behind the dialog here, which is why the control
                       // that depends on one is left out below.
                       d->SetParameterPage(nullptr);
                       d->m_ConfigPath = path;
                       d->OnInitDialog();
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   },
                   // With Opal on, PSID and MSID must be full.
                   [](const KeyControl& c, bool high) -> std::string {
                       // Only the high end needs texts of its own: 32 characters for PSID and 16
                       // for MSID.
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
                       // The text comes from the control's index, so two offsets at the same end
                       // differ: index 5 gives 05 at the low end and 250 in hex at the high end. A
                       // low and a high text could only meet if two indices added up to 255.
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
    // The same dialog is walked twice, because the flag swaps the controls it shows. Each round
    // leaves out those that its mode hides.
    for (const bool b27 : {true, false}) {
        // B27RDT shows the reliability-test options, else the access method.
        std::set<int> hidden;
        if (b27) {
            hidden = {CRDTSettingDlg::IDC_ONE_BLOCK_WRITE_READ,
                      CRDTSettingDlg::IDC_WRITE_ALL_THEN_READ};
        } else {
            // Control ids follow the position in RdtLists(), so the loop needs the index: entry i
            // belongs to IDC_LIST_FIRST + i. Lists not marked b27Only remain in the walk.
            for (size_t i = 0; i < CRDTSettingDlg::RdtLists().size(); ++i) {
                if (CRDTSettingDlg::RdtLists()[i].b27Only) {
                    hidden.insert(CRDTSettingDlg::IDC_LIST_FIRST + static_cast<int>(i));
                }
            }
            // The checks have no such mark; without B27RDT they are all left out.
            for (size_t i = 0; i < CRDTSettingDlg::RdtChecks().size(); ++i) {
                hidden.insert(CRDTSettingDlg::IDC_CHECK_FIRST + static_cast<int>(i));
            }
        }
        out.push_back({b27 ? "RDT Setting (B27RDT)" : "RDT Setting",
                       CRDTSettingDlg::KeyControls(),
                       [b27](const std::string& path, const SettingFlagsRecord& flags) {
                           // The fixture sets B27RDT to 1, so the flag is put right on a copy for
                           // both modes. b27 is captured by value because the opener runs long
                           // after this loop has ended.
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
                       // Open takes the addresses of these values, so they must outlive the
                       // lambda; a local would be gone as soon as the dialog is returned. Being
                       // static, they also carry over from one opening to the next.
                       static CopyCompareValues v;
                       auto d = std::make_unique<CCopyCompareDlg>();
                       d->Open(&v.order, &v.mode, &v.method, &v.lba, path);
                       return std::unique_ptr<ui::Dialog>(std::move(d));
                   }});
    return out;
}

// Prepares one configuration and one set of flags on which the dialogs can be opened with their
// groups shown. Both tests read the file after SetUp, so the text they restore already holds the
// changes made here.
class OptionDialogWalkTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        // Every group of every dialog shown.
        flags_ = SettingFlagsRecord{};
        // Goes through pointers to members, so each flag named is set to 1 by one line. A new flag
        // that hides controls has to be added here, or the walk meets those controls hidden.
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
        // flags_ reaches only the openers that use their flags argument. The global is given the
        // same values so that the two cannot disagree.
        SettingFlags = flags_;
        config_ = Config("FullProduction");
        UseSerialsEveryWwnRuleTakes(config_);
        // The file holds the same 32 ones that the Other Setting walk types into PSID.
        dir_.write("psid.txt", std::string(32, '1') + "\r\n");
        // The customised patterns, so that their file edits are shown.
        platform::ini::Update(config_, [](platform::ini::IniFile& file) {
            // n = 1 to 3 sets the keys 9, 10 and 11 to Customize1, Customize2 and Customize3.
            for (int n = 1; n <= 3; ++n) {
                file.Set("CopyCmpPattern", std::to_string(8 + n), "Customize" + std::to_string(n));
            }
        });
    }
    void TearDown() override {
        // The global outlives the fixture, so without this reset later tests in the process would
        // run with these groups switched on.
        SettingFlags = SettingFlagsRecord{};
        PageTest::TearDown();
    }

    std::string config_;
};

TEST_F(OptionDialogWalkTest, EveryKeyAtBothEndsOkLoadsAndAnUntouchedOkKeepsItsBytes) {
    const std::string kit = Read(config_);
    for (const DialogWalk& d : Dialogs()) {
        // Each dialog starts from the same text, so what one walk saved cannot affect the next.
        dir_.write("Config/FullProduction.ini", kit);
        WalkBothEnds(d, {config_, flags_, prompter_});
    }
}

TEST_F(OptionDialogWalkTest, StoredRefusedValuesStayUntilTheirControlIsWorked) {
    const std::string kit = Read(config_);
    for (const DialogWalk& d : Dialogs()) {
        // Needed here too: the fixture is built once per test, not once per round of this loop.
        dir_.write("Config/FullProduction.ini", kit);
        WalkFromRefused(d, {config_, flags_, prompter_});
    }
}

}  // namespace
}  // namespace pagetest
