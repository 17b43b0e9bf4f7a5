// Checks across two replies of one drive, where each alone passed its kind's
// check (devio/reply_kinds.inc) but together they cannot both be the
// drive's answers. nullptr when they agree, else why not.
#pragma once

#include <cstdint>

// A VX7092/VX7093 parameter page (F0 04) against the flash-ID reply the
// drive gave before it: both ISP copies it names (byte 36, bytes 38-39) lie
// among the reply's system blocks (byte 571 + 1, counted in 8 bits).
const char* ParameterCopiesProblem(const uint8_t* parameter, const uint8_t* flashIdReply);
