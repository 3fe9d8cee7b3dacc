// Stretch and Resize, driven through the menu items on a shown window.
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

// Readable sizes in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
QT_END_NAMESPACE

namespace {

// Every pixel names its own column and row in full, even beyond 255:
// blue and green the low bytes, red the high bits of both.
Bitmap coordinateBitmap(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>(y & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
        }
    }
    return b;
}

QPoint sourceOf(const Bitmap& b, int x, int y) {
    const Bgr p = pixelAt(b, x, y);
    return QPoint(p.b | ((p.r & 0x0F) << 8), p.g | ((p.r >> 4) << 8));
}

// True when the centre of target pixel t (of dstLen) falls inside source
// pixel s (of srcLen): s ≤ (t + ½) · srcLen / dstLen < s + 1, in integers.
bool centreFallsIn(int s, int t, int srcLen, int dstLen) {
    const long long centre2 = (2LL * t + 1) * srcLen;  // twice the centre, times dstLen
    return 2LL * s * dstLen <= centre2 && centre2 < 2LL * (s + 1) * dstLen;
}

class View : public ErrorFreeShownWindowTest {
protected:
    // Chooses Stretch as a user does: the item flips its tick, then its handler runs.
    void toggleStretch() {
        controls().stretchAction->trigger();
        settle();
    }
    // The room the picture area offers, and the picture view in it.
    QSize viewSize() const { return controls().pictureArea->viewport()->size(); }
    PictureView* picture() const { return controls().pictureView; }
    QWidget* firstThumbnail() const { return controls().thumbnailStrip->thumbnails().first(); }
};

// The picture is shrunk (640 × 480) or enlarged (100 × 60) into a view of
// 360 × 257.
class ResizeKeepsWhatTheViewShowed : public View, public ::testing::WithParamInterface<QSize> {};

TEST_P(ResizeKeepsWhatTheViewShowed, PixelForPixel) {
    const QSize source = GetParam();
    open(coordinateBitmap(source.width(), source.height()));
    toggleStretch();
    ASSERT_TRUE(controls().stretchAction->isChecked());
    EXPECT_TRUE(controls().resizeAction->isEnabled());
    // The thumbnail widened the strip; the window gives the view its room back.
    window.resize(window.size() + QSize(360, 257) - viewSize());
    settle();
    ASSERT_EQ(viewSize(), QSize(360, 257));
    ASSERT_EQ(picture()->size(), QSize(360, 257));
    const QImage shown = picture()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(360, 257));

    controls().resizeAction->trigger();
    settle();
    const Bitmap& resized = workingPicture();
    ASSERT_EQ(resized.width(), 360);
    ASSERT_EQ(resized.height(), 257);
    int mismatches = 0, offCentre = 0;
    for (int y = 0; y < 257; ++y) {
        for (int x = 0; x < 360; ++x) {
            const Bgr p = pixelAt(resized, x, y);
            if (shown.pixel(x, y) != qRgb(p.r, p.g, p.b)) ++mismatches;
            // Nearest neighbour: a copy of the source pixel under this pixel's centre.
            const QPoint s = sourceOf(resized, x, y);
            if (!centreFallsIn(s.x(), x, source.width(), 360) || !centreFallsIn(s.y(), y, source.height(), 257))
                ++offCentre;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(offCentre, 0);

    EXPECT_TRUE(keptPicture() == resized);
    EXPECT_FALSE(controls().stretchAction->isChecked());
    EXPECT_FALSE(controls().resizeAction->isEnabled());
    EXPECT_FALSE(picture()->isStretched());
    EXPECT_EQ(picture()->geometry(), QRect(0, 0, 360, 257));
    EXPECT_EQ(window.model().keptStates().size(), 1u);  // no thumbnail added
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeKeepsWhatTheViewShowed, ::testing::Values(QSize(640, 480), QSize(100, 60)));

TEST_F(View, StretchTwiceReturnsToThePicturesSize) {
    open(patternBitmap(640, 480));
    ASSERT_EQ(picture()->size(), QSize(640, 480));
    toggleStretch();
    EXPECT_EQ(picture()->size(), viewSize());
    toggleStretch();
    EXPECT_FALSE(controls().stretchAction->isChecked());
    EXPECT_FALSE(controls().resizeAction->isEnabled());
    EXPECT_FALSE(picture()->isStretched());
    EXPECT_EQ(picture()->geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(workingPicture() == patternBitmap(640, 480));  // the picture itself never changed
}

TEST_F(View, TheStretchedViewFollowsTheWindowAndResizeTakesItsSize) {
    open(patternBitmap(64, 48));
    toggleStretch();
    window.resize(500, 400);
    settle();
    const QSize view = viewSize();
    ASSERT_NE(view, QSize(360, 257));
    EXPECT_EQ(picture()->size(), view);
    controls().resizeAction->trigger();
    EXPECT_EQ(workingPicture().width(), view.width());
    EXPECT_EQ(workingPicture().height(), view.height());
}

TEST_F(View, UndoAfterResizeReturnsToTheResizedPicture) {
    const Bitmap original = patternBitmap(640, 480);
    open(original);
    toggleStretch();
    controls().resizeAction->trigger();
    const Bitmap resized = workingPicture();
    window.model().bulge(QPoint(20, 20), 30, picture()->size());  // an edit
    ASSERT_NE(workingPicture(), resized);
    controls().undoAction->trigger();
    EXPECT_TRUE(workingPicture() == resized);

    // The thumbnail of the state before still brings it back at full size.
    QTest::mouseClick(firstThumbnail(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(workingPicture() == original);
    EXPECT_EQ(picture()->size(), QSize(640, 480));
}

TEST_F(View, RestoringAThumbnailWhileStretchedKeepsTheViewStretched) {
    open(patternBitmap(64, 48));
    toggleStretch();
    QTest::mouseClick(firstThumbnail(), Qt::LeftButton);
    settle();
    EXPECT_EQ(picture()->size(), viewSize());
    EXPECT_TRUE(workingPicture() == patternBitmap(64, 48));
    EXPECT_TRUE(keptPicture() == patternBitmap(64, 48));
}

TEST_F(View, ResizeWithoutAPictureDoesNothing) {
    toggleStretch();
    controls().resizeAction->trigger();
    settle();
    EXPECT_TRUE(workingPicture().empty());
    EXPECT_TRUE(keptPicture().empty());
    EXPECT_TRUE(controls().stretchAction->isChecked());
    EXPECT_TRUE(controls().resizeAction->isEnabled());
}

TEST_F(View, ResizeIntoAViewWithNoAreaKeepsThePicture) {
    open(patternBitmap(64, 48));
    window.resize(130, 50);  // the panels leave the picture area no height
    toggleStretch();
    ASSERT_EQ(picture()->height(), 0);
    controls().resizeAction->trigger();
    EXPECT_TRUE(workingPicture() == patternBitmap(64, 48));
    EXPECT_TRUE(keptPicture() == patternBitmap(64, 48));
}

}  // namespace
