// The bitmap's value semantics, its row rules, size changes and what its
// storage costs.
#include "imaging/Bitmap.h"
#include "imaging/MemoryBudget.h"
#include "support/Errors.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

TEST(Bitmap, CopiesAreValuesEvenWhileTheyShareStorage) {
    Bitmap original = PatternBitmap(5, 4);
    Bitmap copy = original;
    EXPECT_TRUE(copy.SharesStorageWith(original));

    copy.ScanLine(2)[3] = 0xAB;  // a write through the copy...
    EXPECT_EQ(PixelAt(original, 1, 2), (Bgr{1, 2, 15}));  // ...never shows in the original
    EXPECT_FALSE(copy.SharesStorageWith(original));

    Bitmap third = original;
    original.ScanLine(0)[0] = 0x77;  // nor a write to the original in an earlier copy
    EXPECT_EQ(PixelAt(third, 0, 0).b, 0);
}

TEST(Bitmap, RowAccessOutsideThePictureFails) {
    Bitmap b(3, 2);
    const Bitmap& cb = b;
    for (int row : {-1, 2, 1000}) {
        SCOPED_TRACE(row);
        EXPECT_THAT([&] { b.ScanLine(row); }, ThrowsError(ErrorKind::RowOutOfRange));
        EXPECT_THAT([&] { cb.ScanLine(row); }, ThrowsError(ErrorKind::RowOutOfRange));
    }
    EXPECT_THAT([] { Bitmap().ScanLine(0); }, ThrowsError(ErrorKind::RowOutOfRange));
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
        for (const Bitmap& b : {Bitmap::Uninitialised(c.width, 2), Bitmap(c.width, 2)}) {
            EXPECT_EQ(b.RowStride(), c.stride) << c.width;
            EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.stride);
            for (int row : {0, 1})
                for (std::ptrdiff_t i = 3 * c.width; i < c.stride; ++i) EXPECT_EQ(b.ScanLine(row)[i], 0);
        }
    }
}

TEST(Bitmap, SizingGivesAWhitePicture) {
    Bitmap b;
    b.SetSize(4, 0);
    EXPECT_TRUE(b.Empty());  // 4 × 0 holds no pixels yet
    b.SetSize(4, 3);
    ASSERT_EQ(b.Width(), 4);
    ASSERT_EQ(b.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(b, x, y), (Bgr{255, 255, 255}));
}

TEST(Bitmap, GrowingKeepsOldPixelsAndAddsWhite) {
    Bitmap b = PatternBitmap(2, 2);
    b.SetSize(3, 3);
    EXPECT_EQ(PixelAt(b, 1, 1), (Bgr{1, 1, 8}));
    EXPECT_EQ(PixelAt(b, 2, 1), (Bgr{255, 255, 255}));
    EXPECT_EQ(PixelAt(b, 0, 2), (Bgr{255, 255, 255}));
}

TEST(Bitmap, ImpossibleSizesFailWithOutOfResources) {
    Bitmap b;
    EXPECT_THAT([&] { b.SetSize(2'000'000'000, 2'000'000'000); }, ThrowsError(ErrorKind::OutOfResources));
    EXPECT_TRUE(b.Empty());  // the failed change left the bitmap as it was

    // The check a decoder makes first: the bitmap's own size against the cap,
    // and together with what else it needs against the memory there is.
    EXPECT_NO_THROW(Bitmap::EnsureRoomFor(1000, 1000));
    for (const auto& [width, height, also] :
         {std::tuple{1'000'000'000, 2, std::uint64_t{0}}, std::tuple{10, 10, std::numeric_limits<std::uint64_t>::max()},
          std::tuple{0, 0, std::numeric_limits<std::uint64_t>::max() / 2}}) {
        SCOPED_TRACE(width);
        EXPECT_THAT([&] { Bitmap::EnsureRoomFor(width, height, also); }, ThrowsError(ErrorKind::OutOfResources));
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
        const Bitmap original = PatternBitmap(c.width, c.height);
        const std::size_t picture = static_cast<std::size_t>(original.RowStride()) * c.height;
        EXPECT_EQ(Bitmap::StorageBytes({&original}), picture);
        Bitmap copy = original;
        EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}), picture);  // nothing copied yet
        copy.ScanLine(c.row)[0] = 0xAB;
        const std::size_t copied = Bitmap::StorageBytes({&original, &copy}) - picture;
        EXPECT_GT(copied, 0u);
        EXPECT_LE(copied, c.copiedAtMost);
        EXPECT_EQ(PixelAt(original, 0, c.row).b, 0);
        EXPECT_EQ(PixelAt(copy, 0, c.row).b, 0xAB);
        EXPECT_EQ(PixelAt(copy, 1, c.row), PixelAt(original, 1, c.row));
        EXPECT_FALSE(copy == original);
        copy.ScanLine(c.row)[0] = 0;
        EXPECT_TRUE(copy == original);
        // Writing the same rows again copies nothing more; other rows stay shared.
        copy.ScanLine(c.row)[3] = 1;
        EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}) - picture, copied);
        EXPECT_EQ(std::as_const(copy).ScanLine(0), original.ScanLine(0));
    }
}

