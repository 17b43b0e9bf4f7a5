// Copy compare and clean copy compare: data patterns written over the chosen
// area of the user data through plain sector writes, read back and compared.
// A step passes only on what it really compared: every mode compares, an
// unreadable or differing sector fails, and the port log names the LBA where
// the drive failed.
#include "engine/copy_compare.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

#include "devio/command_outcome.h"
#include "devio/shared_helpers.h"
#include "devio/transport.h"
#include "devio/vendor.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "engine/worker.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "settings/copy_compare_patterns.h"
#include "state/key_fields.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kSizeUnitSectors = 10ull * 1024 * 1024 / kSector;
constexpr uint32_t kPatternAllBytesValue = 256;
static_assert(kNoPatternValue == static_cast<uint32_t>(kNoPattern),
              "the run's record carries the reader's no-pattern mark");
constexpr uint32_t kStampAt = 508;

std::unique_ptr<uint8_t[]> ZeroedBuffer(size_t bytes) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
}

// One step's run over the area.
struct Pass {
    VRXTest* test = nullptr;
    bool clean = false;
    const char* name = "";    // "Copy Compare" / "Clean Copy Compare"
    const char* prefix = "";  // of the progress and debug texts
    bool random = false;
    int mode = 0;
    uint64_t area = 0;
    uint32_t lbaCount = 1;
    uint8_t* pattern = nullptr;
    uint8_t* read = nullptr;
    uint64_t patternCount = 0;  // differing bytes of the running pattern
    char character = '0';
    std::string shown;  // the progress text last put in the status cell
};

// The progress texts: the sequential write's has a blank the others lack.
enum class Phase { kWriteSequential, kWriteRandom, kRead };

void Progress(Pass& p, Phase phase, uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    char text[96];
    switch (phase) {
        case Phase::kWriteSequential:
            std::snprintf(text, sizeof text, "%s [ Write ( %3d %% )]", p.prefix, percent);
            break;
        case Phase::kWriteRandom:
            std::snprintf(text, sizeof text, "%s [ Write( %3d %% )]", p.prefix, percent);
            break;
        case Phase::kRead:
            std::snprintf(text, sizeof text, "%s [ Read( %3d %% )]", p.prefix, percent);
            break;
    }
    if (p.shown == text) return;
    p.shown = text;
    ShowStatus(p.test, text);
}

// After a failed read of several sectors: the first one that cannot be read
// alone, into the port log, so that the engineer sees which sector failed.
void LocateUnreadableSector(Pass& p, uint32_t lba, uint32_t sectors) {
    if (sectors < 2) return;
    CmdStatus status{};
    for (uint32_t s = 0; s < sectors; ++s) {
        if (!ReadSectors(&status, p.test->image.driveHandle, lba + s, p.read, kSector,
                         kCopyCompareTimeoutSeconds, p.test->transport)) {
            PortLogF(p.test, "[%s]: unreadable sector at LBA %" PRIu32 "\r\n", p.name, lba + s);
            return;
        }
    }
}

// One transfer with its tries. 1 done; 0 failed with the step's codes set.
int Transfer(Pass& p, Phase phase, uint32_t lba, uint32_t sectors, uint64_t before, uint64_t after,
             uint64_t total) {
    VRXTest* test = p.test;
    const bool write = phase != Phase::kRead;
    const uint32_t bytes = sectors * kSector;
    CmdStatus status{};
    for (int attempt = 1;; ++attempt) {
        int ok;
        if (write) {
            ok = WriteSectors(&status, test->image.driveHandle, lba, p.pattern, bytes,
                              kCopyCompareTimeoutSeconds, test->transport);
        } else {
            std::memset(p.read, 0, bytes);
            ok = ReadSectors(&status, test->image.driveHandle, lba, p.read, bytes,
                             kCopyCompareTimeoutSeconds, test->transport);
        }
        Progress(p, phase, ok ? after : before, total);
        if (ok) return 1;
        // A drive that stopped answering or left the bus is not tried again
        // by copy compare; the clean pass tries every transfer six times.
        const bool stopped = DriveStoppedAnswering(status);
        const bool gone = stopped && !p.clean;
        if (!gone && attempt < kCopyCompareTries) continue;
        platform::debug::OutputDebugStringF("%s %s Fail!", p.prefix, write ? "Write" : "Read");
        PortLogF(test,
                 "[%s]: %s fail at LBA %" PRIu32 " (%" PRIu32
                 " sectors), pattern '%c', system error %" PRIu32 ", %d tries\r\n",
                 p.name, write ? "write" : "read", lba, sectors, p.character, status.systemError,
                 attempt);
        if (!write && !stopped) LocateUnreadableSector(p, lba, sectors);
        test->errorCode = write ? kErrCopyWrite : kErrCopyRead;
        test->commandStatusValue =
            static_cast<int32_t>(gone ? status.systemError : status.errorClass);
        return 0;
    }
}

