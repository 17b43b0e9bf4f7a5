#include "legacy_engine/legacy_rdt.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devio/byte_helpers.h"
#include "devio/flash_id_dies.h"
#include "legacy_engine/legacy_bad_tables.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_qc.h"
#include "legacy_engine/legacy_rdt_text.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kMaxSectorsAtOnce = 255;  // byte 11 of the block

constexpr uint32_t kCheckSerial = 114;
constexpr uint32_t kCheckRdt = 115;
constexpr uint32_t kSaveRdtFile = 116;
constexpr uint32_t kRdtMissing = 120;
constexpr uint32_t kOriginalBadUnreadable = 123;
constexpr uint32_t kRdtResultFail = 126;
constexpr uint32_t kMarkBadUnreadable = 127;
constexpr uint32_t kEccOverLimit = 33;
constexpr uint32_t kDieEccWarning = 41;
constexpr uint32_t kTotalEccWarning = 42;

// Reply fields.
constexpr size_t kIspStateAt = 9;
constexpr uint8_t kIspRunning = 0x80;
constexpr size_t kInfoBlockAt = 564;
constexpr size_t kModeByte44 = 44;
constexpr size_t kModeByte47 = 47;
constexpr size_t kTempLimitAt = 441;
constexpr size_t kEccLimitAt = 445;
constexpr size_t kEraseLimitAt = 446;
constexpr size_t kProgramLimitAt = 447;
constexpr size_t kSerialAt = 20;
constexpr size_t kSerialBytes = 20;

std::array<uint8_t, 16> Block(uint8_t opcode, uint8_t sectors) {
    std::array<uint8_t, 16> block = {};
    block[0] = 0xF0;
    block[1] = opcode;
    block[11] = sectors;
    return block;
}

void ShowSerial(VRXTest7081* job) {
    if (job->ListCtrl == nullptr || SerialColumnIndex < 1) return;
    job->ListCtrl->Cell(
        static_cast<int>(job->PortIndex) + 1, PortCell::kSerial,
        std::string(job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)));
}

void Status(VRXTest7081* job, const char* text) {
    SetPortStatusText7081(job, text);
    ShowSerial(job);
}

// A limit of 0 always holds.
bool Within(uint32_t value, uint8_t limit) {
    return limit == 0 || value < limit;
}

// The opening both forms of the check share: ErrorCode 115 with its status,
// the flash-ID table (SubCode 1), the geometry its layout gives (2 when it
// names no page), the ISP running (3) and the parameter page (4).
bool OpenRdtCheck(VRXTest7081* job, RdtGeometry7081 (*layout)(const uint8_t*), uint8_t* flashId,
                  RdtGeometry7081* g, uint8_t* parameter512) {
    job->ErrorCode = kCheckRdt;
    Status(job, "Check RDT");
    const auto idBlock = Block(0x20, 2);
    if (!SCSICommandRead(job, idBlock.data(), flashId, kRdtFlashIdBytes)) {
        job->SubCode = 1;
        return false;
    }
    *g = layout(flashId);
    if (g->pageSectors == 0) {
        job->SubCode = 2;
        return false;
    }
    if ((flashId[kIspStateAt] & kIspRunning) == 0) {
        job->SubCode = 3;
        return false;
    }
    const auto paramBlock = Block(0x04, 1);
    if (!SCSICommandRead(job, paramBlock.data(), parameter512, kSector)) {
        job->SubCode = 4;
        return false;
    }
    return true;
}

