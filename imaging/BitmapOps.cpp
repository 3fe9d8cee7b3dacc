#include "imaging/BitmapOps.h"
#include "imaging/BitmapOpsForTests.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/RowBands.h"
#include "imaging/platform/Prefetch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

void drawBitmap(Bitmap& dst, const Bitmap& src, int x, int y) {
    copyRect(dst, QPoint(x, y), src, QRect(0, 0, src.width(), src.height()));
}

Bitmap redrawn(const Bitmap& src, int width, int height) {
    Bitmap redrawn(width, height);
    drawBitmap(redrawn, src, 0, 0);
    return redrawn;
}

int nearestSourceIndex(int t, int srcLen, int dstLen) {
    const long long i = ((2LL * t + 1) * srcLen) / (2LL * dstLen);
    return static_cast<int>(std::clamp<long long>(i, 0, srcLen - 1));
}

std::vector<int> nearestSourceMap(int srcLen, int dstLen) {
    std::vector<int> map(static_cast<std::size_t>(std::max(dstLen, 0)));
    for (int t = 0; t < dstLen; ++t) map[static_cast<std::size_t>(t)] = nearestSourceIndex(t, srcLen, dstLen);
    return map;
}

namespace {

// The target indices [from, to) whose source index lies in [first, last]. The
// source index grows with the target index, so they form one run: t ≥ from ⇔
// (2t + 1)·srcLen ≥ 2·first·dstLen, and t < to ⇔ (2t + 1)·srcLen < 2·(last + 1)·dstLen.
void targetsShowing(int first, int last, int srcLen, int dstLen, int& from, int& to) {
    auto firstTargetReaching = [&](long long source) {
        // The least t with (2t + 1)·srcLen ≥ 2·source·dstLen.
        const long long num = 2 * source * dstLen - srcLen, den = 2LL * srcLen;
        const long long t = num <= 0 ? 0 : (num + den - 1) / den;
        return static_cast<int>(std::clamp<long long>(t, 0, dstLen));
    };
    from = first <= 0 ? 0 : firstTargetReaching(first);
    to = last >= srcLen - 1 ? dstLen : firstTargetReaching(static_cast<long long>(last) + 1);
}

}  // namespace

QRect boxAreaShowing(const QRect& area, int srcW, int srcH, int boxW, int boxH) {
    const QRect picture = area.intersected(QRect(0, 0, srcW, srcH));
    if (picture.isEmpty() || boxW <= 0 || boxH <= 0) return QRect();
    int left = 0, right = 0, top = 0, bottom = 0;
    targetsShowing(picture.left(), picture.right(), srcW, boxW, left, right);
    targetsShowing(picture.top(), picture.bottom(), srcH, boxH, top, bottom);
    if (left >= right || top >= bottom) return QRect();
    return QRect(left, top, right - left, bottom - top);
}

void stretchDrawNearest(Bitmap& dst, const Bitmap& src) {
    if (dst.empty() || src.empty()) return;
    const std::vector<int> cols = nearestSourceMap(src.width(), dst.width());
    const std::vector<int> rows = nearestSourceMap(src.height(), dst.height());
    // Byte offsets in std::size_t: three times a column can pass an int's range.
    const std::size_t width = static_cast<std::size_t>(dst.width());
    for (int r = 0; r < dst.height(); ++r) {
        std::uint8_t* out = dst.scanLine(r);
        // Repeated source rows are copied from the row just made.
        if (r > 0 && rows[static_cast<std::size_t>(r)] == rows[static_cast<std::size_t>(r) - 1]) {
            std::memcpy(out, dst.scanLine(r - 1), width * 3);
            continue;
        }
        const std::uint8_t* in = src.constScanLine(rows[static_cast<std::size_t>(r)]);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = in + 3 * static_cast<std::size_t>(cols[x]);
            out[3 * x] = p[0];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[2];
        }
    }
}

