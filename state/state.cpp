#include "state/state.h"

void ResetSharedState() {
    ResetSettingFlags();
    ResetRunState();
    ResetScanState();
    ResetTesterPortMapping();
    ResetFixtureState();
    ResetOptionDialogState();
    ResetLegacyState();
}
