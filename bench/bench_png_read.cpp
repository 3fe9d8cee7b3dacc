// Pasting a photo-like PNG: 24 MP as Qt writes one at its default settings
// (opaque: RGB; with alpha: RGBA) and as PIL writes it at level 6, as other
// programs offer them, and 24 MP and 100 MP as this program's copy writes
// them (writePng). Against
// baselines measured in the same run on the same bytes:
// - the floor: a plain libpng decode, rows as stored, into fresh memory
//   ("vs_floor" = time ÷ the floor's time, best of a few);
// - PIL's decode (Image.open(...).load() in /usr/bin/python3, best of three;
//   "vs_pil"; left out, as -1, where PIL is missing);
// - the paste before: Qt's decode (QImage::loadFromData) then bitmapFromImage.
// The paste benchmarks receive the file through a pipe from another thread
// in 64 KiB pieces, as a transfer from another program arrives, and decode
// it either after the last piece ("after") or piece by piece as it arrives
// (PngStreamDecoder, "streamed"); "vs_transfer_plus_floor" and
// "vs_transfer_plus_pil" divide by the transfer alone plus the floor or PIL.
// "threads" is what the reader is allowed (it uses up to three).
// "peak_pictures" is how far the process's resident memory rose during one
// decode, in pictures (width × height × 3 bytes), on top of the file's bytes
// ("file_pictures"), which a paste holds already.
#include "BenchSupport.h"
#include "imaging/ImageConversion.h"
#include "imaging/codecs/PngCodec.h"
#include "imaging/codecs/PngStreamDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Source { kQtRgb24, kQtRgba24, kPilRgb24, kCopy24, kCopy100, kSources };

struct SourceSize {
    int width, height;
};
constexpr SourceSize kSizes[kSources] = {{6000, 4000}, {6000, 4000}, {6000, 4000}, {6000, 4000}, {12000, 8333}};

double pictureBytes(Source s) { return 3.0 * kSizes[s].width * kSizes[s].height; }

// Smooth gradients with a little noise, as a photo's rows are to a PNG filter.
template <class Put>
void photoPixels(int width, int height, bool alpha, Put put) {
    std::uint32_t seed = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const auto channel = [noise](int v) { return std::clamp(v + noise, 0, 255); };
            const int fx = x * 255 / (width - 1), fy = y * 255 / (height - 1);
            put(x, y, channel(fx), channel(fy), channel((fx + fy) / 2 + (x / 97 + y / 61) % 2 * 30),
                alpha ? channel(128 + (fx - fy) / 2) : 255);
        }
}

Bytes qtPng(bool alpha) {
    const SourceSize size = kSizes[kQtRgb24];
    QImage image(size.width, size.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    photoPixels(size.width, size.height, alpha, [&](int x, int y, int r, int g, int b, int a) {
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(r, g, b, a);
    });
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(bytes.begin(), bytes.end());
}

// Runs a Python script with PIL on the file's bytes (its path the script's
// first argument): what it prints, or nothing where it fails.
QByteArray withPil(const Bytes& bytes, const QString& script) {
    QTemporaryFile file;
    if (!file.open()) return {};
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.flush();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file.fileName()});
    if (!python.waitForFinished(300000) || python.exitCode() != 0) return {};
    return python.readAllStandardOutput();
}

// Qt's RGB file written again by PIL at level 6, as the real-program
// benchmark offers a paste; empty without PIL.
Bytes pilPng() {
    const QByteArray written = withPil(qtPng(false),
                                       QStringLiteral("import io, sys\n"
                                                      "from PIL import Image\n"
                                                      "out = io.BytesIO()\n"
                                                      "Image.open(sys.argv[1]).save(out, 'PNG', compress_level=6)\n"
                                                      "sys.stdout.buffer.write(out.getvalue())\n"));
    return Bytes(written.begin(), written.end());
}

