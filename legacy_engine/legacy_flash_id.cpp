/*
 * Reads the controller's flash-ID reply, decides whether it can belong to this drive, and takes
 * from it what later steps work with: the ISP copies' blocks, the capacity, the port's flash ID
 * and the pretest time. ReadFlashID7081 is the common entry, with its own retries and checks;
 * CheckFlashMaker7081 and CompareFlashId7081 build on it. The job carries the state between calls:
 * once TakeIspCopyBlocks7081 has stored the block addresses, a reply naming others is refused. The
 * scanned and expected IDs come from shared atomics, and with the no-device flag set the checks
 * against a real drive are passed over.
 */
#include "legacy_engine/legacy_flash_id.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "devio/byte_helpers.h"
#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/reply_shapes.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "platform/fs.h"
#include "state/legacy_flash_state.h"
#include "state/legacy_state.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr int kFlashIdTries = 10;
constexpr int kMakerCheckReads = 5;
constexpr int kCompareReads = 5;
constexpr int kTesterPolls = 10;
constexpr int kCes = 8;
constexpr int kChannels = 4;
// Makes 32 groups of 8 bytes starting at reply byte 48, so the last one starts at 296 and ends
// before 304.
constexpr int kGroups = kCes * kChannels;
constexpr uint8_t kFirmwareRom = 0;
constexpr uint8_t kFirmwareIsp = 2;
// Neither 0x00 nor 0xFF is listed, so an empty slot is not taken for a die, whichever of the two
// values it reads as.
constexpr uint8_t kKnownMakers[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C,
                                    0xB5, 0x20, 0x89, 0x07, 0x9B};

constexpr uint32_t kPhaseRead = 176;
constexpr uint32_t kPhaseCheck = 177;
constexpr uint32_t kPhaseInfoBlock = 178;
constexpr uint32_t kPhaseIspBlock = 182;
constexpr uint32_t kPhaseParameter = 183;
constexpr uint32_t kCompareStep = 2;

// Where the flash-ID reply names the information and table blocks and the
// two ISP copies (high byte first), and whether it names an information
// block (byte 9, bits 0 and 1).
constexpr size_t kInfoBlockAt = 560;
constexpr size_t kCopyBlocksAt = 564;
constexpr size_t kInfoFlagsAt = 9;

constexpr size_t kIspVersionAt = 344;
constexpr size_t kIspTagAt = 8;
constexpr size_t kPretestSecondsAt = 54;

bool NoDevice() {
    return g_LegacyNoDevice.load(std::memory_order_relaxed) != 0;
}

bool KnownMaker(uint8_t code) {
    return std::find(std::begin(kKnownMakers), std::end(kKnownMakers), code) !=
           std::end(kKnownMakers);
}

// A group the compare takes as a die: a known maker and none of bytes 1-4
// reading 0xFF.
bool GroupPlausible(const uint8_t* group) {
    // The sixth ID byte is not tested here, although it is copied with the group and may take part
    // in the compare.
    return KnownMaker(group[0]) &&
           std::none_of(group + 1, group + 5, [](uint8_t b) { return b == 0xFF; });
}

// The buffer must hold sectors times 512 bytes; the same count goes into byte 11 of the command.
int VendorRead(VRXTest7081* job, uint8_t opcode, uint8_t sectors, uint8_t* buffer) {
    uint8_t block[16] = {0xF0, opcode};
    block[11] = sectors;
    return SCSICommandRead(job, block, buffer, sectors * kSector);
}

// FwDate then FwTag from the ISP image's version (344) and tag (8) bytes;
// a road that loaded no image keeps what the job had.
void CopyImageIdentity(VRXTest7081* job) {
    const uint8_t* image = job->IspImage.get();
    // Both fields must lie within the image. The version ends at byte 352, which is past the tag's
    // end at 16, so one length test covers both.
    if (image == nullptr || job->IspImageSize < kIspVersionAt + 8) return;
    for (int i = 0; i < 8; ++i) {
        // The sixteen bytes run across two fields: the version fills FwDate[0] to [7], the tag's
        // first two bytes go to FwDate[8] and [9], and its other six to FwTag[0] to [5].
        FwIdentityByte(job, i) = static_cast<char>(image[kIspVersionAt + i]);
        FwIdentityByte(job, 8 + i) = static_cast<char>(image[kIspTagAt + i]);
    }
}

