// The PNG that Copy offers other programs, made from a 24 MP photo-like
// picture on 1, 4 and all cores, against one plain copy of the picture's
// pixels measured in the same run ("vs_copy"), and Qt's own PNG writer
// (QImage::save at its defaults: libpng's filter choice and zlib level 6) as
// the reference for time and size ("vs_qt_size": our file's size ÷ Qt's).
// The same for five kinds of 24 MP pictures, whose sizes decide how bands are
// compressed. "cores_busy" is the process's CPU time over the wall time: how
// well the work spreads. The writer on all cores is timed also from a task
// on Qt's global pool, as a copy runs it. On a shared machine run with
// --benchmark_repetitions=5 and read the "_min" rows.
#include "BenchSupport.h"
#include "imaging/codecs/PngCodec.h"

#include <QBuffer>
#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Soft shading and shapes under a camera's noise of a few levels (`grain`):
// the noise is what decides how well a photo compresses. A noisy photo also
// has fine texture.
Bitmap makePhoto(int grain) {
    Bitmap p(kWidth, kHeight);
    std::mt19937 noise(7);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const double shade = 0.5 + 0.4 * std::sin(x / 350.0) * std::cos(y / 270.0);
            const bool inDisc = std::hypot(x - 3900.0, y - 1700.0) < 900.0;
            const double texture = grain > 4 ? 25 * std::sin(x / 9.0 + 3 * std::sin(y / 23.0)) * std::cos(y / 13.0) : 0;
            const double base[3] = {inDisc ? 40 + 0.02 * y : 255 * shade, 90 + 0.025 * x + 0.01 * y + texture,
                                    inDisc ? 200 - 0.01 * x : 220 * (1 - shade)};
            for (int c = 0; c < 3; ++c) {
                const int g = static_cast<int>(noise() % grain) + static_cast<int>(noise() % grain) - (grain - 1);
                const int v = static_cast<int>(base[c] + texture * 0.3 * c) + g;
                row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return p;
}

const Bitmap& photo() {
    static const Bitmap picture = makePhoto(4);
    return picture;
}

// Ramps, a coarse check and strong noise on every byte, as the unit tests' pictures.
Bitmap makeSynthetic() {
    Bitmap p(kWidth, kHeight);
    std::uint32_t state = 2654435762u;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = p.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            const int fx = x * 255 / (kWidth - 1), fy = y * 255 / (kHeight - 1);
            const int values[3] = {fx, fy, (fx + fy) / 2 + ((x / 7 + y / 5) % 2) * 30};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(values[c] + noise, 0, 255));
        }
    }
    return p;
}

// Filled rectangles and discs in flat colours, and thin lines, on white.
Bitmap makeDrawing() {
    Bitmap p(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) std::fill_n(p.scanLine(y), kWidth * 3, std::uint8_t{255});
    std::mt19937 random(3);
    auto put = [&](int x, int y, std::uint32_t colour) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        std::uint8_t* q = p.scanLine(y) + 3 * x;
        q[0] = static_cast<std::uint8_t>(colour);
        q[1] = static_cast<std::uint8_t>(colour >> 8);
        q[2] = static_cast<std::uint8_t>(colour >> 16);
    };
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t colour = random() & 0xFFFFFF;
        const int x0 = static_cast<int>(random() % kWidth), y0 = static_cast<int>(random() % kHeight);
        const int w = 20 + static_cast<int>(random() % 600), h = 20 + static_cast<int>(random() % 400);
        const bool disc = random() % 2;
        for (int y = y0; y < std::min(kHeight, y0 + h); ++y)
            for (int x = x0; x < std::min(kWidth, x0 + w); ++x) {
                const double dx = (x - x0 - w / 2.0) / (w / 2.0), dy = (y - y0 - h / 2.0) / (h / 2.0);
                if (!disc || dx * dx + dy * dy <= 1) put(x, y, colour);
            }
    }
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t colour = random() & 0xFFFFFF;
        double x = random() % kWidth, y = random() % kHeight;
        const double angle = static_cast<double>(random() % 6283) / 1000.0;
        for (int k = 0, length = 50 + static_cast<int>(random() % 800); k < length; ++k) {
            put(static_cast<int>(x), static_cast<int>(y), colour);
            put(static_cast<int>(x) + 1, static_cast<int>(y), colour);
            x += std::cos(angle);
            y += std::sin(angle);
        }
    }
    return p;
}

