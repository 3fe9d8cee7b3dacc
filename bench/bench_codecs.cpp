// Codec speed on a 6000 × 4000 photo-like picture, each against a baseline
// in the same run: the JPEG codecs against libjpeg driven directly with the
// same settings, the BMP codecs against a plain copy of the file's bytes.
// Ratios: ours / baseline (aims: JPEG at most 1.10, BMP at most 2).
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace {

// 6000 × 4000 × 3 = 72,000,000 bytes of pixels per decode or encode.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients and some noise, so that the JPEG file is realistic.
const Bitmap& sharedPhoto() {
    // A function-local static: it is built on the first call and reused by every later call and
    // every benchmark.
    static const Bitmap picture = [] {
        Bitmap p(kWidth, kHeight);
        std::uint32_t state = 12345;
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = p.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                state = state * 1664525u + 1013904223u;
                // state >> 29 ranges from 0 to 7, so the noise runs from −4 to 3.
                const int noise = static_cast<int>(state >> 29) - 4;
                // The first byte ramps left to right, e.g. x = 5999 gives 5999 × 255 / 6000 = 254.
                // The second ramps top to bottom. The third rises by one every 37 steps of x + y
                // and wraps once past 9472.
                const int v[3] = {x * 255 / kWidth, y * 255 / kHeight, ((x + y) / 37) % 256};
                // The clamp keeps each sum within 0 to 255; without it, a value of 0 plus noise −4
                // would wrap to 252 in the byte cast.
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v[c] + noise, 0, 255));
            }
        }
        return p;
    }();
    return picture;
}

const std::vector<std::uint8_t>& jpegFile() {
    // The file is encoded once at quality 60, the same quality both encode benchmarks use, so the
    // decoders read what the encoders produce.
    static const std::vector<std::uint8_t> file = writeJpeg(sharedPhoto(), 60);
    return file;
}

const std::vector<std::uint8_t>& bmpFile() {
    static const std::vector<std::uint8_t> file = writeBmp(sharedPhoto());
    return file;
}

void jpegDecodeOurs(benchmark::State& state) {
    // The decoded Bitmap is destroyed inside the timed loop, so freeing it counts in the measured
    // time as well.
    for (auto _ : state) benchmark::DoNotOptimize(readJpeg(jpegFile()));
}

// libjpeg alone: same settings, blue-green-red rows into a plain buffer.
void jpegDecodeLibjpeg(benchmark::State& state) {
    const auto& file = jpegFile();
    for (auto _ : state) {
        // Decoder set-up and tear-down sit inside the loop, so every iteration pays for one
        // complete decode.
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // With the standard error manager, a fatal libjpeg error ends the process instead of
        // returning to the caller.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // These settings must follow jpeg_read_header, which resets the decompression parameters
        // to their defaults, and must come before jpeg_start_decompress.
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.do_fancy_upsampling = TRUE;
        cinfo.do_block_smoothing = TRUE;
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        // Each row is rounded up to a multiple of four bytes: 6000 × 3 + 3 = 18003, masked down to
        // 18000, so here the padding adds nothing.
        const std::size_t stride = (cinfo.output_width * 3 + 3) & ~3u;
        std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[stride * cinfo.output_height]);
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            // The loop asks for up to 16 rows per call. The row pointers are recomputed from
            // output_scanline, so every row is still covered if a call returns fewer rows.
            const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels.get() + (cinfo.output_scanline + i) * stride;
            jpeg_read_scanlines(&cinfo, rows, n);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void jpegEncodeOurs(benchmark::State& state) {
    const Bitmap& photo = sharedPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(writeJpeg(photo, 60));
}

void jpegEncodeLibjpeg(benchmark::State& state) {
    const Bitmap& photo = sharedPhoto();
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        // With a null buffer, jpeg_mem_dest allocates and grows the output itself. buffer and size
        // hold the result after finishing, and std::free releases it.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_EXT_BGR;
        // jpeg_set_defaults needs in_color_space to be set first. It must also run before the DCT
        // and quality settings, which it would otherwise overwrite.
        jpeg_set_defaults(&cinfo);
        cinfo.dct_method = JDCT_FLOAT;
        // TRUE limits the quantisation table entries to baseline values of at most 255.
        jpeg_set_quality(&cinfo, 60, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        JSAMPROW rows[16];
        while (cinfo.next_scanline < cinfo.image_height) {
            const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.image_height - cinfo.next_scanline);
            // The row pointers point straight into the Bitmap with no copy. The const_cast exists
            // only to satisfy JSAMPROW's type.
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = const_cast<JSAMPROW>(photo.constScanLine(static_cast<int>(cinfo.next_scanline + i)));
            jpeg_write_scanlines(&cinfo, rows, n);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}

void bmpRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readBmp(bmpFile()));
}

void bmpWrite(benchmark::State& state) {
    const Bitmap& photo = sharedPhoto();
    for (auto _ : state) benchmark::DoNotOptimize(writeBmp(photo));
}

// The baseline for both BMP directions: a plain copy of the file's bytes.
void copyBmpBytes(benchmark::State& state) {
    const auto& file = bmpFile();
    for (auto _ : state) {
        // Each iteration allocates a new vector as well as copying the bytes into it.
        std::vector<std::uint8_t> copy(file.begin(), file.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

}  // namespace

// Each baseline runs just before the benchmark it is compared with. The JPEG benchmarks run for at
// least two seconds each.
BENCHMARK(jpegDecodeLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(jpegDecodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(jpegEncodeLibjpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(jpegEncodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The BMP baseline and both BMP codecs run for at least one second each.
BENCHMARK(copyBmpBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(bmpRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(bmpWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
