/*
 * Defines the process-wide values of the small dialogs and zeroes them on request.
 */
#include "state/spare_dialog_state.h"

#include <cstring>

char NewConfigListNo[kNewConfigListNoSize] = {};
RDTResultThresholdSet RDTResultThresholds;

void ResetSpareDialogState() {
    std::memset(NewConfigListNo, 0, sizeof NewConfigListNo);
    RDTResultThresholds = RDTResultThresholdSet{};
}
