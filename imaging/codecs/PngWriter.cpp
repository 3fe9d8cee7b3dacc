// PNG encoding in parallel, as parallel gzip tools compress: the filtered rows
// are cut into bands, each band is compressed on its own as raw deflate data
// that ends on a byte boundary (a sync flush; the last band ends the stream),
// and the bands are joined behind one zlib header, followed by the Adler-32 of
// the whole filtered stream combined from the bands' own. Each band becomes
// one IDAT chunk. A row is filtered against the picture's row above it, so
// the filtered stream is the same however the rows are cut into bands.
// Bands are compressed by ISA-L's deflate (several times faster than zlib's
// at a like size), drawn pictures by zlib; ISA-L works out the checksums too.
#include "imaging/codecs/PngCodec.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/codecs/PngWriterForTests.h"

#include <QThread>
#include <QThreadPool>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// Filtered bytes a band holds: large enough that cutting the stream costs
// little compression and little handing over between threads, small enough
// that a picture makes many more bands than there are cores.
constexpr std::size_t kBandBytes = 512 * 1024;
// Bands a thread may finish ahead of the band being joined: bounds the memory
// that finished bands hold, whatever the picture's size.
constexpr int kBandsAheadPerThread = 2;
// How a band is compressed: by ISA-L at its level 2; when that shrinks it
// below an eighth, as only drawings do, again by zlib at level 6, keeping
// the smaller. Measured on 24 MP pictures against zlib's level 6 on the same
// filtered rows: on photos ISA-L's levels 1 to 3 make 0.93-1.09 times its
// size at 3-4 times the speed of zlib's level 1 (level 3 a third slower for
// no gain; level 2 the smaller and the faster on smooth photos); on
// drawings, plots, pixel art and screenshots 1.2-4.3 times, where zlib's
// level 6 costs 20-45 times ISA-L's time. The least shrink left to ISA-L,
// 7.4 times (a dithered grey), makes 1.54 times.
constexpr int kIsalLevel = 2;
constexpr std::size_t kIsalLevelBytes = ISAL_DEF_LVL2_DEFAULT;
constexpr int kThoroughLevel = 6;
constexpr std::size_t kThoroughBelow = 8;
// The zlib header: deflate with a 32 KiB window, "fastest" level, no dictionary.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
// PNG's bound on a chunk's length (less room for the stream's checksum).
constexpr std::size_t kLargestChunk = 0x7FFFFFFF - 4;
// Filtered bytes that zlib takes between looks at the stop signal (ISA-L takes
// a band at once: a few milliseconds).
constexpr std::size_t kDeflateStep = 64 * 1024;
// How often the calling thread looks for a cancel while it waits for bands.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
// What a deflate stream keeps, at the default memory level.
constexpr std::size_t kDeflateStateBytes = 320 * 1024;

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// The PNG filters predict each byte from the byte to the left (a), above (b)
// and above-left (c) of the same colour (0 outside the picture) and keep the
// difference. A row takes the filter whose results have the least sum of
// magnitudes read as signed bytes, the first such in filter order (libpng's
// heuristic). The loops work in bytes, so that GCC vectorises them; on
// processors with AVX2 they run from a build for AVX2, which inlines the same
// code, so gives the same bytes. Measuring the filters, the most work, has
// its own AVX2 code besides. (The build is chosen by a test, not by the
// loader's ifunc, which code built for the sanitizers cannot run.)
enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr int kFilterTypes = 5;
constexpr std::size_t kPixelBytes = 3;

#if defined(__GNUC__) && defined(__x86_64__)
#define WOBBLE_AVX2 1

bool hasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

inline std::uint8_t magnitude(std::uint8_t v) { return std::min(v, static_cast<std::uint8_t>(-v)); }

// (a + b) / 2 without leaving the byte.
inline std::uint8_t averagePredictor(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a & b) + ((a ^ b) >> 1));
}

// Paeth's predictor in bytes: pa = |b - c| and pb = |a - c| fit a byte, and
// pc = |(b - c) + (a - c)| is their sum when both differences have the same
// sign, else the difference between them. A sum past 255 is capped, as it
// then exceeds both anyway.
inline std::uint8_t paethPredictor(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const auto pa = static_cast<std::uint8_t>(std::max(b, c) - std::min(b, c));
    const auto pb = static_cast<std::uint8_t>(std::max(a, c) - std::min(a, c));
    const auto pc =
        static_cast<std::uint8_t>((b >= c) == (a >= c) ? std::min(pa + pb, 255) : std::max(pa, pb) - std::min(pa, pb));
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

template <FilterType type>
inline std::uint8_t predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    if constexpr (type == kNone) return 0;
    if constexpr (type == kSub) return a;
    if constexpr (type == kUp) return b;
    if constexpr (type == kAverage) return averagePredictor(a, b);
    if constexpr (type == kPaeth) return paethPredictor(a, b, c);
}

