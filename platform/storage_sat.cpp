/*
 * Carries ATA task files over SCSI: requests are packed into pass-through command blocks, and the
 * resulting registers travel back inside sense data. On the sending side, BuildPassThrough16
 * encodes a request and ParseAtaStatusSense recovers the registers from the sense that returns. On
 * the answering side, ParsePassThrough decodes the block, and the two sense builders write a
 * reply. The functions keep no state between calls and work only on the caller's buffers.
 */
#include "platform/storage_sat.h"

#include <algorithm>
#include <cstring>

namespace platform::storage::sat {

namespace {

constexpr uint8_t kCkCond = 0x20;
constexpr uint8_t kTDir = 0x08;
constexpr uint8_t kBytBlok = 0x04;
constexpr uint8_t kLengthInCount = 0x02;
constexpr uint8_t kAtaStatusDescriptor = 0x09;

// Cuts the sense to the caller's room and returns the bytes written, so a short buffer yields
// truncated sense and not a failure. With no capacity, out is not touched and may be null.
uint8_t Copy(const uint8_t* bytes, uint8_t size, uint8_t* out, uint8_t capacity) {
    uint8_t n = std::min(size, capacity);
    if (n != 0) std::memcpy(out, bytes, n);
    return n;
}

}  // namespace

void BuildPassThrough16(const AtaRequest& request, uint8_t cdb[16]) {
    // A request without data is non-data whatever its direction flags say.
    bool in = request.dataLength != 0 && (request.flags & kAtaDataIn) != 0;
    bool out = request.dataLength != 0 && (request.flags & kAtaDataOut) != 0;
    bool extend = (request.flags & kAta48Bit) != 0;
    uint8_t protocol = kProtocolNonData;
    if (in || out) {
        if (request.flags & kAtaUseDma) {
            protocol = kProtocolDma;
        } else {
            protocol = in ? kProtocolPioIn : kProtocolPioOut;
        }
    }
    // Asking for the check condition makes the device return its registers even after a command
    // that succeeded.
    uint8_t flags = kCkCond;
    // The transfer length is taken from the count register, in blocks, so count must agree with
    // dataLength; nothing here compares them.
    if (in || out) flags |= kBytBlok | kLengthInCount;
    if (in) flags |= kTDir;
    const AtaRegisters& cur = request.current;
    const AtaRegisters& prev = request.previous;
    cdb[0] = kOpAtaPassThrough16;
    // The protocol sits in bits 1 to 4 and the 48-bit flag in bit 0: protocol 4 with extend gives
    // 0x09.
    cdb[1] = static_cast<uint8_t>(protocol << 1 | (extend ? 1 : 0));
    cdb[2] = flags;
    cdb[3] = extend ? prev.features : 0;
    cdb[4] = cur.features;
    cdb[5] = extend ? prev.count : 0;
    cdb[6] = cur.count;
    cdb[7] = extend ? prev.lbaLow : 0;
    cdb[8] = cur.lbaLow;
    cdb[9] = extend ? prev.lbaMid : 0;
    cdb[10] = cur.lbaMid;
    cdb[11] = extend ? prev.lbaHigh : 0;
    cdb[12] = cur.lbaHigh;
    cdb[13] = cur.device;
    cdb[14] = cur.command;
    cdb[15] = 0;
}

// Except for a null argument, *out is reset before the opcode is checked, so a refused block
// leaves defaults in it and not an earlier command.
bool ParsePassThrough(const uint8_t* cdb, uint8_t length, AtaCommand* out) {
    if (cdb == nullptr || out == nullptr) return false;
    *out = AtaCommand{};
    bool is16 = length >= 16 && cdb[0] == kOpAtaPassThrough16;
    bool is12 = length >= 12 && cdb[0] == kOpAtaPassThrough12;
    if (!is16 && !is12) return false;
    out->protocol = (cdb[1] >> 1) & 0x0F;
    out->checkCondition = (cdb[2] & kCkCond) != 0;
    out->toHost = (cdb[2] & kTDir) != 0;
    out->blocks = (cdb[2] & kBytBlok) != 0;
    out->lengthField = cdb[2] & 0x03;
    AtaRegisters& cur = out->current;
    // The 12-byte form has no room for high-order bytes, so extend and previous keep their
    // defaults.
    if (is12) {
        cur = {cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9]};
        return true;
    }
    out->extend = (cdb[1] & 1) != 0;
    cur = {cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13], cdb[14]};
    if (out->extend) out->previous = {cdb[3], cdb[5], cdb[7], cdb[9], cdb[11], 0, 0};
    return true;
}

