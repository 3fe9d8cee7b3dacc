#include "imaging/codecs/JpegBandDecoder.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegInternals.h"

#include <jerror.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRowsPerCall = 16;

// Where each of a block's 64 coefficients goes in a quantisation table
// segment, which lists them in zigzag order.
constexpr int kNaturalOrder[DCTSIZE2] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A sequential Huffman-coded header for the scan's components, each with the
// quantisation table the file's decoder uses for it. The entropy-coded data
// never gets read (the band's blocks take its place), so the library's
// standard Huffman tables serve, and the colour space is set after reading.
std::vector<std::uint8_t> bandHeader(const jpeg_decompress_struct& source, std::size_t& heightAt) {
    std::vector<std::uint8_t> h = {0xFF, 0xD8};
    for (int c = 0; c < source.num_components; ++c) {
        const JQUANT_TBL& table = *source.comp_info[c].quant_table;
        const bool wide =
            std::any_of(std::begin(table.quantval), std::end(table.quantval), [](UINT16 q) { return q > 255; });
        h.insert(h.end(), {0xFF, 0xDB});
        put16(h, 2 + 1 + DCTSIZE2 * (wide ? 2 : 1));
        h.push_back(static_cast<std::uint8_t>((wide ? 0x10 : 0x00) | c));
        for (const int at : kNaturalOrder) {
            if (wide) h.push_back(static_cast<std::uint8_t>(table.quantval[at] >> 8));
            h.push_back(static_cast<std::uint8_t>(table.quantval[at] & 0xFF));
        }
    }
    h.insert(h.end(), {0xFF, 0xC1});  // extended sequential, Huffman
    put16(h, 8 + 3 * static_cast<unsigned>(source.num_components));
    h.push_back(8);
    heightAt = h.size();
    put16(h, 0);
    put16(h, source.image_width);
    h.push_back(static_cast<std::uint8_t>(source.num_components));
    for (int c = 0; c < source.num_components; ++c) {
        const jpeg_component_info& comp = source.comp_info[c];
        h.push_back(static_cast<std::uint8_t>(c + 1));
        h.push_back(static_cast<std::uint8_t>(comp.h_samp_factor << 4 | comp.v_samp_factor));
        h.push_back(static_cast<std::uint8_t>(c));
    }
    // The components in the scan's order, which is the order of the blocks.
    h.insert(h.end(), {0xFF, 0xDA});
    put16(h, 6 + 2 * static_cast<unsigned>(source.comps_in_scan));
    h.push_back(static_cast<std::uint8_t>(source.comps_in_scan));
    for (int i = 0; i < source.comps_in_scan; ++i) {
        h.push_back(static_cast<std::uint8_t>(source.cur_comp_info[i]->component_index + 1));
        h.push_back(0x00);
    }
    h.insert(h.end(), {0, 63, 0});
    return h;
}

// What a band decompressor's client_data points to: where its blocks come
// from, and when to stop.
struct BandFeed {
    JpegMcuSource* source;
    JDIMENSION rowCount;
    JDIMENSION keptFirst, keptEnd;  // relative to rows[0]
    JDIMENSION mcusPerRow;
    int blocksInMcu;
    JDIMENSION row = 0, mcu = 0;
    const bool* fullHeight;
    inverse_DCT_method_ptr transforms[MAX_COMPONENTS] = {};
    const std::atomic<bool>* stop;
    const WorkProgress* progress;
    bool stopped = false;
    bool badData = false;
};

void skipBlock(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION) {}

void skipConversion(j_decompress_ptr, JSAMPIMAGE, JDIMENSION, JSAMPARRAY, int) {}

