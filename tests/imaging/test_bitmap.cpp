// The bitmap's value semantics, its row rules, size changes and what its
// storage costs.
#include "imaging/Bitmap.h"
#include "imaging/MemoryBudget.h"
#include "imaging/MemoryBudgetForTests.h"
#include "support/Errors.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

TEST(Bitmap, CopiesAreValuesEvenWhileTheyShareStorage) {
    Bitmap original = patternBitmap(5, 4);
    Bitmap copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));

    copy.scanLine(2)[3] = 0xAB;  // a write through the copy...
    EXPECT_EQ(pixelAt(original, 1, 2), (Bgr{1, 2, 15}));  // ...never shows in the original
    EXPECT_FALSE(copy.sharesStorageWith(original));

    Bitmap third = original;
    original.scanLine(0)[0] = 0x77;  // nor a write to the original in an earlier copy
    EXPECT_EQ(pixelAt(third, 0, 0).b, 0);
}

TEST(Bitmap, RowAccessOutsideThePictureFails) {
    Bitmap b(3, 2);
    const Bitmap& cb = b;
    for (int row : {-1, 2, 1000}) {
        SCOPED_TRACE(row);
        EXPECT_THAT([&] { b.scanLine(row); }, throwsError(ErrorKind::RowOutOfRange));
        EXPECT_THAT([&] { cb.constScanLine(row); }, throwsError(ErrorKind::RowOutOfRange));
    }
    EXPECT_THAT([] { Bitmap().scanLine(0); }, throwsError(ErrorKind::RowOutOfRange));
}

TEST(Bitmap, RowsArePaddedToFourBytesWithZeros) {
    struct Case {
        int width;
        std::ptrdiff_t stride;
    };
    for (Case c : {Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{5, 16}}) {
        // The bitmap without the white fill gets its block right after one
        // of the same size full of 0xFF was freed: its padding is zero anyway.
        auto dirty = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(c.stride) * 2);
        std::memset(dirty.get(), 0xFF, static_cast<std::size_t>(c.stride) * 2);
        dirty.reset();
        for (const Bitmap& b : {Bitmap::uninitialised(c.width, 2), Bitmap(c.width, 2)}) {
            EXPECT_EQ(b.rowStride(), c.stride) << c.width;
            EXPECT_EQ(b.constScanLine(1) - b.constScanLine(0), c.stride);
            for (int row : {0, 1})
                for (std::ptrdiff_t i = 3 * c.width; i < c.stride; ++i) EXPECT_EQ(b.constScanLine(row)[i], 0);
        }
    }
}

TEST(Bitmap, SizingGivesAWhitePicture) {
    Bitmap b;
    b.setSize(4, 0);
    EXPECT_TRUE(b.empty());  // 4 × 0 holds no pixels yet
    b.setSize(4, 3);
    ASSERT_EQ(b.width(), 4);
    ASSERT_EQ(b.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelAt(b, x, y), (Bgr{255, 255, 255}));
}

TEST(Bitmap, GrowingKeepsOldPixelsAndAddsWhite) {
    Bitmap b = patternBitmap(2, 2);
    b.setSize(3, 3);
    EXPECT_EQ(pixelAt(b, 1, 1), (Bgr{1, 1, 8}));
    EXPECT_EQ(pixelAt(b, 2, 1), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelAt(b, 0, 2), (Bgr{255, 255, 255}));
}

