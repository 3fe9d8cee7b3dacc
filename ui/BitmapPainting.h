#pragma once
// Painting a bitmap scaled over a whole widget, straight from its rows.
#include "imaging/Bitmap.h"

class QPaintEvent;
class QWidget;

// Paints the exposed parts of `bitmap` scaled to fill `widget` by
// nearest-neighbour sampling (pixel for pixel when the sizes agree). Only the
// exposed pixels are converted, so painting costs what is shown. An empty
// bitmap paints nothing.
void PaintScaledBitmap(QWidget& widget, const Bitmap& bitmap, const QPaintEvent& event);
