/*
 * Puts the shared state back by calling the parts' own resets in turn; nothing is cleared here
 * directly.
 */
#include "state/state.h"

#include "state/drive_owners.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"
#include "state/spare_dialog_state.h"

void ResetSharedState() {
    ResetSettingFlags();
    ResetRunState();
    ResetScanState();
    ResetTesterPortMapping();
    ResetFixtureState();
    ResetOptionDialogState();
    ResetSpareDialogState();
    ResetLegacyState();
    ResetLegacyFlashState();
    ResetDriveOwners();
}