// Compares a transfer read back. 0 when the step fails here.
int Compare(Pass& p, uint32_t lba, uint32_t sectors) {
    const size_t bytes = static_cast<size_t>(sectors) * kSector;
    if (std::memcmp(p.pattern, p.read, bytes) == 0) return 1;
    const size_t at = FirstDifferingByte(p.pattern, p.read, bytes);
    const uint32_t badLba = lba + static_cast<uint32_t>(at / kSector);
    if (p.mode == 0) {
        // A failed compare shows at least one differing byte in the count.
        p.test->image.compareFailCount = 1;
        platform::debug::OutputDebugString(!p.clean   ? "CopyCompare Compare Fail!"
                                           : p.random ? "Clear CopyCompare Compare Fail!"
                                                      : "Clean CopyCompare Compare Fail!");
        PortLogF(p.test,
                 "[%s]: compare fail at LBA %" PRIu32
                 " byte %zu, pattern '%c': wrote 0x%02X, read 0x%02X\r\n",
                 p.name, badLba, at % kSector, p.character, p.pattern[at], p.read[at]);
        return StepFail(p.test, kErrCopyCompare);
    }
    if (p.patternCount == 0) {
        PortLogF(p.test,
                 "[%s]: first difference at LBA %" PRIu32
                 " byte %zu, pattern '%c': wrote 0x%02X, read 0x%02X\r\n",
                 p.name, badLba, at % kSector, p.character, p.pattern[at], p.read[at]);
    }
    p.patternCount += CountDifferingBytes(p.pattern + at, p.read + at, bytes - at);
    return 1;
}

int Sequential(Pass& p) {
    for (uint64_t pos = 0; pos < p.area; pos += p.lbaCount) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(p.lbaCount, p.area - pos));
        if (CheckPortTimeout(p.test)) return 0;
        const uint32_t lba = static_cast<uint32_t>(pos);
        if (!Transfer(p, Phase::kWriteSequential, lba, n, pos, pos + n, p.area)) return 0;
    }
    for (uint64_t pos = 0; pos < p.area; pos += p.lbaCount) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(p.lbaCount, p.area - pos));
        if (CheckPortTimeout(p.test)) return 0;
        const uint32_t lba = static_cast<uint32_t>(pos);
        if (!Transfer(p, Phase::kRead, lba, n, pos, pos + n, p.area)) return 0;
        if (!Compare(p, lba, n)) return 0;
    }
    return 1;
}

int Random(Pass& p) {
    const uint64_t count = CopyCompareChunkCount(p.area, p.lbaCount);
    if (count == 0) return 1;
    std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[count]);
    if (!table) return StepFail(p.test, kErrPatternAlloc);
    FillCopyCompareOrder(table.get(), count, static_cast<uint64_t>(p.test->image.port));
    for (uint64_t i = 0; i < count; ++i) {
        const CopyCompareChunk chunk = CopyCompareChunkAt(p.area, p.lbaCount, table[i]);
        StampCopyCompareSectors(p.pattern, chunk.sectors, chunk.lba);
        if (CheckPortTimeout(p.test)) return 0;
        if (!Transfer(p, Phase::kWriteRandom, chunk.lba, chunk.sectors, i, i + 1, count)) return 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const CopyCompareChunk chunk = CopyCompareChunkAt(p.area, p.lbaCount, table[i]);
        if (CheckPortTimeout(p.test)) return 0;
        if (!Transfer(p, Phase::kRead, chunk.lba, chunk.sectors, i, i + 1, count)) return 0;
        StampCopyCompareSectors(p.pattern, chunk.sectors, chunk.lba);
        if (!Compare(p, chunk.lba, chunk.sectors)) return 0;
    }
    return 1;
}

int32_t SaturatedCount(uint64_t count) {
    return static_cast<int32_t>(std::min<uint64_t>(count, INT32_MAX));
}

