#pragma once
// The rows of an 8-bit RGB or RGBA PNG picture: undoing the file's filters
// and turning the samples into a bitmap's blue-green-red pixels, with the
// pixels libpng's reading gives a paste (PngReader.cpp).
#include <cstddef>
#include <cstdint>

namespace png_rows {

// Bytes the row buffers handed to unfilter() may be read past their end
// (whole 4-byte pixels are loaded; never stored).
constexpr std::size_t kReadSlack = 16;

// Undoes the filter of one row of `bytes` samples in place, `bpp` (3 or 4)
// bytes a pixel, against the previous row as unfiltered (all zero for the
// first row). False for a filter type beyond the five PNG defines.
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp);

// Red-green-blue samples to blue-green-red pixels.
void rgbToBgr(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// Red-green-blue-alpha samples to blue-green-red pixels shown over white,
// rounded as Qt premultiplies: c·a/255 + (255 − a).
void rgbaOverWhiteToBgr(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// For tests: whether only the plain loops run, the ones a processor without
// the SSE instructions used here runs.
void usePlainLoopsOnly(bool plain);

}  // namespace png_rows
