// The Download ISP step of the VX7081 generation: the job's ISP image goes
// into both ISP copies on the flash, one write unit (a page of every plane
// of one die) at a time through F1 0B, and both copies are read back and
// compared with the image.
//
// The layout of a copy: unit 0 holds the image's 1024-byte header padded
// with zeros, the next D units the image body, and the units after them
// repeat the body up to the write limit, so a copy with a bad unit still
// finds every unit again further on. Units walk the dies first (unit u is on
// page u / I of die u mod I, channel outer, CE inner), so one page of every
// die is filled before the next page.
//
// The geometry, the command sectors and the placement bytes are pure
// functions below; DL_ISP7081 is the step that runs them on the drive.
#pragma once

#include <cstdint>

#include "legacy_engine/legacy_job.h"

inline constexpr uint32_t kIspHeaderBytes = 1024;
// The image and its read-back are held whole; a longer image cannot go down.
inline constexpr uint32_t kIspBufferBytes = 1049600;
// A copy holds at most 129 units of the image (header and body).
inline constexpr uint32_t kIspMaxUnits = 129;
// The most sectors the page commands' byte 11 names: a larger unit (32 KB
// pages on four planes make 256) would reach the drive as another size.
inline constexpr uint32_t kIspMostUnitSectors7081 = 0xFF;
inline constexpr uint32_t kIspPlacementEntries = 128;
// The page list: 512 little-endian 16-bit entries, the first 256 searched.
inline constexpr uint32_t kIspPageListEntries = 512;
inline constexpr uint32_t kIspPageListSearched = 256;

// How the controller lays out its ISP copies, from the flash-ID reply (1024
// bytes) and the CID reply (its byte 62 the interleave shift).
struct IspDownloadGeometry {
    uint32_t sectorsPerPage = 8;  // S
    uint32_t planes = 1;          // P
    uint32_t unitSectors = 8;     // U = S x P: one write unit
    bool split = false;           // U >= 128: read back in half units
    uint32_t channels = 1;        // C, after the interleave shift
    uint32_t ces = 1;             // E, chip enables per channel
    uint32_t interleave = 1;      // I = C x E
    uint32_t pagesPerBlock = 64;  // N
    bool longMode = false;        // mode bytes + 0x10, no page list
    bool noFiller = false;        // pages off the list are left unwritten
    bool pageList = false;        // the controller keeps a page list (F0 1B)
};

IspDownloadGeometry IspDownloadGeometry7081(const uint8_t* flashId, const uint8_t* cid);

// Why a geometry cannot address a copy: nullptr when it can. A corrupt
// flash-ID table can give no unit, no die, or more channels than command
// byte 10 can name; a large page on many planes a unit byte 11 cannot.
const char* IspGeometryProblem(const IspDownloadGeometry& geometry);

// Units of an image: D body units (0 when the image has no body) and T = D + 1
// with the header unit.
struct IspImageUnits {
    uint32_t bodyBytes = 0;  // L = image length - 1024
    uint32_t dataUnits = 0;  // D = ceil(L / (U x 512))
    uint32_t units = 0;      // T
};
IspImageUnits IspImageUnits7081(uint32_t imageBytes, uint32_t unitSectors);

// W = T + 8 x I, at most N x I: the units each copy is written with before
// page-list fillers are added.
uint32_t IspWriteUnits(const IspDownloadGeometry& geometry, uint32_t units);

// Units read back per copy: T, or in split mode 2T half units (half unit 1,
// the header's unused half, is not read).
uint32_t IspReadUnits(const IspDownloadGeometry& geometry, uint32_t units);

// Where unit u lies: page u / I, die u mod I (channel r / E, CE r mod E).
struct IspUnitPlace {
    uint32_t page = 0;
    uint32_t channel = 0;
    uint32_t ce = 0;
};
IspUnitPlace IspUnitPlace7081(const IspDownloadGeometry& geometry, uint32_t unit);

// Byte 257 of the write command of the unit written after `written` header
// and body units of the same copy: 0 for the header; else entry written - 1 of
// the placement table (entries 0 .. 256/U - 1 hold their index, the next
// T - 1 - 256/U hold 0, 1, 2 ...; the rest of its 128 entries are 0).
uint8_t IspPlacementByte(uint32_t unitSectors, uint32_t units, uint32_t written);

// The 512-byte F1 0B command sector of one unit.
void IspWriteCommandSector(const IspDownloadGeometry& geometry, uint8_t location, uint8_t block,
                           const IspUnitPlace& place, uint8_t placement, uint8_t sector[512]);

// The 16-byte F0 0A block that reads one unit (or, in split mode, one half
// unit: oddHalf marks the second half) back, with its sectors and the spare
// sector after them.
void IspReadBlock(const IspDownloadGeometry& geometry, uint8_t location, uint8_t block,
                  const IspUnitPlace& place, bool oddHalf, uint8_t out[16]);

// Whether page is among the first 256 entries of the page list.
bool IspPageListed(const uint16_t* list, uint32_t page);

// Units one copy can hold: a unit on every die of every page of the block,
// or, with the page list (list not null), of every listed page.
uint32_t IspCopyCapacity(const IspDownloadGeometry& geometry, const uint16_t* list);

// The step: 1 when both copies read back equal to the image, else 0 with
// ErrorCode 65 (66 or 67 for a unit write of the first or second copy) and
// the DetailCode, PhaseCode and SubCode of the failure. The copies are the
// ones the run took (TakeIspCopyBlocks7081): a flash-ID reply that names
// others, or blocks no copy can be, fails it (DetailCode and PhaseCode 177,
// SubCode 1) before anything is erased. On a drive fresh from assembly both
// copies are erased, then both written, then both read back; on a drive
// whose copies hold an image (a header unit that reads as an ISP header) it
// goes one copy at a time, as DownloadIspCopyByCopy7081 does, the copy that
// holds none first.
int DL_ISP7081(VRXTest7081* job);
// The same download one copy at a time, for a drive whose copies hold the
// ISP it boots: the first copy is erased, written and read back equal before
// the second is erased, so that whatever fails the drive keeps one whole
// copy (the untouched one, or the one just verified). The codes are
// DL_ISP7081's.
int DownloadIspCopyByCopy7081(VRXTest7081* job);
