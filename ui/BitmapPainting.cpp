#include "ui/BitmapPainting.h"

#include "imaging/BitmapOps.h"
#include "ui/DevicePixels.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

void PaintBitmapInDevicePixels(QWidget& widget, const Bitmap& bitmap, QSize box, const QPaintEvent& event) {
    if (bitmap.Empty() || box.isEmpty()) return;
    QPainter painter(&widget);
    // From the widget's logical coordinates to the backing store's device pixels.
    const QTransform toDevice = painter.deviceTransform();
    const QPointF corner = toDevice.map(QPointF(0, 0));
    const QPoint origin = FirstWholeDevicePixel(corner);
    // Painter coordinates become device pixels counted from the box's corner,
    // so images are put down unscaled.
    painter.setWorldTransform(QTransform::fromTranslate(origin.x(), origin.y()) * toDevice.inverted());
    const QRect boxRect(QPoint(0, 0), box);
    for (const QRect& exposed : event.region()) {
        const QRect area = toDevice.mapRect(QRectF(exposed)).toAlignedRect().translated(-origin).intersected(boxRect);
        if (area.isEmpty()) continue;
        painter.drawImage(area.topLeft(), RenderForScreen(bitmap, box.width(), box.height(), area));
    }
}
