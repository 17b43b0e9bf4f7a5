// The operating-system version tests and the message pump hook.
#pragma once

int IsVistaOrLater();
int IsWin8OrLater();

// Handles the pending events of the user-interface thread.
void PumpMessages();
