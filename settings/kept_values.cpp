/*
 * Compares the writes of a save at opening with the stored text, remembers in kept_ the keys that
 * would change, and later drops their writes while the value stays as it was.
 */
#include "settings/kept_values.h"

#include <algorithm>
#include <optional>

void KeptValues::Open(const keys::FileReading& stored, std::span<const keys::KeyWrite> wouldWrite) {
    kept_.clear();
    for (const keys::KeyWrite& w : wouldWrite) {
        const std::optional<std::string> text = stored.Raw(*w.field, w.index);
        // A key the file lacks reads as its default, which is what is shown.
        if (!text || keys::SameValue(*w.field, *text, w.value)) continue;
        kept_.push_back({w.field, w.index, w.value});
    }
}

void KeptValues::Release(const keys::Field& field, int index) {
    // Fields match by address, so callers pass the same Field object that the opening write
    // pointed to.
    std::erase_if(kept_, [&](const Kept& k) { return k.field == &field && k.index == index; });
}

std::vector<keys::KeyWrite> KeptValues::Filter(std::vector<keys::KeyWrite> writes) const {
    std::erase_if(writes, [this](const keys::KeyWrite& w) {
        return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
            // A kept key with opened "0" is written once the value is "1", and dropped again if it
            // returns to "0".
            return w.SameKey(*k.field, k.index) && w.value == k.opened;
        });
    });
    return writes;
}

bool KeptValues::Keeps(const keys::Field& field, int index) const {
    return std::any_of(kept_.begin(), kept_.end(),
                       [&](const Kept& k) { return k.field == &field && k.index == index; });
}

std::vector<std::string> KeptValues::KeptNames() const {
    std::vector<std::string> names;
    for (const Kept& k : kept_) names.push_back(keys::KeyWrite(*k.field, "", k.index).Name());
    return names;
}