int RunCopyCompare(VRXTest* test, bool clean) {
    const char* name = clean ? "Clean Copy Compare" : "Copy Compare";
    BeginStep(test, name);
    PortLogF(test, "[%s]: Start\r\n", name);
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;

    PortImageRecord& settings = test->image;
    const uint32_t capacity = GetBigEndian32(reply + kFlashIdCapacityAt);
    const uint64_t area = CopyCompareArea(settings, capacity);
    PortLogF(test, "[%s]: area %" PRIu64 " of %" PRIu32 " sectors\r\n", name, area, capacity);
    settings.compareFailCount = 0;
    // Settings that ask for an area on a drive that reports no sectors (its
    // user area is not mapped): nothing can be compared, and that is no pass.
    const bool areaAsked = settings.copyCompareType == 0 ? settings.copyComparePercentage > 0
                                                         : settings.copyCompareSize > 0;
    if (capacity == 0 && areaAsked) {
        PortLogF(test, "[%s]: the drive reports no capacity\r\n", name);
        return StepFail(test, kErrCardSize);
    }
    if (clean && area == 0) return 1;

    const uint32_t lbaCount = CopyCompareLbaCount(settings.lbaCount);
    if (static_cast<int64_t>(lbaCount) != settings.lbaCount) {
        PortLogF(test, "[%s]: LBA count %" PRId32 " taken as %" PRIu32 "\r\n", name,
                 settings.lbaCount, lbaCount);
    }
    const size_t bytes = static_cast<size_t>(lbaCount) * kSector;
    std::unique_ptr<uint8_t[]> pattern = ZeroedBuffer(bytes);
    std::unique_ptr<uint8_t[]> read = ZeroedBuffer(bytes);
    if (!pattern || !read) return StepFail(test, kErrBufferAlloc);

    // Characters that name no pattern the configuration defines are left
    // out, as the settings dialog leaves them out, and said in the port's
    // log. An empty order means pattern 0, as the configuration reads it.
    const ParsedPatternOrder parsed = ParsePatternOrder(settings.patternOrder, [&](int k) {
        return k < kCopyPatternCount && settings.patternValues[k] != kNoPatternValue;
    });
    for (const std::string& line : parsed.refused) {
        PortLogF(test, "[%s]: %s\r\n", name, line.c_str());
    }
    std::string order = PatternOrderText(parsed.patterns);
    if (order.empty()) order = "0";
    if (clean) order.resize(1);

    Pass p;
    p.test = test;
    p.clean = clean;
    p.name = name;
    p.prefix = clean ? "Clean CopyCompare" : "CopyCompare";
    p.random = settings.copyCompareMethod != 0;
    p.mode = CopyCompareMode(settings.compareFailMode);
    p.area = area;
    p.lbaCount = lbaCount;
    p.pattern = pattern.get();
    p.read = read.get();
    uint64_t total = 0;
    uint8_t lastValue = 0;
    for (char character : order) {
        EngineSleep(1000);
        p.patternCount = 0;
        p.character = character;
        std::memset(p.pattern, 0, bytes);
        const uint32_t error =
            FillCopyComparePattern(settings, character, p.pattern, bytes, &lastValue);
        if (error != 0) {
            PortLogF(test, "[%s]: pattern '%c' has no usable file\r\n", name, character);
            return StepFail(test, error);
        }
        if (clean) std::memset(p.pattern, 0, bytes);
        if (!(p.random ? Random(p) : Sequential(p))) return 0;
        if (p.patternCount != 0) {
            PortLogF(test, "[%s]: pattern '%c': %" PRIu64 " differing bytes\r\n", name, character,
                     p.patternCount);
        }
        total += p.patternCount;
        if (p.mode == 1) settings.compareFailCount = SaturatedCount(total);
        if (p.mode == 2 && p.patternCount == 0) {
            settings.compareFailCount = 0;
            return 1;
        }
    }
    if (total != 0) {
        // Mode 2 passes on a pattern that compared clean; when none did, the
        // drive failed every pattern and fails as mode 1 does.
        settings.compareFailCount = SaturatedCount(total);
        return StepFail(test, kErrCopyCompareBytes);
    }
    return 1;
}

}  // namespace

uint64_t CopyCompareArea(const PortImageRecord& settings, uint32_t capacity) {
    uint64_t area;
    if (settings.copyCompareType == 0) {
        const uint64_t percent = static_cast<uint64_t>(std::max(settings.copyComparePercentage, 0));
        area = capacity * percent / 100;
    } else {
        area = static_cast<uint64_t>(std::max(settings.copyCompareSize, 0)) * kSizeUnitSectors;
    }
    return std::min<uint64_t>(area, capacity);
}

uint32_t CopyCompareLbaCount(int32_t lbaCount) {
    if (lbaCount < 1 || lbaCount > static_cast<int32_t>(kCopyCompareMaxLbaCount)) {
        return kCopyCompareMaxLbaCount;
    }
    return static_cast<uint32_t>(lbaCount);
}

