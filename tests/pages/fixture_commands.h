// What a page's fixture wake-up sent a drive in a multi-port fixture's port,
// as the wake-up speaks of it: the fixture's status request, the knock
// reads, the port's power switched off and on, TEST UNIT READY.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/drive/drive.h"

namespace fixturecmd {

// The status request as the wake-up sends it: F0 83 with byte 11 = 1 and
// nothing else. The scan's own bridge probe sets more bytes.
inline bool IsStatus(const sim::CommandRecord& record) {
    const uint8_t* cdb = record.cdb;
    if (cdb[0] != 0xF0 || cdb[1] != 0x83 || cdb[11] != 1) return false;
    for (int i = 2; i < 16; ++i) {
        if (i != 11 && cdb[i] != 0) return false;
    }
    return true;
}

inline std::string Name(const sim::CommandRecord& record) {
    const uint8_t* cdb = record.cdb;
    if (IsStatus(record)) return "status";
    char text[48];
    switch (cdb[0]) {
        case 0x00:
            return "TUR";
        case 0x1B:
            std::snprintf(text, sizeof text, "SSU %d", cdb[4]);
            return text;
        case 0x28:
            std::snprintf(
                text, sizeof text, "read %X",
                unsigned(cdb[2]) << 24 | unsigned(cdb[3]) << 16 | unsigned(cdb[4]) << 8 | cdb[5]);
            return text;
        default:
            std::snprintf(text, sizeof text, "%02X %02X b6=%d b11=%d b15=%d", cdb[0], cdb[1],
                          cdb[6], cdb[11], cdb[15]);
            return text;
    }
}

// The drive's commands from the first status request on, and where that
// request stands among all the drive's commands (from 1); 0 when none came.
struct Recovery {
    std::vector<std::string> commands;
    uint64_t statusCommand = 0;
};
inline Recovery RecoveryOf(const sim::Drive& drive) {
    const std::vector<sim::CommandRecord> log = drive.CommandLog();
    Recovery recovery;
    auto first = std::find_if(log.begin(), log.end(), IsStatus);
    if (first == log.end()) return recovery;
    recovery.statusCommand = drive.commandCount() - log.size() + (first - log.begin()) + 1;
    for (auto it = first; it != log.end(); ++it) recovery.commands.push_back(Name(*it));
    return recovery;
}

inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline std::vector<std::string> Knock() {
    return {"read AA", "read AA00", "read 55", "read 5500", "read 55AA"};
}
// One power cycle of the port: off, on, then TEST UNIT READY until the drive
// answers, the status asked after each try that fails (unless only once the
// tries are over, as the 8-port page asks it), and once more at the end.
inline std::vector<std::string> PowerCycle(int failedTries, bool answers,
                                           bool statusAfterEachFailure = true) {
    std::vector<std::string> commands = {"SSU 2", "SSU 0"};
    for (int i = 0; i < failedTries; ++i) {
        commands.push_back("TUR");
        if (statusAfterEachFailure) commands.push_back("status");
    }
    if (answers) commands.push_back("TUR");
    commands.push_back("status");
    return commands;
}

}  // namespace fixturecmd
