// PNG decoding through libpng, row by row into the bitmap, with the pixels
// that reading the file with Qt (QImage) and showing it over white always
// gave a paste:
// - 8-bit colour without transparency goes from the library straight into
//   the bitmap's rows, in blue-green-red order;
// - grey of up to 8 bits and palettes come out as one index a pixel and go
//   through a table of 256 finished colours (Qt's colour tables: grey levels
//   i × 255 ÷ (levels − 1), the tRNS entry or entries transparent, palette
//   indexes beyond the palette showing entry 0);
// - 8-bit colour or grey with alpha (or a tRNS colour key) is premultiplied
//   as qPremultiply rounds, then shown over white: c + (255 − alpha);
// - 16-bit samples are premultiplied in 16 bits as QRgba64 rounds, then
//   rounded to 8 bits as Qt does (x ÷ 257, rounded), then shown over white.
//   (16-bit colour with a tRNS key, which Qt 6.4 garbles, shows the key as
//   transparent, as at 8 bits.)
// Interlaced files are read pass by pass, each pass's pixels put in their
// places as they come: no buffer larger than a row.
//
// Files that other programs put on the clipboard most (8-bit colour, sound)
// take a faster way first (PngReading.h); every other file, and any in which
// that way finds a fault, is read by libpng as below.
//
// libpng is C: a C++ exception must never unwind through its frames. Each
// library call sequence runs inside a function that sets a jump point with
// setjmp and holds no C++ object with a destructor; a library error jumps
// back there, and the caller throws.
#include "imaging/codecs/PngCodec.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/PngReading.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace {

// Bounds on the ancillary chunks libpng keeps, its defaults written out so
// that they hold whatever the library was built with: at most 1000 chunks,
// none above 8 MB. (The reader skips them all anyway.)
constexpr png_uint_32 kChunkCacheMax = 1000;
constexpr png_alloc_size_t kChunkMallocMax = 8000000;
// The last four bytes of every PNG file: the CRC of its IEND chunk.
constexpr png_byte kIendCrc[4] = {0xAE, 0x42, 0x60, 0x82};

// How rows leave the library and become the bitmap's pixels.
enum class RowForm {
    Bgr,  // 8-bit colour: blue, green, red
    Bgra,  // 8-bit colour or grey with alpha: blue, green, red, alpha
    Indexed,  // grey of up to 8 bits or a palette: one index a pixel
    Rgba16,  // every 16-bit form: red, green, blue, alpha, big-endian
};

constexpr std::size_t bytesPerPixel(RowForm form) {
    switch (form) {
    case RowForm::Bgr: return 3;
    case RowForm::Bgra: return 4;
    case RowForm::Indexed: return 1;
    case RowForm::Rgba16: return 8;
    }
    return 8;
}

// What libpng reads: the file's bytes, in one piece or several.
struct Source {
    std::span<const std::span<const std::uint8_t>> pieces;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::size_t piece = 0;  // the piece holding the byte at offset
    std::size_t inPiece = 0;  // where in it
    // Set once the image's rows are read, for the chunks that follow.
    bool afterImage = false;

    void copyTo(png_bytep out, std::size_t length) {
        offset += length;
        while (length > 0) {
            const std::span<const std::uint8_t> p = pieces[piece];
            const std::size_t n = std::min(length, p.size() - inPiece);
            std::memcpy(out, p.data() + inPiece, n);
            out += n;
            length -= n;
            inPiece += n;
            if (inPiece == p.size()) {
                ++piece;
                inPiece = 0;
            }
        }
    }
};

struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Source source;
    bool outOfMemory = false;
    bool cancelled = false;

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;

    RowForm form = RowForm::Bgr;
    // Indexed rows: each index's finished pixel, blue-green-red.
    png_byte colours[256][3] = {};

    Decoder();
    ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
};

[[noreturn]] void jumpBack(png_structp png, png_const_charp message) {
    // libpng says "Out of memory" or "insufficient memory" when an
    // allocation of its own fails: that is no fault of the file.
    if (message && std::strstr(message, "memory")) static_cast<Decoder*>(png_get_error_ptr(png))->outOfMemory = true;
    png_longjmp(png, 1);
}

// Warnings (and libpng's benign errors, which are warnings when reading)
// never stop decoding and are never shown.
void silent(png_structp, png_const_charp) {}

Decoder::Decoder() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, jumpBack, silent);
    if (png) info = png_create_info_struct(png);
}

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    Source& s = *static_cast<Source*>(png_get_io_ptr(png));
    const std::size_t left = s.size - s.offset;
    // Qt reads files that lack the final CRC, or part of it, as whole: so
    // does a paste.
    if (s.afterImage && left < 4 && length == 4) {
        std::memcpy(out, kIendCrc, 4);
        s.offset = s.size;
        return;
    }
    if (length > left) png_error(png, "Read error");
    s.copyTo(out, length);
}

