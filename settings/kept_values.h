// A stored value a page or dialog could not show is never replaced by one
// nobody chose. As the page opens (its controls filled, its opening rules
// run), it hands over the file as stored and the writes a save would make
// right then: every key the file holds whose stored text such a save would
// change (a value the load refused and shows as its default, a list without
// that entry, a check box given 2, a rule that cleared a field) is kept. A
// later save leaves a kept key's text in the file as it was, unless the
// person worked the control that shows it or its value has changed since the
// opening. One mechanism for the Parameter page, the QC Setting page and
// every option dialog.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "state/key_writes.h"

class KeptValues {
  public:
    // stored: the file as the page read it; wouldWrite: what a save writes now.
    void Open(const keys::FileReading& stored, std::span<const keys::KeyWrite> wouldWrite);
    // The person worked the control of this key: what it shows is theirs.
    void Release(const keys::Field& field, int index = 0);
    void Release(keys::Cfg id, int index = 0) { Release(keys::FieldOf(id), index); }
    // The writes of a save less those of the keys still kept.
    std::vector<keys::KeyWrite> Filter(std::vector<keys::KeyWrite> writes) const;
    bool Keeps(const keys::Field& field, int index = 0) const;
    bool Keeps(keys::Cfg id, int index = 0) const { return Keeps(keys::FieldOf(id), index); }
    // "[SECTION] KEY" of each key kept, for a message.
    std::vector<std::string> KeptNames() const;
    void Clear() { kept_.clear(); }

  private:
    struct Kept {
        const keys::Field* field;
        int index;
        std::string opened;  // what a save wrote at the opening
    };
    std::vector<Kept> kept_;
};
