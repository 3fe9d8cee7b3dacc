// The warp on the main window: ApplyBulge's centre rules and the slider's two
// handlers.
#include "app/TForm1.h"
#include "imaging/Error.h"
#include "platform/TRxSlider.h"
#include "support/FormFixture.h"
#include "support/Pictures.h"
#include "support/TForm1Access.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class WarpForm : public ShownFormTest {
protected:
    void Install(int w, int h) { ShownFormTest::Install(PatternBitmap(w, h)); }
    Bgr Working(int x, int y) { return PixelAt(ShownFormTest::Working(), x, y); }
    static Bgr Pattern(int x, int y) { return PixelAt(PatternBitmap(x + 1, y + 1), x, y); }
};

}  // namespace

TEST_F(WarpForm, SliderChangeWithoutAPictureOnlyChangesTheLabel) {
    QTest::keyClick(form.RxSlider1, Qt::Key_Right);
    EXPECT_EQ(form.Label2->text(), "50");
    EXPECT_TRUE(form.Image1->Picture().IsEmpty());
    EXPECT_EQ(form.BulgeCentre, QPoint(0, 0));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(WarpForm, SliderChangeBulgesAtTheLastCentre) {
    Install(200, 150);
    // Before any press the centre is (0, 0): a quarter lens in the top-left corner.
    QTest::keyClick(form.RxSlider1, Qt::Key_Right);
    EXPECT_EQ(form.Label2->text(), "50");
    EXPECT_EQ(form.BulgeCentre, QPoint(0, 0));
    EXPECT_EQ(Working(20, 30), Pattern(9, 14));
    EXPECT_EQ(Working(40, 40), Pattern(34, 34));
    EXPECT_TRUE(form.Image2->Picture().Bitmap() == PatternBitmap(200, 150));  // the kept picture stays
}

TEST_F(WarpForm, ClickOnTheThumbRunsAPassWithoutChangingTheLabel) {
    Install(200, 150);
    form.BulgeCentre = QPoint(30, 30);
    QTest::mouseClick(form.RxSlider1, Qt::LeftButton, {}, form.RxSlider1->HandleRect().center());
    EXPECT_EQ(form.RxSlider1->Value(), 35);
    EXPECT_EQ(form.Label2->text(), "35");
    EXPECT_EQ(Working(50, 30), Pattern(38, 30));
    EXPECT_EQ(Working(30, 50), Pattern(30, 38));
}

TEST_F(WarpForm, CentreLeftOfOrAboveThePictureFallsBackTo50_175) {
    Install(100, 250);
    TForm1Access::ApplyBulge(form, QPoint(-5, 20));
    EXPECT_EQ(form.BulgeCentre, QPoint(50, 175));
    EXPECT_EQ(Working(50, 150), Pattern(50, 163));
    EXPECT_EQ(Working(70, 175), Pattern(58, 175));
    EXPECT_EQ(Working(40, 190), Pattern(46, 181));

    // On a picture less than 176 rows high the lens samples below it.
    Install(100, 150);
    form.BulgeCentre = QPoint(0, 0);
    EXPECT_THROW(TForm1Access::ApplyBulge(form, QPoint(20, -1)), Error);
    EXPECT_EQ(form.BulgeCentre, QPoint(50, 175));
}
