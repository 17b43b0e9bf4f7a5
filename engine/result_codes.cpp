/*
 * Turns a port's numeric outcome into the line shown to the operator. Two tables map step codes
 * and error codes to printf formats, and a third names the feature settings that one of the errors
 * refers to. ReportPortResult is the way out to the port's events: it takes its text from
 * PortResultText, which either joins the step text and the error text or, on a pass, picks a pass
 * message and adds the firmware revision. The functions only read the port object, so its codes
 * and status value must be set before the report is made.
 */
#include "engine/result_codes.h"

#include <cstdio>
#include <cstring>

#include "engine/port_events.h"
#include "engine/port_object.h"

namespace {

// The text is a printf format with exactly one conversion, which receives the code itself.
struct CodeText {
    uint32_t code;
    const char* text;
};

// Codes are unique here and their order carries no meaning, since StepCodeText compares them all.
// A new entry needs one unsigned hex conversion and no other, because the code is the sole
// argument passed.
constexpr CodeText kStepCodeTable[] = {
    {1, "Create VX7092 debug log fail(%.2X)"},
    {2, "Get Device Info fail(%.2X)"},
    {3, "Flash ID Mismatch with Database(%.2X)"},
    {4, "Flash CE is not balance(%.2X)"},
    {5, "Erase System Block(%.2X)"},
    {6, "Clear Smart And Un-format(%.2X)"},
    {7, "Check if Flash Mixed(%.2X)"},
    {16, "ForceRom Fail(%.2X)"},
    {17, "Check RDT Fail(%.2X)"},
    {32, "Download Shim Fail(%.2X)"},
    {33, "Download MP Package Fail(%.2X)"},
    {34, "Check Flash ID Change(%.2X)"},
    {35, "Check Intel Flash(%.2X)"},
    {36, "Check B16/B17 Flash(%.2X)"},
    {37, "Authenticate Unlock(%.2X)"},
    {38, "Download DramSet(%.2X)"},
    {48, "Run Pretest Fail(%.2X)"},
    {49, "Check Pretest Fail(%.2X)"},
    {64, "Download ISP Fail(%.2X)"},
    {65, "Program efuse Fail(%.2X)"},
    {66, "Download MPISP Fail(%.2X)"},
    {67, "Find Info Block Fail(%.2X)"},
    {68, "Check Download ISP Fail(%.2X)"},
    {69, "SN Changer Fail(%.2X)"},
    {70, "PSID Changer Fail(%.2X)"},
    {80, "Reset CPU Fail(%.2X)"},
    {81, "Run ISP Fail(%.2X)"},
    {82, "Read ISP Fail(%.2X)"},
    {83, "Write PPID Fail(%.2X)"},
    {84, "Backup Cap Test Fail(%.2X)"},
    {96, "Verify DiskSize Fail(%.2X)"},
    {112, "Copy Compare Fail(%.2X)"},
    {113, "Clean Copy Compare Fail(%.2X)"},
    {128, "QC Fail(%.2X)"},
    {240, "TimeOut Fail(%.2X)"},
};

// How an error text takes its values.
enum class Form { kCode, kCodeStatus, kCodeHexStatus, kCapTimer, kFeature, kError4, kError128 };

// The form decides which arguments ErrorCodeText passes, so it has to agree with the conversions
// in the text in number, order and type. The compiler does not check this pairing, as the format
// warning is switched off around the code that uses it.
struct ErrorText {
    uint32_t code;
    Form form;
    const char* text;
};

// Entries 4 and 128 have a null text because their wording comes from the port object; their forms
// must stay ones that return before any formatting. The leading slash of the others separates them
// from the step text they are appended to. Codes are unique, and the gaps between them are
// unassigned: such a code yields an empty text.
constexpr ErrorText kErrorCodeTable[] = {
    {1, Form::kCode, "/(%.2X) Not RomCode Mode"},
    {2, Form::kCode, "/(%.2X) Not Shim Mode"},
    {3, Form::kCode, "/(%.2X) Not MPISP Mode"},
    {4, Form::kError4, nullptr},
    {5, Form::kCode, "/(%.2X) Not ISP Mode"},
    {6, Form::kCode, "/(%.2X) Card Size Fail"},
    {7, Form::kCode, "/(%.2X) Device Flash ID Mismatch with User Select"},
    {8, Form::kCode, "/(%.2X) Flash ID Compare Fail"},
    {9, Form::kCode, "/(%.2X) Intel FlashID Different"},
    {10, Form::kCode, "/(%.2X) Flash CE Layout Fail"},
    {11, Form::kCode, "/(%.2X) Not Rom Code Fail"},
    {12, Form::kCode, "/(%.2X) Not ISP Code Fail"},
    {13, Form::kCode, "/(%.2X) This FW not support Fail"},
    {14, Form::kCode, "/(%.2X) Device is not 4CH Fail"},
    {15, Form::kCode, "/(%.2X) Device doesn't support 1CH, 3CH or CE Unbalance Fail"},
    {16, Form::kCode, "/(%.2X) Allocate Read/Write Buffer Fail"},
    {17, Form::kCode, "/(%.2X) Allocate Customized Buffer Fail"},
    {18, Form::kCode, "/(%.2X) Open Customized File Fail"},
    {19, Form::kCode, "/(%.2X) Allocate Pattern Buffer Fail"},
    {20, Form::kCode, "/(%.2X) Write Fail"},
    {21, Form::kCode, "/(%.2X) Read Fail"},
    {22, Form::kCode, "/(%.2X) Compare Fail"},
    {23, Form::kCode, "/(%.2X) Compare N Bytes Fail"},
    {24, Form::kCode, "/(%.2X) Modify SN Fail"},
    {25, Form::kCode, "/(%.2X) Modify WWN Fail"},
    {26, Form::kCode, "/(%.2X) Modify Model Name Fail"},
    {32, Form::kCode, "/(%.2X) Read ISP1 Compare Fail"},
    {33, Form::kCode, "/(%.2X) Read ISP2 Compare Fail"},
    {34, Form::kCode, "/(%.2X) No RDT Info Fail"},
    {35, Form::kCode, "/(%.2X) RDT Result Fail"},
    {36, Form::kCode, "/(%.2X) Channel or Die Num = 0"},
    {37, Form::kCode, "/(%.2X) Download ISP 0 & 1 Fail"},
    {38, Form::kCode, "/(%.2X) Download ISP 0 Fail"},
    {39, Form::kCode, "/(%.2X) Download ISP 1 Fail"},
    {40, Form::kCode, "/(%.2X) Authentication Offset No Value Fail"},
    {41, Form::kCode, "/(%.2X) Authentication Offset Value Mismatch"},
    {42, Form::kCode, "/(%.2X) PPID Value Mismatch"},
    {43, Form::kCapTimer, "/(%.2X) Result Fail, CapTimer = %dms"},
    {44, Form::kCode, "/(%.2X) Quorix RSA Unlock Fail"},
    {45, Form::kCode, "/(%.2X) Unlock State is not Requested State"},
    {48, Form::kCode, "/(%.2X) IDTable Mismatch with File"},
    {49, Form::kCode, "/(%.2X) Model Name Mismatch"},
    {50, Form::kCode, "/(%.2X) Vendor Specific Mismatch"},
    {51, Form::kCode, "/(%.2X) SN Mismatch"},
    {52, Form::kCode, "/(%.2X) FW Version Mismatch"},
    {53, Form::kFeature, "/(%.2X-%.2X) CID Mismatch<%s>"},
    {54, Form::kCodeHexStatus, "/(%.2X-%.2X) WWN Value Mismatch"},
    {55, Form::kCode, "/(%.2X) Dram Size Mismatch"},
    {56, Form::kCode, "/(%.2X) Dual Dram Mismatch"},
    {57, Form::kCode, "/(%.2X) Dram Vendor Mismatch"},
    {58, Form::kCode, "/(%.2X) Dram Clock Mismatch"},
    {64, Form::kCode, "/(%.2X) PSID Mismatch"},
    {65, Form::kCode, "/(%.2X) MSID Mismatch"},
    {66, Form::kCode, "/(%.2X) Disk Size Mismatch"},
    {67, Form::kCode, "/(%.2X) Form Factor Mismatch"},
    {68, Form::kCode, "/(%.2X) ISP Version Mismatch"},
    {69, Form::kCode, "/(%.2X) Pretest Option Mismatch"},
    {70, Form::kCode, "/(%.2X) Enable Dram ECC Mismatch"},
    {71, Form::kCode, "/(%.2X) Force Dram ECC Mismatch"},
    {72, Form::kCode, "/(%.2X) Disk Type Mismatch"},
    {73, Form::kCode, "/(%.2X) SN Length Mismatch"},
    {112, Form::kCode, "/(%.2X) Flash Mixed Different Grade"},
    {128, Form::kError128, nullptr},
    {160, Form::kCodeStatus, "/(%.2X-%d) Get FW status fail"},
    {161, Form::kCodeStatus, "/(%.2X-%d)"},
    {162, Form::kCodeStatus, "/(%.2X-%d) Move Code fail"},
    {163, Form::kCodeStatus, "/(%.2X-%d) Active Shim fail"},
    {164, Form::kCodeStatus, "/(%.2X-%d) Active Code fail"},
    {165, Form::kCodeStatus, "/(%.2X-%d)"},
    {166, Form::kCodeStatus, "/(%.2X-%d) Get pretest Result fail"},
    {168, Form::kCodeStatus, "/(%.2X-%d)"},
    {169, Form::kCodeStatus, "/(%.2X-%d) Test Unit Ready fail"},
    {170, Form::kCodeStatus, "/(%.2X-%d) Read FlashID fail"},
    {171, Form::kCodeStatus, "/(%.2X-%d) Read IDTable fail"},
    {172, Form::kCodeStatus, "/(%.2X-%d) Download eFuse key fail"},
    {173, Form::kCodeStatus, "/(%.2X-%d) Write eFuse key fail"},
    {174, Form::kCodeStatus, "/(%.2X-%d) Write product flag fail"},
    {175, Form::kCodeStatus, "/(%.2X-%d) Read Param fail"},
    {176, Form::kCodeStatus, "/(%.2X-%d) Read Flash fail"},
    {177, Form::kCodeStatus, "/(%.2X-%d) Read RDT Result fail"},
    {178, Form::kCodeStatus, "/(%.2X-%d) Find Info Block fail"},
    {179, Form::kCodeStatus, "/(%.2X-%d) Read Erase Count fail"},
    {180, Form::kCodeStatus, "/(%.2X-%d) Read System Block Page fail"},
    {181, Form::kCodeStatus, "/(%.2X-%d) Check ISP Download Status fail"},
    {182, Form::kCodeStatus, "/(%.2X-%d) Micron/Intel Hard Reset CMD fail"},
    {183, Form::kCodeStatus, "/(%.2X-%d) Check Intel Flash is L06B or B0KB CMD fail"},
    {184, Form::kCodeStatus, "/(%.2X-%d) Erase Flash fail"},
    {185, Form::kCodeStatus, "/(%.2X-%d) Clear Smart fail"},
    {186, Form::kCodeStatus, "/(%.2X-%d) Get Super Block Bad Number fail"},
    {187, Form::kCodeStatus, "/(%.2X-%d) Write FW Authentication Offset fail"},
    {188, Form::kCodeStatus, "/(%.2X-%d) Read Write FW Authentication Status fail"},
    {189, Form::kCodeStatus, "/(%.2X-%d) Write PPID fail"},
    {190, Form::kCodeStatus, "/(%.2X-%d) Read PPID fail"},
    {191, Form::kCodeStatus, "/(%.2X-%d) Check Micron B16 fail"},
    {192, Form::kCodeStatus, "/(%.2X-%d) Check Intel B16 fail"},
    {193, Form::kCodeStatus, "/(%.2X-%d) Run Backup Cap Test CMD fail"},
    {194, Form::kCodeStatus, "/(%.2X-%d) Get Backup Cap Result CMD fail"},
    {195, Form::kCodeStatus, "/(%.2X-%d) Get Challenge Data CMD fail"},
    {196, Form::kCodeStatus, "/(%.2X-%d) Authenticate Unlock CMD fail"},
    {197, Form::kCodeStatus, "/(%.2X-%d) Write PSID/MSID fail"},
    {198, Form::kCodeStatus, "/(%.2X-%d) Updated PSID/MSID fail"},
    {199, Form::kCodeStatus, "/(%.2X-%d) Get PSID/MSID fail"},
    {200, Form::kCodeStatus, "/(%.2X-%d) Modified ID Table fail"},
    {201, Form::kCodeStatus, "/(%.2X-%d) Get CID fail"},
    {202, Form::kCodeStatus, "/(%.2X-%d) Not Support TCG fail"},
};

// The index is the number a feature mismatch reports as its command status value.
struct Feature {
    int index;
    const char* name;
};

// The indexes have gaps, so the table is searched by value and cannot be subscripted by index. A
// name need not be unique: 209 and 221 share one, and the hex value printed beside it tells them
// apart.
constexpr Feature kFeatureSettingNames[] = {
    {1, "Sync Mode"},
    {2, "NCQ"},
    {3, "Program Fail Handle"},
    {4, "Enable Early Move and Retire"},
    {9, "Cache Program"},
    {10, "Return UNC"},
    {11, "Standby Mode"},
    {12, "DIPM"},
    {13, "HIPM"},
    {14, "Partial to Slumber"},
    {17, "Output UART"},
    {18, "Max SATA Speed"},
    {24, "Ignore Erase Fail Status"},
    {57, "ATA Write Cache"},
    {84, "Thermal Throttling Stage1"},
    {85, "Thermal Throttling Stage2"},
    {86, "Device Category"},
    {87, "Nand PE Cycle"},
    {98, "Pyrite"},
    {99, "Opalite"},
    {103, "AES"},
    {104, "Opal"},
    {105, "eDrive"},
    {106, "Enable Darararez Security"},
    {107, "Enable SMART"},
    {115, "HW Write Protect"},
    {116, "Output Drive Strength"},
    {117, "Early Move Threshold"},
    {118, "Early Retire Threshold"},
    {138, "Fix Device Temperature"},
    {142, "Set Peak Temperature"},
    {143, "Disable Smart C7"},
    {144, "Smart C7 Be 0"},
    {145, "Flash Interface Speed"},
    {150, "SCT"},
    {151, "PHY Event"},
    {153, "WWN/WWN16"},
    {155, "Support DEVSLP"},
    {156, "Disable Smart Temperature"},
    {157, "Toggle DASP"},
    {158, "Disable SSC"},
    {161, "Flush Dram as SPOR"},
    {162, "DEVSLP without Slumber"},
    {163, "Read Retry Iteration"},
    {164, "Smart Vendor ID"},
    {165, "SATA TX Pre-emphasis GEN1"},
    {166, "SATA TX Pre-emphasis GEN2"},
    {167, "SATA TX Pre-emphasis GEN3"},
    {168, "SATA TX Amplitude GEN1"},
    {169, "SATA TX Amplitude GEN2"},
    {170, "SATA TX Amplitude GEN3"},
    {178, "Early Retire PE"},
    {179, "SATA PHY RX EQ"},
    {182, "TMP102 Addr90"},
    {192, "Enable ODT and Diff. Clock"},
    {193, "Force IM Set Feature"},
    {196, "Disable L06B Direct Write"},
    {197, "Enable LED Low Active"},
    {204, "Adjust Temperature +/-"},
    {205, "Adjust Temperature Value"},
    {208, "SSC Range"},
    {209, "Flash Interface Setting"},
    {210, "Extend Erase Interval"},
    {211, "Smart 0x5 Disable Mark Bad Count"},
    {212, "Smart 0xC4 Reallocation Event Count"},
    {213, "Smart 0xC3 Hardware ECC Recovered"},
    {214, "SLC Cache Size 1.5GB"},
    {215, "SLC Cache Size 3GB"},
    {216, "SLC Cache Size 6GB"},
    {218, "Enable Thermal Throttling"},
    {219, "SLC Cache Size Default"},
    {220, "Thermal Throttling Stage3"},
    {221, "Flash Interface Setting"},
};

// A fixed-capacity text field as a string: up to its first NUL.
template <size_t N>
std::string Field(const char (&text)[N]) {
    // The length search is bounded by N, so a field filled to its last character with no
    // terminator is still read within its array.
    return std::string(text, strnlen(text, N));
}

}  // namespace

