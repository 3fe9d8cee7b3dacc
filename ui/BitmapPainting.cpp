#include "ui/BitmapPainting.h"

#include "imaging/BitmapOps.h"
#include "imaging/Error.h"
#include "ui/DevicePixels.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <new>

namespace {

// The exposed pixels are converted a strip of rows at a time, each strip
// about this many pixels (4 MiB of screen image): a large window over a
// large picture then needs no screen image of its own size.
constexpr int kStripPixels = 1 << 20;

}  // namespace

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
        const int rowsPerStrip = std::max(1, kStripPixels / area.width());
        for (int top = area.top(); top <= area.bottom(); top += rowsPerStrip) {
            const QRect strip(area.left(), top, area.width(), std::min(rowsPerStrip, area.bottom() + 1 - top));
            try {
                painter.drawImage(strip.topLeft(), RenderForScreen(bitmap, box.width(), box.height(), strip));
            } catch (const Error&) {
                // Out of memory for the screen image: the strip shows the
                // plain background, the rest is painted, and the program goes on.
                painter.fillRect(strip, widget.palette().window());
            } catch (const std::bad_alloc&) {
                painter.fillRect(strip, widget.palette().window());
            }
        }
    }
}
