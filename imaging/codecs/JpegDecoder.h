#pragma once
// The reader's libjpeg decompressor: its fixed settings (full size, float
// DCT, fancy upsampling and block smoothing, progressive files decoded in one
// go), its error manager, and a progress monitor that keeps the scans within
// their work budget. The serial reader drives one through the library's
// whole decode; the band readers (JpegBandReader.h, JpegMappedReader.h) use
// it for the header, the end of the file and perhaps the entropy decoding,
// and hand the rest to decompressors of the same settings.
#include "imaging/codecs/JpegLibrary.h"
#include "imaging/codecs/JpegWorkBudget.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// How rows leave the library and reach the bitmap.
enum class JpegOutput {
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

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    ScanMonitor progress;
    JpegProgress reports;
    JpegOutput output = JpegOutput::Bgr;
    std::uint64_t libraryMemory = 0;

    JpegDecoder();
    // Safe on a zeroed or partly created object: the library checks its pool.
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
};

// Fixes every decompression setting the reader uses, after the header is
// read: decoders of one file given the same header and screen depth decode
// the same pixels. Says how the rows come out.
JpegOutput applyJpegReaderSettings(jpeg_decompress_struct& cinfo, int screenBitsPerPixel);

// Reads the header of the file in data and applies the reader's settings;
// false after a library error. No C++ object with a destructor lives in it:
// a library error jumps back to its setjmp.
bool readJpegHeader(JpegDecoder& d, const std::uint8_t* data, std::size_t size, int screenBitsPerPixel);

// jpeg_start_decompress: the library allocates its working memory and, for a
// progressive or multi-scan file, reads every scan into its coefficient
// buffers under the scan budget. False after a library error.
bool startJpegDecoder(JpegDecoder& d);

// Ends the scan of a single-scan file whose MCUs were all read, as the
// library's own row loop does after its last row, then reads the file on
// to its end as jpeg_finish_decompress does: a marker that must not follow
// the scan fails as it would. The file is read on from where the library
// stopped, or, when the MCUs were read without the library, from `rest`,
// the file after the scan's data. False after a library error.
bool finishJpegScan(JpegDecoder& d);
bool finishJpegScanAt(JpegDecoder& d, std::span<const std::uint8_t> rest);

// The decoder's progress monitor: stops files with too many scans, and
// reports progress, stopping when asked to.
void monitorJpegProgress(j_common_ptr common);

// Converts one row the library produced into the bitmap's blue-green-red
// bytes (nothing to do for Bgr, which the library writes itself).
void convertJpegRow(const jpeg_decompress_struct& cinfo, JpegOutput output, const JSAMPLE* src, std::uint8_t* dst);

// After a library error: the scan budget's error, WorkCancelled, or the
// library's own error.
[[noreturn]] void throwJpegDecoderError(const JpegDecoder& d);
