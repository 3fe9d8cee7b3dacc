// The editing model on its own: install, bulge, Keep, Undo, the kept states,
// Resize and the rubber band's crop, with no window anywhere.
#include "editing/EditingModel.h"
#include "imaging/BitmapOps.h"
#include "imaging/BulgeWarp.h"
#include "imaging/Error.h"
#include "imaging/MemoryBudgetForTests.h"
#include "support/Pictures.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstring>

namespace {

const Bgr kWhite{255, 255, 255};

// The warp of `picture` as the model must produce it, worked out by the pass
// itself on separate copies.
Bitmap bulged(const Bitmap& picture, QPoint centre, int strength) {
    Bitmap out = picture;
    bulgePass(picture, out, centre, strength, QSize(picture.width(), picture.height()));
    return out;
}

TEST(EditingModel, StartsEmpty) {
    EditingModel model;
    EXPECT_FALSE(model.hasPicture());
    EXPECT_TRUE(model.kept().empty());
    EXPECT_EQ(model.bulgeCentre(), QPoint(0, 0));
    EXPECT_TRUE(model.keptStates().empty());
    EXPECT_FALSE(model.rubberBand().active);
    // Undo, Keep and trimming have nothing to act on.
    model.undo();
    model.keep();
    model.trimKeptStates();
    EXPECT_FALSE(model.hasPicture());
    EXPECT_TRUE(model.keptStates().empty());
}

TEST(EditingModel, InstallMakesBothPicturesAndLeavesTheRestAlone) {
    EditingModel model;
    model.install(patternBitmap(8, 6));
    model.bulge(QPoint(3, 2), 50, QSize(8, 6));
    model.addKeptState();
    QSignalSpy replaced(&model, &EditingModel::pictureReplaced);
    model.install(patternBitmap(5, 4));
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_TRUE(model.working() == patternBitmap(5, 4));
    EXPECT_TRUE(model.kept() == model.working());
    EXPECT_TRUE(model.kept().sharesStorageWith(model.working()));  // no pixel copied
    EXPECT_EQ(model.bulgeCentre(), QPoint(3, 2));
    EXPECT_EQ(model.keptStates().size(), 1u);
}

TEST(EditingModel, BulgeSamplesTheKeptPictureAndRemembersItsCentre) {
    const Bitmap picture = patternBitmap(40, 30);
    EditingModel model;
    model.install(picture);
    QSignalSpy changed(&model, &EditingModel::workingChanged);
    model.bulge(QPoint(20, 15), 30, QSize(40, 30));
    EXPECT_EQ(model.bulgeCentre(), QPoint(20, 15));
    EXPECT_TRUE(model.working() == bulged(picture, QPoint(20, 15), 30));
    EXPECT_TRUE(model.kept() == picture);
    // A second bulge starts again from the kept picture, not from the first one.
    model.bulge(QPoint(10, 10), 60, QSize(40, 30));
    EXPECT_TRUE(model.working() == bulged(picture, QPoint(10, 10), 60));
    EXPECT_EQ(changed.count(), 2);
}

TEST(EditingModel, BulgeLeftOfOrAboveThePictureGoesToTheFallbackCentre) {
    EditingModel model;
    model.install(patternBitmap(200, 200));
    for (QPoint centre : {QPoint(-1, 5), QPoint(5, -1)}) {
        model.bulge(centre, 20, QSize(200, 200));
        EXPECT_EQ(model.bulgeCentre(), EditingModel::kFallbackCentre);
    }
}

TEST(EditingModel, AFailedBulgeKeepsTheRowsAlreadyDone) {
    // An extent taller than the picture fails after its last row: every row of
    // the picture was done and keeps its new pixels.
    const Bitmap picture = patternBitmap(20, 10);
    EditingModel model;
    model.install(picture);
    QSignalSpy changed(&model, &EditingModel::workingChanged);
    try {
        model.bulge(QPoint(10, 5), 40, QSize(20, 12));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::RowOutOfRange);
    }
    EXPECT_TRUE(model.working() == bulged(picture, QPoint(10, 5), 40));
    EXPECT_EQ(changed.count(), 1);  // the view shows the rows that were done
    EXPECT_EQ(model.bulgeCentre(), QPoint(10, 5));
}

