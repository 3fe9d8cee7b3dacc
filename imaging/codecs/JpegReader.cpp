// JPEG decoding through libjpeg with the reader's fixed settings
// (JpegDecoder.h). Colour pictures come out in blue-green-red order straight
// into the bitmap's rows; greyscale pictures are dithered to the library's
// 236 grey levels. Single-scan colour files decode on several threads: all
// of the work when their Huffman-coded data is clean (JpegMappedReader.h),
// all but the entropy decoding otherwise (JpegBandReader.h); the others on
// the calling thread.
#include "imaging/codecs/JpegCodec.h"

#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegBandReader.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/JpegMappedReader.h"

namespace {

constexpr int kRowsPerCall = 16;

// Decodes every row, top row first, into rows that lie `stride` bytes apart
// from `pixels` on. No C++ object with a destructor lives here.
bool decompress(JpegDecoder& d, std::uint8_t* pixels, std::ptrdiff_t stride) {
    if (setjmp(d.err.jump)) return false;
    jpeg_decompress_struct& c = d.cinfo;
    // Rows that need converting pass through a buffer from the library's pool,
    // which jpeg_destroy_decompress frees on every path.
    JSAMPARRAY scratch = nullptr;
    if (d.output != JpegOutput::Bgr)
        scratch = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                         c.output_width * static_cast<JDIMENSION>(c.output_components), kRowsPerCall);
    JSAMPROW rows[kRowsPerCall];
    while (c.output_scanline < c.output_height) {
        const JDIMENSION first = c.output_scanline;
        const JDIMENSION wanted =
            c.output_height - first < static_cast<JDIMENSION>(kRowsPerCall) ? c.output_height - first : kRowsPerCall;
        for (JDIMENSION i = 0; i < wanted; ++i)
            rows[i] = scratch ? scratch[i] : pixels + static_cast<std::ptrdiff_t>(first + i) * stride;
        const JDIMENSION got = jpeg_read_scanlines(&c, rows, wanted);
        if (scratch)
            for (JDIMENSION i = 0; i < got; ++i)
                convertJpegRow(c, d.output, scratch[i], pixels + static_cast<std::ptrdiff_t>(first + i) * stride);
    }
    jpeg_finish_decompress(&c);
    return true;
}

}  // namespace

Bitmap readJpeg(std::span<const std::uint8_t> file, int screenBitsPerPixel, WorkProgress* progress) {
    return readJpeg(file, screenBitsPerPixel, progress, JpegThreads{});
}

Bitmap readJpeg(std::span<const std::uint8_t> file, int screenBitsPerPixel, WorkProgress* progress,
                const JpegThreads& threads) {
    JpegDecoder d;
    d.reports.progress = progress;
    d.progress.budget = ScanWorkBudget(file.size());
    if (!readJpegHeader(d, file.data(), file.size(), screenBitsPerPixel)) throwJpegDecoderError(d);
    const int width = static_cast<int>(d.cinfo.output_width);
    const int height = static_cast<int>(d.cinfo.output_height);
    // The cheap checks first: the bitmap and the library's memory together
    // must fit before the library allocates anything large or reads a scan.
    Bitmap::ensureRoomFor(width, height, d.libraryMemory);
    if (!startJpegDecoder(d)) throwJpegDecoderError(d);
    // The library writes every row, so the bitmap is not filled first.
    Bitmap picture = Bitmap::uninitialised(width, height);
    if (picture.empty()) return picture;
    const JpegBandOptions bands{.threads = threads.threads, .bandRows = threads.bandRows, .fileBytes = file.size()};
    const bool inBands = jpegFitsBands(d) &&
        (readJpegMapped(d, file, picture, progress, bands) || readJpegInBands(d, picture, progress, bands));
    if (!inBands && !decompress(d, picture.scanLine(0), picture.rowStride())) throwJpegDecoderError(d);
    reportProgress(progress, 1, 1);  // the library reports each pass before its last rows
    return picture;
}