uint8_t BuildFixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t* out, uint8_t capacity) {
    uint8_t sense[18] = {};
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    // Additional length counts the bytes after the first eight: 18 - 8 = 10.
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return Copy(sense, sizeof sense, out, capacity);
}

uint8_t BuildAtaStatusSense(uint8_t key, uint8_t asc, uint8_t ascq, const AtaRegisters& current,
                            const AtaRegisters& previous, bool extend, uint8_t* out,
                            uint8_t capacity) {
    uint8_t sense[22] = {};
    sense[0] = 0x72;
    sense[1] = key & 0x0F;
    sense[2] = asc;
    sense[3] = ascq;
    // One descriptor follows the 8-byte header: 2 bytes of type and length plus 12 of registers,
    // 22 in all.
    sense[7] = 14;
    uint8_t* d = sense + 8;
    d[0] = kAtaStatusDescriptor;
    d[1] = 12;
    d[2] = extend ? 1 : 0;
    d[3] = current.features;  // error register
    d[4] = extend ? previous.count : 0;
    d[5] = current.count;
    d[6] = extend ? previous.lbaLow : 0;
    d[7] = current.lbaLow;
    d[8] = extend ? previous.lbaMid : 0;
    d[9] = current.lbaMid;
    d[10] = extend ? previous.lbaHigh : 0;
    d[11] = current.lbaHigh;
    d[12] = current.device;
    d[13] = current.command;  // status register
    return Copy(sense, sizeof sense, out, capacity);
}

// Both outputs are written only when true is returned; on false they keep what the caller had in
// them.
bool ParseAtaStatusSense(const uint8_t* sense, uint8_t length, AtaRegisters* current,
                         AtaRegisters* previous) {
    if (sense == nullptr || length < 8) return false;
    uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) {
        // Only the descriptors inside both the claimed and the returned length count.
        size_t end = std::min<size_t>(length, 8u + sense[7]);
        size_t at = 8;
        while (at + 2 <= end) {
            size_t size = 2u + sense[at + 1];
            // A descriptor cut short ends the search: 18 returned bytes of a 22-byte sense give
            // end = 18, while 8 + 14 = 22, so no partial registers are read.
            if (at + size > end) return false;
            if (sense[at] == kAtaStatusDescriptor && size >= 14) {
                const uint8_t* d = sense + at;
                bool extend = (d[2] & 1) != 0;
                *current = {d[3], d[5], d[7], d[9], d[11], d[12], d[13]};
                *previous =
                    extend ? AtaRegisters{0, d[4], d[6], d[8], d[10], 0, 0} : AtaRegisters{};
                return true;
            }
            at += size;
        }
        return false;
    }
    if (code == 0x70 || code == 0x71) {
        // The additional sense codes at bytes 12 and 13 must be present and claimed: 8 + 6 = 14.
        if (length < 14 || sense[7] < 6) return false;
        // A command that ends well says so with 00/1D; one the drive failed
        // carries the code of its error instead, with the registers still in
        // the information field (ERR or DF in the status byte shows them).
        bool informationAvailable = sense[12] == 0x00 && sense[13] == kAscAtaInformationAvailableQ;
        // For example, key 0x0B with status 0x51 passes, since 0x51 & 0x21 leaves the ERR bit.
        bool driveError = (sense[2] & 0x0F) != kSenseIllegalRequest &&
                          (sense[4] & (kAtaStatusErr | kAtaStatusDf)) != 0;
        if (!informationAvailable && !driveError) return false;
        *current = {sense[3], sense[6], sense[9], sense[10], sense[11], sense[5], sense[4]};
        *previous = AtaRegisters{};
        return true;
    }
    return false;
}

// Descriptor sense holds the key in byte 1, fixed sense in byte 2. A result of 0 also stands for
// absent, too short or unrecognised sense.
uint8_t SenseKey(const uint8_t* sense, uint8_t length) {
    if (sense == nullptr || length < 2) return 0;
    uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) return sense[1] & 0x0F;
    if ((code == 0x70 || code == 0x71) && length >= 3) return sense[2] & 0x0F;
    return 0;
}

}  // namespace platform::storage::sat
