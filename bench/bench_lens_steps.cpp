// What a slider step, an Alt-move, the first press after Keep and a Keep
// itself cost on pictures of 1, 24 and 100 megapixels, against a plain copy
// of the same picture in the same run ("vs_copy"). A step redoes only the old
// and the new lens, so it must stay far below one copy and grow little with
// the picture; Keep after a pass adds only the rows the lens wrote
// ("added_pictures": pixel storage added ÷ one picture).
#include "BenchSupport.h"
#include "editing/EditingModel.h"
#include "imaging/BitmapOpsForTests.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QSize pictureSize(std::int64_t megapixels) {
    switch (megapixels) {
    case 1: return QSize(1224, 817);
    case 100: return QSize(12240, 8170);
    default: return QSize(6000, 4000);
    }
}

struct Setup {
    explicit Setup(std::int64_t megapixels) : size(pictureSize(megapixels)) {
        model.install(bench::noisyBitmap(size.width(), size.height()));
        copySeconds = bench::copySeconds(model.working());
    }
    QPoint centre() const { return QPoint(size.width() / 2, size.height() / 2); }

    QSize size;
    EditingModel model;
    double copySeconds = 0;
};

// A slider drag: the same centre, the strength going up step by step from
// `from` to 200 and starting over. Over 190 … 200 the lens's offsets of every
// strength stay at hand; over 100 … 200 each step meets a strength no recent
// pass used, and its offsets are worked out afresh.
void BM_StrengthStep(benchmark::State& state) {
    Setup s(state.range(0));
    const int from = static_cast<int>(state.range(1));
    int strength = from;
    s.model.bulge(s.centre(), strength, s.size);
    bench::measureVsCopy(state, s.copySeconds, [&] {
        strength = strength == 200 ? from : strength + 1;
        s.model.bulge(s.centre(), strength, s.size);
    });
}
BENCHMARK(BM_StrengthStep)
    ->ArgNames({"mp", "from"})
    ->Args({1, 190})
    ->Args({24, 190})
    ->Args({100, 190})
    ->Args({24, 100})
    ->Unit(benchmark::kMicrosecond);

// An Alt-move: the strongest lens following the pointer a few pixels a step.
void BM_MovingCentreStep(benchmark::State& state) {
    Setup s(state.range(0));
    int offset = 0;
    s.model.bulge(s.centre(), 200, s.size);
    bench::measureVsCopy(state, s.copySeconds, [&] {
        offset = (offset + 3) % 300;
        s.model.bulge(s.centre() + QPoint(offset - 150, offset / 2 - 75), 200, s.size);
    });
}
BENCHMARK(BM_MovingCentreStep)->Arg(1)->Arg(24)->Arg(100)->Unit(benchmark::kMicrosecond);

// The first press after Keep: the working picture shares every row with the
// kept one, and the pass copies only the rows the lens writes, into fresh
// memory, since the kept states hold the earlier rounds (cleared every ten),
// or into storage prepared beforehand (283 rows: the strongest lens).
void BM_FirstPassAfterKeep(benchmark::State& state) {
    Setup s(state.range(0));
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (round % 10 == 0) s.model.clearKeptStates();
        s.model.keep();
        // What the model does once the program is idle after Keep, with no
        // event loop here to do it.
        if (state.range(1)) Bitmap::prepareRowStorage(std::size_t{283} * s.model.working().rowStride());
        state.ResumeTiming();
        const QPoint centre = s.centre() + QPoint((round++ % 40) * 7 - 140, 0);
        total += bench::secondsOf([&] { s.model.bulge(centre, 200, s.size); });
    }
    bench::reportVsCopy(state, total, s.copySeconds);
}
BENCHMARK(BM_FirstPassAfterKeep)
    ->ArgNames({"mp", "prepared"})
    ->ArgsProduct({{24, 100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Ten rounds of press and Keep, and twenty Keeps with no press: the pixel
// storage the model holds afterwards beyond the one picture it started with.
void BM_KeepMemory(benchmark::State& state) {
    Setup s(24);
    const bool press = state.range(0) != 0;
    const std::size_t picture = Bitmap::storageBytes({&s.model.working()});
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.model.install(s.model.kept());
        s.model.clearKeptStates();
        state.ResumeTiming();
        for (int round = 0; round < (press ? 10 : 20); ++round) {
            if (press) s.model.bulge(s.centre() + QPoint(400 * round - 2000, 0), 200, s.size);
            s.model.keep();
        }
        std::vector<const Bitmap*> held{&s.model.working(), &s.model.kept()};
        for (const Bitmap& kept : s.model.keptStates()) held.push_back(&kept);
        added = Bitmap::storageBytes(held) - picture;
    }
    state.counters["added_pictures"] = static_cast<double>(added) / static_cast<double>(picture);
}
BENCHMARK(BM_KeepMemory)->ArgName("press")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

// Repainting after a step: converting for the screen only the view pixels
// that show the two lenses, against converting the whole visible view (a
// 1600 × 1000 view; unstretched, and stretched from 24 MP).
void BM_RepaintStep(benchmark::State& state) {
    Setup s(24);
    const bool stretched = state.range(0) != 0;
    const QSize box = stretched ? QSize(1600, 1000) : s.size;
    const QRect visible(QPoint(stretched ? 0 : 2200, stretched ? 0 : 1500), QSize(1600, 1000));
    s.model.bulge(s.centre(), 190, s.size);
    QRect changed;
    QObject::connect(&s.model, &EditingModel::workingChanged, [&](QRect area) { changed = area; });
    s.model.bulge(s.centre(), 200, s.size);
    const QRect repaint = boxAreaShowing(changed, s.size.width(), s.size.height(), box.width(), box.height());
    const Bitmap& picture = s.model.working();
    double whole = 1e9;
    for (int rep = 0; rep < 5; ++rep)
        whole = std::min(whole, bench::secondsOf([&] {
                             benchmark::DoNotOptimize(renderForScreen(picture, box.width(), box.height(), visible));
                         }));
    double total = 0;
    for (auto _ : state)
        total += bench::secondsOf([&] {
            benchmark::DoNotOptimize(renderForScreen(picture, box.width(), box.height(), repaint.intersected(visible)));
        });
    state.counters["vs_whole_view"] = total / static_cast<double>(state.iterations()) / whole;
    bench::reportVsCopy(state, total, s.copySeconds);
}
BENCHMARK(BM_RepaintStep)->ArgName("stretched")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
