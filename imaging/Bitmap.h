#pragma once
// A picture's pixels: empty, or 24 bits a pixel (blue, green, red), each row's
// storage padded to a multiple of 4 bytes, row 0 at the top.
//
// Copies are by value but share their storage until one side writes through
// the mutable row access (copy on write), so Keep, Undo and thumbnails cost
// nothing until a picture changes.
#include <cstddef>
#include <cstdint>
#include <memory>

class Bitmap {
public:
    Bitmap() = default;
    // A white 24-bit bitmap of the given size (either side 0 gives an empty one).
    Bitmap(int width, int height);
    // A bitmap of the given size whose pixels are unspecified (row padding is
    // zero): for decoders that write every pixel, so memory is touched once.
    static Bitmap Uninitialised(int width, int height);
    // Fails with "Out of system resources" unless a bitmap of the given size,
    // and `alsoNeeded` bytes besides, fit under the bitmap cap and in memory:
    // the cheap check a decoder makes before it starts any picture-sized work.
    static void EnsureRoomFor(int width, int height, std::uint64_t alsoNeeded = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    // Size changes keep the pixels that stay inside the picture; new pixels are white.
    void SetSize(int width, int height);

    // Bytes from one row's start to the next: width × 3 rounded up to 4.
    std::ptrdiff_t RowStride() const { return stride_; }
    static std::ptrdiff_t StrideFor(int width);

    // Row access; fails with "Scan line index out of range" outside 0 … height − 1.
    // The mutable form first gives this bitmap storage of its own.
    const std::uint8_t* ScanLine(int row) const;
    std::uint8_t* ScanLine(int row);

    // When the storage is shared, gives this bitmap storage of its own of the
    // same size whose pixels are unspecified: for callers that are about to
    // write every pixel and must not pay for a copy first.
    void DetachUninitialised();
    bool SharesStorageWith(const Bitmap& other) const;

    // Pixel-for-pixel equality of size and colours (padding ignored).
    friend bool operator==(const Bitmap& a, const Bitmap& b);

private:
    struct Storage;
    enum class Fill { KeepAndWhiten, None };
    void Reallocate(int width, int height, Fill fill);
    void Detach();
    void CheckRow(int row) const;

    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
    std::shared_ptr<Storage> storage_;
};