// The bytes the program's copy offers for the picture.
Bytes copiedPng(SourceSize size) {
    Bitmap picture = Bitmap::uninitialised(size.width, size.height);
    photoPixels(size.width, size.height, false, [&](int x, int y, int r, int g, int b, int) {
        std::uint8_t* q = picture.scanLine(y) + 3 * x;
        q[0] = static_cast<std::uint8_t>(b), q[1] = static_cast<std::uint8_t>(g), q[2] = static_cast<std::uint8_t>(r);
    });
    const QByteArray bytes = writePng(picture);
    return Bytes(bytes.begin(), bytes.end());
}

// Only the last file asked for is kept (the 100 MP one is large).
const Bytes& pngFile(Source s) {
    static Source kept = kSources;
    static Bytes file;
    if (kept != s) {
        file = Bytes();
        file = s == kQtRgb24 ? qtPng(false)
            : s == kQtRgba24 ? qtPng(true)
            : s == kPilRgb24 ? pilPng()
                             : copiedPng(kSizes[s]);
        kept = s;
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

template <class Step>
double bestOf(int reps, Step&& step) {
    double best = 1e9;
    for (int rep = 0; rep < reps; ++rep) best = std::min(best, bench::secondsOf(step));
    return best;
}

// Measured once a run for each source.
double floorSeconds(Source s) {
    static std::map<Source, double> seconds;
    if (!seconds.count(s)) seconds[s] = bestOf(3, [&] { plainLibpngDecode(pngFile(s)); });
    return seconds[s];
}

// PIL's decode of the same bytes, in seconds (best of three); -1 without PIL.
double pilSeconds(Source s) {
    static std::map<Source, double> seconds;
    if (!seconds.count(s)) {
        const QByteArray best = withPil(pngFile(s),
                                        QStringLiteral("import io, sys, time\n"
                                                       "from PIL import Image\n"
                                                       "data = open(sys.argv[1], 'rb').read()\n"
                                                       "best = 1e9\n"
                                                       "for _ in range(3):\n"
                                                       "    t = time.perf_counter()\n"
                                                       "    Image.open(io.BytesIO(data)).load()\n"
                                                       "    best = min(best, time.perf_counter() - t)\n"
                                                       "print(best)\n"));
        seconds[s] = best.isEmpty() ? -1 : best.trimmed().toDouble();
    }
    return seconds[s];
}

// The file sent through a pipe by another thread in 64 KiB writes; each
// piece read is handed to `receive`.
template <class Receive>
void transfer(const Bytes& file, Receive&& receive) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    std::thread sender([&] {
        for (std::size_t at = 0; at < file.size();) {
            const ssize_t n = ::write(fds[1], file.data() + at, std::min<std::size_t>(64 * 1024, file.size() - at));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    std::vector<std::uint8_t> piece(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fds[0], piece.data(), piece.size());
        if (n <= 0) break;
        receive(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(n)));
    }
    sender.join();
    ::close(fds[0]);
}

// The received bytes collected, as a transfer keeps them (into a block of
// the right size at once: a transfer rarely knows it, so this is its floor).
Bytes receivedWhole(const Bytes& file) {
    Bytes received;
    received.reserve(file.size());
    transfer(file,
             [&](std::span<const std::uint8_t> piece) { received.insert(received.end(), piece.begin(), piece.end()); });
    return received;
}

double transferSeconds(Source s) {
    static std::map<Source, double> seconds;
    if (!seconds.count(s)) seconds[s] = bestOf(3, [&] { benchmark::DoNotOptimize(receivedWhole(pngFile(s)).size()); });
    return seconds[s];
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
double peakPictures(Source s, const std::function<void()>& decode) {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return -1;
    clear.close();
    const double before = statusBytes("VmRSS");
    decode();
    return (statusBytes("VmHWM") - before) / pictureBytes(s);
}

// Times `decode` and reports it against the floor and PIL, and, for a paste
// through the pipe, against the transfer plus each.
void measure(benchmark::State& state, Source s, bool throughPipe, const std::function<void()>& decode) {
    const Bytes& file = pngFile(s);
    if (file.empty()) {
        state.SkipWithError("no PIL to write the file");
        return;
    }
    const double floor = floorSeconds(s), pil = pilSeconds(s);
    const double sent = throughPipe ? transferSeconds(s) : 0;
    const double peak = peakPictures(s, decode);
    double total = 0;
    for (auto _ : state) total += bench::secondsOf(decode);
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["vs_floor"] = mean / floor;
    state.counters["vs_pil"] = pil > 0 ? mean / pil : -1;
    if (throughPipe) {
        state.counters["vs_transfer_plus_floor"] = mean / (sent + floor);
        state.counters["vs_transfer_plus_pil"] = pil > 0 ? mean / (sent + pil) : -1;
        state.counters["transfer_ms"] = sent * 1e3;
    }
    state.counters["peak_pictures"] = peak;
    state.counters["file_pictures"] = static_cast<double>(file.size()) / pictureBytes(s);
}

void BM_PngPlainLibpngDecode(benchmark::State& state, Source s) {
    measure(state, s, false, [s] { plainLibpngDecode(pngFile(s)); });
}

void BM_PngReadPng(benchmark::State& state, Source s) {
    const int threads = static_cast<int>(state.range(0));
    measure(state, s, false, [s, threads] { benchmark::DoNotOptimize(readPng(pngFile(s), nullptr, threads).width()); });
}

void BM_PngQtDecodeThenBitmapFromImage(benchmark::State& state, Source s) {
    measure(state, s, false, [s] {
        const Bytes& file = pngFile(s);
        QImage image;
        image.loadFromData(file.data(), static_cast<int>(file.size()), "PNG");
        benchmark::DoNotOptimize(bitmapFromImage(image).width());
    });
}

// The paste as before: the whole file received, then decoded.
void BM_PngPasteAfterTransfer(benchmark::State& state, Source s) {
    const int threads = static_cast<int>(state.range(0));
    measure(state, s, true, [s, threads] {
        const Bytes received = receivedWhole(pngFile(s));
        benchmark::DoNotOptimize(readPng(received, nullptr, threads).width());
    });
}

// Each piece decoded as it arrives.
void BM_PngPasteStreamed(benchmark::State& state, Source s) {
    const int threads = static_cast<int>(state.range(0));
    measure(state, s, true, [s, threads] {
        PngStreamDecoder decoder(nullptr, threads);
        transfer(pngFile(s), [&](std::span<const std::uint8_t> piece) { decoder.feed(piece); });
        benchmark::DoNotOptimize(decoder.finish().width());
    });
}

void threadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, qt_rgb24MP, kQtRgb24)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, qt_rgb24MP, kQtRgb24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngQtDecodeThenBitmapFromImage, qt_rgb24MP, kQtRgb24)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, qt_rgba24MP, kQtRgba24)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, qt_rgba24MP, kQtRgba24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngQtDecodeThenBitmapFromImage, qt_rgba24MP, kQtRgba24)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, pil_rgb24MP, kPilRgb24)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, pil_rgb24MP, kPilRgb24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPasteAfterTransfer, pil_rgb24MP, kPilRgb24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPasteStreamed, pil_rgb24MP, kPilRgb24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, copy24MP, kCopy24)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, copy24MP, kCopy24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPasteAfterTransfer, copy24MP, kCopy24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPasteStreamed, copy24MP, kCopy24)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPlainLibpngDecode, copy100MP, kCopy100)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_PngReadPng, copy100MP, kCopy100)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPasteAfterTransfer, copy100MP, kCopy100)->Apply(threadCounts);
BENCHMARK_CAPTURE(BM_PngPasteStreamed, copy100MP, kCopy100)->Apply(threadCounts);
