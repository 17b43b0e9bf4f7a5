#include "legacy_engine/legacy_copy_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "legacy_engine/legacy_commands.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_results.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/legacy_state.h"

using platform::debug::OutputDebugStringF;

namespace {

constexpr uint32_t kSector = 512;
constexpr uint64_t kSectorsPer10MiB = 20480;
constexpr int kAttempts = 6;
constexpr uint32_t kPassWaitMs = 1000;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;
// The longest chunk one transfer's 32-bit byte count can carry.
constexpr uint64_t kMostChunkSectors = 0xFFFFFFFFu / kSector;

// What tells the two steps apart: their names and their codes.
struct Variant {
    const char* name;  // status text and the stem of the progress texts
    uint32_t flashIdFailed, buffersFailed, fileNotOpened, fileBufferFailed, tableFailed;
    uint32_t writeFailed, readFailed, differenceStop, differencesCounted;
    bool clean;
};
constexpr Variant kCopyCompare = {"CopyCompare", 11, 12, 1, 13, 14, 2, 3, 4, 5, false};
constexpr Variant kCleanCopyCompare = {"Clean CopyCompare", 15, 16, 6, 17, 18, 7, 8, 9, 10, true};

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

class CopyCompareRun {
  public:
    CopyCompareRun(VRXTest7081* job, const Variant& v) : job_(job), v_(v) {}

    int Run();

  private:
    int Fail(uint32_t subCode, uint32_t detailCode) {
        job_->SubCode = subCode;
        job_->DetailCode = detailCode;
        return 0;
    }
    bool FillPattern(char c);
    bool LoadPatternFile(int index);
    void Stamp(uint64_t firstLba);
    void Progress(const char* phase, uint64_t done, uint64_t total);
    // 1 done, 0 failed (codes set).
    int Transfer(bool write, uint64_t lba, uint32_t sectors);
    // Counts the differences of the first sectors of the chunk; false when
    // the step must stop at the first one. The line a difference leaves is
    // the step's own in order, the copy compare's in random order (the clean
    // step's random walk says "CopyCompare" as well).
    bool Compare(uint32_t sectors, bool random);
    int SequentialPass();
    int RandomPass();
    uint32_t ChunkLength(uint64_t chunk) const;

    VRXTest7081* job_;
    const Variant& v_;
    uint64_t total_ = 0;
    uint64_t chunkSectors_ = 0;
    uint64_t chunks_ = 0;
    std::vector<uint8_t> pattern_;
    std::vector<uint8_t> read_;
    std::vector<uint64_t> order_;
    uint8_t fill_ = 0;  // a pattern string opening with no fill character writes zeros
    uint64_t passDifferences_ = 0;
    std::string shown_;
};

void CopyCompareRun::Progress(const char* phase, uint64_t done, uint64_t total) {
    if (StatusColumnIndex < 1 || job_->ListCtrl == nullptr) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s [ %s( %3d %% )]", v_.name, phase,
                  static_cast<int>(total == 0 ? 0 : done * 100 / total));
    if (text == shown_) return;
    shown_ = text;
    job_->ListCtrl->Status(static_cast<int>(job_->PortIndex) + 1, shown_, kLegacyStatusColor);
}

bool CopyCompareRun::LoadPatternFile(int index) {
    char key[16];
    std::snprintf(key, sizeof key, "Customize%d", index);
    const std::string config =
        platform::fs::ProgramFolder() + "\\Config\\" +
        std::string(job_->ConfigName, strnlen(job_->ConfigName, sizeof job_->ConfigName)) + ".ini";
    char path[1024] = {};
    std::snprintf(path, sizeof path, "%s",
                  keys::ConfigReading(config)
                      .Text(keys::Declared(keys::FileKind::kConfig, "CopyCmpPattern", key))
                      .c_str());
    FILE* file = path[0] != '\0' ? platform::fs::OpenFile(path, "rb") : nullptr;
    if (file == nullptr) {
        Fail(v_.fileNotOpened, 1);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        uint8_t piece[4096];
        size_t n = 0;
        while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) {
            bytes.insert(bytes.end(), piece, piece + n);
        }
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        Fail(v_.fileBufferFailed, 0);
        return false;
    }
    std::fclose(file);
    // The file repeats from the buffer's start until the chunk is full; an
    // empty file leaves the chunk zero rather than repeating nothing forever.
    if (bytes.empty()) return true;
    for (size_t at = 0; at < pattern_.size(); at += bytes.size()) {
        std::memcpy(pattern_.data() + at, bytes.data(),
                    std::min(bytes.size(), pattern_.size() - at));
    }
    return true;
}

