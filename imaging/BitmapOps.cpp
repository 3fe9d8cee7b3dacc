#include "imaging/BitmapOps.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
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

void renderForScreenInto(QImage& out, const Bitmap& src, int boxW, int boxH, QPoint at) {
    // The part's corner and size in plain locals: the rows are written through
    // pointers, which the compiler must otherwise assume may change them.
    const int left = at.x(), top = at.y(), width = out.width(), height = out.height();
    if (src.empty() || out.format() != QImage::Format_RGB32 || left < 0 || top < 0 || width > boxW - left ||
        height > boxH - top)
        return;
    if (boxW == src.width() && boxH == src.height()) {
        // Pixel for pixel: each row's exposed span converts straight across.
        const std::size_t leftByte = 3 * static_cast<std::size_t>(left);
        const std::size_t spanBytes = 3 * static_cast<std::size_t>(width);
        const std::uint8_t* next = src.constScanLine(top) + leftByte;
        for (int j = 0; j < height; ++j) {
            const std::uint8_t* in = next;
            // Rows lie far apart: fetch the next row's span while this one converts.
            if (j + 1 < height) {
                next = src.constScanLine(top + j + 1) + leftByte;
                for (std::size_t byte = 0; byte < spanBytes; byte += 64) prefetch(next + byte);
            }
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
            for (int i = 0; i < width; ++i, in += 3) line[i] = qRgb(in[2], in[1], in[0]);
        }
        return;
    }
    // Byte offsets of the source columns: a picture can be wider than an int's third.
    std::vector<std::size_t> cols(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        cols[static_cast<std::size_t>(i)] =
            3 * static_cast<std::size_t>(nearestSourceIndex(left + i, src.width(), boxW));
    int previousRow = -1;
    for (int j = 0; j < height; ++j) {
        const int row = nearestSourceIndex(top + j, src.height(), boxH);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(j));
        // A source row shown on several screen rows is converted once.
        if (row == previousRow) {
            std::memcpy(line, out.constScanLine(j - 1), 4 * static_cast<std::size_t>(width));
            continue;
        }
        previousRow = row;
        const std::uint8_t* in = src.constScanLine(row);
        for (int i = 0; i < width; ++i) {
            const std::uint8_t* p = in + cols[static_cast<std::size_t>(i)];
            line[i] = qRgb(p[2], p[1], p[0]);
        }
    }
}
