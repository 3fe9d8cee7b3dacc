// Keep, Undo and the thumbnail strip, driven through the menu items, buttons
// and thumbnails as a user would.
#include "app/TForm1.h"
#include "history/ThumbWidth.h"
#include "platform/TScrollBox.h"
#include "support/FormFixture.h"
#include "support/Pictures.h"

#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

// One table row: the picture's width and height and the thumbnail width ThumbWidth must return for
// them.
struct ThumbWidthCase {
    int width, height, expected;
};

class ThumbWidthTable : public ::testing::TestWithParam<ThumbWidthCase> {};

TEST_P(ThumbWidthTable, ScalesToEightyHighRoundingHalvesToEven) {
    const ThumbWidthCase c = GetParam();
    EXPECT_EQ(ThumbWidth(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

// The expected width is width × 80 / height, rounded half to even. For example, 640 × 480 gives
// 106.67, so 107, and 3 × 160 gives 1.5, so 2. 5 × 160 gives 2.5, so 2 again, and 1 × 160 gives
// 0.5, so 0. Rows with a zero or negative side expect 0.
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

class History : public ErrorFreeShownFormTest {
protected:
    // The tests treat index n of this list as thumbnail slot n, so they depend on Controls keeping
    // the order in which thumbnails were added.
    QList<QWidget*> Thumbs() const { return form.ScrollBox2->Controls(); }
    // qobject_cast yields nullptr for a control that is not a TImage, which is why callers assert
    // on the result before using it.
    static TImage* AsImage(QWidget* w) { return qobject_cast<TImage*>(w); }

    // Simulates an edit of the working picture (what the warp would do).
    void Scribble() {
        // XOR with 0xFF always changes the byte, so afterwards the working picture never equals
        // its kept copy. Writing through ScanLine is also what gives it storage of its own, as the
        // copy-on-write test checks.
        Working().ScanLine(0)[0] ^= 0xFF;
        form.Image1->Picture().Changed();
    }
};

// Open makes slot 0, and each Keep adds one more, so two Keeps leave three thumbnails all showing
// the same picture.
TEST_F(History, KeepTwiceWithoutWarpFillsSlotsZeroOneTwo) {
    const Bitmap picture = PatternBitmap(64, 48);
    Open(picture);
    form.Keep1->trigger();
    form.Keep1->trigger();
    Settle();

    const QList<QWidget*> thumbs = Thumbs();
    ASSERT_EQ(thumbs.size(), 3);
    for (int n = 0; n < 3; ++n) {
        TImage* thumb = AsImage(thumbs[n]);
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->objectName(), QStringLiteral("A%1").arg(n));
        EXPECT_EQ(thumb->accessibleName(), QStringLiteral("A%1").arg(n));
        // Slots are 80 high with 5 pixels between them and a 5-pixel margin, so slot n starts at y
        // = 85n + 5: 5, 90 and 175. The width is 64 × 80 / 48 = 106.67, rounded to 107.
        EXPECT_EQ(thumb->geometry(), QRect(5, 85 * n + 5, 107, 80));  // 64 × 80/48 = 106.67
        EXPECT_TRUE(thumb->Stretch());
        EXPECT_TRUE(thumb->isVisible());
        ASSERT_NE(thumb->Picture().PeekBitmap(), nullptr);
        // The thumbnail keeps the whole bitmap, and Stretch draws it at thumbnail size.
        EXPECT_TRUE(*thumb->Picture().PeekBitmap() == picture);  // full size, not reduced
    }
    EXPECT_EQ(form.ThumbCount, 3);
    EXPECT_EQ(form.LastThumb, thumbs[2]);
    EXPECT_TRUE(Working() == picture);
    EXPECT_TRUE(Kept() == picture);
}

// Keep makes the kept picture and the new thumbnail share the working picture's storage. The first
// write detaches only the working side, and Undo makes it share again.
TEST_F(History, KeepAndUndoCopyNoPixelsUntilASideIsWritten) {
    Open(PatternBitmap(64, 48));
    form.Keep1->trigger();
    auto* thumb = AsImage(Thumbs().last());
    ASSERT_NE(thumb, nullptr);
    EXPECT_TRUE(Kept().SharesStorageWith(Working()));
    EXPECT_TRUE(thumb->Picture().PeekBitmap()->SharesStorageWith(Working()));

    Scribble();  // the working picture gets storage of its own; the others stay
    EXPECT_FALSE(Kept().SharesStorageWith(Working()));
    EXPECT_TRUE(Kept() == PatternBitmap(64, 48));
    EXPECT_TRUE(*thumb->Picture().PeekBitmap() == PatternBitmap(64, 48));

    form.Undo1->trigger();
    EXPECT_TRUE(Kept().SharesStorageWith(Working()));
}

// Undo replaces only the working pixels. The bulge centre, the thumbnail strip and the view size
// all stay as they were.
TEST_F(History, UndoAfterAnEditRestoresTheKeptStateAndNothingElse) {
    Open(PatternBitmap(64, 48));
    form.BulgeCentre = QPoint(20, 30);  // as the last warp left it
    Scribble();
    ASSERT_FALSE(Working() == PatternBitmap(64, 48));
    const QSize viewSize = form.Image1->size();

    form.Undo1->trigger();
    EXPECT_TRUE(Working() == PatternBitmap(64, 48));
    EXPECT_EQ(form.BulgeCentre, QPoint(20, 30));
    EXPECT_EQ(form.ThumbCount, 1);
    EXPECT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(form.Image1->size(), viewSize);

    // After Keep the edit is the kept state: Undo then changes nothing.
    Scribble();
    Bitmap edited = Working();
    form.Keep1->trigger();
    form.Undo1->trigger();
    EXPECT_TRUE(Working() == edited);
    EXPECT_TRUE(Kept() == edited);
}

// Keep resets the bulge centre, whereas Undo leaves it alone.
TEST_F(History, KeepResetsTheBulgeCentreToTheTopLeftCorner) {
    Open(PatternBitmap(64, 48));
    form.BulgeCentre = QPoint(17, 9);
    form.Keep1->trigger();
    EXPECT_EQ(form.BulgeCentre, QPoint(0, 0));
}

// Button1 acts as Keep and Button2 as Undo.
TEST_F(History, ButtonsDoWhatKeepAndUndoDo) {
    Open(PatternBitmap(64, 48));
    Scribble();
    Bitmap edited = Working();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(Thumbs().size(), 2);
    EXPECT_TRUE(Kept() == edited);
    Scribble();
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_TRUE(Working() == edited);
}

// Install replaces the picture without adding a thumbnail, so slot 0 holds the first picture and
// Keep's slot 1 the second. A click restores both the working and kept pictures and resizes the
// view. It adds no thumbnail and leaves the bulge centre alone.
TEST_F(History, ClickingAThumbnailOfAnotherSizeRestoresThatState) {
    const Bitmap first = PatternBitmap(64, 48);
    const Bitmap second = PatternBitmap(30, 90);
    Open(first);
    Install(second);
    form.Keep1->trigger();
    form.BulgeCentre = QPoint(3, 4);
    Settle();
    ASSERT_EQ(form.Image1->size(), QSize(30, 90));

    QTest::mouseClick(Thumbs()[0], Qt::LeftButton);
    Settle();
    EXPECT_TRUE(Working() == first);
    EXPECT_TRUE(Kept() == first);
    EXPECT_EQ(form.Image1->size(), QSize(64, 48));
    EXPECT_FALSE(form.Image1->AutoSize());
    EXPECT_EQ(form.ThumbCount, 2);
    EXPECT_EQ(Thumbs().size(), 2);
    EXPECT_EQ(form.BulgeCentre, QPoint(3, 4));

    // Only the left button restores.
    QTest::mouseClick(Thumbs()[1], Qt::RightButton);
    EXPECT_TRUE(Working() == first);
    QTest::mouseClick(Thumbs()[1], Qt::LeftButton);
    EXPECT_TRUE(Working() == second);
    EXPECT_EQ(form.Image1->size(), QSize(30, 90));
}

// DeleteThumbs keeps the very same slot-0 widget. The strip's width becomes the thumbnail's 107
// plus a 5-pixel margin on each side.
TEST_F(History, DeleteThumbsKeepsTheFirstAndTheNextKeepTakesSlotOne) {
    Open(PatternBitmap(64, 48));
    for (int i = 0; i < 4; ++i) form.Keep1->trigger();
    ASSERT_EQ(Thumbs().size(), 5);
    QWidget* first = Thumbs()[0];

    form.DeleteThumbs1->trigger();
    Settle();
    ASSERT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(Thumbs()[0], first);
    EXPECT_EQ(form.ThumbCount, 1);
    EXPECT_EQ(form.ScrollBox2->width(), 107 + 10);

    // The count restarts at 1, so the new thumbnail is named A1 and sits at 85 + 5 = 90.
    form.Keep1->trigger();
    Settle();
    const QList<QWidget*> thumbs = Thumbs();
    ASSERT_EQ(thumbs.size(), 2);
    EXPECT_EQ(thumbs[1]->objectName(), QStringLiteral("A1"));
    EXPECT_EQ(thumbs[1]->y(), 90);
    std::set<QString> names;
    // insert returns false in .second for a name already seen, so any duplicate name fails with
    // that name in the message.
    for (QWidget* t : thumbs) EXPECT_TRUE(names.insert(t->objectName()).second) << t->objectName().toStdString();
}

TEST_F(History, ClearingTheStripFreesEveryThumbnail) {
    Open(PatternBitmap(64, 48));
    form.Keep1->trigger();
    // A QPointer becomes null once its widget is destroyed, which is how the test proves the
    // thumbnail was deleted rather than only hidden.
    QPointer<QWidget> first = Thumbs()[0];
    form.ClearThumbs();
    Settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(Thumbs().isEmpty());
    EXPECT_EQ(form.ThumbCount, 0);
    // After clearing, the strip falls back to a width of 50, and LastThumb no longer points at a
    // freed widget.
    EXPECT_EQ(form.ScrollBox2->width(), 50);
    EXPECT_EQ(form.LastThumb, nullptr);
}

// A 300-wide thumbnail needs 300 + 10 of client width. A later 10-wide one would need only 20, but
// the outer width does not shrink.
TEST_F(History, TheStripWidensToItsWidestThumbnailAndNeverNarrows) {
    Open(PatternBitmap(300, 80));  // a thumbnail 300 wide
    EXPECT_EQ(form.ScrollBox2->ClientWidth(), 310);
    const int outer = form.ScrollBox2->width();
    Install(PatternBitmap(10, 80));
    form.Keep1->trigger();
    Settle();
    EXPECT_EQ(form.ScrollBox2->width(), outer);
    // The picture area gives the strip its room.
    EXPECT_EQ(form.ScrollBox1->geometry().right() + 1, form.ScrollBox2->x());
}

// Five thumbnails end at 4 × 85 + 5 + 80 = 425. The bar's range is that content height minus the
// visible height.
TEST_F(History, TheStripScrollsWhenThumbnailsReachBelowIt) {
    Open(PatternBitmap(64, 48));
    for (int i = 0; i < 4; ++i) form.Keep1->trigger();
    Settle();
    QScrollBar* bar = form.ScrollBox2->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 4 * 85 + 5 + 80 - form.ScrollBox2->viewport()->height());
    // The strip widened by the scroll bar, which takes no room from the
    // thumbnails: no horizontal bar.
    EXPECT_EQ(form.ScrollBox2->ClientWidth(), 107 + 10);
    EXPECT_FALSE(form.ScrollBox2->horizontalScrollBar()->isVisible());

    // Scrolled to the bottom, a new thumbnail still goes to its slot in the
    // strip's content, below the others.
    bar->setValue(bar->maximum());
    form.Keep1->trigger();
    Settle();
    EXPECT_EQ(Thumbs().last()->y(), 5 * 85 + 5);
    EXPECT_EQ(Thumbs().last()->mapTo(form.ScrollBox2->Content(), QPoint(0, 0)), QPoint(5, 5 * 85 + 5));
}

// 1 × 80 / 160 = 0.5 rounds to 0. The strip needs only 0 + 10 and so stays at the 50 it had after
// clearing.
TEST_F(History, AThumbnailOfAPictureOnePixelWideIsZeroWide) {
    Open(PatternBitmap(1, 160));
    Settle();
    ASSERT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(Thumbs()[0]->width(), 0);
    EXPECT_EQ(form.ScrollBox2->width(), 50);  // the cleared strip keeps its width
}

// Hiding the strip hands its width to the picture area, and showing it again takes that width
// back.
TEST_F(History, KeepOnAHiddenStripShowsWhenTheStripIsShownAgain) {
    Open(PatternBitmap(64, 48));
    const int areaWidth = form.ScrollBox1->width();
    form.ShowThumbs1->trigger();  // flips the tick off, then hides
    Settle();
    EXPECT_FALSE(form.ShowThumbs1->isChecked());
    EXPECT_TRUE(form.ScrollBox2->isHidden());
    EXPECT_EQ(form.ScrollBox1->width(), areaWidth + form.ScrollBox2->width());

    // Keep still adds a thumbnail while the strip is hidden, and it gets its proper slot geometry
    // once shown.
    form.Keep1->trigger();
    EXPECT_EQ(Thumbs().size(), 2);

    form.ShowThumbs1->trigger();
    Settle();
    EXPECT_TRUE(form.ScrollBox2->isVisible());
    EXPECT_TRUE(Thumbs()[1]->isVisible());
    EXPECT_EQ(Thumbs()[1]->geometry(), QRect(5, 90, 107, 80));
    EXPECT_EQ(form.ScrollBox1->width(), areaWidth);
    EXPECT_GE(form.ScrollBox2->ClientWidth(), 117);
}

// With five thumbnails of width 300 the strip needs a vertical bar. It must widen by that bar too,
// so the client width stays 310 and no horizontal bar appears.
TEST_F(History, AHiddenStripWidensForItsThumbnailsAndItsScrollBar) {
    Open(PatternBitmap(64, 48));
    form.ShowThumbs1->trigger();
    Install(PatternBitmap(300, 80));
    for (int i = 0; i < 4; ++i) form.Keep1->trigger();
    form.ShowThumbs1->trigger();
    Settle();
    TScrollBox* strip = form.ScrollBox2;
    EXPECT_TRUE(strip->verticalScrollBar()->isVisible());
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    EXPECT_EQ(strip->ClientWidth(), 310);
}

// With no picture, Keep, Undo and DeleteThumbs create no thumbnail and keep the controls at their
// starting sizes. The bulge centre still ends at the top-left corner.
TEST_F(History, BeforeAnyPictureKeepUndoAndDeleteThumbsChangeNothing) {
    form.BulgeCentre = QPoint(5, 6);
    form.Keep1->trigger();
    form.Undo1->trigger();
    form.DeleteThumbs1->trigger();
    Settle();
    EXPECT_TRUE(form.Image1->Picture().IsEmpty());
    EXPECT_TRUE(form.Image2->Picture().IsEmpty());
    EXPECT_TRUE(Thumbs().isEmpty());  // no thumbnail of nothing
    EXPECT_EQ(form.ThumbCount, 0);
    EXPECT_EQ(form.BulgeCentre, QPoint(0, 0));
    EXPECT_EQ(form.ScrollBox2->width(), 54);
    EXPECT_EQ(form.Image1->size(), QSize(128, 136));

    // The first picture's thumbnail then takes slot 0.
    Open(PatternBitmap(8, 8));
    ASSERT_EQ(Thumbs().size(), 1);
    EXPECT_EQ(Thumbs()[0]->objectName(), QStringLiteral("A0"));
    EXPECT_EQ(Thumbs()[0]->y(), 5);
}

}  // namespace
