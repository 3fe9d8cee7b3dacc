// The window without a pointer: the Tab chain, the lens point on the picture,
// crop by keys, the thumbnail strip by keys, Shift+F10, and the focus shown.
// Keys go through the window, as the platform delivers them, to whatever has
// the focus.
#include "imaging/DottedOutline.h"
#include "support/Pictures.h"
#include "support/TestClipboard.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class Keyboard : public ErrorFreeShownWindowTest {
protected:
    void SetUp() override {
        ErrorFreeShownWindowTest::SetUp();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    void keys(Qt::Key key, int times, Qt::KeyboardModifiers modifiers = {}) {
        for (int i = 0; i < times; ++i) pressKey(key, modifiers);
    }
    PictureView* pictureView() const { return controls().pictureView; }
    QList<QWidget*> thumbnails() const { return controls().thumbnailStrip->thumbnails(); }
    static QWidget* focused() { return QApplication::focusWidget(); }
    void focusPicture() {
        pictureView()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(pictureView()->hasFocus());
    }
    QPoint centre() const { return window.model().bulgeCentre(); }
    const EditingModel::RubberBand& band() const { return window.model().rubberBand(); }
};

// The block `area` of `picture`, as a new picture.
Bitmap blockOf(const Bitmap& picture, QRect area) {
    Bitmap block(area.width(), area.height());
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const Bgr p = pixelAt(picture, area.x() + x, area.y() + y);
            std::uint8_t* out = block.scanLine(y) + 3 * x;
            out[0] = p.b;
            out[1] = p.g;
            out[2] = p.r;
        }
    return block;
}

// The picture after a mouse click on picture pixel `at` in a window of its own.
Bitmap clickedAt(const Bitmap& picture, QPoint at) {
    TestPrompts prompts;
    MainWindow other(prompts, testClipboard());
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
    const MainWindow::Controls& c = controls();
    EXPECT_EQ(focused(), c.strengthSlider);  // as before: the slider has the focus at start
    open(patternBitmap(64, 48));
    pressKey(Qt::Key_K, Qt::ControlModifier);
    pressKey(Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(thumbnails().size(), 3);

    const QWidget* order[] = {c.pictureView, thumbnails()[0], c.keepButton, c.undoButton, c.strengthSlider};
    for (const QWidget* expected : order) {
        pressKey(Qt::Key_Tab);
        EXPECT_EQ(focused(), expected) << expected->objectName().toStdString();
    }
    // The strip is one stop: Tab comes back to the thumbnail last focused.
    keys(Qt::Key_Backtab, 3);
    EXPECT_EQ(focused(), thumbnails()[0]);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(focused(), thumbnails()[1]);
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(focused(), c.keepButton);
    pressKey(Qt::Key_Backtab);
    EXPECT_EQ(focused(), thumbnails()[1]);
    pressKey(Qt::Key_Backtab);
    EXPECT_EQ(focused(), c.pictureView);
    // Without the strip shown, Tab passes it by.
    c.showThumbnailsAction->trigger();
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(focused(), c.keepButton);
    c.showThumbnailsAction->trigger();
    settle();
    // A click never moves the focus to the picture or a thumbnail.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, c.pictureView->mapTo(&window, QPoint(10, 10)));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, thumbnails()[2]->mapTo(&window, QPoint(10, 10)));
    EXPECT_EQ(focused(), c.keepButton);
}

TEST_F(Keyboard, ArrowsMoveTheLensPointAndSpaceOrEnterClicksItsPixel) {
    const Bitmap pattern = patternBitmap(200, 150);
    install(pattern);
    focusPicture();
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(100, 75));  // the picture's centre: no bulge yet
    keys(Qt::Key_Right, 3);
    pressKey(Qt::Key_Down, Qt::ShiftModifier);
    pressKey(Qt::Key_Left);
    pressKey(Qt::Key_Up);
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(102, 84));
    EXPECT_TRUE(workingPicture() == pattern);  // moving the point changes no pixel
    pressKey(Qt::Key_Space);
    EXPECT_EQ(centre(), QPoint(102, 84));
    // 20 pixels right of the centre samples 20 / (3500 / 1400) = 8 pixels right of it.
    EXPECT_EQ(pixelAt(workingPicture(), 122, 84), pixelAt(pattern, 110, 84));
    EXPECT_TRUE(workingPicture() == clickedAt(pattern, QPoint(102, 84)));

    pressKey(Qt::Key_Left, Qt::ShiftModifier);
    pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(centre(), QPoint(92, 84));
    EXPECT_TRUE(workingPicture() == clickedAt(pattern, QPoint(92, 84)));
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(workingPicture() == clickedAt(pattern, QPoint(92, 84)));
}

