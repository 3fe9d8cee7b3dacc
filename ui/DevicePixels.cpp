#include "ui/DevicePixels.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Far below a device pixel, far above the rounding error of logical × ratio.
constexpr qreal kEdgeTolerance = 1.0 / 4096;

bool IsWholeNumber(qreal value) { return std::abs(value - std::round(value)) < kEdgeTolerance; }

}  // namespace

int DevicePixelContaining(qreal coordinate) { return static_cast<int>(std::floor(coordinate + kEdgeTolerance)); }

int FirstWholeDevicePixel(qreal coordinate) { return static_cast<int>(std::ceil(coordinate - kEdgeTolerance)); }

QPoint FirstWholeDevicePixel(QPointF point) {
    return QPoint(FirstWholeDevicePixel(point.x()), FirstWholeDevicePixel(point.y()));
}

QRect WholeDevicePixels(QPointF deviceOrigin, QSizeF logicalSize, qreal ratio) {
    const QPoint first = FirstWholeDevicePixel(deviceOrigin);
    // The first pixel past the far edge that is not whole any more.
    const QPoint end(DevicePixelContaining(deviceOrigin.x() + logicalSize.width() * ratio),
                     DevicePixelContaining(deviceOrigin.y() + logicalSize.height() * ratio));
    return QRect(first, QSize(std::max(0, end.x() - first.x()), std::max(0, end.y() - first.y())));
}

QSize LogicalSizeHolding(QSize pixels, qreal ratio) {
    const int slack = IsWholeNumber(ratio) ? 0 : 1;
    const auto logical = [&](int n) {
        return n <= 0 ? n : static_cast<int>(std::ceil((n + slack) / ratio - kEdgeTolerance));
    };
    return QSize(logical(pixels.width()), logical(pixels.height()));
}

QPointF WindowDevicePoint(const QWidget& widget, QPointF logical) {
    return widget.mapTo(widget.window(), logical) * widget.devicePixelRatio();
}

QRect WidgetDevicePixels(const QWidget& widget) {
    return WholeDevicePixels(WindowDevicePoint(widget, QPointF(0, 0)), widget.size(), widget.devicePixelRatio());
}
