#include "imaging/Bitmap.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Upper bound on one bitmap's pixel storage. Beyond it an allocation is refused
// up front: on Linux a huge allocation can succeed and then get the process
// killed when its pages are touched.
constexpr std::size_t kMaxBitmapBytes = std::size_t{3} << 30;  // 3 GiB
}  // namespace

struct Bitmap::Storage {
    explicit Storage(std::size_t size) : bytes(new std::uint8_t[size]), size(size) {}
    // Fresh storage of the given size, if the process can really get it;
    // running out of memory is reported as the program's out-of-resources
    // error rather than std::bad_alloc.
    static std::shared_ptr<Storage> Allocate(std::size_t size) {
        EnsureMemoryFor(size);
        try {
            return std::make_shared<Storage>(size);
        } catch (const std::bad_alloc&) {
            throw Error(kOutOfResources);
        }
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
};

Bitmap::Bitmap(int width, int height) { SetSize(width, height); }

std::ptrdiff_t Bitmap::StrideFor(int width) {
    return (static_cast<std::ptrdiff_t>(std::max(width, 0)) * 3 + 3) & ~std::ptrdiff_t{3};
}

void Bitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    Reallocate(width, height, true);
}

void Bitmap::Reallocate(int width, int height, bool keepPixels) {
    const std::ptrdiff_t stride = StrideFor(width);
    std::shared_ptr<Storage> fresh;
    if (width > 0 && height > 0) {
        const std::size_t rows = static_cast<std::size_t>(height);
        if (static_cast<std::size_t>(stride) > kMaxBitmapBytes / rows) throw Error(kOutOfResources);
        fresh = Storage::Allocate(static_cast<std::size_t>(stride) * rows);
        std::uint8_t* dst = fresh->bytes.get();
        const bool copyOld = keepPixels && storage_ && !Empty();
        const int keptRows = copyOld ? std::min(height, height_) : 0;
        const std::size_t keptBytes = copyOld ? static_cast<std::size_t>(std::min(width, width_)) * 3 : 0;
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = dst + r * stride;
            if (r < keptRows) {
                std::memcpy(row, storage_->bytes.get() + r * stride_, keptBytes);
                std::memset(row + keptBytes, 0xFF, static_cast<std::size_t>(stride) - keptBytes);
            } else {
                std::memset(row, 0xFF, static_cast<std::size_t>(stride));
            }
            // Padding bytes are zero, so rows can be written to files as they are.
            std::memset(row + static_cast<std::size_t>(width) * 3, 0,
                        static_cast<std::size_t>(stride) - static_cast<std::size_t>(width) * 3);
        }
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
    storage_ = std::move(fresh);
}

void Bitmap::CheckRow(int row) const {
    if (row < 0 || row >= height_ || !storage_) throw Error(kRowOutOfRange);
}

const std::uint8_t* Bitmap::ScanLine(int row) const {
    CheckRow(row);
    return storage_->bytes.get() + static_cast<std::ptrdiff_t>(row) * stride_;
}

std::uint8_t* Bitmap::ScanLine(int row) {
    CheckRow(row);
    Detach();
    return storage_->bytes.get() + static_cast<std::ptrdiff_t>(row) * stride_;
}

void Bitmap::Detach() {
    if (!storage_ || storage_.use_count() == 1) return;
    std::shared_ptr<Storage> own = Storage::Allocate(storage_->size);
    std::memcpy(own->bytes.get(), storage_->bytes.get(), storage_->size);
    storage_ = std::move(own);
}

void Bitmap::DetachUninitialised() {
    if (!storage_ || storage_.use_count() == 1) return;
    storage_ = Storage::Allocate(storage_->size);
    const std::size_t pixelBytes = static_cast<std::size_t>(width_) * 3;
    for (int r = 0; r < height_; ++r)
        std::memset(storage_->bytes.get() + r * stride_ + pixelBytes, 0,
                    static_cast<std::size_t>(stride_) - pixelBytes);
}

bool Bitmap::SharesStorageWith(const Bitmap& other) const { return storage_ && storage_ == other.storage_; }

bool operator==(const Bitmap& a, const Bitmap& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_) return false;
    if (a.Empty() || a.storage_ == b.storage_) return true;
    const std::size_t rowBytes = static_cast<std::size_t>(a.width_) * 3;
    for (int r = 0; r < a.height_; ++r)
        if (std::memcmp(a.ScanLine(r), b.ScanLine(r), rowBytes) != 0) return false;
    return true;
}