TEST_F(Keyboard, TheLensPointStaysOnThePicture) {
    install(patternBitmap(30, 20));
    focusPicture();
    keys(Qt::Key_Left, 4, Qt::ShiftModifier);
    keys(Qt::Key_Up, 3, Qt::ShiftModifier);
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(0, 0));
    keys(Qt::Key_Right, 4, Qt::ShiftModifier);
    keys(Qt::Key_Down, 3, Qt::ShiftModifier);
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(29, 19));
}

TEST_F(Keyboard, TheLensPointStartsAtTheLastBulgeAndTheScrollAreaFollowsIt) {
    const Bitmap pattern = patternBitmap(900, 700);  // larger than the view
    install(pattern);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pictureView()->mapTo(&window, QPoint(40, 30)));
    focusPicture();
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(40, 30));
    QScrollArea& area = *controls().pictureArea;
    ASSERT_EQ(area.horizontalScrollBar()->value(), 0);
    keys(Qt::Key_Right, 50, Qt::ShiftModifier);  // to x = 540, beyond the 360 pixels shown
    keys(Qt::Key_Down, 40, Qt::ShiftModifier);  // to y = 430
    const QRect shown(QPoint(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value()),
                      area.viewport()->size());
    EXPECT_TRUE(shown.contains(QPoint(540, 430))) << shown.x() << "," << shown.y();
    pressKey(Qt::Key_Space);
    EXPECT_TRUE(workingPicture() == clickedAt(pattern, QPoint(540, 430)));
}

