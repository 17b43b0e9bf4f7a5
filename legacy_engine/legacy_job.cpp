#include "legacy_engine/legacy_job.h"

#include <cstdio>

void SetPortStatusText7081(VRXTest7081* job, const char* text) {
    std::snprintf(job->StatusText, sizeof job->StatusText, "%s", text);
    if (job->ListCtrl != nullptr) {
        job->ListCtrl->Status(static_cast<int>(job->PortIndex) + 1, job->StatusText,
                              kLegacyStatusColor);
    }
}
