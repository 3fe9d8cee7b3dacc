#include "imaging/RowStorage.h"

#include "imaging/Error.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace {

// The block prepared by RowStorage::Prepare, handed to the next caller it fits.
struct PreparedStorage {
    std::mutex mutex;
    std::shared_ptr<RowStorage> block;
};

PreparedStorage& Prepared() {
    static PreparedStorage prepared;
    return prepared;
}

}  // namespace

RowStorage::RowStorage(std::size_t size) : charge_(size), bytes_(Allocate(size)), size_(size) {
    if (!bytes_) throw std::bad_alloc();
}

void RowStorage::Free::operator()(std::uint8_t* p) const { std::free(p); }

std::uint8_t* RowStorage::Allocate(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage) return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1)));
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without it, ordinary pages
    return static_cast<std::uint8_t*>(p);
}

void RowStorage::Prepare(std::size_t bytes) {
    PreparedStorage& prepared = Prepared();
    {
        const std::lock_guard<std::mutex> lock(prepared.mutex);
        if (bytes == 0 || (prepared.block && prepared.block->Size() >= bytes)) return;
    }
    try {
        auto block = std::make_shared<RowStorage>(bytes);
        constexpr std::size_t kPage = 4096;
        for (std::size_t at = 0; at < bytes; at += kPage) block->Bytes()[at] = 0;
        const std::lock_guard<std::mutex> lock(prepared.mutex);
        prepared.block = std::move(block);
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
    }
}

std::shared_ptr<RowStorage> RowStorage::TakePrepared(std::size_t bytes) {
    PreparedStorage& prepared = Prepared();
    const std::lock_guard<std::mutex> lock(prepared.mutex);
    if (prepared.block && prepared.block->Size() >= bytes && prepared.block->Size() / 2 <= bytes)
        return std::move(prepared.block);
    return nullptr;
}