// Running out of memory at the press after Keep (the pass copies the rows
// its lens writes) changes nothing; once there is room, the press works and
// still copies only the lens's rows.
TEST(EditingModel, APressThatRunsOutOfMemoryChangesNothing) {
    const Bitmap picture = patternBitmap(5500, 300);
    EditingModel model;
    model.install(picture);
    model.keep();
    QSignalSpy changed(&model, &EditingModel::workingChanged);
    setLargestCheckedBlock(1000);
    try {
        model.bulge(QPoint(2000, 150), 35, QSize(5500, 300));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::OutOfResources);
    }
    setLargestCheckedBlock(0);
    EXPECT_TRUE(model.working().sharesStorageWith(picture));
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(model.keptStates().size(), 1u);
    EXPECT_TRUE(model.keptStates()[0].sharesStorageWith(picture));

    model.bulge(QPoint(2000, 150), 35, QSize(5500, 300));
    EXPECT_TRUE(model.working() == bulged(picture, QPoint(2000, 150), 35));
    // Rows 100 … 200 of 16 500 bytes: the lens, not the whole picture.
    EXPECT_EQ(Bitmap::storageBytes({&model.working(), &model.kept()}), std::size_t{16'500} * (300 + 101));
}

TEST(EditingModel, KeepMakesTheBulgedPictureTheNextOneToBulge) {
    const Bitmap picture = patternBitmap(40, 30);
    EditingModel model;
    model.install(picture);
    model.bulge(QPoint(20, 15), 30, QSize(40, 30));
    const Bitmap once = model.working();
    QSignalSpy added(&model, &EditingModel::keptStateAdded);
    model.keep();
    EXPECT_EQ(model.bulgeCentre(), QPoint(0, 0));
    EXPECT_TRUE(model.kept() == once);
    ASSERT_EQ(model.keptStates().size(), 1u);
    EXPECT_TRUE(model.keptStates()[0] == once);
    EXPECT_EQ(added.takeFirst().at(0).toInt(), 0);
    model.bulge(QPoint(20, 15), 30, QSize(40, 30));
    EXPECT_TRUE(model.working() == bulged(once, QPoint(20, 15), 30));
    // The kept state still shows the state before this bulge.
    EXPECT_TRUE(model.keptStates()[0] == once);
}

TEST(EditingModel, UndoReturnsToTheKeptPicture) {
    const Bitmap picture = patternBitmap(40, 30);
    EditingModel model;
    model.install(picture);
    model.bulge(QPoint(5, 5), 80, QSize(40, 30));
    QSignalSpy replaced(&model, &EditingModel::pictureReplaced);
    model.undo();
    EXPECT_TRUE(model.working() == picture);
    EXPECT_EQ(model.bulgeCentre(), QPoint(5, 5));  // only Keep resets it
    EXPECT_EQ(replaced.count(), 1);
}

TEST(EditingModel, AReplacementSaysWhichRowsMayShowOtherPixels) {
    // After a small bulge, Undo brings back other pixels only in the lens's
    // rows: every row that differs lies in the area it reports, and the rest
    // of the picture is left out. A picture of another size is new throughout.
    const Bitmap picture = patternBitmap(200, 300);
    EditingModel model;
    model.install(picture);
    model.bulge(QPoint(100, 150), 30, QSize(200, 300));
    const Bitmap bulged = model.working();
    QSignalSpy replaced(&model, &EditingModel::pictureReplaced);
    model.undo();
    ASSERT_EQ(replaced.count(), 1);
    const QRect changed = replaced[0][0].toRect();
    EXPECT_EQ(changed.width(), 200);
    EXPECT_LT(changed.height(), 300);
    int differing = 0;
    for (int y = 0; y < 300; ++y) {
        if (std::memcmp(bulged.constScanLine(y), picture.constScanLine(y), 600) == 0) continue;
        ++differing;
        EXPECT_TRUE(changed.contains(QPoint(0, y))) << y;
    }
    EXPECT_GT(differing, 0);
    model.install(patternBitmap(20, 30));
    EXPECT_EQ(replaced[1][0].toRect(), QRect(0, 0, 20, 30));
    model.install(model.working());  // the same rows: nothing to show again
    EXPECT_TRUE(replaced[2][0].toRect().isEmpty());
}

TEST(EditingModel, KeptStatesAreRestoredTrimmedAndCleared) {
    EditingModel model;
    const Bitmap small = patternBitmap(4, 3), large = patternBitmap(9, 7);
    model.install(small);
    model.addKeptState();
    model.install(large);
    model.keep();
    ASSERT_EQ(model.keptStates().size(), 2u);

    model.restoreKeptState(0);
    EXPECT_TRUE(model.working() == small);
    EXPECT_TRUE(model.kept() == small);
    model.restoreKeptState(5);  // no such state: nothing happens
    EXPECT_TRUE(model.working() == small);

    QSignalSpy trimmed(&model, &EditingModel::keptStatesTrimmed);
    model.trimKeptStates();
    EXPECT_EQ(trimmed.count(), 1);
    ASSERT_EQ(model.keptStates().size(), 1u);
    EXPECT_TRUE(model.keptStates()[0] == small);
    model.keep();
    EXPECT_EQ(model.keptStates().size(), 2u);  // the next state takes the second slot

    QSignalSpy cleared(&model, &EditingModel::keptStatesCleared);
    model.clearKeptStates();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(model.keptStates().empty());
    EXPECT_TRUE(model.working() == small);  // the pictures stay
}

TEST(EditingModel, ResizeSamplesNearestAndKeepsTheResult) {
    const Bitmap picture = patternBitmap(6, 4);
    EditingModel model;
    EXPECT_FALSE(model.resize(QSize(3, 3)));  // nothing to resample
    model.install(picture);
    EXPECT_FALSE(model.resize(QSize(0, 5)));  // no area: the picture stays
    EXPECT_TRUE(model.working() == picture);

    ASSERT_TRUE(model.resize(QSize(3, 8)));
    ASSERT_EQ(model.working().width(), 3);
    ASSERT_EQ(model.working().height(), 8);
    // Column t takes source column floor((2t + 1) · 6 / 6); row t takes floor((2t + 1) · 4 / 16).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(model.working(), x, y), pixelAt(picture, 2 * x + 1, y / 2));
    EXPECT_TRUE(model.kept() == model.working());
}

TEST(EditingModel, ARubberBandDrawsItsOutlineAndCropsToItsBlock) {
    const Bitmap picture = patternBitmap(20, 16);
    EditingModel model;
    model.install(picture);
    model.startRubberBand(QPoint(12, 10));
    EXPECT_TRUE(model.rubberBand().active);
    EXPECT_TRUE(model.working() == picture);  // the press draws nothing
    model.moveRubberBand(QPoint(6, 3));
    EXPECT_FALSE(model.working() == picture);  // the outline is in the pixels
    EXPECT_NE(pixelAt(model.working(), 6, 4), pixelAt(picture, 6, 4));  // a dot: x + y even
    model.moveRubberBand(QPoint(4, 2));
    model.finishRubberBand(true);
    EXPECT_FALSE(model.rubberBand().active);
    // Columns 4 … 11 and rows 2 … 9, whichever corner the drag started from.
    ASSERT_EQ(model.working().width(), 8);
    ASSERT_EQ(model.working().height(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixelAt(model.working(), x, y), pixelAt(picture, x + 4, y + 2));
    EXPECT_TRUE(model.kept() == model.working());
}

TEST(EditingModel, ARubberBandReleasedWithoutCtrlOnlyErasesItsOutline) {
    const Bitmap picture = patternBitmap(20, 16);
    EditingModel model;
    model.install(picture);
    model.startRubberBand(QPoint(2, 2));
    model.moveRubberBand(QPoint(9, 7));
    model.finishRubberBand(false);
    EXPECT_TRUE(model.working() == picture);
    EXPECT_FALSE(model.rubberBand().active);
}

TEST(EditingModel, ACropBeyondThePictureIsWhiteWhereThePictureEnds) {
    const Bitmap picture = patternBitmap(6, 5);
    EditingModel model;
    model.install(picture);
    model.startRubberBand(QPoint(4, 3));
    model.moveRubberBand(QPoint(8, 7));
    model.finishRubberBand(true);
    ASSERT_EQ(model.working().width(), 4);
    ASSERT_EQ(model.working().height(), 4);
    EXPECT_EQ(pixelAt(model.working(), 1, 1), pixelAt(picture, 5, 4));
    EXPECT_EQ(pixelAt(model.working(), 2, 1), kWhite);
    EXPECT_EQ(pixelAt(model.working(), 0, 3), kWhite);
}

}  // namespace

// Each round of press and Keep costs only the rows the lens wrote: at strength
// 35 the lens spans rows centre − 50 … centre + 50, 101 rows of 16 500 bytes.
TEST(EditingModel, KeptStatesCostOnlyTheRowsThatDiffer) {
    EditingModel model;
    model.install(patternBitmap(5500, 300));
    const std::size_t row = 16'500, picture = row * 300;
    auto held = [&] {
        std::vector<const Bitmap*> all{&model.working(), &model.kept()};
        for (const Bitmap& state : model.keptStates()) all.push_back(&state);
        return Bitmap::storageBytes(all);
    };
    for (int round = 0; round < 20; ++round) model.keep();
    EXPECT_EQ(held(), picture);  // Keep without a pass copies no pixel
    for (int round = 0; round < 10; ++round) {
        model.bulge(QPoint(100 + 500 * round, 150), 35, QSize(5500, 300));
        EXPECT_EQ(held(), picture + row * 101 * static_cast<std::size_t>(round + 1));
        model.keep();
    }
    model.undo();
    EXPECT_EQ(held(), picture + row * 101 * 10);
}