TEST_F(Keyboard, AltArrowsDragTheLensAsAnAltMoveDoes) {
    const Bitmap pattern = patternBitmap(200, 150);
    install(pattern);
    focusPicture();
    pressKey(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(centre(), QPoint(101, 75));
    pressKey(Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(centre(), QPoint(101, 85));
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(101, 85));
    // Only the last lens is left, as after a mouse click there.
    EXPECT_TRUE(workingPicture() == clickedAt(pattern, QPoint(101, 85)));
}

// The band runs from the lens point to the corner the keys move; Ctrl+Enter
// crops to the block between them, as a Ctrl-drag released with Ctrl does.
TEST_F(Keyboard, CtrlArrowsDrawTheBandFromTheLensPointAndCtrlEnterCropsToIt) {
    const Bitmap pattern = patternBitmap(200, 150);
    struct Move {
        Qt::Key key;
        int times;
        Qt::KeyboardModifiers modifiers;
    };
    struct Case {
        std::vector<Move> moves;
        QPoint corner;
        QRect crop;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Case cases[] = {
        {{{Qt::Key_Right, 3, ctrl}, {Qt::Key_Down, 2, ctrlShift}}, {103, 95}, {100, 75, 3, 20}},
        {{{Qt::Key_Left, 2, ctrlShift}, {Qt::Key_Up, 5, ctrl}}, {80, 70}, {80, 70, 20, 5}},
        // One past the last pixel at most: the crop takes the last row and column.
        {{{Qt::Key_Right, 20, ctrlShift}, {Qt::Key_Down, 20, ctrlShift}}, {200, 150}, {100, 75, 100, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.corner.x() << "," << c.corner.y());
        install(pattern);
        focusPicture();
        ASSERT_EQ(pictureView()->lensPoint(), QPoint(100, 75));
        for (const Move& m : c.moves) keys(m.key, m.times, m.modifiers);
        ASSERT_TRUE(band().active);
        EXPECT_EQ(band().anchor, QPoint(100, 75));
        EXPECT_EQ(band().corner, c.corner);
        Bitmap outlined = pattern;
        invertDottedOutline(outlined, QPoint(100, 75), c.corner);
        EXPECT_TRUE(workingPicture() == outlined);
        EXPECT_TRUE(keptPicture() == pattern);
        // The pointer passing over the picture leaves the keys' band alone.
        QTest::mouseMove(window.windowHandle(), pictureView()->mapTo(&window, QPoint(10, 10)));
        EXPECT_EQ(band().corner, c.corner);

        pressKey(Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(band().active);
        EXPECT_TRUE(workingPicture() == blockOf(pattern, c.crop));
        EXPECT_TRUE(keptPicture() == workingPicture());
    }
}

TEST_F(Keyboard, EscapeOrAnyOtherInputDropsTheKeyboardBandFirst) {
    const Bitmap pattern = patternBitmap(200, 150);
    const QPoint clicked(30, 40);
    struct Ender {
        const char* what;
        std::function<void()> end;
        Bitmap after;
    };
    const Ender enders[] = {
        {"Escape", [&] { pressKey(Qt::Key_Escape); }, pattern},
        {"Tab", [&] { pressKey(Qt::Key_Tab); }, pattern},
        {"Ctrl+K", [&] { pressKey(Qt::Key_K, Qt::ControlModifier); }, pattern},
        {"a click on Keep",
         [&] {
             const QPushButton& keep = *controls().keepButton;
             QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, keep.mapTo(&window, keep.rect().center()));
         },
         pattern},
        {"a click on the picture",
         [&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, pictureView()->mapTo(&window, clicked)); },
         clickedAt(pattern, clicked)},
    };
    for (const Ender& e : enders) {
        SCOPED_TRACE(e.what);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        install(pattern);
        focusPicture();
        keys(Qt::Key_Right, 2, Qt::ControlModifier | Qt::ShiftModifier);
        keys(Qt::Key_Up, 3, Qt::ControlModifier);
        ASSERT_TRUE(band().active);
        ASSERT_FALSE(workingPicture() == pattern);
        e.end();
        EXPECT_FALSE(band().active);
        EXPECT_TRUE(workingPicture() == e.after);
        // Keep keeps the picture without the outline.
        EXPECT_TRUE(window.model().keptStates().empty() || window.model().keptStates().back() == pattern);
        pressKey(Qt::Key_Return, Qt::ControlModifier);  // no band: nothing to crop
        EXPECT_TRUE(workingPicture() == e.after);
    }
    EXPECT_EQ(window.model().keptStates().size(), 2u);
}

// A window closed or destroyed while the keys hold a band: the model goes
// first when the window is destroyed, and nothing may reach for it after.
TEST_F(Keyboard, AWindowGoesWithItsKeyboardBand) {
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed" : "destroyed");
        TestPrompts otherPrompts;
        auto* other = new MainWindow(otherPrompts, testClipboard());
        other->show();
        other->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(other));
        other->model().install(patternBitmap(64, 48));
        other->controls().pictureView->setFocus(Qt::TabFocusReason);
        QTest::keyClick(other->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(other->windowHandle(), Qt::Key_Down, Qt::ControlModifier);
        ASSERT_TRUE(other->model().rubberBand().active);
        if (closeFirst) {
            QPointer<MainWindow> closing(other);
            other->close();  // deletes itself
            QTest::qWait(0);
            EXPECT_TRUE(closing.isNull());
        } else {
            delete other;
        }
    }
}

TEST_F(Keyboard, StretchedSpaceDoesNothingButAltArrowsBulge) {
    const Bitmap pattern = patternBitmap(600, 500);
    install(pattern);
    controls().stretchAction->trigger();
    focusPicture();
    // The point counts the stretched view's pixels, as the pointer does.
    const QSize extent = pictureView()->pixelExtent();
    EXPECT_EQ(pictureView()->lensPoint(), QPoint(extent.width() / 2, extent.height() / 2));
    pressKey(Qt::Key_Space);
    EXPECT_TRUE(workingPicture() == pattern);
    EXPECT_EQ(centre(), QPoint(0, 0));
    // Nor is there a band to crop to, as for the pointer.
    pressKey(Qt::Key_Right, Qt::ControlModifier);
    pressKey(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(band().active);
    EXPECT_TRUE(workingPicture() == pattern);
    pressKey(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(centre(), QPoint(extent.width() / 2 - 1, extent.height() / 2));
}

TEST_F(Keyboard, WithoutAPictureTheKeysDoNothing) {
    focusPicture();
    pressKey(Qt::Key_Right, Qt::AltModifier);
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Space);
    pressKey(Qt::Key_Right, Qt::ControlModifier);
    pressKey(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(band().active);
    EXPECT_TRUE(workingPicture().empty());
    EXPECT_EQ(centre(), QPoint(0, 0));
    EXPECT_TRUE(pictureView()->hasFocus());
}

TEST_F(Keyboard, OtherKeysKeepTheirMeaningWhileThePictureHasTheFocus) {
    install(patternBitmap(200, 150));
    focusPicture();
    pressKey(Qt::Key_Space);
    ASSERT_NE(workingPicture(), keptPicture());
    pressKey(Qt::Key_U, Qt::ControlModifier);  // Undo
    EXPECT_TRUE(workingPicture() == keptPicture());
    pressKey(Qt::Key_K, Qt::ControlModifier);  // Keep
    EXPECT_EQ(window.model().keptStates().size(), 1u);
    EXPECT_TRUE(pictureView()->hasFocus());
    // The slider's keys are the slider's: Right steps 35, rounded to 40, up to 50.
    controls().strengthSlider->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Right);
    EXPECT_EQ(controls().strengthSlider->value(), 50);
}

// The cross-hair is painted over the picture, never into it, and only while
// the picture has the focus; the focus ring lies on the picture area's border.
TEST_F(Keyboard, CrossHairAndFocusRingShowOnlyWithTheFocus) {
    const Bitmap pattern = patternBitmap(200, 150);
    install(pattern);
    const QRgb highlight = window.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    auto pictureRgb = [&](int x, int y) {
        const Bgr p = pixelAt(pattern, x, y);
        return qRgb(p.r, p.g, p.b);
    };
    auto grab = [&] {
        settle();
        return controls().pictureArea->grab().toImage();
    };
    const QPoint inside = pictureView()->mapTo(controls().pictureArea, QPoint(0, 0));  // picture pixel (0, 0)

    const QImage before = grab();
    EXPECT_NE(before.pixel(0, 0), highlight);
    focusPicture();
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
    EXPECT_TRUE(workingPicture() == pattern);

    controls().keepButton->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(grab() == before);
}

TEST_F(Keyboard, TheCrossHairGoesWhicheverWayTheFocusLeaves) {
    install(patternBitmap(200, 150));
    auto shown = [&] {
        settle();
        return pictureView()->grab().toImage();
    };
    const QImage plain = shown();
    QWidget other;
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Tab", [&] { pressKey(Qt::Key_Tab); }},
        {"a click on Keep",
         [&] {
             const QPushButton& keep = *controls().keepButton;
             QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, keep.mapTo(&window, keep.rect().center()));
         }},
        {"another window",
         [&] {
             other.show();
             other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
         }},
    };
    for (const auto& [what, leave] : ways) {
        SCOPED_TRACE(what);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        focusPicture();
        ASSERT_FALSE(shown() == plain);
        leave();
        EXPECT_FALSE(pictureView()->hasFocus());
        EXPECT_TRUE(shown() == plain);
    }
}

