// Keep, Undo and the thumbnail strip, driven through the menu items, buttons
// and thumbnails as a user would.
#include "imaging/BitmapOpsForTests.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"
#include "ui/ThumbWidth.h"
#include "ui/ThumbnailStrip.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

// One row of the thumbWidth table: picture width and height, and the expected thumbnail width.
struct ThumbWidthCase {
    int width, height, expected;
};

class ThumbWidthTable : public ::testing::TestWithParam<ThumbWidthCase> {};

// thumbWidth scales the width to a height of 80 and rounds halves to even. For example, 640 × 80 /
// 480 = 106.67 gives 107, and 3 × 80 / 160 = 1.5 gives 2 while 5 × 80 / 160 = 2.5 gives 2. A 1 ×
// 160 picture gives 0.5, which rounds to 0.
TEST_P(ThumbWidthTable, ScalesToEightyHighRoundingHalvesToEven) {
    const ThumbWidthCase c = GetParam();
    EXPECT_EQ(thumbWidth(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbWidthTable,
                         ::testing::Values(ThumbWidthCase{640, 480, 107}, ThumbWidthCase{480, 640, 60},
                                           ThumbWidthCase{1, 160, 0}, ThumbWidthCase{3, 160, 2},
                                           ThumbWidthCase{5, 160, 2}, ThumbWidthCase{80, 80, 80},
                                           // 21 × 224 is 7.5 exactly, but 80 ÷ 224 rounded to a 64-bit
                                           // mantissa is a little low, so the product rounds to 7
                                           // (worked out with exact fractions); double would give 8.
                                           ThumbWidthCase{21, 224, 7},
                                           // No pixels: no division by zero, no width.
                                           ThumbWidthCase{0, 0, 0}, ThumbWidthCase{7, 0, 0}, ThumbWidthCase{0, 7, 0},
                                           ThumbWidthCase{-3, 5, 0},
                                           // Wider than any control can be: capped, not overflowed.
                                           ThumbWidthCase{INT_MAX, 1, QWIDGETSIZE_MAX}));

class History : public ErrorFreeShownWindowTest {
protected:
    ThumbnailStrip* thumbnailStrip() const { return controls().thumbnailStrip; }
    QList<QWidget*> thumbnailWidgets() const { return thumbnailStrip()->thumbnails(); }
    // Index n here pairs with thumbnail n in the strip, as the tests below check.
    const std::vector<Bitmap>& states() const { return window.model().keptStates(); }
    int stateCount() const { return static_cast<int>(states().size()); }
    QSize currentViewSize() const { return controls().pictureView->size(); }
    QAction* keep() const { return controls().keepAction; }

    // An edit of the working picture: a bulge from the kept picture at `centre`.
    void scribble(QPoint centre = QPoint(10, 10)) {
        const Bitmap before = workingPicture();
        window.model().bulge(centre, 30, currentViewSize());
        // Guards against a no-op bulge, which would let later "restored" checks pass without
        // testing anything.
        ASSERT_NE(workingPicture(), before);
    }

    // What the thumbnail shows on screen, and what the state scaled to its size is.
    static QImage shown(QWidget* thumb) { return thumb->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Renders the state at the thumbnail's size with the whole thumbnail as the area. Both images
    // are converted to RGB32 so the comparison with grab() depends only on pixels.
    static QImage scaled(const Bitmap& state, QSize size) {
        return renderForScreen(state, size.width(), size.height(), QRect(QPoint(0, 0), size))
            .convertToFormat(QImage::Format_RGB32);
    }
};

// Opening makes state 0, and each Keep adds one, giving three slots.
TEST_F(History, KeepTwiceWithoutWarpFillsSlotsZeroOneTwo) {
    const Bitmap picture = patternBitmap(64, 48);
    open(picture);
    keep()->trigger();
    keep()->trigger();
    settle();

    const QList<QWidget*> thumbs = thumbnailWidgets();
    ASSERT_EQ(thumbs.size(), 3);
    ASSERT_EQ(stateCount(), 3);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        QWidget* thumb = thumbs[n];
        // Object names count from A0; accessible names count from 1.
        EXPECT_EQ(thumb->objectName(), QStringLiteral("A%1").arg(n));
        EXPECT_EQ(thumb->accessibleName(), QStringLiteral("Kept state %1").arg(n + 1));  // as a person counts
        // Slots are 85 apart, an 80-high thumbnail plus a 5-pixel gap, starting 5 in from the
        // strip's top and left.
        EXPECT_EQ(thumb->geometry(), QRect(5, 85 * n + 5, 107, 80));  // 64 × 80/48 = 106.67
        EXPECT_TRUE(thumb->isVisible());
        EXPECT_TRUE(states()[n] == picture);  // full size, not reduced
        EXPECT_EQ(shown(thumb), scaled(picture, QSize(107, 80)));  // scaled to the thumbnail
    }
    EXPECT_TRUE(workingPicture() == picture);
    EXPECT_TRUE(keptPicture() == picture);
}

// Keep stores the working picture by sharing its storage. The first write (scribble) detaches only
// the working picture, so kept picture and last state still share one buffer. Undo shares again.
TEST_F(History, KeepAndUndoCopyNoPixelsUntilASideIsWritten) {
    open(patternBitmap(64, 48));
    keep()->trigger();
    ASSERT_EQ(stateCount(), 2);
    EXPECT_TRUE(keptPicture().sharesStorageWith(workingPicture()));
    EXPECT_TRUE(states().back().sharesStorageWith(workingPicture()));

    scribble();  // the working picture gets storage of its own; the others stay
    EXPECT_FALSE(keptPicture().sharesStorageWith(workingPicture()));
    EXPECT_TRUE(keptPicture() == patternBitmap(64, 48));
    EXPECT_TRUE(states().back() == patternBitmap(64, 48));
    EXPECT_TRUE(states().back().sharesStorageWith(keptPicture()));

    controls().undoAction->trigger();
    EXPECT_TRUE(keptPicture().sharesStorageWith(workingPicture()));
}

// Undo copies the kept picture back but leaves the bulge centre, the state count, the thumbnails
// and the view size alone.
TEST_F(History, UndoAfterAnEditRestoresTheKeptStateAndNothingElse) {
    open(patternBitmap(64, 48));
    scribble(QPoint(20, 30));  // the bulge leaves its centre behind
    const QSize viewSize = currentViewSize();

    controls().undoAction->trigger();
    EXPECT_TRUE(workingPicture() == patternBitmap(64, 48));
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(20, 30));
    EXPECT_EQ(stateCount(), 1);
    EXPECT_EQ(thumbnailWidgets().size(), 1);
    EXPECT_EQ(currentViewSize(), viewSize);

    // After Keep the edit is the kept state: Undo then changes nothing.
    scribble();
    const Bitmap edited = workingPicture();
    keep()->trigger();
    controls().undoAction->trigger();
    // Once the edit is kept, Undo has nothing to revert.
    EXPECT_TRUE(workingPicture() == edited);
    EXPECT_TRUE(keptPicture() == edited);
}

// Keep, unlike Undo, moves the bulge centre back to (0, 0).
TEST_F(History, KeepResetsTheBulgeCentreToTheTopLeftCorner) {
    open(patternBitmap(64, 48));
    scribble(QPoint(17, 9));
    ASSERT_EQ(window.model().bulgeCentre(), QPoint(17, 9));
    keep()->trigger();
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(0, 0));
}