// A desktop of 1366 × 768 repeated: a title bar's gradient, a side panel,
// lines of text glyphs and a picture panel.
Bitmap makeScreenshot() {
    constexpr int kTileWidth = 1366, kTileHeight = 768;
    Bitmap tile(kTileWidth, kTileHeight);
    for (int y = 0; y < kTileHeight; ++y)
        for (int x = 0; x < kTileWidth; ++x) {
            int b = 236, g = 236, r = 236;
            if (y < 28) {
                b = 120 + y * 2, g = 80 + y, r = 50;
            } else if (x < 220) {
                b = 60, g = 52, r = 48;
            } else if (x > 900 && y > 100 && y < 600) {
                b = 255 - (y - 100) / 3, g = 200 - (x - 900) / 4, r = 90 + (x + y) % 64;
            }
            if (y > 40 && x > 230 && x < 880 && (y - 40) % 18 < 12) {
                const int cx = (x - 230) / 7, cy = (y - 40) / 18, gx = (x - 230) % 7, gy = (y - 40) % 18;
                const std::uint32_t glyph = (static_cast<std::uint32_t>(cx) * 2654435761u + cy * 40503u) >> 7;
                if (cx % 9 != 8 && gx < 6 && gy < 11 && (glyph >> ((gx + gy * 5) % 31) & 1))
                    b = g = r = 30 + static_cast<int>(glyph & 63);
            }
            std::uint8_t* q = tile.scanLine(y) + 3 * x;
            q[0] = static_cast<std::uint8_t>(b), q[1] = static_cast<std::uint8_t>(g),
            q[2] = static_cast<std::uint8_t>(r);
        }
    Bitmap p(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += kTileWidth)
            std::copy_n(tile.scanLine(y % kTileHeight), std::min(kTileWidth, kWidth - x) * 3, p.scanLine(y) + 3 * x);
    return p;
}

enum Kind { kSynthetic, kSmoothPhoto, kNoisyPhoto, kDrawing, kScreenshot, kKinds };
constexpr const char* kKindNames[kKinds] = {"synthetic", "smooth_photo", "noisy_photo", "drawing", "screenshot"};

// The picture of a kind; only the last one asked for is kept.
const Bitmap& pictureOf(Kind kind) {
    static Kind kept = kKinds;
    static Bitmap picture;
    if (kind == kSmoothPhoto) return photo();
    if (kept != kind) {
        picture = Bitmap();
        picture = kind == kSynthetic ? makeSynthetic()
            : kind == kNoisyPhoto    ? makePhoto(12)
            : kind == kDrawing       ? makeDrawing()
                                     : makeScreenshot();
        kept = kind;
    }
    return picture;
}

QImage imageOf(const Bitmap& picture) {
    QImage image(picture.width(), picture.height(), QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), picture.width() * 3, image.scanLine(y));
    return image;
}

QImage photoImage() { return imageOf(photo()); }

QByteArray qtPng(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The size of Qt's file, made once a run (by the Qt benchmark if it ran first).
qsizetype& qtPngSize() {
    static qsizetype size = 0;
    return size;
}
qsizetype qtPngSizeOnce() {
    if (!qtPngSize()) qtPngSize() = qtPng(photoImage()).size();
    return qtPngSize();
}

void BM_QtSavePng(benchmark::State& state) {
    const QImage image = photoImage();
    qsizetype size = 0;
    bench::measureVsCopy(state, bench::copySeconds(photo()), [&] { size = qtPng(image).size(); });
    qtPngSize() = size;
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_QtSavePng)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Times writePng on the picture and reports its size against Qt's (`qtSize`).
// Called from a task on Qt's global pool (`fromPoolTask`), as a copy makes its
// PNG, the writer shares that pool with the task.
void measureWritePng(benchmark::State& state, const Bitmap& picture, int threads, qsizetype qtSize,
                     bool fromPoolTask = false) {
    const double copy = bench::copySeconds(picture);
    qsizetype size = 0;
    double wall = 0;
    const double cpuBefore = processCpuSeconds();
    const auto write = [&] { size = writePng(picture, nullptr, threads).size(); };
    for (auto _ : state)
        wall += bench::secondsOf([&] {
            if (!fromPoolTask) return write();
            QSemaphore done;
            QThreadPool::globalInstance()->start([&] {
                write();
                done.release();
            });
            done.acquire();
        });
    bench::reportVsCopy(state, wall, copy);
    state.counters["cores_busy"] = (processCpuSeconds() - cpuBefore) / wall;
    state.counters["threads"] = threads ? threads : QThread::idealThreadCount();
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["vs_qt_size"] = static_cast<double>(size) / static_cast<double>(qtSize);
}

double least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Argument: threads (0: one a core).
void BM_WritePng(benchmark::State& state) {
    measureWritePng(state, photo(), static_cast<int>(state.range(0)), qtPngSizeOnce());
}
BENCHMARK(BM_WritePng)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->UseRealTime()
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

// The same on all cores, called from a task on Qt's global pool.
void BM_WritePngFromPoolTask(benchmark::State& state) { measureWritePng(state, photo(), 0, qtPngSizeOnce(), true); }
BENCHMARK(BM_WritePngFromPoolTask)->UseRealTime()->ComputeStatistics("min", least)->Unit(benchmark::kMillisecond);

// Arguments: the kind of picture, threads (0: one a core).
void BM_WritePngKind(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    static std::array<qsizetype, kKinds> qtSizes{};
    if (!qtSizes[kind]) qtSizes[kind] = qtPng(imageOf(pictureOf(kind))).size();
    measureWritePng(state, pictureOf(kind), static_cast<int>(state.range(1)), qtSizes[kind]);
    state.SetLabel(kKindNames[kind]);
    state.counters["qt_bytes"] = static_cast<double>(qtSizes[kind]);
}
BENCHMARK(BM_WritePngKind)
    ->ArgNames({"kind", "threads"})
    ->ArgsProduct({{kSynthetic, kSmoothPhoto, kNoisyPhoto, kDrawing, kScreenshot}, {1, 0}})
    ->UseRealTime()
    ->ComputeStatistics("min", least)
    ->Unit(benchmark::kMillisecond);

}  // namespace
