#include "legacy_engine/legacy_qc.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "devio/ata_text.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_capacity.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_pretest.h"
#include "legacy_engine/legacy_qc_cid.h"
#include "legacy_engine/legacy_qc_isp.h"
#include "legacy_engine/legacy_results.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"
#include "state/key_fields.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;

// IDENTIFY byte positions.
constexpr uint32_t kSerialAt = 20;
constexpr uint32_t kSerialBytes = 20;
constexpr uint32_t kFirmwareAt = 46;
constexpr uint32_t kFirmwareBytes = 8;
constexpr uint32_t kModelAt = 54;
constexpr uint32_t kModelBytes = 40;
constexpr uint32_t kWwnAt = 216;
constexpr uint32_t kVendorAt = 258;
constexpr uint32_t kVendorBytes = 62;
constexpr uint32_t kTemplateBytes = 510;  // the checksum word is the drive's own

// The codes the procedure leaves.
constexpr uint32_t kQcRunning = 208;
constexpr uint32_t kQcCidFailed = 211;
constexpr uint32_t kQcFormFactor = 215;
constexpr uint32_t kQcInterleave = 216;
constexpr uint32_t kQcSpareRatio = 217;
constexpr uint32_t kQcSerialLength = 218;
constexpr uint32_t kQcTemplate = 220;
constexpr uint32_t kQcTrainingMargin = 221;
constexpr uint32_t kQcEqaSerial = 224;
constexpr uint32_t kQcEqaModel = 225;
constexpr uint32_t kQcEqaImage = 226;
constexpr uint32_t kQcTemperature = 227;
constexpr uint32_t kQcSpareBlocks = 229;
constexpr uint32_t kIdentifyReadFailed = 184;
constexpr uint32_t kCapacityFailed = 96;

// SMART data: 30 entries of 12 bytes from byte 2.
constexpr uint32_t kSmartEntriesAt = 2;
constexpr uint32_t kSmartEntries = 30;
constexpr uint32_t kSmartEntryBytes = 12;
constexpr uint8_t kSmartTemperatureId = 0xC2;
constexpr uint32_t kSmartFirstRaw = 5;

std::string TrimmedRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The week a mode-C WWN is checked against: the week the run's image was
// written with, so that a drive written late on a Saturday passes its QC
// after midnight; the clock when the job holds no such image.
WwnWeek7081 ExpectedWeek(const VRXTest7081* job) {
    WwnWeek7081 week = WwnWeekOf7081(platform::sysinfo::LocalTime());
    if (job->IspImage != nullptr && job->IspImageSize >= kIdTableAt7081 + kIdTableBytes7081) {
        WeekOfWwn7081(job->IspImage.get() + kIdTableAt7081 + kIdTableWwnAt, &week);
    }
    return week;
}

// Bytes of the expected WWN against the drive's; even offsets give odd,
// odd offsets even (modes A, F, G), or one code for any difference.
uint32_t CompareWwn(const uint8_t* drive, const uint8_t* expected, uint32_t bytes,
                    const uint8_t* skipText, uint32_t oddCode, uint32_t evenCode) {
    for (uint32_t i = 0; i < bytes; ++i) {
        if (skipText != nullptr && skipText[i ^ 1] == 0) continue;
        if (drive[i] != expected[i]) return (i & 1) == 0 ? oddCode : evenCode;
    }
    return 0;
}

void ShowSerial(VRXTest7081* job, const std::string& serial) {
    if (job->ListCtrl == nullptr || SerialColumnIndex < 1) return;
    job->ListCtrl->Cell(static_cast<int>(job->PortIndex) + 1, PortCell::kSerial, serial);
}

int Fail(VRXTest7081* job, uint32_t detail, uint32_t sub) {
    job->DetailCode = detail;
    job->SubCode = sub;
    return 0;
}

int FailWith(VRXTest7081* job, uint32_t code) {
    job->ErrorCode = code;
    job->DetailCode = code;
    return 0;
}

// The run's own expectations from its configuration files.
struct QcFiles {
    std::string config;
    uint8_t flashId[6] = {};
};

QcFiles ReadQcFiles(const VRXTest7081* job) {
    QcFiles files;
    const std::string folder = platform::fs::ProgramFolder();
    files.config = folder + "\\Config\\" + job->ConfigName + ".ini";
    const keys::ConfigReading config(files.config);
    for (int i = 0; i < 6; ++i) {
        files.flashId[i] = static_cast<uint8_t>(config.Int(keys::Cfg::TEST_FLASHIDN, i));
    }
    return files;
}

