// The QC settings file in its two dialects: what each writes, how each reads
// the other's files, the values it refuses or names, the capacity tables and
// the listing of the QC folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pages/qc_settings_file.h"
#include "platform/ini.h"
#include "sim/kit/settings_kit.h"
#include "tests/support/program_folder.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qcfile;
using testsupport::TempDir;

// Items 1, 4 and 7 are off and the rest on, so a shifted item number shows. The model name fills
// its 40 characters and the firmware version its 8, which proves that full fields survive without
// losing their last character.
QcSettings TestSample() {
    QcSettings s;
    s.Dialect = QcDialect::kTest;
    for (int i = 0; i < kTestItemCount; ++i) s.Items.Item[i] = i % 3 == 0 ? 0 : 1;
    SetModelName(s.Config, "MASTREL SSD 2048GB WITH A FORTY CHAR NAM");
    SetSerialNumber(s.Config, "QC##########0000001");
    SetFwVersion(s.Config, "FW1.2.3A");
    s.Config.DiskSizeType = 1;
    // Larger than a signed 32-bit number can hold, so both the writing and the reading of CAPACITY
    // must treat it as unsigned.
    s.Config.Capacity = 4'000'797'360u;  // needs all 32 bits unsigned
    s.Config.BadBlockLimit = 9999;
    s.Config.SataSpeed = 2;
    s.Config.Ncq = 1;
    // The highest DRAM index that a load accepts; 8 is named as a problem.
    s.Config.DramSize = 7;
    return s;
}

// Starts from the dialog's defaults, so its model name, serial number and firmware version are the
// default texts. The numbers set here stay within the Tool's own, partly narrower, ranges.
QcSettings ToolSample() {
    QcSettings s = QcToolDialogDefaults();
    for (int i = 0; i < kToolItemCount; ++i) s.Items.Item[i] = 1;
    s.Config.DiskSizeType = 1;
    // The last index of the Tool's 14-entry size list, not a number of sectors as it would be for
    // a QC Test file with the same DISKSIZETYPE.
    s.Config.Capacity = 13;
    // The Tool accepts limits up to 999, while the QC Test sample above carries 9999.
    s.Config.BadBlockLimit = 999;
    s.Config.SataSpeed = 1;
    s.Config.Ncq = 0;
    s.Config.DramSize = 5;
    s.FlashMode = 1;
    return s;
}

// Compares the values but not the Dialect, so callers that care check it themselves. The items run
// to kMaxItemCount, which also catches one that is set beyond its dialect's range.
void ExpectSameSettings(const QcSettings& a, const QcSettings& b) {
    for (int i = 0; i < kMaxItemCount; ++i) EXPECT_EQ(a.Items.Item[i], b.Items.Item[i]) << i;
    EXPECT_STREQ(a.Config.ModelName, b.Config.ModelName);
    EXPECT_STREQ(a.Config.SerialNumber, b.Config.SerialNumber);
    EXPECT_STREQ(a.Config.FwVersion, b.Config.FwVersion);
    EXPECT_EQ(a.Config.DiskSizeType, b.Config.DiskSizeType);
    EXPECT_EQ(a.Config.Capacity, b.Config.Capacity);
    EXPECT_EQ(a.Config.BadBlockLimit, b.Config.BadBlockLimit);
    EXPECT_EQ(a.Config.SataSpeed, b.Config.SataSpeed);
    EXPECT_EQ(a.Config.Ncq, b.Config.Ncq);
    EXPECT_EQ(a.Config.DramSize, b.Config.DramSize);
    EXPECT_EQ(a.FlashMode, b.FlashMode);
}

// Joins the problems into one text, both to print when an expectation fails and to search for a
// phrase.
std::string Messages(const std::vector<QcProblem>& problems) {
    std::string all;
    for (const QcProblem& p : problems) all += p.key + ": " + p.message + "\n";
    return all;
}

