// The "Set Copy Compare" dialog: the order list it builds from the stored
// pattern order, the choices it shows for stored values, what OK gives the
// caller and writes to the file, what it refuses, and the Parameter page's
// "Set" that keeps its values until the dialog is confirmed.
#include "settings/copy_compare_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/test_page_settings.h"
#include "engine/copy_compare.h"
#include "engine/port_object.h"
#include "settings/config_file.h"
#include "settings/config_writes.h"
#include "tests/settings_ui/dialog_answer.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using Dlg = CCopyCompareDlg;

// Patterns 1 to 14 with the three customised ones, and their files.
constexpr const char* kPatterns =
    "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n2=55\r\n3=FF\r\n4=00\r\n5=A5\r\n6=5A\r\n7=0F\r\n"
    "8=F0\r\n9=Customize1\r\n10=Customize2\r\n11=Customize3\r\n12=33\r\n13=CC\r\n14=96\r\n"
    "Customize1=/plant/pattern1.bin\r\nCustomize2=\r\nCustomize3=/plant/p3.bin\r\n";

// Stands in for the caller's words. The order comes first, so that Values{"0A3"} sets only it and
// leaves the other three at their defaults.
struct Values {
    std::string order;
    int32_t mode = 0;
    int32_t method = 0;
    int32_t lba = 64;
};

// Each test gives the dialog a Values record and a configuration, works the controls through
// clicks and then looks at the record, the file and the prompts. The dialogs run without a modal
// loop, so accept() and reject() are called directly, except in the test of the page's Set button.
class CopyCompareTest : public PageTest {
  protected:
    // The extra text lands at the end of [CopyCmpPattern] unless it opens a section of its own.
    std::string Patterns(const std::string& extra = "") {
        return dir_.write("Config/Patterns.ini", std::string(kPatterns) + extra);
    }
    // The dialog gets pointers into v and writes through them on OK, so v must outlive d; the
    // tests declare it first for that reason.
    static void Open(Dlg& d, Values& v, const std::string& config) {
        d.Open(&v.order, &v.mode, &v.method, &v.lba, config);
    }
    // Column 0 holds the row's index and column 1 the pattern's caption. Every cell needs an item,
    // as its text is read without a null check.
    static std::vector<std::string> Rows(const Dlg& d, int column) {
        std::vector<std::string> rows;
        auto* list = d.control<QTableWidget>(Dlg::IDC_ORDER_LIST);
        for (int r = 0; r < list->rowCount(); ++r)
            rows.push_back(list->item(r, column)->text().toStdString());
        return rows;
    }
    // A click takes the same path as the operator's, unlike setChecked, and does nothing on a
    // disabled button.
    static void Choose(Dlg& d, int id) { d.control<QRadioButton>(id)->click(); }
    static void Press(Dlg& d, int id) { d.control<QPushButton>(id)->click(); }
    static std::string LbaText(const Dlg& d) {
        return d.control<QLabel>(Dlg::IDC_LBA_TEXT)->text().toStdString();
    }
};

TEST_F(CopyCompareTest, TheStoredOrderBecomesRowsOfItsPatterns) {
    // Each character is one hexadecimal pattern number: 0 is the ramp, A is pattern 10 with the
    // caption Customize2, and 3 is the byte FF.
    Values v{"0A3"};
    Dlg d;
    Open(d, v, Patterns());
    EXPECT_EQ(Rows(d, 0), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"0 - 255", "Customize2", "0xFF"}));
    EXPECT_EQ(d.RowPatterns(), (std::vector<int>{0, 10, 3}));
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    // OK builds the order again from the rows, so an untouched list has to give back the text it
    // came from.
    d.accept();
    EXPECT_EQ(v.order, "0A3");
}

