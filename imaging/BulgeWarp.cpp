#include "imaging/BulgeWarp.h"

#include "imaging/BulgeArithmetic.h"
#include "imaging/Error.h"
#include "imaging/LensOffsets.h"
#include "imaging/platform/Prefetch.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The lens's half-height, or −1 when no pixel has e ≤ c (strengths below 10).
std::int64_t lensHalfHeight(int strength) {
    const std::int64_t c = std::int64_t{100} * strength;
    return c < 1000 ? -1 : floorSqrt(c - 1000);
}

// Writes one row of the pass, column by column: a failure leaves the pixels
// before it rewritten and the rest as they were.
class RowWarper {
    // The kept row (null outside the picture) and the columns that the
    // pixels left and right of the centre sample, for one distance k.
    struct Sample {
        const std::uint8_t* row;
        int left;
        int right;
    };

public:
    RowWarper(const Bitmap& kept, QPoint centre, int strength, int columns)
        : kept_(kept), cx_(centre.x()), cy_(centre.y()), c_(static_cast<float>(100 * strength)), columns_(columns),
          offsets_(LensOffsets::forStrength(strength)) {
        // A lens row samples kept rows within the lens's own height.
        const std::int64_t half = lensHalfHeight(strength);
        if (half >= 0 && std::int64_t{100} * strength <= kLargestTabledC) {
            firstRemembered_ = std::int64_t{cy_} - half;
            keptRows_.assign(static_cast<std::size_t>(2 * half + 1), nullptr);
        }
    }

    // Rewrites columns [from, to) of row r; the full pass does [0, columns).
    void run(std::uint8_t* out, int r) { run(out, r, 0, columns_); }
    void run(std::uint8_t* out, int r, std::int64_t from, std::int64_t to) {
        out_ = out;
        r_ = r;
        const std::int64_t cInt = static_cast<std::int64_t>(c_);
        if (cInt == 0) {
            identity(from, to);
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
            lens(lo, hi);
            return;
        }
        const std::int64_t reach = floorSqrt(INT32_MAX - base);
        const std::int64_t bandLo = std::clamp<std::int64_t>(cx_ - reach, lo, hi);
        const std::int64_t bandHi = std::clamp<std::int64_t>(cx_ + reach + 1, lo, hi);
        std::int64_t lensLo = bandLo, lensHi = bandLo;  // empty unless the row meets the lens
        if (base <= cInt) {
            const std::int64_t lens = floorSqrt(cInt - base);
            lensLo = std::clamp<std::int64_t>(cx_ - lens, bandLo, bandHi);
            lensHi = std::clamp<std::int64_t>(cx_ + lens + 1, bandLo, bandHi);
        }
        lens(lo, bandLo);
        identity(bandLo, lensLo);
        mirroredLens(lensLo, lensHi);
        identity(lensHi, bandHi);
        lens(bandHi, hi);
    }

private:
    // Pixels with f = 1 sample themselves: a plain copy of the kept row.
    void identity(std::int64_t from, std::int64_t to) {
        if (from >= to) return;
        const std::uint8_t* in = kept_.constScanLine(r_);  // fails here, at pixel `from`
        const std::int64_t keptW = kept_.width();
        const std::int64_t direct = std::min(to, keptW);
        if (direct > from) std::memcpy(out_ + 3 * from, in + 3 * from, static_cast<std::size_t>(direct - from) * 3);
        for (std::int64_t x = std::max(from, direct); x < to; ++x) std::memcpy(out_ + 3 * x, in + 3 * (keptW - 1), 3);
    }

    // The lens part of a row whose denominators do not wrap. Pixels cx − k and
    // cx + k share e, so f and the sampled row, and their column offsets
    // differ only in sign (division rounds symmetrically): each k is worked
    // out once, and the pixels then go left to right as in lens(), with the same
    // arithmetic, so a failure stops at the same pixel.
    void mirroredLens(std::int64_t from, std::int64_t to) {
        if (from >= to) return;
        const std::int64_t left = from - cx_, right = to - 1 - cx_;
        const std::int64_t kMax = std::max(std::abs(left), std::abs(right));
        const std::int64_t kMin = left <= 0 && right >= 0 ? 0 : std::min(std::abs(left), std::abs(right));
        const std::int32_t dy = static_cast<std::int32_t>(r_ - cy_);
        // Each k becomes the kept row and the columns its two pixels sample,
        // so that the pixels themselves are plain copies.
        samples_.resize(static_cast<std::size_t>(kMax - kMin + 1));
        if (offsets_) {
            const std::int64_t b = dy < 0 ? -std::int64_t{dy} : dy;
            for (std::int64_t k = kMin; k <= kMax; ++k) {
                Sample& sample = samples_[static_cast<std::size_t>(k - kMin)];
                const LensOffsets::Rounded& rounded = offsets_->roundedAt(k, b);
                if (rounded.alongX != LensOffsets::kUnrounded) {
                    sampleWhole(sample, std::int64_t{cy_} + (dy < 0 ? -rounded.alongY : rounded.alongY),
                                rounded.alongX);
                } else {
                    const LensOffsets::Exact entry = offsets_->exactAt(k, b);
                    sampleRounding(sample, entry.alongX, (dy < 0 ? -entry.alongY : entry.alongY));
                }
            }
        } else {
            for (std::int64_t k = kMin; k <= kMax; ++k) {
                const long double f = bulgeFactor(bulgeDenominator(static_cast<std::int32_t>(k), dy), c_);
                sampleRounding(samples_[static_cast<std::size_t>(k - kMin)], static_cast<long double>(k) / f,
                               static_cast<long double>(dy) / f);
            }
        }
        std::uint8_t* const out = out_;
        for (std::int64_t x = from; x < to; ++x) {
            const std::int64_t dx = x - cx_;
            const Sample& sample = samples_[static_cast<std::size_t>((dx < 0 ? -dx : dx) - kMin)];
            if (!sample.row) throw Error(ErrorKind::RowOutOfRange);
            std::memcpy(out + 3 * x, sample.row + 3 * static_cast<std::size_t>(dx < 0 ? sample.left : sample.right), 3);
        }
    }

