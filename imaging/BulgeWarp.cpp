#include "imaging/BulgeWarp.h"

#include "imaging/Error.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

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

    void Run(std::uint8_t* out, int r, int& done) {
        out_ = out;
        r_ = r;
        done_ = &done;
        const std::int64_t cInt = static_cast<std::int64_t>(c_);
        if (cInt == 0) {
            Identity(0, columns_);
            return;
        }
        // Columns whose exact e = dx² + dy² + 1000 does not wrap form one band
        // [cx − reach, cx + reach]; inside it the lens is [cx − lens, cx + lens]
        // (e ≤ c) and everything else has f = 1 and samples itself. Columns
        // outside the band have wrapped denominators and take the full path.
        const std::int64_t dy = static_cast<std::int64_t>(r) - cy_;
        const std::int64_t base = dy * dy + 1000;
        const std::int64_t lo = 0, hi = columns_;  // [lo, hi)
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
        Lens(lensLo, lensHi);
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
    std::uint8_t* out_ = nullptr;
    int r_ = 0;
    int* done_ = nullptr;
};

void CopyRowPart(Bitmap& dst, const Bitmap& src, int r, int fromColumn) {
    const int width = std::min(dst.Width(), src.Width());
    if (fromColumn >= width) return;
    const std::size_t from = 3 * static_cast<std::size_t>(fromColumn);
    std::memcpy(dst.ScanLine(r) + from, src.ScanLine(r) + from, static_cast<std::size_t>(width - fromColumn) * 3);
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

    // Right after an install, Keep or Undo the working picture shares storage
    // with the kept one. Rather than copy it only to overwrite it, take fresh
    // storage and fill every pixel; `old` supplies the pixels the pass leaves
    // alone (outside the extent, or not reached after a failure).
    const bool fresh = working.SharesStorageWith(kept);
    Bitmap old;
    if (fresh) {
        old = working;
        working.DetachUninitialised();
    }

    RowWarper warper(kept, centre, c, columns);
    int r = 0;
    int done = 0;
    try {
        for (; r < rows; ++r) {
            done = 0;
            warper.Run(working.ScanLine(r), r, done);
            if (fresh) CopyRowPart(working, old, r, columns);
        }
    } catch (...) {
        if (fresh) {
            if (r < working.Height()) CopyRowPart(working, old, r, done);
            for (int rest = r + 1; rest < working.Height(); ++rest) CopyRowPart(working, old, rest, 0);
        }
        throw;
    }
    if (fresh)
        for (int rest = rows; rest < working.Height(); ++rest) CopyRowPart(working, old, rest, 0);
}