// The picture's blue-green-red bytes in PNG's order: the filters work on each
// colour apart, so rows turned around once serve as the row and the row above.
[[gnu::always_inline]] inline void turnToRgb(const std::uint8_t* __restrict bgr, std::size_t n,
                                             std::uint8_t* __restrict rgb) {
    for (std::size_t i = 0; i + 2 < n; i += kPixelBytes) {
        rgb[i] = bgr[i + 2];
        rgb[i + 1] = bgr[i + 1];
        rgb[i + 2] = bgr[i];
    }
}

// Adds the magnitudes by filter of bytes `from` (past the first pixel) to
// `n` to `sums`. They gather in 16 bits over at most 256 bytes (256 × 128 fit).
void addFilterSums(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above, std::size_t from,
                   std::size_t n, std::size_t* __restrict sums) {
    std::size_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    for (std::size_t start = from; start < n; start += 256) {
        const std::size_t end = std::min(n, start + 256);
        std::uint16_t part[kFilterTypes] = {};
        for (std::size_t i = start; i < end; ++i) {
            const std::uint8_t x = row[i], a = row[i - kPixelBytes], b = above[i], c = above[i - kPixelBytes];
            part[kNone] += magnitude(x);
            part[kSub] += magnitude(static_cast<std::uint8_t>(x - a));
            part[kUp] += magnitude(static_cast<std::uint8_t>(x - b));
            part[kAverage] += magnitude(static_cast<std::uint8_t>(x - averagePredictor(a, b)));
            part[kPaeth] += magnitude(static_cast<std::uint8_t>(x - paethPredictor(a, b, c)));
        }
        none += part[kNone], sub += part[kSub], up += part[kUp], average += part[kAverage], paeth += part[kPaeth];
    }
    sums[kNone] += none, sums[kSub] += sub, sums[kUp] += up, sums[kAverage] += average, sums[kPaeth] += paeth;
}

#ifdef WOBBLE_AVX2
// The same in AVX2, 32 bytes at a time, as far as whole steps go: the index
// reached. Each byte's magnitude is worked out exactly as above (Paeth's
// predictor too); psadbw adds them up in 64 bits.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i loadAvx2(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i magnitudesAvx2(__m256i v) {
    return _mm256_min_epu8(v, _mm256_sub_epi8(_mm256_setzero_si256(), v));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i distancesAvx2(__m256i p, __m256i q) {
    return _mm256_or_si256(_mm256_subs_epu8(p, q), _mm256_subs_epu8(q, p));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i addMagnitudesAvx2(__m256i sum, __m256i v) {
    return _mm256_add_epi64(sum, _mm256_sad_epu8(magnitudesAvx2(v), _mm256_setzero_si256()));
}

[[gnu::target("avx2")]] std::size_t addFilterSumsAvx2(const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                                                      std::size_t* sums) {
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i none = _mm256_setzero_si256(), sub = none, up = none, average = none, paeth = none;
    std::size_t i = kPixelBytes;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = loadAvx2(row + i), a = loadAvx2(row + i - kPixelBytes);
        const __m256i b = loadAvx2(above + i), c = loadAvx2(above + i - kPixelBytes);
        none = addMagnitudesAvx2(none, x);
        sub = addMagnitudesAvx2(sub, _mm256_sub_epi8(x, a));
        up = addMagnitudesAvx2(up, _mm256_sub_epi8(x, b));
        // pavgb rounds up: take the carry back where a + b is odd.
        const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), ones));
        average = addMagnitudesAvx2(average, _mm256_sub_epi8(x, mean));
        const __m256i pa = distancesAvx2(b, c), pb = distancesAvx2(a, c);
        const __m256i bNotBelowC = _mm256_cmpeq_epi8(_mm256_max_epu8(b, c), b);
        const __m256i aNotBelowC = _mm256_cmpeq_epi8(_mm256_max_epu8(a, c), a);
        const __m256i pc = _mm256_blendv_epi8(_mm256_adds_epu8(pa, pb), distancesAvx2(pa, pb),
                                              _mm256_xor_si256(bNotBelowC, aNotBelowC));
        const __m256i takeA = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(pa, pb), pa),
                                               _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pc), pa));
        const __m256i takeB = _mm256_cmpeq_epi8(_mm256_min_epu8(pb, pc), pb);
        const __m256i predicted = _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, takeB), a, takeA);
        paeth = addMagnitudesAvx2(paeth, _mm256_sub_epi8(x, predicted));
    }
    const __m256i totals[kFilterTypes] = {none, sub, up, average, paeth};
    for (int type = 0; type < kFilterTypes; ++type) {
        alignas(32) std::uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), totals[type]);
        sums[type] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
    return i;
}
#endif

