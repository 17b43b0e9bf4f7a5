#include "devio/vendor.h"

#include <algorithm>
#include <cstring>

#include "devio/command_outcome.h"
#include "devio/drive_link.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_reply.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/sysinfo.h"

std::atomic<int32_t> DetectedController{-1};

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kFixedTimeout = 30;
constexpr uint8_t kOpReset = 0x2C;  // reset, or jump to ROM code
constexpr uint8_t kDeviceLba = 0xE0;
constexpr uint8_t kAtaVendorCommand = 0xF0;
constexpr uint8_t kBlockFeatures = 0x55;
constexpr uint8_t kSignature[3] = {0x58, 0x52, 0x56};  // "XRV"

std::atomic<VendorSleepFunction> g_sleep{nullptr};

void Wait(uint32_t milliseconds) {
    VendorSleepFunction sleep = g_sleep.load(std::memory_order_acquire);
    if (sleep != nullptr) {
        sleep(milliseconds);
    } else {
        platform::sysinfo::Sleep(milliseconds);
    }
}

bool IsModelText(const uint8_t* text) {
    return std::memcmp(text, "VX7092", kModelTextLength) == 0 ||
           std::memcmp(text, "VX7093", kModelTextLength) == 0;
}

// The drive stopped answering or left; nothing more is sent.
bool Abnormal(const CmdStatus* status) {
    return DriveStoppedAnswering(*status);
}

int Abandon() {
    TraceLog("[VRX_VDR_CMD]: CMD timeout or device abnormal ...\n");
    return 0;
}

// A data phase the block's sector count and the ATA count register can carry.
bool DataPhaseFits(uint32_t length) {
    return length % kSectorSize == 0 && length <= kVendorMaxDataLength;
}

// The knock's class once it gave up. A mailbox read that went through but
// showed no model text is a broken knock on every road; a failed read keeps
// the class of its own failure.
void ClassifyBrokenKnock(CmdStatus* status, bool lastReadWentThrough) {
    if (lastReadWentThrough) {
        status->errorClass = kClassKnockBroken;
    } else if (status->result == 0) {
        status->errorClass = ErrorClassFor(ClassifyCommand(0, *status));
    } else if (status->scsiStatus != 0) {
        status->errorClass = ErrorClassFor(CommandOutcome::kCheckCondition);
    } else {
        status->errorClass = kClassKnockBroken;
    }
    platform::debug::OutputDebugString("VRX_CMD_START() Broken !\n");
}

// The block command travels with CK_COND set, so on the SCSI road a command
// the drive took comes back as CHECK CONDITION with ATA status 0x50, which
// the transport leaves at class 0. That, and a plain success, is acceptance.
int Accepted(CmdStatus* status, int ok) {
    if (ok) return 1;
    if (ClassifyCommand(ok, *status) == CommandOutcome::kCheckCondition &&
        status->scsiStatus == 2 && status->errorClass == kClassNone) {
        std::memset(status, 0, sizeof *status);
        return 1;
    }
    return 0;
}

// dataPhase: the command moves the command's data, every byte of which
// must move; a reply shorter than asked is never taken for a whole one.
int SendVendorAta(CmdStatus* status, DriveLink& link, uint8_t features, uint8_t count, bool write,
                  void* data, uint32_t length, uint8_t satProtocol, uint8_t satFlags,
                  uint32_t timeoutSeconds, bool dataPhase) {
    AtaRoadCommand command = {};
    command.taskFile = {features,      count,      kSignature[0],    kSignature[1],
                        kSignature[2], kDeviceLba, kAtaVendorCommand};
    command.satProtocol = satProtocol;
    command.satFlags = satFlags;
    command.write = write;
    command.data = data;
    command.scsiLength = command.ataLength = length;
    command.timeoutSeconds = timeoutSeconds;
    return Accepted(status, dataPhase ? SendWholeAtaCommandOn(link, status, command)
                                      : SendAtaCommandOn(link, status, command));
}

