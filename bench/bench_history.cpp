// Keeping states and painting the thumbnail strip of a large picture, each
// against a plain copy of the same picture measured in the same run
// ("vs_copy": time per operation ÷ time of one full copy).
//
// Keep shares storage with the working picture, and a thumbnail paints by
// sampling only the pixels it shows, so both must stay far below one copy
// however large the picture.
#include "BenchSupport.h"
#include "clipboard/QtClipboard.h"
#include "ui/MainWindow.h"
#include "ui/Prompts.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kThumbs = 12;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "wobble_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

std::unique_ptr<MainWindow> windowWithPicture(const Bitmap& picture) {
    static QtPrompts prompts;  // outlives every window
    static QtClipboard clipboard;
    auto window = std::make_unique<MainWindow>(prompts, clipboard);
    window->resize(420, 2 * 337);  // a strip tall enough to show many thumbnails
    window->show();
    QApplication::processEvents();
    window->model().install(picture);
    return window;
}

void BM_Keep(benchmark::State& state) {
    ensureApplication();
    const Bitmap picture = bench::noisyBitmap(kWidth, kHeight);
    const double copy = bench::copySeconds(picture);
    auto window = windowWithPicture(picture);
    int kept = 0;
    double total = 0;
    for (auto _ : state) {
        total += bench::secondsOf([&] { window->controls().keepAction->trigger(); });
        if (++kept == 50) {  // keep the strip from growing without bound
            state.PauseTiming();
            window->model().clearKeptStates();
            kept = 0;
            state.ResumeTiming();
        }
    }
    bench::reportVsCopy(state, total, copy);
}
BENCHMARK(BM_Keep)->Unit(benchmark::kMicrosecond);

void BM_PaintThumbStrip(benchmark::State& state) {
    ensureApplication();
    const Bitmap picture = bench::noisyBitmap(kWidth, kHeight);
    const double copy = bench::copySeconds(picture);
    auto window = windowWithPicture(picture);
    for (int i = 0; i < kThumbs; ++i) window->controls().keepAction->trigger();
    QApplication::processEvents();
    bench::measureVsCopy(state, copy, [&] {
        QImage strip = window->controls().thumbnailStrip->grab().toImage();
        benchmark::DoNotOptimize(strip.constBits());
    });
    state.counters["thumbs"] = kThumbs;
}
BENCHMARK(BM_PaintThumbStrip)->Unit(benchmark::kMicrosecond);

}  // namespace
