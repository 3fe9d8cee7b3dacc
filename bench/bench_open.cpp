// Opening and saving a 24 MP picture file, as the window does, each against a
// floor measured in the same run:
// - opening against reading the same file into memory ("vs_read": pread of
//   the whole file into a fresh buffer from new[]; "vs_read_huge_pages": into
//   fresh memory on huge pages, as a picture's storage is). A BMP file is read
//   straight into the picture, so opening it costs about that read.
// - saving a BMP against a plain write of the same bytes from memory and an
//   fsync ("vs_write_fsync", what `dd conv=fsync` does), both to the same
//   folder, taken in turns in each iteration so that the disk's mood counts
//   for both alike; the time shown is the save's alone.
// "peak_pictures": the most resident memory during one open or save above
// what the process held before it (VmHWM, reset before), in pictures of
// 6000 × 4000 × 3 bytes; aims: open at most 1.25, save at most 0.25.
#include "BenchSupport.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/PictureFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kPictureBytes = double{kWidth} * kHeight * 3;

QTemporaryDir& folder() {
    static QTemporaryDir folder;
    return folder;
}

const Bitmap& sharedPicture() {
    static const Bitmap picture = bench::noisyBitmap(kWidth, kHeight);
    return picture;
}

// The file, written once per run into a temporary folder.
QString pictureFile(const char* name) {
    const QString path = folder().filePath(QString::fromLatin1(name));
    if (!QFile::exists(path))
        writeWholeFile(
            path, path.endsWith(QLatin1String(".jpg")) ? writeJpeg(sharedPicture(), 90) : writeBmp(sharedPicture()));
    return path;
}

// A "Name:   1234 kB" field of /proc/self/status, in bytes.
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size() + 1)) * 1024;
    return 0;
}

// The resident memory that `step` adds at its peak, in pictures: the peak is
// reset before (clear_refs 5), and what the process held then is taken off.
template <class Step>
double peakPictures(Step&& step) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusBytes("VmRSS:");
    step();
    return (statusBytes("VmHWM:") - before) / kPictureBytes;
}

// Seconds to read the whole file into a fresh buffer, the best of a few. The
// buffer comes from new[], or, as a picture's storage does, on huge pages
// where the system offers them (fewer page faults).
double readSeconds(const QString& path, bool hugePages) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep)
        best = std::min(
            best, bench::secondsOf([&] {
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
                const off_t size = ::lseek(fd, 0, SEEK_END);
                constexpr std::size_t kHugePage = std::size_t{2} << 20;
                const std::size_t rounded = (static_cast<std::size_t>(size) + kHugePage - 1) & ~(kHugePage - 1);
                char* bytes = hugePages ? static_cast<char*>(std::aligned_alloc(kHugePage, rounded))
                                        : new char[static_cast<std::size_t>(size)];
                if (hugePages) ::madvise(bytes, rounded, MADV_HUGEPAGE);
                off_t done = 0;
                while (done < size) {
                    const ssize_t got = ::pread(fd, bytes + done, static_cast<std::size_t>(size - done), done);
                    if (got <= 0) break;
                    done += got;
                }
                ::close(fd);
                benchmark::DoNotOptimize(bytes);
                if (hugePages)
                    std::free(bytes);
                else
                    delete[] bytes;
            }));
    return best;
}

void open(benchmark::State& state, const char* name) {
    const QString path = pictureFile(name);
    const double read = readSeconds(path, false), readOnHugePages = readSeconds(path, true);
    double total = 0;
    for (auto _ : state)
        total += bench::secondsOf([&] { benchmark::DoNotOptimize(readPictureFile(path, 24).width()); });
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["vs_read"] = mean / read;
    state.counters["vs_read_huge_pages"] = mean / readOnHugePages;
    state.counters["peak_pictures"] =
        peakPictures([&] { benchmark::DoNotOptimize(readPictureFile(path, 24).width()); });
}

void BM_OpenBmp24MP(benchmark::State& state) { open(state, "picture.bmp"); }
void BM_OpenJpeg24MP(benchmark::State& state) { open(state, "picture.jpg"); }

// Writes the bytes to a new file in blocks of a megabyte and syncs it.
void writeAndSync(const QString& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, std::min(kBlock, bytes.size() - done));
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    ::fsync(fd);
    ::close(fd);
}

void BM_SaveBmp24MP(benchmark::State& state) {
    const Bitmap& picture = sharedPicture();
    const std::vector<std::uint8_t> bytes = writeBmp(picture);
    const QString floorPath = folder().filePath(QStringLiteral("floor.bmp"));
    const QString savedPath = folder().filePath(QStringLiteral("saved.bmp"));
    double floor = 0, saving = 0;
    for (auto _ : state) {
        floor += bench::secondsOf([&] { writeAndSync(floorPath, bytes); });
        const double seconds = bench::secondsOf([&] { savePictureFile(picture, savedPath); });
        saving += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["vs_write_fsync"] = saving / floor;
    state.counters["peak_pictures"] = peakPictures([&] { savePictureFile(picture, savedPath); });
    QFile::remove(floorPath);
    QFile::remove(savedPath);
}

}  // namespace

BENCHMARK(BM_OpenBmp24MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenJpeg24MP)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveBmp24MP)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
