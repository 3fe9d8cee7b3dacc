#include "imaging/codecs/JpegPageToucher.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

constexpr std::size_t kPage = 4096;
// What the helper claims at a time: a huge page, where the storage has them.
constexpr std::size_t kStretch = std::size_t{2} << 20;
constexpr std::size_t kIdle = ~std::size_t{0};

}  // namespace

// Shared with the helper, which may start after the toucher is gone: it then
// finds it stopped.
struct JpegPageToucher::Shared {
    std::uint8_t* bytes;
    std::size_t size;
    std::atomic<std::size_t> claimed{0};  // bytes claimed from the start, by either side
    std::atomic<std::size_t> inHand{kIdle};  // where the stretch the helper is touching starts
    std::atomic<bool> stop{false};

    void touch() {
        for (;;) {
            std::size_t from = claimed.load();
            if (from >= size) return;
            // Published before the claim, and the stop looked at after it:
            // a claim or the toucher's end that comes between sees it.
            inHand.store(from);
            if (stop.load()) break;
            const std::size_t to = std::min(size, (from / kStretch + 1) * kStretch);
            if (claimed.compare_exchange_strong(from, to)) {
                // A zero on each page that starts inside the stretch.
                for (std::size_t at = (from + kPage - 1) / kPage * kPage; at < to; at += kPage) bytes[at] = 0;
            }
            inHand.store(kIdle);
        }
        inHand.store(kIdle);
    }
};

JpegPageToucher::JpegPageToucher(std::uint8_t* bytes, std::size_t size) : shared_(std::make_shared<Shared>()) {
    shared_->bytes = bytes;
    shared_->size = size;
    QThreadPool::globalInstance()->start([shared = shared_] { shared->touch(); });
}

JpegPageToucher::~JpegPageToucher() {
    shared_->stop.store(true);
    while (shared_->inHand.load() != kIdle) std::this_thread::yield();
}

void JpegPageToucher::claim(std::size_t end) {
    Shared& s = *shared_;
    std::size_t claimed = s.claimed.load();
    while (claimed < end && !s.claimed.compare_exchange_weak(claimed, end)) {
    }
    // The helper may still be touching a stretch below `end`: a few pages' time.
    for (std::size_t from; (from = s.inHand.load()) < end;) std::this_thread::yield();
}
