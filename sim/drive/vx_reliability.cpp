// The pretest and the reliability test of the simulated VX controller: the
// scan for bad super blocks and the pages it leaves, the erase of a super
// block, the test's result and information pages.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

// The pretest's result when more super blocks are bad than it accepts.
constexpr uint8_t kPretestTooManyBad = 0x20;

// System page 2 of the pretest's block: the DRAM ECC bits.
constexpr uint32_t kSystemPage2Bytes = 4096;
constexpr uint32_t kSystemDramEcc = 2671;
// ... and from this byte the parameter block the MP package ran with
// (pretest option code at +2, form factor in the low nibble of +4).
constexpr uint32_t kSystemParameterBlock = 2640;
static_assert(kSystemDramEcc == kSystemParameterBlock + 31, "the ECC bits are parameter byte 31");

// The bad super-block table: a bit per super block.
constexpr uint32_t kSuperBlockTableBytes = 512;

// A retry table: 18 sectors, the grades of blocks 0 to 8191 from byte 16.
constexpr uint32_t kRdtRetryTableBytes = 9216;
constexpr uint32_t kRdtRetryGradesAt = 16;
constexpr uint32_t kRdtRetryBlocks = 8192;

}  // namespace

bool VxController::OpEraseBlock(Drive&, const uint8_t*, uint32_t) {
    return EraseSuperBlock(Be16(pending_.data() + 2));
}

bool VxController::OpBackupCap(Drive&, const uint8_t*, uint32_t) {
    // Argument 0 runs the test; 1 reads its result: byte 0 nonzero
    // when the capacitor held, bytes 2..3 how long it held (ms).
    if (pending_[2] == 0) {
        backupCapTested_ = true;
        StatusSector(0);
        return true;
    }
    uint8_t* out = BeginReply(kSectorSize);
    const bool held = backupCapTested_ && !profile_.backupCapFails;
    out[0] = held ? 1 : 0;
    PutLe16(out + 2, !backupCapTested_ ? 0
                     : held            ? profile_.backupCapMillis
                                       : profile_.backupCapFailMillis);
    return true;
}

bool VxController::OpPretest(Drive&, const uint8_t*, uint32_t) {
    RunPretestOnFlash();
    StatusSector(pretestResult_);
    return true;
}

bool VxController::OpRdtResult(Drive&, const uint8_t*, uint32_t) {
    return BuildRdtResult();
}

bool VxController::OpRdtRetry(Drive&, const uint8_t*, uint32_t) {
    BuildRdtRetry(kReplyCapacity);
    return true;
}

bool VxController::OpRdtInfo(Drive&, const uint8_t*, uint32_t) {
    if (profile_.rdt.fault == VxRdtFault::kInfoUnreadable) return false;
    BuildRdtInfo(kReplyCapacity);
    return true;
}

// The pretest scans the whole array: a super block is bad when any of its
// blocks is; the table goes to its place in the system area, and the result
// says whether the drive can be produced.
void VxController::RunPretestOnFlash() {
    const FlashGeometry& g = profile_.geometry;
    for (uint32_t i = 0; i < profile_.grownBadBlocks; ++i) {
        flash_.MarkBad(static_cast<int>(i % g.channels), static_cast<int>(i / g.channels % g.ces),
                       0, (100 + 3 * i) % g.blocksPerPlane);
    }
    uint32_t bad = 0;
    WritePretestPages(SuperBlockTable(&bad));
    badSuperBlocks_ = bad;
    // Bad blocks of each CH/CE, any plane.
    bool tooMuch = false;
    for (int ch = 0; ch < g.channels && !tooMuch; ++ch) {
        for (int ce = 0; ce < g.ces && !tooMuch; ++ce) {
            uint32_t count = 0;
            for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    if (flash_.IsBad(ch, ce, plane, block)) {
                        ++count;
                        break;
                    }
                }
            }
            tooMuch = count > profile_.dieBadBlockLimit;
        }
    }
    pretestRun_ = true;
    pretestResult_ = profile_.pretestResult != 0    ? profile_.pretestResult
                     : tooMuch                      ? kPretestTooMuchBad
                     : bad > profile_.badBlockLimit ? kPretestTooManyBad
                                                    : 0;
    LeavePretestRecords();
    // A pretest that gives up on bad blocks leaves its map in memory.
    badMapLeft_ = false;
    if (pretestResult_ == kPretestTooMuchBad) {
        std::vector<uint8_t> map(static_cast<size_t>(profile_.badMapBlocks) *
                                 kMarkBadBytesPerBlock);
        FillBadMap(map.data(), profile_.badMapBlocks);
        badMapLeft_ =
            WriteMemory(profile_.badMapAddress, map.data(), static_cast<uint32_t>(map.size()));
    }
}

