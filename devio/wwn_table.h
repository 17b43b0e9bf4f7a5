// The WWN table of "<program folder>\WWN.ini".
#pragma once

#include <cstdint>

// Filled by LoadWWNTable.
extern uint8_t g_WwnTable[16];

// Reads [WWN] WWN16 of "<program folder>\WWN.ini": 16 pairs of hexadecimal
// digits separated by commas. 1 with g_WwnTable filled; 0 when the key is
// missing, empty or malformed (the table is then unchanged).
int LoadWWNTable();
