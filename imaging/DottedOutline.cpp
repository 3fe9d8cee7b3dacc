#include "imaging/DottedOutline.h"

#include <algorithm>
#include <cstdint>

namespace {

// The dots are the pixels with x + y even.
void Invert(std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(255 - p[0]);
    p[1] = static_cast<std::uint8_t>(255 - p[1]);
    p[2] = static_cast<std::uint8_t>(255 - p[2]);
}

// Dots of row y from column x0 to x1 inclusive, clipped to the picture.
void HorizontalRun(Bitmap& picture, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (y < 0 || y >= picture.Height()) return;
    const std::int64_t lo = std::max<std::int64_t>(x0, 0), hi = std::min<std::int64_t>(x1, picture.Width() - 1);
    const std::int64_t first = lo + ((lo + y) & 1);
    if (first > hi) return;  // no dot: the row is not even touched
    std::uint8_t* row = picture.ScanLine(static_cast<int>(y));
    for (std::int64_t x = first; x <= hi; x += 2) Invert(row + 3 * x);
}

// Dots of column x from row y0 to y1 inclusive, clipped to the picture.
void VerticalRun(Bitmap& picture, std::int64_t x, std::int64_t y0, std::int64_t y1) {
    if (x < 0 || x >= picture.Width()) return;
    const std::int64_t lo = std::max<std::int64_t>(y0, 0), hi = std::min<std::int64_t>(y1, picture.Height() - 1);
    for (std::int64_t y = lo + ((lo + x) & 1); y <= hi; y += 2) Invert(picture.ScanLine(static_cast<int>(y)) + 3 * x);
}

}  // namespace

void InvertDottedOutline(Bitmap& picture, QPoint anchor, QPoint corner) {
    const int a = anchor.x(), b = anchor.y(), c = corner.x(), d = corner.y();
    if (a == c || b == d || picture.Empty()) return;
    const std::int64_t left = std::min(a, c), right = std::int64_t{std::max(a, c)} - 1;
    const std::int64_t top = std::min(b, d), bottom = std::int64_t{std::max(b, d)} - 1;
    // Top and bottom rows take the corners; the sides take the rows between,
    // so no pixel is inverted twice.
    HorizontalRun(picture, top, left, right);
    if (bottom != top) HorizontalRun(picture, bottom, left, right);
    VerticalRun(picture, left, top + 1, bottom - 1);
    if (right != left) VerticalRun(picture, right, top + 1, bottom - 1);
}
