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

// Crop pixels that lie outside the picture are expected to be this white.
bool isWhite(Bgr p) { return p == Bgr{255, 255, 255}; }

// ---- Gestures on the main window ---------------------------------------------

class Gestures : public ShownWindowTest {
protected:
    // A test such as FallbackCentreBelowAShortPictureFailsWithTheRowMessage ends with the left
    // button still pressed. Releasing it here keeps Qt's record of held buttons from carrying over
    // to the next test.
    void TearDown() override {
        // Leave no button down for the next test's synthetic pointer.
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::MiddleButton})
            if (QGuiApplication::mouseButtons() & b) QTest::mouseRelease(window.windowHandle(), b, {}, at({0, 0}));
    }
    // A fresh pattern picture of w × h, installed as both the working and the kept picture.
    void install(int w, int h) { ShownWindowTest::install(patternBitmap(w, h)); }
    PictureView* pictureView() const { return controls().pictureView; }
    const EditingModel::RubberBand& RubberBand() const { return window.model().rubberBand(); }
    QPoint lastCentre() const { return window.model().bulgeCentre(); }
    // Picture view coordinates to window coordinates.
    QPoint at(QPoint p) const { return pictureView()->mapTo(&window, p); }
    // Sent to the window handle rather than the view, so Qt picks the receiver and the press
    // starts the implicit grab.
    void press(QPoint p, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(window.windowHandle(), b, m, at(p));
    }
    void move(QPoint p, Qt::KeyboardModifiers m = {}) {
        // No button is named in the move; which buttons are held comes from the earlier press, as
        // on a real pointer.
        QTest::mouseEvent(QTest::MouseMove, window.windowHandle(), Qt::NoButton, m, at(p));
    }
    void release(QPoint p, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(window.windowHandle(), b, m, at(p));
    }
    // A Ctrl-drag with two moves: first to the midpoint, then to the end, so the outline is
    // redrawn on the way. Passing NoModifier as atRelease models letting go of Ctrl before the
    // button.
    void Band(QPoint from, QPoint to, Qt::KeyboardModifiers atRelease = Qt::ControlModifier) {
        press(from, Qt::ControlModifier);
        move((from + to) / 2, Qt::ControlModifier);
        move(to, Qt::ControlModifier);
        release(to, atRelease);
    }
    // Expects the working picture to be the pattern's block from (x0, y0) of w × h.
    void expectCrop(int x0, int y0, int w, int h) {
        // The pixels are compared with a 300 × 300 pattern while the installed picture is 200 ×
        // 150. This holds only if a pattern pixel depends on its position and not on the picture's
        // size.
        ASSERT_EQ(workingPicture().width(), w);
        ASSERT_EQ(workingPicture().height(), h);
        EXPECT_EQ(pictureView()->size(), QSize(w, h));
        EXPECT_TRUE(keptPicture() == workingPicture());
        const Bitmap pattern = patternBitmap(300, 300);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(pixelAt(workingPicture(), x, y), pixelAt(pattern, x0 + x, y0 + y)) << x << "," << y;
    }
};

}  // namespace

TEST_F(Gestures, PressBulgesCtrlPressStartsABandRightPressDoesNothing) {
    install(200, 150);
    const Bitmap pattern = patternBitmap(200, 150);

    // Sent straight to the view, so the window's context menu never opens; the right button must
    // neither bulge nor start a band.
    QTest::mousePress(pictureView(), Qt::RightButton, {}, QPoint(60, 50));  // straight to the view: no context menu
    QTest::mouseRelease(pictureView(), Qt::RightButton, {}, QPoint(60, 50));
    EXPECT_TRUE(workingPicture() == pattern);
    EXPECT_FALSE(RubberBand().active);

    press({60, 50}, Qt::ControlModifier);
    EXPECT_TRUE(RubberBand().active);
    // QRect built from two points includes both, so anchor and corner at the same point give a 1 ×
    // 1 band.
    EXPECT_EQ(QRect(RubberBand().anchor, RubberBand().corner), QRect(60, 50, 1, 1));
    EXPECT_TRUE(workingPicture() == pattern);  // nothing drawn yet
    release({60, 50}, Qt::ControlModifier);  // no move: nothing drawn, nothing cropped
    EXPECT_FALSE(RubberBand().active);
    EXPECT_TRUE(workingPicture() == pattern);
    // (0, 0) is the centre while no bulge has been made.
    EXPECT_EQ(lastCentre(), QPoint(0, 0));

    press({60, 50}, {}, Qt::MiddleButton);
    release({60, 50}, {}, Qt::MiddleButton);
    // The middle button bulges just as the left one does. The pixel 20 to the right of the centre
    // shows the pattern pixel 8 to the right of it.
    EXPECT_EQ(lastCentre(), QPoint(60, 50));
    EXPECT_EQ(pixelAt(workingPicture(), 80, 50), pixelAt(pattern, 68, 50));

    // A second press leaves only its own lens.
    press({150, 100});
    release({150, 100});
    // The first lens at (60, 50) is gone, because each bulge starts again from the kept picture,
    // which stays the pattern.
    EXPECT_EQ(pixelAt(workingPicture(), 60, 50), pixelAt(pattern, 60, 50));
    EXPECT_EQ(pixelAt(workingPicture(), 80, 50), pixelAt(pattern, 80, 50));
    // Same lens law around the new centre: 170 is 20 right of 150 and shows pattern pixel 158.
    EXPECT_EQ(pixelAt(workingPicture(), 170, 100), pixelAt(pattern, 158, 100));
    EXPECT_TRUE(keptPicture() == pattern);
}

