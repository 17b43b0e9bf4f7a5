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
    const size_t length = strnlen(job->SerialNumber, sizeof job->SerialNumber);
    const char* serial = job->SerialNumber;
    // Two characters a word, the second of each pair first; the job's
    // terminator is never compared, so an odd-length serial checks its last
    // character alone.
    for (size_t i = 0; i < length && i < kSerialBytes; i += 2) {
        if (i + 1 < length && page[kSerialAt + i] != static_cast<uint8_t>(serial[i + 1])) return 0;
        if (page[kSerialAt + i + 1] != static_cast<uint8_t>(serial[i])) return 0;
    }
    return 1;
}

int Check_RDT7081(VRXTest7081* job, uint32_t checkOnly) {
    job->ErrorCode = kCheckRdt;
    Status(job, "Check RDT");

    uint8_t flashId[kRdtFlashIdBytes] = {};
    const auto idBlock = Block(0x20, 2);
    if (!SCSICommandRead(job, idBlock.data(), flashId, sizeof flashId)) {
        job->SubCode = 1;
        return 0;
    }
    const RdtGeometry7081 g = RdtGeometryOf7081(flashId);
    if (g.pageSectors == 0) {
        job->SubCode = 2;
        return 0;
    }
    if ((flashId[kIspStateAt] & kIspRunning) == 0) {
        job->SubCode = 3;
        return 0;
    }
    uint8_t parameter[kSector] = {};
    const auto paramBlock = Block(0x04, 1);
    if (!SCSICommandRead(job, paramBlock.data(), parameter, sizeof parameter)) {
        job->SubCode = 4;
        return 0;
    }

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

    uint8_t info[kRdtInfoPageBytes] = {};
    auto infoBlock = Block(0x0A, 5);
    infoBlock[2] = flashId[kInfoBlockAt];
    infoBlock[3] = flashId[kInfoBlockAt + 1];
    const bool longMode = (flashId[kModeByte44] & 0x01) != 0 || (flashId[kModeByte47] & 0x26) != 0;
    infoBlock[8] = longMode ? 0x15 : 0x05;
    if (!SCSICommandRead(job, infoBlock.data(), info, sizeof info)) {
        job->SubCode = 9;
        return 0;
    }
    const bool passed =
        Within(result[31], info[kTempLimitAt]) && Within(eccFails, info[kEccLimitAt]) &&
        Within(eraseFails, info[kEraseLimitAt]) && Within(programFails, info[kProgramLimitAt]);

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
    if (!tagFound) {
        job->ErrorCode = kRdtMissing;
        writeReport();
        return 0;
    }
    if (!passed) {
        job->ErrorCode = kRdtResultFail;
        writeReport();
        return 0;
    }
    Status(job, "RDT PASS!");
    job->ErrorCode = kSaveRdtFile;
    Status(job, "SAVE RDT File");
    if (!writeReport()) {
        job->SubCode = 11;
        return 0;
    }
    return 1;
}
