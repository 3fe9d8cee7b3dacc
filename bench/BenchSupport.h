#pragma once
// Pieces shared by the benchmarks that report a ratio against one full copy
// of the same picture measured in the same run ("vs_copy").
#include "imaging/Bitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

// A picture of pseudo-random bytes: nothing for a codec or a cache to exploit.
inline Bitmap noisyBitmap(int width, int height) {
    Bitmap b(width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int i = 0; i < width * 3; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    return b;
}

// Seconds that one call of step takes by the steady clock.
template <class Step>
double secondsOf(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for one plain copy of the picture's pixels (a memcpy of every row
// into a block already touched, so no page faults count), the best of a few.
inline double copySeconds(const Bitmap& picture) {
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 3;
    std::vector<std::uint8_t> target(rowBytes * static_cast<std::size_t>(picture.height()), 1);
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        best = std::min(best, secondsOf([&] {
                            for (int r = 0; r < picture.height(); ++r)
                                std::memcpy(target.data() + rowBytes * static_cast<std::size_t>(r),
                                            picture.constScanLine(r), rowBytes);
                            benchmark::DoNotOptimize(target.data());
                            benchmark::ClobberMemory();
                        }));
    }
    return best;
}

// Reports the mean time per iteration as a multiple of one full copy.
inline void reportVsCopy(benchmark::State& state, double totalSeconds, double copySeconds) {
    state.counters["vs_copy"] = totalSeconds / static_cast<double>(state.iterations()) / copySeconds;
}

// Times step once per iteration and reports it against one full copy.
template <class Step>
void measureVsCopy(benchmark::State& state, double copySeconds, Step&& step) {
    double total = 0;
    for (auto _ : state) total += secondsOf(step);
    reportVsCopy(state, total, copySeconds);
}

}  // namespace bench
