// Keeping states and painting the thumbnail strip of a large picture, each
// against a plain copy of the same picture measured in the same run
// ("vs_copy": time per operation ÷ time of one full copy).
//
// Keep shares storage with the working picture, and a thumbnail paints by
// sampling only the pixels it shows, so both must stay far below one copy
// however large the picture.
#include "app/TForm1.h"
#include "platform/TScrollBox.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kThumbs = 12;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "wobble_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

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

std::unique_ptr<TForm1> FormWithPicture(const TBitmap& picture) {
    auto form = std::make_unique<TForm1>();
    form->resize(420, 2 * 337);  // a strip tall enough to show many thumbnails
    form->show();
    QApplication::processEvents();
    form->InstallPicture([&] { form->Image1->Picture().SetBitmap(picture); });
    return form;
}

void BM_Keep(benchmark::State& state) {
    EnsureApplication();
    const TBitmap picture = NoisyBitmap();
    const double copy = CopySeconds(picture);
    auto form = FormWithPicture(picture);
    int kept = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        form->Keep1->trigger();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (++kept == 50) {  // keep the strip from growing without bound
            state.PauseTiming();
            form->ClearThumbs();
            kept = 0;
            state.ResumeTiming();
        }
    }
    state.counters["vs_copy"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_Keep)->Unit(benchmark::kMicrosecond);

void BM_PaintThumbStrip(benchmark::State& state) {
    EnsureApplication();
    const TBitmap picture = NoisyBitmap();
    const double copy = CopySeconds(picture);
    auto form = FormWithPicture(picture);
    for (int i = 0; i < kThumbs; ++i) form->Keep1->trigger();
    QApplication::processEvents();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QImage strip = form->ScrollBox2->grab().toImage();
        benchmark::DoNotOptimize(strip.constBits());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["thumbs"] = kThumbs;
    state.counters["vs_copy"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_PaintThumbStrip)->Unit(benchmark::kMicrosecond);

}  // namespace
