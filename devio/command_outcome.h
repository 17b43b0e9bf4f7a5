// The one rule that judges what a command returned. The transport fills a
// CmdStatus with it, the vendor protocol decides from it when to give up on a
// drive, and the steps store its error class as their command status value,
// so a time-out or a vanished drive reads the same on every floor.
#pragma once

#include <cstdint>

#include "devio/transport.h"

enum class CommandOutcome : uint8_t {
    kGood = 0,            // the command went through and the drive took it
    kCheckCondition = 1,  // it went through; the drive answered with a SCSI status other than 0
    kTimeout = 2,         // system error 121: the drive stopped answering
    kGone = 3,            // system error 55: the drive left the bus
    kRefused = 4,      // the request was refused: the drive's ATA ERR/DF (81) or a bad request (87)
    kSystemError = 5,  // any other failure of the call (2, 5, 32, 8, 1117, or none recorded)
};

// What a command returned: `returned` the routine's own 1 or 0; the
// record's result byte, SCSI status and system error.
CommandOutcome ClassifyCommand(int returned, uint8_t result, uint8_t scsiStatus,
                               uint32_t systemError);
// The same from a filled record.
CommandOutcome ClassifyCommand(int returned, const CmdStatus& status);
// A failed call's outcome from its system error alone.
CommandOutcome OutcomeOfSystemError(uint32_t systemError);

// The error class (CmdStatus::errorClass) of an outcome: 0 good, 2 time-out,
// 3 gone, 4 anything else. Class 1 is the knock's own verdict, and the
// transport keeps class 0 for a CHECK CONDITION that carries "ATA ready".
uint32_t ErrorClassFor(CommandOutcome outcome);

// Retry loops give up on a drive that stopped answering or left.
inline bool EndsRetries(CommandOutcome outcome) {
    return outcome == CommandOutcome::kTimeout || outcome == CommandOutcome::kGone;
}
// The same, judged from a failed command's record.
bool DriveStoppedAnswering(const CmdStatus& status);

// The command status value a step stores for a failed command: the error
// class the record was given when the command failed.
int32_t CommandStatusValue(const CmdStatus& status);

const char* CommandOutcomeName(CommandOutcome outcome);
