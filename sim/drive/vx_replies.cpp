// What the simulated VX controller answers: the knock, the flash-ID reply,
// the information block, IDENTIFY, SMART, bad-block maps, erase counts, die
// information and the pages it reads back.
#include <algorithm>
#include <cstring>

#include "sim/drive/vx_controller.h"
#include "sim/drive/vx_internal.h"
#include "sim/drive/vx_qc_fields.h"
#include "sim/drive/vx_ssd_info.h"

namespace sim {

namespace {

// Where the replies put what they carry.
constexpr uint32_t kFlashIdBytes = 1024;
constexpr uint32_t kInfoBlockBytes = 1024;
constexpr uint32_t kModelTextBytes = 6;
constexpr uint32_t kKnockModelOffset = 46;
constexpr uint32_t kFlashIdModelOffset = 672;
constexpr uint32_t kFlashIdTable = 48;
constexpr uint32_t kFlashIdSecureStatus = 480;

// Die information: one 8-byte entry per flash-ID position from byte 16.
constexpr uint32_t kDieInfoAt = 16;
// Large enough for 32 positions: position 31 starts at 16 + 8 * 31 = 264 and ends at byte 271,
// within one sector.
constexpr uint32_t kDieInfoBytes = 8;

// Flash-ID reply: the system-block count - 1 (ISP) and the grade per position.
constexpr uint32_t kFlashIdSystemBlockCount = 571;
constexpr uint32_t kFlashIdGrades = 704;
// DieGrade picks among these three; kGradeOther also stands for a grade that has not been
// measured, so 0 alone does not prove a differing die.
constexpr uint8_t kGradeSame = 1;
constexpr uint8_t kGradeOther = 0;
constexpr uint8_t kGradeNoDie = 0xFF;

// The ID table: flags, then serial, model and WWN (a digest over the rest follows).
constexpr uint32_t kIdTableSerial = 16;
constexpr uint32_t kIdTableModel = 48;
constexpr uint32_t kIdTableWwn = 160;

// Always writes six bytes: a longer text is cut without a terminator, a shorter one is padded with
// zeros, so "AB" gives two letters and four zero bytes.
void PutModelText(uint8_t* out, const std::string& text) {
    for (uint32_t i = 0; i < kModelTextBytes; ++i) {
        out[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    }
}

}  // namespace

// Starts a new reply in the shared reply_ buffer, so whatever an earlier call built there is lost.
// A length beyond kReplyCapacity is cut silently, and only the accepted length is cleared;
// builders rely on that clearing for the fields they do not set.
uint8_t* VxController::BeginReply(uint32_t length) {
    replyLength_ = std::min(length, kReplyCapacity);
    std::memset(reply_.data(), 0, replyLength_);
    return reply_.data();
}

// Replaces the whole reply, so a handler calls it last or not at all. The state sits at byte 4,
// where the knock and the flash-ID reply carry it too.
void VxController::StatusSector(uint8_t code) {
    uint8_t* out = BeginReply(kSectorSize);
    out[0] = code;
    out[4] = static_cast<uint8_t>(state_);
}

bool VxController::OpFlashId(Drive& drive, const uint8_t*, uint32_t) {
    BuildFlashIdReply(drive);
    return true;
}

bool VxController::OpInfoBlock(Drive& drive, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kInfoBlockBytes);
    BuildInfoBlock(out);
    // Laid over the finished block and kept out of BuildInfoBlock, because WritePretestPages
    // builds the same block with no drive at hand to ask for a capacity.
    PutQcParameterFields(drive, out);
    return true;
}

bool VxController::OpEraseCounts(Drive&, const uint8_t*, uint32_t) {
    BuildEraseCounts(kReplyCapacity);
    return true;
}

bool VxController::OpRawPage(Drive& drive, const uint8_t*, uint32_t) {
    // Example: byte 10 = 0x0A is channel 2, CE 1; byte 8 = 0x41 is plane 1 with read type 1; bytes
    // 4 and 7 holding 0x34 and 0x01 make page 0x134. The block is big-endian, while the page's two
    // bytes lie apart, low byte first.
    const uint8_t* b = pending_.data();
    // Byte 10: second position (CE) x 8 + first position (channel);
    // the read type's top two bits name the plane.
    FlashAddress at{b[10] & 7, b[10] >> 3, b[8] >> 6, Be16(b + 2),
                    static_cast<uint32_t>(b[4] | b[7] << 8)};
    // The special reads are tried before the plain one, since each answers in its own way; an
    // address that matches none of them falls through to ReadPage.
    if (IsIspInfoRead(at, b[8])) return ReadIspInfoPage(kReplyCapacity);
    if (IsInfoHeaderRead(at, b[8])) return ReadInfoHeaderPage(drive, kReplyCapacity);
    if ((b[8] & 0x3F) == 1 && b[11] == 3) return ReadChunkWithStatus(at, b[5]);
    // The return value says whether the command was taken as a whole-page read, ok whether that
    // read succeeded. A taken read that failed must end here and not be tried again as a plain
    // one.
    if (bool ok = false; WholePageRead(&ok)) return ok;
    if (!ReadPage(at, kReplyCapacity)) return false;
    SpoilIspCopyRead(at);
    return true;
}

bool VxController::OpClearSmart(Drive&, const uint8_t*, uint32_t) {
    // Byte 2: 0 clears SMART and quick-erases; any other value only quick-erases.
    if (pending_[2] == 0) ClearSmart();
    // Counted for either argument, since both erase.
    ++quickErases_;
    StatusSector(0);
    return true;
}

bool VxController::OpSystemPage(Drive&, const uint8_t*, uint32_t) {
    const uint8_t* b = pending_.data();
    // Channel and CE are fixed at 0; the plane is byte 5, and block and page are both big-endian,
    // unlike the split page number of OpRawPage.
    const FlashAddress at{0, 0, b[5], Be16(b + 2), Be16(b + 9)};
    if (!ReadPage(at, kReplyCapacity)) return false;
    SpoilIspCopyRead(at);
    return true;
}

// Alters the reply, not the flash, so it must run after ReadPage has filled reply_. Only reads of
// an ISP copy block on channel 0, CE 0 and of a page the profile names are touched.
void VxController::SpoilIspCopyRead(const FlashAddress& at) {
    const IspReadBack fault = profile_.ispReadBack;
    if (fault == IspReadBack::kWhole || at.channel != 0 || at.ce != 0 ||
        !profile_.ispReadBackPages.Holds(at.page)) {
        return;
    }
    const FlashGeometry& g = profile_.geometry;
    for (uint32_t block : profile_.ispCopyBlocks) {
        if (at.block != block) continue;
        // The head fills page 0; the code runs from page 1, a page of each
        // plane in turn: the middle is the middle of the code's pages.
        const uint64_t planes = static_cast<uint64_t>(std::max(g.planes, 1));
        // Rounded up in 64 bits, so a length near the 32-bit limit cannot wrap. Example: 150000
        // bytes in 16384-byte pages are 10 code pages; on 2 planes they fill pages 1 to 5, and
        // middle becomes 1 + 5 / 2 = 3.
        const uint64_t codePages = (uint64_t{ispLength_} + g.pageBytes - 1) / g.pageBytes;
        const auto middle = static_cast<uint32_t>(1 + (codePages + planes - 1) / planes / 2);
        // The value mixed from block, page and plane depends on the address alone, so reading the
        // same page again passes the same value.
        SpoilIspRead(fault, at.page, middle,
                     (block << 20) ^ (at.page << 6) ^ static_cast<uint32_t>(at.plane),
                     reply_.data(), replyLength_);
        // Ends at the first match, so a profile naming one block for both copies does not spoil
        // the reply twice.
        return;
    }
}

bool VxController::OpIdentify(Drive& drive, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kSectorSize);
    // Without a running ISP, or with one that carries no identity, the page comes from the drive's
    // configuration; the ID table and the microcode revision are added only when the ISP runs.
    if (!IspRunning() || !hasIdentity_) {
        FillIdentify(drive.config(), out);
        if (IspRunning()) ApplyIdTable(out);
        PutCurrentSataSpeed(out);
        if (IspRunning()) PutMicrocodeRevision(out);
        // Sealed last, because the steps above change bytes the checksum covers.
        SealIdentify(out);
        return true;
    }
    // The ISP answers with the identity its image carries and the
    // capacity the MP package set.
    std::memcpy(out, identity_.data(), identity_.size());
    ApplyIdTable(out);
    ApplyStaleIdentity(out, drive.config(), profile_);
    PutMicrocodeRevision(out);
    const uint64_t sectors = IspCapacity(drive);
    // Words 60-61 hold the 28-bit sector count and must saturate, not wrap: 1,000,215,216 sectors
    // give 0x0FFFFFFF there, while words 100-103 below carry the full count, low word first.
    const uint32_t sectors28 = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0x0FFFFFFF));
    PutLe16(out + 120, static_cast<uint16_t>(sectors28));
    PutLe16(out + 122, static_cast<uint16_t>(sectors28 >> 16));
    for (int i = 0; i < 4; ++i) {
        PutLe16(out + 200 + 2 * i, static_cast<uint16_t>(sectors >> (16 * i)));
    }
    PutCurrentSataSpeed(out);
    // The capacity and the link speed changed the page after the ID table sealed it.
    SealIdentify(out);
    return true;
}

