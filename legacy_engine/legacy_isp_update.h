// The ISP update of a finished VX7081 drive: read the ISP image out of the
// flash, put the identity-update page's values into it, and write it back
// into the two ISP copies; then restart the controller and show the new
// identity. Also the serial-number update, which reads the image the same
// way and sends it down again with the ordinary ISP download.
//
// The geometry and the page walks are pure functions, so that what the
// steps send can be checked without a drive. The steps return 1 on success
// and 0 on failure, leaving the cause in the job's codes.
//
// How the update keeps the drive bootable: the geometry is checked (a page
// unit the write command can name) and the dumped image is checked (the
// whole image its own header describes, within the write's page limit)
// before anything is erased, and the copies are then done one at a time: erase the
// first, write it, read it back and compare, and only then the second. A
// failure anywhere leaves at least one copy whole (the untouched one holding
// the old image, or the verified one holding the new), and the drive is
// never reported as updated.
#pragma once

#include <cstdint>
#include <vector>

#include "legacy_engine/legacy_job.h"

// The image buffer: the 1024-byte header then up to 1 MiB of pages.
inline constexpr uint32_t kIspBufferBytes7081 = 1049600;
inline constexpr uint32_t kIspHeaderBytes7081 = 1024;
// Where the ATA IDENTIFY image lies in the ISP image.
inline constexpr uint32_t kIspIdentifyAt7081 = 0x20400;
// The ISP page list of F0 1B: 512 little-endian entries, of which only the
// first 256 name pages that hold ISP data.
inline constexpr uint32_t kIspListEntries7081 = 512;
inline constexpr uint32_t kIspListSearched7081 = 256;
// The most pages an ISP image takes: the header page and 128 body pages.
inline constexpr uint32_t kIspMaxPages7081 = 129;

// The ISP blocks' layout as the flash-ID reply and the parameter page give it.
//
// Kept apart from IspDownloadGeometry (legacy_isp_download.h) on purpose:
// the two roads read the same flash-ID reply by different rules, and each
// must address the copies the way its own firmware road lays them out. Here
// the lowest page-size bit of byte 43 wins and the plane shift comes from
// the parameter page, for a page walk over planes and ways; the Download
// ISP step (and the QC's read-back of what it wrote) lets the highest bit
// win and takes the interleave shift from the CID reply, for units of a
// page of every plane on one die. One shared reader would move one road's
// pages wherever byte 43 has more than one page-size bit set.
struct IspGeometry7081 {
    uint32_t sectorsPerPage = 8;  // S
    uint32_t pagesPerBlock = 64;  // B
    uint64_t planes = 1;          // P, after the plane shift
    uint32_t ways = 1;            // Q
    uint32_t pagePlanes = 1;      // R: planes one page command spans
    bool alternate = false;       // the mode byte gains 0x10; no page list
    bool listInUse = false;       // F0 1B names the pages that hold ISP data
    bool noFiller = false;        // pages not in the list are left unwritten
    // Bytes of one written page: S x R sectors.
    uint32_t pageBytes() const { return sectorsPerPage * pagePlanes * 512; }
    // Pages of one rotation over the planes and ways: P x Q.
    uint64_t interleave() const { return planes * ways; }
};
// reply: the 1024-byte flash-ID reply; parameter: the 512-byte parameter
// page (byte 62 the plane shift, of which the low five bits count).
IspGeometry7081 IspGeometryOf7081(const uint8_t* reply, const uint8_t* parameter);
// Whether every plane and way can be named in a page command's byte 10
// (three bits each): a plane shift from the drive can ask for more, and
// such a geometry is never walked.
bool IspAddressable7081(const IspGeometry7081& g);
// Whether the write command's byte 11 can name a page's sectors (S x R,
// 255 at most): 32 KB pages on four planes would go out as 0.
bool IspUnitFits7081(const IspGeometry7081& g);

// Whether page number `block` (command bytes 4 and 7) is among the first
// 256 entries of the list.
bool IspPageListed7081(const uint16_t* list, uint32_t block);

// One page the dump reads: its place in the walk and its command address.
struct IspDumpRead7081 {
    uint32_t index = 0;      // p
    uint32_t block = 0;      // command bytes 4 (low) and 7 (high)
    uint8_t pagePlane = 0;   // x: bits 6 and up of the mode byte (big units)
    uint8_t way = 0;         // y
    uint8_t plane = 0;       // z
    uint32_t dataBytes = 0;  // what this read adds to the image
};
// The dump's unit in sectors: S x R, or S alone when that is 128 or more
// (big units: one read per plane of a page).
uint32_t IspDumpUnit7081(const IspGeometry7081& g);
// The reads that gather an image of the whole buffer from one copy, in
// order: pages left out of the list are passed over and the walk goes on
// past them (never beyond the block's pages), big units pass over the other
// planes of the header page, and the walk ends at 129 reads, when the
// buffer is full, or at the end of the copy (the block's pages on every
// plane and way). list: nullptr when no list is in use.
std::vector<IspDumpRead7081> IspDumpWalk7081(const IspGeometry7081& g, const uint16_t* list);

