#include "imaging/RowStorage.h"

#include "imaging/Error.h"
#include "imaging/platform/SystemMemory.h"

#include <mutex>
#include <new>

namespace {

// The block prepared by RowStorage::Prepare, handed to the next caller it
// fits. One for the whole process: it is prepared while the program is idle
// for whichever bitmap copies rows next, and at most one such block is held
// unused.
struct PreparedStorage {
    std::mutex mutex;
    std::shared_ptr<RowStorage> block;
};

PreparedStorage& Prepared() {
    static PreparedStorage prepared;
    return prepared;
}

}  // namespace

RowStorage::RowStorage(std::size_t size) : charge_(size), bytes_(AllocatePixelBlock(size)), size_(size) {
    if (!bytes_) throw std::bad_alloc();
}

void RowStorage::Free::operator()(std::uint8_t* p) const { FreePixelBlock(p); }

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