// At start the slider has the focus, given by the window rather than by Tab:
// it shows it all the same, as after a Tab.
TEST_F(Keyboard, TheSliderShowsTheFocusWheneverItHasIt) {
    StrengthSlider& slider = *controls().strengthSlider;
    auto shown = [&] {
        settle();
        return slider.grab().toImage();
    };
    ASSERT_TRUE(slider.hasFocus());
    const QImage atStart = shown();
    controls().keepButton->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(shown() == atStart);
    slider.setFocus(Qt::OtherFocusReason);  // as the window gives it back after a dialog
    EXPECT_TRUE(shown() == atStart);
    keys(Qt::Key_Tab, 4);  // the picture, Keep, Undo, and round to the slider
    ASSERT_TRUE(slider.hasFocus());
    EXPECT_TRUE(shown() == atStart);
}

TEST_F(Keyboard, ThumbnailsRestoreByEnterOrSpaceAndTheArrowsMoveAlong) {
    const Bitmap pattern = patternBitmap(64, 48);
    open(pattern);
    window.model().bulge(QPoint(20, 20), 35, QSize(64, 48));
    const Bitmap bulged = workingPicture();
    pressKey(Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(thumbnails().size(), 2);
    thumbnails()[0]->setFocus(Qt::TabFocusReason);

    pressKey(Qt::Key_Space);
    EXPECT_TRUE(workingPicture() == pattern);
    pressKey(Qt::Key_Down);
    EXPECT_EQ(focused(), thumbnails()[1]);
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(workingPicture() == bulged);
    pressKey(Qt::Key_Down);  // past the end: the focus stays
    EXPECT_EQ(focused(), thumbnails()[1]);
    pressKey(Qt::Key_Home);
    EXPECT_EQ(focused(), thumbnails()[0]);
    pressKey(Qt::Key_Right);
    EXPECT_EQ(focused(), thumbnails()[1]);
    pressKey(Qt::Key_Left);
    EXPECT_EQ(focused(), thumbnails()[0]);
    pressKey(Qt::Key_End);
    EXPECT_EQ(focused(), thumbnails()[1]);
    pressKey(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(workingPicture() == bulged);
    pressKey(Qt::Key_Up);
    pressKey(Qt::Key_Space, Qt::ControlModifier);  // not a click
    EXPECT_TRUE(workingPicture() == bulged);
}

TEST_F(Keyboard, TheFocusedThumbnailIsRingedInItsMargin) {
    open(patternBitmap(64, 48));
    pressKey(Qt::Key_K, Qt::ControlModifier);
    QWidget* surface = controls().thumbnailStrip->content();
    const QRgb highlight = window.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    auto ringed = [&](int index) {
        settle();
        const QImage shown = surface->grab().toImage();
        const QRect thumb = thumbnails()[index]->geometry();
        return shown.pixel(thumb.topLeft() - QPoint(1, 1)) == highlight &&
            shown.pixel(thumb.bottomRight() + QPoint(2, 2)) == highlight &&
            shown.pixel(thumb.topLeft() - QPoint(3, 3)) != highlight;
    };
    EXPECT_FALSE(ringed(0));
    EXPECT_FALSE(ringed(1));
    thumbnails()[1]->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ringed(0));
    EXPECT_TRUE(ringed(1));
    pressKey(Qt::Key_Up);
    EXPECT_TRUE(ringed(0));
    EXPECT_FALSE(ringed(1));
}

TEST_F(Keyboard, TheFocusOnARemovedThumbnailPassesOn) {
    open(patternBitmap(64, 48));
    pressKey(Qt::Key_K, Qt::ControlModifier);
    pressKey(Qt::Key_K, Qt::ControlModifier);
    thumbnails()[2]->setFocus(Qt::TabFocusReason);
    controls().deleteThumbnailsAction->trigger();
    ASSERT_EQ(thumbnails().size(), 1);
    EXPECT_EQ(focused(), thumbnails()[0]);
    window.model().clearKeptStates();
    ASSERT_TRUE(thumbnails().isEmpty());
    EXPECT_NE(focused(), nullptr);  // passed on along the chain
    EXPECT_EQ(controls().thumbnailStrip->currentIndex(), -1);
}

TEST_F(Keyboard, ShiftF10OpensTheMenuAtTheFocusedWidget) {
    QMenu& menu = *controls().contextMenu;
    controls().keepButton->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu.isVisible());
    const QPushButton& keep = *controls().keepButton;
    // From the middle of Keep (moved up as far as the screen's edge needs).
    EXPECT_EQ(menu.pos().x(), keep.mapToGlobal(keep.rect().center()).x());
    menu.close();

    install(patternBitmap(200, 150));
    focusPicture();
    keys(Qt::Key_Right, 2, Qt::ShiftModifier);
    pressKey(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), pictureView()->mapToGlobal(QPoint(120, 75)));  // at the lens point
    menu.close();
    EXPECT_TRUE(workingPicture() == patternBitmap(200, 150));
}

}  // namespace
