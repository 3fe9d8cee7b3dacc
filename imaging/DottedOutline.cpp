#include "imaging/DottedOutline.h"

#include <algorithm>
#include <cstdint>

namespace {

void InvertDot(Bitmap& picture, std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height() || ((x + y) & 1) != 0) return;
    std::uint8_t* p = picture.ScanLine(static_cast<int>(y)) + 3 * x;
    p[0] = static_cast<std::uint8_t>(255 - p[0]);
    p[1] = static_cast<std::uint8_t>(255 - p[1]);
    p[2] = static_cast<std::uint8_t>(255 - p[2]);
}

// Dots of row y from column x0 to x1 inclusive, clipped to the picture.
void HorizontalRun(Bitmap& picture, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (y < 0 || y >= picture.Height()) return;
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= std::min<std::int64_t>(x1, picture.Width() - 1); ++x)
        InvertDot(picture, x, y);
}

// Dots of column x from row y0 to y1 inclusive, clipped to the picture.
void VerticalRun(Bitmap& picture, std::int64_t x, std::int64_t y0, std::int64_t y1) {
    if (x < 0 || x >= picture.Width()) return;
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, picture.Height() - 1); ++y)
        InvertDot(picture, x, y);
}

}  // namespace

void InvertDottedOutline(Bitmap& picture, int a, int b, int c, int d) {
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
