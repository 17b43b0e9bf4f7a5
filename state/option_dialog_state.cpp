/*
 * Defines the option dialogs' process-lifetime values and sets them back to zero.
 */
#include "state/option_dialog_state.h"

int32_t g_NoRestriction = 0;
NimboCidOptions g_NimboCidOptions;
int32_t g_NimboCidPageFlag = 0;

void ResetOptionDialogState() {
    g_NoRestriction = 0;
    g_NimboCidOptions = NimboCidOptions{};
    g_NimboCidPageFlag = 0;
}
