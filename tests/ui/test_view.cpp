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
Bitmap CoordinateBitmap(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x & 0xFF);
            row[3 * x + 1] = static_cast<std::uint8_t>(y & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
        }
    }
    return b;
}

QPoint SourceOf(const Bitmap& b, int x, int y) {
    const Bgr p = PixelAt(b, x, y);
    return QPoint(p.b | ((p.r & 0x0F) << 8), p.g | ((p.r >> 4) << 8));
}

// True when the centre of target pixel t (of dstLen) falls inside source
// pixel s (of srcLen): s ≤ (t + ½) · srcLen / dstLen < s + 1, in integers.
bool CentreFallsIn(int s, int t, int srcLen, int dstLen) {
    const long long centre2 = (2LL * t + 1) * srcLen;  // twice the centre, times dstLen
    return 2LL * s * dstLen <= centre2 && centre2 < 2LL * (s + 1) * dstLen;
}

class View : public ErrorFreeShownWindowTest {
protected:
    // Chooses Stretch as a user does: the item flips its tick, then its handler runs.
    void ToggleStretch() {
        Controls().stretchAction->trigger();
        Settle();
    }
    // The room the picture area offers, and the picture view in it.
    QSize ViewSize() const { return Controls().pictureArea->viewport()->size(); }
    PictureView* Picture() const { return Controls().pictureView; }
    QWidget* FirstThumbnail() const { return Controls().thumbnailStrip->thumbnails().first(); }
};

// The picture is shrunk (640 × 480) or enlarged (100 × 60) into a view of
// 360 × 257.
class ResizeKeepsWhatTheViewShowed : public View, public ::testing::WithParamInterface<QSize> {};

TEST_P(ResizeKeepsWhatTheViewShowed, PixelForPixel) {
    const QSize source = GetParam();
    Open(CoordinateBitmap(source.width(), source.height()));
    ToggleStretch();
    ASSERT_TRUE(Controls().stretchAction->isChecked());
    EXPECT_TRUE(Controls().resizeAction->isEnabled());
    // The thumbnail widened the strip; the window gives the view its room back.
    window.resize(window.size() + QSize(360, 257) - ViewSize());
    Settle();
    ASSERT_EQ(ViewSize(), QSize(360, 257));
    ASSERT_EQ(Picture()->size(), QSize(360, 257));
    const QImage shown = Picture()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(360, 257));

    Controls().resizeAction->trigger();
    Settle();
    const Bitmap& resized = Working();
    ASSERT_EQ(resized.Width(), 360);
    ASSERT_EQ(resized.Height(), 257);
    int mismatches = 0, offCentre = 0;
    for (int y = 0; y < 257; ++y) {
        for (int x = 0; x < 360; ++x) {
            const Bgr p = PixelAt(resized, x, y);
            if (shown.pixel(x, y) != qRgb(p.r, p.g, p.b)) ++mismatches;
            // Nearest neighbour: a copy of the source pixel under this pixel's centre.
            const QPoint s = SourceOf(resized, x, y);
            if (!CentreFallsIn(s.x(), x, source.width(), 360) || !CentreFallsIn(s.y(), y, source.height(), 257))
                ++offCentre;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(offCentre, 0);

    EXPECT_TRUE(Kept() == resized);
    EXPECT_FALSE(Controls().stretchAction->isChecked());
    EXPECT_FALSE(Controls().resizeAction->isEnabled());
    EXPECT_FALSE(Picture()->isStretched());
    EXPECT_EQ(Picture()->geometry(), QRect(0, 0, 360, 257));
    EXPECT_EQ(window.model().keptStates().size(), 1u);  // no thumbnail added
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeKeepsWhatTheViewShowed, ::testing::Values(QSize(640, 480), QSize(100, 60)));

TEST_F(View, StretchTwiceReturnsToThePicturesSize) {
    Open(PatternBitmap(640, 480));
    ASSERT_EQ(Picture()->size(), QSize(640, 480));
    ToggleStretch();
    EXPECT_EQ(Picture()->size(), ViewSize());
    ToggleStretch();
    EXPECT_FALSE(Controls().stretchAction->isChecked());
    EXPECT_FALSE(Controls().resizeAction->isEnabled());
    EXPECT_FALSE(Picture()->isStretched());
    EXPECT_EQ(Picture()->geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(Working() == PatternBitmap(640, 480));  // the picture itself never changed
}

TEST_F(View, TheStretchedViewFollowsTheWindowAndResizeTakesItsSize) {
    Open(PatternBitmap(64, 48));
    ToggleStretch();
    window.resize(500, 400);
    Settle();
    const QSize view = ViewSize();
    ASSERT_NE(view, QSize(360, 257));
    EXPECT_EQ(Picture()->size(), view);
    Controls().resizeAction->trigger();
    EXPECT_EQ(Working().Width(), view.width());
    EXPECT_EQ(Working().Height(), view.height());
}

TEST_F(View, UndoAfterResizeReturnsToTheResizedPicture) {
    const Bitmap original = PatternBitmap(640, 480);
    Open(original);
    ToggleStretch();
    Controls().resizeAction->trigger();
    const Bitmap resized = Working();
    window.model().bulge(QPoint(20, 20), 30, Picture()->size());  // an edit
    ASSERT_NE(Working(), resized);
    Controls().undoAction->trigger();
    EXPECT_TRUE(Working() == resized);

    // The thumbnail of the state before still brings it back at full size.
    QTest::mouseClick(FirstThumbnail(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(Working() == original);
    EXPECT_EQ(Picture()->size(), QSize(640, 480));
}

TEST_F(View, RestoringAThumbnailWhileStretchedKeepsTheViewStretched) {
    Open(PatternBitmap(64, 48));
    ToggleStretch();
    QTest::mouseClick(FirstThumbnail(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Picture()->size(), ViewSize());
    EXPECT_TRUE(Working() == PatternBitmap(64, 48));
    EXPECT_TRUE(Kept() == PatternBitmap(64, 48));
}

TEST_F(View, ResizeWithoutAPictureDoesNothing) {
    ToggleStretch();
    Controls().resizeAction->trigger();
    Settle();
    EXPECT_TRUE(Working().Empty());
    EXPECT_TRUE(Kept().Empty());
    EXPECT_TRUE(Controls().stretchAction->isChecked());
    EXPECT_TRUE(Controls().resizeAction->isEnabled());
}

TEST_F(View, ResizeIntoAViewWithNoAreaKeepsThePicture) {
    Open(PatternBitmap(64, 48));
    window.resize(130, 50);  // the panels leave the picture area no height
    ToggleStretch();
    ASSERT_EQ(Picture()->height(), 0);
    Controls().resizeAction->trigger();
    EXPECT_TRUE(Working() == PatternBitmap(64, 48));
    EXPECT_TRUE(Kept() == PatternBitmap(64, 48));
}

}  // namespace
