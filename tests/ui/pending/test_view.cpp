// Stretch and Resize, driven through the menu items on a shown window.
#include "app/TForm1.h"
#include "platform/TScrollBox.h"
#include "support/FormFixture.h"
#include "support/Pictures.h"

#include <QAction>
#include <QImage>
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

class View : public ErrorFreeShownFormTest {
protected:
    // Chooses Stretch as a user does: the item flips its tick, then its handler runs.
    void ToggleStretch() {
        form.Stretch1->trigger();
        Settle();
    }
    QSize ViewSize() const { return form.ScrollBox1->viewport()->size(); }
};

// The picture is shrunk (640 × 480) or enlarged (100 × 60) into a view of
// 360 × 257.
class ResizeKeepsWhatTheViewShowed : public View, public ::testing::WithParamInterface<QSize> {};

TEST_P(ResizeKeepsWhatTheViewShowed, PixelForPixel) {
    const QSize source = GetParam();
    Open(CoordinateBitmap(source.width(), source.height()));
    ToggleStretch();
    ASSERT_TRUE(form.Stretch1->isChecked());
    EXPECT_TRUE(form.Resize1->isEnabled());
    // The thumbnail widened the strip; the window gives the view its room back.
    form.resize(form.size() + QSize(360, 257) - ViewSize());
    Settle();
    ASSERT_EQ(ViewSize(), QSize(360, 257));
    ASSERT_EQ(form.Image1->size(), QSize(360, 257));
    const QImage shown = form.Image1->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(360, 257));

    form.Resize1->trigger();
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
    EXPECT_FALSE(form.Stretch1->isChecked());
    EXPECT_FALSE(form.Resize1->isEnabled());
    EXPECT_EQ(form.Image1->Align(), TAlign::alNone);
    EXPECT_EQ(form.Image1->geometry(), QRect(0, 0, 360, 257));
    EXPECT_EQ(form.ThumbCount, 1);  // no thumbnail added
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeKeepsWhatTheViewShowed, ::testing::Values(QSize(640, 480), QSize(100, 60)));

TEST_F(View, StretchTwiceReturnsToThePicturesSize) {
    Open(PatternBitmap(640, 480));
    ASSERT_EQ(form.Image1->size(), QSize(640, 480));
    ToggleStretch();
    EXPECT_EQ(form.Image1->size(), ViewSize());
    ToggleStretch();
    EXPECT_FALSE(form.Stretch1->isChecked());
    EXPECT_FALSE(form.Resize1->isEnabled());
    EXPECT_EQ(form.Image1->geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(Working() == PatternBitmap(640, 480));  // the picture itself never changed
}

TEST_F(View, TheStretchedViewFollowsTheWindowAndResizeTakesItsSize) {
    Open(PatternBitmap(64, 48));
    ToggleStretch();
    form.resize(500, 400);
    Settle();
    const QSize view = ViewSize();
    ASSERT_NE(view, QSize(360, 257));
    EXPECT_EQ(form.Image1->size(), view);
    form.Resize1->trigger();
    EXPECT_EQ(Working().Width(), view.width());
    EXPECT_EQ(Working().Height(), view.height());
}

TEST_F(View, UndoAfterResizeReturnsToTheResizedPicture) {
    const Bitmap original = PatternBitmap(640, 480);
    Open(original);
    ToggleStretch();
    form.Resize1->trigger();
    const Bitmap resized = Working();
    Working().ScanLine(3)[0] ^= 0xFF;  // an edit, as the warp would make
    form.Undo1->trigger();
    EXPECT_TRUE(Working() == resized);

    // The thumbnail of the state before still brings it back at full size.
    QTest::mouseClick(form.ScrollBox2->Controls().first(), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(Working() == original);
    EXPECT_EQ(form.Image1->size(), QSize(640, 480));
}

TEST_F(View, RestoringAThumbnailWhileStretchedKeepsTheViewStretched) {
    Open(PatternBitmap(64, 48));
    ToggleStretch();
    QTest::mouseClick(form.ScrollBox2->Controls().first(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(form.Image1->size(), ViewSize());
    EXPECT_TRUE(Working() == PatternBitmap(64, 48));
    EXPECT_TRUE(Kept() == PatternBitmap(64, 48));
}

TEST_F(View, ResizeWithoutAPictureDoesNothing) {
    ToggleStretch();
    form.Resize1->trigger();
    Settle();
    EXPECT_TRUE(form.Image1->Picture().IsEmpty());
    EXPECT_TRUE(form.Image2->Picture().IsEmpty());
    EXPECT_TRUE(form.Stretch1->isChecked());
    EXPECT_TRUE(form.Resize1->isEnabled());
}

TEST_F(View, ResizeIntoAViewWithNoAreaKeepsThePicture) {
    Open(PatternBitmap(64, 48));
    form.resize(130, 50);  // the panels leave the picture area no height
    ToggleStretch();
    ASSERT_EQ(form.Image1->height(), 0);
    form.Resize1->trigger();
    EXPECT_TRUE(Working() == PatternBitmap(64, 48));
    EXPECT_TRUE(Kept() == PatternBitmap(64, 48));
}

}  // namespace
