// The warp pass on a 6000 × 4000 picture against a plain copy of the same
// picture in the same run. Two situations:
//  - during a slider drag the working picture has storage of its own, which
//    the pass overwrites: compared with copying every row into it (CopyRows);
//  - right after Keep, Undo or an install the working picture shares storage
//    with the kept one: compared with giving a copy storage of its own (Detach).
#include "imaging/BulgeWarp.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const QPoint kCentre{3000, 2000};

const Bitmap& Kept() {
    static const Bitmap kept = [] {
        Bitmap b(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = b.scanLine(y);
            for (int x = 0; x < kWidth * 3; ++x) row[x] = static_cast<std::uint8_t>(x * 7 + y * 13);
        }
        return b;
    }();
    return kept;
}

void BM_CopyRows(benchmark::State& state) {
    const Bitmap& kept = Kept();
    Bitmap working(kWidth, kHeight);
    for (auto _ : state) {
        for (int r = 0; r < kHeight; ++r) std::memcpy(working.scanLine(r), kept.constScanLine(r), kWidth * 3);
        benchmark::ClobberMemory();
    }
}

void BM_PassOwnStorage(benchmark::State& state) {
    const Bitmap& kept = Kept();
    Bitmap working(kWidth, kHeight);
    const int strength = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bulgePass(kept, working, kCentre, strength, QSize(kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

void BM_Detach(benchmark::State& state) {
    const Bitmap& kept = Kept();
    for (auto _ : state) {
        Bitmap working = kept;
        working.detachRows(0, kHeight);  // copies the whole picture
        benchmark::DoNotOptimize(working.scanLine(0));
        benchmark::ClobberMemory();
    }
}

void BM_PassSharedStorage(benchmark::State& state) {
    const Bitmap& kept = Kept();
    const int strength = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Bitmap working = kept;
        bulgePass(kept, working, kCentre, strength, QSize(kWidth, kHeight));
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassOwnStorage)->Arg(35)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detach)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassSharedStorage)->Arg(35)->Arg(200)->Unit(benchmark::kMillisecond);
