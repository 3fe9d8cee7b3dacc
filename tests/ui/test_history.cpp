// Keep, Undo and the thumbnail strip, driven through the menu items, buttons
// and thumbnails as a user would.
#include "imaging/BitmapOps.h"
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

struct ThumbWidthCase {
    int width, height, expected;
};

class ThumbWidthTable : public ::testing::TestWithParam<ThumbWidthCase> {};

TEST_P(ThumbWidthTable, ScalesToEightyHighRoundingHalvesToEven) {
    const ThumbWidthCase c = GetParam();
    EXPECT_EQ(ThumbWidth(c.width, c.height), c.expected) << c.width << " x " << c.height;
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
    ThumbnailStrip* Strip() const { return Controls().thumbnailStrip; }
    QList<QWidget*> Thumbs() const { return Strip()->thumbnails(); }
    const std::vector<Bitmap>& States() const { return window.model().keptStates(); }
    int StateCount() const { return static_cast<int>(States().size()); }
    QSize ViewSize() const { return Controls().pictureView->size(); }
    QAction* Keep() const { return Controls().keepAction; }

    // An edit of the working picture: a bulge from the kept picture at `centre`.
    void Scribble(QPoint centre = QPoint(10, 10)) {
        const Bitmap before = Working();
        window.model().bulge(centre, 30, ViewSize());
        ASSERT_NE(Working(), before);
    }

    // What the thumbnail shows on screen, and what the state scaled to its size is.
    static QImage Shown(QWidget* thumb) { return thumb->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QImage Scaled(const Bitmap& state, QSize size) {
        return RenderForScreen(state, size.width(), size.height(), QRect(QPoint(0, 0), size))
            .convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(History, KeepTwiceWithoutWarpFillsSlotsZeroOneTwo) {
    const Bitmap picture = PatternBitmap(64, 48);
    Open(picture);
    Keep()->trigger();
    Keep()->trigger();
    Settle();

    const QList<QWidget*> thumbs = Thumbs();
    ASSERT_EQ(thumbs.size(), 3);
    ASSERT_EQ(StateCount(), 3);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        QWidget* thumb = thumbs[n];
        EXPECT_EQ(thumb->objectName(), QStringLiteral("A%1").arg(n));
        EXPECT_EQ(thumb->accessibleName(), QStringLiteral("Kept state %1").arg(n + 1));  // as a person counts
        EXPECT_EQ(thumb->geometry(), QRect(5, 85 * n + 5, 107, 80));  // 64 × 80/48 = 106.67
        EXPECT_TRUE(thumb->isVisible());
        EXPECT_TRUE(States()[n] == picture);  // full size, not reduced
        EXPECT_EQ(Shown(thumb), Scaled(picture, QSize(107, 80)));  // scaled to the thumbnail
    }
    EXPECT_TRUE(Working() == picture);
    EXPECT_TRUE(Kept() == picture);
}

TEST_F(History, KeepAndUndoCopyNoPixelsUntilASideIsWritten) {
    Open(PatternBitmap(64, 48));
    Keep()->trigger();
    ASSERT_EQ(StateCount(), 2);
    EXPECT_TRUE(Kept().SharesStorageWith(Working()));
    EXPECT_TRUE(States().back().SharesStorageWith(Working()));

    Scribble();  // the working picture gets storage of its own; the others stay
    EXPECT_FALSE(Kept().SharesStorageWith(Working()));
    EXPECT_TRUE(Kept() == PatternBitmap(64, 48));
    EXPECT_TRUE(States().back() == PatternBitmap(64, 48));
    EXPECT_TRUE(States().back().SharesStorageWith(Kept()));

    Controls().undoAction->trigger();
    EXPECT_TRUE(Kept().SharesStorageWith(Working()));
}

TEST_F(History, UndoAfterAnEditRestoresTheKeptStateAndNothingElse) {
    Open(PatternBitmap(64, 48));
    Scribble(QPoint(20, 30));  // the bulge leaves its centre behind
    const QSize viewSize = ViewSize();

    Controls().undoAction->trigger();
    EXPECT_TRUE(Working() == PatternBitmap(64, 48));
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(20, 30));
    EXPECT_EQ(StateCount(), 1);
    EXPECT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(ViewSize(), viewSize);

    // After Keep the edit is the kept state: Undo then changes nothing.
    Scribble();
    const Bitmap edited = Working();
    Keep()->trigger();
    Controls().undoAction->trigger();
    EXPECT_TRUE(Working() == edited);
    EXPECT_TRUE(Kept() == edited);
}

TEST_F(History, KeepResetsTheBulgeCentreToTheTopLeftCorner) {
    Open(PatternBitmap(64, 48));
    Scribble(QPoint(17, 9));
    ASSERT_EQ(window.model().bulgeCentre(), QPoint(17, 9));
    Keep()->trigger();
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(0, 0));
}