void NoteCompareDetail(VRXTest7081* job, uint32_t detail) {
    // Outside the compare step DetailCode stays as it is, which within CompareFlashId7081 means
    // the 0 set at its start.
    if (job->StepCode == kCompareStep) job->DetailCode = detail;
}

// Whether a reply names the ISP copies the job took (or the job took none
// yet): a drive's copies stay where they are.
bool NamesTheJobsCopies(const VRXTest7081* job, const uint8_t* reply) {
    // Block 0 can stand for "none taken" because IspCopyBlocksProblem7081 refuses it as the
    // address of a copy.
    if (NoDevice() || (job->IspBlockHigh1 == 0 && job->IspBlockLow1 == 0)) return true;
    return reply[kCopyBlocksAt] == job->IspBlockHigh1 &&
           reply[kCopyBlocksAt + 1] == job->IspBlockLow1 &&
           reply[kCopyBlocksAt + 3] == job->IspBlockLow2;
}

// The byte count both flash-ID comparisons use, kept to the six ID bytes.
size_t CompareCount(const VRXTest7081* job) {
    // A negative count would turn into a huge length once cast to size_t. A count of 0 lets both
    // comparisons pass.
    return static_cast<size_t>(std::clamp(job->FlashIdCompareCount, 0, 6));
}

}  // namespace

// FwDate takes indexes 0 to 9 and FwTag those from 10 on, so index 12 is FwTag[2].
char& FwIdentityByte(VRXTest7081* job, int i) {
    return i < 10 ? job->FwDate[i] : job->FwTag[i - 10];
}

int ReadParameter7081(VRXTest7081* job, uint8_t* buffer512) {
    return VendorRead(job, 0x04, 1, buffer512);
}

int ReadIdentify7081(VRXTest7081* job, uint8_t* buffer512) {
    return VendorRead(job, 0x3F, 1, buffer512);
}

// One matching group among the 32 is enough: this shows that the reply is a real one for the
// scanned flash, not that each die is right. The dies are compared one by one in
// CheckFlashMaker7081 and CompareFlashId7081.
int CheckFlashIDPlausible7081(VRXTest7081*, const uint8_t* reply) {
    if (NoDevice()) return 1;
    uint8_t scan[5];
    for (int i = 0; i < 5; ++i) scan[i] = g_LegacyScanFlashId[i].load(std::memory_order_relaxed);
    // Where four equal bytes suffice, the differing one may be at any of the five positions.
    const int enough = reply[32] == 0xAD && (reply[42] & 0x80) != 0 ? 4 : 5;
    for (int channel = 0; channel < kChannels; ++channel) {
        for (int ce = 0; ce < kCes; ++ce) {
            const uint8_t* group = FlashIdGroup(reply, ce, channel);
            int equal = 0;
            for (int i = 0; i < 5; ++i) equal += group[i] == scan[i] ? 1 : 0;
            if (equal >= enough) return 1;
        }
    }
    return 0;
}

// On failure PhaseCode tells how the tenth try ended: 176 when the command failed, 177 when a
// reply came but was refused. The buffer may then still hold that refused reply, so a caller must
// not use it after a 0.
int ReadFlashID7081(VRXTest7081* job, uint8_t* buffer1024, uint32_t check) {
    for (int attempt = 0; attempt < kFlashIdTries; ++attempt) {
        // Cleared for each try, so that bytes of an earlier reply cannot pass for part of this
        // one.
        std::memset(buffer1024, 0, kFlashIdReplyBytes);
        const int ok = VendorRead(job, 0x20, 2, buffer1024);
        job->PhaseCode = kPhaseRead;
        if (!ok) continue;
        // A zero check or a set FlashIdSkip drops the ID test alone; the test of the copies'
        // addresses below still applies.
        if (job->PretestParams.FlashIdSkip == 0 && check != 0) {
            job->PhaseCode = kPhaseCheck;
            if (!CheckFlashIDPlausible7081(job, buffer1024)) continue;
        }
        // Once the run took the copies' addresses, a reply naming others is
        // not this drive's answer.
        if (!NamesTheJobsCopies(job, buffer1024)) {
            job->PhaseCode = kPhaseCheck;
            continue;
        }
        job->PhaseCode = 0;
        return 1;
    }
    return 0;
}

