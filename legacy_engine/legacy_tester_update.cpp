/*
 * Rewrites the firmware of the board a port's drive sits in and checks it by reading it back.
 * UpdateTesterThread picks the path from the tester kind: the bridge's serial flash, or the EEPROM
 * image followed, except on a plain disk board, by the SD image. The EEPROM and bridge images are
 * patched in the job's own memory before they go out, so that they carry data read from the board
 * and a fresh checksum. ErrorCode is set before the work that may fail and cleared once it has
 * passed; the port's row, the shared port tables and DoneFlag follow in that order.
 */
#include "legacy_engine/legacy_tester_update.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "engine/port_events.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_results.h"
#include "platform/fs.h"
#include "state/legacy_state.h"
#include "state/limits.h"
#include "state/run_state.h"

namespace {

constexpr uint32_t kSector = kLegacySectorSize;
constexpr uint32_t kSdHalf = kTesterSdImageSize / 2;
constexpr uint32_t kBridgeBlocks = kBridgeImageSize / kBridgeBlockSize;
// Where the configuration sector's settings text starts, and its length byte.
constexpr uint32_t kSettingsOffset = 164;
constexpr uint32_t kSettingsLength = 162;
// The bridge command set's time-outs.
constexpr uint32_t kBridgeReadSeconds = 30;
constexpr uint32_t kBridgeWriteSeconds = 3000;

// Rounds up to whole sectors: with 512-byte sectors, 512 bytes give 1 and 513 give 2.
uint32_t SectorsFor(uint32_t bytes) {
    return (bytes + kSector - 1) / kSector;
}

// One bridge command: a 6-byte CDB in a 16-byte block. Writes go out with the
// CDB length given as 16, as the bridge takes them.
struct BridgeCommand {
    uint8_t cdb[6];
    enum Kind { kNone, kOut, kIn } kind;
    std::vector<uint8_t> out;  // the data's first bytes; the rest are zero
    // May be larger than out.size(), since UpdateTester zeroes its block before copying out into
    // it. It must not exceed that 64-byte block.
    uint32_t length;
};

// A command without data takes the read path with length 0 and a null buffer. For the other kinds
// data must hold length bytes.
int SendBridge(VRXTest7081* job, const uint8_t* cdb6, BridgeCommand::Kind kind, uint8_t* data,
               uint32_t length) {
    uint8_t cdb[16] = {};
    std::memcpy(cdb, cdb6, 6);
    if (kind == BridgeCommand::kOut) {
        return PassThroughWrite(cdb, 16, length, data, kBridgeWriteSeconds, job->DriveHandle);
    }
    return PassThroughRead(cdb, 6, kind == BridgeCommand::kIn ? length : 0,
                           kind == BridgeCommand::kIn ? data : nullptr, kBridgeReadSeconds,
                           job->DriveHandle);
}

// The serial flash's preparation, in the order the bridge needs it: its IDs
// read, its timing set, a write enable, the chip erase.
const std::vector<BridgeCommand>& BridgePreparation() {
    // Built on first use and then shared read-only by later calls, which may come from the workers
    // of several ports.
    static const std::vector<BridgeCommand> commands = {
        {{0xF3, 0x06, 0x00, 0x00, 0x00, 0x00}, BridgeCommand::kNone, {}, 0},
        {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x02}, BridgeCommand::kOut, {0x90}, 4},
        {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x02}, BridgeCommand::kOut, {0x9D, 0x05}, 2},
        {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x02}, BridgeCommand::kOut, {0x90}, 4},
        {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x02}, BridgeCommand::kIn, {}, 2},
        {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x04}, BridgeCommand::kOut, {0x90}, 4},
        {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x04}, BridgeCommand::kIn, {}, 4},
        {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x04}, BridgeCommand::kOut, {0x90}, 4},
        {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x04}, BridgeCommand::kIn, {}, 4},
        {{0xF3, 0x02, 0x00, 0x01, 0x00, 0x03}, BridgeCommand::kOut, {0x9F}, 2},
        {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x03}, BridgeCommand::kIn, {}, 3},
        {{0xF3, 0x02, 0x00, 0x04, 0x00, 0x03}, BridgeCommand::kOut, {0xAB}, 4},
        {{0xF3, 0x04, 0x00, 0x00, 0x00, 0x03}, BridgeCommand::kIn, {}, 3},
        {{0xF3, 0x08, 0x00, 0x00, 0x0E, 0x05}, BridgeCommand::kNone, {}, 0},
        {{0xF3, 0x01, 0x00, 0x00, 0x01, 0x00}, BridgeCommand::kNone, {}, 0},
        {{0xF3, 0x09, 0xC7, 0x00, 0x00, 0x00}, BridgeCommand::kNone, {}, 0},
    };
    return commands;
}