// The limits the drive keeps on the first system block's info page (read
// with byte 8 = mode) against the result block's highest temperature and
// counts. False when the page does not read (SubCode 9), or its data (the
// sectors before the spare sector that the read may end with) reads erased
// or unfilled, all 0xFF or all 0: its limits of none would pass any result.
bool RdtPassRule(VRXTest7081* job, const uint8_t* flashId, uint8_t mode, const uint8_t* result,
                 bool* passed) {
    uint8_t info[kRdtInfoPageBytes] = {};
    auto infoBlock = Block(0x0A, 5);
    infoBlock[2] = flashId[kInfoBlockAt];
    infoBlock[3] = flashId[kInfoBlockAt + 1];
    infoBlock[8] = mode;
    if (!SCSICommandRead(job, infoBlock.data(), info, sizeof info) ||
        IsBlankReply(info, sizeof info - kSector)) {
        job->SubCode = 9;
        return false;
    }
    *passed = Within(result[31], info[kTempLimitAt]) &&
              Within(Le16(result + 4), info[kEccLimitAt]) &&
              Within(Le16(result + 8), info[kEraseLimitAt]) &&
              Within(Le16(result + 6), info[kProgramLimitAt]);
    return true;
}

// How both RDT checks end: a result without the "RDT" tag or one over the
// drive's limits is booked with its code and still written; a pass is
// written. writeFailSubCode (when not 0) marks a pass whose report could not
// be saved.
template <typename WriteReport>
int ConcludeRdt(VRXTest7081* job, bool tagFound, bool passed, WriteReport writeReport,
                int writeFailSubCode) {
    if (!tagFound) {
        job->ErrorCode = kRdtMissing;
        writeReport();
        return 0;
    }
    if (!passed) {
        // The drive's own RDT failed: its result says so, not a file that
        // could not be saved.
        job->ErrorCode = kRdtResultFail;
        writeReport();
        return 0;
    }
    Status(job, "RDT PASS!");
    job->ErrorCode = kSaveRdtFile;
    Status(job, "SAVE RDT File");
    if (!writeReport()) {
        if (writeFailSubCode != 0) job->SubCode = writeFailSubCode;
        return 0;
    }
    return 1;
}

}  // namespace

RdtGeometry7081 RdtGeometryOf7081(const uint8_t* flashId) {
    RdtGeometry7081 g;
    const FlashIdDies dies = FlashIdDiesOf(flashId);
    g.channels = dies.channels;
    g.ces = dies.ces;
    g.planes = ((flashId[45] >> 5) & 0x07u) + 1;
    g.blocksPerCe = GetBigEndian16(flashId + 16);
    uint32_t pageKb = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        if ((flashId[43] & (1u << bit)) != 0) {
            pageKb = 4u << bit;
            break;
        }
    }
    g.pageSectors = pageKb * 2 * g.planes;
    return g;
}

int ReadRDTResult7081(VRXTest7081* job, uint8_t* buffer, uint8_t sectors) {
    const auto block = Block(0xBC, sectors);
    return SCSICommandRead(job, block.data(), buffer, uint32_t{sectors} * kSector);
}

int ReadMarkBadInfo7081(VRXTest7081* job, uint8_t* buffer, uint8_t sectors) {
    const auto block = Block(0xBE, sectors);
    return SCSICommandRead(job, block.data(), buffer, uint32_t{sectors} * kSector);
}

int CheckSerialNumber7081(VRXTest7081* job) {
    job->ErrorCode = kCheckSerial;
    Status(job, "Check S/N");
    uint8_t page[kSector] = {};
    const auto block = Block(0x3F, 1);
    if (!SCSICommandRead(job, block.data(), page, sizeof page)) return 0;
    // The drive's whole field against the job's serial padded with blanks,
    // as QC checks it: a job serial that is only the start of the drive's
    // names another drive, and a job without a serial (the extreme of that)
    // confirms no drive: comparing nothing must not pass as a match.
    const size_t length = strnlen(job->SerialNumber, sizeof job->SerialNumber);
    if (length == 0) return 0;
    std::string serial(job->SerialNumber, length);
    serial.resize(kSerialBytes, ' ');
    return QcPairCompare7081(page + kSerialAt, serial, false, 1, 1) == 0 ? 1 : 0;
}