// The formats below are the literals of the two tables above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

std::string StepCodeText(uint32_t stepCode) {
    // Stays in use when no entry matches, so a step code missing from the table still shows its
    // number: 8 appears as 08 in the parentheses.
    const char* format = "Unkown Fail(%.2X)";
    for (const CodeText& entry : kStepCodeTable) {
        if (entry.code == stepCode) format = entry.text;
    }
    char text[1024];
    // The code is printed in hexadecimal with at least two digits, so step 17 reads "Check RDT
    // Fail(11)". Anyone looking up a displayed number in the table has to convert it to decimal
    // first.
    std::snprintf(text, sizeof text, format, stepCode);
    return text;
}

// The result is a string literal, so the caller neither frees it nor has to watch its lifetime. An
// unknown index gives an empty string and not null, which lets ErrorCodeText pass the result
// straight to a %s conversion.
const char* FeatureSettingName(int index) {
    for (const Feature& feature : kFeatureSettingNames) {
        if (feature.index == index) return feature.name;
    }
    return "";
}

// Finds the entry for the port's error code and formats it with the values its form calls for.
// Only the status value, the capacitor timer and the two text fields of the port object are used
// besides the code, and which of them matters depends on the entry.
std::string ErrorCodeText(const VRXTest& test) {
    const uint32_t code = test.errorCode;
    const int32_t value = test.commandStatusValue;
    for (const ErrorText& entry : kErrorCodeTable) {
        if (entry.code != code) continue;
        char text[512];
        switch (entry.form) {
            // This text and the one for kError128 are returned as they stand and never used as a
            // format, so a percent sign in them is harmless and the 512-byte buffer does not limit
            // them.
            case Form::kError4:
                return Field(test.error4Text);
            case Form::kError128:
                return Field(test.error128Text);
            case Form::kCode:
                std::snprintf(text, sizeof text, entry.text, code);
                break;
            // The code is shown in hex but the status in signed decimal: error 171 with status 3
            // gives "/(AB-3) Read IDTable fail", and a negative status keeps its minus sign.
            case Form::kCodeStatus:
                std::snprintf(text, sizeof text, entry.text, code, value);
                break;
            // The cast matches the unsigned hex conversion. Error 54 with value 10 gives "/(36-0A)
            // WWN Value Mismatch"; a value of -1 would print as FFFFFFFF.
            case Form::kCodeHexStatus:
                std::snprintf(text, sizeof text, entry.text, code, static_cast<uint32_t>(value));
                break;
            // The second number is the port's capacitor timer and not the command status value.
            // The cast gives %d the int it requires whatever the field's own type is.
            case Form::kCapTimer:
                std::snprintf(text, sizeof text, entry.text, code,
                              static_cast<int>(test.capacitorTimer));
                break;
            // The status value is used twice, as a hex number and as the index of the feature
            // name. Error 53 with value 12 gives "/(35-0C) CID Mismatch<DIPM>"; an index without a
            // name leaves the angle brackets empty.
            case Form::kFeature:
                std::snprintf(text, sizeof text, entry.text, code, static_cast<uint32_t>(value),
                              FeatureSettingName(value));
                break;
        }
        return text;
    }
    // With no matching entry nothing is added, so the operator sees the step text alone.
    return {};
}

