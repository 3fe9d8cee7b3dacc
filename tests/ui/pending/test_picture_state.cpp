// The install sequence and the 24-bit redraw that put new pictures in place.
#include "app/TForm1.h"
#include "imaging/Error.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

TEST(PictureState, StartsEmptyAtTheDefinitionSize) {
    TForm1 f;
    EXPECT_TRUE(f.Image1->Picture().IsEmpty());
    EXPECT_TRUE(f.Image2->Picture().IsEmpty());
    EXPECT_EQ(f.Image1->size(), QSize(128, 136));
    EXPECT_EQ(f.BulgeCentre, QPoint(0, 0));
    EXPECT_EQ(f.ThumbCount, 0);
    EXPECT_FALSE(f.Rubberbanding);
}

TEST(PictureState, InstallSizesBothControlsAndCopiesIntoTheKeptPicture) {
    TForm1 f;
    for (QSize size : {QSize(300, 200), QSize(1, 1)}) {
        f.InstallPicture([&] { f.Image1->Picture().SetBitmap(PatternBitmap(size.width(), size.height())); });
        EXPECT_EQ(f.Image1->size(), size);
        EXPECT_EQ(f.Image2->size(), size);
        EXPECT_FALSE(f.Image1->AutoSize());
        EXPECT_FALSE(f.Image2->AutoSize());
        EXPECT_TRUE(f.Image2->Picture().Bitmap() == f.Image1->Picture().Bitmap());
    }
    // With AutoSize off again, a change of the picture leaves the control's size.
    f.Image1->Picture().SetBitmap(PatternBitmap(5, 5));
    EXPECT_EQ(f.Image1->size(), QSize(1, 1));
}

TEST(PictureState, AFailedReplacementLeavesThePicturesAsTheyWere) {
    TForm1 f;
    f.InstallPicture([&] { f.Image1->Picture().SetBitmap(PatternBitmap(4, 4)); });
    EXPECT_THROW(f.InstallPicture([] { throw Error("Stream read error"); }), Error);
    EXPECT_TRUE(f.Image2->Picture().Bitmap() == PatternBitmap(4, 4));
    EXPECT_TRUE(f.Image1->AutoSize());  // stays on until the next install
}

TEST(PictureState, RedrawCutsOffAndFillsWhite) {
    TForm1 f;
    TPicture source;
    source.SetBitmap(PatternBitmap(6, 2));
    f.Redraw24(source, 4, 3);
    const Bitmap& made = f.Image1->Picture().Bitmap();
    ASSERT_EQ(made.Width(), 4);
    ASSERT_EQ(made.Height(), 3);
    EXPECT_EQ(PixelAt(made, 3, 1), (Bgr{3, 1, 10}));
    EXPECT_EQ(PixelAt(made, 2, 2), (Bgr{255, 255, 255}));
    EXPECT_TRUE(f.Image2->Picture().IsEmpty());  // the kept picture is the caller's business
}