template <FilterType type>
[[gnu::always_inline]] inline void applyFilter(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
                                               std::size_t n, std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < kPixelBytes; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - predict<type>(0, above[i], 0));
    for (std::size_t i = kPixelBytes; i < n; ++i)
        out[i] =
            static_cast<std::uint8_t>(row[i] - predict<type>(row[i - kPixelBytes], above[i], above[i - kPixelBytes]));
}

[[gnu::always_inline]] inline void applyFilter(FilterType type, const std::uint8_t* __restrict row,
                                               const std::uint8_t* __restrict above, std::size_t n,
                                               std::uint8_t* __restrict out) {
    switch (type) {
    case kNone: std::memcpy(out, row, n); break;
    case kSub: applyFilter<kSub>(row, above, n, out); break;
    case kUp: applyFilter<kUp>(row, above, n, out); break;
    case kAverage: applyFilter<kAverage>(row, above, n, out); break;
    case kPaeth: applyFilter<kPaeth>(row, above, n, out); break;
    }
}

#ifdef WOBBLE_AVX2
[[gnu::target("avx2")]] void turnToRgbAvx2(const std::uint8_t* bgr, std::size_t n, std::uint8_t* rgb) {
    turnToRgb(bgr, n, rgb);
}
[[gnu::target("avx2")]] void applyFilterAvx2(FilterType type, const std::uint8_t* row, const std::uint8_t* above,
                                             std::size_t n, std::uint8_t* out) {
    applyFilter(type, row, above, n, out);
}
#endif

void toRgb(const std::uint8_t* bgr, std::size_t n, std::uint8_t* rgb) {
#ifdef WOBBLE_AVX2
    if (hasAvx2()) return turnToRgbAvx2(bgr, n, rgb);
#endif
    turnToRgb(bgr, n, rgb);
}

// Writes the filter type and the row filtered with the filter whose measure
// is least. `row` and `above` are in red-green-blue order, `n` bytes long.
void filterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::uint8_t* out) {
    std::size_t sums[kFilterTypes] = {};
    std::size_t from = kPixelBytes;
#ifdef WOBBLE_AVX2
    if (hasAvx2()) from = addFilterSumsAvx2(row, above, n, sums);
#endif
    addFilterSums(row, above, from, n, sums);
    // The first pixel has nothing to its left: Sub keeps it, Paeth predicts it from above.
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::uint8_t x = row[i], b = above[i];
        sums[kNone] += magnitude(x);
        sums[kSub] += magnitude(x);
        sums[kUp] += magnitude(static_cast<std::uint8_t>(x - b));
        sums[kAverage] += magnitude(static_cast<std::uint8_t>(x - averagePredictor(0, b)));
        sums[kPaeth] += magnitude(static_cast<std::uint8_t>(x - paethPredictor(0, b, 0)));
    }
    auto best = kNone;
    for (int type = kSub; type < kFilterTypes; ++type)
        if (sums[type] < sums[best]) best = static_cast<FilterType>(type);
    out[0] = best;
#ifdef WOBBLE_AVX2
    if (hasAvx2()) return applyFilterAvx2(best, row, above, n, out + 1);
#endif
    applyFilter(best, row, above, n, out + 1);
}

// A band compressed: raw deflate data (band 0 with the zlib header first),
// and what joining it needs.
struct CompressedBand {
    std::unique_ptr<std::uint8_t[]> bytes;  // room for the largest band's worst case
    std::size_t size = 0;
    std::size_t filteredSize = 0;
    std::uint32_t adler = 0;  // of the band's filtered bytes
    std::uint32_t crc = 0;  // of "IDAT" and the bytes
};

// How the picture is cut, and what each band costs.
struct BandLayout {
    int height = 0;
    std::size_t rowBytes = 0;  // the pixels of a row; filtered, one byte more
    int bandRows = 0;
    int bandCount = 0;
    std::size_t filteredBytes = 0;  // of the largest band
    std::size_t compressedBytes = 0;  // room for the largest band, compressed in the worst case
};