TEST_F(History, ButtonsDoWhatKeepAndUndoDo) {
    Open(PatternBitmap(64, 48));
    Scribble();
    const Bitmap edited = Working();
    QTest::mouseClick(Controls().keepButton, Qt::LeftButton);
    EXPECT_EQ(Thumbs().size(), 2);
    EXPECT_TRUE(Kept() == edited);
    Scribble(QPoint(40, 20));
    QTest::mouseClick(Controls().undoButton, Qt::LeftButton);
    EXPECT_TRUE(Working() == edited);
}

TEST_F(History, ClickingAThumbnailOfAnotherSizeRestoresThatState) {
    const Bitmap first = PatternBitmap(64, 48);
    const Bitmap second = PatternBitmap(30, 90);
    Open(first);
    Install(second);
    Keep()->trigger();
    Scribble(QPoint(3, 4));
    Settle();
    ASSERT_EQ(ViewSize(), QSize(30, 90));

    QTest::mouseClick(Thumbs()[0], Qt::LeftButton);
    Settle();
    EXPECT_TRUE(Working() == first);
    EXPECT_TRUE(Kept() == first);
    EXPECT_EQ(ViewSize(), QSize(64, 48));
    EXPECT_EQ(StateCount(), 2);
    EXPECT_EQ(Thumbs().size(), 2);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(3, 4));

    // Only the left button restores.
    QTest::mouseClick(Thumbs()[1], Qt::RightButton);
    EXPECT_TRUE(Working() == first);
    QTest::mouseClick(Thumbs()[1], Qt::LeftButton);
    EXPECT_TRUE(Working() == second);
    EXPECT_EQ(ViewSize(), QSize(30, 90));
}

TEST_F(History, DeleteThumbsKeepsTheFirstAndTheNextKeepTakesSlotOne) {
    Open(PatternBitmap(64, 48));
    for (int i = 0; i < 4; ++i) Keep()->trigger();
    ASSERT_EQ(Thumbs().size(), 5);
    QWidget* first = Thumbs()[0];

    Controls().deleteThumbnailsAction->trigger();
    Settle();
    ASSERT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(Thumbs()[0], first);
    EXPECT_EQ(StateCount(), 1);
    EXPECT_EQ(Strip()->width(), 107 + 10);

    Keep()->trigger();
    Settle();
    const QList<QWidget*> thumbs = Thumbs();
    ASSERT_EQ(thumbs.size(), 2);
    EXPECT_EQ(thumbs[1]->objectName(), QStringLiteral("A1"));
    EXPECT_EQ(thumbs[1]->y(), 90);
    std::set<QString> names;
    for (QWidget* t : thumbs) EXPECT_TRUE(names.insert(t->objectName()).second) << t->objectName().toStdString();
}

TEST_F(History, ClearingTheStripFreesEveryThumbnail) {
    Open(PatternBitmap(64, 48));
    Keep()->trigger();
    QPointer<QWidget> first = Thumbs()[0];
    window.model().clearKeptStates();
    Settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(Thumbs().isEmpty());
    EXPECT_EQ(StateCount(), 0);
    EXPECT_EQ(Strip()->width(), 50);
}

TEST_F(History, TheStripWidensToItsWidestThumbnailAndNeverNarrows) {
    Open(PatternBitmap(300, 80));  // a thumbnail 300 wide
    EXPECT_EQ(Strip()->clientWidth(), 310);
    const int outer = Strip()->width();
    Install(PatternBitmap(10, 80));
    Keep()->trigger();
    Settle();
    EXPECT_EQ(Strip()->width(), outer);
    // The picture area gives the strip its room.
    EXPECT_EQ(Controls().pictureArea->geometry().right() + 1, Strip()->x());
}