bool VxController::OpMarkBad(Drive&, const uint8_t*, uint32_t) {
    // After a long-time self test the firmware answers with its record.
    if (profile_.lts.ran) {
        BuildLtsInfo(kReplyCapacity);
        return true;
    }
    BuildMarkBad(kReplyCapacity);
    return true;
}

bool VxController::OpIspStatus(Drive&, const uint8_t*, uint32_t) {
    // A bit per ISP copy, bit 0 for the first and bit 1 for the second; EraseSuperBlock clears a
    // copy's bit when its block goes.
    BeginReply(kSectorSize)[0] = ispCopies_;
    return true;
}

bool VxController::OpFlashHardReset(Drive&, const uint8_t*, uint32_t) {
    StatusSector(0);
    return true;
}

bool VxController::OpFlashType(Drive&, const uint8_t*, uint32_t) {
    // The flash type takes byte 0, where other commands put a result code, so a nonzero value here
    // is no failure.
    StatusSector(profile_.flashType);
    return true;
}

bool VxController::OpCardMode(Drive&, const uint8_t*, uint32_t) {
    uint8_t* out = BeginReply(kSectorSize);
    out[1] = static_cast<uint8_t>(profile_.geometry.channels);
    out[2] = static_cast<uint8_t>(profile_.geometry.ces);
    out[3] = static_cast<uint8_t>(profile_.geometry.planes);
    return true;
}

