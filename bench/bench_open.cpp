// Opening a 24 MP picture file, as the window does, against reading the same
// file into memory in the same run ("vs_read": one read() of the whole file
// into a fresh buffer). A 24-bit BMP decodes straight into the picture, so
// opening it costs about the read plus one pass that writes the picture.
#include "BenchSupport.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The file, written once per run into a temporary folder.
QString PictureFile(const char* name) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!QFile::exists(path)) {
        const Bitmap picture = bench::NoisyBitmap(6000, 4000);
        WriteWholeFile(path, path.endsWith(QLatin1String(".jpg")) ? WriteJpeg(picture, 90) : WriteBmp(picture));
    }
    return path;
}

// Seconds to read the whole file into a fresh buffer, the best of a few.
double ReadSeconds(const QString& path) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep)
        best = std::min(best, bench::SecondsOf([&] {
                            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
                            const off_t size = ::lseek(fd, 0, SEEK_END);
                            std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(size)]);
                            off_t done = 0;
                            while (done < size) {
                                const ssize_t got =
                                    ::pread(fd, bytes.get() + done, static_cast<std::size_t>(size - done), done);
                                if (got <= 0) break;
                                done += got;
                            }
                            ::close(fd);
                            benchmark::DoNotOptimize(bytes.get());
                        }));
    return best;
}

void Open(benchmark::State& state, const char* name) {
    const QString path = PictureFile(name);
    const double read = ReadSeconds(path);
    double total = 0;
    for (auto _ : state)
        total += bench::SecondsOf([&] { benchmark::DoNotOptimize(ReadPictureFile(path, 24).Width()); });
    state.counters["vs_read"] = total / static_cast<double>(state.iterations()) / read;
}

void BM_OpenBmp24MP(benchmark::State& state) { Open(state, "picture.bmp"); }
void BM_OpenJpeg24MP(benchmark::State& state) { Open(state, "picture.jpg"); }

}  // namespace

BENCHMARK(BM_OpenBmp24MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenJpeg24MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);