// The address goes out high byte first in 16 bits, enough for the whole image: the descriptor at
// 57088 is 0xDF00, so bytes 2 and 3 become DF and 00.
void BridgeBlockCdb(uint8_t opcode, uint32_t address, uint8_t cdb[6]) {
    cdb[0] = opcode;
    cdb[1] = 0x00;
    cdb[2] = static_cast<uint8_t>(address >> 8);
    cdb[3] = static_cast<uint8_t>(address);
    cdb[4] = static_cast<uint8_t>(kBridgeBlockSize);
    cdb[5] = 0x00;
}

// Ports count from 1 in the name, so port index 0 writes VRX1.bin. The copy is taken after
// patching, so it holds the bytes that are sent, not those that were loaded.
void SaveBridgeImage(const VRXTest7081* job, const uint8_t* image) {
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file";
    platform::fs::CreateDirectories(folder);
    const std::string path = folder + "\\VRX" + std::to_string(job->PortIndex + 1) + ".bin";
    // A copy for the record only: the update goes on without it.
    if (!platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(image), kBridgeImageSize))) {
        TraceLog("[UpdateTester]: can't write %s", path.c_str());
    }
}

}  // namespace

// Bits are taken lowest first, hence the right shift and the polynomial in its mirrored form
// 0xA001. The ASCII text 123456789 gives 0xB4C8, and a length of 0 gives 0.
uint16_t Crc16Usb7081(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

int SdImageDate7081(const uint8_t* sdImage, char date[10]) {
    const uint8_t* field = sdImage + kTesterSdDateOffset;
    if (field[0] < 'K' || field[0] > 'S') return 0;
    date[0] = '2';
    date[1] = '0';
    date[2] = '1';
    date[3] = static_cast<char>(field[0] - 26);
    // The letter becomes the year's last digit by its ASCII distance: 'K' is 75, and 75 - 26 = 49
    // is '1'; 'S' gives '9'. The month and day characters are copied unchecked, and no terminator
    // follows the ten characters.
    date[4] = '-';
    date[5] = static_cast<char>(field[1]);
    date[6] = static_cast<char>(field[2]);
    date[7] = '-';
    date[8] = static_cast<char>(field[3]);
    date[9] = static_cast<char>(field[4]);
    return 1;
}

int TesterInitialStep(VRXTest7081* job) {
    if (job->ListCtrl == nullptr) return 1;
    const int port = static_cast<int>(job->PortIndex) + 1;
    // The column before the status column and the seven after it, each
    // only where the list has it.
    const int status = StatusColumnIndex.load();
    for (int column : {status - 1, status + 1, status + 2, status + 3, status + 4, status + 5,
                       status + 6, status + 7}) {
        // With the status column at 1, status - 1 is 0 and is skipped; without a status column no
        // cell is touched.
        if (status >= 1 && column >= 1) job->ListCtrl->ColumnText(port, column, "");
    }
    if (status >= 1) job->ListCtrl->Status(port, "Initial", kLegacyStatusColor);
    return 1;
}

// Works in the order read settings, patch, sum, write, read back. It leaves ErrorCode alone, so
// the 19 set by UpdateTesterThread stands when any step fails.
int UpdateTesterEEPROM(VRXTest7081* job) {
    SetPortStatusText7081(job, "Tester EEPROM Update...");
    const uint32_t length = job->TesterImage1Size;
    // The sum needs two bytes, and the count of sectors goes in one byte.
    if (!job->TesterImage1 || length < 2 || SectorsFor(length) > 0xFF) return 0;
    uint8_t* image = job->TesterImage1.get();

    uint8_t config[kSector] = {};
    uint8_t cdb[16] = {0xF0, 0x02};
    cdb[8] = 0x20;
    cdb[11] = 1;
    if (!SendPortCDB(job, cdb, config, sizeof config, 0)) return 0;

    // The tester's own settings text goes over into the new image; a length
    // byte below 2 carries nothing, and the text never reaches the sum.
    const uint32_t count = config[kSettingsLength] >= 2 ? config[kSettingsLength] - 2u : 0u;
    // Only every second byte is taken over; those between keep the new image's values. A length
    // byte of 10 gives 8 passes, at offsets 164, 166 and so on to 178. The break is needed because
    // a length byte of 255 would lead to offset 668, past the sector just read.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = kSettingsOffset + 2 * i;
        if (offset >= kSector || offset >= length - 2) break;
        image[offset] = config[offset];
    }

    // Summed only after the settings text is in place, as that text is part of the sum. The 16-bit
    // total wraps and is stored low byte first: 0x1234 ends the image as 34 12.
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length - 2; ++i) sum = static_cast<uint16_t>(sum + image[i]);
    image[length - 2] = static_cast<uint8_t>(sum);
    image[length - 1] = static_cast<uint8_t>(sum >> 8);

    // Whole sectors go out: the last one padded with zeros.
    const uint32_t sectors = SectorsFor(length);
    std::vector<uint8_t> out(sectors * kSector, 0);
    std::memcpy(out.data(), image, length);
    uint8_t write[16] = {0xF1, 0x0E};
    write[11] = static_cast<uint8_t>(sectors);
    if (!SendCDBWrite7081(0, nullptr, nullptr, job->DriveHandle, out.data(),
                          static_cast<uint32_t>(out.size()), write)) {
        return 0;
    }
    std::vector<uint8_t> back(out.size(), 0);
    uint8_t read[16] = {0xF0, 0x0E};
    read[11] = static_cast<uint8_t>(sectors);
    if (!SendPortCDB(job, read, back.data(), static_cast<uint32_t>(back.size()), 0)) return 0;
    // Only the image's own bytes are compared, not the zero padding of the last sector.
    return std::memcmp(back.data(), image, length) == 0 ? 1 : 0;
}

