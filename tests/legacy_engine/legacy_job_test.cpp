// The legacy job record: its start values, the identity-update initialisers,
// the image buffers it owns, its report part and its status text.
#include "legacy_engine/legacy_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "platform/sysinfo.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/row_recorder.h"

namespace {

using legacytest::RowRecorder;

// The bytes count up from the seed and wrap at 256, so images with different seeds differ at every
// offset. The result is a shared pointer: copying it shares the bytes, and a separate image needs
// a new buffer.
LegacyImage Image(uint32_t size, uint8_t seed) {
    LegacyImage image = std::make_shared<uint8_t[]>(size);
    for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(seed + i);
    return image;
}

// A record as the identity-update run fills it, plus settings of other roads
// that the plain initialiser must leave alone.
CIDUpdatePortRecord FilledRecord() {
    // The values are mostly nonzero and distinct, so a field that is skipped, cleared or mixed up
    // with its neighbour shows in the job.
    CIDUpdatePortRecord record;
    record.DriveHandle = 77;
    record.UsbMode = 1;
    record.UsbEndpointIn = 0x81;
    record.UsbEndpointOut = 0x02;
    record.UsbPipeMode = 3;
    record.IspUpdateMode = 1;
    // Each item gets a value of its own, from 1 upwards, so that swapped items are noticed as well
    // as missing ones.
    for (int i = 0; i < kUpdateItemCount; ++i) record.UpdateItems[i] = static_cast<uint32_t>(i + 1);
    std::strcpy(record.SerialNumber, "SN0001");
    std::strcpy(record.ModelName, "VRX SSD 256GB");
    std::strcpy(record.VendorText, "vendor text");
    std::strcpy(record.FirmwareVersion, "1.2");
    record.SnMethod = 4;
    for (int i = 0; i < 128; ++i) record.CidBytes[i] = static_cast<uint8_t>(0x80 + i);
    // From here to the bad count limit are settings the plain initialiser must not take and the
    // extended one must.
    record.DoPretest = 1;
    record.QcCheck1 = 1;
    record.MixFlashCheck = 1;
    record.PretestParams.BadCountLimit = 9;
    // This differs from the port numbers the tests pass in, so an index copied from the record
    // would be noticed.
    record.PortIndex = 12;
    return record;
}

// The engine keeps settings in globals that outlive a test. They are put back after each one, even
// when a fatal assertion ends it early, so the tests do not depend on their order.
class LegacyJobTest : public ::testing::Test {
  protected:
    void TearDown() override {
        ResetLegacyState();
        g_TesterType = 0;
        g_ChipCode = 0;
        // An empty value withdraws the fixed time, which would otherwise stay in force for later
        // tests.
        platform::sysinfo::SetClockForTesting(std::nullopt);
    }
};

TEST_F(LegacyJobTest, AFreshJobRunsNothingButTheIspUpdateCanBeAskedOf) {
    VRXTest7081 job;
    EXPECT_EQ(job.ErrorCode, 0u);
    EXPECT_EQ(job.StepCode, 0u);
    EXPECT_EQ(job.DoneFlag, 0u);
    EXPECT_EQ(job.StopFlag, 0u);
    // The start value for the handle is the platform's invalid one, so it must be set explicitly
    // and not assumed to be zero.
    EXPECT_EQ(job.DriveHandle, platform::storage::kInvalidDriveHandle);
    EXPECT_EQ(job.ListCtrl, nullptr);
    // No step or mode switch is on.
    for (uint32_t word :
         {job.DoPretest, job.WriteCid, job.DownloadIsp, job.SaveOriginalBad, job.CheckRdt,
          job.CheckLts, job.WriteIdTable, job.QcCheck1, job.QcCheck2, job.FormatAfterRun,
          job.DoCopyCompare, job.IspUpdateMode, job.ForceRomMode, job.ClearSmartMode,
          job.EraseSystemBlockMode, job.UpdateIspSnMode, job.QcOnlyMode, job.DramTestMode}) {
        EXPECT_EQ(word, 0u);
    }
    // The texts start as eight blanks and a terminator. Comparing nine bytes by length includes
    // the terminator, which a plain string comparison would not show.
    EXPECT_EQ(std::string(job.FirmwareVersion, 9), std::string("        \0", 9));
    EXPECT_EQ(std::string(job.IdentityText9b, 9), std::string("        \0", 9));
    // Both tables start at 0xFF, so clearing the whole job to zero would not give a correct fresh
    // record.
    for (uint8_t entry : job.ChannelMap) EXPECT_EQ(entry, 0xFF);
    for (uint8_t entry : job.CeTable) EXPECT_EQ(entry, 0xFF);
    for (uint8_t mark : job.StepMarks) EXPECT_EQ(mark, kMarkNotBegun);
    EXPECT_FALSE(job.IspImage || job.MpImage || job.DramImage || job.PretestImage ||
                 job.ExtraImage || job.TesterImage1 || job.TesterImage2);
}

// Three outcomes are told apart here: fields copied from the record, transport fields cleared
// although both sides had values, and fields left as the job had them.
TEST_F(LegacyJobTest, InitFromScanRecordTakesTheIdentityUpdateFieldsOnly) {
    // The flag is raised first, so that the initialiser's clearing of it can be seen at the end.
    g_LegacyNoDevice = 1;
    VRXTest7081 job;
    std::strcpy(job.ConfigName, "KEEP");
    job.PortNumber = 9;
    // These are made-up handle values. They only have to be non-null, so that the change to null
    // is visible.
    job.UsbPipeIn = reinterpret_cast<UsbPipeHandle>(0x10);
    job.UsbPipeOut = reinterpret_cast<UsbPipeHandle>(0x20);
    job.UsbMode = 1;
    // The port argument counts from 1 and the stored index from 0, so port 5 becomes index 4 and
    // the record's own 12 is ignored.
    job.InitFromScanRecord(FilledRecord(), 5);

    EXPECT_EQ(job.PortIndex, 4u);
    EXPECT_EQ(job.DriveHandle, 77);
    // The record and the job both held 1 here, so a 0 can only come from an explicit clear.
    EXPECT_EQ(job.UsbMode, 0u);
    EXPECT_EQ(job.UsbPipeIn, nullptr);
    EXPECT_EQ(job.UsbPipeOut, nullptr);
    EXPECT_EQ(job.UsbPipeMode, 0u);
    EXPECT_EQ(job.UsbEndpointIn, 0);
    EXPECT_EQ(job.UsbEndpointOut, 0);
    EXPECT_EQ(job.IspUpdateMode, 1u);
    for (int i = 0; i < kUpdateItemCount; ++i) EXPECT_EQ(job.UpdateItems[i], uint32_t(i + 1));
    EXPECT_STREQ(job.SerialNumber, "SN0001");
    EXPECT_STREQ(job.ModelName, "VRX SSD 256GB");
    EXPECT_STREQ(job.VendorText, "vendor text");
    // Blanks first, then the text with its terminator.
    EXPECT_EQ(std::string(job.FirmwareVersion, 9), std::string("1.2\0     ", 9));
    EXPECT_EQ(job.SnMethod, 4u);
    EXPECT_EQ(std::memcmp(job.CidBytes, FilledRecord().CidBytes, 128), 0);
    EXPECT_EQ(g_LegacyNoDevice, 0);
    // The other settings of the record are not this road's.
    EXPECT_EQ(job.DoPretest, 0u);
    EXPECT_EQ(job.QcCheck1, 0u);
    EXPECT_EQ(job.MixFlashCheck, 0u);
    // The record holds 9 here, so the 0 shows that the pretest parameters were not copied along
    // with the rest.
    EXPECT_EQ(job.PretestParams.BadCountLimit, 0u);
    EXPECT_STREQ(job.ConfigName, "KEEP");
    EXPECT_EQ(job.PortNumber, 9u);
}

// The record's texts fill their fields with no terminator at all. The copy must be bounded by the
// size of the field, or it would read on into the next member.
TEST_F(LegacyJobTest, TextsThatFillTheirFieldAreCutToKeepTheTerminator) {
    CIDUpdatePortRecord record;
    std::memset(record.SerialNumber, 'S', sizeof record.SerialNumber);
    std::memset(record.ModelName, 'M', sizeof record.ModelName);
    std::memset(record.VendorText, 'V', sizeof record.VendorText);
    std::memset(record.FirmwareVersion, 'F', sizeof record.FirmwareVersion);
    VRXTest7081 job;
    job.InitFromScanRecord(record, 1);
    // Building the string reads up to the first terminator, so a missing one would give a longer
    // text than these 20 characters.
    EXPECT_EQ(std::string(job.SerialNumber), std::string(20, 'S'));
    EXPECT_EQ(std::string(job.ModelName), std::string(40, 'M'));
    EXPECT_EQ(std::string(job.VendorText), std::string(62, 'V'));
    EXPECT_EQ(std::string(job.FirmwareVersion), std::string(8, 'F'));
}

TEST_F(LegacyJobTest, InitFromScanRecordExCopiesThePortPartWithImagesOfItsOwn) {
    // The extra image is taken only for certain chips, and 2424 is one of them. The chip code must
    // be set before the initialiser runs.
    g_ChipCode = 2424;
    CIDUpdatePortRecord record = FilledRecord();
    record.MpImage = Image(100, 1);
    record.MpImageSize = 100;
    record.IspImage = Image(2048, 2);
    record.IspImageSize = 2048;
    record.ExtraImage = Image(64, 3);
    record.ExtraImageSize = 64;
    // The DRAM and pretest images are given real bytes and sizes so that the job's empty ones
    // prove they were left out.
    record.DramImage = Image(32, 4);
    record.DramImageSize = 32;
    record.PretestImage = Image(32, 5);
    record.PretestImageSize = 32;
    record.TesterUpdated = 1;
    record.QcOption3 = 1;
    // A mark as far in as index 511 catches a copy that stops short.
    record.IdTableTemplate[511] = 0x5A;
    std::strcpy(record.IdentityText33, "identity");
    record.RecordText = "0123";

    VRXTest7081 job;
    job.InitFromScanRecordEx(record, 3);
    EXPECT_EQ(job.PortIndex, 2u);
    EXPECT_EQ(job.UsbMode, 1u) << "the transport is copied on this road";
    EXPECT_EQ(job.UsbEndpointIn, 0x81);
    EXPECT_EQ(job.DoPretest, 1u);
    EXPECT_EQ(job.PretestParams.BadCountLimit, 9u);
    EXPECT_EQ(job.RecordText, "0123");
    EXPECT_STREQ(job.IdentityText33, "identity");
    EXPECT_EQ(job.IdTableTemplate[511], 0x5A);
    // The record has 1 here. This road turns the ISP update mode off, while the plain initialiser
    // copies it.
    EXPECT_EQ(job.IspUpdateMode, 0u);
    EXPECT_EQ(job.TesterUpdated, 0u);
    EXPECT_FALSE(job.DramImage);
    // A size must drop to 0 together with its image, or later code would trust a length with no
    // buffer behind it.
    EXPECT_EQ(job.DramImageSize, 0u);
    EXPECT_FALSE(job.PretestImage);
    EXPECT_EQ(job.PretestImageSize, 0u);

    // The members are references to the pointers themselves, so the job and the record must
    // outlive the loop that uses them.
    struct Copy {
        const LegacyImage& mine;
        const LegacyImage& theirs;
        uint32_t size;
    };
    for (const Copy& c :
         {Copy{job.MpImage, record.MpImage, 100}, Copy{job.IspImage, record.IspImage, 2048},
          Copy{job.ExtraImage, record.ExtraImage, 64}}) {
        // A missing image has to stop the test here, because the comparison below reads through
        // the pointer.
        ASSERT_TRUE(c.mine);
        EXPECT_NE(c.mine.get(), c.theirs.get()) << "the job's own buffer";
        EXPECT_EQ(std::memcmp(c.mine.get(), c.theirs.get(), c.size), 0);
    }
    // Flipping a byte in the record must not reach the job. If both shared one buffer, the two
    // bytes would still be equal.
    record.IspImage[0] ^= 0xFF;
    EXPECT_NE(job.IspImage[0], record.IspImage[0]);
}

// The template byte is set but a default record does not ask for it, so the job's table stays
// zero.
TEST_F(LegacyJobTest, InitFromScanRecordExLeavesTheIdTableTemplateOnlyInTemplateMode) {
    CIDUpdatePortRecord record;
    record.IdTableTemplate[0] = 0x11;
    VRXTest7081 job;
    job.InitFromScanRecordEx(record, 1);
    EXPECT_EQ(job.IdTableTemplate[0], 0);
}

// The chip decides on the extra image, which 2423 and 2424 take and 7 does not. The tester images
// need the update switch as well, and the kind of tester then decides which of the two are made
// and how large.
TEST_F(LegacyJobTest, ExtraAndTesterImagesFollowTheChipAndTheTesterKind) {
    struct Case {
        const char* name;
        int32_t chip;
        int32_t updateTester;
        uint32_t testerType;
        bool extra;
        // These are the sizes of the buffers the job makes, not the sizes in the record, which are
        // the same for every case.
        uint32_t tester1Size;  // 0: none
        uint32_t tester2Size;
    };
    const Case cases[] = {
        {"chip 2423", 2423, 0, 0, true, 0, 0},
        {"other chip", 7, 0, 0, false, 0, 0},
        {"fixture", 2424, 1, kTesterFixture, true, 6144, 128 * 1024},
        {"bridge", 2424, 1, kTesterGenesys, true, 0, 128 * 1024},
        {"plain disk", 2424, 1, kTesterPlainDisk, true, 8192, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The initialiser reads these globals while it runs, so they must be set before it is
        // called.
        g_ChipCode = c.chip;
        g_LegacyUpdateTester = c.updateTester;
        g_TesterType = c.testerType;
        CIDUpdatePortRecord record;
        record.ExtraImage = Image(16, 9);
        record.ExtraImageSize = 16;
        // Smaller than the buffers the job makes: only these bytes are copied.
        record.TesterImage1 = Image(100, 1);
        // 100 and 300 bytes are less than any buffer the job makes, so each buffer must have a
        // zeroed tail after the copied part.
        record.TesterImage1Size = 100;
        record.TesterImage2 = Image(300, 2);
        record.TesterImage2Size = 300;
        VRXTest7081 job;
        job.InitFromScanRecordEx(record, 1);
        EXPECT_EQ(bool(job.ExtraImage), c.extra);
        // A refused image leaves its size at 0, although the record says 16.
        EXPECT_EQ(job.ExtraImageSize, c.extra ? 16u : 0u);
        EXPECT_EQ(bool(job.TesterImage1), c.tester1Size != 0);
        EXPECT_EQ(bool(job.TesterImage2), c.tester2Size != 0);
        if (job.TesterImage1) {
            // Byte 99 is the last one copied and holds 1 + 99 = 100, so it cannot be mistaken for
            // the zero fill.
            EXPECT_EQ(job.TesterImage1[99], record.TesterImage1[99]);
            EXPECT_EQ(job.TesterImage1[c.tester1Size - 1], 0) << "zero beyond the record's bytes";
        }
        if (job.TesterImage2) {
            // The last copied byte is 2 + 299 = 301, which is stored as 45 and so is also nonzero.
            EXPECT_EQ(job.TesterImage2[299], record.TesterImage2[299]);
            EXPECT_EQ(job.TesterImage2[c.tester2Size - 1], 0);
        }
    }
}

// Release follows the same globals as the copying: the extra image depends on the chip and the
// tester images on the update switch. They are read at each call, so one job can keep an image in
// one call and give it up in the next.
TEST_F(LegacyJobTest, FreeImageBuffersKeepsWhatItsSettingsSayIsNotItsToFree) {
    VRXTest7081 job;
    job.IspImage = Image(8, 1);
    job.MpImage = Image(8, 1);
    job.ExtraImage = Image(8, 1);
    job.PretestImage = Image(8, 1);
    job.DramImage = Image(8, 1);
    job.TesterImage1 = Image(8, 1);
    job.TesterImage2 = Image(8, 1);
    g_ChipCode = 1;
    EXPECT_EQ(job.FreeImageBuffers(), 1);
    EXPECT_FALSE(job.IspImage || job.MpImage || job.PretestImage || job.DramImage);
    EXPECT_TRUE(job.ExtraImage && job.TesterImage1 && job.TesterImage2);

    g_ChipCode = 2423;
    g_LegacyUpdateTester = 1;
    // The other images are already empty by now, and the call must cope with that and still return
    // 1.
    EXPECT_EQ(job.FreeImageBuffers(), 1);
    EXPECT_FALSE(job.ExtraImage || job.TesterImage1 || job.TesterImage2);
}

TEST_F(LegacyJobTest, ResetReportRecordStartsTheReportAfresh) {
    std::tm when{};
    // The C calendar counts years from 1900 and months from 0, so month 2 is March and appears as
    // 3 in the report.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    // A negative value lets mktime work out daylight saving for that date itself, so the hour
    // stays 5 in local time.
    when.tm_isdst = -1;
    platform::sysinfo::SetClockForTesting(std::mktime(&when));
    VRXTest7081 job;
    // Old marks and an old end year are planted first, so that the reset has something to clear.
    std::memset(job.StepMarks, kMarkRunning, sizeof job.StepMarks);
    job.EndTime.wYear = 1999;
    // A serial of 20 characters is the longest the field holds with its terminator, so the
    // report's copy must have room for all of it.
    std::memset(job.SerialNumber, 'S', 20);
    job.SerialNumber[20] = '\0';
    for (int i = 0; i < 16; ++i) job.IdentityText16[i] = static_cast<uint8_t>(i + 1);
    job.ResetReportRecord();
    for (uint8_t mark : job.StepMarks) EXPECT_EQ(mark, kMarkNotBegun);
    EXPECT_EQ(job.EndTime.wYear, 0);
    EXPECT_EQ(job.StartTime.wYear, 2026);
    EXPECT_EQ(job.StartTime.wMonth, 3);
    EXPECT_EQ(job.StartTime.wDay, 4);
    EXPECT_EQ(job.StartTime.wHour, 5);
    EXPECT_EQ(std::string(job.ReportSerial), std::string(20, 'S'));
    // The identity is compared as 16 raw bytes, since it is not a terminated text.
    EXPECT_EQ(std::memcmp(job.ReportIdentity, job.IdentityText16, 16), 0);
}

TEST_F(LegacyJobTest, StatusTextIsKeptCutAndShownOnlyWhereTheListHasAStatusColumn) {
    RowRecorder row;
    VRXTest7081 job;
    // The list numbers ports from 1, so index 6 must arrive there as port 7.
    job.PortIndex = 6;
    // The job is only lent the recorder, which must therefore live as long as the job can report
    // to it.
    job.ListCtrl = &row;
    // 80 characters are cut to 63, leaving one place for the terminator. The list gets the cut
    // text, so the row and the record agree.
    const std::string longText(80, 'x');
    SetPortStatusText7081(&job, longText.c_str());
    EXPECT_EQ(std::string(job.StatusText), std::string(63, 'x'));
    ASSERT_EQ(row.statuses.size(), 1u);
    EXPECT_EQ(row.statuses[0].port, 7);
    EXPECT_EQ(row.statuses[0].text, std::string(63, 'x'));
    EXPECT_EQ(row.statuses[0].color, kLegacyStatusColor);

    // Column 0 stands for a list without a status column. The text is still stored in the job, and
    // only the write to the list is left out.
    StatusColumnIndex = 0;
    SetPortStatusText7081(&job, "Initial");
    EXPECT_STREQ(job.StatusText, "Initial");
    EXPECT_EQ(row.statuses.size(), 1u) << "no status column: nothing written";

    StatusColumnIndex = 2;
    // The column exists again but there is no list, so the pointer must be checked before it is
    // used, and the text is kept all the same.
    job.ListCtrl = nullptr;
    SetPortStatusText7081(&job, "Alone");
    EXPECT_STREQ(job.StatusText, "Alone");
}

}  // namespace
