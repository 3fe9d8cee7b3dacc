#pragma once
// The memory check: a block that grows with the picture, the window or the
// number of kept states is refused with "Out of system resources" before it
// is allocated, instead of the kernel killing the process when the block's
// pages are touched (a large allocation on Linux usually succeeds whatever
// the limit). Blocks of every size are checked, so that many small ones (the
// rows each Keep adds) cannot add up unseen.
//
// Reading the limits (platform/MemoryLimits.h) takes several system calls, too much
// for every block. They are read again once a few megabytes were checked
// since the last reading, or a second has passed; in between, a block must
// fit in what was available at the last reading less what was checked since,
// with room to spare for the rest of the program. A reading takes in the
// blocks checked before it, as the limits count what the process has
// touched: a block is taken to be written soon after its check. A block
// is refused only when a fresh reading, after giving the system back the
// memory the program freed, confirms it. A check between readings costs a
// few atomic operations; checks may come from any thread.
//
// Besides, the budget keeps a running total of the bytes the program holds in
// charged blocks (MemoryCharge).
#include "imaging/platform/MemoryLimits.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class MemoryBudget {
public:
    explicit MemoryBudget(MemorySources sources = {});
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Fails with "Out of system resources" unless `bytes` more fit. For a
    // block held a short while; a block held longer is charged instead.
    void check(std::uint64_t bytes);
    // Checks `bytes` and counts them as held until release.
    void charge(std::uint64_t bytes);
    void release(std::uint64_t bytes) noexcept;
    // The bytes held in charged blocks now.
    std::uint64_t held() const noexcept { return held_.load(std::memory_order_relaxed); }

    // How often the limits were read so far.
    std::uint64_t readings() const noexcept { return readings_.load(std::memory_order_relaxed); }

    // Makes every later check also refuse a block larger than `bytes` (0: no
    // such bound).
    void setLargestBlock(std::uint64_t bytes) noexcept { largestBlock_.store(bytes, std::memory_order_relaxed); }

private:
    bool fitsAfterReading(std::uint64_t bytes);

    MemoryLimits limits_;  // read under readMutex_
    std::mutex readMutex_;
    // Bytes checked since the last reading (may dip below zero for a moment
    // while two threads read at once).
    std::atomic<std::int64_t> sinceReading_{0};
    // What the last reading found available, less the room kept for the rest of the program.
    std::atomic<std::uint64_t> room_{0};
    std::atomic<std::int64_t> nextReadingAt_{0};  // in nanoseconds of the monotonic clock
    std::atomic<std::uint64_t> held_{0};
    std::atomic<std::uint64_t> readings_{0};
    std::atomic<std::uint64_t> largestBlock_{0};
};

// The budget of this process, over the system's own limits.
MemoryBudget& processMemoryBudget();

// A charge on a budget for a block the holder keeps: checked when made (fails
// with "Out of system resources" when the bytes do not fit), released when
// destroyed.
class MemoryCharge {
public:
    MemoryCharge() = default;
    explicit MemoryCharge(std::uint64_t bytes, MemoryBudget& budget = processMemoryBudget());
    MemoryCharge(MemoryCharge&& other) noexcept;
    MemoryCharge& operator=(MemoryCharge&& other) noexcept;
    ~MemoryCharge() { reset(); }

    std::uint64_t bytes() const noexcept { return bytes_; }
    // Releases the bytes now.
    void reset() noexcept;

private:
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// processMemoryBudget().check(bytes): for a block held a short while (a file
// read in whole, a decoder's working memory).
void ensureMemoryFor(std::uint64_t bytes);