// Answers null when the two addresses can be used, else the end of a sentence that begins with
// "the flash-ID reply". A zero information or table block counts as not named and conflicts with
// nothing.
const char* IspCopyBlocksProblem7081(const uint8_t* reply) {
    const uint16_t first = GetBigEndian16(reply + kCopyBlocksAt);
    const uint16_t second = GetBigEndian16(reply + kCopyBlocksAt + 2);
    const uint16_t info = GetBigEndian16(reply + kInfoBlockAt);
    const uint16_t table = GetBigEndian16(reply + kInfoBlockAt + 2);
    if (first == 0 || second == 0) return "names block 0 for an ISP copy";
    if (first == second) return "names one block for both ISP copies";
    // Equal low bytes are refused even when the high bytes differ. The second copy is also written
    // as the first one's high byte with its own low byte, and in that form 0x0105 and 0x0205 would
    // both be 0x0105.
    if (reply[kCopyBlocksAt + 1] == reply[kCopyBlocksAt + 3]) {
        return "names one block for both ISP copies";
    }
    if ((info != 0 && (first == info || second == info)) ||
        (table != 0 && (first == table || second == table))) {
        return "names a system block for an ISP copy";
    }
    return nullptr;
}

// The first good reply sets the addresses and later ones must agree with them. The job is written
// after the last check, so a refusal leaves its addresses as they were.
int TakeIspCopyBlocks7081(VRXTest7081* job, const uint8_t* reply) {
    // Without a drive there is no reply, and nothing to address.
    if (NoDevice()) return 1;
    if (const char* problem = IspCopyBlocksProblem7081(reply)) {
        TraceLog("[TakeIspCopyBlocks7081]: the flash-ID reply %s\n", problem);
        return 0;
    }
    const bool known = (job->IspBlockHigh1 != 0 || job->IspBlockLow1 != 0);
    if (known && (reply[kCopyBlocksAt] != job->IspBlockHigh1 ||
                  reply[kCopyBlocksAt + 1] != job->IspBlockLow1 ||
                  reply[kCopyBlocksAt + 3] != job->IspBlockLow2)) {
        TraceLog(
            "[TakeIspCopyBlocks7081]: the flash-ID reply names ISP copies %02X%02X/%02X%02X, the "
            "run took %02X%02X/%02X%02X\n",
            reply[kCopyBlocksAt], reply[kCopyBlocksAt + 1], reply[kCopyBlocksAt],
            reply[kCopyBlocksAt + 3], job->IspBlockHigh1, job->IspBlockLow1, job->IspBlockHigh1,
            job->IspBlockLow2);
        return 0;
    }
    job->IspBlockHigh1 = reply[kCopyBlocksAt];
    job->IspBlockLow1 = reply[kCopyBlocksAt + 1];
    job->IspBlockLow2 = reply[kCopyBlocksAt + 3];
    return 1;
}

const char* InfoPageProblem7081(const uint8_t* reply, const uint8_t* page, uint32_t length) {
    // With both bits clear the drive names no information block, and a page without the tag is
    // then no error.
    const bool named = (reply[kInfoFlagsAt] & 0x03) != 0;
    if (named && !OpensWithInfoTag7081(page, length))
        return "lacks the tag of the information block the drive names";
    return nullptr;
}

