// The conversions behind Copy and Paste for a large picture, each against a
// plain copy of the same picture measured in the same run ("vs_copy": time
// per conversion ÷ time of one full copy of the picture's pixels).
#include "BenchSupport.h"
#include "imaging/ImageConversion.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

void BM_CopyBitmapToImage(benchmark::State& state) {
    const Bitmap picture = bench::noisyBitmap(kWidth, kHeight);
    bench::measureVsCopy(state, bench::copySeconds(picture), [&] {
        QImage image = imageFromBitmap(picture);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_CopyBitmapToImage)->Unit(benchmark::kMillisecond);

void BM_PasteImageToBitmap(benchmark::State& state, QImage::Format format) {
    const Bitmap picture = bench::noisyBitmap(kWidth, kHeight);
    const QImage offered = imageFromBitmap(picture).convertToFormat(format);
    bench::measureVsCopy(state, bench::copySeconds(picture), [&] {
        Bitmap pasted = bitmapFromImage(offered);
        benchmark::DoNotOptimize(pasted.scanLine(0));
    });
}
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, rgb32, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, argb32, QImage::Format_ARGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, rgb888, QImage::Format_RGB888)->Unit(benchmark::kMillisecond);

}  // namespace