BandLayout layOut(const Bitmap& picture, int bandRows) {
    BandLayout layout;
    layout.height = picture.height();
    layout.rowBytes = static_cast<std::size_t>(picture.width()) * kPixelBytes;
    layout.bandRows = std::clamp(bandRows, 1, layout.height);
    layout.bandCount = (layout.height + layout.bandRows - 1) / layout.bandRows;
    layout.filteredBytes = (layout.rowBytes + 1) * static_cast<std::size_t>(layout.bandRows);
    // zlib's own bound for one deflate call with Z_FINISH (compressBound), and
    // room for the sync flush's empty block and the zlib header.
    const std::size_t n = layout.filteredBytes;
    layout.compressedBytes = n + (n >> 12) + (n >> 14) + (n >> 25) + 13 + 64;
    // A chunk holds less than 2 GiB (a band is one chunk); only a row of
    // hundreds of millions of pixels comes near.
    if (layout.compressedBytes > kLargestChunk) throw Error(ErrorKind::OutOfResources);
    return layout;
}

// One raw deflate stream (negative window bits: the zlib header and the
// checksum are the joiner's), reset for each band it compresses.
class Deflater {
public:
    Deflater(int level, int strategy) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool start(std::uint8_t* out, std::size_t room) {
        moveOutput(out, room);
        return deflateReset(&stream_) == Z_OK;
    }
    void moveOutput(std::uint8_t* out, std::size_t room) {
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(room);
    }
    // Compresses the bytes; false when zlib fails or the output runs out of
    // room (a flush is complete only with room left over), which the room
    // for the worst case never lets happen.
    bool deflate(const std::uint8_t* in, std::size_t n, int flush) {
        stream_.next_in = const_cast<std::uint8_t*>(in);
        stream_.avail_in = static_cast<uInt>(n);
        const int result = ::deflate(&stream_, flush);
        if (result == Z_STREAM_ERROR || stream_.avail_in != 0) return false;
        if (flush == Z_FINISH) return result == Z_STREAM_END;
        return flush == Z_NO_FLUSH || stream_.avail_out != 0;
    }
    std::uint8_t* outputEnd() const { return stream_.next_out; }

private:
    z_stream stream_{};
};

// ISA-L's deflate as raw data (the zlib header and the checksum are the
// joiner's), reset for each band it compresses.
class IsalDeflater {
public:
    IsalDeflater() : levelBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kIsalLevelBytes)) {
        isal_deflate_init(&stream_);
        stream_.level = kIsalLevel;
        stream_.level_buf = levelBuffer_.get();
        stream_.level_buf_size = kIsalLevelBytes;
        stream_.gzip_flag = IGZIP_DEFLATE;
        stream_.flush = SYNC_FLUSH;
    }
    IsalDeflater(const IsalDeflater&) = delete;
    IsalDeflater& operator=(const IsalDeflater&) = delete;

    // Compresses the bytes into `out`, ending on a byte boundary (a sync
    // flush), or ending the stream when `last`; the bytes written, or 0 when
    // ISA-L fails or `room` is too small (which the room for the worst case
    // is not: ISA-L stores what does not shrink).
    std::size_t compress(const std::uint8_t* in, std::size_t n, bool last, std::uint8_t* out, std::size_t room) {
        isal_deflate_reset(&stream_);
        stream_.next_in = const_cast<std::uint8_t*>(in);
        stream_.avail_in = static_cast<std::uint32_t>(n);
        stream_.next_out = out;
        stream_.avail_out = static_cast<std::uint32_t>(room);
        stream_.end_of_stream = last ? 1 : 0;
        if (isal_deflate(&stream_) != COMP_OK || stream_.avail_in != 0) return 0;
        if (stream_.internal_state.state != (last ? ZSTATE_END : ZSTATE_NEW_HDR)) return 0;
        return static_cast<std::size_t>(stream_.next_out - out);
    }

private:
    isal_zstream stream_{};
    std::unique_ptr<std::uint8_t[]> levelBuffer_;
};

// Tells the compressing threads to stop early: the work failed on another
// thread, or it was cancelled.
class StopSignal {
public:
    explicit StopSignal(const WorkProgress* progress) : progress_(progress) {}
    void raise() { raised_.store(true, std::memory_order_relaxed); }
    bool raised() const { return raised_.load(std::memory_order_relaxed) || (progress_ && progress_->cancelled()); }

private:
    const WorkProgress* const progress_;
    std::atomic<bool> raised_{false};
};