int Check_RDT7081(VRXTest7081* job, uint32_t checkOnly) {
    uint8_t flashId[kRdtFlashIdBytes] = {};
    uint8_t parameter[kSector] = {};
    RdtGeometry7081 g;
    if (!OpenRdtCheck(job, RdtGeometryOf7081, flashId, &g, parameter)) return 0;

    std::vector<uint8_t> originalBad(kRdtBadImageBytes, 0);
    std::vector<uint8_t> markBad(kRdtBadImageBytes, 0);
    if (!ReadBadBlockTable7081(job, originalBad.data(), 0, 0)) {
        job->ErrorCode = kOriginalBadUnreadable;
        return 0;
    }
    if (!ReadBadBlockTable7081(job, markBad.data(), 1, 0)) {
        job->ErrorCode = kMarkBadUnreadable;
        return 0;
    }
    std::vector<uint8_t> eraseCounts(kRdtEraseTableBytes, 0);
    const auto eraseBlock = Block(0xBD, 0);
    if (!SCSICommandRead(job, eraseBlock.data(), eraseCounts.data(), kRdtEraseTableBytes)) {
        job->SubCode = 6;
        return 0;
    }
    // A page the sector count cannot name (256 sectors or more) is read as
    // far as it can; the block's fields and most records lie well within.
    const uint32_t resultSectors = std::min(g.pageSectors, kMaxSectorsAtOnce);
    const uint32_t resultBytes = resultSectors * kSector;
    // Never less than the 4096 bytes the raw-data file takes from it.
    std::vector<uint8_t> result(std::max(resultBytes, kRdtMinResultBytes), 0);
    if (!ReadRDTResult7081(job, result.data(), static_cast<uint8_t>(resultSectors))) {
        job->SubCode = 7;
        return 0;
    }

    job->RdtValue = Le32(result.data());
    if (job->RdtValue == 0) {
        job->ErrorCode = kRdtMissing;
        return 0;
    }
    const bool tagFound = std::memcmp(result.data() + 12, "RDT", 3) == 0;
    const uint32_t eccFails = Le16(result.data() + 4);
    const uint32_t programFails = Le16(result.data() + 6);
    const uint32_t eraseFails = Le16(result.data() + 8);
    const uint32_t records = eccFails + programFails + eraseFails;
    // Counts that announce more records than the block read holds are
    // damaged: nothing past the block is read as a record.
    if (kRdtRecordsAt + kRdtRecordBytes * records > resultBytes) {
        job->SubCode = 13;
        return 0;
    }

    if (job->RdtOption != 0) {
        const int64_t n = eccFails;
        if (n > job->RdtLimit3 && n <= job->RdtLimit4) {
            job->ErrorCode = kTotalEccWarning;
            return 0;
        }
        if (n > job->RdtLimit4) {
            job->ErrorCode = kEccOverLimit;
            return 0;
        }
        std::vector<uint32_t> perDie(g.ces * g.channels * g.planes, 0);
        for (uint32_t i = 0; i < records; ++i) {
            const uint8_t* r = result.data() + kRdtRecordsAt + kRdtRecordBytes * i;
            const uint32_t ce = r[8], channel = r[9], plane = r[16];
            if (ce >= g.ces || channel >= g.channels || plane >= g.planes) {
                job->SubCode = 13;
                return 0;
            }
            ++perDie[(ce * g.channels + channel) * g.planes + plane];
        }
        for (const uint32_t c : perDie) {
            const int64_t count = c;
            if (count > job->RdtLimit1 && count <= job->RdtLimit2) {
                job->ErrorCode = kDieEccWarning;
                return 0;
            }
            if (count > job->RdtLimit2) {
                job->ErrorCode = kEccOverLimit;
                return 0;
            }
        }
    }

    const bool longMode = (flashId[kModeByte44] & 0x01) != 0 || (flashId[kModeByte47] & 0x26) != 0;
    bool passed = false;
    if (!RdtPassRule(job, flashId, longMode ? 0x15 : 0x05, result.data(), &passed)) return 0;

    if (checkOnly != 0) {
        if (!tagFound) {
            job->ErrorCode = kRdtMissing;
            return 0;
        }
        if (!passed) {
            job->ErrorCode = kRdtResultFail;
            return 0;
        }
        return 1;
    }

    if (!DumpRdtInfo7081(job, result.data(), eraseCounts.data(), originalBad.data())) {
        job->SubCode = 10;
        return 0;
    }
    auto writeReport = [&] {
        return WriteRDTReport7081(job, result.data(), resultBytes, eraseCounts.data(),
                                  originalBad.data(), g.ces, g.channels, g.planes, g.blocksPerCe,
                                  tagFound ? 1 : 0, passed ? 1 : 0);
    };
    return ConcludeRdt(job, tagFound, passed, writeReport, 11);
}