// Prepared storage goes to the next detach of at least half its size and at
// most all of it, with the rows' pixels, and only once.
TEST(Bitmap, PreparedRowStorageTakesTheNextDetachItFits) {
    const std::size_t row = 16'500;
    const Bitmap original = PatternBitmap(5500, 40);
    Bitmap copy = original;
    Bitmap::PrepareRowStorage(row * 10);
    copy.DetachRows(0, 2);  // too few rows: fresh storage
    EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}), row * (40 + 2));
    copy.DetachRows(10, 21);  // too many rows: fresh storage
    EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}), row * (40 + 2 + 11));
    copy.DetachRows(21, 29);  // eight rows: the ten prepared ones
    EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}), row * (40 + 2 + 11 + 10));
    copy.DetachRows(30, 38);  // taken already: fresh storage
    EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}), row * (40 + 2 + 11 + 10 + 8));
    EXPECT_TRUE(copy == original);
    for (int r : {21, 28}) EXPECT_NE(copy.ScanLine(r), original.ScanLine(r)) << r;
    EXPECT_EQ(std::as_const(copy).ScanLine(29), original.ScanLine(29));
}

TEST(Bitmap, DetachRowsCopiesOnlySharedRowsInRange) {
    const Bitmap original = PatternBitmap(5500, 30);
    Bitmap copy = original;
    copy.DetachRows(-5, 3);  // rows 0 … 2
    copy.DetachRows(28, 100);  // rows 28, 29
    copy.DetachRows(1, 2);  // already its own
    EXPECT_EQ(Bitmap::StorageBytes({&original, &copy}), std::size_t{16'500} * (30 + 5));
    for (int row : {0, 2, 28, 29}) EXPECT_NE(copy.ScanLine(row), original.ScanLine(row)) << row;
    EXPECT_EQ(std::as_const(copy).ScanLine(3), original.ScanLine(3));
    EXPECT_TRUE(copy == original);
}

// Every block of row storage is charged to the memory budget while it lives,
// the rows a write copies as much as a whole picture, and a copy the check
// refuses fails before any pixel changes.
TEST(Bitmap, RowStorageIsChargedWhileItLives) {
    const MemoryBudget& budget = ProcessMemoryBudget();
    const std::uint64_t before = budget.Held();
    {
        const Bitmap original = PatternBitmap(5500, 40);
        EXPECT_EQ(budget.Held() - before, Bitmap::StorageBytes({&original}));
        Bitmap copy = original;
        copy.DetachRows(10, 13);
        copy.ScanLine(30)[0] = 1;
        EXPECT_EQ(budget.Held() - before, Bitmap::StorageBytes({&original, &copy}));

        struct Bound {
            Bound() { SetLargestCheckedBlock(1000); }
            ~Bound() { SetLargestCheckedBlock(0); }
        } bound;
        for (auto write : {+[](Bitmap& b) { b.DetachRows(0, 5); }, +[](Bitmap& b) { b.ScanLine(20)[0] = 1; },
                           +[](Bitmap& b) { b.SetSize(100, 100); }}) {
            EXPECT_THAT([&] { write(copy); }, ThrowsError(ErrorKind::OutOfResources));
        }
        EXPECT_EQ(copy.Width(), 5500);
        EXPECT_EQ(std::as_const(copy).ScanLine(20), original.ScanLine(20));  // still shared, unchanged
        EXPECT_EQ(budget.Held() - before, Bitmap::StorageBytes({&original, &copy}));
    }
    EXPECT_EQ(budget.Held(), before);
}
