#pragma once
// The bulge's arithmetic, pixel by pixel, shared by the warp pass and the
// table of a lens's offsets. A lens around a centre magnifies the kept
// picture into the working picture. One number, the strength, fixes both the
// lens's radius and its magnification at the centre (c = 100 × strength; the
// lens is where d + 1000 ≤ c for the squared distance d, the magnification at
// the centre is c ÷ 1000).
#include <cmath>
#include <cstdint>

// floor(√n) for 0 ≤ n < 2⁶², exactly: the radii of lenses and of the band
// where denominators do not wrap.
inline std::int64_t floorSqrt(std::int64_t n) {
    std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (s > 0 && s * s > n) --s;
    while ((s + 1) * (s + 1) <= n) ++s;
    return s;
}

// Squared distance plus 1000 in 32-bit two's-complement arithmetic: it wraps
// for distances beyond 46 340 pixels, and the factor below sees the wrapped value.
inline std::int32_t bulgeDenominator(std::int32_t dx, std::int32_t dy) {
    const std::uint32_t udx = static_cast<std::uint32_t>(dx), udy = static_cast<std::uint32_t>(dy);
    return static_cast<std::int32_t>(udx * udx + udy * udy + 1000u);
}

// The magnification f at a pixel whose (wrapped) denominator is e: 1 outside
// the lens (e > c) and for e = 0, otherwise c ÷ e divided in extended precision
// and then rounded to a double. At strength 0 every factor is 1: a wrapped
// negative e would otherwise give f = −0 and an infinite sample.
inline double bulgeFactor(std::int32_t e, float c) {
    if (c == 0.0f || static_cast<long double>(e) > static_cast<long double>(c) || e == 0) return 1.0;
    return static_cast<double>(static_cast<long double>(c) / static_cast<long double>(e));
}

// Where a pixel takes its colour from, as integral values that may lie
// anywhere (even far outside any picture for wrapped denominators).
struct BulgeSample {
    long double x;
    long double y;
};

// The sample for the pixel at offset (dx, dy) from centre (cx, cy):
// dx ÷ f + cx and dy ÷ f + cy in extended precision, each rounded to the
// nearest integer with halves going to the even one (the default rounding mode).
inline BulgeSample bulgeSampleAt(std::int32_t dx, std::int32_t dy, std::int32_t cx, std::int32_t cy, float c) {
    const long double f = bulgeFactor(bulgeDenominator(dx, dy), c);
    const long double sx = static_cast<long double>(dx) / f + static_cast<long double>(cx);
    const long double sy = static_cast<long double>(dy) / f + static_cast<long double>(cy);
    return {std::rint(sx), std::rint(sy)};
}