// IDENTIFY against the template, except the serial number and, with a
// WWN rule of B to E, the WWN.
bool TemplateMatches(const VRXTest7081* job, const uint8_t* identify) {
    const bool wwnOwn =
        job->IdItemB != 0 || job->IdItemC != 0 || job->IdItemD != 0 || job->IdItemE != 0;
    for (uint32_t i = 0; i < kTemplateBytes; ++i) {
        if (i >= kSerialAt && i < kSerialAt + kSerialBytes) continue;
        if (wwnOwn && i >= kWwnAt && i < kWwnAt + 8) continue;
        if (identify[i] != job->IdTableTemplate[i]) return false;
    }
    return true;
}

int TemplateMode(VRXTest7081* job, const uint8_t* identify) {
    job->ErrorCode = kQcTemplate;
    job->DetailCode = kQcTemplate;
    if (!TemplateMatches(job, identify)) return 0;
    ShowSerial(job, TrimmedRight(AtaText(identify + kSerialAt, kSerialBytes)));
    return 1;
}

bool Selection(const VRXTest7081* job) {
    return job->PretestParams.QcItemSelect != 0;
}

// The ISP page items of the full QC: form factor, interleave, spare ratio,
// serial length; 0 or the failing item's code.
uint32_t IspPageItems(const VRXTest7081* job, const uint8_t* page, const uint8_t* identify) {
    if (job->QcValues[1] != 0) {
        // The drive settings the pretest sent (bytes 84 and 85 of its
        // parameter block), from the keys it sent them from.
        int32_t expected[2] = {};
        if (!PretestDriveSettings7081(ReadPretestSettings7081(job), job->PretestParams.FormFactor,
                                      expected) ||
            page[84] != static_cast<uint8_t>(expected[0]) ||
            page[85] != static_cast<uint8_t>(expected[1])) {
            return kQcFormFactor;
        }
    }
    if (job->QcValues[2] != 0 && (page[11] & 0x0F) != job->QcValues[0]) return kQcInterleave;
    if (job->QcValues[3] != 0 && (page[13] >> 4) != job->PretestParams.QcSpareRatio) {
        return kQcSpareRatio;
    }
    if (job->QcValues[4] != 0) {
        const std::string serial = TrimmedRight(AtaText(identify + kSerialAt, kSerialBytes));
        if (serial.size() != job->QcValues[5]) return kQcSerialLength;
    }
    return 0;
}

}  // namespace

bool QcItemSelected7081(const VRXTest7081* job, uint32_t code) {
    return code < sizeof job->QcItemSwitches && job->QcItemSwitches[code] != 0;
}

uint32_t QcPairCompare7081(const uint8_t* field, const std::string& expected, bool skipNul,
                           uint32_t oddCode, uint32_t evenCode) {
    for (size_t k = 0; k + 1 < expected.size(); k += 2) {
        const char second = expected[k + 1];
        const char first = expected[k];
        if (!(skipNul && second == '\0') && field[k] != static_cast<uint8_t>(second)) {
            return oddCode;
        }
        if (!(skipNul && first == '\0') && field[k + 1] != static_cast<uint8_t>(first)) {
            return evenCode;
        }
    }
    return 0;
}