// One thread's means of compressing bands: its deflate streams and rows of scratch.
class BandCompressor {
public:
    BandCompressor(const Bitmap& picture, const BandLayout& layout)
        : picture_(picture), layout_(layout), thorough_(kThoroughLevel, Z_DEFAULT_STRATEGY) {
        filtered_ = std::make_unique_for_overwrite<std::uint8_t[]>(layout.filteredBytes);
        row_ = std::make_unique_for_overwrite<std::uint8_t[]>(layout.rowBytes);
        above_ = std::make_unique_for_overwrite<std::uint8_t[]>(layout.rowBytes);
    }

    // Compresses the band into `out`; false when stopped (or, never expected,
    // when zlib fails: then `failed` is set).
    bool compress(int band, CompressedBand& out, const StopSignal& stop, bool& failed) {
        failed = false;
        const int first = band * layout_.bandRows;
        const int end = std::min(layout_.height, first + layout_.bandRows);
        const std::size_t n = layout_.rowBytes;
        std::uint8_t *row = row_.get(), *above = above_.get();
        if (first > 0)
            toRgb(picture_.constScanLine(first - 1), n, above);
        else
            std::fill_n(above, n, std::uint8_t{0});
        std::uint8_t* filtered = filtered_.get();
        for (int r = first; r < end; ++r) {
            if (stop.raised()) return false;
            toRgb(picture_.constScanLine(r), n, row);
            filterRow(row, above, n, filtered);
            std::swap(row, above);
            filtered += n + 1;
        }
        const std::size_t size = static_cast<std::size_t>(filtered - filtered_.get());
        out.filteredSize = size;
        out.adler = isal_adler32(1, filtered_.get(), size);
        if (stop.raised()) return false;

        std::uint8_t* const begin = out.bytes.get();
        std::uint8_t* start = begin;
        if (band == 0) start = std::copy(std::begin(kZlibHeader), std::end(kZlibHeader), start);
        const std::size_t room = layout_.compressedBytes - static_cast<std::size_t>(start - begin);
        const bool last = end == layout_.height;

        std::size_t written = isal_.compress(filtered_.get(), size, last, start, room);
        if (!written) {
            // Never expected: zlib, whose bound the room is made for, instead.
            const Outcome outcome = thorough(size, last, start, room, stop, written);
            if (outcome == Outcome::kStopped) return false;
            if (outcome == Outcome::kNoRoom) return fail(failed);
        } else if (written * kThoroughBelow < size) {
            // Pictures this compressible are drawings, not photos: a thorough
            // level costs little there and makes the file much smaller. It
            // goes behind ISA-L's bytes, and is kept only if smaller.
            std::size_t smaller = 0;
            const std::size_t mustBeatBytes = written;  // its room: it is kept only if smaller
            const Outcome outcome = thorough(size, last, start + written, mustBeatBytes, stop, smaller);
            if (outcome == Outcome::kStopped) return false;
            if (outcome == Outcome::kDone) {
                std::memmove(start, start + written, smaller);
                written = smaller;
            }
        }
        out.size = static_cast<std::size_t>(start + written - begin);
        static constexpr std::uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
        out.crc = crc32_gzip_refl(crc32_gzip_refl(0, kIdat, 4), begin, out.size);
        return true;
    }

private:
    static bool fail(bool& failed) {
        failed = true;
        return false;
    }

    enum class Outcome { kDone, kNoRoom, kStopped };

    // Compresses the band's filtered bytes with zlib's thorough level into
    // `out`, setting `written` when done; kNoRoom when they do not fit in
    // `room` (or, never expected, when zlib fails).
    Outcome thorough(std::size_t size, bool last, std::uint8_t* out, std::size_t room, const StopSignal& stop,
                     std::size_t& written) {
        if (!thorough_.start(out, room)) return Outcome::kNoRoom;
        for (std::size_t offset = 0; offset < size;) {
            if (stop.raised()) return Outcome::kStopped;
            const std::size_t step = std::min(kDeflateStep, size - offset);
            const int flush = offset + step < size ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            if (!thorough_.deflate(filtered_.get() + offset, step, flush)) return Outcome::kNoRoom;
            offset += step;
        }
        written = static_cast<std::size_t>(thorough_.outputEnd() - out);
        return Outcome::kDone;
    }

    const Bitmap& picture_;
    const BandLayout& layout_;
    IsalDeflater isal_;
    Deflater thorough_;
    std::unique_ptr<std::uint8_t[]> filtered_, row_, above_;
};