// The knock on a link; VRX_CMD_START's body.
int Knock(CmdStatus* status, DriveLink& link) {
    uint8_t reply[kSectorSize];
    bool lastReadWentThrough = false;
    for (int attempt = 1; attempt <= kKnockTries; ++attempt) {
        for (uint32_t lba : kKnockLbas) {
            if (!ReadSectorsOn(link, status, lba, reply, kSectorSize, kFixedTimeout) &&
                Abnormal(status)) {
                ClassifyBrokenKnock(status, false);
                return 0;
            }
        }
        std::memset(reply, 0, sizeof reply);
        lastReadWentThrough =
            ReadSectorsOn(link, status, kMailboxLba, reply, kSectorSize, kFixedTimeout) != 0;
        if (!lastReadWentThrough && Abnormal(status)) {
            ClassifyBrokenKnock(status, false);
            return 0;
        }
        const uint8_t* text = reply + kMailboxModelOffset;
        if (IsModelText(text)) {
            DetectedController.store(kDetectedChip7093, std::memory_order_relaxed);
            return 1;
        }
        if (platform::debug::Enabled()) {
            platform::debug::OutputDebugStringF(
                "(%d) VRX_CMD_START(%d) success but content is mismatch ! %X %X %X %X %X %X\n",
                attempt, link.transportMode, text[0], text[1], text[2], text[3], text[4], text[5]);
        }
    }
    ClassifyBrokenKnock(status, lastReadWentThrough);
    return 0;
}

// The command sector of the direct road, and its data phase in or out.
int VendorBlockOn(CmdStatus* status, DriveLink& link, const uint8_t* sector,
                  uint32_t timeoutSeconds) {
    if (sector == nullptr) return RefuseCommand(status, platform::kErrorInvalidParameter);
    // UDMA out, one 512-byte block, registers returned (CK_COND).
    return SendVendorAta(status, link, kBlockFeatures, 1, true, const_cast<uint8_t*>(sector),
                         kSectorSize, 0x16, 0x26, timeoutSeconds, false);
}

int VendorDataInOn(CmdStatus* status, DriveLink& link, uint8_t opcode, void* buffer,
                   uint32_t length, uint32_t timeoutSeconds) {
    if (!DataPhaseFits(length) || (length != 0 && buffer == nullptr)) {
        return RefuseCommand(status, platform::kErrorInvalidParameter);
    }
    auto count = static_cast<uint8_t>(length / kSectorSize);
    if (length == 0) {
        return SendVendorAta(status, link, opcode, 0, false, nullptr, 0, 0x06, 0x00, timeoutSeconds,
                             true);
    }
    return SendVendorAta(status, link, opcode, count, false, buffer, length, 0x14, 0x0E,
                         timeoutSeconds, true);
}

int VendorDataOutOn(CmdStatus* status, DriveLink& link, uint8_t opcode, const void* buffer,
                    uint32_t length, uint32_t timeoutSeconds) {
    if (!DataPhaseFits(length) || (length != 0 && buffer == nullptr)) {
        return RefuseCommand(status, platform::kErrorInvalidParameter);
    }
    auto count = static_cast<uint8_t>(length / kSectorSize);
    return SendVendorAta(status, link, opcode, count, true, const_cast<void*>(buffer), length, 0x16,
                         0x03, timeoutSeconds, true);
}

