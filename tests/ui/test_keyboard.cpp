// The window without a pointer: the Tab chain, the lens point on the picture,
// the thumbnail strip by keys, and Shift+F10. Keys go through the window, as
// the platform delivers them, to whatever has the focus.
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Keyboard : public ErrorFreeShownWindowTest {
protected:
    void SetUp() override {
        ErrorFreeShownWindowTest::SetUp();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    void Keys(Qt::Key key, int times, Qt::KeyboardModifiers modifiers = {}) {
        for (int i = 0; i < times; ++i) Key(key, modifiers);
    }
    PictureView* View() const { return Controls().pictureView; }
    QList<QWidget*> Thumbnails() const { return Controls().thumbnailStrip->thumbnails(); }
    static QWidget* Focused() { return QApplication::focusWidget(); }
    void FocusPicture() {
        View()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(View()->hasFocus());
    }
    QPoint Centre() const { return window.model().bulgeCentre(); }
};

// The picture after a mouse click on picture pixel `at` in a window of its own.
Bitmap ClickedAt(const Bitmap& picture, QPoint at) {
    TestPrompts prompts;
    MainWindow other(prompts);
    other.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.model().install(picture);
    other.controls().pictureArea->ensureVisible(at.x(), at.y());
    const PictureView& view = *other.controls().pictureView;
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, view.mapTo(&other, at));
    EXPECT_EQ(other.model().bulgeCentre(), at);
    return other.model().working();
}

TEST_F(Keyboard, TabGoesSliderPictureOneThumbnailKeepUndo) {
    const MainWindow::Controls& c = Controls();
    EXPECT_EQ(Focused(), c.strengthSlider);  // as before: the slider has the focus at start
    Open(PatternBitmap(64, 48));
    Key(Qt::Key_K, Qt::ControlModifier);
    Key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(Thumbnails().size(), 3);

    const QWidget* order[] = {c.pictureView, Thumbnails()[0], c.keepButton, c.undoButton, c.strengthSlider};
    for (const QWidget* expected : order) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(Focused(), expected) << expected->objectName().toStdString();
    }
    // The strip is one stop: Tab comes back to the thumbnail last focused.
    Keys(Qt::Key_Backtab, 3);
    EXPECT_EQ(Focused(), Thumbnails()[0]);
    Key(Qt::Key_Down);
    EXPECT_EQ(Focused(), Thumbnails()[1]);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), c.keepButton);
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Focused(), Thumbnails()[1]);
    Key(Qt::Key_Backtab);
    EXPECT_EQ(Focused(), c.pictureView);
    // Without the strip shown, Tab passes it by.
    c.showThumbnailsAction->trigger();
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focused(), c.keepButton);
    c.showThumbnailsAction->trigger();
    Settle();
    // A click never moves the focus to the picture or a thumbnail.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, c.pictureView->mapTo(&window, QPoint(10, 10)));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, Thumbnails()[2]->mapTo(&window, QPoint(10, 10)));
    EXPECT_EQ(Focused(), c.keepButton);
}

TEST_F(Keyboard, ArrowsMoveTheLensPointAndSpaceOrEnterClicksItsPixel) {
    const Bitmap pattern = PatternBitmap(200, 150);
    Install(pattern);
    FocusPicture();
    EXPECT_EQ(View()->lensPoint(), QPoint(100, 75));  // the picture's centre: no bulge yet
    Keys(Qt::Key_Right, 3);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Left);
    Key(Qt::Key_Up);
    EXPECT_EQ(View()->lensPoint(), QPoint(102, 84));
    EXPECT_TRUE(Working() == pattern);  // moving the point changes no pixel
    Key(Qt::Key_Space);
    EXPECT_EQ(Centre(), QPoint(102, 84));
    // 20 pixels right of the centre samples 20 / (3500 / 1400) = 8 pixels right of it.
    EXPECT_EQ(PixelAt(Working(), 122, 84), PixelAt(pattern, 110, 84));
    EXPECT_TRUE(Working() == ClickedAt(pattern, QPoint(102, 84)));

    Key(Qt::Key_Left, Qt::ShiftModifier);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Centre(), QPoint(92, 84));
    EXPECT_TRUE(Working() == ClickedAt(pattern, QPoint(92, 84)));
    Key(Qt::Key_Return);
    EXPECT_TRUE(Working() == ClickedAt(pattern, QPoint(92, 84)));
}

TEST_F(Keyboard, TheLensPointStaysOnThePicture) {
    Install(PatternBitmap(30, 20));
    FocusPicture();
    Keys(Qt::Key_Left, 4, Qt::ShiftModifier);
    Keys(Qt::Key_Up, 3, Qt::ShiftModifier);
    EXPECT_EQ(View()->lensPoint(), QPoint(0, 0));
    Keys(Qt::Key_Right, 4, Qt::ShiftModifier);
    Keys(Qt::Key_Down, 3, Qt::ShiftModifier);
    EXPECT_EQ(View()->lensPoint(), QPoint(29, 19));
}

