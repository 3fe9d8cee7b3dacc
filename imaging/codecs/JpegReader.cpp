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
#include "imaging/codecs/JpegPageToucher.h"

#include <QThreadPool>

#include <optional>

namespace {

constexpr int kRowsPerCall = 16;

// Decodes every row, top row first, into rows that lie `stride` bytes apart
// from `pixels` on, claiming them from the toucher (if any) first. No C++
// object with a destructor lives here.
bool decompress(JpegDecoder& d, std::uint8_t* pixels, std::ptrdiff_t stride, JpegPageToucher* toucher) {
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
        if (toucher) toucher->claim(static_cast<std::size_t>(first + wanted) * static_cast<std::size_t>(stride));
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
    const int threadCount = threads.threads > 0 ? threads.threads : QThreadPool::globalInstance()->maxThreadCount();
    // The library writes every row, so the bitmap is not filled first. The
    // scans of a multi-scan file are all read before its first row comes out:
    // meanwhile its picture's pages are touched on another thread.
    const bool multiScan = jpeg_has_multiple_scans(&d.cinfo);
    Bitmap picture;
    std::optional<JpegPageToucher> toucher;
    const auto touchPages = [&] {
        if (threadCount > 1 && !picture.empty())
            toucher.emplace(picture.scanLine(0), static_cast<std::size_t>(picture.rowStride()) * picture.height());
    };
    if (multiScan) {
        picture = Bitmap::uninitialised(width, height);
        touchPages();
    }
    if (!startJpegDecoder(d)) throwJpegDecoderError(d);
    if (!multiScan) picture = Bitmap::uninitialised(width, height);
    if (picture.empty()) return picture;
    JpegBandOptions bands{.threads = threadCount, .bandRows = threads.bandRows, .fileBytes = file.size()};
    bool inBands = false;
    if (jpegFitsBands(d)) {
        const JpegMapping mapping = readJpegMapped(d, file, picture, progress, bands);
        bands.ownEntropy = mapping != JpegMapping::NotClean;
        inBands = mapping == JpegMapping::Decoded || readJpegInBands(d, file, picture, progress, bands);
    }
    if (!inBands) {
        if (!toucher) touchPages();
        if (!decompress(d, picture.scanLine(0), picture.rowStride(), toucher ? &*toucher : nullptr))
            throwJpegDecoderError(d);
    }
    reportProgress(progress, 1, 1);  // the library reports each pass before its last rows
    return picture;
}
