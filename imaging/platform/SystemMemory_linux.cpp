#include "imaging/platform/SystemMemory.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <malloc.h>
#include <sys/mman.h>

std::uint8_t* allocatePixelBlock(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage) return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it, ordinary pages
    return static_cast<std::uint8_t*>(p);
}

void freePixelBlock(std::uint8_t* block) noexcept { std::free(block); }

void giveFreedMemoryBack() noexcept { malloc_trim(0); }

std::int64_t coarseClockNanoseconds() noexcept {
    // The coarse clock costs a few nanoseconds and is exact to a few milliseconds.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