// The file as it grows: every growth goes through the memory check first.
class PngFile {
public:
    void append(const void* bytes, std::size_t n) {
        const auto size = static_cast<std::size_t>(file_.size());
        if (size + n > static_cast<std::size_t>(file_.capacity())) {
            const std::size_t capacity = std::max({size + n, size + size / 2, std::size_t{1} << 20});
            ensureMemoryFor(capacity);
            try {
                file_.reserve(static_cast<qsizetype>(capacity));
            } catch (const std::bad_alloc&) {
                throw Error(ErrorKind::OutOfResources);
            }
        }
        file_.append(static_cast<const char*>(bytes), static_cast<qsizetype>(n));
    }

    void appendChunk(const char (&type)[5], const std::uint8_t* data, std::uint32_t size) {
        std::uint8_t head[8];
        put32(head, size);
        std::memcpy(head + 4, type, 4);
        append(head, 8);
        if (size) append(data, size);
        uLong crc = crc32_z(crc32_z(0, nullptr, 0), head + 4, 4);
        if (size) crc = crc32_z(crc, data, size);  // (a null pointer would restart the CRC)
        put32(head, static_cast<std::uint32_t>(crc));
        append(head, 4);
    }

    // A band as one IDAT chunk; the last band also carries the stream's Adler-32.
    void appendBand(const CompressedBand& band, const std::uint8_t* trailer, std::size_t trailerSize) {
        std::uint8_t head[8];
        put32(head, static_cast<std::uint32_t>(band.size + trailerSize));
        std::copy_n("IDAT", 4, head + 4);
        append(head, 8);
        append(band.bytes.get(), band.size);
        if (trailerSize) append(trailer, trailerSize);
        put32(head, static_cast<std::uint32_t>(crc32_z(band.crc, trailer, trailerSize)));
        append(head, 4);
    }

    QByteArray take() {
        file_.squeeze();
        return std::move(file_);
    }

private:
    QByteArray file_;
};

// Joins the compressed bands in order into the file, and ends the file after the last.
class BandJoiner {
public:
    BandJoiner(const Bitmap& picture, const BandLayout& layout) : layout_(layout) {
        static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        file_.append(kSignature, sizeof kSignature);
        std::uint8_t header[13] = {};
        put32(header, static_cast<std::uint32_t>(picture.width()));
        put32(header + 4, static_cast<std::uint32_t>(picture.height()));
        header[8] = 8;  // bits a sample
        header[9] = 2;  // colour type: RGB
        // Compression, filter method and interlace stay 0.
        file_.appendChunk("IHDR", header, sizeof header);
    }

    void join(const CompressedBand& band) {
        adler_ =
            static_cast<std::uint32_t>(adler32_combine(adler_, band.adler, static_cast<z_off_t>(band.filteredSize)));
        ++joined_;
        std::uint8_t trailer[4];
        put32(trailer, static_cast<std::uint32_t>(adler_));
        const bool last = joined_ == layout_.bandCount;
        file_.appendBand(band, trailer, last ? sizeof trailer : 0);
        if (last) file_.appendChunk("IEND", nullptr, 0);
    }

    QByteArray take() { return file_.take(); }

private:
    const BandLayout& layout_;
    PngFile file_;
    std::uint32_t adler_ = 1;  // of no bytes
    int joined_ = 0;
};

// The bands handed between the compressing threads (the calling thread and
// tasks on the thread pool), which also join them in order. A thread takes
// the next band while it is fewer than `window` bands ahead of the next band
// to join, and compresses it into the slot that band number modulo `window`
// names. The thread that finishes the next band to join joins it, and the
// finished bands after it: the joining goes on while the other threads
// compress, and waits for no thread that has no core (with a thread of its
// own, one thread more than there are cores, it fell behind and stalled them
// all, the more so on a busy machine). The calling thread besides reports
// and cancels.
class BandQueue {
public:
    BandQueue(int bandCount, int window, BandJoiner& joiner, std::vector<CompressedBand>& slots,
              const WorkProgress* progress)
        : bandCount_(bandCount), window_(window), joiner_(joiner), slots_(slots), ready_(window, false),
          stopSignal_(progress) {}

    // A pool task: the next band to compress, or -1 once there is none or all stop.
    int take() {
        std::unique_lock lock(mutex_);
        slotFreed_.wait(lock, [&] { return stop_ || next_ >= bandCount_ || next_ < joined_ + window_; });
        if (stop_ || next_ >= bandCount_) return -1;
        return next_++;
    }

