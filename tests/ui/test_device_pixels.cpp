// Where logical coordinates fall on device pixels at desktop scales 1, 1.25,
// 1.5 and 2: the arithmetic that keeps a picture pixel for pixel on screen.
#include "ui/DevicePixels.h"

#include <gtest/gtest.h>

TEST(DevicePixels, EdgesWithinRoundingErrorCountAsEdges) {
    struct Case {
        qreal coordinate;
        int containing;
        int firstWhole;
    };
    const Case cases[] = {
        {6.0, 6, 6},           {4.5, 4, 5},           {-0.5, -1, 0},
        {0.0, 0, 0},           {37.0 - 1e-9, 37, 37},  // 24.6666… × 1.5 computed in floating point
        {37.0 + 1e-9, 37, 37}, {36.999, 36, 37},      {15.5 * 2, 31, 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devicePixelContaining(c.coordinate), c.containing) << c.coordinate;
        EXPECT_EQ(firstWholeDevicePixel(c.coordinate), c.firstWhole) << c.coordinate;
    }
}

TEST(DevicePixels, WholePixelsOfALogicalRectangle) {
    struct Case {
        QPointF origin;
        QSizeF logical;
        qreal ratio;
        QRect whole;
    };
    const Case cases[] = {
        {{3, 46}, {200, 150}, 1.0, {3, 46, 200, 150}},
        {{6, 92}, {100, 75}, 2.0, {6, 92, 200, 150}},
        // Left edge inside pixel 4: it starts at 5; the right edge 205.5 ends it at 205.
        {{4.5, 69}, {134, 100}, 1.5, {5, 69, 200, 150}},
        {{3.75, 57.5}, {160, 120}, 1.25, {4, 58, 199, 149}},
        {{2, 2}, {0, 0}, 1.5, {2, 2, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(wholeDevicePixels(c.origin, c.logical, c.ratio), c.whole) << c.ratio;
}

TEST(DevicePixels, LogicalSizeHoldsThePicturesPixelsWhereverTheWidgetLies) {
    EXPECT_EQ(logicalSizeHolding({200, 150}, 1.0), QSize(200, 150));
    EXPECT_EQ(logicalSizeHolding({200, 151}, 2.0), QSize(100, 76));
    // 134 × 1.5 = 201 device pixels, one short where the edge falls inside a pixel.
    EXPECT_EQ(logicalSizeHolding({201, 151}, 1.5), QSize(135, 102));
    EXPECT_EQ(logicalSizeHolding({0, 0}, 1.5), QSize(0, 0));
    // At every logical position, fractional device origins included, the
    // widget's whole device pixels take the picture in.
    for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
        for (int position = 0; position < 8; ++position) {
            const QPointF origin(position * ratio, (position + 3) * ratio);
            for (int pixels = 1; pixels <= 64; ++pixels) {
                const QSize logical = logicalSizeHolding({pixels, pixels}, ratio);
                const QRect whole = wholeDevicePixels(origin, QSizeF(logical), ratio);
                ASSERT_GE(whole.width(), pixels) << ratio << " " << position << " " << pixels;
                ASSERT_GE(whole.height(), pixels) << ratio << " " << position << " " << pixels;
            }
        }
    }
}