// The mailbox road: save the mailbox, knock, write the command sector, the
// data phase, and give the user's sector back to a drive that took the
// command as plain data.
int MailboxCommand(CmdStatus* status, DriveLink& link, const uint8_t* block, uint32_t blockLength,
                   void* data, uint32_t dataLength, uint32_t timeoutSeconds, int direction) {
    uint8_t saved[kSectorSize];
    bool haveSaved =
        ReadSectorsOn(link, status, kMailboxLba, saved, kSectorSize, kFixedTimeout) != 0;
    if (!haveSaved && Abnormal(status)) return Abandon();
    if (!Knock(status, link)) return 0;

    uint8_t command[kSectorSize] = {};
    std::memcpy(command, block, std::min<uint32_t>(blockLength, sizeof(VendorCmdBlock)));
    if (haveSaved && std::memcmp(saved, command, kSectorSize) == 0) haveSaved = false;
    const uint8_t opcode = block[1];

    int result = 0;
    if (WriteSectorsOn(link, status, kMailboxLba, command, kSectorSize, timeoutSeconds)) {
        if (direction == kVendorReadData && dataLength != 0) {
            if (opcode == kOpReset) Wait(1);
            result = ReadSectorsOn(link, status, kMailboxLba, data, dataLength, timeoutSeconds);
        } else if (direction == kVendorWriteData && dataLength != 0) {
            result = WriteSectorsOn(link, status, kMailboxLba, data, dataLength, timeoutSeconds);
        } else {
            result = 1;  // no data phase
        }
        if (!result && Abnormal(status)) return Abandon();
    } else {
        if (Abnormal(status)) return Abandon();
        if (opcode != kOpReset) {
            // Wakes a drive that refused the sector; the command's own
            // failure stays in status.
            CmdStatus scratchStatus;
            uint8_t scratch[kSectorSize];
            ReadSectorsOn(link, &scratchStatus, 0, scratch, kSectorSize, kFixedTimeout);
        }
    }
    if (opcode == kOpReset) Wait(1000);
    if (!haveSaved) return result;

    // A drive in vendor mode never stores the command or its data in the
    // mailbox sector; one that did took them as plain data.
    CmdStatus checkStatus;
    uint8_t now[kSectorSize];
    if (!ReadSectorsOn(link, &checkStatus, kMailboxLba, now, kSectorSize, kFixedTimeout)) {
        return result;
    }
    bool tookCommand = std::memcmp(now, command, kSectorSize) == 0;
    bool tookData = direction == kVendorWriteData && dataLength != 0 &&
                    std::memcmp(saved, data, kSectorSize) != 0 &&
                    std::memcmp(now, data, kSectorSize) == 0;
    if (!tookCommand && !tookData) return result;
    if (!WriteSectorsOn(link, &checkStatus, kMailboxLba, saved, kSectorSize, kFixedTimeout)) {
        *status = checkStatus;
        return 0;
    }
    // The drive went on as a plain disk: it refused the vendor command.
    std::memset(status, 0, sizeof *status);
    status->result = 1;
    status->errorClass = ErrorClassFor(CommandOutcome::kRefused);
    return 0;
}

// The direct-ATA road: the sector as data of 0xF0, then the data phase as a
// second 0xF0 whose direction block byte 0 decides.
int DirectCommand(CmdStatus* status, DriveLink& link, const uint8_t* block, uint32_t blockLength,
                  void* data, uint32_t dataLength, uint32_t timeoutSeconds, int direction) {
    uint8_t sector[kSectorSize] = {};
    std::memcpy(sector, block, std::min<uint32_t>(blockLength, kSectorSize));
    if (!VendorBlockOn(status, link, sector, timeoutSeconds)) return 0;
    // The controller takes the data of a data-out block whatever the caller
    // said; any other block moves data only when the caller asked for a phase.
    if (block[0] == kVendorDataOut && dataLength != 0) {
        return VendorDataOutOn(status, link, block[1], data, dataLength, timeoutSeconds);
    }
    uint32_t length =
        direction == kVendorReadData || direction == kVendorWriteData ? dataLength : 0;
    return VendorDataInOn(status, link, block[1], data, length, timeoutSeconds);
}

}  // namespace

int FlashIdFwState(const uint8_t* reply, uint32_t length) {
    if (reply == nullptr || length <= kFlashIdFwStateByte) return -1;
    return reply[kFlashIdFwStateByte];
}

int FlashIdPretestResult(const uint8_t* reply, uint32_t length) {
    if (reply == nullptr || length <= kFlashIdPretestResultByte) return -1;
    return reply[kFlashIdPretestResultByte];
}

const uint8_t* FlashIdEntry(const uint8_t* reply, uint32_t length, int ce, int channel) {
    if (reply == nullptr || ce < 0 || ce >= kFlashIdCeRows || channel < 0 ||
        channel >= kFlashIdChannels) {
        return nullptr;
    }
    uint32_t at = kFlashIdTableOffset +
                  static_cast<uint32_t>(ce * kFlashIdChannels + channel) * kFlashIdEntrySize;
    if (at + kFlashIdEntrySize > length) return nullptr;
    return reply + at;
}

int VRX_CMD_START(CmdStatus* status, DriveHandle handle, TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return Knock(status, link);
}

int VRX_VDR_CMD(CmdStatus* status, DriveHandle handle, const uint8_t* block, uint32_t blockLength,
                void* dataBuffer, uint32_t dataLength, uint32_t timeoutSeconds, int direction,
                TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return VendorCommandOn(link, status, block, blockLength, dataBuffer, dataLength, timeoutSeconds,
                           direction);
}

