#include "imaging/DottedOutline.h"

#include <algorithm>
#include <cstdint>

namespace {

// The dots are the pixels with x + y even.
void invert(std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(255 - p[0]);
    p[1] = static_cast<std::uint8_t>(255 - p[1]);
    p[2] = static_cast<std::uint8_t>(255 - p[2]);
}

// Dots of row y from column x0 to x1 inclusive, clipped to the picture.
void horizontalRun(Bitmap& picture, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (y < 0 || y >= picture.height()) return;
    const std::int64_t lo = std::max<std::int64_t>(x0, 0), hi = std::min<std::int64_t>(x1, picture.width() - 1);
    const std::int64_t first = lo + ((lo + y) & 1);
    if (first > hi) return;  // no dot: the row is not even touched
    std::uint8_t* row = picture.scanLine(static_cast<int>(y));
    for (std::int64_t x = first; x <= hi; x += 2) invert(row + 3 * x);
}

// Dots of column x from row y0 to y1 inclusive, clipped to the picture.
void verticalRun(Bitmap& picture, std::int64_t x, std::int64_t y0, std::int64_t y1) {
    if (x < 0 || x >= picture.width()) return;
    const std::int64_t lo = std::max<std::int64_t>(y0, 0), hi = std::min<std::int64_t>(y1, picture.height() - 1);
    for (std::int64_t y = lo + ((lo + x) & 1); y <= hi; y += 2) invert(picture.scanLine(static_cast<int>(y)) + 3 * x);
}

}  // namespace

void invertDottedOutline(Bitmap& picture, QPoint anchor, QPoint corner) {
    const int a = anchor.x(), b = anchor.y(), c = corner.x(), d = corner.y();
    if (a == c || b == d || picture.empty()) return;
    const std::int64_t left = std::min(a, c), right = std::int64_t{std::max(a, c)} - 1;
    const std::int64_t top = std::min(b, d), bottom = std::int64_t{std::max(b, d)} - 1;
    // Top and bottom rows take the corners; the sides take the rows between,
    // so no pixel is inverted twice.
    horizontalRun(picture, top, left, right);
    if (bottom != top) horizontalRun(picture, bottom, left, right);
    verticalRun(picture, left, top + 1, bottom - 1);
    if (right != left) verticalRun(picture, right, top + 1, bottom - 1);
}
