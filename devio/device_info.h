// Small decoders of what the controller and the drive report: the flash
// makers of the flash-ID table, CE enable masks and their balance over the
// channels, the page size code, the strings of the ATA IDENTIFY data, the
// storage bus type, the super-block bad table, the ISP image read back from
// flash and the ".rdt" bad-block text. They keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "devio/vendor.h"

// The size of a storage device descriptor as the property query returns it:
// CommandQueueing at byte 11, BusType (32-bit) at byte 28.
inline constexpr uint32_t kStorageDescriptorSize = 40;
// The buffer SaveReadIspImage fills and writes.
inline constexpr uint32_t kIspImageSize = 0xC0000;

// 1 when byte 0 is a known maker code and none of bytes 1-5 is 0xFF.
int IsKnownFlashMaker(const uint8_t* id6);
// Of a 1024-byte FlashIdReply: the channel positions whose maker byte is not
// 0, and the CE rows whose channel-0 maker is one the production knows.
int CountPopulatedFlashIDs(const uint8_t* reply);
int CountKnownMakerCEs(const uint8_t* reply);
// 0x01 1, 0x03 2, 0x07 3, 0x0F 4, 0xFF 8; other masks: the set bits among 0-3.
int CEMaskToCount(uint8_t mask);
// KB of a page size code (low nibble 1, 2, 4, 8 give 4, 8, 16, 32); else 0.
int DecodePageSizeKB(uint8_t code);
// Whether the CE masks of channels 0-7 are balanced enough to produce.
int CheckChannelCeMasks(const uint32_t* masks8);
int CheckChannelMaskSet(const uint32_t* masks8);
int CheckChannelMasksFull(const uint32_t* masks8);
// 1 as soon as one of the four masks has two or more CEs.
int CheckChannelCECount(const uint8_t* masks4);

// Strings of the 512-byte IDENTIFY data, each byte pair swapped into reading
// order: serial 20 bytes (words 10-19), firmware 8 (23-26), model 40
// (27-46), WWN 16 (108-115), vendor-specific 124 (129-190). out holds that
// many bytes; no terminator is added.
void CopyIdentifySerial(const uint8_t* identify, uint8_t* out);
void CopyIdentifyFirmware(const uint8_t* identify, uint8_t* out);
void CopyIdentifyModel(const uint8_t* identify, uint8_t* out);
void CopyIdentifyWWN(const uint8_t* identify, uint8_t* out);
void CopyIdentifyVendorSpecific(const uint8_t* identify, uint8_t* out);

// The Test page's capacity cell of a drive that reports this many sectors:
// its whole megabytes ("%llu MB"), marked "(romcode)" only at the size a
// controller in its ROM code reports, 2,097,152 sectors. A drive a sector
// larger also rounds down to 1024 MB, but it is a drive of that size, not
// a controller that lost its firmware. The scan and the run write the cell
// by this one rule.
std::string CapacityCellText(uint64_t sectors);

// The storage property query of an opened drive into out40; 1, or 0.
int QueryStorageDescriptor(DriveHandle handle, uint8_t* out40);
// The same with the bus type taken out: 1, or 0 with *busType 0.
int GetStorageBusType(DriveHandle handle, uint32_t* busType, uint8_t* copy40);

// The super-block bad table, from the parameter block's super-block address
// (bytes 32-33) and page (byte 129): 512 bytes of the system-data read at the
// next page, or 1024 raw bytes at that page. The read's result.
int ReadSuperBlockBadTable(CmdStatus* status, DriveHandle handle, const uint8_t* parameter512,
                           uint8_t* out512);
int ReadSuperBlockBadTableRaw(CmdStatus* status, DriveHandle handle, const uint8_t* parameter512,
                              uint8_t* out1024);
// Why a super-block bad table (512 bytes, a bit per super block) is not the
// drive's own, nullptr when it may be: it reads erased; and, checked against
// the flash-ID reply when one is given, it names a super block at or past
// the reply's block count (bytes 16-17), more bad super blocks than the
// spare blocks the reply says were taken (pure spare at bytes 608-609 less
// running spare at 610-611, while any are left), or none while some were.
const char* SuperBlockTableProblem(const uint8_t* table512, const uint8_t* flashIdReply);

// Reads ISP copy ispIndex back from flash into buffer (kIspImageSize bytes)
// and writes what was read to "<program folder>\Log file\7093\ReadISP%d.bin"
// (kReadIspFolder under the program folder).
// The last read's result; 0 without a file when the drive runs no ISP.
// The read ends after page 63: on small pages with few planes the buffer is
// not filled even when every read succeeds. *bytesRead (when given) says how
// many bytes of buffer were read, the 1024-byte header included (0 when
// nothing was); the rest of buffer is left as it was. *saved (when given)
// says whether the file was written whole (false when no read was made).
int SaveReadIspImage(DriveHandle handle, uint8_t* buffer, int ispIndex,
                     uint32_t* bytesRead = nullptr, bool* saved = nullptr);
// The file SaveReadIspImage writes copy ispIndex to, under the program folder.
std::string ReadIspFileName(int ispIndex);
inline constexpr char kReadIspFolder[] = "\\Log file\\7093";

// Writes "<folder>\RDT File\<name>.rdt" from a bad-block record of
// recordSize bytes; entries beyond the record are not read. 1, or 0 after
// the error box.
int WriteRdtFile(const char* folder, const uint8_t* record, size_t recordSize, uint8_t channelMask,
                 uint8_t ceMask, uint32_t pagesPerBlock, const char* name);
