// The tester side of the pretest: on a fixture with the polling feature the
// host switches polling off, then asks the tester until the drive's pretest
// has finished; at the end of a run the worker ends the polling. Plus the
// small code table of the pretest's flash interface.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

// The raw CDBs F0 89 00 (polling off) and F0 89 01 (poll: it succeeds once
// the pretest has finished), 16 bytes, no data; the sender's result.
int PretestPollOff7081(DriveHandle handle);
int PretestPollOn7081(DriveHandle handle);

// Polls once a second, at most the TIMEOUT setting's number of times, with
// the port's status texts; 1 when the pretest finished in that time.
int PollPretestStatus7081(VRXTest7081* job);

// The end-of-run clean-up by tester type: 1 START STOP UNIT 2 and F0 84,
// 2 START STOP UNIT 0, others nothing. The last command's result, 0 when
// none was sent.
int EndPretestPolling7081(DriveHandle handle);

// 8 -> 0x92, 10 -> 0x96, 12 -> 0x9A, 14 -> 0x4E, 18..38 -> code / 2 - 1,
// anything else 8.
uint8_t LookupCodeTable7081(uint8_t code);
