// The "MTP Setting" dialog on the kit's configurations: the register texts
// and their defaults, the two-digit notice on leaving a field, the refusal
// of a value that is not one byte in hex, and the Parameter page's Set.
#include "settings/mtp_setting_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using D = CMTPSettingDlg;

// Checks CMTPSettingDlg by three routes: opened directly on a file, opened by the Parameter page's
// Set button, and compared with the loader's key table. Open() gives the path before OnInitDialog,
// Row() turns a key into the index that Field() adds to the first control id, and Cid() picks a
// saved key out of a reading. The dialog keeps its registers as text, and LoadConfigFile turns
// that text into numbers. Where nothing may be written the tests compare the whole file text,
// otherwise the parsed keys.
class MtpDialogTest : public PageTest {
  protected:
    std::unique_ptr<D> Open(const std::string& path) {
        auto dlg = std::make_unique<D>();
        dlg->SetConfigPath(path);
        dlg->OnInitDialog();
        return dlg;
    }
    static QLineEdit* Field(D& dlg, int row) {
        return dlg.control<QLineEdit>(D::IDC_FIELD_FIRST + row);
    }
    // An unknown key fails the test but still returns row 0, so the caller goes on with an
    // existing control instead of an invalid id.
    static int Row(const char* key) {
        const auto& fields = D::MtpFields();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (std::string_view(fields[i].key) == key) return static_cast<int>(i);
        }
        ADD_FAILURE() << key;
        return 0;
    }
    static QComboBox* CapList(D& dlg) { return dlg.control<QComboBox>(D::IDC_CAP_HEALTH_FAIL); }
    // Puts values into [CID] before a dialog opens. Each write must return 1, so a failed
    // preparation is reported here and not mistaken for the dialog's behaviour.
    std::string WithCid(const std::vector<std::pair<const char*, const char*>>& values) {
        const std::string path = Config("FullProduction");
        for (const auto& [key, value] : values) {
            EXPECT_EQ(platform::WritePrivateProfileString("CID", key, value, path.c_str()), 1);
        }
        return path;
    }
    // "<missing>" keeps an absent key apart from one stored with an empty value.
    static std::string Cid(const Keys& keys, const std::string& key) {
        auto it = keys.find("[CID] " + key);
        return it == keys.end() ? "<missing>" : it->second;
    }
    // Sends the focus-out event by hand, so the reason can be chosen and no window needs the real
    // focus. sendEvent delivers before it returns, so a notice is already recorded when the caller
    // looks.
    static void Leave(QLineEdit* edit, Qt::FocusReason reason = Qt::TabFocusReason) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(edit, &out);
    }
};

TEST_F(MtpDialogTest, AFileWithoutTheKeysOpensOnTheDefaults) {
    // The file has only a [TEST] section, so each text shown must come from the dialog's own
    // defaults.
    const std::string path = dir_.write("Config/Empty.ini", "[TEST]\r\nTIMEOUT=600\r\n");
    auto dlg = Open(path);
    // The texts stand in the row order of MtpFields(); moving a field there means moving its text
    // here.
    const char* const want[] = {"63", "7F", "64", "18", "34", "7F", "0F", "45", "02", "17", "16"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(Field(*dlg, i)->text().toStdString(), want[i]) << D::MtpFields()[i].key;
        EXPECT_EQ(Field(*dlg, i)->maxLength(), 2);
    }
    EXPECT_EQ(CapList(*dlg)->count(), 1);
    EXPECT_EQ(CapList(*dlg)->currentText().toStdString(), "Don't Write Protect");
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();

    // The dialog's defaults are the loader's: OK on them and a load agree.
    ASSERT_TRUE(dlg->OnOK());
    // Two routes to the same numbers: fromDialog is loaded from the file that OK has just written,
    // fromDefaults is filled without a file. The text "0F" has to arrive as 0x0F, which is 15.
    ConfigOptions fromDialog, fromDefaults;
    SettingFlagsRecord flags = flags_;
    flags.ShowVARIZIzozavuCustomization = 1;
    LoadConfigFile(path, fromDialog, flags);
    ResetConfigOptions(fromDefaults);
    EXPECT_EQ(fromDialog.SlaveAddress, fromDefaults.SlaveAddress);
    EXPECT_EQ(fromDialog.RegulatorReg, 0x0F);
    EXPECT_EQ(fromDialog.BSTMOSandISOMOSReg, fromDefaults.BSTMOSandISOMOSReg);
    EXPECT_EQ(fromDialog.CAPHealthFAIL, 0);
}

