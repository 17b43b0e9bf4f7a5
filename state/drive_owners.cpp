/*
 * Keeps one entry per physical drive, under one mutex, and counts the nested holds of the single
 * holder a drive may have. Holders are told apart by id, so two of the same name still exclude
 * each other. A successful TakeDrive needs its own ReleaseDrive by the same holder, and the last
 * release clears the entry.
 */
#include "state/drive_owners.h"

#include <atomic>
#include <mutex>

#include "state/limits.h"

namespace {

struct Entry {
    uint64_t holder = 0;
    uint64_t hold = 0;
    int holds = 0;
    int port = 0;
    std::string name;
};

std::mutex g_mutex;
Entry g_entries[kMaxDisks];
// 0 names no holder, and no hold.
std::atomic<uint64_t> g_nextHolder{1};
std::atomic<uint64_t> g_nextHold{1};

bool Guarded(int drive) {
    return drive >= 0 && drive < kMaxDisks;
}

}  // namespace

DriveHolder::DriveHolder(std::string name)
    : id_(g_nextHolder.fetch_add(1)), name_(std::move(name)) {}

bool TakeDrive(int drive, int port, const DriveHolder& holder, std::string* heldBy) {
    if (!Guarded(drive)) return true;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_entries[drive];
    if (entry.holds > 0 && entry.holder != holder.id()) {
        if (heldBy != nullptr) *heldBy = entry.name;
        return false;
    }
    if (entry.holds++ == 0) {
        entry.holder = holder.id();
        // Set on the first take only: a nested take through another port keeps the first port and
        // hold number.
        entry.hold = g_nextHold.fetch_add(1);
        entry.port = port;
        entry.name = holder.name();
    }
    return true;
}

void ReleaseDrive(int drive, const DriveHolder& holder) {
    if (!Guarded(drive)) return;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_entries[drive];
    // A release by anyone but the holder, or one too many, changes nothing, so the count cannot
    // fall below zero.
    if (entry.holds == 0 || entry.holder != holder.id()) return;
    if (--entry.holds == 0) {
        entry = Entry{};
    }
}

bool DriveHeld(int drive, std::string* name, int* port) {
    if (!Guarded(drive)) return false;
    std::lock_guard lock(g_mutex);
    const Entry& entry = g_entries[drive];
    // On a free drive these are the cleared entry's empty name and port 0.
    if (name != nullptr) *name = entry.name;
    if (port != nullptr) *port = entry.port;
    return entry.holds > 0;
}

uint64_t DriveHold(int drive) {
    if (!Guarded(drive)) return 0;
    std::lock_guard lock(g_mutex);
    return g_entries[drive].hold;
}

std::string DriveInUseText(int port, const std::string& holder) {
    return "Port" + std::to_string(port) + " is in use by " + holder + " !!";
}

void ResetDriveOwners() {
    std::lock_guard lock(g_mutex);
    for (Entry& entry : g_entries) entry = Entry{};
}