TEST_F(CopyCompareTest, StoredModeMethodAndLbaCountShowAsTheirChoices) {
    struct Case {
        int32_t mode, method, lba;
        int modeId, methodId, slider;
        const char* text;
        int32_t storedMode, storedMethod;
    };
    // The label counts half a KB for each LBA, so 7 shows as 3.5 KB. A mode outside 0 to 2 shows
    // as the third choice, a nonzero method as random, and a count of 0 or 200 as 128; note that 0
    // goes to the top of the slider and not to 1.
    const std::vector<Case> cases = {
        {0, 0, 7, Dlg::IDC_MODE_ONE_BYTE, Dlg::IDC_METHOD_SEQUENTIAL, 7, "3.5 KB", 0, 0},
        {1, 1, 1, Dlg::IDC_MODE_N_BYTES, Dlg::IDC_METHOD_RANDOM, 1, "0.5 KB", 1, 1},
        {2, 5, 128, Dlg::IDC_MODE_N_BYTES_STOP, Dlg::IDC_METHOD_RANDOM, 128, "64.0 KB", 2, 1},
        {7, -1, 0, Dlg::IDC_MODE_N_BYTES_STOP, Dlg::IDC_METHOD_RANDOM, 128, "64.0 KB", 2, 1},
        {-3, 0, 200, Dlg::IDC_MODE_N_BYTES_STOP, Dlg::IDC_METHOD_SEQUENTIAL, 128, "64.0 KB", 2, 0},
    };
    const std::string config = Patterns();
    for (const Case& c : cases) {
        Values v{"1", c.mode, c.method, c.lba};
        Dlg d;
        Open(d, v, config);
        EXPECT_TRUE(d.control<QRadioButton>(c.modeId)->isChecked()) << c.mode;
        EXPECT_TRUE(d.control<QRadioButton>(c.methodId)->isChecked()) << c.method;
        EXPECT_EQ(d.control<QSlider>(Dlg::IDC_LBA_SLIDER)->value(), c.slider) << c.lba;
        EXPECT_EQ(LbaText(d), c.text) << c.lba;
        // OK stores what the controls show, so a value out of range is replaced even when nobody
        // touched it: the mode 7, method -1 and count 0 come back as 2, 1 and 128.
        d.accept();
        EXPECT_EQ(v.mode, c.storedMode) << c.mode;
        EXPECT_EQ(v.method, c.storedMethod) << c.method;
        EXPECT_EQ(v.lba, c.slider) << c.lba;
    }
}

TEST_F(CopyCompareTest, AddRemoveAndClearKeepIndexesInOrder) {
    Values v{"12"};
    Dlg d;
    Open(d, v, Patterns());
    Press(d, Dlg::IDC_ADD);
    EXPECT_EQ(Rows(d, 1).size(), 2u) << "no pattern chosen: nothing added";
    // The button numbers are the pattern numbers, so this is pattern 14, the digit E, with the
    // byte 96.
    Choose(d, Dlg::IDC_PATTERN_FIRST + 14);
    Press(d, Dlg::IDC_ADD);
    Choose(d, Dlg::IDC_PATTERN_FIRST + 0);
    Press(d, Dlg::IDC_ADD);
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"0xAA", "0x55", "0x96", "0 - 255"}));
    auto* list = d.control<QTableWidget>(Dlg::IDC_ORDER_LIST);
    // Row 1 is 0x55. Taking it from the middle shows that the indexes behind it are counted again
    // and leave no gap.
    list->selectRow(1);
    Press(d, Dlg::IDC_REMOVE);
    EXPECT_EQ(Rows(d, 0), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"0xAA", "0x96", "0 - 255"}));
    // The table may keep a current row after a removal, so the selection is cleared to make sure
    // that Remove has nothing to act on.
    list->clearSelection();
    Press(d, Dlg::IDC_REMOVE);
    EXPECT_EQ(Rows(d, 1).size(), 3u) << "no row selected: nothing removed";
    d.accept();
    // Patterns 1, 14 and 0 in row order; pattern 2 went with its row.
    EXPECT_EQ(v.order, "1E0");

    Dlg e;
    // The second dialog starts from the order the first one stored, "1E0", so the empty result
    // comes from Clear All. An empty order is accepted by OK.
    Open(e, v, Patterns());
    Press(e, Dlg::IDC_CLEAR_ALL);
    e.accept();
    EXPECT_EQ(v.order, "");
}

