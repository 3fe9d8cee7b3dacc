// The bulge on the main window: the centre rules of a bulge at a point, and
// the strength slider's two handlers.
#include "support/Errors.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class WindowBulge : public ShownWindowTest {
protected:
    void Install(int w, int h) { ShownWindowTest::Install(PatternBitmap(w, h)); }
    Bgr Working(int x, int y) const { return PixelAt(ShownWindowTest::Working(), x, y); }
    static Bgr Pattern(int x, int y) { return PixelAt(PatternBitmap(x + 1, y + 1), x, y); }
    StrengthSlider* Slider() const { return Controls().strengthSlider; }
    QString StrengthShown() const { return Controls().strengthLabel->text(); }
    QPoint BulgeCentre() const { return window.model().bulgeCentre(); }
    // A bulge at `centre` as the window makes one: the slider's strength over the view.
    void BulgeAt(QPoint centre) { window.model().bulge(centre, Slider()->value(), Controls().pictureView->size()); }
};

}  // namespace

TEST_F(WindowBulge, SliderChangeWithoutAPictureOnlyChangesTheLabel) {
    QTest::keyClick(Slider(), Qt::Key_Right);
    EXPECT_EQ(StrengthShown(), "50");
    EXPECT_TRUE(ShownWindowTest::Working().Empty());
    EXPECT_EQ(BulgeCentre(), QPoint(0, 0));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(WindowBulge, SliderChangeBulgesAtTheLastCentre) {
    Install(200, 150);
    // Before any press the centre is (0, 0): a quarter lens in the top-left corner.
    QTest::keyClick(Slider(), Qt::Key_Right);
    EXPECT_EQ(StrengthShown(), "50");
    EXPECT_EQ(BulgeCentre(), QPoint(0, 0));
    EXPECT_EQ(Working(20, 30), Pattern(9, 14));
    EXPECT_EQ(Working(40, 40), Pattern(34, 34));
    EXPECT_TRUE(Kept() == PatternBitmap(200, 150));  // the kept picture stays
}

TEST_F(WindowBulge, ClickOnTheThumbRunsAPassWithoutChangingTheLabel) {
    Install(200, 150);
    QTest::mouseClick(Controls().pictureView, Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_EQ(BulgeCentre(), QPoint(30, 30));
    QTest::mouseClick(Slider(), Qt::LeftButton, {}, Slider()->handleRect().center());
    EXPECT_EQ(Slider()->value(), 35);
    EXPECT_EQ(StrengthShown(), "35");
    EXPECT_EQ(Working(50, 30), Pattern(38, 30));
    EXPECT_EQ(Working(30, 50), Pattern(30, 38));
}

TEST_F(WindowBulge, CentreLeftOfOrAboveThePictureFallsBackTo50_175) {
    Install(100, 250);
    BulgeAt(QPoint(-5, 20));
    EXPECT_EQ(BulgeCentre(), QPoint(50, 175));
    EXPECT_EQ(Working(50, 150), Pattern(50, 163));
    EXPECT_EQ(Working(70, 175), Pattern(58, 175));
    EXPECT_EQ(Working(40, 190), Pattern(46, 181));

    // On a picture less than 176 rows high the lens samples below it.
    Install(100, 150);
    window.model().bulge(QPoint(0, 0), 0, QSize(0, 0));  // back to the corner, no pixel touched
    ASSERT_EQ(BulgeCentre(), QPoint(0, 0));
    EXPECT_THAT([&] { BulgeAt(QPoint(20, -1)); }, ThrowsError(ErrorKind::RowOutOfRange));
    EXPECT_EQ(BulgeCentre(), QPoint(50, 175));
}
