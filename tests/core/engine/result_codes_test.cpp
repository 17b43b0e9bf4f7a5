// The port's result text from its step code, error code and free texts.
#include "engine/result_codes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/download_steps.h"
#include "engine/port_object.h"

namespace {

// One row of the table: the three numbers the text is made from, and the exact text expected.
struct TextCase {
    uint32_t step;
    uint32_t error;
    int32_t value;
    const char* expected;
};

TEST(ResultCodesTest, FailureTextIsStepTextThenErrorText) {
    // Codes print as two hex digits: step 16 and error 161 give (10)/(A1-2). The status value
    // follows the dash only for some errors; 53 and 54 show it as two hex digits (18 is 12),
    // others as a plain signed number, so -1 gives "A2--1". A 53 with a value that has no field
    // name leaves the brackets empty.
    const TextCase cases[] = {
        {3, 7, 0,
         "Flash ID Mismatch with Database(03)/(07) Device Flash ID Mismatch with User Select"},
        {16, 161, 2, "ForceRom Fail(10)/(A1-2)"},
        {240, 0, 0, "TimeOut Fail(F0)"},
        {0, 0, 0, "Unkown Fail(00)"},
        {241, 0, 0, "Unkown Fail(F1)"},
        {36, 0, 0, "Check B16/B17 Flash(24)"},
        {128, 53, 18, "QC Fail(80)/(35-12) CID Mismatch<Max SATA Speed>"},
        {128, 53, 5, "QC Fail(80)/(35-05) CID Mismatch<>"},
        {128, 53, 221, "QC Fail(80)/(35-DD) CID Mismatch<Flash Interface Setting>"},
        {128, 54, 0xAB, "QC Fail(80)/(36-AB) WWN Value Mismatch"},
        {80, 168, 3, "Reset CPU Fail(50)/(A8-3)"},
        {96, 6, 0, "Verify DiskSize Fail(60)/(06) Card Size Fail"},
        {64, 162, -1, "Download ISP Fail(40)/(A2--1) Move Code fail"},
        // Codes without an error text.
        {2, 27, 0, "Get Device Info fail(02)"},
        {2, 167, 4, "Get Device Info fail(02)"},
        {2, 203, 4, "Get Device Info fail(02)"},
    };
    for (const TextCase& c : cases) {
        // A new object per row, so that no text or code of the row before can leak into the
        // result.
        VRXTest test;
        test.stepCode = c.step;
        test.errorCode = c.error;
        test.commandStatusValue = c.value;
        EXPECT_EQ(PortResultText(test), c.expected) << c.step << "/" << c.error;
    }
}

TEST(ResultCodesTest, FreeTextErrorsShowTheObjectsTexts) {
    VRXTest test;
    test.stepCode = kStepCheckPretest;
    test.errorCode = kErrPretestResult;
    // This text begins with its own slash and code, so it follows the step directly, with no error
    // number between them. The copy has no length check: the text must fit the object's buffer.
    std::strcpy(test.error4Text, PretestResultText(0x24).c_str());
    EXPECT_EQ(PortResultText(test), "Check Pretest Fail(31)/0x24,Unknow Fail");
    std::strcpy(test.error4Text, PretestResultText(0x41).c_str());
    EXPECT_EQ(PortResultText(test), "Check Pretest Fail(31)/0x41, Program Verify Fail");
    test.stepCode = kStepDramSet;
    test.errorCode = kErrSecureStatus;
    // error4Text still holds the pretest text at this point. That it does not appear shows the
    // error code picks which buffer is used.
    std::strcpy(test.error128Text, "/0x50, Image Base Address Fail!");
    EXPECT_EQ(PortResultText(test), "Download DramSet(26)/0x50, Image Base Address Fail!");
    test.stepCode = kStepBackupCap;
    // 43 is 2B in hex. This error takes its number from capacitorTimer rather than from a text
    // buffer.
    test.errorCode = 43;
    test.capacitorTimer = 1234;
    EXPECT_EQ(PortResultText(test), "Backup Cap Test Fail(54)/(2B) Result Fail, CapTimer = 1234ms");
}

TEST(ResultCodesTest, PassTextFollowsTheModeAndShowsTheFirmware) {
    struct PassCase {
        // The flags that choose the wording; more than one can be set at once.
        int qcOnly, snChanger, enInit, b16;
        const char* revision;
        const char* expected;
    };
    // The rows fix the precedence. QC-only wins over the changer and the B16 check, and the
    // changer wins over the B16 check, unless enInit is set, which brings back the plain text. An
    // empty revision drops the "Firmware:" part, and a trailing space in the revision is kept.
    const PassCase cases[] = {
        {0, 0, 0, 0, "", "Pass!  "},
        {0, 0, 0, 0, "V1.2.0A ", "Pass!  Firmware: V1.2.0A "},
        {1, 1, 0, 1, "", "QC Pass!  "},
        {0, 1, 0, 1, "FW1", "SN Changer Pass!  Firmware: FW1"},
        {0, 1, 1, 0, "", "Pass!  "},  // the changer ran inside a full run
        {0, 0, 0, 1, "", "Check B16 Same Grade Pass!  "},
    };
    for (const PassCase& c : cases) {
        VRXTest test;
        test.stepCode = kStepPass;
        test.errorCode = 0;
        test.QCTestOnly = c.qcOnly;
        test.snChangerFlag = c.snChanger;
        test.EnInitCardWithSNChanger = c.enInit;
        test.OnlyCheckIfB16MixedFlash = c.b16;
        std::strcpy(test.firmwareRevision, c.revision);
        EXPECT_EQ(PortResultText(test), c.expected);
    }
}

TEST(ResultCodesTest, PretestTexts) {
    // The gap after the comma differs from code to code, so these compare the exact text. A code
    // without a text of its own, such as 0xFF, still shows its number.
    EXPECT_EQ(PretestResultText(0x01), "/0x01,DRAM Training Fail!");
    EXPECT_EQ(PretestResultText(0x13), "/0x13,Too Much Bad!");
    EXPECT_EQ(PretestResultText(0x25), "/0x25,PP Capacitor is failed");
    EXPECT_EQ(PretestResultText(0x44), "/0x44, Test Write Performance not achieved");
    EXPECT_EQ(PretestResultText(0xFF), "/0xFF,Unknow Fail");
}

}  // namespace
