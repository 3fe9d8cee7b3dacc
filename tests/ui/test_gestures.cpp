// Pointer gestures on the picture, driven by synthetic pointer events through
// the window (so Qt's implicit grab keeps the pointer with the picture view
// from press to release).
#include "imaging/DottedOutline.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool IsWhite(Bgr p) { return p == Bgr{255, 255, 255}; }

// ---- Gestures on the main window ---------------------------------------------

class Gestures : public ShownWindowTest {
protected:
    void TearDown() override {
        // Leave no button down for the next test's synthetic pointer.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton})
            if (QGuiApplication::mouseButtons() & b) QTest::mouseRelease(window.windowHandle(), b, {}, At({0, 0}));
    }
    void Install(int w, int h) { ShownWindowTest::Install(PatternBitmap(w, h)); }
    PictureView* View() const { return Controls().pictureView; }
    const EditingModel::RubberBand& RubberBand() const { return window.model().rubberBand(); }
    QPoint LastCentre() const { return window.model().bulgeCentre(); }
    // Picture view coordinates to window coordinates.
    QPoint At(QPoint p) const { return View()->mapTo(&window, p); }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(window.windowHandle(), b, m, At(p));
    }
    void Move(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mouseEvent(QTest::MouseMove, window.windowHandle(), Qt::NoButton, m, At(p));
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(window.windowHandle(), b, m, At(p));
    }
    void Band(QPoint from, QPoint to, Qt::KeyboardModifiers atRelease = Qt::ControlModifier) {
        Press(from, Qt::ControlModifier);
        Move((from + to) / 2, Qt::ControlModifier);
        Move(to, Qt::ControlModifier);
        Release(to, atRelease);
    }
    // Expects the working picture to be the pattern's block from (x0, y0) of w × h.
    void ExpectCrop(int x0, int y0, int w, int h) {
        ASSERT_EQ(Working().Width(), w);
        ASSERT_EQ(Working().Height(), h);
        EXPECT_EQ(View()->size(), QSize(w, h));
        EXPECT_TRUE(Kept() == Working());
        const Bitmap pattern = PatternBitmap(300, 300);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(PixelAt(Working(), x, y), PixelAt(pattern, x0 + x, y0 + y)) << x << "," << y;
    }
};

}  // namespace

TEST_F(Gestures, PressBulgesCtrlPressStartsABandRightPressDoesNothing) {
    Install(200, 150);
    const Bitmap pattern = PatternBitmap(200, 150);

    QTest::mousePress(View(), Qt::RightButton, {}, QPoint(60, 50));  // straight to the view: no context menu
    QTest::mouseRelease(View(), Qt::RightButton, {}, QPoint(60, 50));
    EXPECT_TRUE(Working() == pattern);
    EXPECT_FALSE(RubberBand().active);

    Press({60, 50}, Qt::ControlModifier);
    EXPECT_TRUE(RubberBand().active);
    EXPECT_EQ(QRect(RubberBand().anchor, RubberBand().corner), QRect(60, 50, 1, 1));
    EXPECT_TRUE(Working() == pattern);  // nothing drawn yet
    Release({60, 50}, Qt::ControlModifier);  // no move: nothing drawn, nothing cropped
    EXPECT_FALSE(RubberBand().active);
    EXPECT_TRUE(Working() == pattern);
    EXPECT_EQ(LastCentre(), QPoint(0, 0));

    Press({60, 50}, {}, Qt::MiddleButton);
    Release({60, 50}, {}, Qt::MiddleButton);
    EXPECT_EQ(LastCentre(), QPoint(60, 50));
    EXPECT_EQ(PixelAt(Working(), 80, 50), PixelAt(pattern, 68, 50));

    // A second press leaves only its own lens.
    Press({150, 100});
    Release({150, 100});
    EXPECT_EQ(PixelAt(Working(), 60, 50), PixelAt(pattern, 60, 50));
    EXPECT_EQ(PixelAt(Working(), 80, 50), PixelAt(pattern, 80, 50));
    EXPECT_EQ(PixelAt(Working(), 170, 100), PixelAt(pattern, 158, 100));
    EXPECT_TRUE(Kept() == pattern);
}

