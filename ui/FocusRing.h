#pragma once
// The keyboard focus, shown as a ring in the palette's highlight colour
// around what has it, never over its content.
#include <QRect>

class QPainter;
class QWidget;

// The ring's usual width in logical pixels.
constexpr int kFocusRingWidth = 2;

// Fills the band `width` wide just inside `outer` on `widget`.
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRect& outer, int width = kFocusRingWidth);
