#include "state/drive_owners.h"

#include <mutex>

#include "state/limits.h"

namespace {

struct Entry {
    DriveOwner owner = DriveOwner::kNone;
    int holds = 0;
    int port = 0;
    std::string name;
};

std::mutex g_mutex;
Entry g_entries[kMaxDisks];

bool Guarded(int drive) {
    return drive >= 0 && drive < kMaxDisks;
}

}  // namespace

bool TakeDrive(int drive, int port, DriveOwner owner, const std::string& name,
               std::string* holder) {
    if (!Guarded(drive) || owner == DriveOwner::kNone) return true;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_entries[drive];
    if (entry.holds > 0 && entry.owner != owner) {
        if (holder != nullptr) *holder = entry.name;
        return false;
    }
    if (entry.holds++ == 0) {
        entry.owner = owner;
        entry.port = port;
        entry.name = name;
    }
    return true;
}

void ReleaseDrive(int drive, DriveOwner owner) {
    if (!Guarded(drive)) return;
    std::lock_guard lock(g_mutex);
    Entry& entry = g_entries[drive];
    if (entry.holds == 0 || entry.owner != owner) return;
    if (--entry.holds == 0) {
        entry = Entry{};
    }
}

DriveOwner OwnerOfDrive(int drive, std::string* name, int* port) {
    if (!Guarded(drive)) return DriveOwner::kNone;
    std::lock_guard lock(g_mutex);
    const Entry& entry = g_entries[drive];
    if (name != nullptr) *name = entry.name;
    if (port != nullptr) *port = entry.port;
    return entry.holds > 0 ? entry.owner : DriveOwner::kNone;
}

std::string DriveInUseText(int port, const std::string& holder) {
    return "Port" + std::to_string(port) + " is in use by " + holder + " !!";
}

void ResetDriveOwners() {
    std::lock_guard lock(g_mutex);
    for (Entry& entry : g_entries) entry = Entry{};
}
