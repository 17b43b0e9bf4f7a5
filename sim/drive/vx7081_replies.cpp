// What the VX7081 firmware answers: the flash-ID reply with its ID table and
// system-block locations, the parameter page, the system blocks in the flash
// (the information block and the ISP copies), the register with the
// force-ROM bit, IDENTIFY, and the reset.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_isp_image.h"
#include "sim/drive/vx_internal.h"

namespace sim {

namespace {

constexpr uint32_t kFlashIdBytes = 1024;
constexpr size_t kIdTableAt = 48;
constexpr char kInfoTag[] = "VX7081PARA";
constexpr uint32_t kEraseTableBytes = 32768;  // 8192 blocks

// Flash-ID reply byte 43: the page size (bits 0-3: 8, 16, 32, 64 sectors)
// and the pages a block (bits 4-7: 128, 256, 192, 258; none of them 64, or
// 512 with byte 47 bit 7). One bit of each half at most, so that a reader
// that takes the lowest set bit and one that takes the highest agree.
uint8_t PageSizeBits(uint32_t sectors) {
    switch (sectors) {
        case 16:
            return 0x02;
        case 32:
            return 0x04;
        case 64:
            return 0x08;
        default:
            return 0x01;
    }
}
uint8_t BlockSizeBits(uint32_t pages) {
    switch (pages) {
        case 128:
            return 0x10;
        case 256:
            return 0x20;
        case 192:
            return 0x40;
        case 258:
            return 0x80;
        default:
            return 0x00;
    }
}

}  // namespace

bool Vx7081Controller::DiePresent(int ce, int channel) const {
    const FlashGeometry& g = profile_.geometry;
    if (ce >= g.ces || channel >= g.channels) return false;
    const int position = ce * 4 + channel;
    return std::find(profile_.absentDies.begin(), profile_.absentDies.end(), position) ==
           profile_.absentDies.end();
}

void Vx7081Controller::PutDieMasks(uint8_t* page) const {
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            if (!DiePresent(ce, ch)) continue;
            page[24] |= static_cast<uint8_t>(1u << ch);
            page[25] |= static_cast<uint8_t>(1u << ce);
        }
    }
}

bool Vx7081Controller::HasInfoBlock() const {
    std::vector<uint8_t> page(flash_.geometry().rawPageBytes());
    return flash_.Read({0, 0, 0, profile_.infoBlock, kInfoPage}, page.data()) &&
           std::memcmp(page.data(), kInfoTag, 10) == 0;
}

// A produced drive: the information block, and the two ISP copies holding
// an image with the drive's identity, laid out as the host's download lays
// it, so that the drive boots it, dumps it and reads it back.
void Vx7081Controller::InstallSystemArea(const DriveConfig& config) {
    std::vector<uint8_t> info(2 * kSectorSize, 0);
    std::memcpy(info.data(), kInfoTag, 10);
    PutDieMasks(info.data());
    PutLe16(info.data() + 54, profile_.pretestSeconds);
    PutBadTableFields(info.data());
    info.resize(std::max(flash_.geometry().pageBytes, kInfoPageRecordsEnd), 0xFF);
    PutInfoPageRecords(info.data());
    ProgramInfoUnit(info, config.serial);
    // Page 2 keeps a second copy, where the firmware of the 2423 chip looks;
    // the older firmware keeps one on page 0.
    flash_.Program({0, 0, 0, profile_.infoBlock, kInfoPage + 1}, info.data(),
                   static_cast<uint32_t>(info.size()));
    if (profile_.olderFirmware) {
        flash_.Program({0, 0, 0, profile_.infoBlock, 0}, info.data(),
                       static_cast<uint32_t>(info.size()));
    }
    Vx7081IspIdentity identity;
    identity.model = config.model;
    identity.serial = config.serial;
    identity.revision = profile_.ispRevision;
    std::vector<uint8_t> image = MakeVx7081IspImage(identity);
    PutRdtLimits(image);
    SealVx7081IspHeader(image);
    for (uint16_t block : kIspBlocks) WriteIspCopy(block, image);
}

