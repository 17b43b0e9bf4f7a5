/*
 * Checks the job's MPISP image, sends it to the controller in pieces and then starts it. One
 * command sector, made from the image, serves both the pieces and the start, so it must stay
 * unchanged between the two.
 */
#include "legacy_engine/legacy_mpisp.h"

#include <cstdio>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_image_download.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "platform/debug.h"
#include "state/legacy_state.h"

namespace {

// Also given for an image refused before sending; SubCode 6 tells that case apart.
constexpr uint32_t kPieceFailed = 180;
constexpr uint32_t kStartFailed = 181;

}  // namespace

int DL_MPISP7081(VRXTest7081* job) {
    // The step counts as done here before any job field or status is touched.
    if (g_LegacyNoDevice.load() != 0) return 1;
    job->ErrorCode = 54;
    job->SubCode = 0;
    job->DetailCode = 0;
    SetPortStatusText7081(job, "Download MPISP");
    const uint8_t* image = job->MpImage.get();
    const uint32_t imageBytes = job->MpImageSize;
    if (const char* problem = LegacyImageProblem(image, imageBytes)) {
        // Nothing is sent: the controller stays as it was.
        char text[64];
        std::snprintf(text, sizeof text, "MPISP image %s", problem);
        platform::debug::OutputDebugStringF("[DL_MPISP7081]: %s (%u bytes)", text, imageBytes);
        SetPortStatusText7081(job, text);
        job->SubCode = 6;
        job->DetailCode = job->PhaseCode = kPieceFailed;
        return 0;
    }
    // The watchdog's switch only; its answer changes nothing here.
    if (FixtureWatchdogUsed7081()) SendFixturePortCommand(job->DriveHandle, 1, 0);

    uint8_t sector[kLegacySectorSize];
    LegacyImageCommandSector(image, sector);
    switch (DownloadImagePieces7081(job, sector, image + kLegacyImageHeaderBytes,
                                    imageBytes - kLegacyImageHeaderBytes)) {
        case LegacyPieceFailure::kNone:
            break;
        case LegacyPieceFailure::kBeforeLast:
            // SubCode separates the piece failures (3, 2 and 4), while DetailCode and PhaseCode
            // are 180 for each.
            job->SubCode = 3;
            job->DetailCode = job->PhaseCode = kPieceFailed;
            return 0;
        case LegacyPieceFailure::kLast:
            job->SubCode = 2;
            job->DetailCode = job->PhaseCode = kPieceFailed;
            return 0;
        case LegacyPieceFailure::kSingle:
            job->SubCode = 4;
            job->DetailCode = job->PhaseCode = kPieceFailed;
            return 0;
    }
    if (!StartDownloadedImage7081(job, sector)) {
        job->SubCode = 5;
        job->DetailCode = job->PhaseCode = kStartFailed;
        return 0;
    }
    if (FixtureWatchdogUsed7081()) SendFixturePortCommand(job->DriveHandle, 0, 0);
    // ErrorCode is not cleared on success, so a caller that goes on has to set its own again.
    job->PhaseCode = 0;
    return 1;
}
