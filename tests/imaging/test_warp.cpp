// The warp pass on plain bitmaps: exact samples, exact copies at low strength,
// repeatability, the row failure and the column bounds.
#include "imaging/BulgeArithmetic.h"
#include "imaging/BulgeWarp.h"
#include "imaging/Error.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct SampleCase {
    const char* what;
    int strength;
    QPoint centre;
    QPoint pixel;
    QPoint sampled;  // worked out independently, in exact rational arithmetic
};

// Runs one pass over the whole of a fresh working copy of `kept`.
Bitmap passOver(const Bitmap& kept, QPoint centre, int strength) {
    Bitmap working(kept.width(), kept.height());  // white, its own storage
    bulgePass(kept, working, centre, strength, QSize(kept.width(), kept.height()));
    return working;
}

bool rowPartEqual(const Bitmap& a, const Bitmap& b, int row, int fromColumn, int toColumn) {
    return std::memcmp(a.constScanLine(row) + 3 * fromColumn, b.constScanLine(row) + 3 * fromColumn,
                       static_cast<std::size_t>(toColumn - fromColumn) * 3) == 0;
}

}  // namespace

TEST(BulgePass, SamplesTheKeptPixelsOfTheWorkedExamples) {
    const SampleCase cases[] = {
        {"centre", 35, {100, 100}, {100, 100}, {100, 100}},
        {"near the centre", 35, {100, 100}, {103, 104}, {101, 101}},
        {"f = 2.5", 35, {100, 100}, {120, 100}, {108, 100}},
        {"f = 1.346", 35, {100, 100}, {140, 100}, {130, 100}},
        {"lens edge, e = c", 35, {100, 100}, {130, 140}, {130, 140}},
        {"outside, e > c", 35, {100, 100}, {151, 100}, {151, 100}},
        {"halves to even (10.5, 13.5)", 21, {10, 10}, {11, 17}, {10, 14}},
        {"halves to even (11.5, 14.5)", 21, {11, 11}, {12, 18}, {12, 14}},
        // Exact c ÷ e would give a half here; f rounded to a double decides.
        {"f rounded to double, y", 35, {40, 60}, {21, 18}, {23, 23}},
        {"f rounded to double, y'", 35, {40, 60}, {35, 30}, {37, 43}},
        {"f rounded to double, x and y", 35, {40, 60}, {5, 25}, {6, 26}},
        {"f rounded to double, x'", 35, {40, 60}, {75, 45}, {64, 50}},
        {"strength 50 at (0, 0)", 50, {0, 0}, {20, 30}, {9, 14}},
    };
    const Bitmap kept = patternBitmap(200, 200);  // every pixel tells its own position
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap working = passOver(kept, c.centre, c.strength);
        EXPECT_EQ(pixelAt(working, c.pixel.x(), c.pixel.y()), pixelAt(kept, c.sampled.x(), c.sampled.y()));
        const BulgeSample s = bulgeSampleAt(c.pixel.x() - c.centre.x(), c.pixel.y() - c.centre.y(), c.centre.x(),
                                            c.centre.y(), static_cast<float>(100 * c.strength));
        EXPECT_EQ(s.x, c.sampled.x());
        EXPECT_EQ(s.y, c.sampled.y());
    }
}

TEST(BulgePass, StrengthsUpToTenCopyTheKeptPicture) {
    const Bitmap kept = patternBitmap(120, 90);
    for (int strength = 0; strength <= 10; ++strength) {
        SCOPED_TRACE(strength);
        EXPECT_TRUE(passOver(kept, {60, 45}, strength) == kept);
        Bitmap shared = kept;  // right after an install or Keep
        bulgePass(kept, shared, {0, 0}, strength, QSize(kept.width(), kept.height()));
        EXPECT_TRUE(shared == kept);
    }
}

TEST(BulgePass, IsRepeatableAndLeavesTheKeptPictureAlone) {
    const Bitmap kept = patternBitmap(160, 120);
    const Bitmap pristine = patternBitmap(160, 120);
    const Bitmap first = passOver(kept, {70, 50}, 200);

    // Shared storage (after Keep/Undo), a previous lens elsewhere, and the
    // same result again all end in the same pixels.
    Bitmap shared = kept;
    bulgePass(kept, shared, {70, 50}, 200, QSize(160, 120));
    Bitmap rewarped = passOver(kept, {10, 100}, 120);
    bulgePass(kept, rewarped, {70, 50}, 200, QSize(160, 120));
    Bitmap again = first;
    bulgePass(kept, again, {70, 50}, 200, QSize(160, 120));

    EXPECT_FALSE(first == kept);
    EXPECT_TRUE(shared == first);
    EXPECT_TRUE(rewarped == first);
    EXPECT_TRUE(again == first);
    EXPECT_TRUE(kept == pristine);
}