// Two patterns holding the same value are still two patterns: each row
// stands for the one it was made from.
TEST_F(CopyCompareTest, PatternsWithTheSameCaptionKeepOneDigitPerRow) {
    const std::string config =
        dir_.write("Config/Twins.ini", "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n2=AA\r\n3=55\r\n");
    // Both rows show 0xAA, so the captions cannot tell them apart. Finding the digit by caption on
    // OK would give "111" or "222" instead of "211".
    Values v{"21"};
    Dlg d;
    Open(d, v, config);
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"0xAA", "0xAA"}));
    Choose(d, Dlg::IDC_PATTERN_FIRST + 1);
    Press(d, Dlg::IDC_ADD);
    d.accept();
    EXPECT_EQ(v.order, "211");
}

// Values of a hand-edited file that name no pattern are left out, never used
// to pick a button, and the operator is told each one.
TEST_F(CopyCompareTest, ValuesThatNameNoPatternAreRefusedWithTheirReasons) {
    const std::string config = dir_.write(
        "Config/Odd.ini",
        "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n2=ZZ\r\n3=1FF\r\n4=55\r\n9=Customize1\r\n");
    // Mixes every kind of bad character with good ones: separators and letters beyond F, the digit
    // F beyond the last pattern, and the digits 2 and 5, whose patterns are unreadable or absent.
    // Only 1, 4 and 9 remain.
    Values v{"1,F2G49x5"};
    Dlg d;
    Open(d, v, config);
    // All the reasons share one box, so the operator confirms once however many values are
    // dropped.
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "Set Copy Compare");
    // The unreadable pattern definitions come first, then the characters of the order from left to
    // right.
    EXPECT_EQ(LastBox(),
              "Some copy-compare values of " + config +
                  " are not used:"
                  "\r\n[CopyCmpPattern] 2=ZZ is no pattern byte (hexadecimal 00 to FF); pattern 2 "
                  "is not offered"
                  "\r\n[CopyCmpPattern] 3=1FF is no pattern byte (hexadecimal 00 to FF); pattern "
                  "3 is not offered"
                  "\r\nCOPYCOMPAREPATTERNORDER: ',' is not a hexadecimal digit; left out"
                  "\r\nCOPYCOMPAREPATTERNORDER: 'F' names no pattern (0 to E); left out"
                  "\r\nCOPYCOMPAREPATTERNORDER: '2' names pattern 2, which [CopyCmpPattern] does "
                  "not define; left out"
                  "\r\nCOPYCOMPAREPATTERNORDER: 'G' is not a hexadecimal digit; left out"
                  "\r\nCOPYCOMPAREPATTERNORDER: 'x' is not a hexadecimal digit; left out"
                  "\r\nCOPYCOMPAREPATTERNORDER: '5' names pattern 5, which [CopyCmpPattern] does "
                  "not define; left out");
    EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{"0xAA", "0x55", "Customize1"}));
    // Patterns 2 and 3 have unreadable values and pattern 5 has no key; for the operator all three
    // are simply not there.
    for (int k : {2, 3, 5}) EXPECT_TRUE(d.control(Dlg::IDC_PATTERN_FIRST + k)->isHidden()) << k;
    d.accept();
    // OK stores the cleaned order, so the characters that were left out do not come back at the
    // next opening.
    EXPECT_EQ(v.order, "149");
}

