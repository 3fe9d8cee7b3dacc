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
    const Bitmap picture = bench::NoisyBitmap(kWidth, kHeight);
    bench::MeasureVsCopy(state, bench::CopySeconds(picture), [&] {
        QImage image = ImageFromBitmap(picture);
        benchmark::DoNotOptimize(image.constBits());
    });
}
BENCHMARK(BM_CopyBitmapToImage)->Unit(benchmark::kMillisecond);

void BM_PasteImageToBitmap(benchmark::State& state, QImage::Format format) {
    const Bitmap picture = bench::NoisyBitmap(kWidth, kHeight);
    const QImage offered = ImageFromBitmap(picture).convertToFormat(format);
    bench::MeasureVsCopy(state, bench::CopySeconds(picture), [&] {
        Bitmap pasted = BitmapFromImage(offered);
        benchmark::DoNotOptimize(pasted.ScanLine(0));
    });
}
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, rgb32, QImage::Format_RGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, argb32, QImage::Format_ARGB32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PasteImageToBitmap, rgb888, QImage::Format_RGB888)->Unit(benchmark::kMillisecond);

}  // namespace
