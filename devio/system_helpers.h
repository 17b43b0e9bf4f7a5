// The operating-system version tests, the network adapter's address and the
// message pump hook.
#pragma once

#include <cstddef>

int IsVistaOrLater();
int IsWin8OrLater();

// The first network adapter's address as 12 upper-case hexadecimal digits;
// out needs 13 bytes. 1, or 0.
int GetMacAddress(char* out, size_t size);

// Handles the pending events of the user-interface thread.
void PumpMessages();
