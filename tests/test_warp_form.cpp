// The warp on the main window: ApplyBulge's centre rules and the slider's two
// handlers.
#include "app/TForm1.h"
#include "platform/Exception.h"
#include "platform/TRxSlider.h"
#include "support/Pictures.h"
#include "support/TForm1Access.h"
#include "support/TestPrompts.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Shows the form before each test, so the slider and its handle are laid out for key presses and
// clicks.
class WarpForm : public ::testing::Test {
protected:
    void SetUp() override {
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    }
    void Install(int w, int h) {
        f.InstallPicture([&] { f.Image1->Picture().SetBitmap(PatternBitmap(w, h)); });
    }
    Bgr Working(int x, int y) { return PixelAt(f.Image1->Picture().Bitmap(), x, y); }
    // The pattern's pixel at (x, y), taken from the smallest pattern that holds it.
    static Bgr Pattern(int x, int y) { return PixelAt(PatternBitmap(x + 1, y + 1), x, y); }

    TestPrompts prompts;
    TForm1 f;
};

}  // namespace

TEST_F(WarpForm, SliderChangeWithoutAPictureOnlyChangesTheLabel) {
    // One right key step takes the slider to 50; with no picture only the label follows.
    QTest::keyClick(f.RxSlider1, Qt::Key_Right);
    EXPECT_EQ(f.Label2->text(), "50");
    EXPECT_TRUE(f.Image1->Picture().IsEmpty());
    EXPECT_EQ(f.BulgeCentre, QPoint(0, 0));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(WarpForm, SliderChangeBulgesAtTheLastCentre) {
    Install(200, 150);
    // Before any press the centre is (0, 0): a quarter lens in the top-left corner.
    QTest::keyClick(f.RxSlider1, Qt::Key_Right);
    EXPECT_EQ(f.Label2->text(), "50");
    EXPECT_EQ(f.BulgeCentre, QPoint(0, 0));
    // Pixels near the corner sample from closer to it: (20, 30) from (9, 14), while (40, 40) only
    // moves to (34, 34).
    EXPECT_EQ(Working(20, 30), Pattern(9, 14));
    EXPECT_EQ(Working(40, 40), Pattern(34, 34));
    EXPECT_TRUE(f.Image2->Picture().Bitmap() == PatternBitmap(200, 150));  // the kept picture stays
}

TEST_F(WarpForm, ClickOnTheThumbRunsAPassWithoutChangingTheLabel) {
    Install(200, 150);
    f.BulgeCentre = QPoint(30, 30);
    // A click on the handle's centre leaves the slider at 35.
    QTest::mouseClick(f.RxSlider1, Qt::LeftButton, {}, f.RxSlider1->HandleRect().center());
    EXPECT_EQ(f.RxSlider1->Value(), 35);
    EXPECT_EQ(f.Label2->text(), "35");
    // A point 20 pixels from the centre along either axis samples one 8 from it, the same
    // horizontally and vertically.
    EXPECT_EQ(Working(50, 30), Pattern(38, 30));
    EXPECT_EQ(Working(30, 50), Pattern(30, 38));
}

TEST_F(WarpForm, CentreLeftOfOrAboveThePictureFallsBackTo50_175) {
    Install(100, 250);
    TForm1Access::ApplyBulge(f, QPoint(-5, 20));
    // An x below 0 sends the centre to (50, 175), and the pass runs there.
    EXPECT_EQ(f.BulgeCentre, QPoint(50, 175));
    EXPECT_EQ(Working(50, 150), Pattern(50, 163));
    EXPECT_EQ(Working(70, 175), Pattern(58, 175));
    EXPECT_EQ(Working(40, 190), Pattern(46, 181));

    // On a picture less than 176 rows high the lens samples below it.
    Install(100, 150);
    // Reset so the check below shows the fallback centre is stored even though the pass then
    // throws.
    f.BulgeCentre = QPoint(0, 0);
    // A y of -1 falls back too; centre row 175 lies beyond this picture's 150 rows.
    EXPECT_THROW(TForm1Access::ApplyBulge(f, QPoint(20, -1)), Exception);
    EXPECT_EQ(f.BulgeCentre, QPoint(50, 175));
}