TEST(BulgePass, ExtentSmallerThanThePictureLeavesTheRestAlone) {
    const Bitmap kept = patternBitmap(100, 80);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared storage" : "own storage");
        Bitmap working = shared ? kept : Bitmap(100, 80);
        const Bitmap before = working;
        bulgePass(kept, working, {30, 30}, 35, QSize(60, 50));
        const Bitmap full = passOver(kept, {30, 30}, 35);
        for (int r = 0; r < 80; ++r) {
            if (r < 50) {
                EXPECT_TRUE(rowPartEqual(working, full, r, 0, 60)) << r;
                EXPECT_TRUE(rowPartEqual(working, before, r, 60, 100)) << r;
            } else {
                EXPECT_TRUE(rowPartEqual(working, before, r, 0, 100)) << r;
            }
        }
    }
}

// Centre below a 60-row picture: the lens reaches into it and the first sample
// row outside the picture is taken at pixel (33, 50) (worked out independently).
TEST(BulgePass, SampleRowOutsideThePictureStopsAtThatPixel) {
    const QPoint centre{40, 65};
    const Bitmap kept = patternBitmap(80, 60);
    // The same picture continued downwards warps without failing; its top rows
    // are what the failing pass must have written before it stopped.
    const Bitmap tall = passOver(patternBitmap(80, 200), centre, 35);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared storage" : "own storage");
        Bitmap working = shared ? kept : Bitmap(80, 60);
        const Bitmap before = working;
        try {
            bulgePass(kept, working, centre, 35, QSize(80, 60));
            FAIL() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::RowOutOfRange);
        }
        for (int r = 0; r < 50; ++r) EXPECT_TRUE(rowPartEqual(working, tall, r, 0, 80)) << r;
        EXPECT_TRUE(rowPartEqual(working, tall, 50, 0, 33));
        EXPECT_TRUE(rowPartEqual(working, before, 50, 33, 80));
        for (int r = 51; r < 60; ++r) EXPECT_TRUE(rowPartEqual(working, before, r, 0, 80)) << r;
        EXPECT_TRUE(kept == patternBitmap(80, 60));
    }
}

TEST(BulgePass, ExtentTallerThanThePictureFailsAfterTheLastRow) {
    const Bitmap kept = patternBitmap(50, 40);
    Bitmap working = kept;
    EXPECT_THROW(bulgePass(kept, working, {25, 20}, 35, QSize(50, 45)), Error);
    EXPECT_TRUE(working == passOver(kept, {25, 20}, 35));
}

// A centre right of the picture samples columns beyond it: those are clamped
// to the last column. An extent wider than the picture skips the columns
// beyond it. (Run under AddressSanitizer, this also proves no stray access.)
TEST(BulgePass, ColumnsOutsideThePicturesAreClampedOrSkipped) {
    const Bitmap kept = patternBitmap(60, 80);
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared storage" : "own storage");
        Bitmap working = shared ? kept : Bitmap(60, 80);
        bulgePass(kept, working, {70, 40}, 35, QSize(100, 80));
        EXPECT_EQ(pixelAt(working, 59, 40), pixelAt(kept, 59, 40));  // sample (66, 40)
        EXPECT_EQ(pixelAt(working, 40, 40), pixelAt(kept, 54, 40));
        EXPECT_EQ(pixelAt(working, 25, 40), pixelAt(kept, 31, 40));
        EXPECT_EQ(pixelAt(working, 50, 60), pixelAt(kept, 59, 50));  // sample (60, 50)
        EXPECT_EQ(pixelAt(working, 0, 0), pixelAt(kept, 0, 0));
    }
}

// Beyond 46 340 pixels the squared distance wraps to a negative denominator:
// such pixels get a negative factor and a sample far outside, clamped to the edge.
TEST(BulgePass, WrappedDistancesSampleFarAwayButStayInside) {
    const Bitmap kept = patternBitmap(46400, 1);
    const Bitmap warped = passOver(kept, {0, 0}, 35);
    EXPECT_EQ(pixelAt(warped, 46340, 0), pixelAt(kept, 46340, 0));  // e = 2 147 396 600, no wrap
    for (int x : {46341, 46342, 46399}) EXPECT_EQ(pixelAt(warped, x, 0), pixelAt(kept, 0, 0)) << x;
    // At strength 0 every factor is 1, wrapped or not.
    EXPECT_TRUE(passOver(kept, {0, 0}, 0) == kept);
}