TEST_F(MtpDialogTest, OkWritesTheTwelveKeysAsTypedAndNothingElse) {
    const std::string path = Config("FullProduction");
    const Keys before = ReadKeys(path);
    auto dlg = Open(path);
    Field(*dlg, Row("SlaveAddress"))->setText("a0");
    Field(*dlg, Row("STORAGE50"))->setText("7E");
    Field(*dlg, Row("DetectTime"))->setText("FF");
    dlg->control<QPushButton>(ui::IDOK)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Starting from the earlier reading makes an extra or lost key fail too. "a0" stays in lower
    // case, and CAPHealthFAIL becomes "0" although the list was not touched, because OK writes the
    // entry it shows.
    Keys expected = before;
    expected["[CID] SlaveAddress"] = "a0";
    expected["[CID] STORAGE50"] = "7E";
    expected["[CID] DetectTime"] = "FF";
    expected["[CID] CAPHealthFAIL"] = "0";
    EXPECT_EQ(ReadKeys(path), expected);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

TEST_F(MtpDialogTest, LeavingAShortFieldSaysSoOnce) {
    auto dlg = Open(Config("FullProduction"));
    struct Case {
        const char* key;
        const char* text;
        Qt::FocusReason reason;
        const char* box;  // nullptr: none
    };
    // The notice on leaving depends on the number of characters and on the focus reason. It uses
    // the field's label, which can differ from the key: STORAGE50 is announced as "Storage50".
    const Case cases[] = {
        {"SlaveAddress", "", Qt::TabFocusReason, "SlaveAddress,Please fill up 2 digits"},
        {"STORAGE50", "7", Qt::MouseFocusReason, "Storage50,Please fill up 2 digits"},
        {"RELEASE33", "0", Qt::BacktabFocusReason, "Release33,Please fill up 2 digits"},
        {"RELEASE50", "", Qt::TabFocusReason, "Release50,Please fill up 2 digits"},
        {"DetectTime", "45", Qt::TabFocusReason, nullptr},
        // Focus taken by another window (a message box of our own) is no leaving.
        {"ISOMOSReg", "", Qt::ActiveWindowFocusReason, nullptr},
        {"ISOMOSReg", "", Qt::PopupFocusReason, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " '" + c.text + "'");
        // One dialog and one prompter serve all the cases, so boxes pile up and fields left short
        // earlier stay short. Counting from here shows that this leaving adds exactly one box, or
        // none.
        const size_t boxes = prompter_.shown().size();
        QLineEdit* edit = Field(*dlg, Row(c.key));
        edit->setText(c.text);
        Leave(edit, c.reason);
        if (c.box == nullptr) {
            EXPECT_EQ(prompter_.shown().size(), boxes);
            continue;
        }
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        EXPECT_EQ(LastBox(), c.box);
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        EXPECT_EQ(edit->text().toStdString(), c.text);  // left as typed
    }
}

TEST_F(MtpDialogTest, OkRefusesAnythingButTwoHexDigitsAndWritesNothing) {
    struct Case {
        const char* key;
        const char* text;
        const char* box;
    };
    // "1G", " 1" and "-1" would all get through strtol, which skips leading space, takes a sign
    // and stops at the first bad character. The check therefore has to look at both characters and
    // not at a converted number.
    const Case cases[] = {
        {"SlaveAddress", "", "SlaveAddress,Please fill up 2 hex digits (00 to FF)"},
        {"STORAGE33", "7", "STORAGE33,Please fill up 2 hex digits (00 to FF)"},
        {"STORAGE50", "zz", "Storage50,Please fill up 2 hex digits (00 to FF)"},
        {"RELEASE50", "1G", "Release50,Please fill up 2 hex digits (00 to FF)"},
        {"BSTMOSandISOMOSReg", " 1", "BSTMOSandISOMOSReg,Please fill up 2 hex digits (00 to FF)"},
        {"CapcitorDetect", "-1", "CapcitorDetect,Please fill up 2 hex digits (00 to FF)"},
    };
    const std::string path = Config("FullProduction");
    const std::string before = Read(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new dialog for each case, so a bad text from the case before cannot cause this
        // refusal.
        auto dlg = Open(path);
        // A good change in an earlier field must not be written either.
        Field(*dlg, 0)->setText("11");
        Field(*dlg, Row(c.key))->setText(c.text);
        // A result that is still -1 afterwards shows that the refused OK ended the dialog neither
        // as accepted nor as rejected.
        dlg->setResult(-1);
        dlg->control<QPushButton>(ui::IDOK)->click();
        EXPECT_EQ(dlg->result(), -1);
        EXPECT_EQ(LastBox(), c.box);
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        EXPECT_EQ(Read(path), before);
    }
}

TEST_F(MtpDialogTest, HandEditedValuesAreSaidAtOpeningAndNeverWrittenBack) {
    const std::string path = WithCid({{"STORAGE33", "zz"},
                                      {"DetectTime", "456"},
                                      {"RegulatorReg", "F"},
                                      {"CAPHealthFAIL", "1"}});
    auto dlg = Open(path);
    // Four bad values give one box with a line for each, not four boxes.
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "WARNING");
    for (const char* line : {"[CID] STORAGE33: \"zz\" is not two hexadecimal digits\n",
                             "[CID] DetectTime: \"456\" is not two hexadecimal digits\n",
                             "[CID] RegulatorReg: \"F\" is not two hexadecimal digits\n",
                             "[CID] CAPHealthFAIL: \"1\" is not an entry of CAPHealthFAIL (0)\n"}) {
        EXPECT_NE(LastBox().find(line), std::string::npos) << line << LastBox();
    }
    // A value the field refuses shows the default and stays in the file.
    EXPECT_EQ(Field(*dlg, Row("STORAGE33"))->text().toStdString(), "7F");
    EXPECT_EQ(Field(*dlg, Row("DetectTime"))->text().toStdString(), "45");
    // The list has a single entry and the stored "1" matches none, so nothing is selected (-1).
    EXPECT_EQ(CapList(*dlg)->currentIndex(), -1);

    // OK refuses until the fields are fixed; CAPHealthFAIL without a choice stays 1.
    const std::string before = Read(path);
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_EQ(Read(path), before);
    // Correcting these two is enough for OK to succeed. DetectTime is not edited, so the file
    // keeps "456" although its field shows the default "45".
    Field(*dlg, Row("STORAGE33"))->setText("7f");
    Field(*dlg, Row("RegulatorReg"))->setText("0F");
    ASSERT_TRUE(dlg->OnOK());
    const Keys after = ReadKeys(path);
    EXPECT_EQ(Cid(after, "STORAGE33"), "7f");
    EXPECT_EQ(Cid(after, "DetectTime"), "456");
    EXPECT_EQ(Cid(after, "CAPHealthFAIL"), "1");
}

