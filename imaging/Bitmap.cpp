/*
 * Implements copy-on-write pixel storage for Bitmap. reallocate lays out every row in one
 * RowStorage block, split into bands of 2^bandShift_ rows, and each band is held through a
 * shared_ptr that copies of the bitmap share. A write through scanLine or detachRows first copies
 * the shared bands it touches into storage of their own. sharesStorageWith, rowsNotSharedWith,
 * storageBytes and operator== compare band pointers, row addresses or block addresses, so shared
 * storage is recognised without reading pixels.
 */
#include "imaging/Bitmap.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/RowStorage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

namespace {
// Upper bound on one bitmap's pixel storage. Beyond it an allocation is refused
// up front: on Linux a huge allocation can succeed and then get the process
// killed when its pages are touched.
constexpr std::size_t kMaxBitmapBytes = std::size_t{3} << 30;  // 3 GiB
// Bands are at least this big (or the whole picture), so that a narrow
// picture's bookkeeping stays small next to its pixels.
constexpr std::ptrdiff_t kMinBandBytes = 16 << 10;
}  // namespace

// Consecutive rows of one bitmap: the unit of sharing between copies.
struct Bitmap::Band {
    // Keeps the whole block alive while any band points into it: after reallocate or detachRows,
    // several bands share one block.
    std::shared_ptr<RowStorage> block;
    std::uint8_t* rows;
};

namespace {
// Runs `make`, reporting running out of memory as the program's
// out-of-resources error rather than std::bad_alloc.
template <typename Make>
auto orOutOfResources(Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfResources);
    }
}
}  // namespace

Bitmap::Bitmap(int width, int height) { setSize(width, height); }

Bitmap Bitmap::uninitialised(int width, int height) {
    Bitmap b;
    b.reallocate(std::max(width, 0), std::max(height, 0), Fill::None);
    return b;
}

// Width 1001 gives a stride of 3004 bytes, so a height of 1000 gives 3,004,000 bytes.
std::uint64_t Bitmap::cappedStorageBytes(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t bytes = static_cast<std::uint64_t>(strideFor(width)) * static_cast<std::uint64_t>(height);
    if (bytes > kMaxBitmapBytes) throw Error(ErrorKind::OutOfResources);
    return bytes;
}

void Bitmap::ensureRoomFor(int width, int height, std::uint64_t alsoNeeded) {
    const std::uint64_t bytes = cappedStorageBytes(width, height);
    // Guards the sum against wrapping past the 64-bit maximum before it reaches the memory check.
    if (alsoNeeded > std::numeric_limits<std::uint64_t>::max() - bytes) throw Error(ErrorKind::OutOfResources);
    ensureMemoryFor(bytes + alsoNeeded);
}

// Each row takes 3 bytes per pixel, rounded up to a multiple of 4: width 5 gives 15 + 3 = 18,
// masked down to 16.
std::ptrdiff_t Bitmap::strideFor(int width) {
    return (static_cast<std::ptrdiff_t>(std::max(width, 0)) * 3 + 3) & ~std::ptrdiff_t{3};
}

void Bitmap::setSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An unchanged size keeps the current storage, and with it any sharing with copies.
    if (width == width_ && height == height_) return;
    reallocate(width, height, Fill::KeepAndWhiten);
}

// Every allocation happens before any member changes, so a throw leaves the old picture intact.
// The old bands are also still in place while their rows are copied.
void Bitmap::reallocate(int width, int height, Fill fill) {
    const std::ptrdiff_t stride = strideFor(width);
    std::vector<std::shared_ptr<Band>> bands;
    int shift = 0;
    if (width > 0 && height > 0) {
        const std::size_t size = cappedStorageBytes(width, height);  // the block checks the memory
        const std::size_t rows = static_cast<std::size_t>(height);
        while ((stride << shift) < kMinBandBytes && (1 << shift) < height) ++shift;
        // Rounds up: 100 rows in bands of 128 make one band.
        const std::size_t bandCount = (rows + (std::size_t{1} << shift) - 1) >> shift;
        std::shared_ptr<RowStorage> block;
        orOutOfResources([&] {
            block = std::make_shared<RowStorage>(size);
            bands.reserve(bandCount);
            for (std::size_t i = 0; i < bandCount; ++i)
                bands.push_back(std::make_shared<Band>(Band{block, block->bytes() + (i << shift) * stride}));
            return 0;
        });
        std::uint8_t* dst = block->bytes();
        const bool whiten = fill == Fill::KeepAndWhiten;
        const bool copyOld = whiten && !empty();
        // The kept part is the overlap of the old and new sizes; the rest of each kept row is
        // whitened.
        const int keptRows = copyOld ? std::min(height, height_) : 0;
        const std::size_t keptBytes = copyOld ? static_cast<std::size_t>(std::min(width, width_)) * 3 : 0;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = dst + r * stride;
            // With Fill::None, pixel bytes are left as allocated; only the padding below is
            // written.
            if (r < keptRows) {
                std::memcpy(row, rowIn(r), keptBytes);
                std::memset(row + keptBytes, 0xFF, rowBytes - keptBytes);
            } else if (whiten) {
                std::memset(row, 0xFF, rowBytes);
            }
            // Padding bytes are zero, so rows can be written to files as they are.
            std::memset(row + rowBytes, 0, static_cast<std::size_t>(stride) - rowBytes);
        }
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
    bandShift_ = shift;
    bands_ = std::move(bands);
}

void Bitmap::checkRow(int row) const {
    if (row < 0 || row >= height_ || bands_.empty()) throw Error(ErrorKind::RowOutOfRange);
}