uint32_t QcWwnResult7081(const VRXTest7081* job, const uint8_t* identify512,
                         const WwnWeek7081& week) {
    const uint8_t* drive = identify512 + kWwnAt;
    uint8_t expected[16];
    // The rules that take the WWN from the serial number: a serial too
    // short for the characters they take, or digits a rule needs that are
    // none, fail the drive rather than make a WWN from bytes outside it.
    struct SerialRule {
        uint32_t on;
        WwnMode7081 mode;
        uint32_t code;
    };
    const SerialRule rules[] = {
        {job->IdItemE, WwnMode7081::kSerialTail, kQcWwnTail},
        {job->IdItemB, WwnMode7081::kDigits, kQcWwnSerial},
        {job->IdItemC, WwnMode7081::kWeek, kQcWwnSerial},
        {job->IdItemD, WwnMode7081::kSerialDigits, kQcWwnDigits},
    };
    for (const SerialRule& rule : rules) {
        if (rule.on == 0) continue;
        // Mode B's digits are tested as the write tests them.
        const bool check = rule.mode != WwnMode7081::kDigits;
        if (!BuildWwn7081(job, rule.mode, week, check, expected)) return rule.code;
        return std::memcmp(drive, expected, 8) == 0 ? 0 : rule.code;
    }
    if (job->IdItemA != 0) {
        BuildWwn7081(job, WwnMode7081::kText, week, true, expected);
        return CompareWwn(drive, expected, 8, nullptr, kQcWwnOdd, kQcWwnEven);
    }
    // With both F and G set, Write ID Table puts F's WWN into the table;
    // checking G's text over the same bytes would fail every such drive.
    if (job->IdItemF != 0) {
        BuildWwn7081(job, WwnMode7081::kBinary, week, true, expected);
        return CompareWwn(drive, expected, 8, nullptr, kQcWwnOdd, kQcWwnEven);
    }
    if (job->IdItemG != 0) {
        BuildWwn7081(job, WwnMode7081::kExtended, week, true, expected);
        return CompareWwn(drive, expected, 16, job->IdentityText16, kQcWwnOdd, kQcWwnEven);
    }
    return 0;
}

uint32_t QcIdTableResult7081(const VRXTest7081* job, const uint8_t* identify512,
                             const WwnWeek7081& week) {
    const bool selection = Selection(job);
    auto runs = [&](uint32_t code) { return !selection || QcItemSelected7081(job, code); };
    if (!selection) {
        if (const uint32_t code = QcWwnResult7081(job, identify512, week)) return code;
    }
    if (runs(kQcModelOdd)) {
        const std::string model =
            PaddedText(job->ModelName, sizeof job->ModelName, kModelBytes, ' ');
        if (const uint32_t code =
                QcPairCompare7081(identify512 + kModelAt, model, true, kQcModelOdd, kQcModelEven)) {
            return code;
        }
    }
    if (runs(kQcVendorOdd)) {
        const std::string vendor =
            PaddedText(job->VendorText, sizeof job->VendorText, kVendorBytes, '\0');
        if (const uint32_t code = QcPairCompare7081(identify512 + kVendorAt, vendor, false,
                                                    kQcVendorOdd, kQcVendorEven)) {
            return code;
        }
    }
    if (runs(kQcFirmwareOdd)) {
        const bool own = job->FirmwareVersion[0] != '\0';
        const std::string firmware =
            own ? PaddedText(job->FirmwareVersion, sizeof job->FirmwareVersion, kFirmwareBytes, ' ')
                : PaddedText(job->FwDate, sizeof job->FwDate, kFirmwareBytes, ' ');
        if (const uint32_t code = QcPairCompare7081(identify512 + kFirmwareAt, firmware, false,
                                                    own ? kQcFirmwareOdd : kQcFwDateOdd,
                                                    own ? kQcFirmwareEven : kQcFwDateEven)) {
            return code;
        }
    }
    if (runs(kQcWord0Option0)) {
        const uint16_t word = IdTableConfigWord7081(job->IdTableOption);
        const uint32_t code = job->IdTableOption == 0   ? kQcWord0Option0
                              : job->IdTableOption == 1 ? kQcWord0Option1
                                                        : kQcWord0Other;
        if (identify512[0] != static_cast<uint8_t>(word) ||
            identify512[1] != static_cast<uint8_t>(word >> 8)) {
            return code;
        }
    }
    return 0;
}

int ReadSmartAttributes7081(VRXTest7081* job) {
    uint8_t block[16] = {0xF0, 0x3E, 0, 0xD0};
    block[11] = 1;
    uint8_t data[kSector] = {};
    if (!SCSICommandRead(job, block, data, sizeof data)) return 0;
    for (uint32_t i = 0; i < kSmartEntries; ++i) {
        const uint8_t* entry = data + kSmartEntriesAt + i * kSmartEntryBytes;
        if (entry[0] == kSmartTemperatureId && entry[kSmartFirstRaw] == 0xFF) return 0;
    }
    return 1;
}

