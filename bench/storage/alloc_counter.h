// Counts the program's heap allocations (operator new), for benchmarks that
// must show a path allocation-free.
#pragma once

#include <cstdint>

namespace bench {
uint64_t AllocationCount();
}
