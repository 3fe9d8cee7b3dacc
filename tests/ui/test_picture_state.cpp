// The picture state of a new window, installing a picture, and the 24-bit
// redraw that puts a pasted picture in place in the stretched view.
#include "imaging/BitmapOps.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/PictureView.h"

#include <gtest/gtest.h>

namespace {

using PictureState = WindowTest;

TEST_F(PictureState, StartsEmptyAtTheDefaultViewSize) {
    EXPECT_TRUE(Working().Empty());
    EXPECT_TRUE(Kept().Empty());
    EXPECT_FALSE(window.model().hasPicture());
    EXPECT_EQ(Controls().pictureView->size(), QSize(128, 136));
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(0, 0));
    EXPECT_TRUE(window.model().keptStates().empty());
    EXPECT_FALSE(window.model().rubberBand().active);
}

TEST_F(PictureState, InstallSizesTheViewAndCopiesIntoTheKeptPicture) {
    for (QSize size : {QSize(300, 200), QSize(1, 1)}) {
        SCOPED_TRACE(size.width());
        Install(PatternBitmap(size.width(), size.height()));
        EXPECT_EQ(Controls().pictureView->size(), size);
        EXPECT_TRUE(Working() == PatternBitmap(size.width(), size.height()));
        EXPECT_TRUE(Kept() == Working());
    }
}

TEST(Redrawn, CutsOffAndFillsWhite) {
    const Bitmap made = Redrawn(PatternBitmap(6, 2), 4, 3);
    ASSERT_EQ(made.Width(), 4);
    ASSERT_EQ(made.Height(), 3);
    EXPECT_EQ(PixelAt(made, 3, 1), (Bgr{3, 1, 10}));
    EXPECT_EQ(PixelAt(made, 2, 2), (Bgr{255, 255, 255}));
}

}  // namespace
