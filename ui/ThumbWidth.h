#pragma once
// The size of a thumbnail in the strip: always 80 pixels high, and as wide as
// the picture scaled to that height keeps it.

constexpr int kThumbHeight = 80;

// width × (80 ÷ height): the quotient first, then the product, in extended
// precision, rounded to the nearest integer with an exact half going to the
// even neighbour (640 × 480 → 107, 1 × 160 → 0, 3 × 160 → 2, 5 × 160 → 2).
// The rounded quotient decides near halves: 21 × 224 gives 7, not 8, since
// 80 ÷ 224 rounds down in the 64-bit mantissa.
// A picture without pixels (either side 0 or less) gives 0; a result beyond
// what a control can be wide is capped at that.
int thumbWidth(int width, int height);
