#pragma once
// The lens's offsets for one strength, worked out once for every pass at
// that strength. Inside the lens no denominator wraps, so the offset of a
// sample from the centre depends only on the pixel's distances a = |dx| and
// b = |dy| and on the sign of each: dx ÷ f is −(a ÷ f) for negative dx,
// exactly. Entry (a, b) stands for a ÷ f and b ÷ f, divided exactly as the
// per-pixel rule divides them; entries (a, b) and (b, a) share f, so each f
// is divided out once.
//
// Entries hold both offsets rounded to whole pixels. Adding a whole centre
// below 2³¹ rounds the sum by at most 2⁻³³ in extended precision, so where an
// offset lies farther than kNearHalf from a half, the sample is the centre
// plus the rounded offset, exactly as the per-pixel rule rounds it. The few
// entries nearer a half (ties go to the even sum, which depends on the
// centre) are marked, and their exact offsets kept aside for the rule's own
// arithmetic.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Lenses up to this c get a table of their offsets and remember the kept
// rows they sample; stronger ones, far beyond the slider, are worked out per
// pixel. Strength 2000 gives a lens of radius 447 and a table of about 600 KB.
constexpr std::int64_t kLargestTabledC = 200000;

class LensOffsets {
public:
    struct Rounded {
        std::int16_t alongX;  // rint(a ÷ f), or kUnrounded
        std::int16_t alongY;  // rint(b ÷ f)
    };
    static constexpr std::int16_t kUnrounded = INT16_MIN;
    struct Exact {
        long double alongX;  // a ÷ f
        long double alongY;  // b ÷ f
    };

    // The table for strength `strength`, or nothing where it would be
    // too big to pay off or memory runs short (the pass then divides per pixel).
    static std::shared_ptr<const LensOffsets> forStrength(int strength);

    explicit LensOffsets(int strength);

    // For a, b ≥ 0 with a² + b² + 1000 ≤ 100 × strength.
    const Rounded& roundedAt(std::int64_t a, std::int64_t b) const { return rounded_[index(a, b)]; }
    // For an entry whose roundedAt is marked kUnrounded.
    Exact exactAt(std::int64_t a, std::int64_t b) const {
        const std::size_t i = index(a, b);
        const auto found = std::lower_bound(nearHalf_.begin(), nearHalf_.end(), i,
                                            [](const auto& entry, std::size_t index) { return entry.first < index; });
        assert(found != nearHalf_.end() && found->first == i);
        return found->second;
    }

private:
    // Far above the 2⁻³³ a sum with the centre can be off by.
    static constexpr long double kNearHalf = 1.0L / 65536;

    std::size_t index(std::int64_t a, std::int64_t b) const {
        return rowStart_[static_cast<std::size_t>(b)] + static_cast<std::size_t>(a);
    }

    // Entries are made in index order, so nearHalf_ stays sorted.
    void mark(std::size_t i, const Exact& exact) {
        rounded_[i] = {kUnrounded, kUnrounded};
        nearHalf_.emplace_back(i, exact);
    }

    // rint(offset) for 0 ≤ offset ≤ 447, or kUnrounded within kNearHalf of a half.
    static std::int16_t roundedOffset(long double offset) {
        const long double whole = std::rint(offset);
        if (std::fabs(std::fabs(offset - whole) - 0.5L) <= kNearHalf) return kUnrounded;
        return static_cast<std::int16_t>(static_cast<double>(whole));
    }

    int strength_;
    std::vector<std::size_t> rowStart_;
    std::vector<Rounded> rounded_;
    std::vector<std::pair<std::size_t, Exact>> nearHalf_;  // a few entries in ten thousand
};