TEST_F(MtpDialogTest, CancelChangesNothing) {
    const std::string path = Config("FullProduction");
    const std::string before = Read(path);
    auto dlg = Open(path);
    // "99" is a valid register text, so only Cancel can explain why the file stays the same.
    Field(*dlg, Row("ApplicationReg"))->setText("99");
    dlg->control<QPushButton>(ui::IDCANCEL)->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(Read(path), before);
}

TEST_F(MtpDialogTest, ThePagesSetButtonOpensTheDialogAndTheSetCarriesItsValues) {
    flags_.ShowVARIZIzozavuCustomization = 1;
    auto page = MakeDialog();
    const std::string path = Config("FullProduction");
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* program = page->control<QCheckBox>(pp::IDC_PROGRAM_MTP);
    // click() toggles, so clicking a box that is already checked would switch MTP programming off
    // before the Set button is tested.
    if (!program->isChecked()) program->click();
    auto* set = page->control<QPushButton>(pp::IDC_MTP_SET);
    ASSERT_TRUE(set->isEnabled());
    // Queued before set->click(), which does not return until the modal dialog closes. Field() and
    // Row() are static, so the lambda captures nothing; a failed ASSERT leaves only the lambda,
    // not the test.
    QTimer::singleShot(0, [] {
        auto* dlg = dynamic_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        Field(*dlg, Row("ISOMOSReg"))->setText("A5");
        Field(*dlg, Row("RELEASE33"))->setText("0c");
        dlg->control<QPushButton>(ui::IDOK)->click();
    });
    set->click();
    EXPECT_EQ(Cid(ReadKeys(path), "ISOMOSReg"), "A5");
    // The page's options in memory follow the dialog at once, before any save or load: "A5"
    // becomes 0xA5 and "0c" becomes 0x0C, which is 12.
    EXPECT_EQ(page->Page().Options().ISOMOSReg, 0xA5);
    EXPECT_EQ(page->Page().Options().RELEASE33, 0x0C);

    // Round trip: the page's save keeps the dialog's keys, a load reads them back.
    page->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    // A fresh record, so the numbers below can only come from the file. SlaveAddress, which the
    // dialog was not asked to change, is compared as well.
    ConfigOptions loaded;
    LoadConfigFile(path, loaded, flags_);
    EXPECT_EQ(loaded.ISOMOSReg, 0xA5);
    EXPECT_EQ(loaded.RELEASE33, 0x0C);
    EXPECT_EQ(loaded.SlaveAddress, page->Page().Options().SlaveAddress);
}

