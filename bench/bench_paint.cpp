// Painting costs what is shown, not the size of the picture: rendering the
// visible part of a 6000 × 4000 picture (a 364 × 261 view, and a 107 × 80
// thumbnail of the whole picture), and a whole view of a 1 MP and a 100 MP
// picture, against a plain copy of the same number of screen bytes.
#include "imaging/BitmapOpsForTests.h"

#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {
Bitmap bigPattern(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < b.height(); ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < 3 * b.width(); ++x) row[x] = static_cast<std::uint8_t>(x ^ y);
    }
    return b;
}

const Bitmap& bigPicture() {
    static const Bitmap picture = bigPattern(6000, 4000);
    return picture;
}

void copyOfScreenBytes(benchmark::State& state, int w, int h) {
    std::vector<std::uint32_t> from(static_cast<std::size_t>(w) * h, 0x123456), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_Baseline_CopyViewBytes(benchmark::State& s) { copyOfScreenBytes(s, 364, 261); }
void BM_PaintViewOfBigPicture(benchmark::State& state) {
    const Bitmap& picture = bigPicture();
    for (auto _ : state) benchmark::DoNotOptimize(renderForScreen(picture, 6000, 4000, QRect(2000, 1500, 364, 261)));
}
void BM_Baseline_CopyThumbBytes(benchmark::State& s) { copyOfScreenBytes(s, 107, 80); }
void BM_PaintThumbnailOfBigPicture(benchmark::State& state) {
    const Bitmap& picture = bigPicture();
    for (auto _ : state) benchmark::DoNotOptimize(renderForScreen(picture, 107, 80, QRect(0, 0, 107, 80)));
}
// A whole view after a change of geometry (Ctrl+T, a restore): a 1200 × 900
// box shown from a 1 MP and a 100 MP picture, stretched and pixel for pixel,
// against a plain copy of the box's screen bytes.
const Bitmap& pictureOf(int megapixels) {
    static const Bitmap one = bigPattern(1224, 817);
    static const Bitmap hundred = bigPattern(12240, 8170);
    return megapixels == 1 ? one : hundred;
}
constexpr int kBoxW = 1200, kBoxH = 900;
void BM_Baseline_CopyWholeViewBytes(benchmark::State& s) { copyOfScreenBytes(s, kBoxW, kBoxH); }
// The pool's threads for one measurement (0: as many as the machine has).
struct PoolThreads {
    explicit PoolThreads(std::int64_t count) {
        QThreadPool::globalInstance()->setMaxThreadCount(count > 0 ? static_cast<int>(count)
                                                                   : QThread::idealThreadCount());
    }
    ~PoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount()); }
    PoolThreads(const PoolThreads&) = delete;
    PoolThreads& operator=(const PoolThreads&) = delete;
};
void BM_PaintWholeViewStretched(benchmark::State& state) {
    const PoolThreads threads(state.range(1));
    const Bitmap& picture = pictureOf(static_cast<int>(state.range(0)));
    QImage out(kBoxW, kBoxH, QImage::Format_RGB32);
    for (auto _ : state) {
        renderForScreenInto(out, picture, kBoxW, kBoxH, QPoint(0, 0));
        benchmark::DoNotOptimize(out.constBits());
    }
}
void BM_PaintWholeViewOneToOne(benchmark::State& state) {
    const PoolThreads threads(state.range(1));
    const Bitmap& picture = pictureOf(static_cast<int>(state.range(0)));
    QImage out(kBoxW, kBoxH - 100, QImage::Format_RGB32);
    for (auto _ : state) {
        renderForScreenInto(out, picture, picture.width(), picture.height(), QPoint(10, 10));
        benchmark::DoNotOptimize(out.constBits());
    }
}
}  // namespace

BENCHMARK(BM_Baseline_CopyWholeViewBytes);
// Arguments: the picture's megapixels, the pool's threads (0: all).
BENCHMARK(BM_PaintWholeViewStretched)->ArgsProduct({{1, 100}, {1, 0}})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PaintWholeViewOneToOne)->ArgsProduct({{1, 100}, {1, 0}})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Baseline_CopyViewBytes);
BENCHMARK(BM_PaintViewOfBigPicture);
BENCHMARK(BM_Baseline_CopyThumbBytes);
BENCHMARK(BM_PaintThumbnailOfBigPicture);
