// BMP encoding: always a plain 24-bit file with a 40-byte info header, the
// rows stored bottom row first, each padded with zeros to 4 bytes.
#include "imaging/codecs/BmpCodec.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"

#include <new>

namespace {

constexpr std::size_t kHeadersSize = 54;

void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteBmp(const Bitmap& picture, WorkProgress* progress) {
    const int width = picture.Empty() ? 0 : picture.Width();
    const int height = picture.Empty() ? 0 : picture.Height();
    const std::size_t rowLength = static_cast<std::size_t>(Bitmap::StrideFor(width));
    const std::size_t pixelBytes = rowLength * static_cast<std::size_t>(height);
    // The size fields are 32 bits; the bitmap's own cap keeps pictures below that.
    if (pixelBytes > 0xFFFFFFFFu - kHeadersSize) throw Error(kStreamWriteError);

    std::vector<std::uint8_t> file;
    try {
        file.reserve(kHeadersSize + pixelBytes);
    } catch (const std::bad_alloc&) {
        throw Error(kOutOfResources);
    }
    std::uint8_t header[kHeadersSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<std::uint32_t>(kHeadersSize + pixelBytes));
    Put32(header + 10, kHeadersSize);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<std::uint32_t>(width));
    Put32(header + 22, static_cast<std::uint32_t>(height));
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 34, static_cast<std::uint32_t>(pixelBytes));
    // Compression, densities and colour counts stay 0.
    file.insert(file.end(), header, header + kHeadersSize);

    // Appending into reserved space writes every byte once, with no zero fill first.
    const std::size_t usedBytes = static_cast<std::size_t>(width) * 3;
    for (int r = height - 1; r >= 0; --r) {
        const std::uint8_t* row = picture.ScanLine(r);
        file.insert(file.end(), row, row + usedBytes);
        file.insert(file.end(), rowLength - usedBytes, std::uint8_t{0});
        ReportProgress(progress, static_cast<std::uint64_t>(height - r), static_cast<std::uint64_t>(height));
    }
    return file;
}
