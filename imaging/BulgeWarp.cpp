#include "imaging/BulgeWarp.h"

#include "imaging/Error.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// floor(√n) for 0 ≤ n < 2⁶², exactly.
std::int64_t FloorSqrt(std::int64_t n) {
    std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (s > 0 && s * s > n) --s;
    while ((s + 1) * (s + 1) <= n) ++s;
    return s;
}

// Writes one row of the pass, column by column, and counts in `done` how many
// of its pixels are finished, so that a failure can tell where it stopped.
class RowWarper {
public:
    RowWarper(const Bitmap& kept, QPoint centre, float c, int columns)
        : kept_(kept), cx_(centre.x()), cy_(centre.y()), c_(c), columns_(columns) {}

    // Rewrites columns [from, to) of row r; the full pass does [0, columns).
    void Run(std::uint8_t* out, int r, int& done) { Run(out, r, done, 0, columns_); }
    void Run(std::uint8_t* out, int r, int& done, std::int64_t from, std::int64_t to) {
        out_ = out;
        r_ = r;
        done_ = &done;
        const std::int64_t cInt = static_cast<std::int64_t>(c_);
        if (cInt == 0) {
            Identity(from, to);
            return;
        }
        // Columns whose exact e = dx² + dy² + 1000 does not wrap form one band
        // [cx − reach, cx + reach]; inside it the lens is [cx − lens, cx + lens]
        // (e ≤ c) and everything else has f = 1 and samples itself. Columns
        // outside the band have wrapped denominators and take the full path.
        const std::int64_t dy = static_cast<std::int64_t>(r) - cy_;
        const std::int64_t base = dy * dy + 1000;
        const std::int64_t lo = from, hi = to;
        if (base > INT32_MAX) {
            Lens(lo, hi);
            return;
        }
        const std::int64_t reach = FloorSqrt(INT32_MAX - base);
        const std::int64_t bandLo = std::clamp<std::int64_t>(cx_ - reach, lo, hi);
        const std::int64_t bandHi = std::clamp<std::int64_t>(cx_ + reach + 1, lo, hi);
        std::int64_t lensLo = bandLo, lensHi = bandLo;  // empty unless the row meets the lens
        if (base <= cInt) {
            const std::int64_t lens = FloorSqrt(cInt - base);
            lensLo = std::clamp<std::int64_t>(cx_ - lens, bandLo, bandHi);
            lensHi = std::clamp<std::int64_t>(cx_ + lens + 1, bandLo, bandHi);
        }
        Lens(lo, bandLo);
        Identity(bandLo, lensLo);
        MirroredLens(lensLo, lensHi);
        Identity(lensHi, bandHi);
        Lens(bandHi, hi);
    }

private:
    // Pixels with f = 1 sample themselves: a plain copy of the kept row.
    void Identity(std::int64_t from, std::int64_t to) {
        if (from >= to) return;
        const std::uint8_t* in = kept_.ScanLine(r_);  // fails here, at pixel `from`
        const std::int64_t keptW = kept_.Width();
        const std::int64_t direct = std::min(to, keptW);
        if (direct > from) std::memcpy(out_ + 3 * from, in + 3 * from, static_cast<std::size_t>(direct - from) * 3);
        for (std::int64_t x = std::max(from, direct); x < to; ++x) std::memcpy(out_ + 3 * x, in + 3 * (keptW - 1), 3);
        *done_ = static_cast<int>(to);
    }