TEST_F(History, ButtonsDoWhatKeepAndUndoDo) {
    open(patternBitmap(64, 48));
    scribble();
    const Bitmap edited = workingPicture();
    QTest::mouseClick(controls().keepButton, Qt::LeftButton);
    EXPECT_EQ(thumbnailWidgets().size(), 2);
    EXPECT_TRUE(keptPicture() == edited);
    scribble(QPoint(40, 20));
    QTest::mouseClick(controls().undoButton, Qt::LeftButton);
    EXPECT_TRUE(workingPicture() == edited);
}

// The open adds state 0 (first). install replaces the picture without adding a state, and Keep
// then stores second as state 1. Clicking thumbnail 0 restores first as working and kept picture
// and resizes the view. It adds no state and leaves the centre at (3, 4).
TEST_F(History, ClickingAThumbnailOfAnotherSizeRestoresThatState) {
    const Bitmap first = patternBitmap(64, 48);
    const Bitmap second = patternBitmap(30, 90);
    open(first);
    install(second);
    keep()->trigger();
    scribble(QPoint(3, 4));
    settle();
    ASSERT_EQ(currentViewSize(), QSize(30, 90));

    QTest::mouseClick(thumbnailWidgets()[0], Qt::LeftButton);
    settle();
    EXPECT_TRUE(workingPicture() == first);
    EXPECT_TRUE(keptPicture() == first);
    EXPECT_EQ(currentViewSize(), QSize(64, 48));
    EXPECT_EQ(stateCount(), 2);
    EXPECT_EQ(thumbnailWidgets().size(), 2);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(3, 4));

    // Only the left button restores.
    QTest::mouseClick(thumbnailWidgets()[1], Qt::RightButton);
    EXPECT_TRUE(workingPicture() == first);
    QTest::mouseClick(thumbnailWidgets()[1], Qt::LeftButton);
    EXPECT_TRUE(workingPicture() == second);
    EXPECT_EQ(currentViewSize(), QSize(30, 90));
}

