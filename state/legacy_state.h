// The switches of the VX7081 generation that its transport reads and its
// engine sets: written by the legacy engine before it sends, read by every
// legacy transfer of every port thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

// Nonzero: the drive takes mailbox transfers as SMART commands (0xB0, the
// log and read-data forms) instead of sector reads and writes.
extern std::atomic<int32_t> g_LegacySmartSwitchA;
// Set while a legacy job runs with no device behind it: the job-level
// commands answer success and send nothing.
extern std::atomic<int32_t> g_LegacyNoDevice;

// The one-at-a-time latch over the ports of a run: a busy word and one byte
// per slot 1 to 16 (index 0 unused); cleared at the start of a run.
extern std::atomic<uint32_t> g_SingleRunBusy;
extern std::atomic<uint8_t> g_SingleRunSlots[17];

// The columns of the list the legacy jobs write their rows into (the
// identity-update page's list); a column whose index is 0 or less is not
// written. They start at that page's layout.
extern std::atomic<int32_t> StatusColumnIndex;
extern std::atomic<int32_t> CapacityColumnIndex;
extern std::atomic<int32_t> SerialColumnIndex;
extern std::atomic<int32_t> ModelColumnIndex;
extern std::atomic<int32_t> BadBlockColumnIndex;
extern std::atomic<int32_t> FirmwareColumnIndex;

// The Test page's "Update Tester" flag: the legacy job updates the tester
// instead of running the drive, and holds the tester images.
extern std::atomic<int32_t> g_LegacyUpdateTester;

// What the legacy jobs' ends add up, shared by every port's thread: the
// last-result flag (1 when the last job that ended failed), and per legacy
// error code a row of counters by port number.
extern std::atomic<int32_t> g_LegacyLastResult;
inline constexpr uint32_t kLegacyErrorRows = 256;
inline constexpr uint32_t kLegacyErrorColumns = 33;
extern std::atomic<uint32_t> g_LegacyErrorCounts[kLegacyErrorRows][kLegacyErrorColumns];
// Adds one to the counter of (code, port); a code or port outside the table
// is dropped rather than counted elsewhere.
void CountLegacyError(uint32_t code, uint32_t port);

// Pretests by duration: 0 s, then 5-second steps up to 70 s, then longer.
inline constexpr int kPretestTimeBuckets = 16;
extern std::atomic<uint32_t> g_PretestTimeHistogram[kPretestTimeBuckets];

// Legacy logs that could not be written whole (each is also traced).
extern std::atomic<uint32_t> g_LegacyLogWriteFailures;

// The identity-update page's ENABLELOGPATH setting: the folder of the daily
// logs when not empty.
void SetLegacyLogPath(std::string path);
std::string LegacyLogPath();
// The Test page's run start time; the daily log is filed under its date.
// Until a run sets it, the time of the ask.
void SetLegacyRunStartTime(const std::tm& start);
std::tm LegacyRunStartTime();

// The legacy worker's switches: the daily-log switch (each ended job adds
// its line), the start-up flag the main window sets once it stands (the
// worker then ends the tester's pretest polling), and the Test page's QC-only
// request, which the QC-only mode clears when it runs.
extern std::atomic<int32_t> g_LegacyDailyLog;
extern std::atomic<int32_t> g_LegacyStartedUp;
extern std::atomic<int32_t> g_LegacyQcOnlyRequest;

void ResetLegacyState();