TEST(Bitmap, ImpossibleSizesFailWithOutOfResources) {
    Bitmap b;
    EXPECT_THAT([&] { b.setSize(2'000'000'000, 2'000'000'000); }, throwsError(ErrorKind::OutOfResources));
    EXPECT_TRUE(b.empty());  // the failed change left the bitmap as it was

    // The check a decoder makes first: the bitmap's own size against the cap,
    // and together with what else it needs against the memory there is.
    EXPECT_NO_THROW(Bitmap::ensureRoomFor(1000, 1000));
    for (const auto& [width, height, also] :
         {std::tuple{1'000'000'000, 2, std::uint64_t{0}}, std::tuple{10, 10, std::numeric_limits<std::uint64_t>::max()},
          std::tuple{0, 0, std::numeric_limits<std::uint64_t>::max() / 2}}) {
        SCOPED_TRACE(width);
        EXPECT_THAT([&] { Bitmap::ensureRoomFor(width, height, also); }, throwsError(ErrorKind::OutOfResources));
    }
}

TEST(Bitmap, AWriteCopiesOnlyTheRowsItLandsIn) {
    // 5500 pixels make a row of 16 500 bytes, shared on its own; 5 pixels make
    // rows of 16 bytes, shared in bands of up to 16 KiB.
    struct Case {
        int width, height, row;
        std::size_t copiedAtMost;
    };
    for (const Case c : {Case{5500, 40, 7, 16'500}, Case{5, 3000, 2000, 16 << 10}}) {
        SCOPED_TRACE(c.width);
        const Bitmap original = patternBitmap(c.width, c.height);
        const std::size_t picture = static_cast<std::size_t>(original.rowStride()) * c.height;
        EXPECT_EQ(Bitmap::storageBytes({&original}), picture);
        Bitmap copy = original;
        EXPECT_EQ(Bitmap::storageBytes({&original, &copy}), picture);  // nothing copied yet
        copy.scanLine(c.row)[0] = 0xAB;
        const std::size_t copied = Bitmap::storageBytes({&original, &copy}) - picture;
        EXPECT_GT(copied, 0u);
        EXPECT_LE(copied, c.copiedAtMost);
        EXPECT_EQ(pixelAt(original, 0, c.row).b, 0);
        EXPECT_EQ(pixelAt(copy, 0, c.row).b, 0xAB);
        EXPECT_EQ(pixelAt(copy, 1, c.row), pixelAt(original, 1, c.row));
        EXPECT_FALSE(copy == original);
        copy.scanLine(c.row)[0] = 0;
        EXPECT_TRUE(copy == original);
        // Writing the same rows again copies nothing more; other rows stay shared.
        copy.scanLine(c.row)[3] = 1;
        EXPECT_EQ(Bitmap::storageBytes({&original, &copy}) - picture, copied);
        EXPECT_EQ(std::as_const(copy).constScanLine(0), original.constScanLine(0));
    }
}

// Prepared storage goes to the next detach of at least half its size and at
// most all of it, with the rows' pixels, and only once.
TEST(Bitmap, PreparedRowStorageTakesTheNextDetachItFits) {
    const std::size_t row = 16'500;
    const Bitmap original = patternBitmap(5500, 40);
    Bitmap copy = original;
    Bitmap::prepareRowStorage(row * 10);
    copy.detachRows(0, 2);  // too few rows: fresh storage
    EXPECT_EQ(Bitmap::storageBytes({&original, &copy}), row * (40 + 2));
    copy.detachRows(10, 21);  // too many rows: fresh storage
    EXPECT_EQ(Bitmap::storageBytes({&original, &copy}), row * (40 + 2 + 11));
    copy.detachRows(21, 29);  // eight rows: the ten prepared ones
    EXPECT_EQ(Bitmap::storageBytes({&original, &copy}), row * (40 + 2 + 11 + 10));
    copy.detachRows(30, 38);  // taken already: fresh storage
    EXPECT_EQ(Bitmap::storageBytes({&original, &copy}), row * (40 + 2 + 11 + 10 + 8));
    EXPECT_TRUE(copy == original);
    for (int r : {21, 28}) EXPECT_NE(copy.constScanLine(r), original.constScanLine(r)) << r;
    EXPECT_EQ(std::as_const(copy).constScanLine(29), original.constScanLine(29));
}

TEST(Bitmap, DetachRowsCopiesOnlySharedRowsInRange) {
    const Bitmap original = patternBitmap(5500, 30);
    Bitmap copy = original;
    copy.detachRows(-5, 3);  // rows 0 … 2
    copy.detachRows(28, 100);  // rows 28, 29
    copy.detachRows(1, 2);  // already its own
    EXPECT_EQ(Bitmap::storageBytes({&original, &copy}), std::size_t{16'500} * (30 + 5));
    for (int row : {0, 2, 28, 29}) EXPECT_NE(copy.constScanLine(row), original.constScanLine(row)) << row;
    EXPECT_EQ(std::as_const(copy).constScanLine(3), original.constScanLine(3));
    EXPECT_TRUE(copy == original);
}

// Every block of row storage is charged to the memory budget while it lives,
// the rows a write copies as much as a whole picture, and a copy the check
// refuses fails before any pixel changes.
TEST(Bitmap, RowStorageIsChargedWhileItLives) {
    const MemoryBudget& budget = processMemoryBudget();
    const std::uint64_t before = budget.held();
    {
        const Bitmap original = patternBitmap(5500, 40);
        EXPECT_EQ(budget.held() - before, Bitmap::storageBytes({&original}));
        Bitmap copy = original;
        copy.detachRows(10, 13);
        copy.scanLine(30)[0] = 1;
        EXPECT_EQ(budget.held() - before, Bitmap::storageBytes({&original, &copy}));

        struct Bound {
            Bound() { setLargestCheckedBlock(1000); }
            ~Bound() { setLargestCheckedBlock(0); }
        } bound;
        for (auto write : {+[](Bitmap& b) { b.detachRows(0, 5); }, +[](Bitmap& b) { b.scanLine(20)[0] = 1; },
                           +[](Bitmap& b) { b.setSize(100, 100); }}) {
            EXPECT_THAT([&] { write(copy); }, throwsError(ErrorKind::OutOfResources));
        }
        EXPECT_EQ(copy.width(), 5500);
        EXPECT_EQ(std::as_const(copy).constScanLine(20), original.constScanLine(20));  // still shared, unchanged
        EXPECT_EQ(budget.held() - before, Bitmap::storageBytes({&original, &copy}));
    }
    EXPECT_EQ(budget.held(), before);
}