// Reads the signature and every chunk up to the first IDAT. No C++ object
// with a destructor lives here.
bool readInfo(Decoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d.source, readBytes);
    // The memory check decides which sizes fit, not libpng's own default
    // bounds (a million pixels a side).
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_cache_max(d.png, kChunkCacheMax);
    png_set_chunk_malloc_max(d.png, kChunkMallocMax);
    // As Qt reads: files whose zlib header understates the window are common.
    png_set_option(d.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    // Only the chunks that make the pixels are read: text, colour profiles
    // and the like are skipped unparsed (and their CRCs checked as before),
    // so a file of compressed text chunks cannot cost any memory.
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(d.png, d.info);
    int interlace = PNG_INTERLACE_NONE;
    png_get_IHDR(d.png, d.info, &d.width, &d.height, &d.bitDepth, &d.colourType, &interlace, nullptr, nullptr);
    d.interlaced = interlace != PNG_INTERLACE_NONE;
    return true;
}

// Qt's premultiplication of an 8-bit colour value by an 8-bit alpha (qPremultiply).
constexpr unsigned premultiplied8(unsigned c, unsigned a) {
    const unsigned t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// The same in 16 bits (QRgba64::premultiplied).
constexpr unsigned premultiplied16(unsigned c, unsigned a) {
    const std::uint32_t t = c * a;
    return (t + (t >> 16) + 0x8000) >> 16;
}

// Qt's rounding of a 16-bit value to 8 bits: x ÷ 257, rounded.
constexpr unsigned to8(unsigned x) { return (x + 128 - ((x + 128) >> 8)) >> 8; }

// A premultiplied value shown over white.
constexpr png_byte overWhite(unsigned premultiplied, unsigned alpha) {
    return static_cast<png_byte>(std::min(255u, premultiplied + 255 - alpha));
}

// Qt's colour table for an indexed image: palette entries with their tRNS
// alphas, or grey levels with the tRNS grey transparent. Returns the number
// of entries.
int qtColourTable(const Decoder& d, png_uint_32 table[256]) {
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    const bool hasTrns = png_get_tRNS(d.png, d.info, &alphas, &alphaCount, &key) != 0;
    const auto argb = [](unsigned r, unsigned g, unsigned b, unsigned a) {
        return static_cast<png_uint_32>(a << 24 | r << 16 | g << 8 | b);
    };
    if (d.colourType == PNG_COLOR_TYPE_GRAY) {
        const int levels = 1 << d.bitDepth;
        for (int i = 0; i < levels; ++i) {
            const unsigned c = static_cast<unsigned>(i * 255 / (levels - 1));
            table[i] = argb(c, c, c, 255);
        }
        if (hasTrns && key && key->gray < levels) table[key->gray] = 0;
        return levels;
    }
    png_colorp palette = nullptr;
    int paletteCount = 0;
    png_get_PLTE(d.png, d.info, &palette, &paletteCount);
    // A 1-bit picture is a two-colour image whatever its palette's length;
    // Qt's second colour, unless the palette gives one, is white.
    int count = paletteCount;
    if (d.bitDepth == 1) {
        table[0] = argb(0, 0, 0, 255);
        table[1] = argb(255, 255, 255, 255);
        count = 2;
    }
    for (int i = 0; i < paletteCount && i < count; ++i) {
        const unsigned a = hasTrns && alphas && i < alphaCount ? alphas[i] : 255;
        table[i] = argb(palette[i].red, palette[i].green, palette[i].blue, a);
    }
    return count;
}

// The finished pixel of every index: Qt's colour table premultiplied and
// shown over white; indexes beyond the table show its first entry, as Qt
// reads them as 0.
void buildColours(Decoder& d) {
    png_uint_32 table[256] = {};
    const int count = qtColourTable(d, table);
    for (int i = 0; i < 256; ++i) {
        const png_uint_32 c = table[i < count ? i : 0];
        const unsigned a = c >> 24;
        d.colours[i][0] = overWhite(premultiplied8(c & 0xFF, a), a);
        d.colours[i][1] = overWhite(premultiplied8(c >> 8 & 0xFF, a), a);
        d.colours[i][2] = overWhite(premultiplied8(c >> 16 & 0xFF, a), a);
    }
}

// Chooses how rows leave the library, the transformations for it and, for
// indexed rows, the colours. No C++ object with a destructor lives here.
bool setUp(Decoder& d) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_structp png = d.png;
    const bool hasTrns = png_get_valid(png, d.info, PNG_INFO_tRNS) != 0;
    if (d.bitDepth == 16) {
        // tRNS to alpha, grey to colour, and an opaque alpha where there is none.
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        d.form = RowForm::Rgba16;
    } else if (d.colourType == PNG_COLOR_TYPE_GRAY || d.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
        d.form = RowForm::Indexed;
        buildColours(d);
    } else {
        // A tRNS colour key becomes alpha; grey with alpha becomes colour.
        if (hasTrns) png_set_expand(png);
        if (d.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_bgr(png);
        const bool alpha = hasTrns || (d.colourType & PNG_COLOR_MASK_ALPHA) != 0;
        d.form = alpha ? RowForm::Bgra : RowForm::Bgr;
    }
    png_read_update_info(png, d.info);
    // Rows must come out exactly as the conversions below read them.
    return png_get_rowbytes(png, d.info) == static_cast<std::size_t>(d.width) * bytesPerPixel(d.form);
}

// Calls put(in, out) for `count` pixels of `inBytes` bytes each, the outputs
// `step` bytes apart (3 for a whole row, more for a pass of an interlaced file).
template <std::size_t inBytes, class Put>
void forEachPixel(const png_byte* in, png_byte* out, png_uint_32 count, std::size_t step, Put put) {
    if (step == 3) {
        for (png_uint_32 i = 0; i < count; ++i) put(in + inBytes * i, out + 3 * std::size_t{i});
    } else {
        for (png_uint_32 i = 0; i < count; ++i) put(in + inBytes * i, out + step * i);
    }
}

void convertRow(const Decoder& d, const png_byte* in, png_byte* out, png_uint_32 count, std::size_t step) {
    switch (d.form) {
    case RowForm::Bgr:
        forEachPixel<3>(in, out, count, step, [](const png_byte* p, png_byte* q) { std::memcpy(q, p, 3); });
        break;
    case RowForm::Bgra:
        forEachPixel<4>(in, out, count, step, [](const png_byte* p, png_byte* q) {
            const unsigned a = p[3];
            q[0] = overWhite(premultiplied8(p[0], a), a);
            q[1] = overWhite(premultiplied8(p[1], a), a);
            q[2] = overWhite(premultiplied8(p[2], a), a);
        });
        break;
    case RowForm::Indexed: {
        const png_byte(*colours)[3] = d.colours;
        forEachPixel<1>(in, out, count, step, [colours](const png_byte* p, png_byte* q) {
            const png_byte* c = colours[*p];
            q[0] = c[0];
            q[1] = c[1];
            q[2] = c[2];
        });
        break;
    }
    case RowForm::Rgba16:
        forEachPixel<8>(in, out, count, step, [](const png_byte* p, png_byte* q) {
            const unsigned a = p[6] << 8 | p[7];
            const unsigned a8 = to8(a);
            q[0] = overWhite(to8(premultiplied16(p[4] << 8 | p[5], a)), a8);
            q[1] = overWhite(to8(premultiplied16(p[2] << 8 | p[3], a)), a8);
            q[2] = overWhite(to8(premultiplied16(p[0] << 8 | p[1], a)), a8);
        });
        break;
    }
}

// Where the rows of one pass lie: every row and column for a file that is
// not interlaced, the pass's share of them for Adam7.
struct Pass {
    png_uint_32 firstRow = 0, firstColumn = 0;
    int rowShift = 0, columnShift = 0;
    png_uint_32 rows = 0, columns = 0;
};

Pass passOf(const Decoder& d, int pass) {
    if (!d.interlaced) return {0, 0, 0, 0, d.height, d.width};
    Pass p;
    p.firstRow = static_cast<png_uint_32>(PNG_PASS_START_ROW(pass));
    p.firstColumn = static_cast<png_uint_32>(PNG_PASS_START_COL(pass));
    p.rowShift = PNG_PASS_ROW_SHIFT(pass);
    p.columnShift = PNG_PASS_COL_SHIFT(pass);
    p.rows = PNG_PASS_ROWS(d.height, pass);
    p.columns = PNG_PASS_COLS(d.width, pass);
    return p;
}

// The rows libpng hands over: one per picture row, or for an interlaced file
// one per row of each pass that has pixels (libpng skips empty passes).
std::uint64_t rowsToRead(const Decoder& d) {
    std::uint64_t rows = 0;
    const int passes = d.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int p = 0; p < passes; ++p) {
        const Pass pass = passOf(d, p);
        if (pass.columns > 0) rows += pass.rows;
    }
    return rows;
}

