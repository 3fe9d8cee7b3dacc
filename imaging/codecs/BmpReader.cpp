// BMP decoding: OS/2 core headers and Windows info headers of every length,
// 1 to 32 bits a pixel, bit fields and run-length data, into a 24-bit bitmap.
//
// The same decoding for bytes in memory and for a file read piece by piece:
// the headers first, then the pixels in file order, through a window of at
// most a megabyte (uncompressed 24-bit rows go straight into the picture).
// Every read goes through bounds-checked helpers on the file's bytes; sizes
// from the headers are carried in 64 bits and never decide an allocation
// except through the bitmap itself, which refuses sizes beyond its cap and
// beyond the memory the process can get. Work and buffers beyond the bitmap
// grow with the bytes the file holds, not with the size its header claims.
#include "imaging/codecs/BmpCodec.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMasksSize = 12;
constexpr int kMaxPaletteEntries = 256;

struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};

std::uint16_t littleEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// What the headers say, reduced to what decoding needs.
struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;  // signed: negative means top row first
    int bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t headerSize = 0;
    bool core = false;
};

// Reads exactly out.size() bytes at offset: the headers and the colour table,
// which the checks before found inside the file. Short only when the file
// shrank since it was opened.
void readExactly(ByteSource& file, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::uint8_t* const place = out.data();
    if (file.readInto(offset, out.size(), {&place, 1}) != out.size()) throw Error(ErrorKind::StreamRead);
}

// The pixel data: a window on the file that reads as zeros past its end, as
// a file that ends early counts its missing bytes as 0. Bytes in memory are
// used where they lie; a file is read in windows of a bounded size as the
// decoding moves on, so that no buffer grows with the file.
class PixelData {
public:
    // Larger requests than this are not made: rows are decoded in pieces.
    static constexpr std::size_t kWindowBytes = std::size_t{1} << 20;

    PixelData(ByteSource& file, std::uint64_t start, std::uint64_t declaredLength) : file_(file), start_(start) {
        const std::uint64_t available = start < file.size() ? file.size() - start : 0;
        size_ = std::min(declaredLength, available);
        if (const std::uint8_t* all = size_ > 0 ? file.inPlace(start, size_) : nullptr) {
            window_ = all;
            windowLength_ = size_;
        }
    }
    ByteSource& file() const { return file_; }
    std::uint64_t start() const { return start_; }
    std::uint64_t size() const { return size_; }
    // The bytes [offset, offset + count) when all of them are present, else
    // nullptr; valid until the next call.
    const std::uint8_t* whole(std::uint64_t offset, std::uint64_t count) {
        if (offset > size_ || count > size_ - offset) return nullptr;
        if (!holds(offset, count)) load(offset, count);
        return holds(offset, count) ? window_ + (offset - windowOffset_) : nullptr;
    }
    // Copies [offset, offset + count) into out, zeros where the data end.
    void copyPadded(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
        std::size_t have = 0;
        if (offset < size_) {
            const std::uint64_t wanted = std::min<std::uint64_t>(count, size_ - offset);
            if (!holds(offset, wanted)) load(offset, wanted);
            if (offset >= windowOffset_ && offset - windowOffset_ < windowLength_)
                have = static_cast<std::size_t>(std::min(wanted, windowLength_ - (offset - windowOffset_)));
        }
        if (have) std::memcpy(out, window_ + (offset - windowOffset_), have);
        std::memset(out + have, 0, count - have);
    }
    std::uint8_t at(std::uint64_t offset) {
        if (offset >= size_) return 0;
        if (!holds(offset, 1)) load(offset, 1);
        return holds(offset, 1) ? window_[offset - windowOffset_] : 0;
    }

private:
    bool holds(std::uint64_t offset, std::uint64_t count) const {
        return offset >= windowOffset_ && offset - windowOffset_ <= windowLength_ &&
            count <= windowLength_ - (offset - windowOffset_);
    }
    // Reads the window from offset on: at least count bytes where the data
    // have them (count is never above kWindowBytes), else what there is.
    void load(std::uint64_t offset, std::uint64_t count) {
        const std::size_t length = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(count, kWindowBytes), size_ - offset));
        if (buffer_.size() < length) {
            ensureMemoryFor(length);
            try {
                buffer_.resize(length);
            } catch (const std::bad_alloc&) {
                throw Error(ErrorKind::OutOfResources);
            }
        }
        std::uint8_t* const place = buffer_.data();
        windowLength_ = 0;  // nothing held should the read fail
        window_ = place;
        windowOffset_ = offset;
        windowLength_ = file_.readInto(start_ + offset, length, {&place, 1});
    }

    ByteSource& file_;
    std::uint64_t start_;
    std::uint64_t size_ = 0;
    const std::uint8_t* window_ = nullptr;
    std::uint64_t windowOffset_ = 0;  // from start_
    std::uint64_t windowLength_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// One channel of a bit-field pixel: the masked bits scaled to 8 bits. Fewer