// Has no bounds check; callers check the row first. With shift 3, row 13 is row 5 of band 1.
std::uint8_t* Bitmap::rowIn(int row) const {
    const Band& band = *bands_[static_cast<std::size_t>(row) >> bandShift_];
    return band.rows + static_cast<std::ptrdiff_t>(row & ((1 << bandShift_) - 1)) * stride_;
}

// Only the last band can be short: height 100 with shift 3 gives band 12 rows 96 to 99, so 4 rows.
int Bitmap::rowsInBand(std::size_t band) const {
    const std::size_t first = band << bandShift_;
    return static_cast<int>(
        std::min<std::size_t>(std::size_t{1} << bandShift_, static_cast<std::size_t>(height_) - first));
}

std::uint8_t* Bitmap::scanLine(int row) {
    checkRow(row);
    const std::size_t band = static_cast<std::size_t>(row) >> bandShift_;
    // A count above one means a copy of this bitmap holds the same Band, so the band is copied
    // before the write. Other bands stay shared.
    if (bands_[band].use_count() != 1) detachBand(band);
    return rowIn(row);
}

// The new block holds only this band. Other holders keep the old Band and, through it, the old
// block.
void Bitmap::detachBand(std::size_t band) {
    const std::size_t size = static_cast<std::size_t>(rowsInBand(band)) * static_cast<std::size_t>(stride_);
    std::shared_ptr<Band> own = orOutOfResources([&] {
        auto block = std::make_shared<RowStorage>(size);
        return std::make_shared<Band>(Band{block, block->bytes()});
    });
    std::memcpy(own->rows, bands_[band]->rows, size);
    bands_[band] = std::move(own);
}

// Sums the bytes of the shared bands in the range first, so a single allocation either succeeds or
// fails before any band changes.
void Bitmap::detachRows(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, height_);
    if (first >= last || bands_.empty()) return;
    const std::size_t from = static_cast<std::size_t>(first) >> bandShift_;
    const std::size_t to = static_cast<std::size_t>(last - 1) >> bandShift_;
    std::uint64_t needed = 0;
    for (std::size_t b = from; b <= to; ++b)
        if (bands_[b].use_count() != 1) needed += static_cast<std::uint64_t>(rowsInBand(b)) * stride_;
    // Every band in the range already has storage of its own, so nothing is allocated.
    if (needed == 0) return;
    // One block for all of them, checked as one, the prepared one where it
    // is big enough: a block of a few megabytes (the first pass after Keep
    // copies a strong lens's rows) lies on huge pages, which a fresh page at
    // a time would cost more than copying the rows.
    std::shared_ptr<RowStorage> block = RowStorage::takePrepared(static_cast<std::size_t>(needed));
    if (!block)
        block = orOutOfResources([&] { return std::make_shared<RowStorage>(static_cast<std::size_t>(needed)); });
    std::uint8_t* next = block->bytes();
    // Each shared band is copied into the next slice of the one block; bands already owned are
    // skipped, and no slice is reserved for them.
    for (std::size_t b = from; b <= to; ++b) {
        if (bands_[b].use_count() == 1) continue;
        const std::size_t size = static_cast<std::size_t>(rowsInBand(b)) * static_cast<std::size_t>(stride_);
        std::shared_ptr<Band> own = orOutOfResources([&] { return std::make_shared<Band>(Band{block, next}); });
        std::memcpy(own->rows, bands_[b]->rows, size);
        bands_[b] = std::move(own);
        next += size;
    }
}

void Bitmap::prepareRowStorage(std::size_t bytes) { RowStorage::prepare(bytes); }

// Compares the Band pointers one by one, so a single detached band makes the result false; an
// empty bitmap never shares.
bool Bitmap::sharesStorageWith(const Bitmap& other) const {
    return !bands_.empty() && width_ == other.width_ && height_ == other.height_ && bands_ == other.bands_;
}

// Trims shared rows from both ends only: with height 10 and rows 3 and 6 detached, the result is
// {3, 7}, even though rows 4 and 5 are shared.
Bitmap::RowRange Bitmap::rowsNotSharedWith(const Bitmap& other) const {
    if (empty() || width_ != other.width_ || height_ != other.height_ || stride_ != other.stride_) return {0, height_};
    const auto shared = [&](int row) { return rowIn(row) == other.rowIn(row); };
    int first = 0;
    while (first < height_ && shared(first)) ++first;
    int last = height_;
    while (last > first && shared(last - 1)) --last;
    return {first, last};
}

std::size_t Bitmap::storageBytes(std::initializer_list<const Bitmap*> bitmaps) {
    return storageBytes(std::vector<const Bitmap*>(bitmaps));
}

// Counts each block's full size once, even when only some of its bands are still referenced.
std::size_t Bitmap::storageBytes(const std::vector<const Bitmap*>& bitmaps) {
    std::unordered_set<const RowStorage*> seen;
    std::size_t bytes = 0;
    for (const Bitmap* bitmap : bitmaps)
        for (const auto& band : bitmap->bands_)
            if (seen.insert(band->block.get()).second) bytes += band->block->size();
    return bytes;
}

// Equal sizes give equal band layouts, because reallocate derives the shift from width and height
// alone and detaching keeps the layout. That is why a's bandShift_ also indexes b.
bool operator==(const Bitmap& a, const Bitmap& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_) return false;
    if (a.empty()) return true;
    const std::size_t rowBytes = static_cast<std::size_t>(a.width_) * 3;
    for (std::size_t band = 0; band < a.bands_.size(); ++band) {
        if (a.bands_[band] == b.bands_[band]) continue;  // the same storage
        const int first = static_cast<int>(band << a.bandShift_);
        for (int r = first; r < first + a.rowsInBand(band); ++r)
            if (std::memcmp(a.rowIn(r), b.rowIn(r), rowBytes) != 0) return false;
    }
    return true;
}
