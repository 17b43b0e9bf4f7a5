// The rig's core: the drives it holds by number and its USB hosts and hubs,
// in the state its backends share (see rig_internal.h).
#include "sim/drive/rig.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig_internal.h"

namespace sim {

Rig::Rig() : state_(std::make_shared<State>()) {}

// A number already in use has its drive replaced in the map, without a call to the old drive's
// Unplug.
void Rig::Add(int number, std::shared_ptr<Drive> drive) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->drives[number] = std::move(drive);
}

void Rig::Unplug(int number) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->drives.find(number);
    if (it == state_->drives.end()) return;
    // Open handles share the drive and outlive its map entry, so it has to be told it is gone;
    // erasing alone would only drop the rig's reference.
    it->second->Unplug();
    state_->drives.erase(it);
}

std::shared_ptr<Drive> Rig::drive(int number) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->drives.find(number);
    return it == state_->drives.end() ? nullptr : it->second;
}

// A snapshot: the lock is released on return, so drive() may already give nullptr for a number
// listed here.
std::vector<int> Rig::numbers() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<int> numbers;
    for (const auto& entry : state_->drives) numbers.push_back(entry.first);
    return numbers;
}

bool Rig::AddUsbHost(int index, int ports, std::string* error) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The check and the insertion share one lock, so two callers cannot both claim an index.
    if (index < 0 || index > 9 || ports < 1 || ports > 255 || state_->hosts.count(index)) {
        *error =
            "[UsbHost" + std::to_string(index) + "]: hosts are 0 to 9, each once, 1 to 255 ports";
        return false;
    }
    state_->hosts[index] = ports;
    return true;
}

bool Rig::AddUsbHub(const std::string& name, const std::string& on, int ports, uint16_t vendorId,
                    uint16_t productId, std::string* error) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (ports < 1 || ports > 255 || state_->hubs.count(name)) {
        *error = "[UsbHub" + name + "]: a hub is described once, with 1 to 255 ports";
        return false;
    }
    // Checked before the hub is stored, so the host or hub it plugs into has to be added first.
    if (!state_->PlaceExists(on) || state_->PlaceTaken(on)) {
        *error = "[UsbHub" + name + "] On=" + on + ": no free port of that name";
        return false;
    }
    state_->hubs[name] = {on, ports, vendorId, productId};
    return true;
}

RigInstall InstallRigFromEnvironment(std::string* error) {
    const char* path = std::getenv("MASTREL_SIM");
    if (path == nullptr || *path == '\0') return RigInstall::kNotSet;
    // Loading comes before the first SetBackend, so a bad file leaves all three backends as they
    // were. *error is written only for kFailed, not for kNotSet.
    std::shared_ptr<Rig> rig = Rig::Load(path, error);
    if (!rig) return RigInstall::kFailed;
    platform::storage::SetBackend(rig->MakeBackend());
    platform::usb::SetBackend(rig->MakeUsbBackend());
    platform::bulk_pipe::SetBackend(rig->MakeBulkPipeBackend());
    return RigInstall::kInstalled;
}

}  // namespace sim
