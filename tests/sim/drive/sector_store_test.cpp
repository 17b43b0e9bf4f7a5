// The simulated media: what copy compare writes over a large area is kept
// compactly, and whatever is written, in whatever order and overlap, reads
// back exactly.
#include "sim/drive/sector_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSector = sim::kSectorSize;

void StampLba(uint8_t* sector, uint64_t lba) {
    for (int i = 0; i < 4; ++i) sector[508 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
}

// One copy-compare pattern over an area: the transfer buffer as the step
// fills it, and whether each sector carries its LBA (the random method).
struct PassCase {
    const char* name;
    std::function<void(Bytes& buffer)> fill;
    bool stamped;
    bool shuffled;  // chunks in random order, as the random method writes them
};

TEST(SectorStoreTest, CopyComparePassesOverALargeAreaAreKeptCompactlyAndReadBackExactly) {
    constexpr uint32_t kTransferSectors = 128;
    constexpr uint64_t kArea = 131072 + 37;  // 64 MiB and a short last transfer
    const PassCase cases[] = {
        {"one byte value", [](Bytes& b) { std::fill(b.begin(), b.end(), 0xA5); }, false, false},
        {"0-255", [](Bytes& b) { std::iota(b.begin(), b.end(), uint8_t{0}); }, false, false},
        {"a 1000-byte file repeated over the buffer",
         [](Bytes& b) {
             for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i % 1000) * 13);
         },
         false, false},
        {"random method: LBA stamps, chunks in random order",
         [](Bytes& b) { std::fill(b.begin(), b.end(), 0x55); }, true, true},
        {"random method over a repeated file",
         [](Bytes& b) {
             for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i % 700) * 3);
         },
         true, true},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SectorStore store;
        // What an earlier pattern left, so that the pass overwrites a run.
        Bytes earlier(kTransferSectors * kSector, 0x11);
        for (uint64_t lba = 0; lba < kArea; lba += kTransferSectors) {
            store.Write(lba, std::min<uint64_t>(kTransferSectors, kArea - lba), earlier.data());
        }
        Bytes pattern(kTransferSectors * kSector);
        c.fill(pattern);
        const uint64_t chunks = (kArea + kTransferSectors - 1) / kTransferSectors;
        std::vector<uint64_t> order(chunks);
        std::iota(order.begin(), order.end(), 0);
        if (c.shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
        auto chunk = [&](uint64_t n, Bytes& buffer) {
            const uint64_t first = n * kTransferSectors;
            const uint64_t count = std::min<uint64_t>(kTransferSectors, kArea - first);
            buffer = pattern;
            if (c.stamped) {
                for (uint64_t s = 0; s < count; ++s) StampLba(&buffer[s * kSector], first + s);
            }
            return std::pair{first, count};
        };
        Bytes buffer;
        for (uint64_t n : order) {
            const auto [first, count] = chunk(n, buffer);
            store.Write(first, count, buffer.data());
        }
        EXPECT_LE(store.BytesHeld(), 4u * pattern.size());

        Bytes back(kTransferSectors * kSector);
        for (uint64_t n = 0; n < chunks; ++n) {
            const auto [first, count] = chunk(n, buffer);
            std::fill(back.begin(), back.end(), 0xEE);
            store.Read(first, count, back.data());
            ASSERT_EQ(std::memcmp(back.data(), buffer.data(), count * kSector), 0) << "chunk " << n;
        }
        // Nothing beyond the area was written.
        store.Read(kArea, 1, back.data());
        EXPECT_TRUE(
            std::all_of(back.begin(), back.begin() + kSector, [](uint8_t b) { return b == 0; }));
    }
}

