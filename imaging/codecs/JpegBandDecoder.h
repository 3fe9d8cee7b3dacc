#pragma once
// One band of a picture's rows, decoded from coefficients that the file's
// own decoder has already entropy-decoded: a decompressor of its own, given a
// header that describes a picture as wide as the file's and as high as the
// band, with the file's quantisation tables, takes the band's blocks in place
// of entropy-decoded data and runs the library's inverse DCT, upsampling and
// colour conversion with the reader's settings (JpegDecoder.h). Bands decode
// on any thread, each into its own rows of the picture.
//
// The library's fancy upsampling of vertically subsampled colour (4:2:0,
// 4:4:0) blends each row with its neighbours, which at a picture's edge are
// copies of the edge row: a band therefore also holds the block row above
// and below its own (overlap) and drops their pixels, so that its own rows
// see the neighbours that the whole picture's decode sees. In those overlap
// rows only the subsampled components are transformed; the others are never
// looked at.
#include "imaging/codecs/JpegDecoder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class WorkProgress;

// What every band of one picture shares: the geometry of the file's scan and
// a header for a band of it.
struct JpegBandLayout {
    std::vector<std::uint8_t> header;  // SOI to SOS; the frame's height at heightAt
    std::size_t heightAt = 0;
    J_COLOR_SPACE jpegColorSpace = JCS_UNKNOWN;
    int screenBitsPerPixel = 24;
    JpegOutput output = JpegOutput::Bgr;
    JDIMENSION width = 0, height = 0;  // the picture's, in pixels
    JDIMENSION rows = 0;  // block rows (iMCU rows) of the picture
    JDIMENSION rowHeight = 0;  // pixel rows in one block row
    JDIMENSION mcusPerRow = 0;
    int blocksInMcu = 0;
    std::size_t rowBlocks = 0;  // blocks in one block row, in the scan's order
    // Whether a band needs the block rows above and below its own.
    bool overlaps = false;
    // Components at full vertical resolution: their overlap blocks are never used.
    bool fullHeight[MAX_COMPONENTS] = {};
    std::uint64_t decoderMemory = 0;  // a band decompressor's working memory
};

// The layout of a single-scan file whose decoder d has started
// (jpeg_start_decompress) with the reader's settings.
JpegBandLayout jpegBandLayout(const JpegDecoder& d, int screenBitsPerPixel);

// Block rows a band writes: `requested` when positive; otherwise enough for
// setting its decompressor up to cost little beside them, and for the
// overlap of overlapping bands to be a small share of their work.
JDIMENSION jpegBandRows(const JpegBandLayout& layout, int requested);

// Where a band's MCUs come from, one after the other in the scan's order.
class JpegMcuSource {
public:
    virtual ~JpegMcuSource() = default;
    // Fills the next MCU's blocks, which the library has cleared; false when
    // its data is not what it should be.
    virtual bool next(JBLOCKROW* blocks) = 0;
};

// One band: block rows first … first + count − 1, whose MCUs `source` gives
// from the first on. Rows keptFirst … keptEnd − 1 are the band's own; the
// others are its overlap.
struct JpegBand {
    JpegMcuSource* source = nullptr;
    JDIMENSION first = 0, count = 0;
    JDIMENSION keptFirst = 0, keptEnd = 0;
};

enum class JpegBandResult {
    Decoded,
    Stopped,  // stop was set or the work cancelled (looked at between rows)
    BadData,  // the source failed
};

// Decodes the band's own pixel rows into the picture's rows, row y at
// pixels + y × stride; fails with the library's Error. Some rows may be
// written when it does not return Decoded.
JpegBandResult decodeJpegBand(const JpegBandLayout& layout, const JpegBand& band, std::uint8_t* pixels,
                              std::ptrdiff_t stride, const std::atomic<bool>& stop, const WorkProgress* progress);
