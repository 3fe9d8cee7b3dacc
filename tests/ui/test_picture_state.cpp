// The picture state of a new window, installing a picture, and the 24-bit
// redraw that puts a pasted picture in place in the stretched view.
#include "imaging/BitmapOps.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"

#include <gtest/gtest.h>

namespace {

using PictureState = WindowTest;

// A new window has no picture and a 128 × 136 view; installing a picture replaces that size with
// the picture's own.
TEST_F(PictureState, StartsEmptyAtTheDefaultViewSize) {
    EXPECT_TRUE(workingPicture().empty());
    EXPECT_TRUE(keptPicture().empty());
    EXPECT_FALSE(window.model().hasPicture());
    EXPECT_EQ(controls().pictureView->size(), QSize(128, 136));
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(0, 0));
    EXPECT_TRUE(window.model().keptStates().empty());
    EXPECT_FALSE(window.model().rubberBand().active);
}

TEST_F(PictureState, InstallSizesTheViewAndCopiesIntoTheKeptPicture) {
    // A 1 × 1 picture checks that the view shrinks to the smallest size as well.
    for (QSize size : {QSize(300, 200), QSize(1, 1)}) {
        SCOPED_TRACE(size.width());
        install(patternBitmap(size.width(), size.height()));
        EXPECT_EQ(controls().pictureView->size(), size);
        EXPECT_TRUE(workingPicture() == patternBitmap(size.width(), size.height()));
        EXPECT_TRUE(keptPicture() == workingPicture());
    }
}

// A 6 × 2 picture redrawn at 4 × 3 keeps the top-left part: (3, 1) lies inside the old picture and
// keeps its pixel, while (2, 2) is in row 2, past the old two rows, and comes out white.
TEST(Redrawn, CutsOffAndFillsWhite) {
    const Bitmap made = redrawn(patternBitmap(6, 2), 4, 3);
    ASSERT_EQ(made.width(), 4);
    ASSERT_EQ(made.height(), 3);
    EXPECT_EQ(pixelAt(made, 3, 1), (Bgr{3, 1, 10}));
    EXPECT_EQ(pixelAt(made, 2, 2), (Bgr{255, 255, 255}));
}

}  // namespace
