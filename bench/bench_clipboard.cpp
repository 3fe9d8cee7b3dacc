// The conversions behind Copy and Paste for a large picture, each against a
// plain copy of the same picture measured in the same run ("vs_copy": time
// per conversion ÷ time of one full copy of the picture's pixels).
#include "io/ImageConversion.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

TBitmap NoisyBitmap() {
    TBitmap b(kWidth, kHeight);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < kWidth * 3; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    return b;
}

// Seconds for one full copy of the picture's pixels, the best of a few.
double CopySeconds(const TBitmap& picture) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        TBitmap copy = picture;
        const auto start = std::chrono::steady_clock::now();
        copy.ScanLine(0);  // copy on write: the first write copies every pixel
        benchmark::DoNotOptimize(copy.ScanLine(kHeight - 1));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

template <class Step>
void Measure(benchmark::State& state, double copySeconds, Step&& step) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["vs_copy"] = total / static_cast<double>(state.iterations()) / copySeconds;
}

void BM_CopyBitmapToImage(benchmark::State& state) {
    const TBitmap picture = NoisyBitmap();
    Measure(state, CopySeconds(picture), [&] {
        QImage image = ImageFromBitmap(picture);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_CopyBitmapToImage)->Unit(benchmark::kMillisecond);

void BM_PasteImageToBitmap(benchmark::State& state, QImage::Format format) {
    const TBitmap picture = NoisyBitmap();
    const QImage offered = ImageFromBitmap(picture).convertToFormat(format);
    Measure(state, CopySeconds(picture), [&] {
        TBitmap pasted = BitmapFromImage(offered);
        benchmark::DoNotOptimize(pasted.ScanLine(0));
    });
}
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, rgb32, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, argb32, QImage::Format_ARGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, rgb888, QImage::Format_RGB888)->Unit(benchmark::kMillisecond);

}  // namespace