int UpdateTesterSD(VRXTest7081* job) {
    // Replaces the EEPROM stage's 19, so the code tells which stage failed. It stays 20 even on
    // success here; UpdateTesterThread clears it.
    job->ErrorCode = 20;
    SetPortStatusText7081(job, "Tester SD Update...");
    // Both halves and the date field must be in the image.
    if (!job->TesterImage2 || job->TesterImage2Size < kTesterSdImageSize) return 0;
    const uint8_t* image = job->TesterImage2.get();
    for (uint8_t half = 0; half < 2; ++half) {
        uint8_t cdb[16] = {0xF1, 0x81};
        // Byte 10 selects the half and byte 11 counts its sectors: 128 * 512 = 65536 bytes, which
        // is kSdHalf.
        cdb[10] = half;
        cdb[11] = 128;
        if (!SendCDBWrite7081(0, nullptr, nullptr, job->DriveHandle, image + half * kSdHalf,
                              kSdHalf, cdb)) {
            return 0;
        }
    }
    // Reading starts after both halves are written, so the compare covers the card's state at the
    // end of all writes.
    std::vector<uint8_t> back(kTesterSdImageSize, 0);
    for (uint8_t half = 0; half < 2; ++half) {
        uint8_t cdb[16] = {0xF0, 0x80};
        cdb[10] = half;
        cdb[11] = 128;
        if (!SendCDBRead7081(0, nullptr, nullptr, job->DriveHandle, back.data() + half * kSdHalf,
                             kSdHalf, cdb)) {
            return 0;
        }
    }
    SdImageDate7081(image, job->FwDate);
    return std::memcmp(back.data(), image, kTesterSdImageSize) == 0 ? 1 : 0;
}

