/*
 * Reduces a command's return value, result byte, SCSI status and system error to one outcome, then
 * maps that outcome to an error class, a retry decision or a name. The checks run in order of
 * precedence: success, system error, SCSI status. Everything here is a pure function of its
 * arguments.
 */
#include "devio/command_outcome.h"

#include "platform/error.h"

CommandOutcome OutcomeOfSystemError(uint32_t systemError) {
    switch (systemError) {
        case platform::kErrorSemTimeout:
            return CommandOutcome::kTimeout;
        case platform::kErrorDevNotExist:
            return CommandOutcome::kGone;
        case kAtaStatusErrorCode:
        case platform::kErrorInvalidParameter:
            return CommandOutcome::kRefused;
        default:
            return CommandOutcome::kSystemError;
    }
}

CommandOutcome ClassifyCommand(int returned, uint8_t result, uint8_t scsiStatus,
                               uint32_t systemError) {
    // Success wins over whatever error number or SCSI status is passed along with it.
    if (returned != 0) return CommandOutcome::kGood;
    // A number names the failure whatever the call's result was (a short
    // transfer goes through and still fails with 1117).
    if (systemError != 0) return OutcomeOfSystemError(systemError);
    // The SCSI status counts only if the call itself went through; with a result of 0 it is
    // ignored.
    if (result != 0 && scsiStatus != 0) return CommandOutcome::kCheckCondition;
    return CommandOutcome::kSystemError;
}

CommandOutcome ClassifyCommand(int returned, const CmdStatus& status) {
    return ClassifyCommand(returned, status.result, status.scsiStatus, status.systemError);
}

uint32_t ErrorClassFor(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::kGood:
            return kClassNone;
        case CommandOutcome::kTimeout:
            return kClassTimeout;
        case CommandOutcome::kGone:
            return kClassDeviceGone;
        case CommandOutcome::kCheckCondition:
        case CommandOutcome::kRefused:
        case CommandOutcome::kSystemError:
            break;
    }
    return kClassOther;
}

bool DriveStoppedAnswering(const CmdStatus& status) {
    // The 0 states that the command failed, so a successful record must not be judged here: it
    // would be classified as a failure.
    return EndsRetries(ClassifyCommand(0, status));
}

int32_t CommandStatusValue(const CmdStatus& status) {
    // Taken as stored, not worked out again, so a class set by other rules survives.
    return static_cast<int32_t>(status.errorClass);
}

const char* CommandOutcomeName(CommandOutcome outcome) {
    switch (outcome) {
        case CommandOutcome::kGood:
            return "good";
        case CommandOutcome::kCheckCondition:
            return "check condition";
        case CommandOutcome::kTimeout:
            return "time-out";
        case CommandOutcome::kGone:
            return "gone";
        case CommandOutcome::kRefused:
            return "refused";
        case CommandOutcome::kSystemError:
            break;
    }
    return "system error";
}
