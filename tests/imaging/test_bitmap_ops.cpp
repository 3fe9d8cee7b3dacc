// Drawing a bitmap onto another, the block copy and the screen rendering.
#include "imaging/BitmapOpsForTests.h"
#include "imaging/MemoryBudgetForTests.h"
#include "support/Errors.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

TEST(Canvas, DrawCutsOffBeyondTheTargetAndLeavesTheRest) {
    Bitmap target(4, 3);  // white
    drawBitmap(target, patternBitmap(6, 2), 0, 0);
    EXPECT_EQ(pixelAt(target, 3, 1), (Bgr{3, 1, 10}));
    EXPECT_EQ(pixelAt(target, 0, 2), (Bgr{255, 255, 255}));
}

TEST(Canvas, CopyRectCopiesOnlyTheOverlap) {
    // A block reaching beyond the source on every side: only the overlap lands,
    // at the offset it has inside the block.
    const Bitmap src = patternBitmap(5, 4);
    Bitmap dst(9, 8);
    copyRect(dst, QPoint(0, 0), src, QRect(-2, -3, 9, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x) {
            const int sx = x - 2, sy = y - 3;
            const bool inside = sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
            const Bgr expected = inside ? pixelAt(src, sx, sy) : Bgr{255, 255, 255};
            ASSERT_EQ(pixelAt(dst, x, y), expected) << x << "," << y;
        }
    copyRect(dst, QPoint(0, 0), src, QRect(100, 100, 5, 5));  // no overlap: nothing happens
    copyRect(dst, QPoint(-1'000'000'000, 2'000'000'000), src, QRect(0, 0, 5, 4));
}

TEST(Canvas, ScreenRenderingAtOwnSizeIsPixelForPixel) {
    const Bitmap src = patternBitmap(7, 5);
    const QImage part = renderForScreen(src, 7, 5, QRect(2, 1, 4, 3));
    ASSERT_EQ(part.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const Bgr p = pixelAt(src, x + 2, y + 1);
            EXPECT_EQ(part.pixel(x, y), qRgb(p.r, p.g, p.b));
        }
}

TEST(Canvas, ScreenRenderingIntoAnImageMadeBeforehand) {
    // A stretched box (7 × 5 shown in 20 × 9): each pixel of the part shows
    // the picture pixel its centre falls on.
    const Bitmap src = patternBitmap(7, 5);
    QImage part(6, 4, QImage::Format_RGB32);
    part.fill(Qt::black);
    renderForScreenInto(part, src, 20, 9, QPoint(11, 3));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const Bgr p = pixelAt(src, (2 * (x + 11) + 1) * 7 / 40, (2 * (y + 3) + 1) * 5 / 18);
            EXPECT_EQ(part.pixel(x, y), qRgb(p.r, p.g, p.b)) << x << "," << y;
        }
    // A part reaching beyond the box is left alone.
    part.fill(Qt::black);
    renderForScreenInto(part, src, 20, 9, QPoint(15, 3));
    EXPECT_EQ(part.pixel(0, 0), qRgb(0, 0, 0));
}

TEST(Canvas, LargePartsRenderedAcrossThreadsShowEveryPixelOnce) {
    // Parts large enough to be split into bands of rows, with row counts that
    // leave a short last band: every pixel shows the picture pixel its
    // centre falls on (pixel for pixel when the box is the picture's size).
    struct Case {
        QSize picture, box;
        QRect part;
    };
    for (const Case& c :
         {Case{{613, 401}, {1000, 700}, {3, 5, 990, 689}}, Case{{2400, 1900}, {997, 743}, {0, 0, 997, 743}},
          Case{{811, 1203}, {811, 1203}, {7, 2, 800, 1199}}, Case{{5, 3000}, {640, 2999}, {0, 0, 640, 2999}}}) {
        const Bitmap src = patternBitmap(c.picture.width(), c.picture.height());
        const QImage part = renderForScreen(src, c.box.width(), c.box.height(), c.part);
        ASSERT_EQ(part.size(), c.part.size());
        for (int y = 0; y < part.height(); ++y) {
            const long long boxY = c.part.top() + y;
            const int sy = static_cast<int>((2 * boxY + 1) * c.picture.height() / (2LL * c.box.height()));
            for (int x = 0; x < part.width(); ++x) {
                const long long boxX = c.part.left() + x;
                const int sx = static_cast<int>((2 * boxX + 1) * c.picture.width() / (2LL * c.box.width()));
                const Bgr p = pixelAt(src, sx, sy);
                ASSERT_EQ(part.pixel(x, y), qRgb(p.r, p.g, p.b)) << c.picture.width() << " at " << x << "," << y;
            }
        }
    }
}

TEST(Canvas, ScreenImagesGoThroughTheMemoryCheck) {
    const Bitmap src = patternBitmap(100, 100);
    setLargestCheckedBlock(1000);  // 250 pixels of screen image
    for (const QRect exposed : {QRect(0, 0, 100, 100), QRect(0, 0, 16, 16)}) {
        EXPECT_THAT([&] { renderForScreen(src, 100, 100, exposed); }, throwsError(ErrorKind::OutOfResources));
    }
    EXPECT_EQ(renderForScreen(src, 100, 100, QRect(0, 0, 10, 10)).size(), QSize(10, 10));
    setLargestCheckedBlock(0);
}

TEST(Canvas, NearestSamplingTakesThePixelUnderEachCentre) {
    // Enlarging 2 → 5 repeats, shrinking 5 → 2 drops; identity at equal sizes.
    EXPECT_EQ(nearestSourceMap(2, 5), (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ(nearestSourceMap(5, 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(nearestSourceMap(4, 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(nearestSourceIndex(0, 1, 1000), 0);
    EXPECT_EQ(nearestSourceIndex(999, 1, 1000), 0);
}

TEST(Canvas, BoxAreaShowingIsEveryBoxPixelThatSamplesTheArea) {
    // Worked out by visiting every box pixel and asking which picture pixel it shows.
    auto bruteForce = [](const QRect& area, int srcW, int srcH, int boxW, int boxH) {
        QRect shown;
        for (int y = 0; y < boxH; ++y)
            for (int x = 0; x < boxW; ++x)
                if (area.contains(nearestSourceIndex(x, srcW, boxW), nearestSourceIndex(y, srcH, boxH)))
                    shown = shown.united(QRect(x, y, 1, 1));
        return shown;
    };
    struct Case {
        int srcW, srcH, boxW, boxH;
    };
    const Case cases[] = {{40, 30, 40, 30}, {40, 30, 97, 61}, {97, 61, 40, 30}, {7, 5, 3, 2},
                          {3, 2, 50, 41},   {1, 1, 9, 9},     {64, 48, 13, 100}};
    for (const Case& c : cases)
        for (int top = -2; top < c.srcH; top += 3)
            for (int left = -2; left < c.srcW; left += 3)
                for (const QSize size : {QSize(1, 1), QSize(2, 5), QSize(11, 3), QSize(60, 60)}) {
                    const QRect area(QPoint(left, top), size);
                    ASSERT_EQ(boxAreaShowing(area, c.srcW, c.srcH, c.boxW, c.boxH),
                              bruteForce(area, c.srcW, c.srcH, c.boxW, c.boxH))
                        << c.srcW << "×" << c.srcH << " in " << c.boxW << "×" << c.boxH << " area " << left << ","
                        << top << " " << size.width() << "×" << size.height();
                }
}
