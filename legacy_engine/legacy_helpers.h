// Small helpers of the legacy engine: a 16-bit word sum, the high bytes of a
// WWN, the SATA transmitter settings of a CID file, and a one-at-a-time
// latch over the ports of a run.
#pragma once

#include <cstdint>

// The sum, modulo 65536, of the first length / 2 little-endian 16-bit words.
uint16_t Checksum16(const void* words, uint32_t length);

// The company identifier of the WWNs: six hexadecimal characters, empty
// until something sets it.
extern char g_WwnCompanyId[7];
// "5", the company identifier, "0", read as four bytes, two characters each
// (a pair ends at the text's end or at a character that is no hex digit).
void BuildWwnHighBytes(uint8_t out[4]);

// [CID] TX_PREEPS_GEN1..3 (defaults 21, 21, 8) and TX_AMP_GEN1..3 (84, 84,
// 88) of the given INI file.
void ReadSataTxSettings(uint32_t preEmphasis[3], uint32_t amplitude[3], const char* iniPath);

// Takes the latch for slot 1 to 16: 1 when no slot held it (the slot holds
// it now), else 0.
int SingleRunLatch(uint32_t slot);