// A super block is bad when any of its blocks is.
std::vector<uint8_t> VxController::SuperBlockTable(uint32_t* bad) const {
    const FlashGeometry& g = profile_.geometry;
    std::vector<uint8_t> table(kSuperBlockTableBytes, 0);
    *bad = 0;
    for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
        bool isBad = false;
        for (int ch = 0; ch < g.channels && !isBad; ++ch) {
            for (int ce = 0; ce < g.ces && !isBad; ++ce) {
                for (int plane = 0; plane < g.planes && !isBad; ++plane) {
                    isBad = flash_.IsBad(ch, ce, plane, block);
                }
            }
        }
        if (!isBad) continue;
        ++*bad;
        if (block < kSuperBlockTableBytes * 8)
            table[block / 8] |= static_cast<uint8_t>(1u << (block % 8));
    }
    return table;
}

// The table goes on the page after the pretest's page; system page 2 holds
// the card-mode information and what the pretest found of the DRAM.
void VxController::WritePretestPages(const std::vector<uint8_t>& table) {
    const uint32_t block = profile_.superBlockTableBlock;
    if (!flash_.Erase(0, 0, 0, block)) return;
    flash_.Program({0, 0, 0, block, static_cast<uint32_t>(profile_.superBlockTablePage + 1)},
                   table.data(), static_cast<uint32_t>(table.size()));
    std::vector<uint8_t> page2(kSystemPage2Bytes, 0);
    // The page opens with the card-mode information the ISP answers its
    // parameter read with, for readers that find the ISP not running.
    BuildInfoBlock(page2.data());
    // The ECC bits are the parameter block's byte 31: what the package asked
    // for stands; the profile speaks only for a package the model never saw.
    page2[kSystemDramEcc] = profile_.dramEcc;
    PutTrainingWindows(page2.data());
    if (hasMpParameter_) {
        std::memcpy(page2.data() + kSystemParameterBlock, mpParameter_.data(), mpParameter_.size());
    }
    flash_.Program({0, 0, 0, block, 2}, page2.data(), static_cast<uint32_t>(page2.size()));
}

bool VxController::EraseSuperBlock(uint32_t block) {
    const FlashGeometry& g = profile_.geometry;
    if (block >= g.blocksPerPlane) return false;
    uint8_t failed = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                if (!flash_.Erase(ch, ce, plane, block)) ++failed;
            }
        }
    }
    // What the erased blocks held is gone: an ISP copy, the system data.
    for (int copy = 0; copy < 2; ++copy) {
        if (block == profile_.ispCopyBlocks[copy])
            ispCopies_ = static_cast<uint8_t>(ispCopies_ & ~(1u << copy));
    }
    if (block == profile_.systemBlock) {
        idTableApplied_ = false;
        idTable_.fill(0);
        psid_.fill(0);
        psidWritten_ = false;
        hasCid_ = false;
    }
    StatusSector(failed);
    return true;
}

void VxController::BuildRdtInfo(uint32_t capacity) {
    uint32_t blocks = std::min(profile_.geometry.blocksPerPlane, capacity / 4);
    uint8_t* out = BeginReply(blocks * 4);
    for (uint32_t block = 0; block < blocks; ++block) PutLe32(out + 4 * block, MostErases(block));
}

// The retry table of one channel, CE and plane (command bytes 4, 5, 6): the
// total at 0, the die it describes at 4, one grade per block from 16. The
// blocks the test recorded on that die took retries by their kind; an RDT
// firmware without the function answers with the command block itself.
void VxController::BuildRdtRetry(uint32_t capacity) {
    uint8_t* out = BeginReply(std::min(capacity, kRdtRetryTableBytes));
    const VxRdtProfile& rdt = profile_.rdt;
    if (!rdt.retrySupported) {
        std::memcpy(out, pending_.data(), std::min<uint32_t>(16, replyLength_));
        return;
    }
    const int channel = pending_[4], ce = pending_[5], plane = pending_[6];
    std::memcpy(out + 4, pending_.data() + 4, 3);
    if (!rdtResult_.empty()) {
        uint32_t total = 0;
        for (const VxRdtFail& fail : rdt.fails) {
            if (fail.channel != channel || fail.ce != ce || fail.plane != plane) continue;
            const uint32_t at = kRdtRetryGradesAt + fail.block;
            if (fail.block >= kRdtRetryBlocks || at >= replyLength_) continue;
            const uint8_t grade = static_cast<uint8_t>(1 + fail.kind);
            out[at] = static_cast<uint8_t>(out[at] + grade);
            total += grade;
        }
        PutLe32(out, total);
    }
}

