// Pasting a 24 MP photo-like PNG, as Qt writes one at its default settings
// (opaque: RGB; with alpha: RGBA), against two baselines in the same run:
// - the floor: a plain libpng decode of the same bytes, rows as stored, into
//   fresh memory ("vs_floor" = time ÷ the floor's time, best of a few);
// - the paste before: Qt's decode (QImage::loadFromData) then bitmapFromImage.
// "peak_pictures" is how far the process's resident memory rose during one
// decode, in pictures (width × height × 3 bytes), on top of the file's bytes
// ("file_pictures"), which a paste holds already.
#include "BenchSupport.h"
#include "imaging/ImageConversion.h"
#include "imaging/codecs/PngCodec.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kPictureBytes = 3.0 * kWidth * kHeight;
using Bytes = std::vector<std::uint8_t>;

// Smooth gradients with a little noise, as a photo's rows are to a PNG filter.
QImage photoLike(bool alpha) {
    QImage image(kWidth, kHeight, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t seed = 1;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const auto channel = [noise](int v) { return std::clamp(v + noise, 0, 255); };
            const int fx = x * 255 / (kWidth - 1), fy = y * 255 / (kHeight - 1);
            row[x] = qRgba(channel(fx), channel(fy), channel((fx + fy) / 2 + (x / 97 + y / 61) % 2 * 30),
                           alpha ? channel(128 + (fx - fy) / 2) : 255);
        }
    }
    return image;
}

const Bytes& PngFile(bool alpha) {
    static Bytes files[2];
    Bytes& file = files[alpha];
    if (file.empty()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        photoLike(alpha).save(&buffer, "PNG");
        file.assign(bytes.begin(), bytes.end());
    }
    return file;
}

// The floor: libpng's sequential reader with no transformation, rows as
// stored, into a block fresh from the system.
struct PlainDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const Bytes* file = nullptr;
    std::size_t offset = 0;
};

void readFromFile(png_structp png, png_bytep out, png_size_t length) {
    auto& d = *static_cast<PlainDecode*>(png_get_io_ptr(png));
    if (length > d.file->size() - d.offset) png_error(png, "short");
    std::memcpy(out, d.file->data() + d.offset, length);
    d.offset += length;
}

// No C++ object with a destructor lives here. Returns the pixels (malloc'd).
std::uint8_t* decodeInto(PlainDecode& d, std::uint8_t** pixels) {
    if (setjmp(png_jmpbuf(d.png))) return nullptr;
    png_set_read_fn(d.png, &d, readFromFile);
    png_read_info(d.png, d.info);
    const std::size_t rowBytes = png_get_rowbytes(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    *pixels = static_cast<std::uint8_t*>(std::malloc(rowBytes * height));
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(d.png, *pixels + rowBytes * y, nullptr);
    png_read_end(d.png, nullptr);
    return *pixels;
}

void plainLibpngDecode(const Bytes& file) {
    PlainDecode d;
    d.file = &file;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    d.info = png_create_info_struct(d.png);
    std::uint8_t* pixels = nullptr;
    benchmark::DoNotOptimize(decodeInto(d, &pixels));
    png_destroy_read_struct(&d.png, &d.info, nullptr);
    std::free(pixels);
}

double floorSeconds(bool alpha) {
    static double seconds[2] = {0, 0};
    if (seconds[alpha] == 0) {
        seconds[alpha] = 1e9;
        for (int rep = 0; rep < 3; ++rep)
            seconds[alpha] = std::min(seconds[alpha], bench::secondsOf([&] { plainLibpngDecode(PngFile(alpha)); }));
    }
    return seconds[alpha];
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

// How far resident memory rose during one call, in pictures: the peak is
// first reset to what is resident now.
double peakPictures(const std::function<void()>& decode) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return -1;
    clear.close();
    const double before = statusBytes("VmRSS");
    decode();
    return (statusBytes("VmHWM") - before) / kPictureBytes;
}

void measure(benchmark::State& state, bool alpha, const std::function<void()>& decode) {
    const Bytes& file = PngFile(alpha);
    const double floor = floorSeconds(alpha);
    const double peak = peakPictures(decode);
    double total = 0;
    for (auto _ : state) total += bench::secondsOf(decode);
    state.counters["vs_floor"] = total / static_cast<double>(state.iterations()) / floor;
    state.counters["peak_pictures"] = peak;
    state.counters["file_pictures"] = static_cast<double>(file.size()) / kPictureBytes;
}

void BM_PngPlainLibpngDecode(benchmark::State& state, bool alpha) {
    measure(state, alpha, [alpha] { plainLibpngDecode(PngFile(alpha)); });
}

void BM_PngReadPng(benchmark::State& state, bool alpha) {
    measure(state, alpha, [alpha] { benchmark::DoNotOptimize(readPng(PngFile(alpha)).width()); });
}

void BM_PngQtDecodeThenBitmapFromImage(benchmark::State& state, bool alpha) {
    measure(state, alpha, [alpha] {
        const Bytes& file = PngFile(alpha);
        QImage image;
        image.loadFromData(file.data(), static_cast<int>(file.size()), "PNG");
        benchmark::DoNotOptimize(bitmapFromImage(image).width());
    });
}

}  // namespace

BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, rgb24MP, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, rgb24MP, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngQtDecodeThenBitmapFromImage, rgb24MP, false)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, rgba24MP, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, rgba24MP, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngQtDecodeThenBitmapFromImage, rgba24MP, true)->Unit(benchmark::kMillisecond)->MinTime(1.0);