bool CopyCompareRun::FillPattern(char c) {
    std::fill(pattern_.begin(), pattern_.end(), 0);
    if (c == '0') {
        if (job_->CopyCompareTable[0] == 256) {
            for (size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<uint8_t>(i);
        }
        fill_ = 0;
    } else if ((c >= '1' && c <= '8') || c == 'C') {
        fill_ = static_cast<uint8_t>(job_->CopyCompareTable[c == 'C' ? 12 : c - '0']);
        std::fill(pattern_.begin(), pattern_.end(), fill_);
    } else if (c == '9' || c == 'A' || c == 'B') {
        if (!LoadPatternFile(c == '9' ? 1 : c - 'A' + 2)) return false;
    } else {
        std::fill(pattern_.begin(), pattern_.end(), fill_);
    }
    if (v_.clean) std::fill(pattern_.begin(), pattern_.end(), 0);
    return true;
}

// Bytes 508-511 of every sector of the chunk carry the sector's own LBA
// (32 bits, high byte first), so that a sector that lands elsewhere shows.
void CopyCompareRun::Stamp(uint64_t firstLba) {
    for (size_t s = 0; s * kSector < pattern_.size(); ++s) {
        const auto lba = static_cast<uint32_t>(firstLba + s);
        uint8_t* at = pattern_.data() + s * kSector + 508;
        at[0] = static_cast<uint8_t>(lba >> 24);
        at[1] = static_cast<uint8_t>(lba >> 16);
        at[2] = static_cast<uint8_t>(lba >> 8);
        at[3] = static_cast<uint8_t>(lba);
    }
}

int CopyCompareRun::Transfer(bool write, uint64_t lba, uint32_t sectors) {
    const uint32_t bytes = sectors * kSector;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (CheckPortTimeout7081(job_)) return 0;
        const int ok = write ? WriteSectorsC2(job_, lba, pattern_.data(), bytes, kWrite10)
                             : ReadSectorsC2(job_, lba, read_.data(), bytes, kRead10);
        if (ok) return 1;
    }
    OutputDebugStringF("%s %s Fail!", v_.name, write ? "Write" : "Read");
    return Fail(write ? v_.writeFailed : v_.readFailed, write ? 2 : 3);
}

bool CopyCompareRun::Compare(uint32_t sectors, bool random) {
    // Only what was transferred: a short last chunk is not held against the
    // rest of the pattern buffer.
    const size_t bytes = static_cast<size_t>(sectors) * kSector;
    uint64_t differences = 0;
    for (size_t i = 0; i < bytes; ++i) differences += read_[i] != pattern_[i];
    if (differences == 0) return true;
    if (job_->CopyCompareA == 0) {
        job_->CopyCompareB = 1;
        OutputDebugStringF("%s Compare Fail!", random ? "CopyCompare" : v_.name);
        Fail(v_.differenceStop, 4);
        return false;
    }
    passDifferences_ += differences;
    return true;
}

uint32_t CopyCompareRun::ChunkLength(uint64_t chunk) const {
    const uint64_t first = chunk * chunkSectors_;
    return static_cast<uint32_t>(std::min(chunkSectors_, total_ - first));
}

int CopyCompareRun::SequentialPass() {
    for (uint64_t lba = 0; lba < total_; lba += chunkSectors_) {
        const uint32_t sectors = static_cast<uint32_t>(std::min(chunkSectors_, total_ - lba));
        const int ok = Transfer(true, lba, sectors);
        Progress("Write ", lba, total_);
        if (!ok) return 0;
    }
    for (uint64_t lba = 0; lba < total_; lba += chunkSectors_) {
        const uint32_t sectors = static_cast<uint32_t>(std::min(chunkSectors_, total_ - lba));
        std::fill(read_.begin(), read_.end(), 0);
        const int ok = Transfer(false, lba, sectors);
        Progress("Read", lba, total_);
        if (!ok || !Compare(sectors, false)) return 0;
    }
    return 1;
}