void WriteRdtSettings(const VxRdtProfile& rdt, uint8_t* data) {
    data[392] = rdt.flags392;
    data[403] = rdt.mt1In;
    data[404] = rdt.mt1Delta;
    PutLe16(data + 414, rdt.systemClockCode);
    PutLe16(data + 416, rdt.ldpcClockCode);
    data[418] = rdt.testDelaySeconds;
    data[421] = static_cast<uint8_t>((data[421] & ~0x03) | (rdt.flags421 & 0x03));
    data[425] = rdt.flags425;
    data[430] = rdt.slcBypass;
    data[431] = rdt.tlcBypass;
    data[435] = rdt.slcLoops;
    data[439] = rdt.compareFailThreshold;
    data[440] = rdt.hours;
    data[441] = rdt.temperatureThreshold;
    data[445] = rdt.eccFailCountThreshold;
    data[446] = rdt.eraseFailCountThreshold;
    data[447] = rdt.programFailCountThreshold;
    data[450] = rdt.tlcLoops;
    data[451] = rdt.tlcEccBitThreshold;
    data[459] = rdt.totalFailCountThreshold;
    data[483] = static_cast<uint8_t>(rdt.retryEnabled ? data[483] | 0x20 : data[483] & ~0x20);
    data[491] = rdt.slcEccBitThreshold;
}

uint32_t VxController::RdtResultSectors() const {
    const FlashGeometry& g = profile_.geometry;
    return g.pageBytes / kSectorSize * static_cast<uint32_t>(std::max(g.planes, 1));
}

// The test cycles every block outside the system area, retires the blocks
// that failed a program or an erase, and leaves one result page: the counts
// and verdict in its header, the fail records behind it in the order ECC,
// program, erase.
void VxController::RunReliabilityTest() {
    const FlashGeometry& g = profile_.geometry;
    const VxRdtProfile& rdt = profile_.rdt;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                for (uint32_t block = rdt.firstTestedBlock; block < g.blocksPerPlane; ++block) {
                    flash_.Cycle(ch, ce, plane, block, rdt.cycles);
                }
            }
        }
    }
    std::vector<VxRdtFail> records;
    uint32_t counts[3] = {};
    for (uint8_t kind = 0; kind < 3; ++kind) {
        for (const VxRdtFail& fail : rdt.fails) {
            if (fail.kind != kind) continue;
            records.push_back(fail);
            ++counts[kind];
            if (kind != 0) flash_.MarkBad(fail.channel, fail.ce, fail.plane, fail.block);
        }
    }
    const uint32_t total = counts[0] + counts[1] + counts[2];
    uint32_t badSuperBlocks = 0;
    for (uint32_t block = 0; block < g.blocksPerPlane; ++block) {
        bool bad = false;
        for (int ch = 0; ch < g.channels && !bad; ++ch) {
            for (int ce = 0; ce < g.ces && !bad; ++ce) {
                for (int plane = 0; plane < g.planes && !bad; ++plane) {
                    bad = flash_.IsBad(ch, ce, plane, block);
                }
            }
        }
        if (bad) ++badSuperBlocks;
    }
    auto over = [](uint32_t value, uint8_t threshold) {
        return threshold != 0 && value > threshold;
    };
    uint8_t verdict = 0;
    if (over(counts[0], rdt.eccFailCountThreshold) ||
        over(counts[1], rdt.programFailCountThreshold) ||
        over(counts[2], rdt.eraseFailCountThreshold)) {
        verdict |= 0x01;
    }
    if (badSuperBlocks > profile_.badBlockLimit) verdict |= 0x02;
    if (rdt.temperatureThreshold != 0xFF && rdt.highestTemperature > rdt.temperatureThreshold) {
        verdict |= 0x04;
    }
    if (over(total, rdt.totalFailCountThreshold)) verdict |= 0x08;

    const uint32_t bytes = RdtResultSectors() * kSectorSize;
    rdtResult_.assign(std::max<uint32_t>(bytes, 64), 0);
    uint8_t* out = rdtResult_.data();
    const uint32_t fit = (static_cast<uint32_t>(rdtResult_.size()) - 64) / 32;
    // A page that cannot hold its records still counts them all.
    const uint32_t extra = rdt.fault == VxRdtFault::kCountsBeyondPage ? fit + 1 : 0;
    PutLe32(out, rdt.runTimeTenths);
    PutLe16(out + 4, static_cast<uint16_t>(std::min<uint32_t>(counts[0] + extra, 0xFFFF)));
    PutLe16(out + 6, static_cast<uint16_t>(std::min<uint32_t>(counts[1], 0xFFFF)));
    PutLe16(out + 8, static_cast<uint16_t>(std::min<uint32_t>(counts[2], 0xFFFF)));
    PutLe16(out + 10, static_cast<uint16_t>(std::min<uint32_t>(total + extra, 0xFFFF)));
    if (rdt.fault != VxRdtFault::kNoSignature) std::memcpy(out + 12, "RDT", 3);
    out[15] = verdict;
    out[31] = rdt.highestTemperature;
    for (uint32_t i = 0; i < records.size() && i < fit; ++i) {
        const VxRdtFail& fail = records[i];
        uint8_t* entry = out + 64 + 32 * i;
        PutLe16(entry + 2, fail.block);
        PutLe16(entry + 4, fail.page);
        entry[6] = fail.source;
        entry[7] = fail.eccBits;
        entry[8] = static_cast<uint8_t>(fail.ce);
        entry[9] = static_cast<uint8_t>(fail.channel);
        PutLe32(entry + 10,
                rdt.runTimeTenths / (static_cast<uint32_t>(records.size()) + 1) * (i + 1));
        entry[16] = static_cast<uint8_t>(fail.plane);
        PutLe16(entry + 22, fail.mode);
        entry[24] = fail.lun;
        entry[26] = fail.slcLoop;
        entry[27] = fail.tlcLoop;
    }
}

