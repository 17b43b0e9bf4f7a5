// What a production run on the sample program folder needs beside it: two
// rigs of sixteen simulated drives (all healthy, and one whose first four
// ports carry the faults a line meets) and the options that make the program
// scan, start by itself and close when every port is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simkit {

// The configuration the kit's tool state file selects ([INITIAL] LISTNO).
inline constexpr const char* kRunConfig = "FullProduction";
// [TEST] TIMEOUT of the run options, in seconds: far above a whole run of
// sixteen drives, short enough that a run that stops making progress ends
// soon after.
inline constexpr int kRunTimeoutSeconds = 120;
// ... and of the copy-compare configuration, whose run writes and reads back
// a tenth of sixteen 256 GB drives: the ports' own 600 s limit ends a port
// that stops making progress first. (A whole run of it on the healthy rig
// took 5 minutes on a machine whose 8 cores ran 30 jobs at once.)
inline constexpr const char* kCopyCompareConfig = "CopyCompare";
inline constexpr int kCopyCompareTimeoutSeconds = 600;
// The drives' size: the largest product of the kit's configurations (512 GB,
// IDEMA), so each configuration's capacity lies within the drive.
inline constexpr const char* kRigDriveSectors = "1000215216";
inline constexpr int kRigPorts = 16;
// How long a second of a command's own time-out lasts on the rigs' drives:
// a hung drive answers only after its command's waiting time, shortened a
// hundred thousand times so that a run on the faulty rig ends as soon as
// one on the healthy rig (the pretest's 30000 s become 0.3 s).
inline constexpr uint32_t kRigTimeoutMicrosPerSecond = 10;

// One faulty drive of the faulty rig: its port (the scan gives drive N port
// N + 1), what happens to it and the rig keys that make it so.
struct FaultyDrive {
    int port;
    const char* what;
    const char* keys;
};
const std::vector<FaultyDrive>& FaultyDrives();

// The rig files' text: a "[DriveN]" section per port, drives fresh from
// assembly (ROM code) with the flash of the run's configuration, each of
// kRigDriveSectors sectors.
std::string HealthyRigText();
std::string FaultyRigText();

// Sixteen drives of the older VX7081 generation, fresh from assembly, each in
// its port of a test fixture.
std::string Vx7081RigText();

// Writes "rig-healthy.ini", "rig-faulty.ini" and "rig-vx7081.ini" into
// folder. 1, or 0 with failure set.
int WriteRigs(const std::string& folder, std::string* failure = nullptr);

// Sets the run options in a kit folder: [OPTION] OpenScan, OpenMP and
// FinishClose and [FUNCTION] ENABLEAVANTWWN (WWNs made from the serial
// numbers) in "\VUV_IR\Setting.set", and [TEST] TIMEOUT in every
// configuration (kCopyCompareTimeoutSeconds in the copy-compare one, else
// kRunTimeoutSeconds). 1, or 0 with failure set.
int SetRunOptions(const std::string& folder, std::string* failure = nullptr);

// Turns the fixture serial link on in a kit folder: [EXTRA] ENABLECOMPORT=1
// and COMPORTIDX=com - 1 in "\default.ini", the COM port that MASTREL_COM<com>
// names. 1, or 0 with failure set (com outside 1 to 20, the Test page's COM list).
int SetFixtureLink(const std::string& folder, int com, std::string* failure = nullptr);

}  // namespace simkit