// A hand-edited [CopyCmpPattern] reads one way for the dialog and the run:
// the button the dialog shows for a pattern (or hides), the value the run's
// reader takes for it, and the bytes the run then writes for its character
// agree, and what is not used as it stands is told on the dialog.
TEST_F(CopyCompareTest, AHandEditedPatternReadsOneWayForTheDialogAndTheRun) {
    // Negative, so that neither marker can be taken for a pattern byte from 0 to 255.
    constexpr int kRamp = -2;  // the 0 - 255 pattern
    constexpr int kFile = -3;  // the pattern's file
    struct Case {
        int key;
        const char* stored;   // nullptr: no such key
        const char* caption;  // nullptr: the pattern is not offered
        int32_t runValue;
        int writes;  // a byte, kRamp or kFile; unused when not offered
        bool told;
    };
    // Pattern 0 is the ramp whatever its key says, and patterns 9 to 11 use their own file
    // whenever their key exists; other text there is only reported. The rest need one or two
    // hexadecimal digits, with or without 0x or 0X, and the caption keeps the digits as typed: "7"
    // shows as 0x7. A missing key is no mistake and is not reported as a bad value.
    const Case cases[] = {
        {0, "0-255", "0 - 255", 256, kRamp, false},
        {0, nullptr, "0 - 255", 256, kRamp, false},
        {0, "AA", "0 - 255", 256, kRamp, true},
        {0, "00", "0 - 255", 256, kRamp, true},
        {0, "Customize1", "0 - 255", 256, kRamp, true},
        {3, "5A", "0x5A", 0x5A, 0x5A, false},
        {3, "0xA5", "0xA5", 0xA5, 0xA5, false},
        {3, "0X3c", "0x3c", 0x3C, 0x3C, false},
        {3, "7", "0x7", 0x07, 0x07, false},
        {3, "0x", nullptr, kNoPattern, 0, true},
        {3, "0x0xAA", nullptr, kNoPattern, 0, true},
        {3, "1FF", nullptr, kNoPattern, 0, true},
        {3, "0x100", nullptr, kNoPattern, 0, true},
        {3, "ZZ", nullptr, kNoPattern, 0, true},
        {3, "AAjunk", nullptr, kNoPattern, 0, true},
        {3, "0-255", nullptr, kNoPattern, 0, true},
        {3, "Customize1", nullptr, kNoPattern, 0, true},
        {3, nullptr, nullptr, kNoPattern, 0, false},
        {12, "cc", "0xcc", 0xCC, 0xCC, false},
        {9, "Customize1", "Customize1", 257, kFile, false},
        {9, "AA", "Customize1", 257, kFile, true},
        {9, "0x55", "Customize1", 257, kFile, true},
        {10, "Customize2", "Customize2", 258, kFile, false},
        {11, "Customize1", "Customize3", 259, kFile, true},
        {11, nullptr, nullptr, kNoPattern, 0, false},
    };
    // The contents differ, and the first is longer than the others, so bytes taken from the wrong
    // file would not match.
    const std::string files[3] = {dir_.write("p1.bin", "first-file"),
                                  dir_.write("p2.bin", "second"), dir_.write("p3.bin", "third!")};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + "=" + (c.stored ? c.stored : "(missing)"));
        std::string text = "[CopyCmpPattern]\r\n";
        if (c.stored != nullptr) text += std::to_string(c.key) + "=" + c.stored + "\r\n";
        // All three names are present in every case, so a pattern that is not offered is missing
        // because of its own key and not for lack of a file.
        for (int i = 0; i < 3; ++i) {
            text += "Customize" + std::to_string(i + 1) + "=" + files[i] + "\r\n";
        }
        const std::string config = dir_.write("Config/Hand.ini", text);
        // The digit that an order uses for this pattern; the string covers the keys 0 to 14.
        const char digit = "0123456789ABCDE"[c.key];

        // The dialog, opened on an order of this one pattern.
        const size_t boxes = prompter_.shown().size();
        Values v{std::string(1, digit)};
        Dlg d;
        Open(d, v, config);
        auto* button = d.control<QRadioButton>(Dlg::IDC_PATTERN_FIRST + c.key);
        if (c.caption != nullptr) {
            EXPECT_FALSE(button->isHidden());
            EXPECT_EQ(button->text().toStdString(), c.caption);
            EXPECT_EQ(Rows(d, 1), (std::vector<std::string>{c.caption}));
            // A bad value of an offered pattern costs exactly one box, and a good one costs none.
            EXPECT_EQ(prompter_.shown().size(), boxes + (c.told ? 1 : 0)) << LastBox();
        } else {
            EXPECT_TRUE(button->isHidden());
            EXPECT_TRUE(Rows(d, 1).empty()) << "the order's pattern is left out";
            // One box appears even for a missing key that is not reported itself, because the
            // order opened here names a pattern that is not offered.
            ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        }
        // Every case marked as told has a stored text. The line below depends on that, since a
        // null pointer cannot be added to a std::string.
        if (c.told) {
            ASSERT_GT(prompter_.shown().size(), boxes);
            EXPECT_NE(LastBox().find("[CopyCmpPattern] " + std::to_string(c.key) + "=" + c.stored),
                      std::string::npos)
                << LastBox();
        }
        // Closed without OK, so the run's reader below gets the file exactly as it was written by
        // hand.
        d.reject();

        // The run's reader, and what the run writes for the pattern's character.
        CopyCompareRecord record;
        LoadCopyComparePattern(config.c_str(), record);
        EXPECT_EQ(record.patterns[c.key], c.runValue);
        // A pattern that is not offered has no expected bytes; its value from the reader is the
        // whole check.
        if (c.caption == nullptr) continue;
        PortImageRecord image;
        for (int i = 0; i < kCopyPatternCount; ++i) {
            image.patternValues[i] = static_cast<uint32_t>(record.patterns[i]);
        }
        // Only the configuration is handed over, not the names of the pattern files; those have to
        // be found through its Customize keys.
        std::snprintf(image.configPath, sizeof image.configPath, "%s", config.c_str());
        std::vector<uint8_t> written(512, 0);
        uint8_t last = 0;
        ASSERT_EQ(FillCopyComparePattern(image, digit, written.data(), written.size(), &last), 0u);
        std::vector<uint8_t> expected(written.size());
        // Keys 9, 10 and 11 stand for the files at index 0, 1 and 2.
        const std::string file = c.key >= 9 && c.key <= 11 ? Read(files[c.key - 9]) : "";
        for (size_t i = 0; i < expected.size(); ++i) {
            // The ramp starts over after 255, so byte 256 is 0 again. A file shorter than the
            // buffer repeats: the 10 bytes of "first-file" put an 'f' at byte 10 as well.
            expected[i] = c.writes == kRamp   ? static_cast<uint8_t>(i)
                          : c.writes == kFile ? static_cast<uint8_t>(file[i % file.size()])
                                              : static_cast<uint8_t>(c.writes);
        }
        EXPECT_EQ(written, expected);
    }
}