// Takes the entropy decoder's place: hands over the band's next MCU.
boolean feedMcu(j_decompress_ptr cinfo, JBLOCKROW* mcu) {
    auto& feed = *static_cast<BandFeed*>(cinfo->client_data);
    if (feed.row >= feed.rowCount) return TRUE;  // never asked for; left as the library cleared it
    if (feed.mcu == 0) {
        // The library looks its transforms up for every MCU: overlap rows
        // skip the components whose overlap pixels no kept row uses.
        const bool overlap = feed.row < feed.keptFirst || feed.row >= feed.keptEnd;
        for (int c = 0; c < cinfo->num_components; ++c)
            cinfo->idct->inverse_DCT[c] = overlap && feed.fullHeight[c] ? skipBlock : feed.transforms[c];
    }
    if (!feed.source->next(mcu)) {
        feed.badData = true;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    if (++feed.mcu == feed.mcusPerRow) {
        feed.mcu = 0;
        ++feed.row;
    }
    return TRUE;
}

// Called between calls for rows: stops the band once it is to stop.
void watchStop(j_common_ptr cinfo) {
    auto& feed = *static_cast<BandFeed*>(cinfo->client_data);
    if (feed.stop->load(std::memory_order_relaxed) || (feed.progress && feed.progress->cancelled())) {
        feed.stopped = true;
        (*cinfo->err->error_exit)(cinfo);
    }
}

struct BandDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    jpeg_progress_mgr monitor;

    BandDecoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&monitor, 0, sizeof monitor);
        cinfo.err = initJpegErrors(&err);
    }
    ~BandDecoder() { jpeg_destroy_decompress(&cinfo); }
    BandDecoder(const BandDecoder&) = delete;
    BandDecoder& operator=(const BandDecoder&) = delete;
};

// Whether the band decompressor sees the scan as the file's decoder does.
bool matchesLayout(const jpeg_decompress_struct& c, const JpegBandLayout& layout, JDIMENSION rows) {
    return c.output_width == layout.width && c.MCUs_per_row == layout.mcusPerRow &&
        c.blocks_in_MCU == layout.blocksInMcu && c.total_iMCU_rows == rows &&
        static_cast<JDIMENSION>(c.max_v_samp_factor * DCTSIZE) == layout.rowHeight;
}

// Sets the band decompressor up and decodes its rows. No C++ object with a
// destructor lives here: a library error jumps back to the setjmp.
bool decode(BandDecoder& b, BandFeed& feed, const JpegBandLayout& layout, const std::uint8_t* header,
            std::size_t headerSize, JDIMENSION discard, JDIMENSION keep, std::uint8_t* pixels, std::ptrdiff_t stride,
            bool& mismatch) {
    if (setjmp(b.err.jump)) return false;
    jpeg_decompress_struct& c = b.cinfo;
    jpeg_create_decompress(&c);
    c.client_data = &feed;
    b.monitor.progress_monitor = watchStop;
    c.progress = &b.monitor;
    jpeg_mem_src(&c, header, static_cast<unsigned long>(headerSize));
    jpeg_read_header(&c, FALSE);
    c.jpeg_color_space = layout.jpegColorSpace;
    applyJpegReaderSettings(c, layout.screenBitsPerPixel);
    jpeg_start_decompress(&c);
    if (!matchesLayout(c, layout, feed.rowCount)) {
        mismatch = true;
        return false;
    }
    std::copy(std::begin(c.idct->inverse_DCT), std::end(c.idct->inverse_DCT), std::begin(feed.transforms));
    c.entropy->decode_mcu = feedMcu;

    const JDIMENSION samples = c.output_width * static_cast<JDIMENSION>(c.output_components);
    JSAMPARRAY scratch = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, samples, kRowsPerCall);
    // The overlap's pixels are dropped unconverted, as the library itself
    // skips rows.
    const auto convert = c.cconvert->color_convert;
    c.cconvert->color_convert = skipConversion;
    while (c.output_scanline < discard)
        jpeg_read_scanlines(&c, scratch, std::min<JDIMENSION>(kRowsPerCall, discard - c.output_scanline));
    c.cconvert->color_convert = convert;

    JSAMPROW rows[kRowsPerCall];
    const bool direct = layout.output == JpegOutput::Bgr;
    while (c.output_scanline < discard + keep) {
        const JDIMENSION first = c.output_scanline - discard;
        const JDIMENSION wanted = std::min<JDIMENSION>(kRowsPerCall, keep - first);
        for (JDIMENSION i = 0; i < wanted; ++i)
            rows[i] = direct ? pixels + static_cast<std::ptrdiff_t>(first + i) * stride : scratch[i];
        const JDIMENSION got = jpeg_read_scanlines(&c, rows, wanted);
        if (!direct)
            for (JDIMENSION i = 0; i < got; ++i)
                convertJpegRow(c, layout.output, scratch[i], pixels + static_cast<std::ptrdiff_t>(first + i) * stride);
    }
    return true;
}

}  // namespace