// Were the two defaults to differ, a file without the key would show one value in the dialog and
// load as another. A key added to the dialog needs a [CID] row in the table and an entry here.
TEST(MtpDialogKeys, EveryKeyIsInTheKeyTableWithTheDialogsDefault) {
    const std::map<std::string, std::string> defaults = {
        {"SlaveAddress", "63"},   {"STORAGE33", "7F"},         {"ISOMOSReg", "64"},
        {"CapcitorDetect", "18"}, {"ApplicationReg", "34"},    {"STORAGE50", "7F"},
        {"RegulatorReg", "0F"},   {"DetectTime", "45"},        {"RELEASE33", "02"},
        {"RELEASE50", "17"},      {"BSTMOSandISOMOSReg", "16"}};
    for (const char* key : CMTPSettingDlg::SavedKeys()) {
        const ConfigKey* found = nullptr;
        // The scan does not stop at a match, so with two rows for one key the last would be
        // checked.
        for (const ConfigKey& row : ConfigKeyTable()) {
            if (row.section == std::string_view("CID") && row.key == std::string_view(key)) {
                found = &row;
            }
        }
        ASSERT_NE(found, nullptr) << key;
        // This key is a list choice with a numeric default and has no entry in defaults, where
        // at() would throw.
        if (std::string_view(key) == "CAPHealthFAIL") {
            EXPECT_EQ(found->intDefault, 0);
            continue;
        }
        EXPECT_EQ(found->encoding, ConfigEncoding::kHexByte) << key;
        EXPECT_EQ(std::string(found->textDefault), defaults.at(key)) << key;
    }
}

}  // namespace
}  // namespace pagetest