TEST_F(CopyCompareTest, OkWritesTheThreeFileNamesHiddenOnesIncludedAndNothingElse) {
    // Pattern 10 is not offered: its edit and button are hidden, its name kept.
    const std::string config =
        dir_.write("Config/Files.ini",
                   "[TEST]\r\nCOPYCOMPARE=1\r\n[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n"
                   "9=Customize1\r\n11=Customize3\r\nCustomize2=/plant/hidden.bin\r\n");
    const Keys before = ReadKeys(config);
    Values v{"1", 0, 0, 16};
    Dlg d;
    Open(d, v, config);
    EXPECT_FALSE(d.control(Dlg::IDC_CUSTOMIZE_FIRST)->isHidden());
    EXPECT_TRUE(d.control(Dlg::IDC_CUSTOMIZE_FIRST + 1)->isHidden());
    EXPECT_TRUE(d.control(Dlg::IDC_BROWSE_FIRST + 1)->isHidden());
    // The hidden edit must be filled all the same. OK writes all three names, so an edit left
    // empty would wipe the stored one.
    EXPECT_EQ(d.control<QLineEdit>(Dlg::IDC_CUSTOMIZE_FIRST + 1)->text(), "/plant/hidden.bin");
    // The answer to the file prompt is queued before the press, because the press asks for it
    // straight away.
    prompter_.queuePath(dir_ / "p1.bin");
    Press(d, Dlg::IDC_BROWSE_FIRST);
    d.control<QLineEdit>(Dlg::IDC_CUSTOMIZE_FIRST + 2)->setText("/plant/third.bin");
    d.accept();

    // Starting from all the keys read before and changing two catches a lost or an added key as
    // well as a wrong value.
    Keys expected = before;
    expected["[CopyCmpPattern] Customize1"] = dir_ / "p1.bin";
    expected["[CopyCmpPattern] Customize3"] = "/plant/third.bin";
    EXPECT_EQ(ReadKeys(config), expected);
    for (const char* key : {"Customize1", "Customize2", "Customize3"}) {
        const ConfigKey* row = FindConfigKey("CopyCmpPattern", key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_STREQ(row->textDefault, "") << key;
    }
}

TEST_F(CopyCompareTest, CancelChangesNeitherTheFileNorTheCallersValues) {
    const std::string config = Patterns();
    const std::string text = Read(config);
    // Every value differs from what is chosen below, so a control that wrote through to the caller
    // before OK would be noticed.
    Values v{"03", 1, 1, 32};
    Dlg d;
    Open(d, v, config);
    Choose(d, Dlg::IDC_PATTERN_FIRST + 5);
    Press(d, Dlg::IDC_ADD);
    Choose(d, Dlg::IDC_MODE_ONE_BYTE);
    Choose(d, Dlg::IDC_METHOD_SEQUENTIAL);
    d.control<QSlider>(Dlg::IDC_LBA_SLIDER)->setValue(9);
    prompter_.queuePath(dir_ / "other.bin");
    // A browsed name goes into the edit only; the file on disk must not change until OK.
    Press(d, Dlg::IDC_BROWSE_FIRST + 2);
    d.reject();
    EXPECT_EQ(Read(config), text);
    EXPECT_EQ(v.order, "03");
    EXPECT_EQ(v.mode, 1);
    EXPECT_EQ(v.method, 1);
    EXPECT_EQ(v.lba, 32);
}

TEST_F(CopyCompareTest, RefusalsSayWhyAndChangeNothing) {
    // The folder does not exist, so the file cannot be created; 3 is the Windows code for a path
    // that is not found.
    const std::string missing = dir_ / "NoSuchFolder/x.ini";
    std::string full;
    // Runs through the digits 0 to E, all of them defined in the patterns file, so opening leaves
    // none out and the list is filled to its limit.
    for (size_t i = 0; i < kPatternOrderMaxChars; ++i) full += "0123456789ABCDE"[i % 15];
    // 301 characters, over the limit of 259.
    const std::string longPath = "/" + std::string(300, 'q');
    struct Case {
        const char* name;
        std::string config;
        std::string order;
        std::function<void(Dlg&)> act;
        std::string text;
    };
    // The first case uses the order "0" because pattern 0 is offered even without a key. Another
    // pattern would be left out at opening, and its message would add a second box.
    const std::vector<Case> cases = {
        {"a file that cannot be written", missing, "0", [](Dlg& d) { d.accept(); },
         NotSavedText(missing, "Can't write " + missing + ", error 3")},
        {"an order as long as its readers keep", Patterns(), full,
         [](Dlg& d) {
             Choose(d, Dlg::IDC_PATTERN_FIRST + 1);
             Press(d, Dlg::IDC_ADD);
         },
         "The pattern order holds at most 255 patterns."},
        {"a pattern file path longer than a reader keeps", Patterns(), "1",
         [&](Dlg& d) {
             prompter_.queuePath(longPath);
             Press(d, Dlg::IDC_BROWSE_FIRST);
         },
         "The path of the pattern file is longer than 259 characters:\r\n" + longPath},
    };
    for (const Case& c : cases) {
        const Keys before = ReadKeys(c.config);
        Values v{c.order, 1, 0, 8};
        // Taken before Open, so the single box demanded below also shows that opening raised none
        // of its own.
        const size_t boxes = prompter_.shown().size();
        Dlg d;
        Open(d, v, c.config);
        // The rows and the file name are kept from before the refused action, to show that it left
        // no half-made change in the dialog.
        const std::vector<std::string> rows = Rows(d, 1);
        const QString file = d.control<QLineEdit>(Dlg::IDC_CUSTOMIZE_FIRST)->text();
        d.setResult(-1);
        c.act(d);
        EXPECT_EQ(d.result(), -1) << c.name << ": the dialog stays open";
        ASSERT_EQ(prompter_.shown().size(), boxes + 1) << c.name;
        EXPECT_EQ(LastBox(), c.text) << c.name;
        EXPECT_EQ(ReadKeys(c.config), before) << c.name;
        EXPECT_EQ(v.order, c.order) << c.name;
        EXPECT_EQ(Rows(d, 1), rows) << c.name;
        EXPECT_EQ(d.control<QLineEdit>(Dlg::IDC_CUSTOMIZE_FIRST)->text(), file) << c.name;
    }
    // The refused write must not leave a new file behind either.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// The page's "Set" opens the dialog on the page's words; Cancel puts nothing
// in them, OK does, the page's save writes them, and a load reads them back
// with the file names the dialog wrote.
TEST_F(CopyCompareTest, ThePageSetButtonRunsTheDialogAndThePageSaveStoresItsValues) {
    // The configuration is chosen before the page is made, as the page takes it up when it starts.
    SelectAtStart("CopyCompare");
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* set = page->control<QPushButton>(pp::IDC_COPY_SET);
    ASSERT_TRUE(set->isEnabled());
    const std::string config = Config("CopyCompare");
    // A copy, not a reference, so the later comparisons are against the words as first loaded.
    const ConfigOptions before = page->Page().Options();
    ASSERT_EQ(before.COPYCOMPAREPATTERNORDER, "01234");
    const std::string text = Read(config);

    // Set up before the click, which returns only when the dialog has closed. The order, the mode
    // and a file name are all changed, so that Cancel has something of each kind to drop.
    WhenShown<Dlg>([](Dlg& d) {
        EXPECT_EQ(d.RowPatterns(), (std::vector<int>{0, 1, 2, 3, 4}));
        Press(d, Dlg::IDC_CLEAR_ALL);
        Choose(d, Dlg::IDC_MODE_N_BYTES_STOP);
        d.control<QLineEdit>(Dlg::IDC_CUSTOMIZE_FIRST)->setText("/plant/c1.bin");
        Press(d, ui::IDCANCEL);
    });
    set->click();
    EXPECT_EQ(page->Page().Options().COPYCOMPAREPATTERNORDER, "01234");
    // COPYCOMPAREFAILCOUNT is the word that holds the dialog's mode.
    EXPECT_EQ(page->Page().Options().COPYCOMPAREFAILCOUNT, before.COPYCOMPAREFAILCOUNT);
    EXPECT_EQ(Read(config), text) << "Cancel writes nothing";

    WhenShown<Dlg>([](Dlg& d) {
        // Row 0 is pattern 0, so "01234" becomes "1234", and adding pattern 2 at the end gives
        // "12342".
        d.control<QTableWidget>(Dlg::IDC_ORDER_LIST)->selectRow(0);
        Press(d, Dlg::IDC_REMOVE);
        Choose(d, Dlg::IDC_PATTERN_FIRST + 2);
        Press(d, Dlg::IDC_ADD);
        Choose(d, Dlg::IDC_MODE_N_BYTES_STOP);
        Choose(d, Dlg::IDC_METHOD_RANDOM);
        d.control<QSlider>(Dlg::IDC_LBA_SLIDER)->setValue(16);
        d.control<QLineEdit>(Dlg::IDC_CUSTOMIZE_FIRST)->setText("/plant/c1.bin");
        Press(d, ui::IDOK);
    });
    set->click();
    EXPECT_EQ(page->Page().Options().COPYCOMPAREPATTERNORDER, "12342");
    // The two kinds of value travel differently: OK writes the file names to the configuration at
    // once, while the order, mode, method and count go to the page's words and wait for its save.
    EXPECT_EQ(ReadKeys(config).at("[CopyCmpPattern] Customize1"), "/plant/c1.bin");
    EXPECT_EQ(ReadKeys(config).at("[TEST] COPYCOMPAREPATTERNORDER"), "01234")
        << "the order reaches the file with the page's save";

    page->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ASSERT_EQ(page->Page().ConfigSaved(), 1) << LastBox();
    ConfigOptions loaded;
    LoadConfigFile(config, loaded, flags_);
    EXPECT_EQ(loaded.COPYCOMPAREPATTERNORDER, "12342");
    // The third mode is stored as 2, and the random method as 1 in the word below.
    EXPECT_EQ(loaded.COPYCOMPAREFAILCOUNT, 2);
    EXPECT_EQ(loaded.COPYCOMPARERANDOM, 1);
    EXPECT_EQ(loaded.COPYCOMPARELBACOUNT, 16);
    // The name was written by the dialog and not by the page, so this fails if the page's save
    // puts an older name back over it.
    EXPECT_STREQ(loaded.Customize1, "/plant/c1.bin");
    // The dialog has no part in this word, so the save must carry it through unchanged.
    EXPECT_EQ(loaded.COPYCOMPAREPERCENTAGE, before.COPYCOMPAREPERCENTAGE);
}

}  // namespace
}  // namespace pagetest