void copyRect(Bitmap& dst, QPoint dstTopLeft, const Bitmap& src, const QRect& srcRect) {
    // Clip the block to src, then to dst, in 64-bit so no coordinate overflows.
    long long sx0 = srcRect.left(), sy0 = srcRect.top();
    long long sx1 = sx0 + srcRect.width(), sy1 = sy0 + srcRect.height();
    long long dx0 = dstTopLeft.x(), dy0 = dstTopLeft.y();
    // Start where both the source and the destination coordinate are ≥ 0.
    auto clipLow = [](long long& s0, long long& d0) {
        const long long shift = std::max({0LL, -s0, -d0});
        s0 += shift;
        d0 += shift;
    };
    clipLow(sx0, dx0);
    clipLow(sy0, dy0);
    sx1 = std::min({sx1, static_cast<long long>(src.width()), sx0 + (dst.width() - dx0)});
    sy1 = std::min({sy1, static_cast<long long>(src.height()), sy0 + (dst.height() - dy0)});
    if (sx1 <= sx0 || sy1 <= sy0) return;
    const std::size_t bytes = static_cast<std::size_t>(sx1 - sx0) * 3;
    for (long long r = 0; r < sy1 - sy0; ++r) {
        const std::uint8_t* in = src.constScanLine(static_cast<int>(sy0 + r)) + 3 * sx0;
        std::uint8_t* out = dst.scanLine(static_cast<int>(dy0 + r)) + 3 * dx0;
        std::memmove(out, in, bytes);
    }
}

namespace {

// A screen image's pixels, charged to the memory budget until the image lets
// them go.
struct ScreenPixels {
    MemoryCharge charge;
    void* bytes = nullptr;
    static void free(void* info) {
        auto* pixels = static_cast<ScreenPixels*>(info);
        std::free(pixels->bytes);
        delete pixels;
    }
};

}  // namespace

QImage screenImage(QSize size) {
    if (size.isEmpty()) return QImage();
    const qsizetype bytesPerLine = qsizetype{4} * size.width();
    const std::uint64_t bytes = static_cast<std::uint64_t>(bytesPerLine) * static_cast<std::uint64_t>(size.height());
    auto pixels = std::make_unique<ScreenPixels>();
    pixels->charge = MemoryCharge(bytes);
    pixels->bytes = std::malloc(bytes);
    if (!pixels->bytes) throw Error(ErrorKind::OutOfResources);
    QImage image(static_cast<uchar*>(pixels->bytes), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
                 &ScreenPixels::free, pixels.get());
    if (image.isNull()) {
        std::free(pixels->bytes);
        throw Error(ErrorKind::OutOfResources);
    }
    static_cast<void>(pixels.release());  // the image's now
    return image;
}

QImage renderForScreen(const Bitmap& src, int boxW, int boxH, const QRect& exposed) {
    const QRect area = exposed.intersected(QRect(0, 0, boxW, boxH));
    if (area.isEmpty() || src.empty()) return QImage();
    QImage out = screenImage(area.size());
    renderForScreenInto(out, src, boxW, boxH, area.topLeft());
    return out;
}

namespace {

// A band of rows below this many pixels is not worth a thread of its own.
constexpr int kBandPixels = 1 << 16;

// The rows of a screen image, reached without QImage's detaching accessors,
// so that threads can write their own rows of one image.
struct ScreenRows {
    uchar* bits;
    qsizetype bytesPerLine;
    int width;