int VendorReadAs(ReplyKind kind, CmdStatus* status, DriveHandle handle, const uint8_t* block,
                 uint32_t blockLength, void* dataBuffer, uint32_t dataLength,
                 uint32_t timeoutSeconds, TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return VendorCommandOn(link, status, block, blockLength, dataBuffer, dataLength, timeoutSeconds,
                           kVendorReadData, &ReplyKindInfoOf(kind));
}

int VendorCommandOn(DriveLink& link, CmdStatus* status, const uint8_t* block, uint32_t blockLength,
                    void* dataBuffer, uint32_t dataLength, uint32_t timeoutSeconds, int direction,
                    const ReplyKindInfo* named) {
    const bool direct = link.vendorRoad == VendorRoad::kDirectAta;
    // On the direct road a data-out block always has its data phase.
    const bool dataOutBlock =
        direct && blockLength >= 1 && block != nullptr && block[0] == kVendorDataOut;
    bool hasData =
        (direction == kVendorReadData || direction == kVendorWriteData || dataOutBlock) &&
        dataLength != 0;
    if (block == nullptr || blockLength < 2 || (hasData && dataBuffer == nullptr) ||
        (hasData && !DataPhaseFits(dataLength)) ||
        (named != nullptr && !KindTakesBlock(*named, ReplyRoad::kVx7093, block))) {
        return RefuseCommand(status, platform::kErrorInvalidParameter);
    }
    // The reply comes only through the check of its kind.
    const bool dataIn = hasData && direction == kVendorReadData && !dataOutBlock;
    VendorReplyBuffer reply(dataIn ? dataBuffer : nullptr, dataLength);
    reply.Prepare();
    const int ok = direct ? DirectCommand(status, link, block, blockLength, dataBuffer, dataLength,
                                          timeoutSeconds, direction)
                          : MailboxCommand(status, link, block, blockLength, dataBuffer, dataLength,
                                           timeoutSeconds, direction);
    if (!ok || !dataIn) return ok;
    uint8_t block16[sizeof(VendorCmdBlock)] = {};
    std::memcpy(block16, block, std::min<uint32_t>(blockLength, sizeof block16));
    const ReplyKindInfo& kind =
        named != nullptr ? *named : ReplyKindOf(ReplyRoad::kVx7093, block16);
    if (reply.Take(kind, link.handle, block16)) return 1;
    return RefuseCommand(status, platform::kErrorInvalidData);
}

int ControllerModelShown(int fwState, const uint8_t* reply, uint32_t replyLength) {
    if (reply == nullptr) return 0;
    if (fwState == kFwIsp) {
        return replyLength >= kFlashIdModelOffset + kModelTextLength &&
               std::memcmp(reply + kFlashIdModelOffset, "VX7093", kModelTextLength) == 0;
    }
    return replyLength >= kMailboxModelOffset + kModelTextLength &&
           IsModelText(reply + kMailboxModelOffset);
}

void CheckControllerModel(int fwState, const uint8_t* reply, uint32_t replyLength) {
    if (ControllerModelShown(fwState, reply, replyLength)) {
        DetectedController.store(kDetectedChip7093, std::memory_order_relaxed);
    }
}

void VendorWait(uint32_t milliseconds) {
    Wait(milliseconds);
}

int SendVendorBlockAta(CmdStatus* status, DriveHandle handle, const uint8_t* sector,
                       uint32_t timeoutSeconds, TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return VendorBlockOn(status, link, sector, timeoutSeconds);
}

int VendorDataInAta(CmdStatus* status, DriveHandle handle, uint8_t opcode, void* buffer,
                    uint32_t length, uint32_t timeoutSeconds, TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return VendorDataInOn(status, link, opcode, buffer, length, timeoutSeconds);
}

int VendorDataOutAta(CmdStatus* status, DriveHandle handle, uint8_t opcode, const void* buffer,
                     uint32_t length, uint32_t timeoutSeconds, TransportMode transportMode) {
    DriveLink link = LinkForHandle(handle, transportMode);
    return VendorDataOutOn(status, link, opcode, buffer, length, timeoutSeconds);
}

void SetVendorSleep(VendorSleepFunction sleep) {
    g_sleep.store(sleep, std::memory_order_release);
}
