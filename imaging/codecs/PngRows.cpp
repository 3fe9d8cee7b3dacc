// The filters of 8-bit colour rows undone a pixel at a time in SSE
// registers (the Sub, Average and Paeth filters chain each pixel to the one
// on its left, so a row cannot be taken in wider steps; Paeth needs SSE4.1),
// and the samples reordered into the bitmap with SSSE3's byte shuffle where
// the processor has it. Elsewhere plain loops give the same bytes.
#include "imaging/codecs/PngRows.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define WOBBLE_PNG_SSE 1
#include <immintrin.h>
#endif

namespace png_rows {
namespace {

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void unfilterUp(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
    std::size_t i = 0;
#ifdef WOBBLE_PNG_SSE
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
    }
#endif
    for (; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

#ifdef WOBBLE_PNG_SSE

// One pixel of `bpp` bytes in the low lanes of a register: four bytes are
// loaded (the buffers have slack past their end), only `bpp` are stored.
template <int bpp>
__m128i loadPixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <int bpp>
void storePixel(std::uint8_t* p, __m128i v) {
    const auto bits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &bits, bpp);
}

template <int bpp>
void unfilterSub(std::uint8_t* row, std::size_t bytes) {
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += bpp) {
        a = _mm_add_epi8(loadPixel<bpp>(row + i), a);
        storePixel<bpp>(row + i, a);
    }
}

template <int bpp>
void unfilterAverage(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
    const __m128i ones = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += bpp) {
        const __m128i b = loadPixel<bpp>(prior + i);
        // floor((a + b) / 2): the rounded-up average less the odd bit.
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
        a = _mm_add_epi8(loadPixel<bpp>(row + i), average);
        storePixel<bpp>(row + i, a);
    }
}

// Paeth's predictor with SSE4.1's blend and SSSE3's absolute value, the
// choice made from comparisons that do not wait on each other, so that the
// chain from one pixel to the next stays short.
template <int bpp>
__attribute__((target("sse4.1"))) void unfilterPaethSse41(std::uint8_t* row, const std::uint8_t* prior,
                                                          std::size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // 16-bit lanes
    for (std::size_t i = 0; i < bytes; i += bpp) {
        const __m128i b = _mm_unpacklo_epi8(loadPixel<bpp>(prior + i), zero);
        const __m128i x = _mm_unpacklo_epi8(loadPixel<bpp>(row + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i pa = _mm_abs_epi16(bc);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pb = _mm_abs_epi16(ac), pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
        // a unless pa > pb or pa > pc; else b unless pb > pc; else c.
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        a = _mm_add_epi8(x, _mm_blendv_epi8(a, bOrC, notA));
        c = b;
        storePixel<bpp>(row + i, _mm_packus_epi16(a, a));
    }
}

const bool kHasSse41 = __builtin_cpu_supports("sse4.1");
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

#endif

std::atomic<bool> plainLoopsOnly{false};

constexpr std::uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Sub, Average and Paeth a byte at a time: for processors without the
// instructions above.
void unfilterChainedPlain(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes,
                          int bpp) {
    const std::size_t step = static_cast<std::size_t>(bpp);
    for (std::size_t i = 0; i < bytes; ++i) {
        const int a = i >= step ? row[i - step] : 0;
        const int b = prior[i];
        const int c = i >= step ? prior[i - step] : 0;
        const int predicted = filter == kSub ? a : filter == kAverage ? (a + b) / 2 : paethPredictor(a, b, c);
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
}

// Qt's premultiplication (qPremultiply's rounding) then white behind.
constexpr std::uint8_t overWhite(unsigned c, unsigned a) {
    const unsigned t = c * a;
    const unsigned premultiplied = (t + (t >> 8) + 0x80) >> 8;
    return static_cast<std::uint8_t>(std::min(255u, premultiplied + 255 - a));
}

void rgbToBgrPlain(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

void rgbaOverWhiteToBgrPlain(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        out[0] = overWhite(in[2], in[3]);
        out[1] = overWhite(in[1], in[3]);
        out[2] = overWhite(in[0], in[3]);
    }
}

#ifdef WOBBLE_PNG_SSE

// Four pixels a step; each step stores 16 bytes of which 12 are pixels, so
// the last few pixels, whose stores would pass the row's end, go the plain way.
__attribute__((target("ssse3"))) void rgbToBgrSsse3(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(v, order));
    }
    rgbToBgrPlain(in + 3 * i, out + 3 * i, pixels - i);
}

__attribute__((target("ssse3"))) void rgbaOverWhiteToBgrSsse3(const std::uint8_t* in, std::uint8_t* out,
                                                              std::size_t pixels) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i white = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const auto shown = [&](__m128i samples) {  // two pixels in 16-bit lanes
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(samples, 0xFF), 0xFF);
        const __m128i t = _mm_mullo_epi16(samples, alpha);
        const __m128i premultiplied = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
        return _mm_add_epi16(premultiplied, _mm_sub_epi16(white, alpha));
    };
    std::size_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        const __m128i both = _mm_packus_epi16(shown(_mm_unpacklo_epi8(v, zero)), shown(_mm_unpackhi_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(both, order));
    }
    rgbaOverWhiteToBgrPlain(in + 4 * i, out + 3 * i, pixels - i);
}

#endif

}  // namespace

bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp) {
    if (filter == kNone) return true;
    if (filter == kUp) {
        unfilterUp(row, prior, bytes);
        return true;
    }
    if (filter > kPaeth) return false;
#ifdef WOBBLE_PNG_SSE
    if (!plainLoopsOnly.load(std::memory_order_relaxed)) {
        if (filter == kSub) {
            bpp == 3 ? unfilterSub<3>(row, bytes) : unfilterSub<4>(row, bytes);
            return true;
        }
        if (filter == kAverage) {
            bpp == 3 ? unfilterAverage<3>(row, prior, bytes) : unfilterAverage<4>(row, prior, bytes);
            return true;
        }
        if (kHasSse41) {
            bpp == 3 ? unfilterPaethSse41<3>(row, prior, bytes) : unfilterPaethSse41<4>(row, prior, bytes);
            return true;
        }
    }
#endif
    unfilterChainedPlain(filter, row, prior, bytes, bpp);
    return true;
}

void rgbToBgr(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
#ifdef WOBBLE_PNG_SSE
    if (kHasSsse3 && !plainLoopsOnly.load(std::memory_order_relaxed)) return rgbToBgrSsse3(in, out, pixels);
#endif
    rgbToBgrPlain(in, out, pixels);
}

void rgbaOverWhiteToBgr(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
#ifdef WOBBLE_PNG_SSE
    if (kHasSsse3 && !plainLoopsOnly.load(std::memory_order_relaxed)) return rgbaOverWhiteToBgrSsse3(in, out, pixels);
#endif
    rgbaOverWhiteToBgrPlain(in, out, pixels);
}

void usePlainLoopsOnly(bool plain) { plainLoopsOnly.store(plain, std::memory_order_relaxed); }

}  // namespace png_rows
