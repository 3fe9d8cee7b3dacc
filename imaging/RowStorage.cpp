#include "imaging/RowStorage.h"

#include "imaging/Error.h"
#include "imaging/platform/SystemMemory.h"

#include <mutex>
#include <new>

namespace {

// The block prepared by RowStorage::prepare, handed to the next caller it
// fits. One for the whole process: it is prepared while the program is idle
// for whichever bitmap copies rows next, and at most one such block is held
// unused.
struct PreparedStorage {
    std::mutex mutex;
    std::shared_ptr<RowStorage> block;
};

PreparedStorage& preparedStorage() {
    static PreparedStorage prepared;
    return prepared;
}

}  // namespace

RowStorage::RowStorage(std::size_t size) : charge_(size), bytes_(allocatePixelBlock(size)), size_(size) {
    if (!bytes_) throw std::bad_alloc();
}

void RowStorage::Free::operator()(std::uint8_t* p) const { freePixelBlock(p); }

void RowStorage::prepare(std::size_t bytes) {
    PreparedStorage& prepared = preparedStorage();
    {
        const std::lock_guard<std::mutex> lock(prepared.mutex);
        if (bytes == 0 || (prepared.block && prepared.block->size() >= bytes)) return;
    }
    try {
        auto block = std::make_shared<RowStorage>(bytes);
        constexpr std::size_t kPage = 4096;
        for (std::size_t at = 0; at < bytes; at += kPage) block->bytes()[at] = 0;
        const std::lock_guard<std::mutex> lock(prepared.mutex);
        prepared.block = std::move(block);
    } catch (const Error&) {
    } catch (const std::bad_alloc&) {
    }
}

std::shared_ptr<RowStorage> RowStorage::takePrepared(std::size_t bytes) {
    PreparedStorage& prepared = preparedStorage();
    const std::lock_guard<std::mutex> lock(prepared.mutex);
    if (prepared.block && prepared.block->size() >= bytes && prepared.block->size() / 2 <= bytes)
        return std::move(prepared.block);
    return nullptr;
}
