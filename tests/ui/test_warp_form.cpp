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
    void install(int w, int h) { ShownWindowTest::install(patternBitmap(w, h)); }
    Bgr working(int x, int y) const { return pixelAt(ShownWindowTest::workingPicture(), x, y); }
    static Bgr pattern(int x, int y) { return pixelAt(patternBitmap(x + 1, y + 1), x, y); }
    StrengthSlider* slider() const { return controls().strengthSlider; }
    QString strengthShown() const { return controls().strengthLabel->text(); }
    QPoint bulgeCentre() const { return window.model().bulgeCentre(); }
    // A bulge at `centre` as the window makes one: the slider's strength over the view.
    void bulgeAt(QPoint centre) { window.model().bulge(centre, slider()->value(), controls().pictureView->size()); }
};

}  // namespace

TEST_F(WindowBulge, SliderChangeWithoutAPictureOnlyChangesTheLabel) {
    QTest::keyClick(slider(), Qt::Key_Right);
    EXPECT_EQ(strengthShown(), "50");
    EXPECT_TRUE(ShownWindowTest::workingPicture().empty());
    EXPECT_EQ(bulgeCentre(), QPoint(0, 0));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(WindowBulge, SliderChangeBulgesAtTheLastCentre) {
    install(200, 150);
    // Before any press the centre is (0, 0): a quarter lens in the top-left corner.
    QTest::keyClick(slider(), Qt::Key_Right);
    EXPECT_EQ(strengthShown(), "50");
    EXPECT_EQ(bulgeCentre(), QPoint(0, 0));
    EXPECT_EQ(working(20, 30), pattern(9, 14));
    EXPECT_EQ(working(40, 40), pattern(34, 34));
    EXPECT_TRUE(keptPicture() == patternBitmap(200, 150));  // the kept picture stays
}

TEST_F(WindowBulge, ClickOnTheThumbRunsAPassWithoutChangingTheLabel) {
    install(200, 150);
    QTest::mouseClick(controls().pictureView, Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_EQ(bulgeCentre(), QPoint(30, 30));
    QTest::mouseClick(slider(), Qt::LeftButton, {}, slider()->handleRect().center());
    EXPECT_EQ(slider()->value(), 35);
    EXPECT_EQ(strengthShown(), "35");
    EXPECT_EQ(working(50, 30), pattern(38, 30));
    EXPECT_EQ(working(30, 50), pattern(30, 38));
}

TEST_F(WindowBulge, CentreLeftOfOrAboveThePictureFallsBackTo50_175) {
    install(100, 250);
    bulgeAt(QPoint(-5, 20));
    EXPECT_EQ(bulgeCentre(), QPoint(50, 175));
    EXPECT_EQ(working(50, 150), pattern(50, 163));
    EXPECT_EQ(working(70, 175), pattern(58, 175));
    EXPECT_EQ(working(40, 190), pattern(46, 181));

    // On a picture less than 176 rows high the lens samples below it.
    install(100, 150);
    window.model().bulge(QPoint(0, 0), 0, QSize(0, 0));  // back to the corner, no pixel touched
    ASSERT_EQ(bulgeCentre(), QPoint(0, 0));
    EXPECT_THAT([&] { bulgeAt(QPoint(20, -1)); }, throwsError(ErrorKind::RowOutOfRange));
    EXPECT_EQ(bulgeCentre(), QPoint(50, 175));
}
