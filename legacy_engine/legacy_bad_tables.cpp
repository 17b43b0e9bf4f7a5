#include "legacy_engine/legacy_bad_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devio/reply_shapes.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "legacy_engine/legacy_capacity.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_image_download.h"
#include "legacy_engine/legacy_mpisp.h"
#include "legacy_engine/legacy_safe_name.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kInfoPageBytes = 1024;
constexpr uint8_t kTableReadMode = 0x11;
constexpr uint8_t kSecondHalf = 0x80;
constexpr uint32_t kRestorePieceBytes = 65536;
constexpr uint32_t kNoInfoBlockPhase = 179;

uint16_t Be16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Page size in KiB from reply byte 43 (the lowest set bit of bits 0-3), 0
// when none is set.
uint32_t PageKiB(const uint8_t* reply) {
    for (uint32_t bit = 0; bit < 4; ++bit) {
        if ((reply[43] >> bit & 1) != 0) return 4u << bit;
    }
    return 0;
}

uint32_t Planes(const uint8_t* reply) {
    return (reply[45] >> 5) + 1u;
}

// Where a table lives and how its pages are read.
struct TableGeometry {
    uint16_t block = 0;
    uint32_t pageSectors = 0;  // sectors of one table page (all planes)
    uint32_t first = 0;        // first table page
    uint32_t pages = 0;        // table pages, l - f (l is past f)
    // Byte 8 of the table-page reads; the older firmware's form has no data
    // bit and no plane.
    uint8_t readMode = kTableReadMode;
};

// The pages from first up to last (not included), when both halves hold a
// page (BadTablePagesProblem): otherwise the range names no table,
// and an empty table read from it would pass as a drive without a bad block
// (and be written back as one by a restore).
bool TablePageRange(uint8_t first, uint8_t last, TableGeometry& g) {
    if (const char* why = BadTablePagesProblem(first, last)) {
        platform::debug::OutputDebugStringF(
            "[BadTable7081]: the bad-block table's pages %u to %u: %s", first, last, why);
        return false;
    }
    g.first = first;
    g.pages = static_cast<uint32_t>(last - first);
    return true;
}

// Page 1 of the table block (the info page): bytes 128 and 129 name the
// table's pages. The older firmware keeps them on page 0, read with byte 8 =
// 0. A page the drive did not fill, or that names no table, fails the read.
bool ReadTablePageRange(VRXTest7081* job, TableGeometry& g, bool older = false) {
    uint8_t block[16] = {0xF0, 0x0A, static_cast<uint8_t>(g.block >> 8),
                         static_cast<uint8_t>(g.block), static_cast<uint8_t>(older ? 0 : 1)};
    block[8] = older ? 0 : kTableReadMode;
    block[11] = kInfoPageBytes / kSector;
    uint8_t page[kInfoPageBytes];
    if (!SCSICommandReadAs(job, ReplyKind::kTableInfoPage7081, block, page, sizeof page)) {
        return false;
    }
    return TablePageRange(page[128], page[129], g);
}

// One table page into out (pageSectors x 512 bytes). A page is read whole
// with one sector more than it holds, unless that count cannot be named in
// the command's 8-bit sector count or is from splitAt sectors up: then in
// two halves, the second with bit 7 of byte 8 (the page's second half).
bool ReadTablePage(VRXTest7081* job, const TableGeometry& g, uint32_t page, uint32_t splitAt,
                   uint8_t* out) {
    const bool halves = g.pageSectors >= splitAt || g.pageSectors + 1 > 0xFF;
    const uint32_t parts = halves ? 2 : 1;
    const uint32_t partSectors = g.pageSectors / parts;
    if (partSectors + 1 > 0xFF) return false;
    std::vector<uint8_t> answer((partSectors + 1) * kSector);
    for (uint32_t part = 0; part < parts; ++part) {
        uint8_t block[16] = {0xF0, 0x33, static_cast<uint8_t>(g.block >> 8),
                             static_cast<uint8_t>(g.block)};
        block[8] = static_cast<uint8_t>(g.readMode | (part == 1 ? kSecondHalf : 0));
        block[9] = static_cast<uint8_t>(page >> 8);
        block[10] = static_cast<uint8_t>(page);
        block[11] = static_cast<uint8_t>(partSectors + 1);
        if (!SCSICommandRead(job, block, answer.data(), static_cast<uint32_t>(answer.size()))) {
            return false;
        }
        // The last sector of the answer is the page's spare area.
        std::memcpy(out + part * partSectors * kSector, answer.data(), partSectors * kSector);
    }
    return true;
}