int CopyCompareMode(int32_t mode) {
    return mode == 0 || mode == 1 ? mode : 2;
}

uint64_t CopyCompareChunkCount(uint64_t area, uint32_t lbaCount) {
    if (lbaCount == 0) return 0;
    return area / lbaCount + (area % lbaCount != 0 ? 1 : 0);
}

CopyCompareChunk CopyCompareChunkAt(uint64_t area, uint32_t lbaCount, uint64_t chunk) {
    const uint64_t start = chunk * lbaCount;
    const uint64_t sectors = start >= area ? 0 : std::min<uint64_t>(lbaCount, area - start);
    return {static_cast<uint32_t>(start), static_cast<uint32_t>(sectors)};
}

void FillCopyCompareOrder(uint32_t* table, uint64_t count, uint64_t seed) {
    for (uint64_t i = 0; i < count; ++i) table[i] = static_cast<uint32_t>(i);
    std::mt19937_64 generator(seed);
    for (uint64_t i = count; i > 1; --i) {
        const uint64_t j = generator() % i;
        std::swap(table[i - 1], table[j]);
    }
}

void StampCopyCompareSectors(uint8_t* buffer, uint32_t sectors, uint32_t firstLba) {
    for (uint32_t j = 0; j < sectors; ++j) {
        uint8_t* at = buffer + static_cast<size_t>(j) * kSector + kStampAt;
        const uint32_t value = firstLba + j;
        at[0] = static_cast<uint8_t>(value >> 24);
        at[1] = static_cast<uint8_t>(value >> 16);
        at[2] = static_cast<uint8_t>(value >> 8);
        at[3] = static_cast<uint8_t>(value);
    }
}

uint32_t FillCopyComparePattern(const PortImageRecord& settings, char character, uint8_t* buffer,
                                size_t size, uint8_t* lastValue) {
    const uint32_t* values = settings.patternValues;
    auto fill = [&](uint32_t value) { std::memset(buffer, static_cast<uint8_t>(value), size); };
    switch (character) {
        case '0':
            if (values[0] == kPatternAllBytesValue) {
                for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(i);
            }
            return 0;
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case 'C': {
            const int index = character == 'C' ? 12 : character - '0';
            *lastValue = static_cast<uint8_t>(values[index]);
            fill(*lastValue);
            return 0;
        }
        // The settings dialog offers patterns 13 and 14 too; they fill with
        // their own values.
        case 'D':
            fill(values[13]);
            return 0;
        case 'E':
            fill(values[14]);
            return 0;
        case '9':
        case 'A':
        case 'B':
            break;
        default:
            fill(*lastValue);
            return 0;
    }
    char key[16];
    std::snprintf(key, sizeof key, "Customize%d", character == '9' ? 1 : character - 'A' + 2);
    const std::string chosen =
        keys::ConfigReading(settings.configPath)
            .Text(*keys::FindField(keys::FileKind::kConfig, "CopyCmpPattern", key));
    char path[kPathChars] = {};
    std::snprintf(path, sizeof path, "%s", chosen.c_str());
    if (path[0] == '\0') return kErrCustomOpen;
    FILE* file = platform::fs::OpenFile(path, "rb");
    if (file == nullptr) return kErrCustomOpen;
    // Only the first buffer's worth of the file is ever used.
    const size_t got = std::fread(buffer, 1, size, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // An empty file has no pattern to repeat.
    if (failed || got == 0) return kErrCustomOpen;
    for (size_t at = got; at < size; at += got) {
        std::memcpy(buffer + at, buffer, std::min(got, size - at));
    }
    return 0;
}

size_t FirstDifferingByte(const uint8_t* a, const uint8_t* b, size_t n) {
    // Equal stretches go by in large steps, then in small ones up to the byte.
    size_t i = 0;
    for (size_t block : {size_t{4096}, size_t{64}}) {
        while (i + block <= n && std::memcmp(a + i, b + i, block) == 0) i += block;
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) return i;
    }
    return n;
}

uint64_t CountDifferingBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    if (n == 0 || std::memcmp(a, b, n) == 0) return 0;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        const uint64_t d = x ^ y;
        // The high bit of each byte of d that is not zero.
        const uint64_t nonZero = (((d & kLow7) + kLow7) | d) & kHigh;
        count += static_cast<uint64_t>(std::popcount(nonZero));
    }
    for (; i < n; ++i) count += a[i] != b[i] ? 1 : 0;
    return count;
}

int DoCopyCompare(VRXTest* test, int) {
    return RunCopyCompare(test, false);
}

int DoCleanCopyCompare(VRXTest* test, int) {
    return RunCopyCompare(test, true);
}
