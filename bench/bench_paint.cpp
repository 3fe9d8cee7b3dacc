// Painting costs what is shown, not the size of the picture: rendering the
// visible part of a 6000 × 4000 picture (a 364 × 261 view, and a 107 × 80
// thumbnail of the whole picture) against a plain copy of the same number of
// screen bytes.
#include "imaging/BitmapOps.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {
const Bitmap& bigPicture() {
    static const Bitmap picture = [] {
        Bitmap b(6000, 4000);
        for (int y = 0; y < b.height(); ++y) {
            std::uint8_t* row = b.scanLine(y);
            for (int x = 0; x < 3 * b.width(); ++x) row[x] = static_cast<std::uint8_t>(x ^ y);
        }
        return b;
    }();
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
}  // namespace

BENCHMARK(BM_Baseline_CopyViewBytes);
BENCHMARK(BM_PaintViewOfBigPicture);
BENCHMARK(BM_Baseline_CopyThumbBytes);
BENCHMARK(BM_PaintThumbnailOfBigPicture);
