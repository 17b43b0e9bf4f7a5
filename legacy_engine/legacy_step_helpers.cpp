/*
 * Helpers that single steps of a legacy job call to read, show or log something. The flash-ID read
 * is repeated until the populated entries of a reply agree on one maker from a fixed table, and it
 * reports through its return value and the job's ErrorCode. The row and log writers only format
 * data they are handed. Return values differ in sense: the read and the row update give nonzero on
 * success, while the compare log gives 0.
 */
#include "legacy_engine/legacy_step_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devio/diagnostics.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"
#include "platform/fs.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"

namespace {

// Zero must stay out of this table: FlashMakersKnown looks up 0 when no entry named a maker and
// relies on that lookup failing.
constexpr uint8_t kKnownMakers[] = {0xEC, 0x98, 0xAD, 0x07, 0x2C, 0xB5,
                                    0x89, 0x45, 0x20, 0xC8, 0xC1, 0x9B};
constexpr int kFlashIdAttempts = 5;
constexpr uint32_t kFlashIdAttemptWaitMs = 1000;

// A single 0xFF among the four bytes makes the entry count as empty, so 98 FF 00 00 is skipped
// although its first byte is a listed maker.
bool EntryPopulated(const uint8_t* entry) {
    return entry[0] < 0xFF && entry[1] < 0xFF && entry[2] < 0xFF && entry[3] < 0xFF;
}

}  // namespace

bool IsKnownFlashMaker(uint8_t maker) {
    for (uint8_t known : kKnownMakers) {
        if (known == maker) return true;
    }
    return false;
}

bool FlashMakersKnown(const uint8_t* reply) {
    // Running code reads an empty entry as zeros, which name no maker. The
    // others must all name one and the same known maker: ORing them together
    // would let two different or unknown makers pass as a third, known one.
    uint8_t maker = 0;
    for (uint32_t i = 0; i < kFlashIdEntryCount; ++i) {
        const uint8_t* entry = reply + kFlashIdTableOffset + i * kFlashIdEntrySize;
        if (!EntryPopulated(entry) || entry[0] == 0) continue;
        // Entries starting 98 and 98 go on to the table lookup; 98 and 45 stop here although both
        // are listed.
        if (maker != 0 && entry[0] != maker) return false;
        maker = entry[0];
    }
    return IsKnownFlashMaker(maker);
}

int ReadFlashIdRetry7081(VRXTest7081* job, uint8_t* reply) {
    // Set before the first read and not cleared on success, so 87 stays in the job until the
    // caller stores another code.
    job->ErrorCode = 87;
    std::vector<uint8_t> own;
    if (reply == nullptr) {
        own.resize(kFlashIdReplySize);
        reply = own.data();
    }
    const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (int attempt = 0; attempt < kFlashIdAttempts; ++attempt) {
        // The wait comes before each read, the first included, so even an immediate answer takes a
        // second.
        VendorWait(kFlashIdAttemptWaitMs);
        if (!SCSICommandRead(job, block, reply, kFlashIdReplySize)) return 0;
        if (FlashMakersKnown(reply)) return 1;
    }
    return 0;
}

int ShowPortCapacity7081(VRXTest7081* job) {
    if (job->ListCtrl == nullptr) return 1;
    const int port = static_cast<int>(job->PortIndex) + 1;
    if (CapacityColumnIndex >= 1) {
        // 2048 sectors of 512 bytes make one MB, and the division drops the rest: 4095 sectors
        // show as 1 MB.
        job->ListCtrl->Cell(port, PortCell::kCapacity,
                            std::to_string(job->CapacitySectors / 2048) + " MB");
    }
    if (SerialColumnIndex >= 1) {
        // The length is bounded because a serial number may fill its array without a terminator.
        job->ListCtrl->Cell(
            port, PortCell::kSerial,
            std::string(job->SerialNumber, strnlen(job->SerialNumber, sizeof job->SerialNumber)));
    }
    // The pretest time goes where the list shows bad blocks.
    if (BadBlockColumnIndex >= 1) {
        job->ListCtrl->Cell(port, PortCell::kParameter, std::to_string(job->PretestSeconds));
    }
    return 1;
}

int LogFlashIdCompareFail(const uint8_t* flashIdBuffer, const uint8_t* expectedId,
                          const uint8_t* databaseId) {
    const std::string path = platform::fs::ProgramFolder() + "\\Log file\\CompareFailFlashID.txt";
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line,
                  "Initialization Flash ID:%02X,%02X,%02X,%02X,%02X,%02X\r\n\r\n", expectedId[0],
                  expectedId[1], expectedId[2], expectedId[3], expectedId[4], expectedId[5]);
    text += line;
    std::snprintf(line, sizeof line,
                  "Database selected Flash ID:%02X,%02X,%02X,%02X,%02X,%02X\r\n\r\n", databaseId[0],
                  databaseId[1], databaseId[2], databaseId[3], databaseId[4], databaseId[5]);
    text += line;
    text += "Flash ID Buffer:\r\n\r\n";
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 16; ++column) {
            std::snprintf(line, sizeof line, "%02X   ", flashIdBuffer[row * 16 + column]);
            text += line;
        }
        text += "\r\n";
    }
    FILE* file = platform::fs::OpenFile(path, "wb");
    if (file == nullptr) {
        g_LegacyLogWriteFailures.fetch_add(1);
        TraceLog("[LogFlashIdCompareFail]: can't write %s", path.c_str());
        return EOF;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close runs even after a short write, and its result counts too, because buffered bytes
    // may reach the disk only here.
    const int closed = std::fclose(file);
    if (!written || closed != 0) {
        g_LegacyLogWriteFailures.fetch_add(1);
        TraceLog("[LogFlashIdCompareFail]: can't write %s", path.c_str());
        return EOF;
    }
    return 0;
}

// 0x3A gives 3 - 10 = -7.
int8_t NibbleDifference(uint8_t value) {
    return static_cast<int8_t>((value >> 4) - (value & 0x0F));
}

bool FixtureWatchdogUsed7081() {
    return g_TesterType.load() == kTesterFixture || g_BridgeType != 0;
}

uint16_t FixtureWatchdogSeconds7081() {
    const int64_t seconds = 2 * static_cast<int64_t>(SettingFlags.TIMEOUT);
    // Clamping before the cast keeps a long time-out from wrapping: 40000 doubles to 80000 and is
    // armed as 65535, not 14464. A negative setting gives 0.
    return static_cast<uint16_t>(std::clamp<int64_t>(seconds, 0, 0xFFFF));
}