// Decodes every row into the picture, then reads the chunks after the image.
// `row` holds one row as libpng hands it over, unless rows go straight into
// the picture. No C++ object with a destructor lives here.
bool decodeRows(Decoder& d, Bitmap& picture, png_byte* row, WorkProgress* progress) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    const std::uint64_t total = rowsToRead(d);
    std::uint64_t done = 0;
    const int passes = d.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int p = 0; p < passes; ++p) {
        const Pass pass = passOf(d, p);
        if (pass.columns == 0) continue;
        for (png_uint_32 r = 0; r < pass.rows; ++r) {
            png_byte* out = picture.scanLine(static_cast<int>(pass.firstRow + (r << pass.rowShift))) +
                3 * std::size_t{pass.firstColumn};
            if (row) {
                png_read_row(d.png, row, nullptr);
                convertRow(d, row, out, pass.columns, std::size_t{3} << pass.columnShift);
            } else {
                png_read_row(d.png, out, nullptr);
            }
            if (!progressContinues(progress, ++done, total)) {
                d.cancelled = true;
                return false;
            }
        }
    }
    d.source.afterImage = true;
    png_read_end(d.png, nullptr);
    return true;
}

// The bytes of filtered rows the file's image data must inflate to.
std::uint64_t filteredBytes(const Decoder& d) {
    const std::uint64_t bitsPerPixel = std::uint64_t{png_get_channels(d.png, d.info)} * d.bitDepth;
    std::uint64_t bytes = 0;
    const int passes = d.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int p = 0; p < passes; ++p) {
        const Pass pass = passOf(d, p);
        if (pass.columns > 0) bytes += pass.rows * (1 + (pass.columns * bitsPerPixel + 7) / 8);
    }
    return bytes;
}

