// The tests the reply kinds of devio/reply_kinds.inc name: which command
// blocks a kind's line takes (the match), and what a reply of the kind looks
// like when it is the drive's own (the shape), one function each. A shape
// returns nullptr for a reply that may be its kind's, else why it is not;
// it sees only the reply, never a step's state (what a step knows, such as
// the blocks it owns, it checks itself).
#pragma once

#include <cstdint>

// ---- matches ----
bool AnyBlock(const uint8_t* block16);
// A kind a step names where it knows more than the block tells: no block
// finds it by itself.
bool NamedOnly(const uint8_t* block16);
// The VX7081 command layer's F0 0A: a unit or half unit read with its
// spare sector (mode 0x05 or 0x15), as a copy is read back.
bool IspUnitBlock7081(const uint8_t* block16);

// The VX7092/VX7093 actions answered with a status sector: the reset (0x2C),
// the starts (0x60, 0x66), the pretest (0x61), the eFuse (0x64), the
// product flag (0x6F), the information block search (0x70) and the flash
// checks (0xC2, 0xC3).
bool StatusSectorBlock7093(const uint8_t* block16);

// ---- shapes (either generation's replies) ----
// A status sector: its state (byte 4) 0 to 4.
const char* StatusSectorShape(const uint8_t* reply, uint32_t length);
// Firmware state (byte 4) 0 to 4 (the VX7092/VX7093 reply).
const char* FlashIdShape(const uint8_t* reply, uint32_t length);
// Word 255's checksum when it carries the signature 0xA5; firmware revision
// and model number (words 23-46) of printable characters or NULs (the
// serial number each road that reads it judges itself).
const char* IdentifyShape(const uint8_t* reply, uint32_t length);
// A VX7081 ISP copy's first 1024 bytes: the checksum of a body (1020-1023,
// high byte first) that an image of the buffer's size can sum to, a serial
// number (268-287) of printable characters, the model (296-335) and the
// firmware revision (344-351) of printable characters or NULs.
const char* IspHeaderShape7081(const uint8_t* reply, uint32_t length);
