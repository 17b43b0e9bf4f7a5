// The USB bulk-only protocol of a USB bridge reached through its two bulk
// pipes: a 31-byte command block ("USBC") on the out pipe, the data phase,
// and a 13-byte status block ("USBS") on the in pipe. A status block that is
// not the answer to the block just sent (length, signature, tag, residue,
// status) fails the command; it is never taken as success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bulk_pipe.h"

inline constexpr size_t kBulkCommandBlockSize = 31;
inline constexpr size_t kBulkStatusBlockSize = 13;
inline constexpr uint8_t kBulkFlagDataIn = 0x80;
inline constexpr uint8_t kBulkMaxCdbLength = 16;

// Status byte values of a status block.
inline constexpr uint8_t kBulkStatusGood = 0;
inline constexpr uint8_t kBulkStatusFailed = 1;
inline constexpr uint8_t kBulkStatusPhaseError = 2;

// The bridge's bulk pipes: a real bridge's (platform/bulk_pipe), a simulated
// one's, or the pair of the two. Each call moves up to length bytes and
// gives the count moved; 0 with a Windows system error when the pipe failed.
using BulkPipes = platform::bulk_pipe::Pipe;

// Builds a command block: "USBC", tag, data length, flags (0x80 data in),
// LUN, command block length, the command bytes and zeros to byte 30.
// 0 for a command of 0 or more than 16 bytes, or a LUN above 15.
int BuildBulkCommandBlock(uint32_t tag, uint32_t dataLength, bool dataIn, uint8_t lun,
                          const uint8_t* cdb, uint8_t cdbLength,
                          uint8_t out[kBulkCommandBlockSize]);

// Takes apart the status block answering the command block with this tag
// and data length. 1 with *status (0 good, 1 failed, 2 phase error) and
// *residue, or 0 when it is no such answer: not 13 bytes, not "USBS", another
// tag, a residue above the data length, or a status above 2.
int ParseBulkStatusBlock(const uint8_t* block, uint32_t length, uint32_t tag, uint32_t dataLength,
                         uint8_t* status, uint32_t* residue);

// One command through the pipes: the command block, the data (dataLength
// bytes in or out of data), the status block. 1 when every transfer moved
// what it had to and the status block is a good answer with no residue.
// Else 0 with *systemError: the pipe's number when a transfer failed, 1117
// for a transfer cut short or a status block that is no good answer, 0 when
// the bridge answered that the command failed (status 1).
struct BulkCommand {
    uint32_t tag;
    const uint8_t* cdb;
    uint8_t cdbLength;
    uint8_t lun;
    bool dataIn;
    uint8_t* data;
    uint32_t dataLength;
};
int SendBulkCommand(BulkPipes& pipes, const BulkCommand& command, uint32_t* systemError);