bool VxController::OpPsidRead(Drive&, const uint8_t*, uint32_t) {
    // Succeeds even when no PSID is stored; after the system block is erased it reads as zeros.
    std::memcpy(BeginReply(kSectorSize), psid_.data(), psid_.size());
    return true;
}

// The two maker families ask by their own commands.
bool VxController::OpDieInfo(Drive&, const uint8_t*, uint32_t) {
    BuildDieInfo(kReplyCapacity);
    return true;
}

uint64_t VxController::IspCapacity(const Drive& drive) const {
    // The capacity set at boot counts only with an identity and when nonzero; otherwise the
    // drive's own size stands. IDENTIFY, the flash-ID reply and the parameter block all ask here,
    // so they agree.
    return ShortOfCapacity(hasIdentity_ && bootCapacity_ != 0 ? bootCapacity_ : drive.sectors(),
                           profile_);
}

bool VxController::ReadPage(const FlashAddress& at, uint32_t capacity) {
    uint32_t raw = profile_.geometry.rawPageBytes();
    // Checked before BeginReply, so a refused read leaves the previous reply untouched; a page is
    // never returned in part.
    if (raw > capacity || !flash_.Contains(at)) return false;
    return flash_.Read(at, BeginReply(raw));
}

void VxController::BuildKnockReply(uint8_t* out) const {
    // Fills the caller's buffer, which must hold a full sector, without starting a new reply as
    // BeginReply would.
    std::memset(out, 0, kSectorSize);
    out[4] = static_cast<uint8_t>(state_);
    PutModelText(out + kKnockModelOffset, profile_.modelText);
}