    explicit ScreenRows(QImage& image) : bits(image.bits()), bytesPerLine(image.bytesPerLine()), width(image.width()) {}
    QRgb* line(int j) const { return reinterpret_cast<QRgb*>(bits + j * bytesPerLine); }
};

// Rows first … last − 1 of `out`, showing src pixel for pixel from (left, top).
void renderRowsOneToOne(const ScreenRows& out, const Bitmap& src, int left, int top, int first, int last) {
    const int width = out.width;
    const std::size_t leftByte = 3 * static_cast<std::size_t>(left);
    const std::size_t spanBytes = 3 * static_cast<std::size_t>(width);
    const std::uint8_t* next = src.constScanLine(top + first) + leftByte;
    for (int j = first; j < last; ++j) {
        const std::uint8_t* in = next;
        // Rows lie far apart: fetch the next row's span while this one converts.
        if (j + 1 < last) {
            next = src.constScanLine(top + j + 1) + leftByte;
            for (std::size_t byte = 0; byte < spanBytes; byte += 64) prefetch(next + byte);
        }
        QRgb* line = out.line(j);
        for (int i = 0; i < width; ++i, in += 3) line[i] = qRgb(in[2], in[1], in[0]);
    }
}

// How the columns of a scaled part sample their source row: each one's byte
// offset, and the cache lines they touch, to fetch ahead.
struct ColumnSampling {
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> lines;
    MemoryCharge charge;

    ColumnSampling(int left, int width, int srcWidth, int boxWidth) {
        // Byte offsets: a picture can be wider than an int's third. Checked
        // first, as their number grows with the window.
        charge = MemoryCharge(2 * sizeof(std::size_t) * static_cast<std::uint64_t>(width));
        offsets.resize(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i)
            offsets[static_cast<std::size_t>(i)] =
                3 * static_cast<std::size_t>(nearestSourceIndex(left + i, srcWidth, boxWidth));
        lines.reserve(offsets.size());
        for (const std::size_t offset : offsets)
            if (lines.empty() || lines.back() != (offset & ~std::size_t{63}))
                lines.push_back(offset & ~std::size_t{63});
    }
};

// Rows first … last − 1 of `out`, showing src scaled to a box of boxHeight
// rows, from row `top` of the box.
void renderRowsScaled(const ScreenRows& out, const Bitmap& src, const ColumnSampling& columns, int top, int boxHeight,
                      int first, int last) {
    const int width = out.width;
    const std::size_t* cols = columns.offsets.data();
    int previousRow = -1;
    for (int j = first; j < last; ++j) {
        const int row = nearestSourceIndex(top + j, src.height(), boxHeight);
        QRgb* line = out.line(j);
        // A source row shown on several screen rows is converted once.
        if (row == previousRow) {
            std::memcpy(line, out.line(j - 1), 4 * static_cast<std::size_t>(width));
            continue;
        }
        previousRow = row;
        // The next source row's samples are fetched while this one converts.
        if (j + 1 < last) {
            const int nextRow = nearestSourceIndex(top + j + 1, src.height(), boxHeight);
            if (nextRow != row) {
                const std::uint8_t* next = src.constScanLine(nextRow);
                for (const std::size_t line : columns.lines) prefetch(next + line);
            }
        }
        const std::uint8_t* in = src.constScanLine(row);
        for (int i = 0; i < width; ++i) {
            const std::uint8_t* p = in + cols[i];
            line[i] = qRgb(p[2], p[1], p[0]);
        }
    }
}

}  // namespace

void renderForScreenInto(QImage& out, const Bitmap& src, int boxW, int boxH, QPoint at) {
    // The part's corner and size in plain locals: the rows are written through
    // pointers, which the compiler must otherwise assume may change them.
    const int left = at.x(), top = at.y(), width = out.width(), height = out.height();
    if (src.empty() || out.format() != QImage::Format_RGB32 || left < 0 || top < 0 || width > boxW - left ||
        height > boxH - top || width <= 0)
        return;
    // A large part (a whole view after a change of geometry) is rendered in
    // bands of rows across the cores.
    const int minBandRows = std::max(1, kBandPixels / width);
    const ScreenRows rows(out);
    if (boxW == src.width() && boxH == src.height()) {
        forEachRowBand(height, minBandRows,
                       [&](int first, int last) { renderRowsOneToOne(rows, src, left, top, first, last); });
        return;
    }
    const ColumnSampling columns(left, width, src.width(), boxW);
    forEachRowBand(height, minBandRows,
                   [&](int first, int last) { renderRowsScaled(rows, src, columns, top, boxH, first, last); });
}