int CopyCompareRun::RandomPass() {
    // A shuffle of the chunk numbers: every chunk once, in a time that does
    // not depend on luck or on the generator's range.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::iota(order_.begin(), order_.end(), uint64_t{0});
    std::shuffle(order_.begin(), order_.end(), generator);
    for (uint64_t j = 0; j < chunks_; ++j) {
        const uint64_t chunk = order_[j];
        Stamp(chunk * chunkSectors_);
        const int ok = Transfer(true, chunk * chunkSectors_, ChunkLength(chunk));
        Progress("Write", j, chunks_);
        if (!ok) return 0;
    }
    for (uint64_t j = 0; j < chunks_; ++j) {
        const uint64_t chunk = order_[j];
        std::fill(read_.begin(), read_.end(), 0);
        const int ok = Transfer(false, chunk * chunkSectors_, ChunkLength(chunk));
        Progress("Read", j, chunks_);
        if (!ok) return 0;
        Stamp(chunk * chunkSectors_);
        if (!Compare(ChunkLength(chunk), true)) return 0;
    }
    return 1;
}

int CopyCompareRun::Run() {
    job_->SubCode = 0;
    job_->DetailCode = 0;
    job_->ErrorCode = 128;
    job_->Lun = 0;
    SetPortStatusText7081(job_, v_.name);

    uint8_t flashId[1024] = {};
    if (!ReadFlashID7081(job_, flashId, 0)) return Fail(v_.flashIdFailed, job_->DetailCode);
    if (job_->CopyCompareFixedSize != 0) {
        total_ = uint64_t{job_->CopyCompareSize} * kSectorsPer10MiB;
    } else {
        total_ = uint64_t{Be32(flashId + 20)} * job_->CopyComparePercent / 100;
    }
    chunkSectors_ = job_->CopyCompareSectors;
    const bool random = job_->CopyCompareEnable2 != 0;
    // A chunk of nothing, or an area of nothing, cannot be walked: a compare
    // that touched no sector must not pass.
    if (chunkSectors_ == 0 || chunkSectors_ > kMostChunkSectors || total_ == 0) {
        return Fail(v_.buffersFailed, 0);
    }
    chunks_ = (total_ + chunkSectors_ - 1) / chunkSectors_;
    try {
        pattern_.assign(chunkSectors_ * kSector, 0);
        read_.assign(chunkSectors_ * kSector, 0);
    } catch (const std::bad_alloc&) {
        return Fail(v_.buffersFailed, 0);
    }
    job_->CopyCompareB = 0;
    if (random) {
        try {
            order_.assign(chunks_, 0);
        } catch (const std::bad_alloc&) {
            return Fail(v_.tableFailed, 0);
        }
    }

    bool counted = false;
    for (char c : job_->RecordText) {
        VendorWait(kPassWaitMs);
        passDifferences_ = 0;
        if (!FillPattern(c)) return 0;
        if (!(random ? RandomPass() : SequentialPass())) return 0;
        // Differences in any pass fail the drive, whichever way they are
        // counted: a drive that once gave back wrong data is not sound.
        if (passDifferences_ != 0) {
            OutputDebugStringF("CopyCompare Compare Fail!");
            job_->CopyCompareB += static_cast<uint32_t>(
                std::min<uint64_t>(passDifferences_, 0xFFFFFFFFu - job_->CopyCompareB));
            counted = true;
        } else if (job_->CopyCompareA == 2) {
            break;
        }
    }
    if (counted) return Fail(v_.differencesCounted, 5);
    return 1;
}

}  // namespace

int DoCopyCompare7081(VRXTest7081* job) {
    return CopyCompareRun(job, kCopyCompare).Run();
}

int DoCleanCopyCompare7081(VRXTest7081* job) {
    return CopyCompareRun(job, kCleanCopyCompare).Run();
}