TEST_F(Keyboard, TheLensPointStartsAtTheLastBulgeAndTheScrollAreaFollowsIt) {
    const Bitmap pattern = PatternBitmap(900, 700);  // larger than the view
    Install(pattern);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, View()->mapTo(&window, QPoint(40, 30)));
    FocusPicture();
    EXPECT_EQ(View()->lensPoint(), QPoint(40, 30));
    QScrollArea& area = *Controls().pictureArea;
    ASSERT_EQ(area.horizontalScrollBar()->value(), 0);
    Keys(Qt::Key_Right, 50, Qt::ShiftModifier);  // to x = 540, beyond the 360 pixels shown
    Keys(Qt::Key_Down, 40, Qt::ShiftModifier);  // to y = 430
    const QRect shown(QPoint(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value()),
                      area.viewport()->size());
    EXPECT_TRUE(shown.contains(QPoint(540, 430))) << shown.x() << "," << shown.y();
    Key(Qt::Key_Space);
    EXPECT_TRUE(Working() == ClickedAt(pattern, QPoint(540, 430)));
}

TEST_F(Keyboard, AltArrowsDragTheLensAsAnAltMoveDoes) {
    const Bitmap pattern = PatternBitmap(200, 150);
    Install(pattern);
    FocusPicture();
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Centre(), QPoint(101, 75));
    Key(Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(Centre(), QPoint(101, 85));
    EXPECT_EQ(View()->lensPoint(), QPoint(101, 85));
    // Only the last lens is left, as after a mouse click there.
    EXPECT_TRUE(Working() == ClickedAt(pattern, QPoint(101, 85)));
}

TEST_F(Keyboard, StretchedSpaceDoesNothingButAltArrowsBulge) {
    const Bitmap pattern = PatternBitmap(600, 500);
    Install(pattern);
    Controls().stretchAction->trigger();
    FocusPicture();
    // The point counts the stretched view's pixels, as the pointer does.
    const QSize extent = View()->pixelExtent();
    EXPECT_EQ(View()->lensPoint(), QPoint(extent.width() / 2, extent.height() / 2));
    Key(Qt::Key_Space);
    EXPECT_TRUE(Working() == pattern);
    EXPECT_EQ(Centre(), QPoint(0, 0));
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Centre(), QPoint(extent.width() / 2 - 1, extent.height() / 2));
}

TEST_F(Keyboard, WithoutAPictureTheKeysDoNothing) {
    FocusPicture();
    Key(Qt::Key_Right, Qt::AltModifier);
    Key(Qt::Key_Down);
    Key(Qt::Key_Space);
    EXPECT_TRUE(Working().Empty());
    EXPECT_EQ(Centre(), QPoint(0, 0));
    EXPECT_TRUE(View()->hasFocus());
}

TEST_F(Keyboard, OtherKeysKeepTheirMeaningWhileThePictureHasTheFocus) {
    Install(PatternBitmap(200, 150));
    FocusPicture();
    Key(Qt::Key_Space);
    ASSERT_NE(Working(), Kept());
    Key(Qt::Key_U, Qt::ControlModifier);  // Undo
    EXPECT_TRUE(Working() == Kept());
    Key(Qt::Key_K, Qt::ControlModifier);  // Keep
    EXPECT_EQ(window.model().keptStates().size(), 1u);
    EXPECT_TRUE(View()->hasFocus());
    // The slider's keys are the slider's: Right steps 35, rounded to 40, up to 50.
    Controls().strengthSlider->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Right);
    EXPECT_EQ(Controls().strengthSlider->value(), 50);
}

// The cross-hair is painted over the picture, never into it, and only while
// the picture has the focus; the focus ring lies on the picture area's border.
TEST_F(Keyboard, CrossHairAndFocusRingShowOnlyWithTheFocus) {
    const Bitmap pattern = PatternBitmap(200, 150);
    Install(pattern);
    const QRgb highlight = window.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    auto pictureRgb = [&](int x, int y) {
        const Bgr p = PixelAt(pattern, x, y);
        return qRgb(p.r, p.g, p.b);
    };
    auto grab = [&] {
        Settle();
        return Controls().pictureArea->grab().toImage();
    };
    const QPoint inside = View()->mapTo(Controls().pictureArea, QPoint(0, 0));  // picture pixel (0, 0)

    const QImage before = grab();
    EXPECT_NE(before.pixel(0, 0), highlight);
    FocusPicture();
    const QImage focused = grab();
    const QPoint p = inside + QPoint(100, 75);
    EXPECT_EQ(focused.pixel(p), pictureRgb(100, 75));  // the point's own pixel shows
    EXPECT_EQ(focused.pixel(p + QPoint(5, 0)), qRgb(255, 255, 255));
    EXPECT_EQ(focused.pixel(p + QPoint(5, 1)), qRgb(0, 0, 0));
    EXPECT_EQ(focused.pixel(p - QPoint(0, 5)), qRgb(255, 255, 255));
    EXPECT_EQ(focused.pixel(p + QPoint(20, 0)), pictureRgb(120, 75));
    for (const QPoint& border : {QPoint(0, 0), QPoint(1, 100), QPoint(focused.width() - 1, 50)})
        EXPECT_EQ(focused.pixel(border), highlight);
    EXPECT_EQ(focused.pixel(inside + QPoint(0, 0)), pictureRgb(0, 0));
    EXPECT_TRUE(Working() == pattern);

    Controls().keepButton->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(grab() == before);
}

