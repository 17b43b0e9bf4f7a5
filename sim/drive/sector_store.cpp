#include "sim/drive/sector_store.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "sim/drive/byte_order.h"

namespace sim {

namespace {

constexpr uint32_t kStampAt = kSectorSize - 4;

uint32_t Stamp(const uint8_t* sector) {
    return Be32(sector + kStampAt);
}

void PutStamp(uint8_t* sector, uint64_t lba) {
    PutBe32(sector + kStampAt, static_cast<uint32_t>(lba));
}

}  // namespace

const uint8_t* SectorStore::Run::Sector(uint64_t index) const {
    return block->data() + ((phase + index) % period) * kSectorSize;
}

bool SectorStore::Run::Holds(uint64_t index, uint64_t lba, const uint8_t* sector) const {
    const uint8_t* own = Sector(index);
    if (!stamped) return std::memcmp(own, sector, kSectorSize) == 0;
    return std::memcmp(own, sector, kStampAt) == 0 && Stamp(sector) == static_cast<uint32_t>(lba);
}

void SectorStore::Read(uint64_t lba, uint64_t count, uint8_t* out) const {
    const uint64_t end = lba + count;
    auto it = runs_.upper_bound(lba);
    if (it != runs_.begin()) --it;
    uint64_t at = lba;
    for (; at < end && it != runs_.end(); ++it) {
        const uint64_t first = it->first;
        const Run& run = it->second;
        if (first + run.count <= at) continue;
        if (first >= end) break;
        if (first > at) {  // never written: zeros
            std::memset(out + (at - lba) * kSectorSize, 0, (first - at) * kSectorSize);
            at = first;
        }
        const uint64_t stop = std::min(end, first + run.count);
        for (; at < stop; ++at) {
            uint8_t* sector = out + (at - lba) * kSectorSize;
            std::memcpy(sector, run.Sector(at - first), kSectorSize);
            if (run.stamped) PutStamp(sector, at);
        }
    }
    if (at < end) std::memset(out + (at - lba) * kSectorSize, 0, (end - at) * kSectorSize);
}

void SectorStore::Write(uint64_t lba, uint64_t count, const uint8_t* in) {
    if (count == 0) return;
    const uint64_t end = lba + count;
    Carve(lba, end);
    // A write that goes on with the content of the run just before it (the
    // next transfer of a pass) only lengthens that run.
    auto left = runs_.lower_bound(lba);
    if (left != runs_.begin()) {
        --left;
        Run& run = left->second;
        if (left->first + run.count == lba) {
            bool continues = true;
            for (uint64_t i = 0; i < count && continues; ++i) {
                continues = run.Holds(run.count + i, lba + i, in + i * kSectorSize);
            }
            if (continues) {
                run.count += count;
                MergeWithRight(left);
                return;
            }
        }
    }
    Run run = Encode(lba, count, in);
    // Chunks of one pattern written apart (the random method) share one
    // copy of it until their neighbours join them into one run.
    if (lastBlock_ && *lastBlock_ == *run.block) {
        run.block = lastBlock_;
    } else {
        lastBlock_ = run.block;
    }
    auto placed = runs_.emplace(lba, std::move(run)).first;
    MergeWithRight(placed);
    if (placed != runs_.begin()) MergeWithRight(std::prev(placed));
}

// The write as a run: one sector repeated when every sector is the same
// (apart from LBA stamps, when every sector carries its own), else the
// sectors as they are.
SectorStore::Run SectorStore::Encode(uint64_t lba, uint64_t count, const uint8_t* in) {
    bool stamped = true;
    for (uint64_t i = 0; i < count && stamped; ++i) {
        stamped = Stamp(in + i * kSectorSize) == static_cast<uint32_t>(lba + i);
    }
    // One sector carries its stamp by chance as often as by design; keep it
    // as it is.
    if (count == 1) stamped = false;
    const uint32_t compared = stamped ? kStampAt : kSectorSize;
    bool uniform = true;
    for (uint64_t i = 1; i < count && uniform; ++i) {
        uniform = std::memcmp(in, in + i * kSectorSize, compared) == 0;
    }
    Run run;
    run.count = count;
    run.period = uniform ? 1 : count;
    run.stamped = stamped;
    auto block = std::make_shared<std::vector<uint8_t>>(in, in + run.period * kSectorSize);
    if (stamped) {
        for (uint64_t i = 0; i < run.period; ++i) {
            std::memset(block->data() + i * kSectorSize + kStampAt, 0, 4);
        }
    }
    run.block = std::move(block);
    return run;
}

void SectorStore::Carve(uint64_t lba, uint64_t end) {
    auto it = runs_.upper_bound(lba);
    if (it != runs_.begin()) --it;
    while (it != runs_.end() && it->first < end) {
        const uint64_t first = it->first;
        const Run run = it->second;
        const uint64_t runEnd = first + run.count;
        if (runEnd <= lba) {
            ++it;
            continue;
        }
        it = runs_.erase(it);
        if (first < lba) {
            Run head = run;
            head.count = lba - first;
            runs_.emplace(first, std::move(head));
        }
        if (runEnd > end) {
            Run tail = run;
            tail.count = runEnd - end;
            tail.phase = (run.phase + (end - first)) % run.period;
            it = runs_.emplace(end, std::move(tail)).first;
            ++it;
        }
    }
}

// Whether `right`, starting where `left` ends, repeats the same content on.
bool SectorStore::Continues(const Run& left, const Run& right) {
    if (left.stamped != right.stamped || left.period != right.period ||
        (left.phase + left.count) % left.period != right.phase) {
        return false;
    }
    return left.block == right.block || *left.block == *right.block;
}

void SectorStore::MergeWithRight(std::map<uint64_t, Run>::iterator left) {
    auto right = std::next(left);
    if (right == runs_.end() || left->first + left->second.count != right->first ||
        !Continues(left->second, right->second)) {
        return;
    }
    left->second.count += right->second.count;
    runs_.erase(right);
}

uint64_t SectorStore::BytesHeld() const {
    std::unordered_set<const std::vector<uint8_t>*> blocks;
    uint64_t bytes = 0;
    for (const auto& [first, run] : runs_) {
        if (blocks.insert(run.block.get()).second) bytes += run.block->size();
    }
    return bytes;
}

}  // namespace sim