// than 8 bits widen by repeating their top bits (so full scale gives 255);
// more than 8 keep their top 8.
class Channel {
public:
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        bits_ = 32 - std::countl_zero(mask >> shift_);
        if (bits_ < 8) {
            const std::uint32_t levels = 1u << bits_;
            for (std::uint32_t v = 0; v < levels; ++v) widen_[v] = widen(v, bits_);
        }
    }
    // A missing channel (mask 0) reads widen_[0], which is 0.
    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask_) >> shift_;
        return bits_ < 8 ? widen_[v] : static_cast<std::uint8_t>(v >> (bits_ - 8));
    }

private:
    static std::uint8_t widen(std::uint32_t v, int bits) {
        std::uint32_t out = 0;
        int filled = 0;
        while (filled < 8) {
            const int shift = 8 - bits - filled;
            out |= shift >= 0 ? v << shift : v >> -shift;
            filled += bits;
        }
        return static_cast<std::uint8_t>(out);
    }
    std::uint32_t mask_;
    int shift_ = 0;
    int bits_ = 0;
    std::array<std::uint8_t, 128> widen_{};
};

struct Masks {
    std::uint32_t red, green, blue;
};

// The fields of the info header. `head` holds the file's first bytes, up to
// the first 40 of the info header; `fileSize` is the whole file's.
Header readHeader(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    Header h;
    if (fileSize < kFileHeaderSize + 4) throw Error(ErrorKind::BitmapNotValid);  // ends inside the info header
    h.headerSize = littleEndian32(&head[kFileHeaderSize]);
    if (h.headerSize == kCoreHeaderSize) {
        if (fileSize - kFileHeaderSize < kCoreHeaderSize) throw Error(ErrorKind::BitmapNotValid);
        const std::uint8_t* p = &head[kFileHeaderSize];
        h.core = true;
        h.width = littleEndian16(p + 4);
        h.height = littleEndian16(p + 6);
        if (littleEndian16(p + 8) != 1) throw Error(ErrorKind::BitmapNotValid);
        h.bitsPerPixel = littleEndian16(p + 10);
        return h;
    }
    // Headers shorter than a BITMAPINFOHEADER have no defined layout here.
    if (h.headerSize < kInfoHeaderSize || fileSize - kFileHeaderSize < h.headerSize)
        throw Error(ErrorKind::BitmapNotValid);
    const std::uint8_t* p = &head[kFileHeaderSize];
    h.width = static_cast<std::int32_t>(littleEndian32(p + 4));
    h.height = static_cast<std::int32_t>(littleEndian32(p + 8));
    if (littleEndian16(p + 12) != 1) throw Error(ErrorKind::BitmapNotValid);
    h.bitsPerPixel = littleEndian16(p + 14);
    h.compression = littleEndian32(p + 16);
    h.imageSize = littleEndian32(p + 20);
    h.coloursUsed = littleEndian32(p + 32);
    return h;
}