// When what is left of the file cannot hold the picture's rows, libpng
// would fail with "Not enough image data" after the last byte.
bool canHoldThePicture(const Decoder& d) {
    return png_reading::canHold(filteredBytes(d), d.source.size - d.source.offset);
}

[[noreturn]] void throwFailure(const Decoder& d) {
    if (d.cancelled) throw WorkCancelled();
    throw Error(d.outOfMemory ? ErrorKind::OutOfResources : ErrorKind::UnsupportedClipboardFormat);
}

}  // namespace

Bitmap png_reading::readWithLibpng(std::span<const std::span<const std::uint8_t>> pieces, WorkProgress* progress) {
    Decoder d;
    if (!d.png || !d.info) throw Error(ErrorKind::OutOfResources);
    d.source.pieces = pieces;
    for (const std::span<const std::uint8_t> piece : pieces) d.source.size += piece.size();
    if (!readInfo(d)) throwFailure(d);
    // libpng bounds both sides by 2^31 − 1, so they fit an int.
    const int width = static_cast<int>(d.width);
    const int height = static_cast<int>(d.height);
    // The cheap check first: the picture and the row buffers must fit before
    // libpng sets up its rows or any row is read.
    Bitmap::ensureRoomFor(width, height, png_reading::rowBuffersBytes(d.width));
    // A few hundred damaged bytes may claim gigabytes of pixels: they are
    // refused before the picture is allocated.
    if (!canHoldThePicture(d)) throw Error(ErrorKind::UnsupportedClipboardFormat);
    if (!setUp(d)) throwFailure(d);
    const bool straight = d.form == RowForm::Bgr && !d.interlaced;
    std::unique_ptr<png_byte[]> row;
    if (!straight) {
        row.reset(new (std::nothrow) png_byte[png_get_rowbytes(d.png, d.info)]);
        if (!row) throw Error(ErrorKind::OutOfResources);
    }
    // Every pixel is written below: no white fill first.
    Bitmap picture = Bitmap::uninitialised(width, height);
    if (!decodeRows(d, picture, row.get(), progress)) throwFailure(d);
    return picture;
}

namespace {

// A file whose bytes are all there.
class WholeFile : public png_reading::ByteSource {
public:
    explicit WholeFile(std::span<const std::uint8_t> file) : file_(file) {}
    std::span<const std::uint8_t> take(std::size_t most) override {
        const std::span<const std::uint8_t> got = file_.subspan(taken_, std::min(most, file_.size() - taken_));
        taken_ += got.size();
        return got;
    }
    bool holdsAtLeast(std::uint64_t bytes) override { return file_.size() >= bytes; }

private:
    std::span<const std::uint8_t> file_;
    std::size_t taken_ = 0;
};

}  // namespace

Bitmap readPng(std::span<const std::uint8_t> file, WorkProgress* progress, int threads) {
    WholeFile source(file);
    std::optional<Bitmap> fast = png_reading::readFast(
        source, threads,
        [progress](std::uint64_t done, std::uint64_t total) { return progressContinues(progress, done, total); });
    if (fast) return std::move(*fast);
    const std::span<const std::uint8_t> pieces[] = {file};
    return png_reading::readWithLibpng(pieces, progress);
}
