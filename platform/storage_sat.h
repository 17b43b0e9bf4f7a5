// ATA commands inside SCSI command blocks (SAT ATA PASS-THROUGH 12 and 16)
// and the sense data that carries the ATA registers back. The SG_IO backend
// builds these blocks; the simulated drives take them apart, so both sides
// read one definition of the byte layout.
#pragma once

#include <cstdint>

#include "platform/storage.h"

namespace platform::storage::sat {

inline constexpr uint8_t kOpAtaPassThrough12 = 0xA1;
inline constexpr uint8_t kOpAtaPassThrough16 = 0x85;

// The protocol field of the pass-through block.
enum Protocol : uint8_t {
    kProtocolNonData = 3,
    kProtocolPioIn = 4,
    kProtocolPioOut = 5,
    kProtocolDma = 6,
    kProtocolUdmaIn = 10,
    kProtocolUdmaOut = 11,
};

// A pass-through block taken apart.
struct AtaCommand {
    AtaRegisters current;
    AtaRegisters previous;  // only with extend
    bool extend = false;
    uint8_t protocol = 0;
    bool checkCondition = false;  // CK_COND: report the registers even on success
    bool toHost = false;          // T_DIR
    bool blocks = false;          // BYT_BLOK
    uint8_t lengthField = 0;      // T_LENGTH: 0 no data, 1 features, 2 count, 3 in the TPSIU
};

// Builds ATA PASS-THROUGH(16) for a request: DMA when the request asks for
// it, else PIO or non-data by direction; T_LENGTH in the count register in
// 512-byte blocks; CK_COND set so that the registers always come back.
void BuildPassThrough16(const AtaRequest& request, uint8_t cdb[16]);

// Takes apart a 12- or 16-byte pass-through block; false for any other.
bool ParsePassThrough(const uint8_t* cdb, uint8_t length, AtaCommand* out);

// Fixed-format sense (response code 0x70): 18 bytes, cut to capacity.
// Returns the bytes written.
uint8_t BuildFixedSense(uint8_t key, uint8_t asc, uint8_t ascq, uint8_t* out, uint8_t capacity);

// Descriptor-format sense (0x72) with one ATA Status Return descriptor at
// byte 8, so the status register lands at byte 21: 22 bytes, cut to capacity.
uint8_t BuildAtaStatusSense(uint8_t key, uint8_t asc, uint8_t ascq, const AtaRegisters& current,
                            const AtaRegisters& previous, bool extend, uint8_t* out,
                            uint8_t capacity);

// Reads the ATA registers from sense data in either format (descriptor
// format with an ATA Status Return descriptor, or fixed format carrying
// "ATA pass-through information available"). False when the sense holds none
// or is too short to hold what it claims.
bool ParseAtaStatusSense(const uint8_t* sense, uint8_t length, AtaRegisters* current,
                         AtaRegisters* previous);

// The sense key of either format; 0 when the sense is too short to say.
uint8_t SenseKey(const uint8_t* sense, uint8_t length);

// Sense keys and codes used by both sides.
inline constexpr uint8_t kSenseRecoveredError = 0x01;
inline constexpr uint8_t kSenseNotReady = 0x02;
inline constexpr uint8_t kSenseMediumError = 0x03;
inline constexpr uint8_t kSenseIllegalRequest = 0x05;
inline constexpr uint8_t kSenseAbortedCommand = 0x0B;
inline constexpr uint8_t kAscAtaInformationAvailableQ = 0x1D;  // with ASC 0x00

}  // namespace platform::storage::sat