// One page the write sends.
struct IspPageWrite7081 {
    enum Kind : uint8_t { kHeader, kBody, kFiller };
    uint32_t index = 0;  // p
    uint32_t block = 0;  // p / (P x Q): command bytes 4 (low) and 7 (high)
    uint8_t way = 0;     // p mod Q
    uint8_t plane = 0;   // (p / Q) mod P
    Kind kind = kHeader;
    uint32_t offset = 0;    // a body page's first image byte
    uint8_t placement = 0;  // command sector byte 257
};
// What the bytes read back from an ISP copy hold, by the image's own header:
// the header is neither all erased nor all zero, and its checksum (bytes
// 1020-1023, high byte first: the sum of every byte after the header) is the
// sum of a body that holds the IDENTIFY image, that was read whole, and
// whose last page (of pageBytes) is padded with zeros only. *length gets
// the image's length: the shortest body of that sum, or, when whole pages of
// zeros follow it, the end of the last of them (a copy goes on with the body
// again, so those are the image's own). kLongerThanRead when the bytes read
// sum to less than the checksum and the rest of the buffer could still make
// it up: the image runs on past them.
enum class IspReadBack7081 { kWhole, kNotValid, kLongerThanRead };
IspReadBack7081 CheckIspReadBack7081(const uint8_t* image, uint32_t read, uint32_t pageBytes,
                                     uint32_t* length);

// The image's pages: the header page and ceil((size - 1024) / page bytes)
// body pages; 0 for an image without a body.
uint32_t IspImagePages7081(const IspGeometry7081& g, uint32_t imageSize);
// Sector byte 257 of the page written after `written` header and body
// pages: 0 for the header, then the page's place in the two runs the
// firmware expects (256 / (S x R) pages numbered from 0, then the rest
// numbered from 0 again); 0 past the image's own pages.
uint8_t IspPlacementByte7081(uint32_t written, uint32_t imagePages, uint32_t unitSectors);
// The pages one copy's write sends: image pages, then the image again from
// its first body page up to N + 8 x P x Q pages; pages left out of the list
// get the filler (or nothing, with noFiller) and push the end on by one.
// The walk never goes beyond the block's pages; *complete is false when it
// had to stop before the image's own pages were all placed.
std::vector<IspPageWrite7081> IspWritePlan7081(const IspGeometry7081& g, uint32_t imageSize,
                                               const uint16_t* list, bool* complete);

// The identity patches: each pads the job's text (model 40, serial 20,
// firmware 8 with blanks; vendor text 62 with zeros) and writes it into its
// header place and, pairs swapped, into its IDENTIFY words. The header keeps
// the vendor text, serial and model pairs swapped too; the firmware revision
// at 344 is plain text. image: at least kIspIdentifyAt7081 + 512 bytes.
void PatchIdentifyModel7081(VRXTest7081* job, uint8_t* image);
void PatchIdentifyFirmware7081(VRXTest7081* job, uint8_t* image);
void PatchIdentifyText62_7081(VRXTest7081* job, uint8_t* image);
void PatchIdentifySerial7081(VRXTest7081* job, uint8_t* image);

// F0 1B: the page list (1024 bytes) into 512 entries.
int ReadISPInfo7081(VRXTest7081* job, uint16_t* list512);
// Reads the first ISP copy into image (kIspBufferBytes7081 bytes) and sets
// IspImageSize to the length of the image it holds (CheckIspReadBack7081).
// ErrorCode 157; ErrorDetail 12 when the page list cannot be read, 37 when
// the image runs on past what the copy gave, 38 when the copy gave no image
// its header describes (erased, noise, cut off).
int DumpOriginalISP7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                        uint16_t* list512, uint8_t* image);
// F0 0C on both copies. ErrorCode 158, cleared when both passed.
int EraseISPBlocks7081(VRXTest7081* job, const uint8_t* reply);
// Writes the image (IspImageSize bytes) into both copies. ErrorCode 159;
// ErrorDetail 37 for an image of 130 pages or more, 36 for a page unit the
// command cannot name (nothing is written).
int UpdateISPBlocks7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                        const uint16_t* list512, const uint8_t* image);
// Step by step, one copy: erase it; write it; read it back over the image
// and compare. ErrorCode 158 for the erase, 159 for the write and the read
// back (ErrorDetail 182 when it cannot be read, 38 when it differs).
int EraseISPCopy7081(VRXTest7081* job, const uint8_t* reply, int copy);
int WriteISPCopy7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                     const uint16_t* list512, const uint8_t* image, int copy);
int VerifyISPCopy7081(VRXTest7081* job, const uint8_t* reply, const uint8_t* parameter,
                      const uint16_t* list512, const uint8_t* image, int copy);

// The ISP update mode: 1 when the patched image, with its header's checksum
// renewed, is in both copies. Nothing is erased unless the second copy's
// header agrees with the first's on every byte the update does not write
// anew (ErrorCode 157, ErrorDetail 39 when they differ).
int UpdateISPProcedure7081(VRXTest7081* job);
// Resets the controller and waits until it runs ISP again (ErrorCode 80).
int CardReset7081(VRXTest7081* job);
// The drive's serial number, model and firmware revision from IDENTIFY into
// the port's row, by the update switches (ErrorCode 9 when unread).
int ReadSerialToList7081(VRXTest7081* job);
// The serial-number update mode: reads the image back, puts the job's serial
// number in (the header's checksum renewed) and downloads it again one copy
// at a time (DownloadIspCopyByCopy7081: a failure leaves one whole copy)
// (ErrorCode 72; SubCode 11 when the copy gave no image its header
// describes, 12 when the image runs on past what it gave, 13 when the
// flash-ID reply names blocks no ISP copy can be, 14 when the second copy's
// header disagrees with the first's beyond the serial number and checksum).
int UpdateISPSerialNumber7081(VRXTest7081* job);
