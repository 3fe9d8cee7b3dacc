// Opening a JPEG photo of 24 and 100 megapixels on 1, 2 and every core,
// against a bare single-threaded libjpeg-turbo decode of the same file into
// fresh memory with the same settings, measured in the same run: each
// iteration times the bare decode and then the reader, so that a loaded
// machine weighs on both alike. The bare decode's memory is fresh as a
// picture's storage is, on huge pages where the system offers them: with
// ordinary pages its page faults alone can cost more than the reader on one
// thread.
// - "vs_bare_median" / "vs_bare_min": the reader's median (least) time over
//   the bare decode's median (least) time. Aims on 8 cores: at most 0.6 on
//   every core, at most 0.85 on 2.
// - "cores_busy": the processor time of all the reader's threads over its
//   wall time. On a machine shared with other work it says how many cores
//   the reader got, whatever it asked for.
// - "decode": readJpeg from the bytes in memory; "open": readPictureFile
//   from a file in the page cache, as the window opens one (file read
//   included).
// - "peak_pictures" (open only): the most resident memory during one open
//   above what the process held before it, in pictures (aim: at most 1.3;
//   the file's bytes count, a quarter of a picture for the noise).
// Arguments: megapixels (24, 100), content (0: photo, a gradient with
// moderate noise, about 2.3 bits a pixel at quality 90; 1: noise, every
// pixel random, about 6.7 bits a pixel, the entropy decoder's worst case),
// cores (0: every thread of the global pool; the calling thread counts as
// one).
#include "BenchSupport.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/PictureFiles.h"
#include "imaging/platform/SystemMemory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <sys/resource.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Size {
    int width, height;
};

Size sizeFor(int megapixels) { return megapixels >= 100 ? Size{11648, 8736} : Size{6000, 4000}; }

// A gradient in each channel with noise of `noiseBits` bits over it.
Bitmap pictureFor(Size size, int noiseBits) {
    Bitmap p = Bitmap::uninitialised(size.width, size.height);
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* row = p.scanLine(y);
        for (int x = 0; x < size.width; ++x) {
            const int v[3] = {x * 255 / size.width, y * 255 / size.height, ((x + y) / 37) % 256};
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = static_cast<int>(state >> (32 - noiseBits)) - (1 << (noiseBits - 1));
                row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v[c] + noise, 0, 255));
            }
        }
    }
    return p;
}

// The file for a size and content, made once a run.
const Bytes& fileFor(int megapixels, int content) {
    static std::map<std::pair<int, int>, Bytes> files;
    Bytes& file = files[{megapixels, content}];
    if (file.empty()) file = writeJpeg(pictureFor(sizeFor(megapixels), content == 0 ? 5 : 8), 90);
    return file;
}

QTemporaryDir& folder() {
    static QTemporaryDir folder;
    return folder;
}

// Fresh memory as a picture's storage is: untouched, on huge pages where the
// system offers them (imaging/platform/SystemMemory.h), so that both sides
// pay the same for their first touch.
struct FreshBlock {
    explicit FreshBlock(std::size_t size) : bytes(allocatePixelBlock(size)) {}
    ~FreshBlock() { freePixelBlock(bytes); }
    FreshBlock(const FreshBlock&) = delete;
    FreshBlock& operator=(const FreshBlock&) = delete;
    std::uint8_t* bytes;
};

// libjpeg alone, on this thread, into fresh memory: the reader's settings.
void bareDecode(const Bytes& file) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = (cinfo.output_width * 3 + 3) & ~3u;
    const FreshBlock pixels(stride * cinfo.output_height);
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels.bytes + (cinfo.output_scanline + i) * stride;
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.bytes);
}

double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size() + 1)) * 1024;
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Limits the global thread pool, which the reader uses, to `cores` threads
// (the calling one counts as one) while it lives.
class PoolLimit {
public:
    explicit PoolLimit(int cores) : saved_(QThreadPool::globalInstance()->maxThreadCount()) {
        if (cores > 0) QThreadPool::globalInstance()->setMaxThreadCount(cores);
    }
    ~PoolLimit() { QThreadPool::globalInstance()->setMaxThreadCount(saved_); }
    PoolLimit(const PoolLimit&) = delete;
    PoolLimit& operator=(const PoolLimit&) = delete;

private:
    int saved_;
};

void measure(benchmark::State& state, bool throughFile) {
    const int megapixels = static_cast<int>(state.range(0));
    const int content = static_cast<int>(state.range(1));
    const int cores = static_cast<int>(state.range(2));
    const Bytes& file = fileFor(megapixels, content);
    const QString path = folder().filePath(QStringLiteral("open-%1-%2.jpg").arg(megapixels).arg(content));
    if (throughFile) writeWholeFile(path, file);
    const PoolLimit limit(cores);
    const auto open = [&] {
        const Bitmap picture = throughFile ? readPictureFile(path, 24) : readJpeg(file);
        benchmark::DoNotOptimize(picture.width());
    };
    std::vector<double> bare, ours;
    double cpu = 0;
    for (auto _ : state) {
        bare.push_back(bench::secondsOf([&] { bareDecode(file); }));
        const double cpuBefore = processCpuSeconds();
        ours.push_back(bench::secondsOf(open));
        cpu += processCpuSeconds() - cpuBefore;
        state.SetIterationTime(ours.back());
    }
    state.counters["vs_bare_median"] = median(ours) / median(bare);
    state.counters["vs_bare_min"] = least(ours) / least(bare);
    state.counters["bare_ms_median"] = median(bare) * 1e3;
    // Processor time of all threads over the reader's own wall time: the
    // cores it kept busy, on average.
    state.counters["cores_busy"] = cpu / std::accumulate(ours.begin(), ours.end(), 0.0);
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["threads"] = cores > 0 ? cores : QThreadPool::globalInstance()->maxThreadCount();
    if (throughFile) {
        const Size size = sizeFor(megapixels);
        const double pictureBytes = static_cast<double>(Bitmap::strideFor(size.width)) * size.height;
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = statusBytes("VmRSS:");
        open();
        state.counters["peak_pictures"] = (statusBytes("VmHWM:") - before) / pictureBytes;
        QFile::remove(path);
    }
}

void BM_JpegDecode(benchmark::State& state) { measure(state, false); }
void BM_JpegOpen(benchmark::State& state) { measure(state, true); }

}  // namespace

// A fixed count of iterations, as many as the median and the least need on
// a loaded machine.
BENCHMARK(BM_JpegDecode)
    ->ArgNames({"MP", "noise", "cores"})
    ->ArgsProduct({{24}, {0, 1}, {1, 2, 0}})
    ->UseManualTime()
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode)
    ->ArgNames({"MP", "noise", "cores"})
    ->ArgsProduct({{100}, {0, 1}, {1, 2, 0}})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOpen)
    ->ArgNames({"MP", "noise", "cores"})
    ->ArgsProduct({{24}, {0, 1}, {1, 2, 0}})
    ->UseManualTime()
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOpen)
    ->ArgNames({"MP", "noise", "cores"})
    ->ArgsProduct({{100}, {0, 1}, {1, 2, 0}})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
