// What files that claim far more than they hold cost to open, against one
// full copy of a picture of the claimed size in the same run ("vs_copy"): a
// BMP file of headers only, a progressive JPEG file of 999 scans without
// data (refused by the scan budget) and a baseline JPEG file that ends after
// its scan header. Each must stay a modest multiple of the copy, however many
// scans or missing bytes the file claims.
#include "BenchSupport.h"
#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 4000;
using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes bmpHeaderOnly() {
    Bytes f = {'B', 'M'};
    for (std::uint32_t v : {54u, 0u, 54u, 40u, std::uint32_t{kSide}, std::uint32_t{kSide}}) put(f, v, 4);
    put(f, 1, 2);
    put(f, 24, 2);
    for (int field = 0; field < 6; ++field) put(f, 0, 4);
    return f;
}

// One greyscale component, quantiser steps 1, one-code Huffman tables.
Bytes greyJpeg(std::uint8_t frameMarker, int acScans, bool progressive) {
    Bytes f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    f.insert(f.end(), 64, 1);
    const auto hi = static_cast<std::uint8_t>(kSide >> 8), lo = static_cast<std::uint8_t>(kSide & 0xFF);
    f.insert(f.end(), {0xFF, frameMarker, 0x00, 0x0B, 0x08, hi, lo, hi, lo, 0x01, 0x01, 0x11, 0x00});
    for (const std::uint8_t tableClass : {0x00, 0x10}) {
        f.insert(f.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 0x01});
        f.insert(f.end(), 15, 0);
        f.push_back(0x00);
    }
    f.insert(f.end(),
             {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(progressive ? 0 : 63), 0x00});
    for (int i = 0; i < acScans; ++i) f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00});
    if (progressive) f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

double copy() {
    static const double seconds = bench::copySeconds(bench::noisyBitmap(kSide, kSide));
    return seconds;
}

template <class Read>
void open(benchmark::State& state, const Bytes& file, Read read) {
    bench::measureVsCopy(state, copy(), [&] {
        try {
            benchmark::DoNotOptimize(read(file));
        } catch (const Error&) {
        }
    });
}

void bmpHeadersOnly(benchmark::State& state) {
    open(state, bmpHeaderOnly(), [](const Bytes& f) { return readBmp(f); });
}

void jpegEmptyScansRefused(benchmark::State& state) {
    open(state, greyJpeg(0xC2, 999, true), [](const Bytes& f) { return readJpeg(f); });
}

void jpegEndsAfterScanHeader(benchmark::State& state) {
    open(state, greyJpeg(0xC0, 0, false), [](const Bytes& f) { return readJpeg(f); });
}

}  // namespace

BENCHMARK(bmpHeadersOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(jpegEmptyScansRefused)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(jpegEndsAfterScanHeader)->Unit(benchmark::kMillisecond)->MinTime(1.0);
