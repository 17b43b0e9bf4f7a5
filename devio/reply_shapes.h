// The tests the reply kinds of devio/reply_kinds.inc name: which command
// blocks a kind's line takes (the match), and what a reply of the kind looks
// like when it is the drive's own (the shape), one function each. A shape
// returns nullptr for a reply that may be its kind's, else why it is not;
// it sees only the reply, never a step's state (what a step knows, such as
// the blocks it owns or what another reply said, it checks itself).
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
// The VX7092/VX7093 flash-ID reply: a firmware state (byte 4) 0 to 4, and
// in ISP (states 2 and 4) a system block (bytes 564-565) among its system
// blocks (byte 571 + 1, counted in 8 bits). A table without a flash ID is
// the drive's own answer, which the scan and the run name themselves.
const char* FlashIdShape(const uint8_t* reply, uint32_t length);
// VX7092/VX7093 IDENTIFY data: a whole sector; serial number (words
// 10-19), firmware revision (23-26) and model number (27-46) of printable
// characters (an image may leave a field's end, or all of it, unset: NULs
// after its text); word 255's checksum when it carries the signature 0xA5.
const char* IdentifyShape(const uint8_t* reply, uint32_t length);
// The VX7081 command layer's ID table: the same, with a model that is there
// (not blanks or NULs alone: the table a step keeps becomes the drive's
// identity), but the serial number: the roads that read it judge it against
// what they know and name the drive's bytes in their refusal (a Begin
// Serial taken from the drive, a table kept only with its header's serial).
const char* IdTableShape7081(const uint8_t* reply, uint32_t length);
// The VX7092/VX7093 parameter page of a drive running its ISP (F0 04): a
// whole sector, and two blocks for the two ISP copies (byte 36, bytes
// 38-39). A page size it does not name (byte 27) is the drive's answer,
// which the readers that need one name themselves.
const char* ParameterPageShape(const uint8_t* reply, uint32_t length);
// Page 0 of the system block the flash-ID reply names (system data, kind
// 17) read as the CID page: a whole sector, its feature settings (bytes
// 384-511) neither blank nor erased (a CID never written).
const char* CidPageShape(const uint8_t* reply, uint32_t length);
// The same page of a produced drive in its second ISP form (FwState 4),
// whose settings its MPISP takes over: a CID page with the produced drive's
// mark, 0x52 at byte 15.
const char* ProducedSystemPageShape(const uint8_t* reply, uint32_t length);
// Page 1 of a VX7081 information block as the bad-block table is read by
// it (page 2 on the 2423 chip, page 0 with the older firmware): its tag
// "VX7081PARA" and the table's pages it names (bytes 128 and 129).
const char* TableInfoPageShape7081(const uint8_t* reply, uint32_t length);
// Whether a page opens with the VX7081 information block's tag "VX7081PARA".
bool OpensWithInfoTag7081(const uint8_t* page, uint32_t length);
// The table pages such a page names, first and last (not included): both
// halves, the original and the original-plus-new table, hold a page. A
// range without (inverted, or erased or damaged into one page) names no
// table, and an empty table read from it would pass as a drive without a
// bad block.
const char* BadTablePagesProblem(uint8_t first, uint8_t last);
// A VX7081 ISP copy's first 1024 bytes: the checksum of a body (1020-1023,
// high byte first) that an image of the buffer's size can sum to, a serial
// number (268-287) of printable characters, the model (296-335) and the
// firmware revision (344-351) of printable characters or NULs.
const char* IspHeaderShape7081(const uint8_t* reply, uint32_t length);