#pragma GCC diagnostic pop

// The step code alone decides between pass and fail; an error code left in the port object is
// ignored on a pass. For a failure the two texts are joined directly: step 17 with error 35 gives
// "Check RDT Fail(11)/(23) RDT Result Fail".
std::string PortResultText(const VRXTest& test) {
    if (test.stepCode != kStepPass) return StepCodeText(test.stepCode) + ErrorCodeText(test);
    std::string text;
    // The order of these tests is a priority: a port with several of the options set gets the
    // message of the first that matches. A serial-number change combined with
    // EnInitCardWithSNChanger is passed over here and falls through to the later cases.
    if (test.QCTestOnly) {
        text = "QC Pass!  ";
    } else if (test.snChangerFlag == 1 && !test.EnInitCardWithSNChanger) {
        text = "SN Changer Pass!  ";
    } else if (test.OnlyCheckIfB16MixedFlash) {
        text = "Check B16 Same Grade Pass!  ";
    } else {
        text = "Pass!  ";
    }
    const std::string revision = Field(test.firmwareRevision);
    // The two spaces ending each pass message separate it from the revision. An empty revision
    // adds no label, and the spaces then stay at the end.
    if (!revision.empty()) text += "Firmware: " + revision;
    return text;
}

// Sends text and colour in one status call. Both depend on the same comparison with kStepPass,
// here and in PortResultText, so a change to what counts as a pass must be made in both places.
// The port object and its events pointer are dereferenced without a check and must be set.
void ReportPortResult(VRXTest* test) {
    const int color = test->stepCode == kStepPass ? kColorPass : kColorFail;
    test->events->Status(test->image.port, PortResultText(*test), color);
}
