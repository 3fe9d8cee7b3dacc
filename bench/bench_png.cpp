// The PNG that Copy offers other programs, made from a 24 MP photo-like
// picture on 1, 4 and all cores, against one plain copy of the picture's
// pixels measured in the same run ("vs_copy"), and Qt's own PNG writer
// (QImage::save at its defaults: libpng's filter choice and zlib level 6) as
// the reference for time and size ("vs_qt_size": our file's size ÷ Qt's).
#include "BenchSupport.h"
#include "imaging/codecs/PngCodec.h"

#include <QBuffer>
#include <QImage>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Soft shading and shapes under a camera's noise of a few levels: the noise
// is what decides how well a photo compresses.
const Bitmap& Photo() {
    static const Bitmap picture = [] {
        Bitmap p(kWidth, kHeight);
        std::mt19937 noise(7);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = p.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const double shade = 0.5 + 0.4 * std::sin(x / 350.0) * std::cos(y / 270.0);
                const bool inDisc = std::hypot(x - 3900.0, y - 1700.0) < 900.0;
                const double base[3] = {inDisc ? 40 + 0.02 * y : 255 * shade, 90 + 0.025 * x + 0.01 * y,
                                        inDisc ? 200 - 0.01 * x : 220 * (1 - shade)};
                for (int c = 0; c < 3; ++c) {
                    const int grain = static_cast<int>(noise() % 4) + static_cast<int>(noise() % 4) - 3;
                    row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(base[c]) + grain, 0, 255));
                }
            }
        }
        return p;
    }();
    return picture;
}

QImage PhotoImage() {
    const Bitmap& picture = Photo();
    QImage image(picture.Width(), picture.Height(), QImage::Format_BGR888);
    for (int y = 0; y < picture.Height(); ++y) std::copy_n(picture.ScanLine(y), picture.Width() * 3, image.scanLine(y));
    return image;
}

QByteArray QtPng(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The size of Qt's file, made once a run (by the Qt benchmark if it ran first).
qsizetype& QtPngSize() {
    static qsizetype size = 0;
    return size;
}
qsizetype QtPngSizeOnce() {
    if (!QtPngSize()) QtPngSize() = QtPng(PhotoImage()).size();
    return QtPngSize();
}

void BM_QtSavePng(benchmark::State& state) {
    const QImage image = PhotoImage();
    qsizetype size = 0;
    bench::MeasureVsCopy(state, bench::CopySeconds(Photo()), [&] { size = QtPng(image).size(); });
    QtPngSize() = size;
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_QtSavePng)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument: threads (0: one a core).
void BM_WritePng(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const double copy = bench::CopySeconds(Photo());
    qsizetype size = 0;
    bench::MeasureVsCopy(state, copy, [&] { size = WritePng(Photo(), nullptr, threads).size(); });
    state.counters["threads"] = threads ? threads : QThread::idealThreadCount();
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["vs_qt_size"] = static_cast<double>(size) / static_cast<double>(QtPngSizeOnce());
}
BENCHMARK(BM_WritePng)->ArgName("threads")->Arg(1)->Arg(4)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
