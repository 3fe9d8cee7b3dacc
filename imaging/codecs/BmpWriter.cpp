// BMP encoding: always a plain 24-bit file with a 40-byte info header, the
// rows stored bottom row first, each padded with zeros to 4 bytes.
#include "imaging/codecs/BmpCodec.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHeadersSize = kBmpHeadersSize;

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file's layout for a picture; empty pictures give a file of headers only.
struct Layout {
    int width = 0;
    int height = 0;
    std::size_t rowLength = 0;  // padded
    std::size_t pixelBytes = 0;

    explicit Layout(const Bitmap& picture)
        : width(picture.empty() ? 0 : picture.width()), height(picture.empty() ? 0 : picture.height()),
          rowLength(static_cast<std::size_t>(Bitmap::strideFor(width))),
          pixelBytes(rowLength * static_cast<std::size_t>(height)) {
        // The size fields are 32 bits; the bitmap's own cap keeps pictures below that.
        if (pixelBytes > 0xFFFFFFFFu - kHeadersSize) throw Error(ErrorKind::StreamWrite);
    }
    std::size_t fileSize() const { return kHeadersSize + pixelBytes; }
};

std::array<std::uint8_t, kHeadersSize> headersOf(const Layout& layout) {
    std::array<std::uint8_t, kHeadersSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    put32(&header[2], static_cast<std::uint32_t>(layout.fileSize()));
    put32(&header[10], kHeadersSize);
    put32(&header[14], 40);
    put32(&header[18], static_cast<std::uint32_t>(layout.width));
    put32(&header[22], static_cast<std::uint32_t>(layout.height));
    put16(&header[26], 1);
    put16(&header[28], 24);
    put32(&header[34], static_cast<std::uint32_t>(layout.pixelBytes));
    // Compression, densities and colour counts stay 0.
    return header;
}

// Appends to a vector that has room for the whole file: every byte is written
// once, with no zero fill first.
class VectorSink : public ByteSink {
public:
    std::vector<std::uint8_t> bytes;
    void write(std::span<const std::span<const std::uint8_t>> pieces) override {
        for (const std::span<const std::uint8_t> piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
};

}  // namespace

void writeBmp(const Bitmap& picture, ByteSink& file, WorkProgress* progress) {
    const Layout layout(picture);
    const std::array<std::uint8_t, kHeadersSize> headers = headersOf(layout);
    // The rows go as they lie in the picture, each followed by its padding:
    // bands of about a megabyte, at most 1024 pieces each (the usual limit of
    // one vectored write), the first one led by the headers.
    static constexpr std::array<std::uint8_t, 3> kPadding{};
    const std::size_t usedBytes = static_cast<std::size_t>(layout.width) * 3;
    const std::span<const std::uint8_t> padding(kPadding.data(), layout.rowLength - usedBytes);
    constexpr std::size_t kBandBytes = std::size_t{1} << 20;
    constexpr std::size_t kMostPieces = 1024;
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(kMostPieces);
    pieces.emplace_back(headers);
    const auto total = static_cast<std::uint64_t>(layout.height);
    reportProgress(progress, 0, total);
    int row = layout.height - 1;
    do {
        std::size_t bytes = 0;
        for (; row >= 0 && bytes < kBandBytes && pieces.size() + 2 <= kMostPieces; --row) {
            pieces.emplace_back(picture.constScanLine(row), usedBytes);
            if (!padding.empty()) pieces.push_back(padding);
            bytes += layout.rowLength;
        }
        file.write(pieces);
        pieces.clear();
        reportProgress(progress, total - static_cast<std::uint64_t>(row + 1), total);
    } while (row >= 0);
}

std::vector<std::uint8_t> writeBmp(const Bitmap& picture, WorkProgress* progress) {
    const Layout layout(picture);
    VectorSink file;
    ensureMemoryFor(layout.fileSize());
    try {
        file.bytes.reserve(layout.fileSize());
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfResources);
    }
    writeBmp(picture, file, progress);
    return std::move(file.bytes);
}

std::uint64_t bmpFileSize(const Bitmap& picture) { return Layout(picture).fileSize(); }

void copyBmpBytes(const Bitmap& picture, std::uint64_t offset, std::span<std::uint8_t> into) {
    const Layout layout(picture);
    if (offset >= layout.fileSize()) return;
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), layout.fileSize() - offset)));
    std::size_t at = 0;
    if (offset < kHeadersSize) {
        const std::array<std::uint8_t, kHeadersSize> headers = headersOf(layout);
        at = std::min(into.size(), kHeadersSize - static_cast<std::size_t>(offset));
        std::memcpy(into.data(), headers.data() + offset, at);
        offset += at;
    }
    const std::size_t usedBytes = static_cast<std::size_t>(layout.width) * 3;
    while (at < into.size()) {
        // The file's row `fileRow` is the picture's row counted from the bottom.
        const std::uint64_t pixelOffset = offset - kHeadersSize;
        const auto fileRow = static_cast<int>(pixelOffset / layout.rowLength);
        const auto inRow = static_cast<std::size_t>(pixelOffset % layout.rowLength);
        const std::size_t take = std::min(into.size() - at, layout.rowLength - inRow);
        const std::uint8_t* row = picture.constScanLine(layout.height - 1 - fileRow);
        // The row's pixels, then zeros to its padded length.
        const std::size_t fromPixels = inRow < usedBytes ? std::min(take, usedBytes - inRow) : 0;
        std::memcpy(into.data() + at, row + inRow, fromPixels);
        std::memset(into.data() + at + fromPixels, 0, take - fromPixels);
        at += take;
        offset += take;
    }
}
