// Throughput of the digest used for firmware images and packages.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "devio/shared_helpers.h"

namespace {

void BM_CalcSHA256(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> data(size);
    // Since 31 is odd, the pattern (7, 38, 69, ...) repeats only after 256 bytes.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    uint8_t digest[32];
    for (auto _ : state) {
        CalcSHA256(data.data(), static_cast<uint32_t>(size), digest);
        // This and the clobber below keep the compiler from dropping digest writes that nobody
        // reads.
        benchmark::DoNotOptimize(digest);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// Inputs of 4096 and 1048576 bytes, so fixed per-call cost weighs more in the first.
BENCHMARK(BM_CalcSHA256)->Arg(4 << 10)->Arg(1 << 20);

}  // namespace
