#include "imaging/RowBands.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the threads share: the bands, the next one to take, and how many
// are done. Pool tasks that start after the last band was taken find
// nothing to do; they hold the state, never the caller's work.
struct Bands {
    int rows = 0;
    int bandRows = 0;
    int count = 0;
    std::atomic<int> next{0};
    const std::function<void(int, int)>* work = nullptr;  // valid while bands remain
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;  // under mutex

    // Takes and does bands until none is left.
    void takeBands() {
        for (int band; (band = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            const int first = band * bandRows;
            (*work)(first, std::min(rows, first + bandRows));
            const std::lock_guard lock(mutex);
            if (++done == count) allDone.notify_all();
        }
    }
};

}  // namespace

void forEachRowBand(int rows, int minBandRows, const std::function<void(int first, int last)>& work) {
    if (rows <= 0) return;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::max(1, pool->maxThreadCount());
    const int bandRows = std::max({1, minBandRows, (rows + threads - 1) / threads});
    const int count = (rows + bandRows - 1) / bandRows;
    if (count < 2) {
        work(0, rows);
        return;
    }
    auto bands = std::make_shared<Bands>();
    bands->rows = rows;
    bands->bandRows = bandRows;
    bands->count = count;
    bands->work = &work;
    for (int helper = 1; helper < count; ++helper) pool->start([bands] { bands->takeBands(); });
    bands->takeBands();
    std::unique_lock lock(bands->mutex);
    bands->allDone.wait(lock, [&] { return bands->done == count; });
}
