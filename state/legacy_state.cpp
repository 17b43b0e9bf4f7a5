/*
 * Keeps process-wide state in two forms: numbers as atomics, each read and written on its own, and
 * the log path and run start behind one mutex, since a string and a broken-down time cannot be
 * atomics. The getters hand out copies made under that mutex. The reset returns every value to its
 * initial one, but not as a single step seen by other threads.
 */
#include "state/legacy_state.h"

#include <mutex>
#include <optional>

#include "platform/sysinfo.h"

std::atomic<int32_t> g_LegacySmartSwitchA{0};
std::atomic<int32_t> g_LegacyNoDevice{0};
std::atomic<uint32_t> g_SingleRunBusy{0};
std::atomic<uint8_t> g_SingleRunSlots[17] = {};

namespace {
// The identity-update page's list: Item, Progress, Status, Capacity, Serial,
// Model, Flash, Bad Block, FW Ver.
constexpr int32_t kPageStatusColumn = 2;
// Columns count from 0 in the list above, so Capacity, the fourth name, is 3. The initial values
// and the reset share these constants.
constexpr int32_t kPageCapacityColumn = 3;
constexpr int32_t kPageSerialColumn = 4;
constexpr int32_t kPageModelColumn = 5;
constexpr int32_t kPageBadBlockColumn = 7;
constexpr int32_t kPageFirmwareColumn = 8;

std::mutex g_textMutex;
std::string g_logPath;
// Empty until a run start is set, and again after a reset.
std::optional<std::tm> g_runStart;
}  // namespace

std::atomic<int32_t> StatusColumnIndex{kPageStatusColumn};
std::atomic<int32_t> CapacityColumnIndex{kPageCapacityColumn};
std::atomic<int32_t> SerialColumnIndex{kPageSerialColumn};
std::atomic<int32_t> ModelColumnIndex{kPageModelColumn};
std::atomic<int32_t> BadBlockColumnIndex{kPageBadBlockColumn};
std::atomic<int32_t> FirmwareColumnIndex{kPageFirmwareColumn};
std::atomic<int32_t> g_LegacyUpdateTester{0};
std::atomic<int32_t> g_LegacyLastResult{0};
std::atomic<uint32_t> g_LegacyErrorCounts[kLegacyErrorRows][kLegacyErrorColumns] = {};
std::atomic<uint32_t> g_PretestTimeHistogram[kPretestTimeBuckets] = {};
std::atomic<uint32_t> g_LegacyLogWriteFailures{0};
std::atomic<int32_t> g_LegacyDailyLog{0};
std::atomic<int32_t> g_LegacyStartedUp{0};
std::atomic<int32_t> g_LegacyQcOnlyRequest{0};

void CountLegacyError(uint32_t code, uint32_t port) {
    // Both bounds are exclusive, and an out-of-range pair is dropped without a count. The
    // arguments are unsigned, so a negative number converted on the way in is huge and dropped
    // too.
    if (code >= kLegacyErrorRows || port >= kLegacyErrorColumns) return;
    g_LegacyErrorCounts[code][port].fetch_add(1);
}

void SetLegacyLogPath(std::string path) {
    std::lock_guard lock(g_textMutex);
    g_logPath = std::move(path);
}

std::string LegacyLogPath() {
    std::lock_guard lock(g_textMutex);
    return g_logPath;
}

void SetLegacyRunStartTime(const std::tm& start) {
    std::lock_guard lock(g_textMutex);
    g_runStart = start;
}

std::tm LegacyRunStartTime() {
    std::lock_guard lock(g_textMutex);
    // With no start recorded, each call reads the clock anew, so two calls can give different
    // times.
    return g_runStart ? *g_runStart : platform::sysinfo::LocalTime();
}

void ResetLegacyState() {
    g_LegacySmartSwitchA = 0;
    g_LegacyNoDevice = 0;
    g_SingleRunBusy = 0;
    for (auto& slot : g_SingleRunSlots) slot = 0;
    StatusColumnIndex = kPageStatusColumn;
    CapacityColumnIndex = kPageCapacityColumn;
    SerialColumnIndex = kPageSerialColumn;
    ModelColumnIndex = kPageModelColumn;
    BadBlockColumnIndex = kPageBadBlockColumn;
    FirmwareColumnIndex = kPageFirmwareColumn;
    g_LegacyUpdateTester = 0;
    g_LegacyLastResult = 0;
    g_LegacyDailyLog = 0;
    g_LegacyStartedUp = 0;
    g_LegacyQcOnlyRequest = 0;
    for (auto& row : g_LegacyErrorCounts) {
        for (auto& counter : row) counter = 0;
    }
    for (auto& bucket : g_PretestTimeHistogram) bucket = 0;
    g_LegacyLogWriteFailures = 0;
    // Guards only the two values below. The mutex is not recursive, so SetLegacyLogPath must not
    // be called from here on.
    std::lock_guard lock(g_textMutex);
    g_logPath.clear();
    g_runStart.reset();
}
