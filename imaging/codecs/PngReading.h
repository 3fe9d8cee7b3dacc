#pragma once
// The two ways a PNG file is decoded, behind readPng and PngStreamDecoder:
// - the fast way, for the files other programs put on the clipboard (8-bit
//   RGB or RGBA, not interlaced, no tRNS, every chunk sound): the chunks read
//   here, the image data inflated by ISA-L as the bytes arrive, the rows
//   unfiltered and converted on the reading thread while another inflates
//   ahead and a third touches the picture's pages ahead of both;
// - libpng, for every other file, and for any file the fast way finds
//   anything wrong or unusual in, so that what a damaged file gives (its
//   pixels or its message) is always libpng's.
// The fast way takes a file only when libpng would read it without a
// complaint, and then gives libpng's pixels.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace png_reading {

// Decodes the file, whose bytes are the pieces in order, through libpng.
Bitmap readWithLibpng(std::span<const std::span<const std::uint8_t>> pieces, WorkProgress* progress);

// The most memory besides the picture that libpng's decoding takes (its row
// and previous row, and the reader's, each at most 8 bytes a pixel): the
// memory check asks for it with the picture, whichever way decodes.
constexpr std::uint64_t rowBuffersBytes(std::uint32_t width) { return 3 * (8 * std::uint64_t{width} + 64); }

// Deflate makes at most 1032 bytes of each byte (a 258-byte match in two
// bits): a file whose bytes from the first IDAT chunk's data on cannot hold
// the picture's filtered rows is refused before the picture is allocated.
constexpr bool canHold(std::uint64_t filteredBytes, std::uint64_t bytesLeft) {
    return filteredBytes <= 1032 * bytesLeft;
}

// Where the fast way takes the file's bytes from, in order. Its methods are
// called from the decoding thread only (one thread at a time).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The bytes after those taken so far, at most `most` (at least 1),
    // waiting for them if none have arrived yet; empty once the file has
    // ended, or the decode is to stop.
    virtual std::span<const std::uint8_t> take(std::size_t most) = 0;
    // Waits until the file holds at least `bytes` bytes in all, or has
    // ended: whether it does.
    virtual bool holdsAtLeast(std::uint64_t bytes) = 0;
};

// Told of each row finished (done of total); false stops the decode, which
// then throws WorkCancelled.
using RowReport = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The fast way: the picture, or nothing when the file is not one it takes
// (the caller then decodes the whole file with libpng). `threads` is how
// many threads it may keep busy, the calling one included: 1 does all on
// the calling thread; 2 inflates on a thread of its own; 3 and more also
// touch the picture's pages ahead. Fails as libpng's way fails for a size
// too large for memory or a file too short for its picture, before the
// picture is allocated; throws WorkCancelled when `report` says stop.
std::optional<Bitmap> readFast(ByteSource& source, int threads, const RowReport& report);

// The threads the fast way uses when told 0.
int defaultThreads();

}  // namespace png_reading