TEST_F(History, TheStripScrollsWhenThumbnailsReachBelowIt) {
    Open(PatternBitmap(64, 48));
    for (int i = 0; i < 4; ++i) Keep()->trigger();
    Settle();
    QScrollBar* bar = Strip()->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 4 * 85 + 5 + 80 - Strip()->viewport()->height());
    // The strip widened by the scroll bar, which takes no room from the
    // thumbnails: no horizontal bar.
    EXPECT_EQ(Strip()->clientWidth(), 107 + 10);
    EXPECT_FALSE(Strip()->horizontalScrollBar()->isVisible());

    // Scrolled to the bottom, a new thumbnail still goes to its slot in the
    // strip's content, below the others.
    bar->setValue(bar->maximum());
    Keep()->trigger();
    Settle();
    EXPECT_EQ(Thumbs().last()->y(), 5 * 85 + 5);
    EXPECT_EQ(Thumbs().last()->mapTo(Strip()->content(), QPoint(0, 0)), QPoint(5, 5 * 85 + 5));
}

TEST_F(History, AThumbnailOfAPictureOnePixelWideIsZeroWide) {
    Open(PatternBitmap(1, 160));
    Settle();
    ASSERT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(Thumbs()[0]->width(), 0);
    EXPECT_EQ(Strip()->width(), 50);  // the cleared strip keeps its width
}

TEST_F(History, KeepOnAHiddenStripShowsWhenTheStripIsShownAgain) {
    Open(PatternBitmap(64, 48));
    const int areaWidth = Controls().pictureArea->width();
    Controls().showThumbnailsAction->trigger();  // flips the tick off, then hides
    Settle();
    EXPECT_FALSE(Controls().showThumbnailsAction->isChecked());
    EXPECT_TRUE(Strip()->isHidden());
    EXPECT_EQ(Controls().pictureArea->width(), areaWidth + Strip()->width());

    Keep()->trigger();
    EXPECT_EQ(Thumbs().size(), 2);

    Controls().showThumbnailsAction->trigger();
    Settle();
    EXPECT_TRUE(Strip()->isVisible());
    EXPECT_TRUE(Thumbs()[1]->isVisible());
    EXPECT_EQ(Thumbs()[1]->geometry(), QRect(5, 90, 107, 80));
    EXPECT_EQ(Controls().pictureArea->width(), areaWidth);
    EXPECT_GE(Strip()->clientWidth(), 117);
}

TEST_F(History, AHiddenStripWidensForItsThumbnailsAndItsScrollBar) {
    Open(PatternBitmap(64, 48));
    Controls().showThumbnailsAction->trigger();
    Install(PatternBitmap(300, 80));
    for (int i = 0; i < 4; ++i) Keep()->trigger();
    Controls().showThumbnailsAction->trigger();
    Settle();
    ThumbnailStrip* strip = Strip();
    EXPECT_TRUE(strip->verticalScrollBar()->isVisible());
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    EXPECT_EQ(strip->clientWidth(), 310);
}

TEST_F(History, BeforeAnyPictureKeepUndoAndDeleteThumbsChangeNothing) {
    window.model().bulge(QPoint(5, 6), 0, QSize(0, 0));  // a centre with no pixels to change
    ASSERT_EQ(window.model().bulgeCentre(), QPoint(5, 6));
    Keep()->trigger();
    Controls().undoAction->trigger();
    Controls().deleteThumbnailsAction->trigger();
    Settle();
    EXPECT_TRUE(Working().Empty());
    EXPECT_TRUE(Kept().Empty());
    EXPECT_TRUE(Thumbs().isEmpty());  // no thumbnail of nothing
    EXPECT_EQ(StateCount(), 0);
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(0, 0));
    EXPECT_EQ(Strip()->width(), 54);
    EXPECT_EQ(ViewSize(), QSize(128, 136));

    // The first picture's thumbnail then takes slot 0.
    Open(PatternBitmap(8, 8));
    ASSERT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(Thumbs()[0]->objectName(), QStringLiteral("A0"));
    EXPECT_EQ(Thumbs()[0]->y(), 5);
}

}  // namespace
