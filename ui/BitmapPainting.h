#pragma once
// Painting a bitmap onto a widget in device pixels, straight from its rows.
#include "imaging/Bitmap.h"

#include <QSize>

class QPaintEvent;
class QWidget;

// Paints the exposed parts of `bitmap` scaled to a box of `box` device pixels
// by nearest-neighbour sampling (pixel for pixel when the sizes agree), with
// the box's top-left pixel at the first whole device pixel of the widget. On
// a scaled screen one bitmap pixel is still one device pixel, so the picture
// stays sharp. Only the exposed pixels are converted, so painting costs what
// is shown, a strip of a few megabytes at a time. An empty bitmap paints
// nothing; where memory for a strip's screen image runs out, the strip shows
// the plain background.
void paintBitmapInDevicePixels(QWidget& widget, const Bitmap& bitmap, QSize box, const QPaintEvent& event);
