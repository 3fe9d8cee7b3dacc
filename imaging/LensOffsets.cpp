/*
 * Builds the offset tables described in the header and keeps recent ones per thread. forStrength
 * first searches the sixteen most recently used tables and builds a new one only on a miss. The
 * constructor lays out a quarter disc of entries row by row; it works out f only for a ≥ b and
 * copies the mirror image for a < b.
 */
#include "imaging/LensOffsets.h"

#include "imaging/BulgeArithmetic.h"

#include <algorithm>
#include <array>
#include <new>

std::shared_ptr<const LensOffsets> LensOffsets::forStrength(int strength) {
    // A slider drag goes back and forth over a few strengths, an Alt-move
    // keeps its strength; a table at the slider's strongest is 60 KB.
    thread_local std::array<std::shared_ptr<const LensOffsets>, 16> recent;
    const auto known = std::find_if(recent.begin(), recent.end(),
                                    [strength](const auto& table) { return table && table->strength_ == strength; });
    // On a hit, the table moves to the front and the tables before it shift back one place, so the
    // least recently used table ends up last.
    if (known != recent.end()) {
        std::rotate(recent.begin(), known, known + 1);
        return recent.front();
    }
    const std::int64_t c = std::int64_t{100} * strength;
    // Only strengths 10 to 2000 get a table.
    if (c < 1000 || c > kLargestTabledC) return nullptr;
    try {
        auto table = std::make_shared<const LensOffsets>(strength);
        // Everything shifts back one place and the last table, the least recently used, is
        // overwritten by the new one.
        std::rotate(recent.begin(), recent.end() - 1, recent.end());
        recent.front() = table;
        return table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

LensOffsets::LensOffsets(int strength) : strength_(strength) {
    const std::int64_t c = std::int64_t{100} * strength;
    const float cf = static_cast<float>(c);
    const std::int64_t half = floorSqrt(c - 1000);
    // rowStart_[b] is where row b begins, and row b holds a = 0 … floorSqrt(c − 1000 − b²). For
    // strength 11, c − 1000 = 100, so row 0 holds 11 entries and row 1 holds 10, giving rowStart_
    // 0, 11, 21, ….
    rowStart_.resize(static_cast<std::size_t>(half) + 2);
    for (std::int64_t b = 0; b <= half; ++b)
        rowStart_[static_cast<std::size_t>(b) + 1] =
            rowStart_[static_cast<std::size_t>(b)] + static_cast<std::size_t>(floorSqrt(c - 1000 - b * b)) + 1;
    rounded_.resize(rowStart_.back());
    for (std::int64_t b = 0; b <= half; ++b) {
        const std::int64_t span = floorSqrt(c - 1000 - b * b);
        for (std::int64_t a = 0; a <= span; ++a) {
            const std::size_t i = index(a, b);
            if (a < b) {  // (b, a) lies on an earlier row
                const Rounded mirrored = rounded_[index(b, a)];
                // If the mirror entry is marked, this entry is marked too, with its exact offsets
                // swapped.
                if (mirrored.alongX == kUnrounded) {
                    const Exact exact = exactAt(b, a);
                    mark(i, {exact.alongY, exact.alongX});
                } else {
                    rounded_[i] = {mirrored.alongY, mirrored.alongX};
                }
                continue;
            }
            const long double f =
                bulgeFactor(bulgeDenominator(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)), cf);
            const Exact exact{static_cast<long double>(a) / f, static_cast<long double>(b) / f};
            const std::int16_t x = roundedOffset(exact.alongX), y = roundedOffset(exact.alongY);
            // When either offset is near a half, the whole entry is marked.
            if (x == kUnrounded || y == kUnrounded)
                mark(i, exact);
            else
                rounded_[i] = {x, y};
        }
    }
}
