// Raw commands on a simulated drive, for the drive and controller suites.
#pragma once

#include <cstdint>

#include "platform/storage.h"
#include "sim/drive/drive.h"

namespace drivetest {

namespace ps = platform::storage;

// One ATA task file on the drive, as the ATA pass-through road sends it.
inline ps::AtaReply Ata(sim::Drive& drive, ps::AtaRegisters current, uint8_t flags, uint8_t* data,
                        uint32_t length, ps::AtaRegisters previous = {},
                        uint32_t timeoutSeconds = 30) {
    ps::AtaRequest request;
    request.current = current;
    request.previous = previous;
    request.flags = flags;
    request.data = data;
    request.dataLength = length;
    request.timeoutSeconds = timeoutSeconds;
    ps::AtaReply reply;
    drive.Ata(request, reply);
    return reply;
}

}  // namespace drivetest