void validate(const Header& h) {
    switch (h.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: throw Error(ErrorKind::BitmapNotValid);
    }
    const bool compressionFits = h.compression == kBiRgb ||
        (h.compression == kBiBitfields && (h.bitsPerPixel == 16 || h.bitsPerPixel == 32)) ||
        (h.compression == kBiRle8 && h.bitsPerPixel == 8) || (h.compression == kBiRle4 && h.bitsPerPixel == 4);
    if (!compressionFits) throw Error(ErrorKind::BitmapNotValid);
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    if (h.width <= 0 || h.width > limit || h.height == 0 || h.height > limit || h.height < -limit)
        throw Error(ErrorKind::BitmapNotValid);
}

// Decodes the first `count` pixels of one row of uncompressed data. Indexes
// run in std::size_t: a row can be wider than an int's third.
class RowDecoder {
public:
    RowDecoder(const Header& h, const std::array<Bgr, kMaxPaletteEntries>& palette, const Masks& masks)
        : h_(h), palette_(palette), red_(masks.red), green_(masks.green), blue_(masks.blue) {}

    void decode(const std::uint8_t* src, std::size_t count, std::uint8_t* dst) const {
        switch (h_.bitsPerPixel) {
        case 1:
        case 4:
        case 8: indexed(src, count, dst); break;
        case 24: std::memcpy(dst, src, count * 3); break;
        case 16:
            for (std::size_t x = 0; x < count; ++x) split(littleEndian16(src + 2 * x), dst + 3 * x);
            break;
        case 32:
            if (h_.compression == kBiRgb) {
                for (std::size_t x = 0; x < count; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
            } else {
                for (std::size_t x = 0; x < count; ++x) split(littleEndian32(src + 4 * x), dst + 3 * x);
            }
            break;
        }
    }

    // The colour of a pixel whose bytes are all 0: what missing data show.
    Bgr zeroPixel() const { return h_.bitsPerPixel <= 8 ? palette_[0] : Bgr{}; }

private:
    // Palette indexes (1, 4 or 8 bits each, most significant first) as colours.
    void indexed(const std::uint8_t* src, std::size_t count, std::uint8_t* dst) const {
        const unsigned bits = static_cast<unsigned>(h_.bitsPerPixel);
        // 8, 2 or 1 indexes a byte: shifts and masks instead of divisions.
        const unsigned perByteShift = static_cast<unsigned>(std::countr_zero(8 / bits));
        const std::size_t lastInByte = (std::size_t{1} << perByteShift) - 1;
        const unsigned valueMask = (1u << bits) - 1;
        for (std::size_t x = 0; x < count; ++x) {
            const unsigned shift = 8 - bits * static_cast<unsigned>((x & lastInByte) + 1);
            const Bgr c = palette_[(src[x >> perByteShift] >> shift) & valueMask];
            dst[3 * x] = c.b;
            dst[3 * x + 1] = c.g;
            dst[3 * x + 2] = c.r;
        }
    }
    void split(std::uint32_t v, std::uint8_t* dst) const {
        dst[0] = blue_(v);
        dst[1] = green_(v);
        dst[2] = red_(v);
    }

    const Header& h_;
    const std::array<Bgr, kMaxPaletteEntries>& palette_;
    const Channel red_, green_, blue_;
};

void fillPixels(std::uint8_t* dst, std::size_t count, Bgr colour) {
    if (colour.b == colour.g && colour.g == colour.r) {  // black above all: missing data
        std::memset(dst, colour.b, count * 3);
        return;
    }
    for (std::size_t x = 0; x < count; ++x) {
        dst[3 * x] = colour.b;
        dst[3 * x + 1] = colour.g;
        dst[3 * x + 2] = colour.r;
    }
}

// Writes every pixel of `out` once. Rows that the data cover only in part, or
// not at all, decode what is there and show the rest as pixels of value 0;
// the buffer for such a row holds only the bytes present (plus one pixel's
// worth of zeros), so its size is bounded by the file, not by the row. Rows
// are decoded in pieces no longer than a window of the data.
void decodeRows(const Header& h, PixelData& data, const std::array<Bgr, kMaxPaletteEntries>& palette,
                const Masks& masks, Bitmap& out, WorkProgress* progress) {
    const std::size_t width = static_cast<std::size_t>(out.width());
    const int height = out.height();
    const bool bottomUp = h.height > 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(h.bitsPerPixel);
    const std::uint64_t rowLength = (width * bits + 31) / 32 * 4;
    // A whole number of bytes, and of pixels of every depth.
    const std::size_t piecePixels = static_cast<std::size_t>(PixelData::kWindowBytes * 8 / bits) & ~std::size_t{7};
    const RowDecoder decoder(h, palette, masks);
    std::vector<std::uint8_t> partial;
    const std::uint8_t* missingRow = nullptr;  // the first row with no data: every later one is the same
    for (int r = 0; r < height; ++r) {
        std::uint8_t* dst = out.scanLine(bottomUp ? height - 1 - r : r);
        const std::uint64_t offset = static_cast<std::uint64_t>(r) * rowLength;
        const std::uint64_t present = offset < data.size() ? data.size() - offset : 0;
        if (present == 0 && missingRow) {
            std::memcpy(dst, missingRow, width * 3);
        } else if (present == 0) {
            fillPixels(dst, width, decoder.zeroPixel());
            missingRow = dst;
        } else {
            for (std::size_t x = 0; x < width; x += piecePixels) {
                const std::size_t count = std::min(piecePixels, width - x);
                const std::uint64_t pieceOffset = offset + x * bits / 8;
                const std::uint64_t pieceBytes = (count * bits + 7) / 8;
                if (const std::uint8_t* src = data.whole(pieceOffset, pieceBytes)) {
                    decoder.decode(src, count, dst + 3 * x);
                    continue;
                }
                const std::uint64_t left = pieceOffset < data.size() ? data.size() - pieceOffset : 0;
                const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, left + 4));
                ensureMemoryFor(buffered);
                partial.resize(buffered);  // copyPadded writes every byte
                data.copyPadded(pieceOffset, partial.data(), partial.size());
                const std::size_t decoded =
                    static_cast<std::size_t>(std::min<std::uint64_t>(count, buffered * 8 / bits));
                decoder.decode(partial.data(), decoded, dst + 3 * x);
                fillPixels(dst + 3 * (x + decoded), width - x - decoded, decoder.zeroPixel());
                break;
            }
        }
        reportProgress(progress, static_cast<std::uint64_t>(r) + 1, static_cast<std::uint64_t>(height));
    }
}