    // The sample of pixels cx ∓ k on this row from their whole offsets:
    // row cy + offsetY, columns cx ∓ offsetX clamped to the kept picture.
    void sampleWhole(Sample& sample, std::int64_t sy, std::int64_t offsetX) {
        sample.row = sampleRow(sy);
        if (!sample.row) return;
        const std::int64_t lastColumn = kept_.width() - 1;
        sample.left = static_cast<int>(std::clamp<std::int64_t>(cx_ - offsetX, 0, lastColumn));
        sample.right = static_cast<int>(std::clamp<std::int64_t>(cx_ + offsetX, 0, lastColumn));
        // The lens's kept pixels lie on many rows and are rarely still cached
        // when the next event comes: start fetching them before the copy loop.
        prefetch(sample.row + 3 * static_cast<std::size_t>(sample.left));
        prefetch(sample.row + 3 * static_cast<std::size_t>(sample.right));
    }

    // The same from the exact offsets, each added to the centre and rounded
    // in extended precision as the per-pixel rule does.
    void sampleRounding(Sample& sample, long double offsetX, long double offsetY) {
        const long double sy = std::rint(offsetY + static_cast<long double>(cy_));
        sample.row = sy >= 0 && sy < static_cast<long double>(kept_.height())
            ? sampleRow(static_cast<std::int64_t>(static_cast<double>(sy)))
            : nullptr;
        if (!sample.row) return;
        const int lastColumn = kept_.width() - 1;
        const long double cx = static_cast<long double>(cx_);
        sample.left = clampedColumn(std::rint(-offsetX + cx), lastColumn);
        sample.right = clampedColumn(std::rint(offsetX + cx), lastColumn);
    }

    // Kept row sy, or null outside the kept picture. Rows of the lens are
    // looked up once a pass.
    const std::uint8_t* sampleRow(std::int64_t sy) {
        if (sy < 0 || sy >= kept_.height()) return nullptr;
        const std::uint64_t i = static_cast<std::uint64_t>(sy - firstRemembered_);
        if (i >= keptRows_.size()) return kept_.constScanLine(static_cast<int>(sy));
        const std::uint8_t*& row = keptRows_[i];
        if (!row) row = kept_.constScanLine(static_cast<int>(sy));
        return row;
    }

    // A whole-numbered sample column clamped to the kept picture's columns.
    static int clampedColumn(long double sx, int lastColumn) {
        return sx <= 0                                   ? 0
            : sx >= static_cast<long double>(lastColumn) ? lastColumn
                                                         : static_cast<int>(static_cast<double>(sx));
    }

    // Pixels that need the full per-pixel arithmetic.
    void lens(std::int64_t from, std::int64_t to) {
        for (std::int64_t x = from; x < to; ++x) {
            const BulgeSample s =
                bulgeSampleAt(static_cast<std::int32_t>(x - cx_), static_cast<std::int32_t>(r_ - cy_), cx_, cy_, c_);
            // Range-checked in floating point: converting an out-of-range
            // value to an integer would be undefined.
            // The samples are whole numbers already; going through double
            // (exact for them) avoids switching the x87 rounding mode per pixel.
            if (!(s.y >= 0 && s.y < static_cast<long double>(kept_.height()))) throw Error(ErrorKind::RowOutOfRange);
            const std::uint8_t* in = kept_.constScanLine(static_cast<int>(static_cast<double>(s.y)));
            const long double lastColumn = static_cast<long double>(kept_.width() - 1);
            const int sx = s.x <= 0 ? 0
                : s.x >= lastColumn ? kept_.width() - 1
                                    : static_cast<int>(static_cast<double>(s.x));
            std::memcpy(out_ + 3 * x, in + 3 * static_cast<std::size_t>(sx), 3);
        }
    }