JpegBandLayout jpegBandLayout(const JpegDecoder& d, int screenBitsPerPixel) {
    const jpeg_decompress_struct& c = d.cinfo;
    JpegBandLayout layout;
    layout.header = bandHeader(c, layout.heightAt);
    layout.jpegColorSpace = c.jpeg_color_space;
    layout.screenBitsPerPixel = screenBitsPerPixel;
    layout.output = d.output;
    layout.width = c.output_width;
    layout.height = c.output_height;
    layout.rows = c.total_iMCU_rows;
    layout.rowHeight = static_cast<JDIMENSION>(c.max_v_samp_factor * DCTSIZE);
    layout.mcusPerRow = c.MCUs_per_row;
    layout.blocksInMcu = c.blocks_in_MCU;
    layout.rowBlocks = static_cast<std::size_t>(c.MCUs_per_row) * static_cast<std::size_t>(c.blocks_in_MCU);
    // Fancy upsampling blends the rows of vertically subsampled components
    // with the rows above and below (not in pictures of a sample or two
    // across, where the library upsamples plainly).
    layout.overlaps = c.upsample->need_context_rows;
    for (int i = 0; i < c.num_components; ++i)
        layout.fullHeight[i] = c.comp_info[i].v_samp_factor == c.max_v_samp_factor;
    // The library's sample rows (those of an MCU row and its context, and
    // the upsampler's) and the band's own row buffer, 4 bytes a sample at
    // most, besides its tables.
    constexpr std::uint64_t kTableBytes = 64 * 1024;
    layout.decoderMemory = kTableBytes +
        std::uint64_t{c.output_width} *
            (static_cast<std::uint64_t>(c.num_components) * layout.rowHeight * 2 + 4 * kRowsPerCall);
    return layout;
}

JDIMENSION jpegBandRows(const JpegBandLayout& layout, int requested) {
    constexpr std::uint64_t kBandPixels = 256 * 1024;
    constexpr JDIMENSION kOverlappingBandRows = 4;
    if (requested > 0) return std::min(static_cast<JDIMENSION>(requested), layout.rows);
    const std::uint64_t rowPixels = std::uint64_t{layout.width} * layout.rowHeight;
    const auto fitting = static_cast<JDIMENSION>((kBandPixels + rowPixels - 1) / rowPixels);
    return std::min(std::max(fitting, layout.overlaps ? kOverlappingBandRows : 1), layout.rows);
}

JpegBandResult decodeJpegBand(const JpegBandLayout& layout, const JpegBand& band, std::uint8_t* pixels,
                              std::ptrdiff_t stride, const std::atomic<bool>& stop, const WorkProgress* progress) {
    const JDIMENSION top = band.first * layout.rowHeight;
    const JDIMENSION bandHeight = std::min(layout.height, (band.first + band.count) * layout.rowHeight) - top;
    const JDIMENSION keptTop = band.keptFirst * layout.rowHeight;
    const JDIMENSION keep = std::min(layout.height, band.keptEnd * layout.rowHeight) - keptTop;

    std::vector<std::uint8_t> header = layout.header;
    header[layout.heightAt] = static_cast<std::uint8_t>(bandHeight >> 8);
    header[layout.heightAt + 1] = static_cast<std::uint8_t>(bandHeight & 0xFF);
    header.insert(header.end(), {0xFF, 0xD9});

    BandFeed feed{.source = band.source,
                  .rowCount = band.count,
                  .keptFirst = band.keptFirst - band.first,
                  .keptEnd = band.keptEnd - band.first,
                  .mcusPerRow = layout.mcusPerRow,
                  .blocksInMcu = layout.blocksInMcu,
                  .fullHeight = layout.fullHeight,
                  .stop = &stop,
                  .progress = progress};
    BandDecoder b;
    bool mismatch = false;
    if (decode(b, feed, layout, header.data(), header.size(), keptTop - top, keep,
               pixels + static_cast<std::ptrdiff_t>(keptTop) * stride, stride, mismatch))
        return JpegBandResult::Decoded;
    if (feed.stopped) return JpegBandResult::Stopped;
    if (feed.badData) return JpegBandResult::BadData;
    if (mismatch) throw Error(ErrorKind::Jpeg, JERR_NOTIMPL);
    throwJpegError(b.err, false);
}
