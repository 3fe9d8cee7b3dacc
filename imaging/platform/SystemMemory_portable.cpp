/*
 * Fallbacks for any system: blocks come from std::malloc with no alignment or page hint, nothing
 * is given back, and the clock reads std::chrono::steady_clock.
 */
#include "imaging/platform/SystemMemory.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

std::uint8_t* allocatePixelBlock(std::size_t size) {
    // A zero size still asks for one byte.
    return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
}

void freePixelBlock(std::uint8_t* block) noexcept { std::free(block); }

void giveFreedMemoryBack() noexcept {}

std::int64_t coarseClockNanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
