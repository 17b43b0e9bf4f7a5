// What the road walk watches while it walks (road_walk_test.cpp): the
// engines' steps (whose claim each engine's drive is in, from its first
// step to its last), the page's handling of the host's start commands and
// the reports it sends, in one order; and the checks made of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/port_object.h"
#include "platform/storage.h"
#include "sim/handler/handler_host.h"
#include "state/drive_owners.h"
#include "state/limits.h"
#include "state/step_codes.h"

namespace roadwalk {

// One "@START_TEST" the page handled: the ports it names (entry port, 1
// when the port's character is not 0) and how many it reports.
struct Lot {
    uint64_t at = 0;
    int count = 0;
    bool named[kMaxPorts + 1] = {};
    std::string text;
};
struct Report {
    uint64_t at = 0;
    std::string text;
};
// An engine's run on a port: when it began, its serial number and the
// claim its drive was in. An engine keeps that claim, alone, to its last
// step: its drive never moves to another claim, and no other engine begins
// in it meanwhile.
struct EngineRun {
    uint64_t at = 0;
    int port = 0;
    std::string serial;
    uint64_t hold = 0;
};

// Shared with the engines' threads and the trace's writers.
class Watch {
  public:
    static Watch& Instance() {
        static Watch watch;
        return watch;
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        next_ = 0;
        lots_.clear();
        reports_.clear();
        engines_.clear();
        live_.clear();
        latestInHold_.clear();
        faults_.clear();
        reportsChecked_ = 0;
    }

    // The step observer: an engine's first step notes its run; every step
    // checks that its drive is still in the claim it began in.
    static void ObserveStep(const VRXTest* test, uint32_t step) {
        const int disk = platform::storage::DriveNumberOfHandle(test->image.driveHandle);
        const uint64_t hold = DriveHold(disk);
        Watch& w = Instance();
        std::lock_guard lock(w.mutex_);
        const int port = test->image.port;
        if (step == kStepCompareFlashId) {
            char serial[21] = {};
            std::memcpy(serial, test->image.runSettings + kRunSettingsSerialWord, 20);
            w.live_[test] = w.engines_.size();
            if (hold != 0) w.latestInHold_[hold] = w.engines_.size();
            w.engines_.push_back({++w.next_, port, serial, hold});
            if (hold == 0) {
                w.faults_.push_back("port " + std::to_string(port) +
                                    "'s engine began on a drive nobody holds");
            }
            return;
        }
        const auto found = w.live_.find(test);
        if (found == w.live_.end()) return;
        const EngineRun& run = w.engines_[found->second];
        if (w.latestInHold_[run.hold] != found->second) {
            w.faults_.push_back("another engine began in the claim of port " +
                                std::to_string(port) + "'s engine, which still runs (step " +
                                std::to_string(step) + ")");
            w.live_.erase(found);
        } else if (hold != run.hold) {
            w.faults_.push_back("port " + std::to_string(port) +
                                "'s engine lost its drive's claim" + " at step " +
                                std::to_string(step) + " (claim " + std::to_string(run.hold) +
                                ", now " + std::to_string(hold) + ")");
            w.live_.erase(found);
        }
    }

    // The trace: the page's handling of a host command and its reports.
    static void Trace(std::string_view line) {
        static constexpr std::string_view kCommand = "--- WM_NET_AUTOHANDLER :  CMD = ";
        static constexpr std::string_view kReport = "[ReportTestResult]: ";
        const bool command = line.substr(0, kCommand.size()) == kCommand;
        const bool report = line.substr(0, kReport.size()) == kReport;
        if (!command && !report) return;
        Watch& w = Instance();
        std::lock_guard lock(w.mutex_);
        if (report) {
            // The report itself, not what became of its sending.
            std::string text(line.substr(kReport.size()));
            if (text.rfind("@TEST_DONE", 0) != 0) return;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            w.reports_.push_back({++w.next_, text});
            return;
        }
        std::string_view text = line.substr(kCommand.size());
        text = text.substr(0, text.find(", Output = "));
        if (text.find("@START_TEST") == std::string_view::npos) return;
        Lot lot;
        lot.at = ++w.next_;
        lot.text = std::string(text);
        const size_t blank = text.find(' ');
        if (blank != std::string_view::npos) {
            std::string_view list = text.substr(blank + 1);
            list = list.substr(0, list.find('+'));
            lot.count = static_cast<int>(std::min<size_t>(list.size(), kMaxPorts));
            for (int i = 0; i < lot.count; ++i)
                lot.named[i + 1] = list[static_cast<size_t>(i)] != '0';
        }
        w.lots_.push_back(lot);
    }

    // Every report sent since the last call names the lot the page handled
    // last before it: its count of ports; "skipped" (FF00) for none of its
    // named ports; a pass (0000) for a named port only when an engine ran
    // on that port after the lot came.
    void CheckReports() {
        std::lock_guard lock(mutex_);
        for (; reportsChecked_ < reports_.size(); ++reportsChecked_) {
            const Report& report = reports_[reportsChecked_];
            const Lot* lot = nullptr;
            for (const Lot& l : lots_) {
                if (l.at < report.at) lot = &l;
            }
            const Lot none;
            if (lot == nullptr) lot = &none;
            const auto parsed = sim::ParseTestDone(report.text);
            const std::string about = "report \"" + report.text + "\" after \"" +
                                      (lot->text.empty() ? "no start" : lot->text) + "\": ";
            if (!parsed) {
                faults_.push_back(about + "not a report");
                continue;
            }
            if (static_cast<int>(parsed->marks.size()) != lot->count) {
                faults_.push_back(about + "not that lot's count of ports");
                continue;
            }
            for (int port = 1; port <= lot->count; ++port) {
                const uint16_t mark = parsed->marks[static_cast<size_t>(port - 1)];
                if (!lot->named[port]) continue;
                if (mark == 0xFF00) {
                    faults_.push_back(about + "port " + std::to_string(port) +
                                      ", named, reads skipped");
                }
                if (mark == 0x0000 &&
                    std::none_of(engines_.begin(), engines_.end(), [&](const EngineRun& run) {
                        return run.port == port && run.at > lot->at && run.at < report.at;
                    })) {
                    faults_.push_back(about + "port " + std::to_string(port) +
                                      " reads passed with no run in this lot");
                }
            }
        }
    }

    std::vector<std::string> Faults() const {
        std::lock_guard lock(mutex_);
        return faults_;
    }
    std::vector<EngineRun> Engines() const {
        std::lock_guard lock(mutex_);
        return engines_;
    }
    size_t LotCount() const {
        std::lock_guard lock(mutex_);
        return lots_.size();
    }
    size_t ReportCount() const {
        std::lock_guard lock(mutex_);
        return reports_.size();
    }

  private:
    mutable std::mutex mutex_;
    uint64_t next_ = 0;
    std::vector<Lot> lots_;
    std::vector<Report> reports_;
    std::vector<EngineRun> engines_;
    std::map<const VRXTest*, size_t> live_;
    // The engine that began last in each claim.
    std::map<uint64_t, size_t> latestInHold_;
    std::vector<std::string> faults_;
    size_t reportsChecked_ = 0;
};

}  // namespace roadwalk