TEST_F(Gestures, NothingHappensWithoutAPicture) {
    Press({20, 20});
    Move({25, 25}, Qt::AltModifier);
    Release({25, 25});
    Press({20, 20}, Qt::ControlModifier);
    Release({20, 20}, Qt::ControlModifier);
    EXPECT_TRUE(Working().Empty());
    EXPECT_EQ(LastCentre(), QPoint(0, 0));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(Gestures, BandCropsTheSameBlockInEitherDirection) {
    Install(200, 150);
    Band({50, 40}, {10, 20});
    ExpectCrop(10, 20, 40, 20);
    EXPECT_FALSE(RubberBand().active);
    EXPECT_EQ(LastCentre(), QPoint(0, 0));

    Install(200, 150);
    Band({10, 20}, {50, 40});
    ExpectCrop(10, 20, 40, 20);
}

TEST_F(Gestures, OutlineFollowsThePointerWhileSelecting) {
    Install(200, 150);
    Press({50, 40}, Qt::ControlModifier);
    Move({10, 20}, Qt::ControlModifier);
    Bitmap expected = PatternBitmap(200, 150);
    InvertDottedOutline(expected, {50, 40}, {10, 20});
    EXPECT_TRUE(Working() == expected);
    Move({70, 90}, Qt::ControlModifier);  // the old outline goes, the new one comes
    expected = PatternBitmap(200, 150);
    InvertDottedOutline(expected, {50, 40}, {70, 90});
    EXPECT_TRUE(Working() == expected);
    EXPECT_TRUE(Kept() == PatternBitmap(200, 150));
}

TEST_F(Gestures, ReleasingCtrlFirstDropsTheBand) {
    Install(200, 150);
    Band({50, 40}, {10, 20}, Qt::NoModifier);
    EXPECT_FALSE(RubberBand().active);
    EXPECT_TRUE(Working() == PatternBitmap(200, 150));
    EXPECT_EQ(View()->size(), QSize(200, 150));
}

TEST_F(Gestures, OnePixelWideBand) {
    Install(200, 150);
    Band({30, 10}, {31, 40});
    ExpectCrop(30, 10, 1, 30);
}

TEST_F(Gestures, BandBeyondThePictureCopiesOnlyTheOverlap) {
    Install(200, 150);
    Band({190, 140}, {220, 170});  // the pointer leaves the view: it still gets the moves
    ASSERT_EQ(Working().Width(), 30);
    ASSERT_EQ(Working().Height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            if (x < 10 && y < 10) {
                EXPECT_EQ(PixelAt(Working(), x, y), PixelAt(PatternBitmap(200, 150), 190 + x, 140 + y));
            } else {
                EXPECT_TRUE(IsWhite(PixelAt(Working(), x, y))) << x << "," << y;
            }
        }

    Install(200, 150);
    Band({5, 5}, {-10, -5});
    ASSERT_EQ(Working().Width(), 15);
    ASSERT_EQ(Working().Height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 15; ++x) {
            if (x >= 10 && y >= 5) {
                EXPECT_EQ(PixelAt(Working(), x, y), PixelAt(PatternBitmap(200, 150), x - 10, y - 5));
            } else {
                EXPECT_TRUE(IsWhite(PixelAt(Working(), x, y))) << x << "," << y;
            }
        }
}

TEST_F(Gestures, AltMoveBulgesWithOrWithoutAButton) {
    Install(200, 250);
    const Bitmap pattern = PatternBitmap(200, 250);
    Move({30, 30}, Qt::AltModifier);  // no button down
    EXPECT_EQ(LastCentre(), QPoint(30, 30));
    EXPECT_EQ(PixelAt(Working(), 50, 30), PixelAt(pattern, 38, 30));

    // A drag with Alt that leaves the view to the left bulges at (50, 175).
    Press({60, 50});
    Move({-5, 20}, Qt::AltModifier);
    EXPECT_EQ(LastCentre(), QPoint(50, 175));
    EXPECT_EQ(PixelAt(Working(), 70, 175), PixelAt(pattern, 58, 175));
    EXPECT_EQ(PixelAt(Working(), 80, 50), PixelAt(pattern, 80, 50));
    Release({-5, 20});
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(Gestures, FallbackCentreBelowAShortPictureFailsWithTheRowMessage) {
    Install(200, 150);
    Press({60, 50});  // the pressed button keeps the pointer with the view outside it
    Move({-5, 20}, Qt::AltModifier);
    EXPECT_EQ(LastCentre(), QPoint(50, 175));
    EXPECT_EQ(prompts.errors, QStringList{"Scan line index out of range."});
}

TEST_F(Gestures, StretchedViewIgnoresPressesButNotAltMoves) {
    Install(600, 500);  // larger than the view, so the pass covers only what is shown
    Controls().stretchAction->trigger();
    Settle();
    ASSERT_TRUE(View()->isStretched());
    ASSERT_LT(View()->width(), 600);
    ASSERT_LT(View()->height(), 500);
    const Bitmap pattern = PatternBitmap(600, 500);

    Press({30, 30});
    Release({30, 30});
    Press({30, 30}, Qt::ControlModifier);
    EXPECT_FALSE(RubberBand().active);
    Release({30, 30}, Qt::ControlModifier);
    EXPECT_TRUE(Working() == pattern);
    EXPECT_EQ(LastCentre(), QPoint(0, 0));

    Move({40, 35}, Qt::AltModifier);  // view coordinates taken as picture coordinates
    EXPECT_EQ(LastCentre(), QPoint(40, 35));
    EXPECT_EQ(PixelAt(Working(), 60, 35), PixelAt(pattern, 48, 35));
    EXPECT_EQ(PixelAt(Working(), 40, 55), PixelAt(pattern, 40, 43));
    EXPECT_TRUE(prompts.errors.isEmpty());
}