void VxController::BuildFlashIdReply(Drive& drive) {
    const FlashGeometry& g = profile_.geometry;
    uint8_t* out = BeginReply(kFlashIdBytes);
    // The pretest's result shows only while the MPISP runs; in other states the byte stays 0 even
    // after a pretest.
    out[1] = state_ == VxFwState::kMpisp && pretestRun_ ? pretestResult_ : 0;
    out[4] = static_cast<uint8_t>(state_);
    uint64_t capacity = IspRunning() ? IspCapacity(drive) : profile_.romCapacity;
    // Saturates, since a plain cast would turn 0x100000000 sectors into 0.
    PutBe32(out + 20, static_cast<uint32_t>(std::min<uint64_t>(capacity, 0xFFFFFFFFu)));
    out[9] = ispCopies_;
    // Bit 7 shares the byte with the copy bits: both copies present and the flag set read 0x83.
    if (profile_.parameterFlag && (IspRunning() || ispCopies_ != 0)) out[9] |= 0x80;
    // The pretest that gave up on bad blocks points at its map instead.
    if (state_ == VxFwState::kMpisp && pretestRun_ && pretestResult_ == kPretestTooMuchBad &&
        badMapLeft_) {
        // Takes the place of the capacity written above, so it must come later. badMapLeft_ is set
        // only when the map was really written to memory; otherwise the capacity stays.
        PutBe32(out + 20, profile_.badMapAddress);
    }
    PutPretestRecordFields(out);
    PutQcFlashIdFields(out);
    // The table has room for 8 CEs of 4 channels. CE 1, channel 2 lands at 48 + 32 + 16 = 96; an
    // absent die keeps its zeros.
    for (int ce = 0; ce < std::min(g.ces, 8); ++ce) {
        for (int ch = 0; ch < std::min(g.channels, 4); ++ch) {
            if (!DiePresent(ce, ch)) continue;
            std::memcpy(out + kFlashIdTable + 32 * ce + 8 * ch, profile_.flashId.data(), 8);
        }
    }
    // Runs over all 32 positions whatever the geometry, so that under the MPISP the unused ones
    // are marked as having no die.
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) out[kFlashIdGrades + 4 * ce + ch] = DieGrade(ce, ch);
    }
    if (IspRunning())
        out[kFlashIdSystemBlockCount] = static_cast<uint8_t>(profile_.systemBlockCount - 1);
    // A locked drive hides the load status, and a nonzero load status hides the PSID status.
    out[kFlashIdSecureStatus] = locked_            ? profile_.secureStatusLocked
                                : loadStatus_ != 0 ? loadStatus_
                                                   : psidStatus_;
    // Big-endian here, while BuildInfoBlock gives the same two blocks low byte first.
    PutBe16(out + 560, static_cast<uint16_t>(profile_.ispCopyBlocks[0]));
    PutBe16(out + 562, static_cast<uint16_t>(profile_.ispCopyBlocks[1]));
    PutBe16(out + 564, profile_.systemBlock);
    // The page geometry and the SLC/TLC split that the reliability test's pages follow.
    const uint32_t unit = g.pageBytes / kSectorSize;
    // A code for the sectors per page: 16384-byte pages are 32 sectors, code 4. A size not listed
    // gives 0.
    out[43] = unit == 8 ? 1 : unit == 16 ? 2 : unit == 32 ? 4 : unit == 64 ? 8 : 0;
    // Planes - 1 in the top three bits, so 4 planes give 0x60; the clamp keeps the value inside
    // them.
    out[45] = static_cast<uint8_t>((std::clamp(g.planes, 1, 8) - 1) << 5);
    out[8] = profile_.readRetryLevels;
    PutWearFields(out);
    // A count that does not fit the byte is left out, as 256 would be stored as 0.
    if (RdtResultSectors() <= 0xFF) out[3] = static_cast<uint8_t>(RdtResultSectors());
    PutBe16(out + 16, static_cast<uint16_t>(std::min<uint32_t>(g.blocksPerPlane, 0xFFFF)));
    PutBe16(out + 636, profile_.rdt.tlcStartBlock);
    if (IspRunning()) PutModelText(out + kFlashIdModelOffset, profile_.modelText);
    PutFlashIdInformation(out, profile_, flash_, badSuperBlocks_,
                          [this](int ce, int ch) { return DiePresent(ce, ch); });
    PutFlashIdDramSize(out, profile_);
}

