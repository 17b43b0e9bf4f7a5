// What a vendor reply must hold before anything is taken from it: one check
// per kind of reply, each given the bytes as read and answering why they are
// not the drive's answer to the command that asked, or nullptr when they may
// be. A failing firmware answers with good status and a buffer it never
// filled: blank (zeros), erased (0xFF), the mailbox sector as the command
// left it (the block, then zeros), noise, a reply cut off in its middle. Each
// check refuses those by what its kind must hold; none keeps state.
//
// The texts are short and follow a name where a page shows them:
// "Parameter Page blank !", "reply with a wrong checksum".
#pragma once

#include <cstddef>
#include <cstdint>

namespace reply {

// What any reply can be instead of an answer: one byte throughout ("blank",
// "erased"), or the mailbox's command sector with nothing after its first
// 16 bytes ("echoed").
const char* UnfilledReplyProblem(const uint8_t* bytes, size_t length);

// The VX7092/VX7093 parameter page of a drive in ISP (F0 04, at least 512
// bytes as read): unfilled, its second half erased (cut off), no page size
// in byte 27 (low nibble 1, 2, 4 or 8), or one block for both ISP copies
// (byte 36, bytes 38-39); checked against the flash-ID reply the drive gave
// before it (when given), copies outside its system blocks (byte 571 + 1).
inline constexpr size_t kParameterPageBytes = 512;
const char* ParameterPageProblem(const uint8_t* page, size_t length,
                                 const uint8_t* flashIdReply = nullptr);

// Page 0 of the system block the flash-ID reply names (system data, kind
// 17), the CID page the QC checks read (at least 512 bytes): unfilled, or
// its feature settings (bytes 384-511) blank or erased, a CID never written.
inline constexpr size_t kCidSettingsAt = 384;
inline constexpr size_t kCidSettingsBytes = 128;
const char* CidPageProblem(const uint8_t* page, size_t length);

// The same page of a produced drive, whose settings its second ISP form
// (FwState 4) keeps: a CID page that carries the produced drive's mark,
// 0x52 at byte 15.
inline constexpr size_t kProducedMarkAt = 15;
inline constexpr uint8_t kProducedMark = 0x52;
const char* SystemPageProblem(const uint8_t* page, size_t length);

// IDENTIFY data (512 bytes): unfilled, its second half erased (cut off), a
// serial (words 10-19), firmware (23-26) or model (27-46) that is not text
// or a model of blanks only, or an integrity word (255: signature 0xA5)
// whose checksum does not make the 512 bytes sum to 0.
inline constexpr size_t kIdentifyBytes = 512;
const char* IdentifyProblem(const uint8_t* identify);

// The VX7092/VX7093 flash-ID reply (1024 bytes) as far as what it says of the
// firmware: unfilled, a state (byte 4) no firmware has (0 to 4), no flash ID
// of a known maker in its table (bytes 48-303), or in ISP (states 2 and 4)
// a system block (bytes 564-565) past its system blocks (byte 571 + 1).
inline constexpr size_t kFlashIdReplyBytes = 1024;
const char* FlashIdStateProblem(const uint8_t* reply);

// The pages of a VX7081 bad-block table (info page bytes 128 and 129, first
// and last): both halves, the original and the original-plus-new table, hold
// a page. A range without (inverted, or erased or damaged into one page)
// names no table, and an empty table read from it would pass as a drive
// without a bad block.
const char* BadTablePagesProblem(uint8_t first, uint8_t last);

// A VX7081 info page (page 1 of the table block, or page 2 on the 2423
// chip; 1024 bytes): unfilled, not opening with its tag "VX7081PARA", or
// naming no table (BadTablePagesProblem).
inline constexpr size_t kInfoPage7081Bytes = 1024;
const char* InfoPage7081Problem(const uint8_t* page, size_t length);

// A VX7081 bad-block image (262144 bytes: 32 bytes a block row, 4 a CE, in
// each byte the low nibble's planes for channel 2k and the high nibble's for
// 2k + 1): not of that size, erased, or marking no bad block at all (what
// table pages never filled read as: every die comes with bad blocks); and,
// as the table of the drive whose flash-ID reply is given (when one is),
// marking a plane, CE, channel or block row the reply does not give the
// drive (planes byte 45 bits 5-7, CEs and channels byte 11, blocks a CE
// bytes 16-17).
inline constexpr size_t kBadTableImageBytes = 262144;
const char* BadTableImageProblem(const uint8_t* image, size_t size, const uint8_t* flashIdReply);

}  // namespace reply
