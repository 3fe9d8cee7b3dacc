#pragma once
// A picture's pixels: empty, or 24 bits a pixel (blue, green, red), each row's
// storage padded to a multiple of 4 bytes, row 0 at the top.
//
// Copies are by value but share their storage until one side writes through
// the mutable row access (copy on write). Sharing is by bands of rows (one row
// of a picture of ordinary width, a few rows of a narrow one), so a write
// copies only the band it lands in: Keep, Undo and thumbnails cost nothing,
// and a kept state costs only the rows in which it differs from the picture
// it was copied from. Every row is contiguous; a bitmap fresh from the
// constructor or a size change holds all its rows in one block, rowStride()
// apart, until a band is copied.
//
// Every block of row storage (RowStorage.h), a band's copy as much as a
// whole picture, is charged to the process's memory budget (MemoryBudget.h)
// while it lives: storage that does not fit fails with "Out of system
// resources" before it is allocated.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class Bitmap {
public:
    Bitmap() = default;
    // A white 24-bit bitmap of the given size (either side 0 gives an empty one).
    Bitmap(int width, int height);
    // A bitmap of the given size whose pixels are unspecified (row padding is
    // zero): for code that writes every pixel (decoders, resampling,
    // conversions), so memory is touched once.
    static Bitmap uninitialised(int width, int height);
    // Fails with "Out of system resources" unless a bitmap of the given size,
    // and `alsoNeeded` bytes besides, fit under the bitmap cap and in memory:
    // the cheap check a decoder makes before it starts any picture-sized work.
    static void ensureRoomFor(int width, int height, std::uint64_t alsoNeeded = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    // Size changes keep the pixels that stay inside the picture; new pixels are white.
    void setSize(int width, int height);

    // Bytes from one row's start to the next: width × 3 rounded up to 4.
    std::ptrdiff_t rowStride() const { return stride_; }
    static std::ptrdiff_t strideFor(int width);

    // Row access; fails with "Scan line index out of range" outside 0 … height − 1.
    // The mutable form first gives the row's band storage of its own.
    const std::uint8_t* constScanLine(int row) const {
        checkRow(row);
        return rowIn(row);
    }
    std::uint8_t* scanLine(int row);

    // Gives rows first … last − 1 (clipped to the picture) storage of their
    // own, asking the memory check once for all of them: for callers about to
    // write those rows, so that running out of memory fails before any pixel
    // changes.
    void detachRows(int first, int last);

    // Storage fresh from the system costs a page fault per page when first
    // written, more than copying rows into it. This prepares `bytes` of
    // storage now, its pages already touched (for a moment when the program
    // is idle), and the next detachRows that needs no more than that (and at
    // least half of it) takes it. Best effort: where the memory check refuses, nothing is prepared.
    static void prepareRowStorage(std::size_t bytes);

    // Whether every row of this bitmap is the same storage as other's row.
    bool sharesStorageWith(const Bitmap& other) const;
    // The rows first … last − 1 beyond which every row of this bitmap is the
    // same storage as other's row, so holds the same pixels: all rows when
    // the sizes differ, none (an empty range) when all are shared.
    struct RowRange {
        int first = 0;
        int last = 0;
    };
    RowRange rowsNotSharedWith(const Bitmap& other) const;
    // The bytes of pixel storage that the given bitmaps hold between them,
    // storage they share counted once.
    static std::size_t storageBytes(std::initializer_list<const Bitmap*> bitmaps);
    static std::size_t storageBytes(const std::vector<const Bitmap*>& bitmaps);

    // Pixel-for-pixel equality of size and colours (padding ignored).
    friend bool operator==(const Bitmap& a, const Bitmap& b);

private:
    struct Band;
    enum class Fill { KeepAndWhiten, None };
    static std::uint64_t cappedStorageBytes(int width, int height);
    void reallocate(int width, int height, Fill fill);
    void detachBand(std::size_t band);
    void checkRow(int row) const;
    std::uint8_t* rowIn(int row) const;
    int rowsInBand(std::size_t band) const;

    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
    int bandShift_ = 0;  // a band holds 2^bandShift_ rows (the last one fewer)
    std::vector<std::shared_ptr<Band>> bands_;
};
