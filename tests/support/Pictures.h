#pragma once
// Small pictures for tests, with every pixel telling where it came from.
#include "imaging/Bitmap.h"

#include <cstdint>

// Pixel (x, y) is blue = x mod 256, green = y mod 256, red = (x + 7y) mod 256.
inline Bitmap patternBitmap(int width, int height) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x);
            row[3 * x + 1] = static_cast<std::uint8_t>(y);
            row[3 * x + 2] = static_cast<std::uint8_t>(x + 7 * y);
        }
    }
    return b;
}

struct Bgr {
    std::uint8_t b, g, r;
    friend bool operator==(const Bgr&, const Bgr&) = default;
};

inline Bgr pixelAt(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.constScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}
