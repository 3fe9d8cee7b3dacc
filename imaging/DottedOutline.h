#pragma once
// The rubber band's outline, drawn straight into a picture's pixels.
#include "imaging/Bitmap.h"

#include <QPoint>

// Inverts (every byte b becomes 255 − b) a dotted outline around the block of
// pixels spanned by the points `anchor` and `corner`, whichever lies where:
// columns min(anchor.x, corner.x) … max(anchor.x, corner.x) − 1 and rows
// min(anchor.y, corner.y) … max(anchor.y, corner.y) − 1. The dots are the
// block's border pixels with x + y even. Every border pixel is visited once,
// corners included, so drawing the same outline twice restores the picture.
// A block of zero width or height draws nothing; the parts outside the
// picture are clipped away.
void invertDottedOutline(Bitmap& picture, QPoint anchor, QPoint corner);
