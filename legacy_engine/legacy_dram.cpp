/*
 * Loads a test image into the controller, starts it and reads the verdict from the flash-ID reply.
 * DramTest7081 takes the settings from the configuration, makes sure the controller still runs ROM
 * code, and builds one command sector from the image header with the settings laid over it. That
 * same sector serves both the download and the start, so it must be complete before the first
 * piece goes out. Failures are reported through the job's SubCode and Dram fields.
 */
#include "legacy_engine/legacy_dram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_image_download.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"

namespace {

constexpr uint8_t kClockBit = 0x10;
constexpr uint8_t kDualBit = 0x20;
constexpr size_t kFlagsAt = 11;
constexpr size_t kSettingAt = 18;
constexpr size_t kLoopsAt = 27;
constexpr uint32_t kSettleMs = 3000;
// ReadFlashID7081 reads two 512-byte sectors into the caller's buffer, so the reply buffer cannot
// be smaller than this.
constexpr uint32_t kFlashIdBytes = 1024;

int Fail(VRXTest7081* job, uint32_t subCode) {
    job->SubCode = subCode;
    return 0;
}

}  // namespace

LegacyDramSettings ReadDramSettings7081(const VRXTest7081* job) {
    // The name fills its field when it is as long as the field.
    const std::string name(job->ConfigName, strnlen(job->ConfigName, sizeof job->ConfigName));
    const std::string path = platform::fs::ProgramFolder() + "\\Config\\" + name + ".ini";
    const keys::ConfigReading file(path);
    auto read = [&](const char* key) {
        return file.Int(keys::Declared(keys::FileKind::kConfig, "TEST", key));
    };
    LegacyDramSettings s;
    s.size = read("DRAMSize");
    s.setting = read("DRAMSetting");
    s.vendor = read("DRAMVENDOR");
    s.clock = read("DRAMCLOCK");
    s.loops = read("DRAMTESTLOOP");
    s.dual = read("DUALDRAM");
    return s;
}

void ApplyDramSettings7081(const LegacyDramSettings& s, uint8_t sector[512]) {
    // The other bits of this byte come from the image header and are kept.
    uint8_t flags = sector[kFlagsAt] & ~(kClockBit | kDualBit);
    if (s.clock != 0) flags |= kClockBit;
    if (s.dual != 0) flags |= kDualBit;
    sector[kFlagsAt] = flags;
    // Vendors 5 and 6 train as vendor 0.
    const int32_t vendor = s.vendor == 5 || s.vendor == 6 ? 0 : s.vendor;
    // Setting is at bit 0, vendor from bit 1 and the low four bits of size in the upper half:
    // setting 1, vendor 2 and size 3 give 1 + 4 + 48 = 0x35.
    sector[kSettingAt] = static_cast<uint8_t>(s.setting | vendor * 2 | (s.size & 15) * 16);
    // The loop count is one byte: more loops than it holds run as many as it holds.
    sector[kLoopsAt] = static_cast<uint8_t>(std::clamp<int32_t>(s.loops, 0, 0xFF));
}

int DramTest7081(VRXTest7081* job) {
    job->ErrorCode = 162;
    SetPortStatusText7081(job, "DRAM TEST");
    const LegacyDramSettings settings = ReadDramSettings7081(job);

    uint8_t reply[kFlashIdBytes];
    if (!ReadFlashID7081(job, reply, 1)) return Fail(job, 1);
    // The test image is loaded by the ROM code only.
    if (reply[4] != 0) {
        // SubCode is left as it was on this exit; DramFailed is what marks it.
        job->DramFailed = 1;
        return 0;
    }
    const uint8_t* image = job->DramImage.get();
    const uint32_t imageBytes = job->DramImageSize;
    // Has to come before the header is used and its length is subtracted from imageBytes below. A
    // null answer means no problem was found.
    if (const char* problem = LegacyImageProblem(image, imageBytes)) {
        char text[64];
        std::snprintf(text, sizeof text, "DRAM test image %s", problem);
        platform::debug::OutputDebugStringF("[DramTest7081]: %s (%u bytes)", text, imageBytes);
        SetPortStatusText7081(job, text);
        return Fail(job, 6);
    }

    VendorWait(kSettleMs);
    if (FixtureWatchdogUsed7081() &&
        !SendFixturePortCommand(job->DriveHandle, 1, FixtureWatchdogSeconds7081())) {
        return Fail(job, 2);
    }
    uint8_t sector[kLegacySectorSize];
    LegacyImageCommandSector(image, sector);
    ApplyDramSettings7081(settings, sector);

    // The start runs the test itself: it gets the long time-out.
    job->LongCommandFlag = 1;
    // From here each way out clears LongCommandFlag, so that later commands of the job do not
    // inherit the long time-out.
    switch (DownloadImagePieces7081(job, sector, image + kLegacyImageHeaderBytes,
                                    imageBytes - kLegacyImageHeaderBytes)) {
        case LegacyPieceFailure::kNone:
            break;
        case LegacyPieceFailure::kBeforeLast:
            job->LongCommandFlag = 0;
            return Fail(job, 8);
        case LegacyPieceFailure::kLast:
            job->LongCommandFlag = 0;
            return Fail(job, 7);
        case LegacyPieceFailure::kSingle:
            job->LongCommandFlag = 0;
            return Fail(job, 9);
    }
    const int started = StartDownloadedImage7081(job, sector);
    job->LongCommandFlag = 0;
    if (!started) return Fail(job, 5);

    if (FixtureWatchdogUsed7081()) SendFixturePortCommand(job->DriveHandle, 0, 0);
    SetPortStatusText7081(job, "Check DRAM TEST Result");
    if (!ReadFlashID7081(job, reply, 1)) return Fail(job, 3);
    const uint8_t verdict = reply[1];
    // Verdicts 1 and 2 are failures and are copied to DramResult; another value counts as a pass
    // and leaves DramResult untouched.
    job->DramFailKind = verdict == 1 || verdict == 2 ? verdict : 0;
    if (job->DramFailKind == 0) return 1;
    job->DramResult = job->DramFailKind;
    return 0;
}