    // The calling thread: the next band to compress, or -1 once every band is
    // taken. Looks at `progress` for a cancel before and, while every slot is
    // taken, as it waits. Throws what stopped another thread.
    int takeOrCancel(WorkProgress* progress) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (progress && progress->cancelled()) throw WorkCancelled();
            if (failure_) std::rethrow_exception(failure_);
            if (next_ >= bandCount_) return -1;
            if (next_ < joined_ + window_) return next_++;
            slotFreed_.wait_for(lock, kCancelPoll);
        }
    }

    // Any compressing thread, the band compressed (or `failed`, never
    // expected): joins it and the finished bands after it when it is the
    // next to join and no other thread is joining.
    void finished(int band, bool failed) {
        std::unique_lock lock(mutex_);
        if (failed) return fail(std::make_exception_ptr(Error(ErrorKind::StreamWrite)));
        ready_[slot(band)] = true;
        if (joining_ || band != joined_) return;
        joining_ = true;
        while (!stop_ && joined_ < bandCount_ && ready_[slot(joined_)]) {
            const int next = joined_;
            lock.unlock();
            std::exception_ptr error;
            try {
                joiner_.join(slots_[slot(next)]);
            } catch (...) {  // the memory check refusing the file's growth
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                joining_ = false;
                return fail(error);
            }
            ready_[slot(next)] = false;
            joined_ = next + 1;
            slotFreed_.notify_all();
            joinedMore_.notify_one();
        }
        joining_ = false;
    }

    // A pool task that failed unexpectedly: stops every thread.
    void abandon(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        fail(std::move(error));
    }

    // The calling thread: the bands joined so far.
    int joined() {
        std::lock_guard lock(mutex_);
        return joined_;
    }

    // The calling thread: waits until more than `reported` bands are joined,
    // looking at `progress` for a cancel meanwhile; the bands joined. Throws
    // what stopped another thread.
    int awaitJoined(int reported, WorkProgress* progress) {
        std::unique_lock lock(mutex_);
        while (joined_ <= reported && !failure_) {
            joinedMore_.wait_for(lock, kCancelPoll);
            if (progress && progress->cancelled()) throw WorkCancelled();
        }
        if (failure_) std::rethrow_exception(failure_);
        return joined_;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopSignal_.raise();
        slotFreed_.notify_all();
    }
    // Raised by stop, a failure or a cancel.
    const StopSignal& stopSignal() const { return stopSignal_; }

private:
    std::size_t slot(int band) const { return static_cast<std::size_t>(band % window_); }

    // With the lock held: keeps the first failure for the calling thread and stops every thread.
    void fail(std::exception_ptr error) {
        if (!failure_) failure_ = std::move(error);
        stop_ = true;
        stopSignal_.raise();
        slotFreed_.notify_all();
        joinedMore_.notify_one();
    }

    const int bandCount_, window_;
    BandJoiner& joiner_;
    std::vector<CompressedBand>& slots_;
    std::mutex mutex_;
    std::condition_variable slotFreed_, joinedMore_;
    std::vector<bool> ready_;
    int next_ = 0, joined_ = 0;
    bool stop_ = false, joining_ = false;
    std::exception_ptr failure_;
    StopSignal stopSignal_;
};

// Compresses band `band` into its slot and hands it back to the queue; false
// when the work stopped (or was cancelled) meanwhile.
bool compressBand(BandQueue& queue, BandCompressor& compressor, std::vector<CompressedBand>& slots, int band) {
    bool failed = false;
    const bool done =
        compressor.compress(band, slots[static_cast<std::size_t>(band) % slots.size()], queue.stopSignal(), failed);
    if (done || failed) queue.finished(band, failed);
    return done;
}

// Tasks of the writer that are running now, in the whole process.
std::atomic<int> tasksAtWork{0};

// The compressing done besides the calling thread's, as tasks on Qt's global
// thread pool, which has a thread a core for all the program's work: no
// thread is started for a picture, and the writer shares the cores with the
// rest of the work instead of crowding it. The calling thread takes part, so
// the bands get done even when no task gets a thread: a writer that is
// itself a pool task, while the pool's other threads are busy (with writers
// of their own, say), does all the work alone rather than wait for tasks
// queued behind it. However the writing ends, once this is gone no task
// touches the work: the running ones are stopped and waited for, and one
// that starts later does nothing.
class PoolTasks {
public:
    explicit PoolTasks(BandQueue& queue) : queue_(queue), gate_(std::make_shared<Gate>()) {}
    ~PoolTasks() {
        queue_.stop();
        std::unique_lock lock(gate_->mutex);
        gate_->closed = true;
        gate_->allOut.wait(lock, [&] { return gate_->inside == 0; });
    }
    PoolTasks(const PoolTasks&) = delete;
    PoolTasks& operator=(const PoolTasks&) = delete;

