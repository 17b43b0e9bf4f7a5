/*
 * Answers storage requests at two depths from one shared set of replies that is built once and
 * then only read. FixedBackend opens FixedDevice objects that fill the reply structures directly,
 * while FixedSgIoSystem sits beneath the SG_IO backend and fills an sg_io_hdr. Both SCSI paths
 * take read data from FillIn and ask WantsRegisters whether the prepared ATA status sense must go
 * back as well. No request changes any state, so the order and number of requests do not affect
 * the answers.
 */
#include "bench/support/fixed_reply_backend.h"

#include <scsi/sg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "platform/error.h"
#include "platform/storage_sat.h"
#include "platform/storage_sgio.h"

namespace benchsupport {

namespace {

namespace ps = platform::storage;

constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kDriverSense = 0x08;
constexpr uint8_t kCheckConditionBit = 0x20;  // CK_COND, byte 2 of a pass-through block
constexpr uint8_t kStatusReady = ps::kAtaStatusDrdy | 0x10;

// Everything a reply is made of, made once.
struct Replies {
    Replies() {
        // Byte i holds i * 7 modulo 256: byte 37 is 259 - 256 = 3.
        for (uint32_t i = 0; i < kFixedReplyDataSize; ++i) data[i] = static_cast<uint8_t>(i * 7);
        // The model text goes in after the pattern, which would otherwise overwrite it.
        std::memcpy(data + kMailboxModelOffset, "VX7093", kModelTextLength);
        ps::AtaRegisters ready;
        ready.command = kStatusReady;
        senseLength = ps::sat::BuildAtaStatusSense(ps::sat::kSenseRecoveredError, 0x00,
                                                   ps::sat::kAscAtaInformationAvailableQ, ready, {},
                                                   false, sense, sizeof sense);
    }
    uint8_t data[kFixedReplyDataSize];
    uint8_t sense[32] = {};
    uint8_t senseLength = 0;
};

// Built on the first call, which C++ guards against concurrent callers; later requests pay only
// for the lookup.
const Replies& TheReplies() {
    static const Replies replies;
    return replies;
}

// The data phase of a read: the fixed bytes, repeated as far as asked.
void FillIn(uint8_t* out, uint32_t length) {
    const uint8_t* data = TheReplies().data;
    for (uint32_t done = 0; done < length;) {
        // Each piece restarts at the buffer's first byte: 100000 bytes are copied as 65536 and
        // then 34464. A zero length copies nothing.
        const uint32_t piece = std::min(length - done, kFixedReplyDataSize);
        std::memcpy(out + done, data, piece);
        done += piece;
    }
}

// The length test comes first because cdb[2] may be read only when the block has at least three
// bytes.
bool WantsRegisters(const uint8_t* cdb, uint32_t length) {
    return length >= 3 &&
           (cdb[0] == ps::sat::kOpAtaPassThrough12 || cdb[0] == ps::sat::kOpAtaPassThrough16) &&
           (cdb[2] & kCheckConditionBit) != 0;
}

class FixedDevice final : public ps::Device {
  public:
    void Scsi(const ps::ScsiRequest& request, ps::ScsiReply& reply) override {
        if (request.direction == ps::Direction::kIn) FillIn(request.data, request.dataLength);
        reply.transferred = request.dataLength;
        // CK_COND asks for the registers even on success, so this check condition carries a
        // recovered-error sense, not a failure, and the data phase above still counts as complete.
        if (WantsRegisters(request.cdb, request.cdbLength)) {
            const Replies& replies = TheReplies();
            reply.scsiStatus = kScsiCheckCondition;
            // The caller's sense buffer may be shorter than the prepared sense, so the copy is cut
            // to its capacity.
            reply.senseLength = std::min(replies.senseLength, request.senseCapacity);
            std::memcpy(request.sense, replies.sense, reply.senseLength);
        }
    }
    void Ata(const ps::AtaRequest& request, ps::AtaReply& reply) override {
        if ((request.flags & ps::kAtaDataIn) != 0) FillIn(request.data, request.dataLength);
        reply.transferred = request.dataLength;
        // The ATA reply has a register field of its own, so no sense data is needed here.
        reply.current.command = kStatusReady;
    }
};

class FixedBackend final : public ps::Backend {
  public:
    explicit FixedBackend(int drives) : drives_(drives) {}
    std::vector<int> PhysicalDrives() override {
        std::vector<int> numbers;
        for (int n = 0; n < drives_; ++n) numbers.push_back(n);
        return numbers;
    }
    std::unique_ptr<ps::Device> OpenPhysicalDrive(int number, const ps::OpenOptions&,
                                                  uint32_t* error) override {
        // Valid numbers run from 0 to drives_ - 1; `error` is written only when the open fails.
        if (number < 0 || number >= drives_) {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        return std::make_unique<FixedDevice>();
    }
    std::unique_ptr<ps::Device> OpenVolume(char, const ps::OpenOptions&, uint32_t* error) override {
        *error = platform::kErrorFileNotFound;
        return nullptr;
    }
    bool Describe(int number, ps::DriveInfo* info) override {
        if (number < 0 || number >= drives_) return false;
        *info = ps::DriveInfo{};
        info->busType = ps::kBusTypeSata;
        return true;
    }

  private:
    int drives_;
};

// The kernel's side of SG_IO for "sda", "sdb", ...: the same fixed replies,
// written into the sg_io_hdr as the SCSI midlayer writes them.
class FixedSgIoSystem final : public ps::SgIoSystem {
  public:
    explicit FixedSgIoSystem(int drives) {
        // No /sys or /proc here: nothing is a system disk, every bus SCSI.
        root = "/nonexistent-mastrel-bench-root";
        // One letter per disk limits the names to sda through sdz: asking for 30 drives gives 26.
        for (int n = 0; n < drives && n < 26; ++n)
            names_.push_back(std::string("sd") + char('a' + n));
    }
    std::vector<std::string> DiskNames() override { return names_; }
    int Open(const std::string&, int, int* err) override {
        *err = 0;
        // Every disk shares this number, which works because SgIo and Close ignore the descriptor.
        return 1000;  // never a real descriptor: no call reaches the kernel
    }
    void Close(int) override {}
    int SgIo(int, sg_io_hdr* header) override {
        if (header->dxfer_direction == SG_DXFER_FROM_DEV) {
            FillIn(static_cast<uint8_t*>(header->dxferp), header->dxfer_len);
        }
        // A residual of zero reports the whole transfer as done, for writes too, whose data is
        // never looked at.
        header->resid = 0;
        header->host_status = 0;
        header->driver_status = 0;
        // Cleared before the register check, which then sets these fields again only for a block
        // that wants the registers.
        header->status = 0;
        header->sb_len_wr = 0;
        if (WantsRegisters(header->cmdp, header->cmd_len)) {
            const Replies& replies = TheReplies();
            header->status = kScsiCheckCondition;
            header->driver_status = kDriverSense;
            header->sb_len_wr = std::min<unsigned char>(replies.senseLength, header->mx_sb_len);
            std::memcpy(header->sbp, replies.sense, header->sb_len_wr);
        }
        // Zero means the call itself went through; the command's own outcome is in the header's
        // status fields.
        return 0;
    }

  private:
    std::vector<std::string> names_;
};

}  // namespace

std::shared_ptr<ps::Backend> MakeFixedReplyBackend(int drives) {
    return std::make_shared<FixedBackend>(drives);
}

std::shared_ptr<ps::Backend> MakeFixedReplySgIoBackend(int drives) {
    return ps::MakeSgIoBackend(std::make_shared<FixedSgIoSystem>(drives));
}

// The pointer stays valid until the program's statics are destroyed, and covers
// kFixedReplyDataSize bytes; a comparison of a longer read has to wrap around as FillIn does.
const uint8_t* FixedReplyData() {
    return TheReplies().data;
}

}  // namespace benchsupport
