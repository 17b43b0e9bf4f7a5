#include "legacy_engine/legacy_lts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devio/diagnostics.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_safe_name.h"
#include "platform/fs.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kFlashIdBytes = 1024;
constexpr uint32_t kLtsBytes = 1024;
constexpr uint32_t kLtsFileText = 512;

// Every status of this step is followed by the serial number in the row's
// S/N column, so that the operator sees which drive the verdict is for.
void Status(VRXTest7081* job, const char* text) {
    SetPortStatusText7081(job, text);
    if (SerialColumnIndex >= 1 && job->ListCtrl != nullptr) {
        job->ListCtrl->Cell(
            static_cast<int>(job->PortIndex) + 1, PortCell::kSerial,
            std::string(job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)));
    }
}

uint32_t Le32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t CheckLTS7081(VRXTest7081* job) {
    job->ErrorCode = 117;
    Status(job, "Check LTS");

    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    uint8_t flashId[kFlashIdBytes] = {};
    if (!SCSICommandRead(job, block, flashId, sizeof flashId)) return 0;

    uint8_t lts[kLtsBytes] = {};
    const uint8_t ltsBlock[16] = {0xF1, 0xBE};
    if (!SCSICommandRead(job, ltsBlock, lts, sizeof lts)) return 0;

    const bool passed = lts[0] != 0;
    const uint32_t runTime = Le32(lts + 4);
    const bool tagged = std::memcmp(lts + 12, "LTS", 3) == 0;
    if (runTime == 0) {
        Status(job, "LTS not Exist!");
        return 0;
    }
    const auto seconds = static_cast<int32_t>(runTime);
    if (!tagged) {
        LogLtsResult7081(job, seconds, 0, passed ? 1 : 0);
        return 0;
    }
    if (!passed) {
        LogLtsResult7081(job, seconds, 1, 0);
        return 0;
    }
    Status(job, "LTS PASS!");
    job->ErrorCode = 118;
    Status(job, "SAVE LTS File");
    return LogLtsResult7081(job, seconds, 1, 1) != 0 ? 1 : 0;
}

uint32_t LogLtsResult7081(VRXTest7081* job, int32_t runTime, uint32_t tagFound, uint32_t passed) {
    // The text sits in a zero-filled buffer that is written whole: readers of
    // these files have always found the zeros after the two lines.
    char text[kLtsFileText] = {};
    const char* verdict = tagFound == 0 ? "LTS Info is not exist !\n"
                          : passed != 0 ? "LTS result ==> PASS!\n"
                                        : "LTS result ==> Fail!\n";
    std::snprintf(text, sizeof text, "%sTotal Run Time is %d seconds.\n", verdict,
                  static_cast<int>(runTime));
    std::string bytes;
    bytes.reserve(kLtsFileText + 2);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }

    const std::string folder = platform::fs::ProgramFolder() + "\\Log file\\LTS";
    // A station that never saved an RDT page lacks the folder.
    platform::fs::CreateDirectories(folder);
    const std::string serial = SafeFileNamePart7081(
        {job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)});
    const std::string path = folder + "\\" + serial + "_lts.txt";
    if (!platform::fs::WriteFileAtomic(path, bytes)) {
        TraceLog("[LogLtsResult7081]: can't write %s", path.c_str());
        return 0;
    }
    return 1;
}