int DoQCProcedure7081(VRXTest7081* job) {
    job->ErrorCode = kQcRunning;
    job->SubCode = 0;
    job->QcResult = 0;
    job->DetailCode = 0;
    SetPortStatusText7081(job, "QC Procedure");

    uint8_t identify[kSector];
    if (!ReadIdentify7081(job, identify)) return Fail(job, kIdentifyReadFailed, 1);

    // The flash-ID compare of later runs reads the expected ID process-wide;
    // this QC compares with its own copy, which another port's QC cannot
    // change under it.
    const QcFiles files = ReadQcFiles(job);
    for (int i = 0; i < 6; ++i) g_LegacyExpectedFlashId[i] = files.flashId[i];

    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) return Fail(job, job->PhaseCode, 2);
    job->ErrorCode = kQcRunning;

    if (job->RdtOnly != 0 && job->QcLimit != 0) {
        const int32_t spare = reply[608] << 8 | reply[609];
        if (spare < job->QcLimit) return FailWith(job, kQcSpareBlocks);
    }
    if (job->PretestParams.FlashIdSkip == 0 && std::memcmp(reply + 48, files.flashId, 4) != 0) {
        LogFlashIdCompareFail(reply, job->PortFlashId, files.flashId);
        return Fail(job, 3, 3);
    }
    if (reply[4] != 2) return Fail(job, 4, 4);
    if (!VerifyDiskSize7081(job)) {
        job->DetailCode = kCapacityFailed;
        return 0;
    }
    if (job->QcOption4 != 0) {
        job->ErrorCode = job->DetailCode = kQcTrainingMargin;
        if (!CheckISPBlockForQC7081(job, reply)) return 0;
    }
    if (job->QcOption3 != 0) return TemplateMode(job, identify);

    job->ErrorCode = kQcRunning;
    if (job->QcOption2 != 0 && !ReadSmartAttributes7081(job)) return FailWith(job, kQcTemperature);

    bool serialMismatch = false;
    if (job->QcCheck2 != 0 && job->KeepIdTable == 0) {
        const std::string serial =
            PaddedText(job->SerialNumber, sizeof job->SerialNumber, kSerialBytes, ' ');
        serialMismatch = QcPairCompare7081(identify + kSerialAt, serial, false, 1, 1) != 0;
        const std::string model =
            PaddedText(job->ModelName, sizeof job->ModelName, kModelBytes, ' ');
        if (QcPairCompare7081(identify + kModelAt, model, true, 1, 1) != 0) {
            // Another model fails at once, under its own mark's code and with
            // its EQA record, rather than as an unnamed QC failure.
            LogEqaResult(job, serialMismatch, 1, 0);
            return FailWith(job, kQcEqaModel);
        }
    }

    job->DetailCode = 2;
    const bool selection = Selection(job);
    if (!selection || QcItemSelected7081(job, kQcModelOdd) ||
        QcItemSelected7081(job, kQcVendorOdd) || QcItemSelected7081(job, kQcFirmwareOdd) ||
        QcItemSelected7081(job, kQcWord0Option0)) {
        SetPortStatusText7081(job, "QC Check ID table");
        VendorWait(500);
    }
    if (const uint32_t code = QcIdTableResult7081(job, identify, ExpectedWeek(job))) {
        job->QcResult = code;
        return 0;
    }

    uint8_t page[kSector];
    if (!ReadISPBlockForQC7081(job, reply, page)) return Fail(job, 5, 5);
    if (const uint32_t code = IspPageItems(job, page, identify)) return FailWith(job, code);

    SetPortStatusText7081(job, "QC Check ISP");
    VendorWait(200);
    QcIspReadBack7081 readBack{};
    if (!ReadBackISPForQC7081(job, reply, &readBack)) return 0;

    if (job->QcCheck2 != 0) {
        const bool imageMismatch = readBack.imageMismatch;
        uint32_t code = 0;
        if (serialMismatch) {
            code = kQcEqaSerial;
        } else if (imageMismatch) {
            code = kQcEqaImage;
        }
        if (code != 0) job->ErrorCode = code;
        const int logged = LogEqaResult(job, serialMismatch, 0, imageMismatch);
        if (code != 0) {
            // The mark's code names the failure even when its log could not
            // be written.
            job->ErrorCode = code;
            return 0;
        }
        // A drive whose EQA record is missing has not passed (ErrorCode 119).
        if (!logged) return 0;
        job->ErrorCode = kQcRunning;
    }

    SetPortStatusText7081(job, "QC Check CID");
    VendorWait(1000);
    if (!CheckCIDForQC7081(job, readBack.cid, page)) return FailWith(job, kQcCidFailed);
    job->DetailCode = 0;
    return 1;
}