    // The lens part of a row whose denominators do not wrap. Pixels cx − k and
    // cx + k share e, so f and the sampled row, and their column offsets
    // differ only in sign (division rounds symmetrically): each k is worked
    // out once, and the pixels then go left to right as in Lens, with the same
    // arithmetic, so a failure stops at the same pixel.
    void MirroredLens(std::int64_t from, std::int64_t to) {
        if (from >= to) return;
        const std::int64_t left = from - cx_, right = to - 1 - cx_;
        const std::int64_t kMax = std::max(std::abs(left), std::abs(right));
        const std::int64_t kMin = left <= 0 && right >= 0 ? 0 : std::min(std::abs(left), std::abs(right));
        const std::int32_t dy = static_cast<std::int32_t>(r_ - cy_);
        mirror_.resize(static_cast<std::size_t>(kMax - kMin + 1));
        for (std::int64_t k = kMin; k <= kMax; ++k) {
            const long double f = BulgeFactor(BulgeDenominator(static_cast<std::int32_t>(k), dy), c_);
            mirror_[static_cast<std::size_t>(k - kMin)] = {
                static_cast<long double>(k) / f,
                std::rint(static_cast<long double>(dy) / f + static_cast<long double>(cy_))};
        }
        const long double keptRows = static_cast<long double>(kept_.Height());
        const long double lastColumn = static_cast<long double>(kept_.Width() - 1);
        const long double cx = static_cast<long double>(cx_);
        long double rowOfIn = -1;
        const std::uint8_t* in = nullptr;
        for (std::int64_t x = from; x < to; ++x) {
            const std::int64_t dx = x - cx_;
            const Mirror& m = mirror_[static_cast<std::size_t>((dx < 0 ? -dx : dx) - kMin)];
            if (!(m.sy >= 0 && m.sy < keptRows)) throw Error(kRowOutOfRange);
            if (m.sy != rowOfIn) {
                in = kept_.ScanLine(static_cast<int>(static_cast<double>(m.sy)));
                rowOfIn = m.sy;
            }
            const long double sxExact = std::rint((dx < 0 ? -m.offset : m.offset) + cx);
            const int sx = sxExact <= 0 ? 0
                : sxExact >= lastColumn ? kept_.Width() - 1
                                        : static_cast<int>(static_cast<double>(sxExact));
            std::memcpy(out_ + 3 * x, in + 3 * static_cast<std::size_t>(sx), 3);
            *done_ = static_cast<int>(x + 1);
        }
    }

    // Pixels that need the full per-pixel arithmetic.
    void Lens(std::int64_t from, std::int64_t to) {
        for (std::int64_t x = from; x < to; ++x) {
            const BulgeSample s =
                BulgeSampleAt(static_cast<std::int32_t>(x - cx_), static_cast<std::int32_t>(r_ - cy_), cx_, cy_, c_);
            // Range-checked in floating point: converting an out-of-range
            // value to an integer would be undefined.
            // The samples are whole numbers already; going through double
            // (exact for them) avoids switching the x87 rounding mode per pixel.
            if (!(s.y >= 0 && s.y < static_cast<long double>(kept_.Height()))) throw Error(kRowOutOfRange);
            const std::uint8_t* in = kept_.ScanLine(static_cast<int>(static_cast<double>(s.y)));
            const long double lastColumn = static_cast<long double>(kept_.Width() - 1);
            const int sx = s.x <= 0 ? 0
                : s.x >= lastColumn ? kept_.Width() - 1
                                    : static_cast<int>(static_cast<double>(s.x));
            std::memcpy(out_ + 3 * x, in + 3 * static_cast<std::size_t>(sx), 3);
            *done_ = static_cast<int>(x + 1);
        }
    }

    const Bitmap& kept_;
    const std::int32_t cx_, cy_;
    const float c_;
    const int columns_;
    // For MirroredLens: k ÷ f and the sampled row, for k = kMin …
    struct Mirror {
        long double offset;
        long double sy;
    };
    std::vector<Mirror> mirror_;
    std::uint8_t* out_ = nullptr;
    int r_ = 0;
    int* done_ = nullptr;
};

// The lens's half-height, or −1 when no pixel has e ≤ c (strengths below 10).
std::int64_t LensHalfHeight(const BulgeLens& lens) {
    const std::int64_t c = std::int64_t{100} * lens.strength;
    return c < 1000 ? -1 : FloorSqrt(c - 1000);
}

// The lens's columns on row r, clipped to [0, columns): [from, to), empty when from ≥ to.
void LensSpan(const BulgeLens& lens, int r, int columns, std::int64_t& from, std::int64_t& to) {
    const std::int64_t c = std::int64_t{100} * lens.strength;
    const std::int64_t dy = std::int64_t{r} - lens.centre.y();
    const std::int64_t base = dy * dy + 1000;
    from = to = 0;
    if (base > c) return;
    const std::int64_t half = FloorSqrt(c - base);
    from = std::clamp<std::int64_t>(std::int64_t{lens.centre.x()} - half, 0, columns);
    to = std::clamp<std::int64_t>(std::int64_t{lens.centre.x()} + half + 1, 0, columns);
}

}  // namespace