// Uncompressed 24-bit rows are the picture's own rows, padding included: read
// straight into it, a band of rows at a time, with no copy between. Missing
// bytes are 0 (black); the padding is set to 0 whatever the file holds there.
void readRowsStraight(const Header& h, PixelData& data, Bitmap& out, WorkProgress* progress) {
    const int height = out.height();
    const bool bottomUp = h.height > 0;
    const std::size_t rowLength = static_cast<std::size_t>(out.rowStride());
    const std::size_t pixelBytes = static_cast<std::size_t>(out.width()) * 3;
    // Bands of about a megabyte, each one read by one call where the file
    // allows it (at most 1024 places, the usual limit of one vectored read).
    constexpr std::size_t kBandBytes = std::size_t{1} << 20;
    constexpr std::size_t kMostRows = 1024;
    const std::size_t bandRows = std::clamp<std::size_t>(kBandBytes / rowLength, 1, kMostRows);
    std::vector<std::uint8_t*> rows;
    rows.reserve(bandRows);
    reportProgress(progress, 0, static_cast<std::uint64_t>(height));
    for (int first = 0; first < height;) {
        const int last = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(height), first + bandRows));
        rows.clear();
        for (int r = first; r < last; ++r) rows.push_back(out.scanLine(bottomUp ? height - 1 - r : r));
        // Only bytes inside the data are asked for: whole rows, then what
        // there is of the row in which the data end.
        const std::uint64_t offset = static_cast<std::uint64_t>(first) * rowLength;
        const std::uint64_t present = offset < data.size() ? data.size() - offset : 0;
        const std::size_t wholeRows =
            static_cast<std::size_t>(std::min<std::uint64_t>(rows.size(), present / rowLength));
        std::uint64_t got = 0;
        if (wholeRows > 0)
            got = data.file().readInto(data.start() + offset, rowLength, std::span(rows.data(), wholeRows));
        if (wholeRows < rows.size() && present % rowLength != 0 && got == wholeRows * rowLength) {
            got += data.file().readInto(data.start() + offset + got, static_cast<std::size_t>(present % rowLength),
                                        std::span(rows.data() + wholeRows, 1));
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::uint64_t rowStart = std::uint64_t{i} * rowLength;
            const std::size_t have =
                got > rowStart ? static_cast<std::size_t>(std::min<std::uint64_t>(got - rowStart, rowLength)) : 0;
            std::memset(rows[i] + std::min(have, pixelBytes), 0, rowLength - std::min(have, pixelBytes));
        }
        first = last;
        reportProgress(progress, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(height));
    }
}