    const Bitmap& kept_;
    const std::int32_t cx_, cy_;
    const float c_;
    const int columns_;
    const std::shared_ptr<const LensOffsets> offsets_;  // null: divide per pixel
    std::vector<Sample> samples_;  // for k = kMin …
    // Kept rows from firstRemembered_ on, as sampleRow looked them up.
    std::int64_t firstRemembered_ = 0;
    std::vector<const std::uint8_t*> keptRows_;
    std::uint8_t* out_ = nullptr;
    int r_ = 0;
};

// The lens's columns on row r, clipped to [0, columns): [from, to), empty when from ≥ to.
void lensSpan(const BulgeLens& lens, int r, int columns, std::int64_t& from, std::int64_t& to) {
    const std::int64_t c = std::int64_t{100} * lens.strength;
    const std::int64_t dy = std::int64_t{r} - lens.centre.y();
    const std::int64_t base = dy * dy + 1000;
    from = to = 0;
    if (base > c) return;
    const std::int64_t half = floorSqrt(c - base);
    from = std::clamp<std::int64_t>(std::int64_t{lens.centre.x()} - half, 0, columns);
    to = std::clamp<std::int64_t>(std::int64_t{lens.centre.x()} + half + 1, 0, columns);
}

}  // namespace

void bulgePass(const Bitmap& keptIn, Bitmap& working, QPoint centre, int strength, QSize extent) {
    assert(centre.x() >= 0 && centre.y() >= 0);
    // Reading and writing the same bitmap would sample pixels already rewritten.
    const Bitmap keptCopy = &keptIn == &working ? keptIn : Bitmap();
    const Bitmap& kept = &keptIn == &working ? keptCopy : keptIn;

    const int columns = std::clamp(extent.width(), 0, working.width());  // columns beyond the picture are skipped
    const int rows = std::max(extent.height(), 0);

    // The rows to be written get storage of their own first (only rows
    // shared with the kept picture or a kept state are copied), so running
    // out of memory fails before any pixel changes.
    working.detachRows(0, rows);

    RowWarper warper(kept, centre, strength, columns);
    for (int r = 0; r < rows; ++r) warper.run(working.scanLine(r), r);
}

bool bulgeStaysLocal(QPoint centre, QSize block) {
    const int width = block.width(), height = block.height();
    if (width <= 0 || height <= 0) return true;
    // The farthest pixel of the block is one of its corners.
    const std::int64_t dx =
        std::max(std::abs(std::int64_t{centre.x()}), std::abs(std::int64_t{width} - 1 - centre.x()));
    const std::int64_t dy =
        std::max(std::abs(std::int64_t{centre.y()}), std::abs(std::int64_t{height} - 1 - centre.y()));
    if (dx > INT32_MAX || dy > INT32_MAX) return false;
    return dx * dx + dy * dy + 1000 <= INT32_MAX;
}

QRect bulgeLensBounds(const BulgeLens& lens, QSize block) {
    const int width = block.width(), height = block.height();
    const std::int64_t half = lensHalfHeight(lens.strength);
    if (half < 0) return QRect();
    const std::int64_t left = std::max<std::int64_t>(std::int64_t{lens.centre.x()} - half, 0);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{lens.centre.x()} + half, std::int64_t{width} - 1);
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{lens.centre.y()} - half, 0);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{lens.centre.y()} + half, std::int64_t{height} - 1);
    if (left > right || top > bottom) return QRect();
    return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                 QPoint(static_cast<int>(right), static_cast<int>(bottom)));
}

QRect bulgePassOverLenses(const Bitmap& kept, Bitmap& working, const BulgeLens* previous, const BulgeLens& next,
                          QSize extent) {
    assert(&kept != &working && kept.width() == working.width() && kept.height() == working.height());
    const int columns = std::clamp(extent.width(), 0, working.width());
    const int rows = std::clamp(extent.height(), 0, working.height());
    QRect changed = bulgeLensBounds(next, QSize(columns, rows));
    if (previous) changed = changed.united(bulgeLensBounds(*previous, QSize(columns, rows)));
    if (changed.isEmpty()) return changed;

    working.detachRows(changed.top(), changed.bottom() + 1);
    RowWarper warper(kept, next.centre, next.strength, columns);
    for (int r = changed.top(); r <= changed.bottom(); ++r) {
        // Outside both lenses the working row already holds the kept pixels;
        // between the two spans of a row, rewriting kept pixels changes nothing.
        std::int64_t from = 0, to = 0;
        lensSpan(next, r, columns, from, to);
        if (previous) {
            std::int64_t prevFrom = 0, prevTo = 0;
            lensSpan(*previous, r, columns, prevFrom, prevTo);
            if (prevFrom < prevTo) {
                from = from < to ? std::min(from, prevFrom) : prevFrom;
                to = std::max(to, prevTo);
            }
        }
        if (from >= to) continue;
        warper.run(working.scanLine(r), r, from, to);
    }
    return changed;
}