// The page must hold sectors times 512 bytes, and the reply must be the one that names the block
// to read. The count travels in one command byte, so it cannot exceed 255.
int ReadInfoPage7081(VRXTest7081* job, const uint8_t* reply, uint8_t* page, uint32_t sectors) {
    uint8_t block[16] = {0xF0, 0x0A, reply[kInfoBlockAt], reply[kInfoBlockAt + 1], 1};
    block[8] = 0x11;
    block[11] = static_cast<uint8_t>(sectors);
    if (!SCSICommandReadAs(job, ReplyKind::kInfoPage7081, block, page, sectors * kSector)) {
        return 0;
    }
    if (NoDevice()) return 1;
    if (const char* problem = InfoPageProblem7081(reply, page, sectors * kSector)) {
        TraceLog("[ReadInfoPage7081]: the information page %s\n", problem);
        // Wiped so that a caller cannot pick values out of a page that was refused.
        std::memset(page, 0, sectors * kSector);
        return 0;
    }
    return 1;
}

int DummyCheck7081(VRXTest7081*, void*, void*) {
    return 1;
}

int CheckFlashMaker7081(VRXTest7081* job) {
    if (NoDevice()) return 1;
    job->ErrorCode = 5;
    uint8_t reply[kFlashIdReplyBytes];
    bool read = false;
    // Each round may itself take ten tries, so a silent drive gets up to 50 read commands before
    // the check gives up.
    for (int attempt = 0; attempt < kMakerCheckReads && !read; ++attempt) {
        read = ReadFlashID7081(job, reply, 1) != 0;
    }
    if (!read) {
        job->SubCode = 1;
        job->DetailCode = job->PhaseCode;
        return 0;
    }
    // An absent die's slot reads 0xFF in ROM code, 0x00 once firmware runs.
    const uint8_t empty = reply[4] == kFirmwareRom ? 0xFF : 0x00;
    uint8_t unused1[kSector] = {};
    uint8_t unused2[kSector] = {};
    DummyCheck7081(job, unused1, unused2);

    uint8_t scan[5];
    for (int i = 0; i < 5; ++i) scan[i] = g_LegacyScanFlashId[i].load(std::memory_order_relaxed);
    const uint32_t maker = g_LegacyFlashMakerIndex.load(std::memory_order_relaxed);
    // The codes are set before the test so that the return inside carries them. Index 0 skips the
    // test. Index 6 accepts two codes, so a scanned first byte of 0x2C or 0xB5 passes there.
    if (maker != 0) {
        job->DetailCode = 3;
        job->SubCode = 3;
        job->PhaseCode = kPhaseCheck;
        static constexpr uint8_t kMakerCodes[11][2] = {
            {0, 0},       {0xEC, 0xEC}, {0x98, 0x98}, {0xAD, 0xAD}, {0x20, 0x20}, {0x07, 0x07},
            {0x2C, 0xB5}, {0x89, 0x89}, {0x20, 0x20}, {0x45, 0x45}, {0x9B, 0x9B}};
        // Indexes past the table name no maker and set no condition.
        if (maker <= 10 && scan[0] != kMakerCodes[maker][0] && scan[0] != kMakerCodes[maker][1]) {
            return 0;
        }
    }
    const uint32_t mask = g_LegacyChCeMask.load(std::memory_order_relaxed);
    // The layout check is skipped only when every bit of kLegacyNoLayoutCheck is set in the mask.
    if ((mask & kLegacyNoLayoutCheck) != kLegacyNoLayoutCheck) {
        job->DetailCode = 4;
        job->SubCode = 5;
        job->PhaseCode = kPhaseCheck;
        for (int channel = 0; channel < kChannels; ++channel) {
            for (int ce = 0; ce < kCes; ++ce) {
                const uint8_t* group = FlashIdGroup(reply, ce, channel);
                // Bits 0 to 7 of the mask select the CEs and bits 8 to 11 the channels; a slot
                // needs both. A mask of 0x0303 expects dies at CE 0 and 1 on channels 0 and 1,
                // four groups, and the other 28 must be empty.
                const bool present = (mask >> (8 + channel) & 1) != 0 && (mask >> ce & 1) != 0;
                if (present) {
                    if (std::memcmp(group, scan, 5) != 0) return 0;
                } else if (group[3] != empty || group[4] != empty || group[5] != empty) {
                    return 0;
                }
            }
        }
    }
    // Just the detail is reset on success: ErrorCode, and the SubCode and PhaseCode of the tests
    // that ran, keep their values, so the return value decides.
    job->DetailCode = 0;
    return 1;
}

