// The rubber band's dotted outline, drawn straight into a picture's pixels.
#include "imaging/DottedOutline.h"
#include "support/Pictures.h"

#include <QPoint>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Border of the block with columns x0 … x1 and rows y0 … y1 (inclusive).
bool onBorder(int x, int y, int x0, int y0, int x1, int y1) {
    const bool inX = x >= x0 && x <= x1, inY = y >= y0 && y <= y1;
    return (inX && (y == y0 || y == y1)) || (inY && (x == x0 || x == x1));
}

TEST(RubberBandOutline, InvertsEveryOtherBorderPixelOnceCornersIncluded) {
    Bitmap picture(10, 8);  // white
    invertDottedOutline(picture, {7, 5}, {2, 2});  // block: columns 2…6, rows 2…4
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool dot = onBorder(x, y, 2, 2, 6, 4) && (x + y) % 2 == 0;
            EXPECT_EQ(pixelAt(picture, x, y), (dot ? Bgr{0, 0, 0} : Bgr{255, 255, 255})) << x << "," << y;
        }
    // The corners are dots: each inverted exactly once.
    for (QPoint corner : {QPoint(2, 2), QPoint(6, 2), QPoint(2, 4), QPoint(6, 4)})
        EXPECT_EQ(pixelAt(picture, corner.x(), corner.y()), (Bgr{0, 0, 0}));
}

TEST(RubberBandOutline, DrawingTwiceRestoresAndCornerOrderDoesNotMatter) {
    struct Band {
        int a, b, c, d;
    };
    const Band bands[] = {
        {3, 4, 20, 15},   {20, 15, 3, 4},       {3, 15, 20, 4},  // one block, anchored at each corner
        {5, 5, 6, 30},    {5, 5, 30, 6},  // one pixel wide, one pixel high
        {6, 6, 8, 8},     {-10, -7, 12, 9},  // 2 × 2; reaching out left and above
        {30, 20, 60, 50}, {-50, -50, -10, -10},  // beyond the picture, partly and wholly
        {9, 9, 9, 30},    {4, 12, 25, 12},  // zero width or height
    };
    const Bitmap original = patternBitmap(32, 24);
    Bitmap reference = original;
    invertDottedOutline(reference, {3, 4}, {20, 15});
    for (const Band& band : bands) {
        SCOPED_TRACE(::testing::Message() << band.a << "," << band.b << " " << band.c << "," << band.d);
        Bitmap picture = original;
        invertDottedOutline(picture, QPoint(band.a, band.b), QPoint(band.c, band.d));
        const bool drawsNothing = band.a == band.c || band.b == band.d || (band.c < 0 && band.d < 0);
        EXPECT_EQ(picture == original, drawsNothing);
        if (std::min(band.a, band.c) == 3 && std::max(band.b, band.d) == 15) {
            EXPECT_TRUE(picture == reference);
        }
        invertDottedOutline(picture, QPoint(band.a, band.b), QPoint(band.c, band.d));
        EXPECT_TRUE(picture == original);
    }
}

}  // namespace
