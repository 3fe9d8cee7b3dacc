/*
 * Maps logical widget coordinates onto whole device pixels, counting anything within 1/4096 of a
 * pixel edge as on the edge. The floor and ceiling helpers feed wholeDevicePixels, and the widget
 * helpers scale a point into the window's backing store first.
 */
#include "ui/DevicePixels.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Far below a device pixel, far above the rounding error of logical × ratio.
constexpr qreal kEdgeTolerance = 1.0 / 4096;

bool isWholeNumber(qreal value) { return std::abs(value - std::round(value)) < kEdgeTolerance; }

}  // namespace

int devicePixelContaining(qreal coordinate) { return static_cast<int>(std::floor(coordinate + kEdgeTolerance)); }

int firstWholeDevicePixel(qreal coordinate) { return static_cast<int>(std::ceil(coordinate - kEdgeTolerance)); }

QPoint firstWholeDevicePixel(QPointF point) {
    return QPoint(firstWholeDevicePixel(point.x()), firstWholeDevicePixel(point.y()));
}

QRect wholeDevicePixels(QPointF deviceOrigin, QSizeF logicalSize, qreal ratio) {
    const QPoint first = firstWholeDevicePixel(deviceOrigin);
    // The first pixel past the far edge that is not whole any more.
    const QPoint end(devicePixelContaining(deviceOrigin.x() + logicalSize.width() * ratio),
                     devicePixelContaining(deviceOrigin.y() + logicalSize.height() * ratio));
    // Example: origin 1.5, 10 logical at ratio 1.5 gives first 2 and end floor(16.5) = 16, so 14
    // whole pixels. A box inside one pixel clamps to width 0.
    return QRect(first, QSize(std::max(0, end.x() - first.x()), std::max(0, end.y() - first.y())));
}

QSize logicalSizeHolding(QSize pixels, qreal ratio) {
    // At a fractional ratio one extra pixel is asked for: 100 pixels at 1.5 need ceil(101 / 1.5) =
    // 68 logical, not 67. Zero or negative counts pass through unchanged.
    const int slack = isWholeNumber(ratio) ? 0 : 1;
    const auto logical = [&](int n) {
        return n <= 0 ? n : static_cast<int>(std::ceil((n + slack) / ratio - kEdgeTolerance));
    };
    return QSize(logical(pixels.width()), logical(pixels.height()));
}

QPointF windowDevicePoint(const QWidget& widget, QPointF logical) {
    return widget.mapTo(widget.window(), logical) * widget.devicePixelRatio();
}

QRect widgetDevicePixels(const QWidget& widget) {
    return wholeDevicePixels(windowDevicePoint(widget, QPointF(0, 0)), widget.size(), widget.devicePixelRatio());
}
