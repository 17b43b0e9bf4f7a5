// What the VX7081's own reliability test (RDT) leaves in the controller.
//
// RDT result block (F0 BC, ISP only; byte 11 sectors, 4096 bytes when 0):
//   0-3   run time in seconds (0: no RDT ran)
//   4-5   ECC fail count, 6-7 program fail count, 8-9 erase fail count
//   10-11 the block of the ECC dump area
//   12-14 "RDT"
//   31    the highest temperature
//   32-63 the record of the largest correctable ECC event
//   64-   the fail records, 32 bytes each: the ECC fails, then the program
//         fails, then the erase fails
// Fail record: 2-3 block, 4-5 page, 6 source, 7 ECC bits, 8 CE, 9 channel,
// 14-15 the block's erase count at the failure, 16 plane.
//
// The block is as long as the host asks for; the firmware writes the
// records that fit and announces its counts whatever the length, so a host
// that trusts the counts past its buffer reads what was never written.
//
// The RDT limits live in the ISP image's header (the first page of the
// first ISP copy), where the host's CID step puts them.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kDefaultBytes = 4096;
constexpr uint32_t kRecordsAt = 64;
constexpr uint32_t kRecordBytes = 32;
constexpr uint32_t kMaxEccAt = 32;
constexpr size_t kLimitAt[4] = {441, 445, 446, 447};

void PutRecord(uint8_t* out, const Vx7081RdtRecord& r) {
    PutLe16(out + 2, r.block);
    PutLe16(out + 4, r.page);
    out[6] = r.source;
    out[7] = r.eccBits;
    out[8] = r.ce;
    out[9] = r.channel;
    PutLe16(out + 14, r.eraseCount);
    out[16] = r.plane;
}

uint16_t Announced(int count, size_t listed) {
    return static_cast<uint16_t>(count >= 0 ? static_cast<size_t>(count) : listed);
}

}  // namespace

void Vx7081Controller::ApplyRdtHistory() {
    const FlashGeometry& g = flash_.geometry();
    for (auto [block, cycles] : profile_.rdt.eraseCycles) {
        for (int ch = 0; ch < g.channels; ++ch) {
            for (int ce = 0; ce < g.ces; ++ce) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    flash_.Cycle(ch, ce, plane, block, cycles);
                }
            }
        }
    }
}

void Vx7081Controller::PutRdtLimits(std::vector<uint8_t>& image) const {
    if (!profile_.rdt.limitsSet || image.size() <= kLimitAt[3]) return;
    for (size_t i = 0; i < 4; ++i) image[kLimitAt[i]] = profile_.rdt.limits[i];
}

bool Vx7081Controller::OpRdtResult(Drive&, const uint8_t*, uint32_t) {
    const Vx7081Rdt& rdt = profile_.rdt;
    uint8_t* out = BeginReply(pending_[11] != 0 ? pending_[11] * kSectorSize : kDefaultBytes);
    PutLe32(out, rdt.runTime);
    PutLe16(out + 4, Announced(rdt.eccCount, rdt.eccFails.size()));
    PutLe16(out + 6, Announced(rdt.programCount, rdt.programFails.size()));
    PutLe16(out + 8, Announced(rdt.eraseCount, rdt.eraseFails.size()));
    PutLe16(out + 10, rdt.eccDumpBlock);
    if (rdt.tag == 1 || (rdt.tag < 0 && rdt.runTime != 0)) std::memcpy(out + 12, "RDT", 3);
    out[31] = rdt.maxTemp;
    PutRecord(out + kMaxEccAt, rdt.maxEcc);
    uint32_t at = kRecordsAt;
    for (const auto* list : {&rdt.eccFails, &rdt.programFails, &rdt.eraseFails}) {
        for (const Vx7081RdtRecord& record : *list) {
            if (at + kRecordBytes > replyLength_) return true;
            PutRecord(out + at, record);
            at += kRecordBytes;
        }
    }
    return true;
}

}  // namespace sim
