/*
 * Wraps a libjpeg decompressor with fixed reader settings. readJpegHeader creates it, installs the
 * progress monitor and the memory source, reads the header and picks the output form;
 * startJpegDecoder then starts it. Each step catches library errors through setjmp on d.err.jump
 * and returns false. convertJpegRow turns the library's rows into 24-bit blue-green-red pixels.
 * finishJpegScan closes a scan whose rows were decoded elsewhere.
 */
#include "imaging/codecs/JpegDecoder.h"

#include "imaging/Error.h"
#include "imaging/codecs/JpegInternals.h"

#include <jerror.h>

#include <cstring>

namespace {

constexpr int kQuantisedColours = 236;
// The library's own working memory (whole-picture coefficient buffers of
// progressive files); beyond it decoding stops with a library error.
constexpr long kMaxLibraryMemory = 2L << 30;

}  // namespace

JpegDecoder::JpegDecoder() {
    // A zeroed struct leaves mem null, so the destructor's jpeg_destroy_decompress does nothing
    // when readJpegHeader never created the decompressor.
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&progress.pub, 0, sizeof progress.pub);
    // The error manager must be in place before jpeg_create_decompress, which keeps err while it
    // clears the rest.
    cinfo.err = initJpegErrors(&err);
}

JpegDecoder::~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }

void monitorJpegProgress(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
    if (!monitor->budget.admit(*cinfo)) {
        // This is set before the library error, so that throwJpegDecoderError can tell a refused
        // budget apart from bad data.
        monitor->overBudget = true;
        ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, cinfo->input_scan_number);
    }
    reportJpegProgress(common);
}

JpegOutput applyJpegReaderSettings(jpeg_decompress_struct& c, int screenBitsPerPixel) {
    JpegOutput output = JpegOutput::Bgr;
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
        output = JpegOutput::Grey;
    } else if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
        c.out_color_space = JCS_CMYK;
        output = JpegOutput::Cmyk;
    } else if (screenBitsPerPixel <= 8) {
        // The quantiser weighs its channels in red-green-blue order.
        c.out_color_space = JCS_RGB;
        c.quantize_colors = TRUE;
        c.desired_number_of_colors = kQuantisedColours;
        output = JpegOutput::Quantised;
    } else {
        c.out_color_space = JCS_EXT_BGR;
    }
    // Dither mode and two-pass colour selection keep the library's defaults.
    return output;
}

bool readJpegHeader(JpegDecoder& d, const std::uint8_t* data, std::size_t size, int screenBitsPerPixel) {
    // A library error longjmps back here, and the call then returns false with the decompressor
    // part set up.
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.progress.pub.progress_monitor = monitorJpegProgress;
    d.cinfo.client_data = &d.reports;
    d.cinfo.progress = &d.progress.pub;
    d.cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    d.output = applyJpegReaderSettings(d.cinfo, screenBitsPerPixel);
    jpeg_calc_output_dimensions(&d.cinfo);
    d.libraryMemory = libraryMemoryEstimate(d.cinfo, jpeg_has_multiple_scans(&d.cinfo));
    return true;
}

bool startJpegDecoder(JpegDecoder& d) {
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

bool finishJpegScan(JpegDecoder& d) {
    if (setjmp(d.err.jump)) return false;
    jpeg_decompress_struct& c = d.cinfo;
    (*c.inputctl->finish_input_pass)(&c);
    // Marking every output row as read keeps jpeg_finish_decompress from failing with too little
    // data, since no rows went through jpeg_read_scanlines.
    c.output_scanline = c.output_height;
    jpeg_finish_decompress(&c);
    return true;
}

bool finishJpegScanAt(JpegDecoder& d, std::span<const std::uint8_t> rest) {
    // The rest of the file after the entropy-coded data, so that finishing reads the markers that
    // follow from there.
    d.cinfo.src->next_input_byte = rest.data();
    d.cinfo.src->bytes_in_buffer = rest.size();
    return finishJpegScan(d);
}

void convertJpegRow(const jpeg_decompress_struct& c, JpegOutput output, const JSAMPLE* src, std::uint8_t* dst) {
    const JDIMENSION width = c.output_width;
    switch (output) {
    case JpegOutput::Bgr: break;
    case JpegOutput::Grey: {
        // The maps are read once: a write through dst could alias them.
        const JSAMPLE* grey = c.colormap[0];
        for (JDIMENSION x = 0; x < width; ++x) {
            const JSAMPLE v = grey[src[x]];
            // The one grey level fills all three channels.
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
        }
        break;
    }
    case JpegOutput::Quantised: {
        const JSAMPLE* red = c.colormap[0];
        const JSAMPLE* green = c.colormap[1];
        const JSAMPLE* blue = c.colormap[2];
        for (JDIMENSION x = 0; x < width; ++x) {
            const int i = src[x];
            // The colour map is in red-green-blue order and the pixel is written blue first.
            dst[3 * x] = blue[i];
            dst[3 * x + 1] = green[i];
            dst[3 * x + 2] = red[i];
        }
        break;
    }
    case JpegOutput::Cmyk:
        // Stored inverted, as Adobe writes CMYK JPEG files: the ink values
        // times the black value give the light left.
        for (JDIMENSION x = 0; x < width; ++x) {
            const unsigned k = src[4 * x + 3];
            // Rounds to the nearest value: ink 200 with black 128 gives (25600 + 127) / 255 = 100,
            // and black 255 leaves 200 unchanged; the fourth ink goes to blue, the first to red.
            dst[3 * x] = static_cast<std::uint8_t>((src[4 * x + 2] * k + 127) / 255);
            dst[3 * x + 1] = static_cast<std::uint8_t>((src[4 * x + 1] * k + 127) / 255);
            dst[3 * x + 2] = static_cast<std::uint8_t>((src[4 * x] * k + 127) / 255);
        }
        break;
    }
}

void throwJpegDecoderError(const JpegDecoder& d) {
    // A cancel wins over the budget, so a cancelled decode is reported by throwJpegError as
    // cancelled.
    if (!d.reports.cancelled && d.progress.overBudget)
        throw Error(ErrorKind::JpegTooManyScans, d.progress.budget.scans());
    throwJpegError(d.err, d.reports.cancelled);
}
