// The fed bytes are kept in blocks, each charged to the memory budget; the
// fast way (PngReading.h) runs on a thread of its own, taking the bytes as
// they are published and waiting when it has caught up with the transfer.
#include "imaging/codecs/PngStreamDecoder.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/codecs/PngReading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Blocks grow with what has arrived (a quarter of it), within these bounds:
// few blocks for a large file, little waste for a small one.
constexpr std::size_t kLeastBlock = 256 * 1024;
constexpr std::size_t kLargestBlock = std::size_t{32} << 20;
// How often finish() reports the rows done and looks for a cancel.
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

// The bytes fed so far. feed() and end() come from the owner's thread;
// take() and holdsAtLeast() from the one decoding thread.
class PngStreamDecoder::Bytes : public png_reading::ByteSource {
public:
    void append(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            std::unique_lock lock(mutex_);
            if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
                lock.unlock();
                Block block = newBlock(bytes.size());
                lock.lock();
                blocks_.push_back(std::move(block));
            }
            Block& last = blocks_.back();
            const std::size_t n = std::min(bytes.size(), last.capacity - last.used);
            // Bytes past `used` are the owner's alone: copied without the lock.
            std::uint8_t* to = last.data.get() + last.used;
            lock.unlock();
            std::memcpy(to, bytes.data(), n);
            lock.lock();
            last.used += n;
            received_ += n;
            lock.unlock();
            arrived_.notify_all();
            bytes = bytes.subspan(n);
        }
    }

    // No more bytes will come (the file ended, or the decode is to stop).
    void end() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        arrived_.notify_all();
    }

    std::span<const std::uint8_t> take(std::size_t most) override {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (block_ < blocks_.size()) {
                const Block& b = blocks_[block_];
                if (inBlock_ < b.used) {
                    const std::size_t n = std::min(most, b.used - inBlock_);
                    const std::span<const std::uint8_t> got(b.data.get() + inBlock_, n);
                    inBlock_ += n;
                    return got;
                }
                if (inBlock_ == b.capacity && block_ + 1 < blocks_.size()) {
                    ++block_;
                    inBlock_ = 0;
                    continue;
                }
            }
            if (ended_) return {};
            arrived_.wait(lock);
        }
    }

    bool holdsAtLeast(std::uint64_t bytes) override {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return ended_ || received_ >= bytes; });
        return received_ >= bytes;
    }

    // Every byte fed, in order: once the decoding thread is done.
    std::vector<std::span<const std::uint8_t>> pieces() const {
        std::vector<std::span<const std::uint8_t>> all;
        for (const Block& b : blocks_) all.emplace_back(b.data.get(), b.used);
        return all;
    }

    // Reading starts again from the first byte (for a decode on the owner's thread).
    void rewind() {
        block_ = 0;
        inBlock_ = 0;
    }

private:
    struct Block {
        MemoryCharge charge;
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    Block newBlock(std::size_t atLeast) {
        const std::size_t grown =
            std::clamp<std::size_t>(static_cast<std::size_t>(received_ / 4), kLeastBlock, kLargestBlock);
        Block b;
        b.capacity = std::max(atLeast, grown);
        b.charge = MemoryCharge(b.capacity);
        b.data.reset(new (std::nothrow) std::uint8_t[b.capacity]);
        if (!b.data) throw Error(ErrorKind::OutOfResources);
        return b;
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Block> blocks_;
    std::uint64_t received_ = 0;
    bool ended_ = false;
    // Where the decoding thread reads next.
    std::size_t block_ = 0, inBlock_ = 0;
};

// The fast way on a thread of its own, and what it came to.
class PngStreamDecoder::Work {
public:
    Work(Bytes& bytes, WorkProgress* progress, int threads) : bytes_(bytes), progress_(progress) {
        thread_ = std::thread([this, threads] { run(threads); });
    }
    ~Work() { stop(); }

    void stop() {
        stopped_.store(true, std::memory_order_relaxed);
        bytes_.end();
        if (thread_.joinable()) thread_.join();
    }

    // Whether the thread is done, after waiting at most `wait`.
    bool doneWithin(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        return doneChanged_.wait_for(lock, wait, [&] { return done_; });
    }
    bool done() {
        std::lock_guard lock(mutex_);
        return done_;
    }

    // Rethrows the failure the thread met, once it is done.
    void rethrowFailure() {
        if (!done() || !failure_) return;
        stop();
        std::rethrow_exception(failure_);
    }

    std::uint64_t rowsDone() const { return rowsDone_.load(std::memory_order_relaxed); }
    std::uint64_t rows() const { return rows_.load(std::memory_order_relaxed); }

    // Once done: the picture, or nothing for libpng to decode; rethrows the failure.
    std::optional<Bitmap> result() {
        stop();
        if (failure_) std::rethrow_exception(failure_);
        return std::move(picture_);
    }

private:
    void run(int threads) {
        try {
            picture_ = png_reading::readFast(bytes_, threads, [this](std::uint64_t done, std::uint64_t total) {
                rowsDone_.store(done, std::memory_order_relaxed);
                rows_.store(total, std::memory_order_relaxed);
                const bool goOn = !stopped_.load(std::memory_order_relaxed) && !(progress_ && progress_->cancelled());
                if (!goOn) bytes_.end();  // wakes the inflating thread where it waits for bytes
                return goOn;
            });
        } catch (...) {
            failure_ = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        doneChanged_.notify_all();
    }

    Bytes& bytes_;
    WorkProgress* progress_;
    std::atomic<bool> stopped_{false};
    std::atomic<std::uint64_t> rowsDone_{0}, rows_{0};
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::optional<Bitmap> picture_;
    std::exception_ptr failure_;
    std::thread thread_;
};

PngStreamDecoder::PngStreamDecoder(WorkProgress* progress, int threads)
    : bytes_(std::make_unique<Bytes>()), progress_(progress),
      threads_(threads <= 0 ? png_reading::defaultThreads() : threads) {
    // With one thread, or where no thread can be had, the whole decode waits for finish().
    if (threads_ > 1) {
        try {
            work_ = std::make_unique<Work>(*bytes_, progress_, threads_);
        } catch (const std::system_error&) {
            work_.reset();
        }
    }
}

PngStreamDecoder::~PngStreamDecoder() { work_.reset(); }

void PngStreamDecoder::feed(std::span<const std::uint8_t> bytes) {
    if (progress_ && progress_->cancelled()) {
        work_.reset();
        throw WorkCancelled();
    }
    // A failure the decode met for sure ends the transfer too.
    if (work_) work_->rethrowFailure();
    bytes_->append(bytes);
}

Bitmap PngStreamDecoder::finish() {
    bytes_->end();
    std::optional<Bitmap> picture;
    if (work_) {
        while (!work_->doneWithin(kPoll)) {
            if (work_->rows() > 0 && !progressContinues(progress_, work_->rowsDone(), work_->rows())) {
                work_.reset();
                throw WorkCancelled();
            }
        }
        picture = work_->result();
        work_.reset();
        if (picture) reportProgress(progress_, 1, 1);
    } else {
        bytes_->rewind();
        picture = png_reading::readFast(*bytes_, threads_, [this](std::uint64_t done, std::uint64_t total) {
            return progressContinues(progress_, done, total);
        });
    }
    if (picture) return std::move(*picture);
    // Not a file for the fast way, or one with a fault: libpng decides.
    return png_reading::readWithLibpng(bytes_->pieces(), progress_);
}
