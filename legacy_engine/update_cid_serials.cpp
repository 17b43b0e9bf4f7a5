#include <cstdio>
#include <ctime>

#include "devio/random_ids.h"
#include "devio/serial_numbers.h"
#include "legacy_engine/update_cid_run.h"

// The serial range of the identity-update run and the vendor text of its
// port records: the parts of the run that need no drive.

// ---- serial numbers ----

void UpdateCidSerials::Start(const Settings& settings) {
    std::lock_guard<std::mutex> hold(lock_);
    settings_ = settings;
    if (settings_.SnLen < 1) settings_.SnLen = 1;
    if (settings_.SnLen > 20) settings_.SnLen = 20;
    current_ = settings.Begin;
    exhausted_ = false;
    rangeStop_ = false;
}

UpdateCidSerials::Outcome UpdateCidSerials::Take(uint32_t port, std::string* serial) {
    serial->clear();
    std::lock_guard<std::mutex> hold(lock_);
    switch (settings_.Method) {
        case kSnRandom: {
            char text[21] = {};
            const int seed = static_cast<int>(std::time(nullptr)) + static_cast<int>(port);
            if (MakeRandomString(text, settings_.SnLen, seed)) *serial = text;
            return kTaken;
        }
        case kSnNoIncrease:
            *serial = settings_.Begin;
            return kTaken;
        case kSnFromRange:
            break;
        default:
            return kTaken;
    }

    if (exhausted_) {
        rangeStop_ = true;
    } else {
        bool equal = true;
        for (int i = 0; i < settings_.SnLen; ++i) {
            const auto at = [i](const std::string& text) {
                return static_cast<unsigned char>(i < static_cast<int>(text.size()) ? text[i]
                                                                                    : '\0');
            };
            const unsigned char mine = at(current_);
            const unsigned char end = at(settings_.End);
            if (mine == end) continue;
            equal = false;
            if (mine > end) rangeStop_ = true;
            break;
        }
        // The end serial itself is the last one given.
        if (equal) exhausted_ = true;
    }
    // Past the end nothing is given, whatever AUTODATE says: two drives
    // with one serial, or one outside the range, would leave the factory.
    if (rangeStop_) return kRangeStop;

    *serial = current_;
    if (settings_.Increase) {
        char next[kLongSerialMaxLength + 1] = {};
        std::snprintf(next, sizeof next, "%s", current_.c_str());
        const int stepped = settings_.Sn16 ? IncSerialHex(next, settings_.Mask.c_str())
                                           : IncSerialDec(next, settings_.Mask.c_str());
        // A counter that wrapped (or a mask with no '#' in the serial) would
        // hand the next drive a serial already given.
        if (!stepped) exhausted_ = true;
        current_ = next;
    }
    return kTaken;
}

std::string UpdateCidSerials::Current() const {
    std::lock_guard<std::mutex> hold(lock_);
    return current_;
}

bool UpdateCidSerials::RangeStop() const {
    std::lock_guard<std::mutex> hold(lock_);
    return rangeStop_;
}

void UpdateCidSerials::ClearRangeStop() {
    std::lock_guard<std::mutex> hold(lock_);
    rangeStop_ = false;
}

UpdateCidSerials::Settings UpdateCidSerials::CurrentSettings() const {
    std::lock_guard<std::mutex> hold(lock_);
    return settings_;
}

// ---- port records ----

void PadVendorPairs(char vendor[63]) {
    for (int at = 0; at <= 60; at += 2) {
        if (vendor[at] != '\0' && vendor[at + 1] == '\0') vendor[at + 1] = ' ';
    }
}