void BulgePass(const Bitmap& keptIn, Bitmap& working, QPoint centre, int strength, int extentW, int extentH) {
    assert(centre.x() >= 0 && centre.y() >= 0);
    // Reading and writing the same bitmap would sample pixels already rewritten.
    const Bitmap keptCopy = &keptIn == &working ? keptIn : Bitmap();
    const Bitmap& kept = &keptIn == &working ? keptCopy : keptIn;

    const float c = static_cast<float>(100 * strength);
    const int columns = std::clamp(extentW, 0, working.Width());  // columns beyond the picture are skipped
    const int rows = std::max(extentH, 0);

    // The rows to be written get storage of their own first (only rows
    // shared with the kept picture or a kept state are copied), so running
    // out of memory fails before any pixel changes.
    working.DetachRows(0, rows);

    RowWarper warper(kept, centre, c, columns);
    for (int r = 0; r < rows; ++r) {
        int done = 0;
        warper.Run(working.ScanLine(r), r, done);
    }
}

bool BulgeStaysLocal(QPoint centre, int width, int height) {
    if (width <= 0 || height <= 0) return true;
    // The farthest pixel of the block is one of its corners.
    const std::int64_t dx =
        std::max(std::abs(std::int64_t{centre.x()}), std::abs(std::int64_t{width} - 1 - centre.x()));
    const std::int64_t dy =
        std::max(std::abs(std::int64_t{centre.y()}), std::abs(std::int64_t{height} - 1 - centre.y()));
    if (dx > INT32_MAX || dy > INT32_MAX) return false;
    return dx * dx + dy * dy + 1000 <= INT32_MAX;
}

QRect BulgeLensBounds(const BulgeLens& lens, int width, int height) {
    const std::int64_t half = LensHalfHeight(lens);
    if (half < 0) return QRect();
    const std::int64_t left = std::max<std::int64_t>(std::int64_t{lens.centre.x()} - half, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{lens.centre.x()} + half, std::int64_t{width} - 1);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{lens.centre.y()} - half, 0);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{lens.centre.y()} + half, std::int64_t{height} - 1);
    if (left > right || top > bottom) return QRect();
    return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                 QPoint(static_cast<int>(right), static_cast<int>(bottom)));
}

QRect BulgePassOverLenses(const Bitmap& kept, Bitmap& working, const BulgeLens* previous, const BulgeLens& next,
                          int extentW, int extentH) {
    assert(&kept != &working && kept.Width() == working.Width() && kept.Height() == working.Height());
    const int columns = std::clamp(extentW, 0, working.Width());
    const int rows = std::clamp(extentH, 0, working.Height());
    QRect changed = BulgeLensBounds(next, columns, rows);
    if (previous) changed = changed.united(BulgeLensBounds(*previous, columns, rows));
    if (changed.isEmpty()) return changed;

    working.DetachRows(changed.top(), changed.bottom() + 1);
    RowWarper warper(kept, next.centre, static_cast<float>(100 * next.strength), columns);
    for (int r = changed.top(); r <= changed.bottom(); ++r) {
        // Outside both lenses the working row already holds the kept pixels;
        // between the two spans of a row, rewriting kept pixels changes nothing.
        std::int64_t from = 0, to = 0;
        LensSpan(next, r, columns, from, to);
        if (previous) {
            std::int64_t prevFrom = 0, prevTo = 0;
            LensSpan(*previous, r, columns, prevFrom, prevTo);
            if (prevFrom < prevTo) {
                from = from < to ? std::min(from, prevFrom) : prevFrom;
                to = std::max(to, prevTo);
            }
        }
        if (from >= to) continue;
        int done = 0;
        warper.Run(working.ScanLine(r), r, done, from, to);
    }
    return changed;
}
