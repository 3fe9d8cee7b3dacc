#pragma once
// Where a widget's logical coordinates fall on the screen's device pixels.
//
// On a scaled desktop one logical pixel spans several device pixels, and at a
// fractional scale (1.5, 1.25) a widget's edge can lie inside a device pixel.
// Pictures are shown one picture pixel to one device pixel, starting at the
// first whole device pixel inside the widget, so that they stay sharp and a
// pointer position names exactly one picture pixel.
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>

class QWidget;

// The device pixel containing a device coordinate (floor), and the first
// pixel that starts at or after it (ceiling). Coordinates within a small
// tolerance of a pixel edge count as on the edge: logical × ratio is not
// always exact in floating point.
int devicePixelContaining(qreal coordinate);
int firstWholeDevicePixel(qreal coordinate);
// Both coordinates of a device point: the pixel where a box whose corner lies
// there starts.
QPoint firstWholeDevicePixel(QPointF point);

// The whole device pixels inside a logical rectangle whose top-left corner
// lies at `deviceOrigin` (in device coordinates, possibly fractional) and
// which is `logicalSize` × `ratio` device pixels large.
QRect wholeDevicePixels(QPointF deviceOrigin, QSizeF logicalSize, qreal ratio);

// The logical extent a widget needs so that `pixels` whole device pixels fit
// inside it wherever it lies: at a fractional ratio its edge may fall inside a
// device pixel, which costs up to one more.
QSize logicalSizeHolding(QSize pixels, qreal ratio);

// The device coordinate of a widget's logical point in its window's backing
// store, which is where painting and pointer positions meet.
QPointF windowDevicePoint(const QWidget& widget, QPointF logical);

// The whole device pixels a widget covers, in its window's device coordinates.
QRect widgetDevicePixels(const QWidget& widget);