// Pages [from, from + count) of the table into the image from offset 0. A
// table that would not fit the image is refused before anything is read.
bool ReadTablePages(VRXTest7081* job, const TableGeometry& g, uint32_t from, uint32_t count,
                    uint32_t splitAt, uint8_t* image) {
    const uint64_t pageBytes = static_cast<uint64_t>(g.pageSectors) * kSector;
    if (count * pageBytes > kBadTableImageBytes) {
        platform::debug::OutputDebugStringF(
            "[BadTable7081]: %u table pages of %u sectors do not fit the table image", count,
            g.pageSectors);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadTablePage(job, g, from + i, splitAt, image + i * pageBytes)) return false;
    }
    return true;
}

// A serial number as part of a file name: no folder separators or
// characters a file name cannot hold.
std::string SerialForFileName(const VRXTest7081* job) {
    return SafeFileNamePart7081(
        std::string_view(job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)));
}

// A binary file written whole, its folder made when missing.
bool WriteLogFile(const std::string& folder, const std::string& name, const uint8_t* bytes,
                  uint32_t length) {
    platform::fs::CreateDirectories(folder);
    const std::string path = folder + "\\" + name;
    if (platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(bytes), length))) {
        return true;
    }
    platform::debug::OutputDebugStringF("[BadTable7081]: can't write %s", path.c_str());
    return false;
}

int Fail(VRXTest7081* job, uint32_t subCode) {
    job->SubCode = subCode;
    return 0;
}

// The restore's failures carry its own code, whatever the command helper
// that failed left there (the reset's 81, a refused write's 200).
int RestoreFail(VRXTest7081* job, uint32_t subCode) {
    job->ErrorCode = 57;
    return Fail(job, subCode);
}

}  // namespace

int ReadBadBlockTable7081(VRXTest7081* job, uint8_t* image, uint32_t markBad, uint32_t useBlock0) {
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) return Fail(job, 1);
    TableGeometry g;
    // Four planes double twice, two once; kept wide, so that a page of 256
    // sectors is read (in halves) rather than taken for none.
    g.pageSectors = PageKiB(reply) * 2 << (Planes(reply) / 2);
    if (g.pageSectors == 0) return Fail(job, 3);
    g.block = useBlock0 != 0 ? 0 : Be16At(reply + 560);
    if (!ReadTablePageRange(job, g)) return Fail(job, 4);
    const uint32_t originalPages = g.pages / 2;
    const uint32_t from = g.first + (markBad != 0 ? originalPages : 0);
    const uint32_t count = markBad != 0 ? g.pages - originalPages : originalPages;
    if (!ReadTablePages(job, g, from, count, 128, image)) return Fail(job, 5);
    return 1;
}

int SaveOriginalBad7081(VRXTest7081* job) {
    job->ErrorCode = 123;
    SetPortStatusText7081(job, "Save Original Bad.");
    uint8_t reply[kFlashIdReplyBytes];
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = kFlashIdReplyBytes / kSector;
    if (!SCSICommandRead(job, block, reply, sizeof reply)) return 0;
    if ((reply[9] & 0x03) == 0) return 0;
    TableGeometry g;
    g.pageSectors = PageKiB(reply) * 2 * Planes(reply);
    if (g.pageSectors == 0) return 0;
    g.block = Be16At(reply + 560);
    if (!ReadTablePageRange(job, g)) return 0;
    std::vector<uint8_t> image(kBadTableImageBytes, 0);
    // Pages are read whole; only a page whose count cannot be named goes in halves.
    if (!ReadTablePages(job, g, g.first, g.pages / 2, 0x100, image.data())) return 0;
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file\\ORIBAD";
    if (!WriteLogFile(folder, SerialForFileName(job) + "_OriBad.bad", image.data(),
                      kBadTableImageBytes)) {
        return 0;
    }
    return 1;
}