// No picture is installed, so presses, an Alt move and a Ctrl band must change nothing and report
// no error.
TEST_F(Gestures, NothingHappensWithoutAPicture) {
    press({20, 20});
    move({25, 25}, Qt::AltModifier);
    release({25, 25});
    press({20, 20}, Qt::ControlModifier);
    release({20, 20}, Qt::ControlModifier);
    EXPECT_TRUE(workingPicture().empty());
    EXPECT_EQ(lastCentre(), QPoint(0, 0));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// Dragged up-left, the band crops the block from (10, 20) of 40 × 20, which is 50 − 10 by 40 − 20.
// The end column and row are left out. A crop is no bulge, so the centre stays at (0, 0).
TEST_F(Gestures, BandCropsTheSameBlockInEitherDirection) {
    install(200, 150);
    Band({50, 40}, {10, 20});
    expectCrop(10, 20, 40, 20);
    EXPECT_FALSE(RubberBand().active);
    EXPECT_EQ(lastCentre(), QPoint(0, 0));

    install(200, 150);
    // The second install restores the uncropped pattern; the down-right drag must give the
    // identical block.
    Band({10, 20}, {50, 40});
    expectCrop(10, 20, 40, 20);
}

// While Ctrl is held, the working picture is the pattern with one dotted outline inverted between
// anchor and pointer. Each move redraws from the kept picture, so exactly one outline shows.
TEST_F(Gestures, OutlineFollowsThePointerWhileSelecting) {
    install(200, 150);
    press({50, 40}, Qt::ControlModifier);
    move({10, 20}, Qt::ControlModifier);
    Bitmap expected = patternBitmap(200, 150);
    invertDottedOutline(expected, {50, 40}, {10, 20});
    EXPECT_TRUE(workingPicture() == expected);
    move({70, 90}, Qt::ControlModifier);  // the old outline goes, the new one comes
    expected = patternBitmap(200, 150);
    invertDottedOutline(expected, {50, 40}, {70, 90});
    EXPECT_TRUE(workingPicture() == expected);
    EXPECT_TRUE(keptPicture() == patternBitmap(200, 150));
}

TEST_F(Gestures, ReleasingCtrlFirstDropsTheBand) {
    install(200, 150);
    // Releasing the button without Ctrl drops the band: the outline is removed and the view keeps
    // its size.
    Band({50, 40}, {10, 20}, Qt::NoModifier);
    EXPECT_FALSE(RubberBand().active);
    EXPECT_TRUE(workingPicture() == patternBitmap(200, 150));
    EXPECT_EQ(pictureView()->size(), QSize(200, 150));
}

TEST_F(Gestures, OnePixelWideBand) {
    install(200, 150);
    // From x 30 to 31 gives a width of 1; from y 10 to 40 gives a height of 30.
    Band({30, 10}, {31, 40});
    expectCrop(30, 10, 1, 30);
}

TEST_F(Gestures, BandBeyondThePictureCopiesOnlyTheOverlap) {
    install(200, 150);
    // The crop is 30 × 30, but only its top-left 10 × 10 lies in the 200 × 150 picture; the rest
    // is filled white.
    Band({190, 140}, {220, 170});  // the pointer leaves the view: it still gets the moves
    ASSERT_EQ(workingPicture().width(), 30);
    ASSERT_EQ(workingPicture().height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            if (x < 10 && y < 10) {
                EXPECT_EQ(pixelAt(workingPicture(), x, y), pixelAt(patternBitmap(200, 150), 190 + x, 140 + y));
            } else {
                EXPECT_TRUE(isWhite(pixelAt(workingPicture(), x, y))) << x << "," << y;
            }
        }

    install(200, 150);
    // The band runs x −10 to 5 and y −5 to 5, giving 15 × 10. Picture pixel (0, 0) lands at crop
    // (10, 5), and everything left of or above it is white.
    Band({5, 5}, {-10, -5});
    ASSERT_EQ(workingPicture().width(), 15);
    ASSERT_EQ(workingPicture().height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 15; ++x) {
            if (x >= 10 && y >= 5) {
                EXPECT_EQ(pixelAt(workingPicture(), x, y), pixelAt(patternBitmap(200, 150), x - 10, y - 5));
            } else {
                EXPECT_TRUE(isWhite(pixelAt(workingPicture(), x, y))) << x << "," << y;
            }
        }
}

// An Alt move bulges whether or not a button is down. The picture is 250 high so that the fallback
// centre row 175 used below exists.
TEST_F(Gestures, AltMoveBulgesWithOrWithoutAButton) {
    install(200, 250);
    const Bitmap pattern = patternBitmap(200, 250);
    move({30, 30}, Qt::AltModifier);  // no button down
    EXPECT_EQ(lastCentre(), QPoint(30, 30));
    EXPECT_EQ(pixelAt(workingPicture(), 50, 30), pixelAt(pattern, 38, 30));

    // A drag with Alt that leaves the view to the left bulges at (50, 175).
    press({60, 50});
    // The pointer is left of the view; the expected centre is (50, 175), not the pointer's
    // position.
    move({-5, 20}, Qt::AltModifier);
    EXPECT_EQ(lastCentre(), QPoint(50, 175));
    EXPECT_EQ(pixelAt(workingPicture(), 70, 175), pixelAt(pattern, 58, 175));
    // The press at (60, 50) made a lens; (80, 50) back at the pattern shows it was replaced by the
    // Alt move's lens.
    EXPECT_EQ(pixelAt(workingPicture(), 80, 50), pixelAt(pattern, 80, 50));
    release({-5, 20});
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// The same off-view Alt move on a 150-high picture: the centre row 175 lies past row 149. The
// centre is still recorded, but the row access reports the error message.
TEST_F(Gestures, FallbackCentreBelowAShortPictureFailsWithTheRowMessage) {
    install(200, 150);
    press({60, 50});  // the pressed button keeps the pointer with the view outside it
    move({-5, 20}, Qt::AltModifier);
    EXPECT_EQ(lastCentre(), QPoint(50, 175));
    EXPECT_EQ(prompts.errors, QStringList{"Scan line index out of range."});
}

// The stretched view is smaller than the 600 × 500 picture. Plain and Ctrl presses are ignored,
// giving no bulge and no band.
TEST_F(Gestures, StretchedViewIgnoresPressesButNotAltMoves) {
    install(600, 500);  // larger than the view, so the pass covers only what is shown
    controls().stretchAction->trigger();
    settle();
    ASSERT_TRUE(pictureView()->isStretched());
    ASSERT_LT(pictureView()->width(), 600);
    ASSERT_LT(pictureView()->height(), 500);
    const Bitmap pattern = patternBitmap(600, 500);

    press({30, 30});
    release({30, 30});
    press({30, 30}, Qt::ControlModifier);
    EXPECT_FALSE(RubberBand().active);
    release({30, 30}, Qt::ControlModifier);
    EXPECT_TRUE(workingPicture() == pattern);
    EXPECT_EQ(lastCentre(), QPoint(0, 0));

    // Alt moves still bulge, using view coordinates directly as picture coordinates.
    move({40, 35}, Qt::AltModifier);  // view coordinates taken as picture coordinates
    EXPECT_EQ(lastCentre(), QPoint(40, 35));
    EXPECT_EQ(pixelAt(workingPicture(), 60, 35), pixelAt(pattern, 48, 35));
    // The vertical check matches the horizontal one: 20 below the centre shows pattern row 43, 8
    // below it.
    EXPECT_EQ(pixelAt(workingPicture(), 40, 55), pixelAt(pattern, 40, 43));
    EXPECT_TRUE(prompts.errors.isEmpty());
}