// Sets fields without clearing the rest, so the caller must pass a zeroed buffer, as OpInfoBlock
// and WritePretestPages do.
void VxController::BuildInfoBlock(uint8_t* out) const {
    const FlashGeometry& g = profile_.geometry;
    out[12] = profile_.dramSetting;
    // One bit per CE: 4 CEs give 0x0F; the cap at 8 keeps the mask within the byte.
    out[24] = static_cast<uint8_t>((1u << std::min(g.ces, 8)) - 1);
    out[27] = static_cast<uint8_t>(g.pageBytes / 4096);
    // Same coding as byte 45 of the flash-ID reply but without a clamp, so the geometry must have
    // 1 to 8 planes.
    out[29] = static_cast<uint8_t>((g.planes - 1) << 5);
    PutLe16(out + 36, static_cast<uint16_t>(profile_.ispCopyBlocks[0]));
    PutLe16(out + 38, static_cast<uint16_t>(profile_.ispCopyBlocks[1]));
    PutLe16(out + 32, profile_.superBlockTableBlock);
    out[128] = profile_.badRecordFirstPage;
    out[129] = profile_.superBlockTablePage;
    PutLe16(out + 54, profile_.parameterValue);
    PutLe16(out + 70, profile_.parameterWord);
    // Original bad blocks: those the array came with.
    PutLe16(out + 68, static_cast<uint16_t>(profile_.factoryBad.size()));
    PutCardModeGeometry(out, g);
    // Zero means the profile has no value of its own, and bytes 58-59 stay as they are.
    if (profile_.parameterPages != 0) PutLe16(out + 58, profile_.parameterPages);
    PutEraseListFields(out);
    PutGrownBadCount(out, profile_, flash_);
}

void VxController::BuildMarkBad(uint32_t capacity) {
    // Only whole block entries are sent; blocks that do not fit the capacity are left off the end.
    uint32_t blocks = std::min(profile_.geometry.blocksPerPlane, capacity / kMarkBadBytesPerBlock);
    FillBadMap(BeginReply(blocks * kMarkBadBytesPerBlock), blocks);
}

void VxController::FillBadMap(uint8_t* out, uint32_t blocks) const {
    const FlashGeometry& g = profile_.geometry;
    // Clears the map itself, since the pretest also fills a buffer of its own here; entries past
    // the end of the array stay zero.
    std::memset(out, 0, static_cast<size_t>(blocks) * kMarkBadBytesPerBlock);
    for (uint32_t block = 0; block < std::min(blocks, g.blocksPerPlane); ++block) {
        for (int ce = 0; ce < std::min(g.ces, 8); ++ce) {
            for (int ch = 0; ch < std::min(g.channels, 4); ++ch) {
                for (int plane = 0; plane < std::min(g.planes, 4); ++plane) {
                    if (!flash_.IsBad(ch, ce, plane, block)) continue;
                    // Each CE has four bytes, and one byte serves two channels with four plane
                    // bits each. Example: CE 2, channel 3, plane 1 is byte 2 * 4 + 1 = 9 of the
                    // block's entry, bit 4 + 1 = 5.
                    uint8_t& cell = out[block * kMarkBadBytesPerBlock + ce * 4 + ch / 2];
                    cell = static_cast<uint8_t>(cell | 1u << ((ch % 2) * 4 + plane));
                }
            }
        }
    }
}

