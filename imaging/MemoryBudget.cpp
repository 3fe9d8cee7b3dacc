#include "imaging/MemoryBudget.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/platform/SystemMemory.h"

#include <ctime>
#include <limits>
#include <utility>

namespace {

// Kept free for the rest of the program (Qt, libjpeg's own tables, stacks,
// what is not charged) on top of the blocks checked.
constexpr std::uint64_t kReserveBytes = std::uint64_t{64} << 20;
// The limits are read again once this much was checked since the last
// reading (at once for a block this large), and after this long.
constexpr std::int64_t kReadingBytes = std::int64_t{8} << 20;
constexpr std::int64_t kReadingNanoseconds = 1'000'000'000;
// No block is larger: beyond it sums could overflow.
constexpr std::uint64_t kImpossibleBytes = std::uint64_t{1} << 56;

}  // namespace

MemoryBudget::MemoryBudget(MemorySources sources) : limits_(std::move(sources)) {}

void MemoryBudget::check(std::uint64_t bytes) {
    if (bytes == 0) return;
    const std::uint64_t largest = largestBlock_.load(std::memory_order_relaxed);
    if (bytes >= kImpossibleBytes || (largest != 0 && bytes > largest)) throw Error(ErrorKind::OutOfResources);
    const auto signedBytes = static_cast<std::int64_t>(bytes);
    const std::int64_t pending = sinceReading_.fetch_add(signedBytes, std::memory_order_relaxed) + signedBytes;
    if (pending < kReadingBytes && coarseClockNanoseconds() < nextReadingAt_.load(std::memory_order_relaxed) &&
        static_cast<std::uint64_t>(std::max<std::int64_t>(pending, 0)) <= room_.load(std::memory_order_relaxed))
        return;
    // Time for a reading, or the block does not seem to fit: read the limits
    // (a freed block may have made room), and before refusing, give the
    // system back what the allocator holds unused and read once more.
    sinceReading_.fetch_sub(signedBytes, std::memory_order_relaxed);
    if (fitsAfterReading(bytes)) return;
    giveFreedMemoryBack();
    if (fitsAfterReading(bytes)) return;
    throw Error(ErrorKind::OutOfResources);
}

bool MemoryBudget::fitsAfterReading(std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(readMutex_);
    // What was checked up to now is in the usage about to be read.
    const std::int64_t counted = sinceReading_.load(std::memory_order_relaxed);
    const std::optional<std::uint64_t> available = limits_.available();
    const std::uint64_t room = !available ? std::numeric_limits<std::uint64_t>::max()
        : *available > kReserveBytes      ? *available - kReserveBytes
                                          : 0;
    room_.store(room, std::memory_order_relaxed);
    nextReadingAt_.store(coarseClockNanoseconds() + kReadingNanoseconds, std::memory_order_relaxed);
    readings_.fetch_add(1, std::memory_order_relaxed);
    const auto signedBytes = static_cast<std::int64_t>(bytes);
    const std::int64_t pending =
        sinceReading_.fetch_sub(counted - signedBytes, std::memory_order_relaxed) - counted + signedBytes;
    if (static_cast<std::uint64_t>(std::max<std::int64_t>(pending, 0)) <= room) return true;
    sinceReading_.fetch_sub(signedBytes, std::memory_order_relaxed);
    return false;
}

void MemoryBudget::charge(std::uint64_t bytes) {
    check(bytes);
    held_.fetch_add(bytes, std::memory_order_relaxed);
}

void MemoryBudget::release(std::uint64_t bytes) noexcept { held_.fetch_sub(bytes, std::memory_order_relaxed); }

MemoryBudget& processMemoryBudget() {
    // One for the whole process, as the limits it reads are: two budgets
    // would each let blocks into the same room. Never destroyed: blocks held
    // in other statics are released after it would be.
    static auto* budget = new MemoryBudget;
    return *budget;
}

MemoryCharge::MemoryCharge(std::uint64_t bytes, MemoryBudget& budget) {
    budget.charge(bytes);
    budget_ = &budget;
    bytes_ = bytes;
}

MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
    if (this != &other) {
        reset();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryCharge::reset() noexcept {
    if (budget_) budget_->release(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

void ensureMemoryFor(std::uint64_t bytes) { processMemoryBudget().check(bytes); }

void setLargestCheckedBlock(std::uint64_t bytes) { processMemoryBudget().setLargestBlock(bytes); }