int SaveOriginalBadAlt7081(VRXTest7081* job) {
    job->ErrorCode = 123;
    uint8_t reply[kFlashIdReplyBytes];
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = kFlashIdReplyBytes / kSector;
    if (!SCSICommandRead(job, block, reply, sizeof reply)) return 0;
    if ((reply[9] & 0x03) != 0x03) return 0;
    TableGeometry g;
    g.pageSectors = reply[41] * 2u << ((reply[11] & 0x40) != 0 ? 1 : 0);
    g.readMode = kOlderTableReadMode7081;
    // The older read names no plane: a page it cannot take whole is not read.
    if (g.pageSectors == 0 || g.pageSectors + 1 > 0xFF) return 0;
    g.block = Be16At(reply + 560);
    if (!ReadTablePageRange(job, g, true)) return 0;
    std::vector<uint8_t> image(kBadTableImageBytes, 0);
    if (!ReadTablePages(job, g, g.first, g.pages / 2, 0x100, image.data())) return 0;
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file\\ORIBAD";
    return WriteLogFile(folder, SerialForFileName(job) + "_OriBad.bad", image.data(),
                        kBadTableImageBytes)
               ? 1
               : 0;
}

int ReadOriginalBadAlt7081(VRXTest7081* job, uint16_t tableBlock, uint32_t pageSectors,
                           uint8_t first, uint8_t last, uint8_t* image) {
    TableGeometry g;
    g.block = tableBlock;
    g.pageSectors = pageSectors;
    g.readMode = kOlderTableReadMode7081;
    if (pageSectors == 0 || pageSectors + 1 > 0xFF) return 0;
    if (!TablePageRange(first, last, g)) return 0;
    return ReadTablePages(job, g, g.first, g.pages / 2, 0x100, image) ? 1 : 0;
}

int DumpRdtInfo7081(VRXTest7081* job, const uint8_t* rdtResult, const uint8_t* eraseCounts,
                    const uint8_t* originalBadImage) {
    job->ErrorCode = 124;
    if (rdtResult == nullptr || eraseCounts == nullptr || originalBadImage == nullptr) return 0;
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file\\RDTINFO";
    const std::string serial = SerialForFileName(job);
    return WriteLogFile(folder, serial + "_OriBad.bad", originalBadImage, kBadTableImageBytes) &&
                   WriteLogFile(folder, serial + "_MarkBad.bin", rdtResult, kRdtInfoResultBytes) &&
                   WriteLogFile(folder, serial + "_EraseCnt.bin", eraseCounts,
                                kRdtInfoEraseCountBytes)
               ? 1
               : 0;
}

int Find_INFO_BLOCK7081(VRXTest7081* job) {
    uint8_t block[16] = {0xF0, 0x0A, 0, 0, 1};
    block[8] = kTableReadMode;
    block[11] = kInfoPageBytes / kSector;
    uint8_t page[kInfoPageBytes];
    if (!SCSICommandRead(job, block, page, sizeof page)) return 0;
    if (OpensWithInfoTag7081(page, sizeof page)) {
        job->PhaseCode = 0;
        return 1;
    }
    std::snprintf(job->PretestText, sizeof job->PretestText, "%s", "Info block not exist!");
    job->PhaseCode = kNoInfoBlockPhase;
    return 0;
}

int RestoreBadFlow7081(VRXTest7081* job) {
    job->ErrorCode = 57;
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) return RestoreFail(job, 1);
    // The table is written back by the MPISP: the ISP has to be left first.
    if (!(reply[4] != 0 && (reply[9] & 0x80) != 0) && !DL_MPISP7081(job)) {
        if (FixtureWatchdogUsed7081()) SendFixturePortCommand(job->DriveHandle, 0, 0);
        return 0;
    }
    if (!Find_INFO_BLOCK7081(job)) return 0;
    std::vector<uint8_t> image(kBadTableImageBytes, 0);
    if (!ReadBadBlockTable7081(job, image.data(), 1, 1)) {
        job->ErrorCode = 127;
        return 0;
    }
    return RestoreBad7081(job, image.data(), kBadTableImageBytes);
}