RdtGeometry7081 RdtGeometryAltOf7081(const uint8_t* flashId) {
    RdtGeometry7081 g;
    // Byte 4: the CE count as a code in bits 0-1, the channels less one in
    // bits 2-4.
    g.ces = 1u << (flashId[4] & 0x03);
    g.channels = ((flashId[4] >> 2) & 0x07u) + 1;
    g.planes = 1;
    g.blocksPerCe = GetBigEndian16(flashId + 16);
    // Byte 11: the page in KiB by the lowest of bits 0-2, twice that with
    // bit 6; the figure is the page's sector count.
    for (uint32_t bit = 0; bit < 3; ++bit) {
        if ((flashId[11] & (1u << bit)) != 0) {
            g.pageSectors = 4u << bit;
            break;
        }
    }
    if ((flashId[11] & 0x40) != 0) g.pageSectors *= 2;
    return g;
}

int Check_RDTAlt7081(VRXTest7081* job) {
    uint8_t flashId[kRdtFlashIdBytes] = {};
    uint8_t parameter[kSector] = {};
    RdtGeometry7081 g;
    if (!OpenRdtCheck(job, RdtGeometryAltOf7081, flashId, &g, parameter)) return 0;
    // The original-bad image from the table pages the parameter page names;
    // a page that does not read fails the step with the codes standing.
    std::vector<uint8_t> originalBad(kRdtBadImageBytes, 0);
    if (!ReadOriginalBadAlt7081(job, GetBigEndian16(flashId + 560), g.pageSectors, parameter[128],
                                parameter[129], originalBad.data())) {
        return 0;
    }
    std::vector<uint8_t> eraseCounts(kRdtAltEraseTableBytes, 0);
    auto eraseBlock = Block(0xBD, 0);
    eraseBlock[0] = 0xF1;
    if (!SCSICommandRead(job, eraseBlock.data(), eraseCounts.data(), kRdtAltEraseTableBytes)) {
        job->SubCode = 6;
        return 0;
    }
    std::vector<uint8_t> result(kRdtMinResultBytes, 0);
    auto resultBlock = Block(0xBC, 0);
    resultBlock[0] = 0xF1;
    if (!SCSICommandRead(job, resultBlock.data(), result.data(), kRdtMinResultBytes)) {
        job->SubCode = 7;
        return 0;
    }
    job->RdtValue = Le32(result.data());
    if (job->RdtValue == 0) {
        job->ErrorCode = kRdtMissing;
        return 0;
    }
    const bool tagFound = std::memcmp(result.data() + 12, "RDT", 3) == 0;
    // The older firmware's info page is read in its plain mode.
    bool passed = false;
    if (!RdtPassRule(job, flashId, 0, result.data(), &passed)) return 0;

    if (!DumpRdtInfo7081(job, result.data(), eraseCounts.data(), originalBad.data())) return 0;
    job->ErrorCode = kSaveRdtFile;
    auto writeReport = [&] {
        return WriteRDTReportAlt7081(job, result.data(), kRdtMinResultBytes, eraseCounts.data(),
                                     originalBad.data(), g.ces, g.channels, g.blocksPerCe,
                                     tagFound ? 1 : 0, passed ? 1 : 0);
    };
    return ConcludeRdt(job, tagFound, passed, writeReport, 0);
}