// The random method writes its chunks in any order: until their neighbours
// come, they stand apart. Each must not keep a copy of the pattern of its
// own, or a pass half done over a large drive holds the area byte for byte.
TEST(SectorStoreTest, ChunksOfOnePatternWrittenApartShareOneCopyOfIt) {
    constexpr uint32_t kTransferSectors = 128;
    constexpr uint64_t kChunks = 256;
    struct Case {
        const char* name;
        std::function<void(Bytes& buffer)> fill;
        uint64_t held;  // the bytes one copy of the pattern takes
    };
    const Case cases[] = {
        {"one byte value", [](Bytes& b) { std::fill(b.begin(), b.end(), 0x55); }, kSector},
        {"a 1000-byte file repeated over the buffer",
         [](Bytes& b) {
             for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i % 1000) * 13);
         },
         kTransferSectors * kSector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pattern(kTransferSectors * kSector);
        c.fill(pattern);
        auto chunk = [&](uint64_t n) {
            Bytes buffer = pattern;
            for (uint64_t s = 0; s < kTransferSectors; ++s) {
                StampLba(&buffer[s * kSector], n * kTransferSectors + s);
            }
            return buffer;
        };
        sim::SectorStore store;
        // Every other chunk first: none touches another.
        for (uint64_t n = 0; n < kChunks; n += 2) {
            store.Write(n * kTransferSectors, kTransferSectors, chunk(n).data());
        }
        EXPECT_EQ(store.RunCount(), kChunks / 2);
        EXPECT_LE(store.BytesHeld(), c.held);
        for (uint64_t n = 1; n < kChunks; n += 2) {
            store.Write(n * kTransferSectors, kTransferSectors, chunk(n).data());
        }
        EXPECT_LE(store.BytesHeld(), c.held);
        Bytes back(kTransferSectors * kSector);
        for (uint64_t n : {uint64_t{0}, uint64_t{1}, kChunks / 2, kChunks - 1}) {
            store.Read(n * kTransferSectors, kTransferSectors, back.data());
            EXPECT_EQ(back, chunk(n)) << "chunk " << n;
        }
    }
}

// A model of the media as plain bytes, against which a long series of
// overlapping writes of every kind is checked sector by sector.
TEST(SectorStoreTest, OverlappingWritesOfEveryKindReadBackAsAPlainArrayWould) {
    constexpr uint64_t kSectors = 3000;
    Bytes model(kSectors * kSector, 0);
    sim::SectorStore store;
    std::mt19937 random(20260101);
    auto pick = [&](uint64_t n) {
        return std::uniform_int_distribution<uint64_t>(0, n - 1)(random);
    };
    for (int step = 0; step < 3000; ++step) {
        const uint64_t lba = pick(kSectors);
        const uint64_t count =
            std::min<uint64_t>(1 + pick(step % 7 == 0 ? 400 : 40), kSectors - lba);
        Bytes data(count * kSector);
        switch (pick(6)) {
            case 0:  // one value
                std::fill(data.begin(), data.end(), static_cast<uint8_t>(pick(4)));
                break;
            case 1:  // LBA stamps over one value
                std::fill(data.begin(), data.end(), static_cast<uint8_t>(pick(3)));
                for (uint64_t s = 0; s < count; ++s) StampLba(&data[s * kSector], lba + s);
                break;
            case 2:  // every byte different
                for (uint8_t& b : data) b = static_cast<uint8_t>(random());
                break;
            case 3:  // a short period of sectors
                for (size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<uint8_t>((i / kSector) % 3 + 1);
                break;
            case 4:  // one value, one sector off
                std::fill(data.begin(), data.end(), 2);
                data[pick(count) * kSector + pick(kSector)] ^= 0x40;
                break;
            default:  // LBA stamps, one of them wrong
                std::fill(data.begin(), data.end(), 1);
                for (uint64_t s = 0; s < count; ++s) StampLba(&data[s * kSector], lba + s);
                data[pick(count) * kSector + 511] ^= 0x01;
                break;
        }
        store.Write(lba, count, data.data());
        std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(lba * kSector));

        const uint64_t readAt = pick(kSectors);
        const uint64_t readCount = std::min<uint64_t>(1 + pick(600), kSectors - readAt);
        Bytes back(readCount * kSector, 0xEE);
        store.Read(readAt, readCount, back.data());
        ASSERT_TRUE(std::equal(back.begin(), back.end(),
                               model.begin() + static_cast<long>(readAt * kSector)))
            << "step " << step << ": read " << readAt << "+" << readCount;
    }
    Bytes all(kSectors * kSector);
    store.Read(0, kSectors, all.data());
    EXPECT_EQ(all, model);
}

TEST(SectorStoreTest, ASingleWrongSectorInsideAPatternRunStaysWrong) {
    sim::SectorStore store;
    Bytes run(256 * kSector, 0xAA);
    store.Write(1000, 256, run.data());
    store.Write(1256, 256, run.data());
    Bytes wrong(kSector, 0xAA);
    wrong[17] = 0xAB;
    store.Write(1300, 1, wrong.data());
    Bytes back(512 * kSector);
    store.Read(1000, 512, back.data());
    for (uint64_t s = 0; s < 512; ++s) {
        const Bytes& expected = s == 300 ? wrong : Bytes(kSector, 0xAA);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), back.begin() + s * kSector))
            << "sector " << 1000 + s;
    }
}

}  // namespace