void Vx7081Controller::BuildFlashIdReply(const Drive& drive, uint8_t* out) const {
    const FlashGeometry& g = profile_.geometry;
    std::memset(out, 0, kFlashIdBytes);
    const bool isp = state_ == Vx7081State::kIsp;
    const bool info = HasInfoBlock();
    const uint32_t unit = UnitSectors();
    out[1] = dramVerdict_;
    out[3] = static_cast<uint8_t>(
        profile_.replyUnitSectors >= 0 ? static_cast<uint32_t>(profile_.replyUnitSectors) : unit);
    out[4] = static_cast<uint8_t>(state_);
    out[9] = static_cast<uint8_t>((info ? 0x01 : 0) | (isp ? 0x80 : 0));
    // CEs a channel and channels, less one each: the dies an ISP copy runs
    // through (the planes are byte 45's).
    out[11] = static_cast<uint8_t>((g.ces - 1) | (g.channels - 1) << 3);
    PutBe16(out + 16, static_cast<uint16_t>(g.blocksPerPlane * static_cast<uint32_t>(g.planes)));
    const uint64_t capacity =
        !isp || profile_.capacityLost
            ? 0
            : (profile_.ispCapacity != 0 ? profile_.ispCapacity : drive.sectors());
    const uint64_t perBlockRow =
        static_cast<uint64_t>(g.ces) * static_cast<uint64_t>(g.channels) * g.pagesPerBlock * unit;
    PutBe16(out + 18, static_cast<uint16_t>(std::min<uint64_t>(capacity / perBlockRow, 0xFFFF)));
    PutBe32(out + 20, static_cast<uint32_t>(std::min<uint64_t>(capacity, 0xFFFFFFFFu)));
    out[32] = profile_.flashId[0];
    out[42] = static_cast<uint8_t>(profile_.ispPageList ? 0x40 : 0);
    out[43] = static_cast<uint8_t>(PageSizeBits(SectorsPerPage()) | BlockSizeBits(g.pagesPerBlock));
    if (g.pagesPerBlock == 512) out[47] = 0x80;
    out[45] = static_cast<uint8_t>((g.planes - 1) << 5);
    // The ID table: group (CE, CH) at 48 + 32 CE + 8 CH; an empty slot reads
    // 0xFF in ROM code and 0x00 once code of ours runs.
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            uint8_t* group = out + kIdTableAt + 32 * ce + 8 * ch;
            if (DiePresent(ce, ch)) {
                std::memcpy(group, DieFlashId(ce, ch).data(), 8);
            } else {
                std::memset(group, state_ == Vx7081State::kRomCode ? 0xFF : 0x00, 8);
            }
        }
    }
    if (info) {
        PutBe16(out + 560, profile_.infoBlock);
        PutBe16(out + 562, kTableBlock);
    }
    // Where the ISP copies go: the ROM code boots from there, the loaders
    // and the ISP write them there.
    PutBe16(out + 564, kIspBlocks[0]);
    PutBe16(out + 566, kIspBlocks[1]);
    PutBe16(out + 608, profile_.spareBlocks);
    // A finished pretest's code wins over the DRAM verdict at byte 1.
    PutPretestReplyFields(out);
    PutDiagReplyFields(out);
    if (badTableRestored_) out[1] |= 0x01;
    if (profile_.olderFirmware) PutOlderReplyLayout(out);
}

void Vx7081Controller::BuildParameterPage(uint8_t* out) const {
    std::memset(out, 0, kSectorSize);
    PutDieMasks(out);
    PutLe16(out + 54, profile_.pretestSeconds);
    PutLe16(out + 70, profile_.badBlocks);
    PutLe16(out + 138, profile_.badBlocks);
    // The bad-block table's pages, as the table block's page 1 names them
    // (vx7081_bad_tables.cpp): none without an information block.
    if (HasInfoBlock()) {
        out[128] = BadTableFirstPage();
        out[129] = BadTableLastPage();
    }
    PutDiagParameterFields(out);
}

bool Vx7081Controller::OpFlashId(Drive& drive, const uint8_t*, uint32_t) {
    BuildFlashIdReply(drive, BeginReply(kFlashIdBytes));
    return true;
}