TEST_F(Keyboard, ThumbnailsRestoreByEnterOrSpaceAndTheArrowsMoveAlong) {
    const Bitmap pattern = PatternBitmap(64, 48);
    Open(pattern);
    window.model().bulge(QPoint(20, 20), 35, QSize(64, 48));
    const Bitmap bulged = Working();
    Key(Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(Thumbnails().size(), 2);
    Thumbnails()[0]->setFocus(Qt::TabFocusReason);

    Key(Qt::Key_Space);
    EXPECT_TRUE(Working() == pattern);
    Key(Qt::Key_Down);
    EXPECT_EQ(Focused(), Thumbnails()[1]);
    Key(Qt::Key_Return);
    EXPECT_TRUE(Working() == bulged);
    Key(Qt::Key_Down);  // past the end: the focus stays
    EXPECT_EQ(Focused(), Thumbnails()[1]);
    Key(Qt::Key_Home);
    EXPECT_EQ(Focused(), Thumbnails()[0]);
    Key(Qt::Key_Right);
    EXPECT_EQ(Focused(), Thumbnails()[1]);
    Key(Qt::Key_Left);
    EXPECT_EQ(Focused(), Thumbnails()[0]);
    Key(Qt::Key_End);
    EXPECT_EQ(Focused(), Thumbnails()[1]);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(Working() == bulged);
    Key(Qt::Key_Up);
    Key(Qt::Key_Space, Qt::ControlModifier);  // not a click
    EXPECT_TRUE(Working() == bulged);
}

TEST_F(Keyboard, TheFocusedThumbnailIsRingedInItsMargin) {
    Open(PatternBitmap(64, 48));
    Key(Qt::Key_K, Qt::ControlModifier);
    QWidget* surface = Controls().thumbnailStrip->content();
    const QRgb highlight = window.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    auto ringed = [&](int index) {
        Settle();
        const QImage shown = surface->grab().toImage();
        const QRect thumb = Thumbnails()[index]->geometry();
        return shown.pixel(thumb.topLeft() - QPoint(1, 1)) == highlight &&
            shown.pixel(thumb.bottomRight() + QPoint(2, 2)) == highlight &&
            shown.pixel(thumb.topLeft() - QPoint(3, 3)) != highlight;
    };
    EXPECT_FALSE(ringed(0));
    EXPECT_FALSE(ringed(1));
    Thumbnails()[1]->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ringed(0));
    EXPECT_TRUE(ringed(1));
    Key(Qt::Key_Up);
    EXPECT_TRUE(ringed(0));
    EXPECT_FALSE(ringed(1));
}

TEST_F(Keyboard, TheFocusOnARemovedThumbnailPassesOn) {
    Open(PatternBitmap(64, 48));
    Key(Qt::Key_K, Qt::ControlModifier);
    Key(Qt::Key_K, Qt::ControlModifier);
    Thumbnails()[2]->setFocus(Qt::TabFocusReason);
    Controls().deleteThumbnailsAction->trigger();
    ASSERT_EQ(Thumbnails().size(), 1);
    EXPECT_EQ(Focused(), Thumbnails()[0]);
    window.model().clearKeptStates();
    ASSERT_TRUE(Thumbnails().isEmpty());
    EXPECT_NE(Focused(), nullptr);  // passed on along the chain
    EXPECT_EQ(Controls().thumbnailStrip->currentIndex(), -1);
}

TEST_F(Keyboard, ShiftF10OpensTheMenuAtTheFocusedWidget) {
    QMenu& menu = *Controls().contextMenu;
    Controls().keepButton->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu.isVisible());
    const QPushButton& keep = *Controls().keepButton;
    // From the middle of Keep (moved up as far as the screen's edge needs).
    EXPECT_EQ(menu.pos().x(), keep.mapToGlobal(keep.rect().center()).x());
    menu.close();

    Install(PatternBitmap(200, 150));
    FocusPicture();
    Keys(Qt::Key_Right, 2, Qt::ShiftModifier);
    Key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), View()->mapToGlobal(QPoint(120, 75)));  // at the lens point
    menu.close();
    EXPECT_TRUE(Working() == PatternBitmap(200, 150));
}

}  // namespace