// Deleting thumbnails keeps the very widget of slot 0, not a copy. The strip narrows to 107 + 10,
// the thumbnail plus 5 on each side.
TEST_F(History, DeleteThumbsKeepsTheFirstAndTheNextKeepTakesSlotOne) {
    open(patternBitmap(64, 48));
    for (int i = 0; i < 4; ++i) keep()->trigger();
    ASSERT_EQ(thumbnailWidgets().size(), 5);
    QWidget* first = thumbnailWidgets()[0];

    controls().deleteThumbnailsAction->trigger();
    settle();
    ASSERT_EQ(thumbnailWidgets().size(), 1);
    EXPECT_EQ(thumbnailWidgets()[0], first);
    EXPECT_EQ(stateCount(), 1);
    EXPECT_EQ(thumbnailStrip()->width(), 107 + 10);

    keep()->trigger();
    settle();
    const QList<QWidget*> thumbs = thumbnailWidgets();
    ASSERT_EQ(thumbs.size(), 2);
    // The next Keep reuses slot 1 at y = 85 + 5 = 90, and every object name stays unique.
    EXPECT_EQ(thumbs[1]->objectName(), QStringLiteral("A1"));
    EXPECT_EQ(thumbs[1]->y(), 90);
    std::set<QString> names;
    for (QWidget* t : thumbs) EXPECT_TRUE(names.insert(t->objectName()).second) << t->objectName().toStdString();
}

// clearKeptStates deletes the thumbnail widgets themselves, as the QPointer going null shows. The
// strip goes back to 50 wide.
TEST_F(History, ClearingTheStripFreesEveryThumbnail) {
    open(patternBitmap(64, 48));
    keep()->trigger();
    QPointer<QWidget> first = thumbnailWidgets()[0];
    window.model().clearKeptStates();
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(thumbnailWidgets().isEmpty());
    EXPECT_EQ(stateCount(), 0);
    EXPECT_EQ(thumbnailStrip()->width(), 50);
}

// A 300-wide thumbnail needs a client width of 310. A later 10-wide one must not shrink the strip.
TEST_F(History, TheStripWidensToItsWidestThumbnailAndNeverNarrows) {
    open(patternBitmap(300, 80));  // a thumbnail 300 wide
    EXPECT_EQ(thumbnailStrip()->clientWidth(), 310);
    const int outer = thumbnailStrip()->width();
    install(patternBitmap(10, 80));
    keep()->trigger();
    settle();
    EXPECT_EQ(thumbnailStrip()->width(), outer);
    // The picture area gives the strip its room.
    EXPECT_EQ(controls().pictureArea->geometry().right() + 1, thumbnailStrip()->x());
}

// Five thumbnails reach 4 × 85 + 5 + 80 = 425 pixels down. The scroll range ends exactly at the
// last thumbnail's bottom edge, with no margin below it.
TEST_F(History, TheStripScrollsWhenThumbnailsReachBelowIt) {
    open(patternBitmap(64, 48));
    for (int i = 0; i < 4; ++i) keep()->trigger();
    settle();
    QScrollBar* bar = thumbnailStrip()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 4 * 85 + 5 + 80 - thumbnailStrip()->viewport()->height());
    // The strip widened by the scroll bar, which takes no room from the
    // thumbnails: no horizontal bar.
    EXPECT_EQ(thumbnailStrip()->clientWidth(), 107 + 10);
    EXPECT_FALSE(thumbnailStrip()->horizontalScrollBar()->isVisible());

    // Scrolled to the bottom, a new thumbnail still goes to its slot in the
    // strip's content, below the others.
    bar->setValue(bar->maximum());
    keep()->trigger();
    settle();
    // Slot 5 is at 5 × 85 + 5 = 430 in content coordinates, whatever the scroll position.
    EXPECT_EQ(thumbnailWidgets().last()->y(), 5 * 85 + 5);
    EXPECT_EQ(thumbnailWidgets().last()->mapTo(thumbnailStrip()->content(), QPoint(0, 0)), QPoint(5, 5 * 85 + 5));
}

