#include "state/state.h"

#include "state/legacy_state.h"

void ResetSharedState() {
    ResetSettingFlags();
    ResetRunState();
    ResetScanState();
    ResetTesterPortMapping();
    ResetFixtureState();
    ResetOptionDialogState();
    ResetLegacyState();
}
