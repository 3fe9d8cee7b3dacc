#pragma once
// Drawing operations on bitmaps, as plain functions so that they can be tested
// and measured without any widget.
#include "imaging/Bitmap.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

// Draws src onto dst with src's top-left corner at (x, y), at src's own size;
// whatever falls outside dst is cut off, and dst keeps its pixels elsewhere.
void drawBitmap(Bitmap& dst, const Bitmap& src, int x, int y);

// The 24-bit redraw: a new white bitmap of width × height with src drawn at
// (0, 0) at its own size, cut off beyond that size.
Bitmap redrawn(const Bitmap& src, int width, int height);

// Nearest-neighbour sampling, the one rule shared by the stretched view, the
// thumbnails and Resize: target index t of a length-dstLen axis takes source
// index floor((t + ½) · srcLen / dstLen), the source pixel under the target
// pixel's centre. Rows and columns are dropped when shrinking and repeated when
// enlarging, never blended.
int nearestSourceIndex(int t, int srcLen, int dstLen);
// The source index for every target index 0 … dstLen − 1.
std::vector<int> nearestSourceMap(int srcLen, int dstLen);

// The box pixels that show picture pixels of `area` when a srcW × srcH picture
// fills a boxW × boxH box by the sampling above: the rectangle to repaint when
// those picture pixels change. Empty when no box pixel shows them.
QRect boxAreaShowing(const QRect& area, int srcW, int srcH, int boxW, int boxH);

// Scales the whole of src over the whole of dst by nearest-neighbour sampling.
// Nothing happens when either is empty.
void stretchDrawNearest(Bitmap& dst, const Bitmap& src);

// Copies src's pixels in columns srcRect.left() … and rows srcRect.top() …
// (srcRect's size, unscaled) to dst with that block's top-left corner at
// `dstTopLeft`. Only the part that lies inside both bitmaps is copied.
void copyRect(Bitmap& dst, QPoint dstTopLeft, const Bitmap& src, const QRect& srcRect);

// The part of src shown in a box of boxW × boxH pixels (src scaled to the
// box by the sampling above, or pixel for pixel when the sizes agree) whose
// top-left pixel is `at` and whose size is out's, into `out`, an RGB32 image
// made beforehand (nothing happens unless that part lies inside the box): a
// painter keeps one image for every repaint. Only those pixels are computed,
// so painting costs what is shown, not the size of the picture; a large part
// is computed in bands of rows across the cores. A scaled part needs a table
// of its columns, which goes through the memory check: fails with "Out of
// system resources" when it does not fit.
void renderForScreenInto(QImage& out, const Bitmap& src, int boxW, int boxH, QPoint at);

// An RGB32 image of `size` whose pixels are unspecified and went through the
// memory check: fails with "Out of system resources" when they do not fit,
// where a plain QImage would come out null.
QImage screenImage(QSize size);