// 1 × 80 / 160 = 0.5 rounds to even, giving 0. The strip stays at the 50 it has when cleared.
TEST_F(History, AThumbnailOfAPictureOnePixelWideIsZeroWide) {
    open(patternBitmap(1, 160));
    settle();
    ASSERT_EQ(thumbnailWidgets().size(), 1);
    EXPECT_EQ(thumbnailWidgets()[0]->width(), 0);
    EXPECT_EQ(thumbnailStrip()->width(), 50);  // the cleared strip keeps its width
}

// Hiding the strip gives its width to the picture area. Keep still adds a thumbnail, which must be
// laid out correctly once the strip shows again.
TEST_F(History, KeepOnAHiddenStripShowsWhenTheStripIsShownAgain) {
    open(patternBitmap(64, 48));
    const int areaWidth = controls().pictureArea->width();
    controls().showThumbnailsAction->trigger();  // flips the tick off, then hides
    settle();
    EXPECT_FALSE(controls().showThumbnailsAction->isChecked());
    EXPECT_TRUE(thumbnailStrip()->isHidden());
    EXPECT_EQ(controls().pictureArea->width(), areaWidth + thumbnailStrip()->width());

    keep()->trigger();
    EXPECT_EQ(thumbnailWidgets().size(), 2);

    controls().showThumbnailsAction->trigger();
    settle();
    EXPECT_TRUE(thumbnailStrip()->isVisible());
    EXPECT_TRUE(thumbnailWidgets()[1]->isVisible());
    EXPECT_EQ(thumbnailWidgets()[1]->geometry(), QRect(5, 90, 107, 80));
    EXPECT_EQ(controls().pictureArea->width(), areaWidth);
    EXPECT_GE(thumbnailStrip()->clientWidth(), 117);
}

// Thumbnails kept while the strip is hidden still widen it to 310. With five of them the strip
// shows a vertical scroll bar but no horizontal one.
TEST_F(History, AHiddenStripWidensForItsThumbnailsAndItsScrollBar) {
    open(patternBitmap(64, 48));
    controls().showThumbnailsAction->trigger();
    install(patternBitmap(300, 80));
    for (int i = 0; i < 4; ++i) keep()->trigger();
    controls().showThumbnailsAction->trigger();
    settle();
    ThumbnailStrip* strip = thumbnailStrip();
    EXPECT_TRUE(strip->verticalScrollBar()->isVisible());
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    EXPECT_EQ(strip->clientWidth(), 310);
}

// Bulging with size 0 records a centre without touching any pixel. Keep, Undo and Delete
// Thumbnails then must add no state or thumbnail, and afterwards the centre is back at (0, 0).
TEST_F(History, BeforeAnyPictureKeepUndoAndDeleteThumbsChangeNothing) {
    window.model().bulge(QPoint(5, 6), 0, QSize(0, 0));  // a centre with no pixels to change
    ASSERT_EQ(window.model().bulgeCentre(), QPoint(5, 6));
    keep()->trigger();
    controls().undoAction->trigger();
    controls().deleteThumbnailsAction->trigger();
    settle();
    EXPECT_TRUE(workingPicture().empty());
    EXPECT_TRUE(keptPicture().empty());
    EXPECT_TRUE(thumbnailWidgets().isEmpty());  // no thumbnail of nothing
    EXPECT_EQ(stateCount(), 0);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(0, 0));
    EXPECT_EQ(thumbnailStrip()->width(), 54);
    EXPECT_EQ(currentViewSize(), QSize(128, 136));

    // The first picture's thumbnail then takes slot 0.
    open(patternBitmap(8, 8));
    // With no earlier thumbnails, the first picture gets slot 0 at the top margin.
    ASSERT_EQ(thumbnailWidgets().size(), 1);
    EXPECT_EQ(thumbnailWidgets()[0]->objectName(), QStringLiteral("A0"));
    EXPECT_EQ(thumbnailWidgets()[0]->y(), 5);
}

}  // namespace