TEST(QcFileTest, EachDialectWritesItsKeysInItsOrderAndReadsThemBack) {
    TempDir dir;
    struct Case {
        QcSettings settings;
        const char* text;
    };
    // The expected texts are compared byte for byte, with their CRLF line ends and the blank line
    // between the sections. The dialects differ at the end of [QCCONFIG]: QC Test writes NCQ,
    // DRAMSIZE, while QC Tool writes DRAMSIZE, FLASHMODE, NCQ. ITEM9 and FLASHMODE appear only in
    // the Tool's file.
    const Case cases[] = {
        {TestSample(),
         "[QCCHECK]\r\nITEM1=0\r\nITEM2=1\r\nITEM3=1\r\nITEM4=0\r\nITEM5=1\r\nITEM6=1\r\n"
         "ITEM7=0\r\nITEM8=1\r\n\r\n[QCCONFIG]\r\nMODELNAME=MASTREL SSD 2048GB WITH A FORTY CHAR "
         "NAM\r\nSN=QC##########0000001\r\nFWVERSION=FW1.2.3A\r\nBADBLOCK=9999\r\nSATASPEED=2\r\n"
         "DISKSIZETYPE=1\r\nCAPACITY=4000797360\r\nNCQ=1\r\nDRAMSIZE=7\r\n"},
        {ToolSample(),
         "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM3=1\r\nITEM4=1\r\nITEM5=1\r\nITEM6=1\r\n"
         "ITEM7=1\r\nITEM8=1\r\nITEM9=1\r\n\r\n[QCCONFIG]\r\nMODELNAME=USB DISK\r\n"
         "SN=AA0123456789999\r\nFWVERSION=20080112\r\nBADBLOCK=999\r\nSATASPEED=1\r\n"
         "DISKSIZETYPE=1\r\nCAPACITY=13\r\nDRAMSIZE=5\r\nFLASHMODE=1\r\nNCQ=0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DialectName(c.settings.Dialect));
        const std::string path = dir / (std::string(DialectName(c.settings.Dialect)) + ".ini");
        std::string failure;
        // A save returns 1 on success and 0 on failure, with the reason in failure.
        ASSERT_EQ(SaveQcSettings(path, c.settings, &failure), 1) << failure;
        EXPECT_EQ(TempDir::read(path), c.text);

        QcSettings back;
        const QcLoadResult r = LoadQcSettings(path, c.settings.Dialect, back);
        EXPECT_TRUE(r.fileFound);
        EXPECT_FALSE(r.dialectMismatch);
        // writtenIn is empty when the file does not tell which page made it, so it is checked
        // before it is dereferenced.
        ASSERT_TRUE(r.writtenIn.has_value());
        EXPECT_EQ(*r.writtenIn, c.settings.Dialect);
        EXPECT_TRUE(r.problems.empty()) << Messages(r.problems);
        EXPECT_EQ(back.Dialect, c.settings.Dialect);
        ExpectSameSettings(back, c.settings);
    }
}

TEST(QcFileTest, ASaveOverAnOlderFileKeepsItsOtherLinesAndReplacesTheValues) {
    TempDir dir;
    // The sections stand in the opposite order to a fresh save, and both hold a key that the save
    // has to replace: SN, and ITEM2, which goes from 0 to 1.
    const std::string path = dir.write(
        "old.ini",
        "; made by hand\r\n[QCCONFIG]\r\nSN=OLD\r\nNOTE=keep me\r\n[QCCHECK]\r\nITEM2=0\r\n");
    ASSERT_EQ(SaveQcSettings(path, TestSample()), 1);
    const testsupport::RawIni file = testsupport::RawIni::Load(path);
    EXPECT_EQ(file.GetString("QCCONFIG", "NOTE"), "keep me");
    EXPECT_EQ(file.GetString("QCCONFIG", "SN"), "QC##########0000001");
    EXPECT_EQ(file.GetInt("QCCHECK", "ITEM2", -1), 1);
    // rfind with position 0 can match only at the very start, so this checks that the hand-written
    // first line is still the first.
    EXPECT_EQ(TempDir::read(path).rfind("; made by hand\r\n", 0), 0u);
}

// A file of one page read by the other: values load one by one with the
// reader's meanings, and the mix-up is said.
TEST(QcFileTest, AFileOfTheOtherDialectLoadsValueByValueAndIsNamed) {
    TempDir dir;
    QcSettings tool = ToolSample();
    // Clears the nine items that ToolSample turned on, so just the one set next can show up under
    // the other dialect.
    tool.Items = {};
    tool.Items.Item[6] = 1;  // Tool ITEM7: DRAM size
    tool.Items.Item[7] = 0;  // Tool ITEM8: flash mode
    tool.Config.DiskSizeType = 0;
    tool.Config.Capacity = 5;  // default list: 8 GB; an IDEMA code it is 2048 GB
    const std::string toolPath = dir / "tool.ini";
    // Goes through although Capacity is an index, because the capacity item is off and the value
    // lies within the Tool's list anyway.
    ASSERT_EQ(SaveQcSettings(toolPath, tool), 1);

    QcSettings asTest;
    // The caller names the dialect to read with; the file's own one is only reported. A mismatch
    // does not stop the load, and the values arrive all the same.
    QcLoadResult r = LoadQcSettings(toolPath, QcDialect::kTest, asTest);
    EXPECT_TRUE(r.dialectMismatch);
    ASSERT_TRUE(r.writtenIn.has_value());
    EXPECT_EQ(*r.writtenIn, QcDialect::kTool);
    EXPECT_NE(Messages(r.problems).find("written by the QC Tool page"), std::string::npos)
        << Messages(r.problems);
    // ITEM7=1 keeps its number but changes its meaning: the DRAM item for the Tool, the NCQ item
    // for QC Test. ITEM8=0 leaves the DRAM size unchecked here.
    EXPECT_TRUE(asTest.IsChecked(QcCheck::kNcq));  // the Tool's DRAM item
    EXPECT_FALSE(asTest.IsChecked(QcCheck::kDramSize));
    EXPECT_FALSE(asTest.IsChecked(QcCheck::kFlashMode));
    EXPECT_EQ(asTest.Config.Capacity, 5u);
    // The [QCCONFIG] values are found by key name, so DRAMSIZE arrives unchanged even though its
    // item number differs between the dialects.
    EXPECT_EQ(asTest.Config.DramSize, tool.Config.DramSize);
    EXPECT_EQ(asTest.Items.Item[8], 0);  // ITEM9 is not a QC Test item

    QcSettings test = TestSample();
    test.Items = {};
    test.Items.Item[6] = 1;  // Test ITEM7: NCQ
    test.Items.Item[7] = 1;  // Test ITEM8: DRAM size
    const std::string testPath = dir / "test.ini";
    ASSERT_EQ(SaveQcSettings(testPath, test), 1);

    QcSettings asTool;
    r = LoadQcSettings(testPath, QcDialect::kTool, asTool);
    EXPECT_TRUE(r.dialectMismatch);
    EXPECT_NE(Messages(r.problems).find("written by the QC Test page"), std::string::npos)
        << Messages(r.problems);
    // The same shift the other way: ITEM7 and ITEM8, saved as NCQ and DRAM size, turn on the
    // Tool's DRAM size and flash mode.
    EXPECT_TRUE(asTool.IsChecked(QcCheck::kDramSize));
    EXPECT_TRUE(asTool.IsChecked(QcCheck::kFlashMode));
    EXPECT_FALSE(asTool.IsChecked(QcCheck::kNcq));  // no ITEM9 in a QC Test file
    // A QC Test file has no FLASHMODE key, and without defaults passed in a missing number reads
    // as 0. The flash mode item is on all the same, as the line above shows.
    EXPECT_EQ(asTool.FlashMode, 0);
}

TEST(QcFileTest, MissingFilesAndKeysReadAsNothingChecked) {
    TempDir dir;
    QcSettings s = TestSample();  // a load clears what was there
    // A missing file is told by fileFound alone; it adds no problem, so callers have to look at
    // the flag.
    QcLoadResult r = LoadQcSettings(dir / "none.ini", QcDialect::kTest, s);
    EXPECT_FALSE(r.fileFound);
    EXPECT_FALSE(r.writtenIn.has_value());
    EXPECT_TRUE(r.problems.empty());
    // A default QcSettings has nothing checked and empty values; the sample's old contents must
    // not show through.
    ExpectSameSettings(s, QcSettings{});

    // Only ITEM1: the model name is checked against an empty expectation,
    // and nothing tells which page made the file.
    const std::string path = dir.write("item1.ini", "[QCCHECK]\nITEM1=1\n");
    r = LoadQcSettings(path, QcDialect::kTest, s);
    EXPECT_TRUE(r.fileFound);
    EXPECT_FALSE(r.writtenIn.has_value());
    // With no known writer there is nothing to disagree with, so the mismatch stays false.
    EXPECT_FALSE(r.dialectMismatch);
    EXPECT_TRUE(r.problems.empty()) << Messages(r.problems);
    EXPECT_TRUE(s.IsChecked(QcCheck::kModelName));
    EXPECT_STREQ(s.Config.ModelName, "");
    for (QcCheck c :
         {QcCheck::kSerialNumber, QcCheck::kCapacity, QcCheck::kNcq, QcCheck::kDramSize}) {
        EXPECT_FALSE(s.IsChecked(c));
    }

    // The QC Tool dialog's first look at a file that lacks keys: its defaults stay.
    const QcSettings defaults = QcToolDialogDefaults();
    // The last argument supplies the values for keys the file lacks. SN comes from the file, the
    // other two texts from the defaults; without that argument a missing text is empty, as with
    // the model name above.
    r = LoadQcSettings(dir.write("partial.ini", "[QCCONFIG]\nSN=XY1\n"), QcDialect::kTool, s,
                       &defaults);
    EXPECT_STREQ(s.Config.SerialNumber, "XY1");
    EXPECT_STREQ(s.Config.ModelName, "USB DISK");
    EXPECT_STREQ(s.Config.FwVersion, "20080112");
}

// A value outside what its key allows is named, and only where its item is on.
TEST(QcFileTest, ValuesOutOfRangeAreNamedWhenTheirItemIsChecked) {
    // Each text turns on at most one item, so an out-of-range value can be tied to the item that
    // makes it matter.
    struct Case {
        const char* name;
        QcDialect dialect;
        const char* text;
        const char* problemKey;  // nullptr: no problem
    };
    // A range is checked on the number as written, before it is stored. DISKSIZETYPE=256 would be
    // 0 in eight bits and so pass as the IDEMA type. A missing key counts as 0, which is a valid
    // type but not a valid IDEMA code, so ITEM6 alone already names CAPACITY.
    const Case cases[] = {
        {"IDEMA code 40", QcDialect::kTest,
         "[QCCHECK]\nITEM6=1\n[QCCONFIG]\nDISKSIZETYPE=0\nCAPACITY=40\n", "[QCCONFIG] CAPACITY"},
        {"IDEMA code 0 (key missing)", QcDialect::kTest, "[QCCHECK]\nITEM6=1\n",
         "[QCCONFIG] CAPACITY"},
        {"code 40 with the capacity unchecked", QcDialect::kTest,
         "[QCCHECK]\nITEM6=0\n[QCCONFIG]\nCAPACITY=40\n", nullptr},
        {"sector count beyond 2^31", QcDialect::kTest,
         "[QCCHECK]\nITEM6=1\n[QCCONFIG]\nDISKSIZETYPE=1\nCAPACITY=4000797360\n", nullptr},
        {"sector count 0", QcDialect::kTest,
         "[QCCHECK]\nITEM6=1\n[QCCONFIG]\nDISKSIZETYPE=1\nCAPACITY=0\n", "[QCCONFIG] CAPACITY"},
        {"disk-size type 256 (0 in eight bits)", QcDialect::kTest,
         "[QCCHECK]\nITEM6=1\n[QCCONFIG]\nDISKSIZETYPE=256\nCAPACITY=1\n",
         "[QCCONFIG] DISKSIZETYPE"},
        {"negative bad-block limit", QcDialect::kTest,
         "[QCCHECK]\nITEM4=1\n[QCCONFIG]\nBADBLOCK=-1\n", "[QCCONFIG] BADBLOCK"},
        {"four-digit limit in the Tool", QcDialect::kTool,
         "[QCCHECK]\nITEM4=1\n[QCCONFIG]\nBADBLOCK=1000\n", "[QCCONFIG] BADBLOCK"},
        {"SATA speed 3", QcDialect::kTest, "[QCCHECK]\nITEM5=1\n[QCCONFIG]\nSATASPEED=3\n",
         "[QCCONFIG] SATASPEED"},
        {"NCQ 2 (Test ITEM7)", QcDialect::kTest, "[QCCHECK]\nITEM7=1\n[QCCONFIG]\nNCQ=2\n",
         "[QCCONFIG] NCQ"},
        {"NCQ 2 under Tool ITEM7, which is the DRAM item", QcDialect::kTool,
         "[QCCHECK]\nITEM7=1\n[QCCONFIG]\nNCQ=2\n", nullptr},
        {"DRAM index 8", QcDialect::kTest, "[QCCHECK]\nITEM8=1\n[QCCONFIG]\nDRAMSIZE=8\n",
         "[QCCONFIG] DRAMSIZE"},
        {"flash mode 2", QcDialect::kTool, "[QCCHECK]\nITEM8=1\n[QCCONFIG]\nFLASHMODE=2\n",
         "[QCCONFIG] FLASHMODE"},
        {"Tool size index 14", QcDialect::kTool, "[QCCHECK]\nITEM6=1\n[QCCONFIG]\nCAPACITY=14\n",
         "[QCCONFIG] CAPACITY"},
        {"item 2", QcDialect::kTest, "[QCCHECK]\nITEM3=2\n", "[QCCHECK] ITEM3"},
        {"bad-block limit not a number", QcDialect::kTest,
         "[QCCHECK]\nITEM4=1\n[QCCONFIG]\nBADBLOCK=12abc\n", "[QCCONFIG] BADBLOCK"},
        {"model name of 41 characters", QcDialect::kTest,
         "[QCCHECK]\nITEM1=1\n[QCCONFIG]\nMODELNAME=12345678901234567890123456789012345678901\n",
         "[QCCONFIG] MODELNAME"},
        {"serial number of 21 characters, unchecked", QcDialect::kTest,
         "[QCCONFIG]\nSN=123456789012345678901\n", nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QcSettings s;
        const QcLoadResult r = LoadQcSettings(dir.write("case.ini", c.text), c.dialect, s);
        // These cases hold a value that would be refused elsewhere but is harmless here: its item
        // is off, its item number means another check in this dialect, or the type makes it a
        // sector count.
        if (c.problemKey == nullptr) {
            EXPECT_TRUE(r.problems.empty()) << Messages(r.problems);
            continue;
        }
        // One bad value gives exactly one problem. ASSERT is needed because the next lines read
        // problems[0].
        ASSERT_EQ(r.problems.size(), 1u) << Messages(r.problems);
        EXPECT_EQ(r.problems[0].key, c.problemKey);
        // The message repeats the section and key, so it can be shown without the key beside it.
        EXPECT_NE(r.problems[0].message.find(c.problemKey), std::string::npos);
    }
}

TEST(QcFileTest, TextsLoadCutToTheirFieldsAndValuesAsWritten) {
    TempDir dir;
    QcSettings s;
    LoadQcSettings(dir.write("long.ini",
                             "[QCCONFIG]\nMODELNAME=1234567890123456789012345678901234567890XYZ\n"
                             "SN=ABCDEFGHIJKLMNOPQRSTUV\nFWVERSION=123456789\nCAPACITY=40\n"
                             "DISKSIZETYPE=257\n"),
                   QcDialect::kTest, s);
    // Cut to 40 characters, so XYZ is lost. The serial number is cut to 20, dropping U and V, and
    // the firmware version to 8, dropping the 9.
    EXPECT_STREQ(s.Config.ModelName, "1234567890123456789012345678901234567890");
    EXPECT_STREQ(s.Config.SerialNumber, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(s.Config.FwVersion, "12345678");
    // 40 is not an IDEMA code, yet the load keeps it and does not replace it, so the caller sees
    // what the file says.
    EXPECT_EQ(s.Config.Capacity, 40u);
    // 257 is 256 + 1, so eight bits leave 1.
    EXPECT_EQ(s.Config.DiskSizeType, 1);  // kept in eight bits, as the record holds it
}

TEST(QcFileTest, ASaveOfValuesOutOfRangeWritesNothingAndSaysWhy) {
    TempDir dir;
    QcSettings s = TestSample();
    // TestSample holds a sector count under type 1. With type 0 the same field is read as an IDEMA
    // code, and those end at 31.
    s.Config.DiskSizeType = 0;
    s.Config.Capacity = 32;  // no IDEMA code
    std::string failure;
    const std::string path = dir / "bad.ini";
    EXPECT_EQ(SaveQcSettings(path, s, &failure), 0);
    // The values are checked before the file is opened, so a refused save leaves no empty or
    // half-written file.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(failure.find("[QCCONFIG] CAPACITY 32 is outside 1..31"), std::string::npos)
        << failure;

    // The same value with the capacity unchecked is no one's concern.
    s.Items.Item[5] = 0;
    // The code 32 is still in the settings; with ITEM6 off its range is not checked, and the save
    // goes through.
    EXPECT_EQ(SaveQcSettings(path, s, &failure), 1) << failure;

    // A folder that does not exist: the failure is said, not lost.
    failure.clear();
    // A save does not create missing folders.
    EXPECT_EQ(SaveQcSettings(dir / "no/such/folder/x.ini", TestSample(), &failure), 0);
    EXPECT_NE(failure.find("Can't write"), std::string::npos) << failure;
}

TEST(QcFileTest, ItemNumbersFollowEachDialect) {
    struct Case {
        QcCheck check;
        int test;
        int tool;
    };
    // The two dialects agree on items 1 to 6 and part after that. A 0 means the dialect has no
    // such item, so an index made as number - 1 is valid only after checking for it.
    const Case cases[] = {
        {QcCheck::kModelName, 1, 1}, {QcCheck::kSerialNumber, 2, 2}, {QcCheck::kFwVersion, 3, 3},
        {QcCheck::kBadBlocks, 4, 4}, {QcCheck::kSataSpeed, 5, 5},    {QcCheck::kCapacity, 6, 6},
        {QcCheck::kNcq, 7, 9},       {QcCheck::kDramSize, 8, 7},     {QcCheck::kFlashMode, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemNumber(QcDialect::kTest, c.check), c.test);
        EXPECT_EQ(ItemNumber(QcDialect::kTool, c.check), c.tool);
    }
    // ITEM9 set in a QC Test image turns nothing on.
    QcSettings s;
    // Index 8 is ITEM9, which is NCQ for the Tool and nothing for QC Test. IsChecked goes by the
    // Dialect at the time of the call, so changing it changes the answer for the same items.
    s.Items.Item[8] = 1;
    EXPECT_FALSE(s.IsChecked(QcCheck::kNcq));
    s.Dialect = QcDialect::kTool;
    EXPECT_TRUE(s.IsChecked(QcCheck::kNcq));
}

TEST(QcFileTest, IdemaCodesGiveTheirSizesSectorsAndTexts) {
    // Position in this list is the code minus one, and the sizes follow no order. The codes are
    // stored in the files, so a moved entry would change what an existing file expects.
    const uint32_t gigabytes[] = {128, 256, 512, 1024, 2048, 120, 60,  64,  240, 250, 480,
                                  500, 720, 750, 960,  1000, 160, 320, 360, 30,  384, 768,
                                  80,  100, 640, 32,   16,   90,  15,  460, 220};
    for (uint32_t code = 1; code <= 31; ++code) {
        SCOPED_TRACE(code);
        const uint32_t gb = gigabytes[code - 1];
        EXPECT_EQ(IdemaCodeGigabytes(code), gb);
        // The sector count is 97,696,368 for 50 GB plus 1,953,504 for each further GB. For code 1,
        // 128 GB, that is 97,696,368 + 78 * 1,953,504 = 250,069,680. The 64-bit signed type is
        // needed for sizes under 50 GB, where the difference is negative.
        EXPECT_EQ(IdemaCodeSectors(code),
                  static_cast<uint32_t>(97'696'368 + 1'953'504 * (int64_t{gb} - 50)));
        EXPECT_EQ(IdemaCodeText(code), "IDEMA-" + std::to_string(gb) + "GB");
    }
    // Fixed numbers beside the formula, so a mistake made both in the formula here and in the code
    // would still show.
    EXPECT_EQ(IdemaCodeSectors(1), 250'069'680u);
    EXPECT_EQ(IdemaCodeSectors(29), 29'323'728u);
    EXPECT_EQ(IdemaCodeSectors(5), 4'000'797'360u);
    EXPECT_EQ(IdemaCodeText(5), "IDEMA-2048GB");
    // The code just below the range, the one just above it and the largest one. The code is
    // printed unsigned, so the last reads 4294967295 and not -1.
    for (uint32_t code : {0u, 32u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(IsIdemaCode(code));
        EXPECT_EQ(IdemaCodeSectors(code), 0u);
        EXPECT_EQ(IdemaCodeText(code), "Invalid IDEMA code " + std::to_string(code));
    }
}

TEST(QcFileTest, ToolSizeLists) {
    // The 0 for "Auto" is also what an index past the end gives, as 14 shows below, so the value
    // alone does not tell them apart.
    EXPECT_EQ(ToolDefaultSizeMegabytes(0), 0u);  // "Auto"
    EXPECT_EQ(ToolDefaultSizeMegabytes(1), 512u);
    EXPECT_EQ(ToolDefaultSizeMegabytes(2), 1024u);
    // The sizes checked here fit 256 << index: 512 MB at 1, 1024 MB at 2 and 2,097,152 MB, or 2048
    // GB, at 13.
    EXPECT_EQ(ToolDefaultSizeMegabytes(13), 2048u * 1024u);
    EXPECT_EQ(ToolDefaultSizeMegabytes(14), 0u);
    // These are positions in the Tool's own list, not IDEMA codes: index 5 is 80 GB here, while
    // IDEMA code 5 is 2048 GB.
    const uint32_t idema[] = {16, 32, 48, 60, 64, 80, 120, 128, 240, 250, 256, 480, 500, 512};
    for (int i = 0; i < kToolSizeListLength; ++i) EXPECT_EQ(ToolIdemaSizeGigabytes(i), idema[i]);
    // The index is signed, so both ends of the range have to be guarded.
    EXPECT_EQ(ToolIdemaSizeGigabytes(-1), 0u);
    EXPECT_EQ(ToolIdemaSizeGigabytes(14), 0u);
}

class QcFolderTest : public testsupport::ProgramFolderTest {};

TEST_F(QcFolderTest, ListsTheIniFilesCutAtTheirLastDot) {
    // The list starts with an old name to show that it is emptied even when there is no folder to
    // read.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(ListQcSettingNames(names), QcListing::kNoFolder);
    EXPECT_TRUE(names.empty());

    // An empty folder is told apart from a missing one, so a caller can say which it is.
    std::filesystem::create_directories(dir_ / "QC");
    EXPECT_EQ(ListQcSettingNames(names), QcListing::kNoFiles);

    // What counts is a regular file whose last extension is .ini in either case. That leaves out
    // notes.txt, old.ini.bak, which ends in .bak, and the folder named folder.ini.
    dir_.write("QC/b.ini", "");
    dir_.write("QC/A.INI", "[QCCHECK]\nITEM1=1\n");
    dir_.write("QC/lot.7.final.ini", "");
    dir_.write("QC/notes.txt", "");
    dir_.write("QC/old.ini.bak", "");
    std::filesystem::create_directories(dir_ / "QC/folder.ini");
    ASSERT_EQ(ListQcSettingNames(names), QcListing::kListed);
    // The names come back sorted and without their extension. Only the last dot cuts, so
    // lot.7.final keeps its inner ones.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "lot.7.final"}));

    // A listed name finds its file again, whatever the case of its extension.
    QcSettings s;
    const QcLoadResult r = LoadQcSettings(QcSettingsPath("A"), QcDialect::kTest, s);
    EXPECT_TRUE(r.fileFound);
    EXPECT_TRUE(s.IsChecked(QcCheck::kModelName));
    // The inner dots belong to the name; taking ".final" for an extension would miss the file.
    EXPECT_TRUE(LoadQcSettings(QcSettingsPath("lot.7.final"), QcDialect::kTest, s).fileFound);
}

// The sample kit's QC files are what the pages would have written: each
// loads cleanly in its own dialect and saves back to the same bytes.
TEST_F(QcFolderTest, TheKitCarriesQcFilesOfBothDialects) {
    std::string failure;
    ASSERT_EQ(simkit::WriteSettingsKit(dir_.path(), &failure), 1) << failure;
    std::vector<std::string> names;
    ASSERT_EQ(ListQcSettingNames(names), QcListing::kListed);
    // The kit's four names are matched in full, so adding or renaming a QC file in it means
    // changing this list too.
    EXPECT_EQ(names, (std::vector<std::string>{"QCSetting", "QCTest_512GB", "QCTest_Sectors",
                                               "QCTool_512GB"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The dialect is taken from the name: QCTest files belong to the QC Test page, and the
        // others, QCSetting among them, to the QC Tool page.
        const QcDialect dialect =
            name.rfind("QCTest", 0) == 0 ? QcDialect::kTest : QcDialect::kTool;
        QcSettings s;
        const QcLoadResult r = LoadQcSettings(QcSettingsPath(name), dialect, s);
        ASSERT_TRUE(r.writtenIn.has_value());
        EXPECT_EQ(*r.writtenIn, dialect);
        EXPECT_TRUE(r.problems.empty()) << Messages(r.problems);
        const std::string again = dir_ / "again.ini";
        // A save over an existing file keeps its other lines, so the copy from the previous round
        // has to go or its keys could remain and spoil the byte comparison.
        std::filesystem::remove(again);
        ASSERT_EQ(SaveQcSettings(again, s, &failure), 1) << failure;
        EXPECT_EQ(TempDir::read(again), TempDir::read(dir_ / ("QC/" + name + ".ini")));

        QcSettings other;
        const QcDialect otherDialect =
            dialect == QcDialect::kTest ? QcDialect::kTool : QcDialect::kTest;
        // Shows that each file carries enough to tell its writer, since a file that does not would
        // load with no mismatch at all.
        EXPECT_TRUE(LoadQcSettings(QcSettingsPath(name), otherDialect, other).dialectMismatch);
    }
    QcSettings s;
    // Checks the content too: the file named 512GB holds IDEMA code 3, the third entry of the size
    // table.
    LoadQcSettings(QcSettingsPath("QCTest_512GB"), QcDialect::kTest, s);
    EXPECT_EQ(IdemaCodeText(s.Config.Capacity), "IDEMA-512GB");
}

}  // namespace
