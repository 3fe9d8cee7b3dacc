#pragma once
// Memory from the system where the standard library leaves out what matters
// for picture-sized blocks.
#include <cstddef>
#include <cstdint>

// A block for a picture's rows, to be freed with freePixelBlock; nullptr when
// the system has no memory for it. On Linux a block of 2 MiB and more is
// aligned to 2 MiB and asked to lie on huge pages: a fresh picture then costs
// a few page faults instead of one every 4 KiB, which costs more than writing
// its pixels. Elsewhere it is plain std::malloc.
std::uint8_t* allocatePixelBlock(std::size_t size);
void freePixelBlock(std::uint8_t* block) noexcept;

// Gives the memory that the allocator holds unused back to the system, so
// that a reading of the limits right after sees what the program really
// holds (Linux: malloc_trim; elsewhere nothing).
void giveFreedMemoryBack() noexcept;

// A monotonic clock in nanoseconds that costs next to nothing to read and is
// exact to a few milliseconds (Linux: CLOCK_MONOTONIC_COARSE; elsewhere
// std::chrono::steady_clock).
std::int64_t coarseClockNanoseconds() noexcept;