namespace {

// The restore from the watchdog on: writes the table, restores it, checks
// that it took. The caller switches the watchdog off whatever happens.
int WriteAndRestore(VRXTest7081* job, const uint8_t* table, uint32_t size) {
    job->ErrorCode = 57;
    const uint32_t pieces = (size + kRestorePieceBytes - 1) / kRestorePieceBytes;
    std::vector<uint8_t> piece(kRestorePieceBytes);
    for (uint32_t i = 0; i < pieces; ++i) {
        // The last piece goes whole, zero-filled past the table's end.
        const uint32_t from = i * kRestorePieceBytes;
        const uint32_t n = std::min(kRestorePieceBytes, size - from);
        std::fill(piece.begin(), piece.end(), 0);
        std::memcpy(piece.data(), table + from, n);
        uint8_t sector[kSector] = {0xF1, 0x11, static_cast<uint8_t>(i)};
        if (!SCSICommandWrite(job, sector, piece.data(), kRestorePieceBytes))
            return RestoreFail(job, 5);
    }
    SetPortStatusText7081(job, "Restore bad ...");
    uint8_t sector[kSector] = {0xF1, 0x6B};
    sector[19] = static_cast<uint8_t>(job->PretestByte19);
    const uint8_t zeros[kSector] = {};
    // The controller rebuilds its tables before it answers: the long time-out.
    job->LongCommandFlag = 1;
    const int restored = SCSICommandWrite(job, sector, zeros, sizeof zeros);
    job->LongCommandFlag = 0;
    if (!restored) {
        SetPortStatusText7081(job, "Restore bad Fail");
        return RestoreFail(job, 6);
    }
    SetPortStatusText7081(job, "Check Restore bad Result");
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1)) return RestoreFail(job, 8);
    if ((reply[1] & 0x01) == 0) return RestoreFail(job, 7);
    return 1;
}

}  // namespace

int RestoreBad7081(VRXTest7081* job, const uint8_t* table, uint32_t size) {
    job->ErrorCode = 57;
    SetPortStatusText7081(job, "Restore bad Start");
    // Everything that can be known before the system blocks go is checked
    // first: the table, and the MPISP image the restore depends on.
    if (table == nullptr || size == 0 || size > kBadTableImageBytes) return RestoreFail(job, 9);
    if (const char* problem = LegacyImageProblem(job->MpImage.get(), job->MpImageSize)) {
        platform::debug::OutputDebugStringF("[RestoreBad7081]: MPISP image %s", problem);
        job->ErrorCode = 54;
        return Fail(job, 6);
    }
    uint8_t reply[kFlashIdReplyBytes];
    if (!ReadFlashID7081(job, reply, 1) || !TakeIspCopyBlocks7081(job, reply)) {
        return RestoreFail(job, 2);
    }
    job->IspBlockHigh2 = reply[566];
    job->IspRunning = (reply[9] & 0x80) != 0 ? 1 : 0;
    if (job->IspRunning != 0) {
        // The ISP copies go so that the controller boots its ROM code,
        // which takes the MPISP.
        if (!EraseChannelCE7081(job)) return RestoreFail(job, 3);
        VendorWait(1000);
        if (!DoResetCPU7081(job) || !ReadFlashID7081(job, reply, 1) || (reply[9] & 0x80) != 0) {
            return RestoreFail(job, 4);
        }
    }
    const bool watchdog = FixtureWatchdogUsed7081();
    // Without the MPISP nothing below would be taken. The download arms the
    // watchdog itself and leaves it on when it fails.
    if (!DL_MPISP7081(job)) {
        if (watchdog) SendFixturePortCommand(job->DriveHandle, 0, 0);
        return 0;
    }
    if (watchdog && !SendFixturePortCommand(job->DriveHandle, 1, FixtureWatchdogSeconds7081())) {
        return RestoreFail(job, 1);
    }
    const int written = WriteAndRestore(job, table, size);
    // The watchdog must not outlive the restore, whichever way it ended.
    if (watchdog) SendFixturePortCommand(job->DriveHandle, 0, 0);
    if (!written) return 0;
    if (!DoResetCPU7081(job)) {
        SetPortStatusText7081(job, "Restore bad Fail");
        return RestoreFail(job, 10);
    }
    SetPortStatusText7081(job, "Restore bad success");
    return 1;
}