TEST(BulgeSampleAt, WrappedDenominators) {
    // 46 341² + 1000 wraps to −2 147 478 015.
    EXPECT_EQ(bulgeDenominator(46341, 0), -2147478015);
    EXPECT_LT(bulgeFactor(-2147478015, 3500.0f), 0.0);
    const BulgeSample far = bulgeSampleAt(46341, 0, 5, 7, 3500.0f);
    EXPECT_TRUE(std::isfinite(static_cast<double>(far.x)));
    EXPECT_LT(far.x, -1e10L);
    EXPECT_EQ(far.y, 7);
    // Strength 0: the pixel samples itself, however far it is.
    const BulgeSample zero = bulgeSampleAt(-60000, 50000, 70000, 1, 0.0f);
    EXPECT_EQ(zero.x, 10000);
    EXPECT_EQ(zero.y, 50001);
    // e = 0 cannot divide.
    EXPECT_EQ(bulgeFactor(0, 3500.0f), 1.0);
}

// The pass copies whole runs of pixels outside the lens; every pixel must
// still be what the per-pixel rule gives, lens edges included.
TEST(BulgePass, EveryPixelFollowsThePerPixelRule) {
    const Bitmap kept = patternBitmap(300, 260);
    struct Run {
        QPoint centre;
        int strength;
    };
    const Run runs[] = {{{150, 130}, 35},
                        {{150, 130}, 200},
                        {{0, 0}, 200},
                        {{299, 259}, 100},
                        {{7, 250}, 11},
                        {{160, 3}, 10},
                        {{290, 130}, 57},
                        {{150, 130}, 1},
                        // Odd centres and a lens cut by the edges: halves round to even
                        // differently on either side of the centre.
                        {{151, 131}, 200},
                        {{149, 0}, 21},
                        {{1, 259}, 150}};
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << run.centre.x() << "," << run.centre.y() << " strength " << run.strength);
        const Bitmap working = passOver(kept, run.centre, run.strength);
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 300; ++x) {
                const BulgeSample s = bulgeSampleAt(x - run.centre.x(), y - run.centre.y(), run.centre.x(),
                                                    run.centre.y(), static_cast<float>(100 * run.strength));
                ASSERT_EQ(pixelAt(working, x, y), pixelAt(kept, static_cast<int>(s.x), static_cast<int>(s.y)))
                    << x << "," << y;
            }
    }
}

// Every strength of the slider and a few beyond it, each lens against the
// per-pixel rule, also a strength met again at another centre (halves round
// to even differently there) and lenses big enough to be divided per pixel.
TEST(BulgePass, EveryStrengthFollowsThePerPixelRuleInsideItsLens) {
    struct Run {
        QPoint centre;
        int strength;
    };
    std::vector<Run> runs;
    for (int strength = 0; strength <= 200; ++strength) runs.push_back({{150, 130}, strength});
    for (int strength = 200; strength >= 0; strength -= 7) runs.push_back({{151, 129}, strength});
    for (int strength : {1999, 2000, 2001, 2600}) runs.push_back({{451, 450}, strength});
    const Bitmap small = patternBitmap(300, 260);
    const Bitmap big = patternBitmap(903, 901);
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << run.centre.x() << "," << run.centre.y() << " strength " << run.strength);
        const Bitmap& kept = run.strength > 200 ? big : small;
        const Bitmap working = passOver(kept, run.centre, run.strength);
        const QRect lens = bulgeLensBounds(BulgeLens{run.centre, run.strength}, QSize(kept.width(), kept.height()))
                               .adjusted(-1, -1, 1, 1)
                               .intersected(QRect(0, 0, kept.width(), kept.height()));
        for (int y = lens.top(); y <= lens.bottom(); ++y)
            for (int x = lens.left(); x <= lens.right(); ++x) {
                const BulgeSample s = bulgeSampleAt(x - run.centre.x(), y - run.centre.y(), run.centre.x(),
                                                    run.centre.y(), static_cast<float>(100 * run.strength));
                ASSERT_EQ(pixelAt(working, x, y), pixelAt(kept, static_cast<int>(s.x), static_cast<int>(s.y)))
                    << x << "," << y;
            }
    }
}
