#pragma once
// Blocks of pixel storage for bitmaps' rows (Bitmap.h shares them between
// copies). Every block is charged to the process's memory budget
// (MemoryBudget.h) while it lives: a block that does not fit fails with "Out
// of system resources" before it is allocated. Blocks of a few megabytes and
// more (whole pictures) lie on huge pages where the system offers them
// (platform/SystemMemory.h).
//
// Besides, one block can be prepared ahead, its pages already touched, for
// the next caller whose need it fits.
#include "imaging/MemoryBudget.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RowStorage {
public:
    // Fails with "Out of system resources" where the memory check refuses
    // the block, and with std::bad_alloc where the system has no memory for it.
    explicit RowStorage(std::size_t size);
    RowStorage(const RowStorage&) = delete;
    RowStorage& operator=(const RowStorage&) = delete;

    std::uint8_t* bytes() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

    // Prepares a block of `bytes`, its pages touched, unless the prepared one
    // is as large already. Best effort: where the memory check or the system
    // refuses, nothing is prepared.
    static void prepare(std::size_t bytes);
    // The prepared block, handed over, when it holds `bytes` and at most
    // twice as many (a few rows would hold on to all of it); else nullptr.
    static std::shared_ptr<RowStorage> takePrepared(std::size_t bytes);

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };

    MemoryCharge charge_;  // first: refused before anything is allocated
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::size_t size_;
};
