// The VX7081's ISP of an earlier release, as the older forms of the host's
// RDT check and original-bad save read it.
//
// Its flash-ID reply has the older layout where the two differ:
//   4     bits 0-1 the CEs a channel as a code (0: 1, 1: 2, 2: 4, 3: 8),
//         bits 2-4 the channels less one
//   9     bits 0 and 1 both set with the information block; bit 7 the ISP
//   11    the page's KiB by the lowest of bits 0-2 (4, 8, 16); bit 6 set:
//         the page's sectors are twice that figure
//   41    the sectors of a unit (every plane of a page) divided by 4
// Everything else is as the current reply has it. It keeps the table
// block's page (the table's first and last page at bytes 128 and 129) on
// page 0 as well, answers the page read with byte 8 = 0 as its data read and
// the read by page number with byte 8 = 0x10 from plane 0
// (vx7081_flash.cpp), and gives its RDT result block (F1 BC, 4096 bytes)
// and its erase counts (F1 BD, one u32 a block for 16384 blocks, 65536
// bytes) as reads of those write-direction blocks.
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kOlderRdtBytes = 4096;
constexpr uint32_t kOlderEraseTableBytes = 65536;

uint8_t CeCode(int ces) {
    switch (ces) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            return 0;
    }
}

uint8_t PageKibBit(uint32_t pageBytes) {
    switch (pageBytes) {
        case 4096:
            return 0x01;
        case 8192:
            return 0x02;
        case 16384:
            return 0x04;
        default:
            return 0x00;
    }
}

}  // namespace

void Vx7081Controller::PutOlderReplyLayout(uint8_t* reply) const {
    const FlashGeometry& g = flash_.geometry();
    const bool isp = state_ == Vx7081State::kIsp;
    reply[4] = static_cast<uint8_t>(CeCode(g.ces) | (g.channels - 1) << 2);
    reply[9] = static_cast<uint8_t>((HasInfoBlock() ? 0x03 : 0) | (isp ? 0x80 : 0));
    reply[11] = static_cast<uint8_t>(PageKibBit(g.pageBytes) | 0x40);
    reply[41] = static_cast<uint8_t>(UnitSectors() / 4);
}

bool Vx7081Controller::OpOlderRdtResult(Drive& drive, const uint8_t* data, uint32_t length) {
    if (!profile_.olderFirmware || pending_[11] != 0) return false;
    // The block as the current firmware gives it, at the older length.
    pending_[11] = kOlderRdtBytes / kSectorSize;
    const bool ok = OpRdtResult(drive, data, length);
    pending_[11] = 0;
    return ok;
}

bool Vx7081Controller::OpOlderEraseCounts(Drive& drive, const uint8_t* data, uint32_t length) {
    if (!profile_.olderFirmware || pending_[11] != 0) return false;
    pending_[11] = kOlderEraseTableBytes / kSectorSize;
    const bool ok = OpEraseCounts(drive, data, length);
    pending_[11] = 0;
    return ok;
}

}  // namespace sim