bool VxController::DiePresent(int ce, int channel) const {
    const FlashGeometry& g = profile_.geometry;
    if (ce >= g.ces || channel >= g.channels) return false;
    // The stride is 4 channels whatever the geometry, so CE 1, channel 2 is position 6. A channel
    // of 4 or more would share a position with the next CE.
    const int position = ce * 4 + channel;
    return std::find(profile_.absentDies.begin(), profile_.absentDies.end(), position) ==
           profile_.absentDies.end();
}

// The MP package measures the grade of each die it finds; nothing else
// reports one.
uint8_t VxController::DieGrade(int ce, int channel) const {
    // Tested before the die's presence, so outside the MPISP even an empty position reads
    // kGradeOther, not kGradeNoDie.
    if (state_ != VxFwState::kMpisp) return kGradeOther;
    if (!DiePresent(ce, channel)) return kGradeNoDie;
    return profile_.otherGradeDies.count(ce * 4 + channel) != 0 ? kGradeOther : kGradeSame;
}

// IDENTIFY strings are stored with each byte pair swapped.
void VxController::ApplyIdTable(uint8_t* out) const {
    if (!idTableApplied_) return;
    // A string is replaced only when its flag is set and the profile does not ignore it. Flags and
    // strings come from bootIdTable_, so a change to idTable_ alone does not show here.
    const uint8_t flags = static_cast<uint8_t>(bootIdTable_[0] & ~profile_.idTableIgnores);
    // Needs an even byte count; "AB12" in the table is stored as "BA21".
    auto put = [&](uint32_t from, int firstWord, int bytes) {
        for (int i = 0; i < bytes; i += 2) {
            out[2 * firstWord + i] = bootIdTable_[from + i + 1];
            out[2 * firstWord + i + 1] = bootIdTable_[from + i];
        }
    };
    if (flags & 0x01) put(kIdTableSerial, 10, 20);
    if (flags & 0x02) put(kIdTableModel, 27, 40);
    if (flags & 0x10) put(kIdTableWwn, 108, 16);
    // A page with a signature gets a checksum that brings all 512 bytes to 0 modulo 256: a sum of
    // 0xF0 stores 0x10. OpIdentify seals again after its later changes.
    if (out[510] == kIdentifySignature) {
        uint8_t sum = 0;
        for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + out[i]);
        out[511] = static_cast<uint8_t>(-sum);
    }
}

// The highest erase count of a block over every die and plane.
uint32_t VxController::MostErases(uint32_t block) const {
    const FlashGeometry& g = profile_.geometry;
    uint32_t most = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                most = std::max(most, flash_.EraseCount(ch, ce, plane, block));
            }
        }
    }
    return most;
}

void VxController::BuildDieInfo(uint32_t capacity) {
    const FlashGeometry& g = profile_.geometry;
    uint8_t* out = BeginReply(std::min(capacity, kSectorSize));
    for (int ce = 0; ce < std::min(g.ces, 8); ++ce) {
        for (int ch = 0; ch < std::min(g.channels, 4); ++ch) {
            const int position = ce * 4 + ch;
            // The map is keyed by position and holds the differing die's own ID, which only this
            // reply shows; the flash-ID table repeats the profile's ID for every die.
            auto other = profile_.otherGradeDies.find(position);
            const uint8_t* id = other != profile_.otherGradeDies.end() ? other->second.data()
                                                                       : profile_.flashId.data();
            // Absent dies are not skipped here, unlike in the flash-ID table.
            std::memcpy(out + kDieInfoAt + kDieInfoBytes * position, id, kDieInfoBytes);
        }
    }
}

}  // namespace sim
