// JPEG decoding through libjpeg with fixed settings: full size, float DCT,
// fancy upsampling and block smoothing, progressive files decoded in one go.
// Colour pictures come out in blue-green-red order straight into the bitmap's
// rows; greyscale pictures are dithered to the library's 236 grey levels.
#include "imaging/codecs/JpegCodec.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegLibrary.h"
#include "imaging/codecs/JpegWorkBudget.h"

#include <jerror.h>

#include <cstring>
#include <type_traits>

namespace {

constexpr int kQuantisedColours = 236;
constexpr int kRowsPerCall = 16;
// The library's own working memory (whole-picture coefficient buffers of
// progressive files); beyond it decoding stops with a library error.
constexpr long kMaxLibraryMemory = 2L << 30;

// How rows leave the library and reach the bitmap.
enum class Output {
    Bgr,  // 3 bytes a pixel, blue-green-red, written straight into the rows
    Grey,  // indexes into the library's grey map
    Quantised,  // indexes into the library's colour map (8-bit screens)
    Cmyk,  // 4 bytes a pixel as stored, converted to colours here
};

// libjpeg's progress monitor, which it calls as each scan's header arrives
// and between rows: here it keeps the scans within their work budget.
struct ScanMonitor {
    jpeg_progress_mgr pub;
    ScanWorkBudget budget;
    bool overBudget = false;
};
// The library hands back the address of `pub`, which is that of the whole.
static_assert(std::is_standard_layout_v<ScanMonitor>);

struct Decoder {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    ScanMonitor progress;
    JpegProgress reports;
    std::uint64_t libraryMemory = 0;

    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&progress.pub, 0, sizeof progress.pub);
        cinfo.err = initJpegErrors(&err);
    }
    // Safe on a zeroed or partly created object: the library checks its pool.
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

// Called by the library as it works through its passes: stops files with
// too many scans, and reports progress, stopping when asked to.
void monitorProgress(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
    if (!monitor->budget.admit(*cinfo)) {
        monitor->overBudget = true;
        ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, cinfo->input_scan_number);
    }
    reportJpegProgress(common);
}

// Reads the header and fixes every decompression setting. Holds no C++
// object with a destructor: a library error jumps back to the setjmp here.
bool readHeader(Decoder& d, const std::uint8_t* data, std::size_t size, int screenBitsPerPixel, Output& output) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.progress.pub.progress_monitor = monitorProgress;
    d.cinfo.client_data = &d.reports;
    d.cinfo.progress = &d.progress.pub;
    d.cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);

    jpeg_decompress_struct& c = d.cinfo;
    c.scale_num = 1;
    c.scale_denom = 1;
    c.dct_method = JDCT_FLOAT;
    c.do_fancy_upsampling = TRUE;
    c.do_block_smoothing = TRUE;
    c.buffered_image = FALSE;
    if (c.num_components == 1) {
        c.out_color_space = JCS_GRAYSCALE;
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = kQuantisedColours;
        output = Output::Grey;
    } else if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
        c.out_color_space = JCS_CMYK;
        output = Output::Cmyk;
    } else if (screenBitsPerPixel <= 8) {
        // The quantiser weighs its channels in red-green-blue order.
        c.out_color_space = JCS_RGB;
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = kQuantisedColours;
        output = Output::Quantised;
    } else {
        c.out_color_space = JCS_EXT_BGR;
        output = Output::Bgr;
    }
    // Dither mode and two-pass colour selection keep the library's defaults.
    jpeg_calc_output_dimensions(&c);
    d.libraryMemory = libraryMemoryEstimate(c, jpeg_has_multiple_scans(&c));
    return true;
}

// Sets up the decompression: libjpeg allocates its working memory and, for a
// progressive or multi-scan file, reads every scan into its coefficient
// buffers under the scan budget. No C++ object with a destructor lives here.
bool start(Decoder& d) {
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

void convertRow(const Decoder& d, Output output, const JSAMPLE* src, std::uint8_t* dst) {
    const jpeg_decompress_struct& c = d.cinfo;
    const JDIMENSION width = c.output_width;
    switch (output) {
    case Output::Bgr: break;
    case Output::Grey: {
        // The maps are read once: a write through dst could alias them.
        const JSAMPLE* grey = c.colormap[0];
        for (JDIMENSION x = 0; x < width; ++x) {
            const JSAMPLE v = grey[src[x]];
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
        }
        break;
    }
    case Output::Quantised: {
        const JSAMPLE* red = c.colormap[0];
        const JSAMPLE* green = c.colormap[1];
        const JSAMPLE* blue = c.colormap[2];
        for (JDIMENSION x = 0; x < width; ++x) {
            const int i = src[x];
            dst[3 * x] = blue[i];
            dst[3 * x + 1] = green[i];
            dst[3 * x + 2] = red[i];
        }
        break;
    }
    case Output::Cmyk:
        // Stored inverted, as Adobe writes CMYK JPEG files: the ink values
        // times the black value give the light left.
        for (JDIMENSION x = 0; x < width; ++x) {
            const unsigned k = src[4 * x + 3];
            dst[3 * x] = static_cast<std::uint8_t>((src[4 * x + 2] * k + 127) / 255);
            dst[3 * x + 1] = static_cast<std::uint8_t>((src[4 * x + 1] * k + 127) / 255);
            dst[3 * x + 2] = static_cast<std::uint8_t>((src[4 * x] * k + 127) / 255);
        }
        break;
    }
}

// Decodes every row, top row first, into rows that lie `stride` bytes apart
// from `pixels` on. No C++ object with a destructor lives here.
bool decompress(Decoder& d, Output output, std::uint8_t* pixels, std::ptrdiff_t stride) {
    if (setjmp(d.err.jump)) return false;
    jpeg_decompress_struct& c = d.cinfo;
    // Rows that need converting pass through a buffer from the library's pool,
    // which jpeg_destroy_decompress frees on every path.
    JSAMPARRAY scratch = nullptr;
    if (output != Output::Bgr)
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
                convertRow(d, output, scratch[i], pixels + static_cast<std::ptrdiff_t>(first + i) * stride);
    }
    jpeg_finish_decompress(&c);
    return true;
}

[[noreturn]] void throwLibraryError(const Decoder& d) {
    if (!d.reports.cancelled && d.progress.overBudget)
        throw Error(ErrorKind::JpegTooManyScans, d.progress.budget.scans());
    throwJpegError(d.err, d.reports.cancelled);
}

}  // namespace

Bitmap readJpeg(std::span<const std::uint8_t> file, int screenBitsPerPixel, WorkProgress* progress) {
    Decoder d;
    d.reports.progress = progress;
    d.progress.budget = ScanWorkBudget(file.size());
    Output output = Output::Bgr;
    if (!readHeader(d, file.data(), file.size(), screenBitsPerPixel, output)) throwLibraryError(d);
    const int width = static_cast<int>(d.cinfo.output_width);
    const int height = static_cast<int>(d.cinfo.output_height);
    // The cheap checks first: the bitmap and the library's memory together
    // must fit before the library allocates anything large or reads a scan.
    Bitmap::ensureRoomFor(width, height, d.libraryMemory);
    if (!start(d)) throwLibraryError(d);
    // The library writes every row, so the bitmap is not filled first.
    Bitmap picture = Bitmap::uninitialised(width, height);
    if (picture.empty()) return picture;
    if (!decompress(d, output, picture.scanLine(0), picture.rowStride())) throwLibraryError(d);
    reportProgress(progress, 1, 1);  // the library reports each pass before its last rows
    return picture;
}