    void start(BandCompressor& compressor, std::vector<CompressedBand>& slots) {
        // Only the gate is the task's own: the rest lives while the gate is open.
        auto task = [gate = gate_, queue = &queue_, compressor = &compressor, slots = &slots] {
            if (!gate->enter()) return;
            try {
                for (int band; (band = queue->take()) >= 0;)
                    if (!compressBand(*queue, *compressor, *slots, band)) break;
            } catch (...) {  // never expected: the pool would end the program
                queue->abandon(std::current_exception());
            }
            gate->leave();
        };
        // Without a pool (the application is going away) or room for the
        // task, the other threads, the calling one at least, do its share.
        QThreadPool* const pool = QThreadPool::globalInstance();
        if (!pool) return;
        try {
            pool->start(std::move(task));
        } catch (const std::bad_alloc&) {
        }
    }

private:
    // Lets tasks in while the writing goes on, and tells when none is inside.
    struct Gate {
        bool enter() {
            std::lock_guard lock(mutex);
            if (closed) return false;
            ++inside;
            tasksAtWork.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        void leave() {
            std::lock_guard lock(mutex);
            tasksAtWork.fetch_sub(1, std::memory_order_relaxed);
            if (--inside == 0) allOut.notify_all();
        }

        std::mutex mutex;
        std::condition_variable allOut;
        int inside = 0;
        bool closed = false;
    };

    BandQueue& queue_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace

QByteArray writePngInBands(const Bitmap& picture, int bandRows, WorkProgress* progress, int threads) {
    if (picture.empty()) return {};
    const BandLayout layout = layOut(picture, bandRows);
    const int workers = std::clamp(threads > 0 ? threads : QThread::idealThreadCount(), 1, layout.bandCount);
    const int window = std::min(layout.bandCount, workers * kBandsAheadPerThread);

    // The bands' memory, asked for at once: each thread's scratch, and the slots.
    const std::uint64_t perThread =
        layout.filteredBytes + 2 * layout.rowBytes + sizeof(BandCompressor) + kIsalLevelBytes + kDeflateStateBytes;
    ensureMemoryFor(perThread * static_cast<std::uint64_t>(workers) +
                    layout.compressedBytes * static_cast<std::uint64_t>(window));
    std::vector<std::unique_ptr<BandCompressor>> compressors;
    std::vector<CompressedBand> slots(static_cast<std::size_t>(window));
    try {
        for (int i = 0; i < workers; ++i) compressors.push_back(std::make_unique<BandCompressor>(picture, layout));
        for (CompressedBand& slot : slots)
            slot.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(layout.compressedBytes);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfResources);
    }

    // The calling thread compresses too, and between its bands reports the
    // bands joined. Every thread looks for a cancel as it compresses.
    BandJoiner joiner(picture, layout);
    BandQueue queue(layout.bandCount, window, joiner, slots, progress);
    PoolTasks tasks(queue);
    for (std::size_t i = 1; i < compressors.size(); ++i) tasks.start(*compressors[i], slots);
    int reported = 0;
    const auto reportJoined = [&](int joined) {
        while (reported < joined)
            reportProgress(progress, static_cast<std::uint64_t>(++reported),
                           static_cast<std::uint64_t>(layout.bandCount));
    };
    for (int band; (band = queue.takeOrCancel(progress)) >= 0;) {
        compressBand(queue, *compressors.front(), slots, band);
        reportJoined(queue.joined());
    }
    while (reported < layout.bandCount) reportJoined(queue.awaitJoined(reported, progress));
    return joiner.take();
}

int pngWriterTasksAtWork() { return tasksAtWork.load(std::memory_order_relaxed); }

QByteArray writePng(const Bitmap& picture, WorkProgress* progress, int threads) {
    const std::size_t filteredRow = static_cast<std::size_t>(std::max(picture.width(), 0)) * kPixelBytes + 1;
    const auto bandRows =
        static_cast<int>(std::min<std::size_t>(INT_MAX, std::max<std::size_t>(1, kBandBytes / filteredRow)));
    return writePngInBands(picture, bandRows, progress, threads);
}