// Sets ErrorCode only on success; on failure the caller's code stands. The image must hold all
// 57344 bytes, because the date, descriptor and CRC offsets are used without further checks.
int UpdateTester(VRXTest7081* job) {
    SetPortStatusText7081(job, "Tester EEPROM Update...");
    if (!job->TesterImage2 || job->TesterImage2Size < kBridgeImageSize) return 0;
    uint8_t* image = job->TesterImage2.get();
    // The transfer buffer lives with the call: no path leaves it behind.
    alignas(16) uint8_t block[kBridgeBlockSize] = {};

    // Only four date characters follow, so clearing the field first removes what an earlier date
    // left behind them.
    std::memset(job->FwDate, 0, sizeof job->FwDate);
    std::memcpy(job->FwDate, image + kBridgeDateOffset, 4);

    // The bridge keeps its own descriptor: read it before anything is erased.
    uint8_t cdb[6];
    BridgeBlockCdb(0xE4, kBridgeDescriptorOffset, cdb);
    if (!SendBridge(job, cdb, BridgeCommand::kIn, block, kBridgeBlockSize)) return 0;
    std::memcpy(image + kBridgeDescriptorOffset, block, kBridgeBlockSize);

    // The CRC covers the bytes before the descriptor only, so the descriptor copied in above does
    // not change it.
    const uint16_t crc = Crc16Usb7081(image, kBridgeDescriptorOffset);
    // Stored high byte first, unlike the EEPROM sum, then a byte holding the low 8 bits of the two
    // bytes' sum: a CRC of 0xB4C8 is stored as B4 C8 7C.
    image[kBridgeCrcOffset] = static_cast<uint8_t>(crc >> 8);
    image[kBridgeCrcOffset + 1] = static_cast<uint8_t>(crc);
    image[kBridgeCrcOffset + 2] =
        static_cast<uint8_t>(image[kBridgeCrcOffset] + image[kBridgeCrcOffset + 1]);
    SaveBridgeImage(job, image);

    for (const BridgeCommand& command : BridgePreparation()) {
        // Clears what the previous command sent or received, so that bytes beyond command.out go
        // out as zeros. Data read by these commands is not examined; only their success counts.
        std::memset(block, 0, sizeof block);
        std::copy(command.out.begin(), command.out.end(), block);
        const int ok = SendBridge(job, command.cdb, command.kind, block, command.length);
        // Entering programming mode answers nothing the update could use.
        const bool enter = command.cdb[1] == 0x06;
        if (!ok && !enter) return 0;
    }
    // The preparation ended with the chip erase, so all 896 blocks are written, the descriptor's
    // included.
    for (uint32_t b = 0; b < kBridgeBlocks; ++b) {
        const uint32_t address = b * kBridgeBlockSize;
        std::memcpy(block, image + address, kBridgeBlockSize);
        BridgeBlockCdb(0xE5, address, cdb);
        if (!SendBridge(job, cdb, BridgeCommand::kOut, block, kBridgeBlockSize)) return 0;
    }
    for (uint32_t b = 0; b < kBridgeBlocks; ++b) {
        const uint32_t address = b * kBridgeBlockSize;
        // Without this, a read that reported success but delivered nothing could pass on data left
        // from the block before, when two neighbouring blocks are alike.
        std::memset(block, 0, sizeof block);
        BridgeBlockCdb(0xE4, address, cdb);
        if (!SendBridge(job, cdb, BridgeCommand::kIn, block, kBridgeBlockSize)) return 0;
        if (std::memcmp(block, image + address, kBridgeBlockSize) != 0) return 0;
    }
    const uint8_t status[6] = {0xF3, 0x05, 0x01, 0x01, 0x00, 0x01};
    // Only the command's success is checked; the four bytes it returns are not looked at.
    if (!SendBridge(job, status, BridgeCommand::kIn, block, 4)) return 0;
    const uint8_t leave[6] = {0xF3, 0x00, 0x00, 0x00, 0x00, 0x00};
    if (!SendBridge(job, leave, BridgeCommand::kNone, nullptr, 0)) return 0;
    job->ErrorCode = 0;
    return 1;
}

int UpdateTesterThread(VRXTest7081* job) {
    job->ErrorCode = 0;
    job->StepCode = 0;
    job->PhaseCode = 0;
    TesterInitialStep(job);
    job->ErrorCode = 19;
    // Read once, so that a change of the setting during the update cannot mix the steps of two
    // tester kinds.
    const uint32_t kind = g_TesterType.load();
    if (kind == kTesterGenesys) {
        if (UpdateTester(job)) {
            job->TesterUpdated = 1;
            job->ErrorCode = 0;
        }
    } else {
        // The date is taken from the image before the update starts, so a failed update still has
        // it. An image too short for the field leaves FwDate as it was.
        if (kind == kTesterPlainDisk) {
            if (job->TesterImage1 && job->TesterImage1Size >= kTesterEepromDateOffset + 10) {
                std::memcpy(job->FwDate, job->TesterImage1.get() + kTesterEepromDateOffset, 10);
            }
        } else if (job->TesterImage2 && job->TesterImage2Size >= kTesterSdImageSize) {
            SdImageDate7081(job->TesterImage2.get(), job->FwDate);
        }
        // The SD card is written only after the EEPROM has passed, and a plain disk board passes
        // without it. Any kind other than Genesys and plain disk needs both stages.
        if (UpdateTesterEEPROM(job) && (kind == kTesterPlainDisk || UpdateTesterSD(job))) {
            job->TesterUpdated = 1;
            job->ErrorCode = 0;
        }
    }

    const int port = static_cast<int>(job->PortIndex) + 1;
    if (job->ListCtrl != nullptr) job->ListCtrl->ProgressDone(port);
    ReportPortResult7081(job, job->ErrorCode, job->SubCode);
    // Guards the two table writes below; a port index beyond them still gets its row and DoneFlag.
    if (job->PortIndex < static_cast<uint32_t>(kMaxPorts)) {
        PortStepCodes[job->PortIndex].store(job->StepCode);
        // The error, not the command phase: the exit code and the reports
        // read this table, and a failed update must not count as a pass.
        PortErrorCodes[job->PortIndex].store(job->ErrorCode);
    }
    // Raised last, after the result is in the row and the tables; keep it behind any further
    // result written here.
    job->DoneFlag = 1;
    return 0;
}
