// What the memory check costs, against what it guards, measured in the same
// run:
// - a block charged and released around a plain malloc and free of the same
//   size, against the malloc and free alone ("vs_malloc"), for blocks of the
//   sizes a band copy, a pass's rows and a screen strip take, the readings of
//   the limits every few megabytes included; and the check's time against
//   the same block's malloc, writing every byte and free ("check_vs_filled");
// - one reading of the limits, against looking them up afresh through the
//   mount table as every check once did ("vs_lookup").
#include "imaging/MemoryBudget.h"
#include "imaging/platform/MemoryLimits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

template <class Step>
double secondsPerCall(Step&& step, int calls) {
    double best = 1e9;
    for (int rep = 0; rep < 5; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) step();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best / calls;
}

void mallocAndFree(std::size_t bytes, bool fill) {
    void* p = std::malloc(bytes);
    if (fill) std::memset(p, 1, bytes);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

void BM_ChargedBlock(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const int calls = std::max(100, static_cast<int>((std::size_t{256} << 20) / bytes));
    const double plain = secondsPerCall([&] { mallocAndFree(bytes, false); }, calls);
    const double filled = secondsPerCall([&] { mallocAndFree(bytes, true); }, calls / 10);
    double total = 0;
    for (auto _ : state)
        total += secondsPerCall(
            [&] {
                const MemoryCharge charge(bytes);
                mallocAndFree(bytes, false);
            },
            calls);
    const double perBlock = total / static_cast<double>(state.iterations());
    state.counters["vs_malloc"] = perBlock / plain;
    // The check's own share of a block that is written once.
    state.counters["check_vs_filled"] = (perBlock - plain) / filled;
}
BENCHMARK(BM_ChargedBlock)->ArgName("bytes")->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20);

void BM_LimitsReading(benchmark::State& state) {
    const double lookup = secondsPerCall([] { benchmark::DoNotOptimize(availableMemory()); }, 20);
    MemoryLimits limits;
    double total = 0;
    for (auto _ : state) total += secondsPerCall([&] { benchmark::DoNotOptimize(limits.available()); }, 20);
    state.counters["vs_lookup"] = total / static_cast<double>(state.iterations()) / lookup;
    state.counters["reading_us"] = total / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_LimitsReading)->Unit(benchmark::kMicrosecond);

}  // namespace