// Expands BI_RLE8 / BI_RLE4 data. Pixels that the data skip keep colour 0 of
// the table; runs past a row's end or the picture's end are clipped.
void decodeRunLength(const Header& h, PixelData& data, const std::array<Bgr, kMaxPaletteEntries>& palette, Bitmap& out,
                     WorkProgress* progress) {
    const std::int64_t width = out.width();
    const std::int64_t height = out.height();
    const bool bottomUp = h.height > 0;
    const bool four = h.compression == kBiRle4;

    for (int r = 0; r < height; ++r) fillPixels(out.scanLine(r), static_cast<std::size_t>(width), palette[0]);

    std::int64_t x = 0, y = 0;  // y counts rows in file order
    std::uint8_t* row = height > 0 ? out.scanLine(bottomUp ? static_cast<int>(height - 1) : 0) : nullptr;
    auto moveTo = [&](std::int64_t newY) {
        reportProgress(progress, static_cast<std::uint64_t>(std::min(newY, height)),
                       static_cast<std::uint64_t>(height));
        y = newY;
        row = y < height ? out.scanLine(static_cast<int>(bottomUp ? height - 1 - y : y)) : nullptr;
    };
    // Only called inside the picture: runs are clipped to the row before.
    auto put = [&](unsigned index) {
        assert(row && x < width);
        const Bgr c = palette[index];
        row[3 * x] = c.b;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.r;
        ++x;
    };

    std::uint64_t pos = 0;
    const std::uint64_t end = data.size();
    while (pos + 1 < end && y < height) {
        const unsigned count = data.at(pos);
        const unsigned value = data.at(pos + 1);
        pos += 2;
        if (count > 0) {  // encoded run
            const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(width - x, 0));
            for (std::int64_t i = 0; i < n; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            x += count - n;
        } else if (value == 0) {  // end of line
            x = 0;
            moveTo(y + 1);
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // delta
            x += data.at(pos);
            const std::int64_t dy = data.at(pos + 1);
            pos += 2;
            if (dy) moveTo(y + dy);
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::uint64_t bytes = four ? (value + 1) / 2 : value;
            for (unsigned i = 0; i < value; ++i) {
                if (x >= width) {
                    x += value - i;
                    break;
                }
                const unsigned byte = data.at(pos + (four ? i / 2 : i));
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            pos += bytes + (bytes & 1);
        }
    }
}

// Bytes in memory as a source.
class SpanSource : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::uint8_t* inPlace(std::uint64_t offset, std::uint64_t count) const override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return nullptr;
        return bytes_.data() + offset;
    }
    std::uint64_t readInto(std::uint64_t offset, std::size_t length, std::span<std::uint8_t* const> places) override {
        std::uint64_t done = 0;
        for (std::uint8_t* place : places) {
            if (offset >= bytes_.size()) break;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
            std::memcpy(place, bytes_.data() + offset, n);
            offset += n;
            done += n;
        }
        return done;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

Bitmap readBmp(std::span<const std::uint8_t> file, WorkProgress* progress) {
    SpanSource source(file);
    return readBmp(source, progress);
}

Bitmap readBmp(ByteSource& file, WorkProgress* progress) {
    const std::uint64_t fileSize = file.size();
    // An empty file is no picture, however it came to be empty.
    if (fileSize == 0) throw Error(ErrorKind::BitmapNotValid);
    if (fileSize < kFileHeaderSize) throw Error(ErrorKind::StreamRead);
    // The headers come first and decide everything else: a file that is no
    // BMP is refused here, whatever its size, before anything more is read.
    std::array<std::uint8_t, kFileHeaderSize + kInfoHeaderSize> headBytes{};
    const std::span<std::uint8_t> head(headBytes.data(), std::min<std::uint64_t>(fileSize, headBytes.size()));
    readExactly(file, 0, head);
    if (head[0] != 'B' || head[1] != 'M') throw Error(ErrorKind::BitmapNotValid);
    const std::uint32_t pixelOffset = littleEndian32(&head[10]);

    const Header h = readHeader(head, fileSize);
    validate(h);

    // Channel masks: inside a header longer than 40 bytes, else after it.
    std::uint64_t pos = kFileHeaderSize + h.headerSize;
    Masks masks = h.bitsPerPixel == 16 ? Masks{0x7C00, 0x03E0, 0x001F} : Masks{0xFF0000, 0x00FF00, 0x0000FF};
    if (h.compression == kBiBitfields) {
        std::uint64_t at = kFileHeaderSize + kInfoHeaderSize;
        if (h.headerSize < kInfoHeaderSize + kMasksSize) {
            at = pos;
            pos += kMasksSize;
        }
        if (at + kMasksSize > fileSize) throw Error(ErrorKind::StreamRead);
        std::array<std::uint8_t, kMasksSize> m;
        readExactly(file, at, m);
        masks = {littleEndian32(m.data()), littleEndian32(m.data() + 4), littleEndian32(m.data() + 8)};
    }

    // Colour table: its length from the colours-used field, or the full
    // table for indexed pixels; entries beyond 256 are skipped. A core header
    // has no colours-used field: when the file's pixel offset points inside
    // the full table, the writer stored a shorter one, which ends there.
    std::array<Bgr, kMaxPaletteEntries> palette{};
    const std::uint64_t entrySize = h.core ? 3 : 4;
    std::uint64_t entries = h.core ? 0 : h.coloursUsed;
    if (entries == 0 && h.bitsPerPixel <= 8) entries = std::uint64_t{1} << h.bitsPerPixel;
    if (h.core && pixelOffset >= pos && pixelOffset < pos + entries * entrySize)
        entries = (pixelOffset - pos) / entrySize;
    if (pos + entries * entrySize > fileSize) throw Error(ErrorKind::StreamRead);
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(entries, kMaxPaletteEntries));
    std::array<std::uint8_t, kMaxPaletteEntries * 4> table;
    readExactly(file, pos, std::span(table.data(), kept * entrySize));
    for (std::size_t i = 0; i < kept; ++i) {
        const std::uint8_t* e = &table[i * entrySize];
        palette[i] = {e[0], e[1], e[2]};
    }
    pos += entries * entrySize;

    // The pixels start right after the colour table, unless the file header
    // points further on (files may leave a gap before their pixels).
    if (pixelOffset >= pos && pixelOffset < fileSize) pos = pixelOffset;

    const std::uint64_t rows = static_cast<std::uint64_t>(h.height < 0 ? -h.height : h.height);
    const std::uint64_t rowLength = (static_cast<std::uint64_t>(h.width) * h.bitsPerPixel + 31) / 32 * 4;
    // Uncompressed rows run for rows × row length whatever the image-size
    // field says (some writers leave out the row padding there); only
    // run-length data are bounded by it.
    const bool runLength = h.compression == kBiRle8 || h.compression == kBiRle4;
    const std::uint64_t length = runLength && h.imageSize ? h.imageSize : rows * rowLength;
    PixelData data(file, pos, length);

    // Every pixel is written below, so the bitmap is not filled first.
    Bitmap out = Bitmap::uninitialised(static_cast<int>(h.width), static_cast<int>(rows));
    if (runLength)
        decodeRunLength(h, data, palette, out, progress);
    else if (h.bitsPerPixel == 24)
        readRowsStraight(h, data, out, progress);
    else
        decodeRows(h, data, palette, masks, out, progress);
    return out;
}