int SaveFlashIDBin7081(VRXTest7081* job, const uint8_t* reply) {
    const std::string name = platform::fs::ProgramFolder() + "\\File For Linux Tool\\FLASHID.bin";
    // Written whole through a temporary file: ports saving at once never
    // leave a file mixed of two replies.
    if (!platform::fs::WriteFileAtomic(
            name, std::string_view(reinterpret_cast<const char*>(reply), kSector))) {
        TraceLog("[SaveFlashIDBin7081]: cannot write %s\n", name.c_str());
        return 0;
    }
    // Set after a good write only, so a failed save is tried again at the next compare.
    job->FlashIdSaved = 1;
    return 1;
}

// The steps depend on their order: the fixture must see the drive, a reply must be accepted, the
// copies' blocks must be taken, and the IDs must agree before the ISP header and the pretest page
// are read. ErrorCode is not cleared on success and may be 2 or 5 then, so callers go by the
// return value.
int CompareFlashId7081(VRXTest7081* job, uint32_t) {
    job->SubCode = 0;
    job->ErrorCode = 2;
    job->PhaseCode = 0;
    job->DetailCode = 0;
    job->IspRunning = 0;

    if (g_TesterType.load(std::memory_order_relaxed) == kTesterFixture) {
        bool present = false;
        // Waits a second before each of up to ten polls. The command must succeed and bit 0 of
        // answer byte 7 must be set for the drive to count as present.
        for (int poll = 0; poll < kTesterPolls && !present; ++poll) {
            VendorWait(1000);
            uint8_t cdb[16] = {0xF8, 0x00};
            cdb[11] = 1;
            uint8_t answer[16] = {};
            present = SendPortCDB(job, cdb, answer, sizeof answer, 0) != 0 && (answer[7] & 1) != 0;
        }
        if (!present) {
            job->ErrorCode = 1;
            return 0;
        }
    }

    uint8_t reply[kFlashIdReplyBytes];
    bool read = false;
    for (int attempt = 0; attempt < kCompareReads && !read; ++attempt) {
        VendorWait(1000);
        read = ReadFlashID7081(job, reply, 1) != 0;
    }
    if (!read) {
        job->ErrorCode = 2;
        NoteCompareDetail(job, job->PhaseCode);
        return 0;
    }
    // Nothing after this point applies without a drive; the identity comes from the loaded image
    // alone.
    if (NoDevice()) {
        CopyImageIdentity(job);
        return 1;
    }
    // A failed save does not stop the compare.
    if (job->MixFlashCheck != 0 && job->FlashIdSaved == 0) SaveFlashIDBin7081(job, reply);

    // The copies' addresses every later step reads, erases and writes.
    if (!TakeIspCopyBlocks7081(job, reply)) {
        job->PhaseCode = kPhaseCheck;
        NoteCompareDetail(job, kPhaseCheck);
        return 0;
    }
    job->IspBlockHigh2 = reply[566];
    const uint32_t capacity = FlashIdCapacity(reply);
    job->CapacitySectors2 = capacity;
    // 2048 sectors of 512 bytes make one megabyte, so 62914560 sectors give 30720.
    // CapacitySectors2 and this figure are set before the IDs are compared, CapacitySectors only
    // after they agreed.
    g_LegacyCapacityMb = capacity / 2048;
    job->IspRunning = reply[4] == kFirmwareIsp ? 1 : 0;

    // Taken fresh from this reply: an ID left from an earlier read of the
    // job must never be compared as if this drive had reported it.
    std::memset(job->PortFlashId, 0, sizeof job->PortFlashId);
    // The first plausible group becomes the port's ID, against which the other groups are measured
    // below. When none qualifies, the ID keeps the zeros just written.
    for (int g = 0; g < kGroups; ++g) {
        const uint8_t* group = reply + 48 + 8 * g;
        if (GroupPlausible(group)) {
            std::memcpy(job->PortFlashId, group, 6);
            break;
        }
    }

    if (job->PretestParams.FlashIdSkip == 0) {
        job->PhaseCode = kPhaseCheck;
        job->ErrorCode = 5;
        const size_t n = CompareCount(job);
        uint32_t detail = 0;
        // Two tests follow, and the first to fail sets the codes: a plausible die that differs
        // from the port's ID gives detail 2 with ErrorCode 5, a port ID that differs from the
        // expected one gives detail 3 with ErrorCode 3. Implausible groups are passed over.
        for (int g = 0; g < kGroups && detail == 0; ++g) {
            const uint8_t* group = reply + 48 + 8 * g;
            if (GroupPlausible(group) && std::memcmp(group, job->PortFlashId, n) != 0) detail = 2;
        }
        uint8_t expected[6];
        for (int i = 0; i < 6; ++i) {
            expected[i] = g_LegacyExpectedFlashId[i].load(std::memory_order_relaxed);
        }
        if (detail == 0 && std::memcmp(job->PortFlashId, expected, n) != 0) {
            job->ErrorCode = 3;
            detail = 3;
        }
        if (detail != 0) {
            NoteCompareDetail(job, detail);
            LogFlashIdCompareFail(reply, job->PortFlashId, expected);
            return 0;
        }
    }

    job->CapacitySectors = capacity;
    CopyImageIdentity(job);

    if (job->IspRunning != 0) {
        // Uses the first copy's address, which TakeIspCopyBlocks7081 stored above; reading before
        // that call would ask for the wrong block.
        uint8_t block[16] = {0xF0, 0x0A, job->IspBlockHigh1, job->IspBlockLow1, 0};
        block[8] = 0x11;
        block[11] = 5;
        uint8_t isp[5 * kSector];
        // The version is taken only from what is an ISP header.
        if (!SCSICommandReadAs(job, ReplyKind::kIspHeader7081, block, isp, sizeof isp)) {
            job->PhaseCode = kPhaseIspBlock;
            // Put back to 2 because the compare above may have left 5.
            job->ErrorCode = 2;
            NoteCompareDetail(job, kPhaseIspBlock);
            return 0;
        }
        // Must come after CopyImageIdentity, since the version running on the drive replaces the
        // image's in FwDate[0] to [7]. The remaining identity bytes stay as the image gave them.
        std::memcpy(job->FwDate, isp + kIspVersionAt, 8);
    }

    // The page that holds the pretest time: the parameter page under ISP,
    // else the information block when the controller reports one; neither
    // leaves the time at 0.
    uint8_t page[2 * kSector] = {};
    if (job->IspRunning != 0) {
        // Phase and detail are set ahead of the read so that a failed one returns with them; both
        // are zeroed at the end.
        job->PhaseCode = kPhaseParameter;
        NoteCompareDetail(job, kPhaseParameter);
        if (!ReadParameter7081(job, page)) return 0;
    } else if ((reply[kInfoFlagsAt] & 0x03) != 0) {
        job->PhaseCode = kPhaseInfoBlock;
        NoteCompareDetail(job, kPhaseInfoBlock);
        // Two sectors asked, two sectors read.
        if (!ReadInfoPage7081(job, reply, page, 2)) return 0;
    }
    // The low byte comes first, unlike the block addresses in the reply: 0x2C at byte 54 and 0x01
    // at byte 55 make 300 seconds.
    job->PretestSeconds = Le16(page + kPretestSecondsAt);
    job->PhaseCode = 0;
    job->DetailCode = 0;
    return 1;
}