bool Vx7081Controller::OpParameter(Drive&, const uint8_t*, uint32_t) {
    BuildParameterPage(BeginReply(kSectorSize));
    return true;
}

bool Vx7081Controller::OpIdentify(Drive& drive, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kSectorSize);
    FillIdentify(drive.config(), out);
    ApplyIdentifyProfile(out);
    // The ISP answers with the identity of the ID table it booted with:
    // word 0, serial, firmware, model, WWN and vendor text.
    if (state_ == Vx7081State::kIsp && !bootImage_.empty()) {
        const uint8_t* table = bootImage_.data() + kVx7081IspIdTableAt;
        for (auto [from, to] : {std::pair{0, 2}, {20, 40}, {46, 94}, {216, 232}, {258, 320}}) {
            std::memcpy(out + from, table + from, static_cast<size_t>(to - from));
        }
    }
    if (state_ == Vx7081State::kIsp && profile_.capacityLost) {
        std::memset(out + 120, 0, 4);  // words 60-61
        std::memset(out + 200, 0, 8);  // words 100-103
    }
    return true;
}

bool Vx7081Controller::OpQuiet(Drive&, const uint8_t*, uint32_t) {
    BeginReply(kSectorSize);
    return true;
}

// The drive leaves as it came from assembly: no SMART history and no
// format, every user sector blank.
bool Vx7081Controller::OpClearSmart(Drive& drive, const uint8_t*, uint32_t) {
    smart_ = Smart{};
    drive.store().Clear();
    BeginReply(kSectorSize);
    return true;
}

// One u32 per block, block 0 first: the most erases any die's plane took.
bool Vx7081Controller::OpEraseCounts(Drive&, const uint8_t*, uint32_t) {
    const FlashGeometry& g = flash_.geometry();
    uint8_t* out = BeginReply(pending_[11] != 0 ? pending_[11] * kSectorSize : kEraseTableBytes);
    const uint32_t blocks = std::min(replyLength_ / 4, g.blocksPerPlane);
    for (uint32_t block = 0; block < blocks; ++block) {
        uint32_t most = 0;
        for (int ch = 0; ch < g.channels; ++ch) {
            for (int ce = 0; ce < g.ces; ++ce) {
                for (int plane = 0; plane < g.planes; ++plane) {
                    most = std::max(most, flash_.EraseCount(ch, ce, plane, block));
                }
            }
        }
        PutLe32(out + 4 * block, most);
    }
    return true;
}

bool Vx7081Controller::OpMemoryRead(Drive&, const uint8_t*, uint32_t) {
    const uint32_t address = Be32(&pending_[2]);
    const uint32_t sectors = pending_[11];
    if (sectors == 0) return false;
    uint8_t* out = BeginReply(sectors * kSectorSize);
    if (address == kRegisterAddress) {
        std::memcpy(out, register_.data(), kSectorSize);
        return true;
    }
    for (uint32_t i = 0; i * kSectorSize < replyLength_; ++i) {
        auto it = memory_.find(address + i * kSectorSize);
        if (it != memory_.end()) std::memcpy(out + i * kSectorSize, it->second.data(), kSectorSize);
    }
    return true;
}

bool Vx7081Controller::OpMemoryWrite(Drive&, const uint8_t* data, uint32_t length) {
    const uint32_t address = Be32(&pending_[2]);
    const uint32_t bytes = Be16(&pending_[6]);
    // The block names its length twice; both must be the data phase's.
    if (bytes == 0 || bytes != length || pending_[11] * kSectorSize != length) return false;
    if (address == kRegisterAddress) {
        std::memcpy(register_.data(), data, std::min<uint32_t>(bytes, kSectorSize));
        return true;
    }
    for (uint32_t i = 0; i * kSectorSize < bytes; ++i) {
        std::memcpy(memory_[address + i * kSectorSize].data(), data + i * kSectorSize, kSectorSize);
    }
    return true;
}

bool Vx7081Controller::OpReset(Drive&, const uint8_t*, uint32_t) {
    BeginReply(kSectorSize);
    resetPending_ = true;
    return true;
}

}  // namespace sim
