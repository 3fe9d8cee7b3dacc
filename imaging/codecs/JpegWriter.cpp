// JPEG encoding through libjpeg: the library's defaults (JFIF, YCbCr 4:2:0,
// standard Huffman tables), the float DCT and baseline quantisation tables at
// the given quality, from blue-green-red rows, collected in memory.
#include "imaging/codecs/JpegCodec.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegLibrary.h"

#include <jerror.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kRowsPerCall = 16;

// Collects the encoded bytes in one growing malloc'ed buffer that the
// encoder owns on every path. (The library's jpeg_mem_dest hands back a stale
// pointer when an error strikes after its buffer has grown, so the buffer
// could then be neither used nor freed.)
struct MemoryDestination {
    jpeg_destination_mgr pub;
    unsigned char* data;
    std::size_t capacity;
    std::size_t used;
};

constexpr std::size_t kFirstBufferSize = 64 * 1024;

void startBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (!dest->data) {
        dest->data = static_cast<unsigned char*>(std::malloc(kFirstBufferSize));
        if (!dest->data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        dest->capacity = kFirstBufferSize;
    }
    dest->pub.next_output_byte = dest->data;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean growBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const std::size_t size = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(size > dest->capacity ? std::realloc(dest->data, size) : nullptr);
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->data = grown;
    dest->pub.next_output_byte = grown + dest->capacity;
    dest->pub.free_in_buffer = size - dest->capacity;
    dest->capacity = size;
    return TRUE;
}

void endBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->used = dest->capacity - dest->pub.free_in_buffer;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    MemoryDestination dest;
    jpeg_progress_mgr progress;
    JpegProgress reports;

    Encoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&dest, 0, sizeof dest);
        std::memset(&progress, 0, sizeof progress);
        progress.progress_monitor = reportJpegProgress;
        dest.pub.init_destination = startBuffer;
        dest.pub.empty_output_buffer = growBuffer;
        dest.pub.term_destination = endBuffer;
        cinfo.err = initJpegErrors(&err);
    }
    ~Encoder() {
        jpeg_destroy_compress(&cinfo);
        std::free(dest.data);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

// Runs the whole compression. No C++ object with a destructor lives here: a
// library error jumps back to the setjmp.
// `pixels` holds the address of every row, top row first.
bool compress(Encoder& e, const std::uint8_t* const* pixels, int width, int height, int quality) {
    if (setjmp(e.err.jump)) return false;
    jpeg_compress_struct& c = e.cinfo;
    jpeg_create_compress(&c);
    c.dest = &e.dest.pub;
    c.progress = &e.progress;
    c.client_data = &e.reports;
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    JSAMPROW rows[kRowsPerCall];
    while (c.next_scanline < c.image_height) {
        const JDIMENSION first = c.next_scanline;
        const JDIMENSION count =
            c.image_height - first < static_cast<JDIMENSION>(kRowsPerCall) ? c.image_height - first : kRowsPerCall;
        // The library only reads the rows it is handed.
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(pixels[first + i]);
        jpeg_write_scanlines(&c, rows, count);
    }
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

std::vector<std::uint8_t> writeJpeg(const Bitmap& picture, int quality, WorkProgress* progress) {
    Encoder e;
    e.reports.progress = progress;
    // Rows shared with other pictures lie apart in memory: hand each one over.
    std::vector<const std::uint8_t*> rows;
    try {
        rows.resize(static_cast<std::size_t>(picture.empty() ? 0 : picture.height()));
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfResources);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = picture.constScanLine(static_cast<int>(r));
    if (!compress(e, rows.data(), picture.width(), picture.height(), quality)) {
        throwJpegError(e.err, e.reports.cancelled);
    }
    reportProgress(progress, 1, 1);  // the library reports each pass before its last rows
    try {
        return std::vector<std::uint8_t>(e.dest.data, e.dest.data + e.dest.used);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfResources);
    }
}