bool VxController::BuildRdtResult() {
    if (profile_.rdt.fault == VxRdtFault::kResultUnreadable) return false;
    const uint32_t bytes = RdtResultSectors() * kSectorSize;
    uint8_t* out = BeginReply(bytes);
    // Without a test since the ISP was programmed the page holds nothing.
    if (!rdtResult_.empty()) {
        std::memcpy(out, rdtResult_.data(), std::min<size_t>(replyLength_, rdtResult_.size()));
    }
    return true;
}

std::vector<VxRdtFail> MakeRdtFails(const FlashGeometry& geometry, uint16_t firstBlock,
                                    uint32_t ecc, uint32_t program, uint32_t erase) {
    std::vector<VxRdtFail> fails;
    const uint32_t counts[3] = {ecc, program, erase};
    const uint32_t span =
        geometry.blocksPerPlane > firstBlock ? geometry.blocksPerPlane - firstBlock : 1;
    uint32_t n = 0;
    for (uint8_t kind = 0; kind < 3; ++kind) {
        for (uint32_t i = 0; i < counts[kind]; ++i, ++n) {
            VxRdtFail fail;
            fail.kind = kind;
            fail.channel = static_cast<int>(n % static_cast<uint32_t>(geometry.channels));
            fail.ce = static_cast<int>(n / static_cast<uint32_t>(geometry.channels) %
                                       static_cast<uint32_t>(geometry.ces));
            fail.plane = static_cast<int>(n % static_cast<uint32_t>(geometry.planes));
            fail.block = static_cast<uint16_t>(firstBlock + (7 * n + 3) % span);
            fail.page = static_cast<uint16_t>(kind == 2 ? 0 : (13 * n) % geometry.pagesPerBlock);
            fail.source = kind;
            fail.eccBits = kind == 0 ? static_cast<uint8_t>(60 + n % 20) : 0;
            fail.mode = static_cast<uint16_t>(1 + n % 4);
            fail.slcLoop = fail.block < 16 ? static_cast<uint8_t>(n % 3) : 255;
            fail.tlcLoop = fail.block < 16 ? 255 : static_cast<uint8_t>(n % 5);
            fails.push_back(fail);
        }
    }
    return fails;
}

}  // namespace sim
