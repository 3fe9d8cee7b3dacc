#pragma once
// The rubber band's outline, drawn straight into a picture's pixels.
#include "imaging/Bitmap.h"

// Inverts (every byte b becomes 255 − b) a dotted outline around the block of
// pixels with columns min(a, c) … max(a, c) − 1 and rows min(b, d) … max(b, d) − 1:
// of the block's border pixels, those with x + y even. Every border pixel is
// visited once, corners included, so drawing the same outline twice restores
// the picture. A block of zero width or height draws nothing; the parts
// outside the picture are clipped away.
void InvertDottedOutline(Bitmap& picture, int a, int b, int c, int d);
